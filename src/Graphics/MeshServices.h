// What a Mesh asks of the layers around it: its material, the scene object
// that owns it, the scene it was built from and the scene's occluders.
//
// The mesh lives below the scene graph, so it sees these only through the
// small interfaces here; the scene graph's Material, Object/GeomObject, Scene
// and OccluderSet implement them. Every pointer a mesh keeps to one of them is
// not owned and must outlive the mesh (or be replaced before it goes).
//
// Thread: main (render) thread only.
#pragma once

#include "Graphics/FrustumPlanes.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <array>
#include <cstddef>
#include <string>
#include <vector>

// The material a mesh draws with.
class IMeshMaterial
{
public:
    virtual ~IMeshMaterial() = default;

    // Chooses the effect and technique when the material is marked dirty.
    virtual void SetupIfDirty() = 0;
    // Passes to draw: the material's explicit pass count when it has one,
    // else its effect's, else 0. Negative: nothing is drawn this frame.
    virtual int GetPassCount() = 0;
    // Identity of the selected technique (null without an effect); a mesh
    // compares it with the last one it saw to notice a new technique.
    virtual const void* GetTechniqueId() const = 0;
    // Name of the selected technique ("" without an effect).
    virtual std::string GetTechniqueName() const = 0;
    // True when a pass of the selected technique declares the Tangent
    // vertex input (Technique::NeedsTangents); the mesh then binds its
    // tangent stream as stream 1.
    virtual bool TechniqueNeedsTangents() const = 0;
    // Sets the material's device states and pass `pass` of its technique.
    // texCoordSets: texture-coordinate sets of the mesh drawn; a map whose
    // set the mesh lacks (a light map on set 1 of a one-set mesh) reads
    // set 0 for this draw, without changing the material for other meshes.
    virtual HRESULT Apply(IDirect3DDevice9* device, UINT pass, UINT texCoordSets) = 0;
    // An alpha or diffuse-alpha map is present (the mesh is transparent).
    virtual bool HasAlpha() const = 0;
    // Texture-coordinate set the bump map reads (0 without a bump map): the
    // set whose texture directions the mesh's tangent frames follow.
    virtual DWORD GetBumpTexCoordIndex() const { return 0; }
    // Hands the bone palette (count float4 vectors, three per bone) to the
    // selected technique's "BoneMatrices" variable (Technique::FindVariable).
    // The vectors are only valid during the call: the material copies them
    // into storage of its own before EffectVariable::SetVectorArray, which
    // borrows its data, so no variable points into a mesh that may go away.
    // False, with nothing set, when the technique declares no such variable.
    virtual bool SetBonePalette(const D3DXVECTOR4* vectors, UINT count) = 0;

    // For the mesh information file ("MeshInfo.txt"); the defaults describe
    // a material without an effect.
    // Name of the effect the material draws with ("" without one).
    virtual std::string GetEffectName() const { return std::string(); }
    // Passes of the selected technique itself (0 without an effect).
    virtual UINT GetTechniquePassCount() const { return 0; }
    // The ambient technique's name and passes; false when there is none.
    virtual bool GetAmbientTechnique(std::string* name, UINT* passes) const { return false; }
};

// A scene object as a mesh sees it: its owner, or a bone.
class IMeshNode
{
public:
    virtual ~IMeshNode() = default;

    // The object's name (exact, case-sensitive).
    virtual const std::string& GetName() const = 0;
    // The world matrix of the current frame.
    virtual const D3DXMATRIX& GetWorldMatrix() const = 0;
    // The local matrix of the object's first animation frame (its matrix in
    // the bind pose); identity for an object without frames.
    virtual D3DXMATRIX GetFirstFrameMatrix() const = 0;
    // The parent, or null at the root.
    virtual const IMeshNode* GetParentNode() const = 0;
    // False for objects that are never occlusion-tested (occluders).
    virtual bool IsOcclusionTestEnabled() const { return true; }
    // The local translations (fourth rows of the local matrices) of the
    // object's children, in child order; the bone boxes reach to them.
    virtual std::vector<D3DXVECTOR3> GetChildLocalPositions() const { return {}; }
};

// The scene a mesh was built from.
class IMeshScene
{
public:
    virtual ~IMeshScene() = default;

    // The material of that exact name. For a name the scene does not know
    // (or that maps to no material) a default material of that name which
    // the scene owns and keeps for its lifetime; null only when the scene
    // cannot give one.
    virtual IMeshMaterial* GetMeshMaterial(const std::string& name) = 0;
    // The object of that exact name, or null.
    virtual const IMeshNode* FindNode(const std::string& name) const = 0;
    // True when the name matches one of the scene's name patterns (meshes of
    // such objects draw with welded, smooth normals).
    virtual bool MatchesNamePattern(const std::string& name) const = 0;
    // The frustum of the current camera.
    virtual const FrustumPlanes& GetCurrentFrustumPlanes() const = 0;
    // A plane the current pass keeps only the positive side of, or null:
    // boxes wholly behind it are culled like boxes outside the frustum.
    virtual const D3DXPLANE* GetCurrentCullPlane() const = 0;
};

// The occluders in view this frame. Each has five planes: the quad's own
// and one through the camera and each edge, oriented so that the space
// hidden behind the quad gives values at or below 0 for all five.
class IMeshOccluderSet
{
public:
    virtual ~IMeshOccluderSet() = default;

    virtual std::size_t GetOccluderCount() const = 0;
    // i below GetOccluderCount().
    virtual const std::array<D3DXPLANE, 5>& GetOccluderPlanes(std::size_t i) const = 0;
};

// The debug overlay's line list, as the mesh's diagnostic drawings use it:
// world-space lines with an RGBA colour (components 0 to 1), drawn and
// cleared by the overlay at the end of the frame.
class IMeshDebugLines
{
public:
    virtual ~IMeshDebugLines() = default;

    virtual void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& colour) = 0;
};

// The twelve edges of a box given by its eight corners, corner i lying on the
// high side of x, y and z where bit 0, 1 and 2 of i are set.
void AddBoxEdges(IMeshDebugLines* lines, const D3DXVECTOR3 (&corners)[8], const D3DXVECTOR4& colour);
