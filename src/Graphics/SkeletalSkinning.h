// Linear blend skinning on the processor: every vertex follows up to four
// bones of a 255-slot palette with its own weights, blended four floats at a
// time with SSE. This is the body of the scene graph's skinning modifier
// (Scene/SkeletalAnimationModifierSSE.h), which hands it the object it is
// attached to through ISkinnedObject, so the mesh layer needs nothing of the
// scene graph's classes.
//
// Flow: the first Apply runs the set-up, which turns each skinned mesh's
// vertices into fixed-stride source records in world space
// (BuildSkinSourceRecords), gives two-set meshes the three-set layout the
// skinning writes, and binds the bones of the first mesh's bone list to
// palette slots with their current world matrices as bind pose. Each later
// Apply, once the modifier's timer has moved on, computes one skin matrix a
// bound slot (inverse bind matrix × the bone's current world matrix) and
// skins every record into the mesh's vertex data (SkinVertices,
// SkinVerticesWithTangents). Matrices are row-major for row vectors.
//
// Served layouts: position, normal and texture sets, nothing between them,
// every set the skinning writes (set 0, and sets 1 and 2 of a mesh with three
// or more) two floats. Other meshes are logged and left alone.
//
// Thread: main (render) thread only, like the process-wide switch.
#pragma once

#include "Graphics/Mesh.h"
#include "Graphics/MeshServices.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"

#include <array>
#include <cstdint>
#include <vector>

namespace Skinning {

// A vertex layout read from its flexible-vertex-format code, with every
// texture set's own size. (Utils/FvfLayout.h has a simpler decoder of the
// same name for drawing code; this one serves the skinning only.)
class FvfLayout
{
public:
    explicit FvfLayout(DWORD fvf);

    // Floats of texture set `set` from its two size bits: code 3 is one
    // float, any other code is code + 2.
    static UINT TexCoordFloatCount(DWORD fvf, UINT set);

    UINT m_Stride = 0;
    bool m_bPosition = false;
    bool m_bNormal = false;
    bool m_bDiffuse = false;
    bool m_bSpecular = false;
    UINT m_TexCoordSets = 0;
    UINT m_NormalOffset = 0;
    UINT m_DiffuseOffset = 0;
    UINT m_SpecularOffset = 0;
    std::array<UINT, 8> m_TexCoordOffsets{};
    std::array<UINT, 8> m_TexCoordFloats{};
};

// True when the skinning can write vertices of this layout (see the file
// comment).
bool IsSkinnableLayout(DWORD fvf);

// The two-set vertices as the three-set layout 0x312 (48 bytes a vertex):
// position, normal, the first two floats of sets 0 and 1, set 2 zero. fvf
// must have two sets; count whole vertices are read.
std::vector<BYTE> ConvertToThreeTexCoordSets(const std::vector<BYTE>& vertices, DWORD fvf, UINT count);

inline constexpr DWORD kSkinnedThreeSetFvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX3;  // 0x312, 48 bytes

} // namespace Skinning

// One source record; 64 bytes, or 80 with texture pairs 1 and 2 behind it.
struct SkinSourceVertex
{
    float m_Position[4];  // world space at set-up, w = 1
    float m_Normal[4];    // world space at set-up, w = 0
    float m_Weights[4];   // normalised to sum 1
    float m_TexCoord0[2];
    std::uint32_t m_InfluenceCount;  // index bytes that are not 255
    BYTE m_Indices[4];               // palette slots; 255: none
};
static_assert(sizeof(SkinSourceVertex) == 64);

// Tangent and binormal of one vertex in world space at set-up, w = 0.
struct alignas(16) SkinSourceTangent
{
    float m_Tangent[4];
    float m_Binormal[4];
};
static_assert(sizeof(SkinSourceTangent) == 32);

// The palette slot count: an index byte of 255 means "no bone".
inline constexpr UINT kSkinPaletteSlots = 255;
inline constexpr BYTE kNoBone = 255;

// Source records of vertexCount vertices of a position-normal-texture-sets
// layout (stride 64 with at most one set, else 80), positions transformed by
// world and normals and tangents by the inverse transpose of world.
// tangents: 32-byte tangent-stream records or null; tangentsOut receives the
// world-space frames when tangents is given. Returns the record stride, or 0
// (nothing built) for a layout without position, normal or texture set, or
// data shorter than vertexCount vertices.
UINT BuildSkinSourceRecords(std::vector<BYTE>* records, std::vector<SkinSourceTangent>* tangentsOut,
                            const std::vector<BYTE>& vertices, DWORD fvf, const std::vector<MeshSkinVertex>& skin,
                            const BYTE* tangents, const D3DXMATRIX& world);

// What the set-up keeps of one mesh it accepted.
struct SkinnedMeshState
{
    Mesh* m_pMesh = nullptr;  // the object's mesh m_MeshIndex at set-up; not owned
    UINT m_MeshIndex = 0;
    std::vector<BYTE> m_Records;                // vertex count × m_RecordStride
    std::vector<SkinSourceTangent> m_Tangents;  // empty without a tangent stream
    UINT m_RecordStride = 0;
};

// The object the skinning deforms, as the skinning sees it. The scene graph
// implements it over the geometry object that holds the modifier.
class ISkinnedObject
{
public:
    virtual ~ISkinnedObject() = default;

    // Name and world matrix of the object.
    virtual const IMeshNode& GetSkinNode() const = 0;
    // The object's meshes in order (index k is mesh k); null ones are skipped.
    virtual std::vector<Mesh*> GetSkinMeshes() const = 0;
    virtual void SetWorldMatrix(const D3DXMATRIX& world) = 0;
    // A frozen (static) object keeps its world matrix; invalidating unfreezes
    // it (and takes it out of the static-object tree).
    virtual bool IsTransformFrozen() const = 0;
    virtual void InvalidateTransform() = 0;
    // The bone, an object of the scene, stops being drawn when it is
    // geometry; other kinds of objects are left as they are.
    virtual void HideBone(const IMeshNode& bone) = 0;
};

class SkeletalSkinning
{
public:
    // parentTimer: the clock the skinning pace follows; null means the
    // process-wide timer. It must outlive the skinning.
    explicit SkeletalSkinning(CTimer* parentTimer = nullptr);
    SkeletalSkinning(const SkeletalSkinning&) = delete;
    SkeletalSkinning& operator=(const SkeletalSkinning&) = delete;

    // The per-frame step for the object that holds the modifier. Nothing at
    // all while the process-wide switch is off. Otherwise the set-up runs
    // when it has not yet, or when a mesh no longer matches its records (an
    // other vertex count, an other mesh in its place). A disabled modifier
    // stops there. An enabled one sets the object's world matrix to identity
    // (the skinned vertices are in world space), unfreezing a frozen object,
    // and, when its timer moved on by at least 2^-23 seconds since the last
    // pass, restarts the timer and skins every accepted mesh.
    void Apply(ISkinnedObject& object, const IMeshScene& scene);
    // Source records of each skinned mesh of the object (in world space by
    // the object's current world matrix), two-set meshes converted to 0x312,
    // and the palette from the first mesh's bone list, found in scene, with
    // the bones' current world matrices as bind pose; bones that are
    // geometry are hidden. Meshes without bones, skin data or a served
    // layout are logged and get no state.
    void Setup(ISkinnedObject& object, const IMeshScene& scene);
    // One skinning pass: skin matrices from the bones' current world
    // matrices, then every accepted mesh's vertex buffer (and tangent stream)
    // rewritten in world space.
    void Skin();
    bool IsSetupDone() const { return m_bSetupDone; }
    // True before the first set-up, and when a state's mesh is no longer the
    // object's mesh at its index or its vertex count no longer matches.
    bool NeedsSetup(const std::vector<Mesh*>& meshes) const;
    const std::vector<SkinnedMeshState>& GetMeshStates() const { return m_MeshStates; }

    // Binds bone to slot with its current world matrix as the bind pose; a
    // slot that holds a bone keeps it (logged). Slot 255 does not exist and
    // is refused (logged). The next set-up clears the slot again.
    void AddBone(const IMeshNode* bone, BYTE slot);
    // Frees the slot; its skin matrix keeps its last value.
    void RemoveBone(BYTE slot);
    // Skin matrix of every bound slot: inverse bind × the bone's world.
    void UpdateSkinMatrices();
    const D3DXMATRIX* GetSkinMatrices() const { return m_SkinMatrices; }
    int GetSlotsInUse() const { return m_SlotsInUse; }
    // The bone bound to slot, or null.
    const IMeshNode* GetBone(BYTE slot) const { return slot < kSkinPaletteSlots ? m_Palette[slot].m_pBone : nullptr; }

    // Written by the animation controller; true at construction. A disabled
    // modifier still runs its set-up.
    void SetEnabled(bool enabled) { m_bEnabled = enabled; }
    bool IsEnabled() const { return m_bEnabled; }
    // The process-wide software-skinning switch, on at start.
    static void SetSkinningEnabled(bool enabled) { s_bSkinningEnabled = enabled; }
    static bool IsSkinningEnabled() { return s_bSkinningEnabled; }

    // The skinning loops. records: count records of recordStride (64 or 80)
    // bytes; dest: count vertices of destStride bytes (at least 32, or 48
    // for 80-byte records), of which position, normal and the texture pairs
    // are written; tangentDest: 32 bytes a vertex. skinMatrices: 255
    // matrices. Influences that name slot 255 are left out; a vertex without
    // any other influence keeps its source position and normal. No alignment
    // is needed.
    static void SkinVertices(UINT count, const BYTE* records, UINT recordStride, BYTE* dest, UINT destStride,
                             const D3DXMATRIX* skinMatrices);
    static void SkinVerticesWithTangents(UINT count, const BYTE* records, UINT recordStride,
                                         const SkinSourceTangent* tangents, BYTE* dest, UINT destStride,
                                         BYTE* tangentDest, const D3DXMATRIX* skinMatrices);

private:
    struct alignas(16) BonePaletteEntry
    {
        D3DXMATRIX m_InverseBind;
        const IMeshNode* m_pBone = nullptr;
    };

    // The state of mesh k, or false when the mesh is not skinned.
    bool SetupMesh(Mesh* mesh, UINT k, const std::string& objectName, const D3DXMATRIX& world,
                   SkinnedMeshState* state);
    void FillPalette(const Mesh& first, ISkinnedObject& object, const IMeshScene& scene);

    std::vector<SkinnedMeshState> m_MeshStates;
    std::array<BonePaletteEntry, kSkinPaletteSlots> m_Palette{};
    // Identity until a slot is bound, so a vertex that names a free slot
    // stays where it is.
    alignas(64) D3DXMATRIX m_SkinMatrices[kSkinPaletteSlots];
    int m_SlotsInUse = 0;
    bool m_bSetupDone = false;
    bool m_bEnabled = true;
    CLocalTimer m_Timer;

    static inline bool s_bSkinningEnabled = true;
};
