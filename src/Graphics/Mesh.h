// Mesh: one indexed triangle list of a geometry object with everything its
// drawing needs: processor-side copies of the vertices and indices, a pooled
// vertex and index buffer (Graphics/BufferManager.h), the material that draws
// it, its bounding box with cached visibility answers, and for a skinned mesh
// its per-vertex skin data and bone list with the hardware skinning path.
// SoftwareMesh: one morph frame (positions and normals) of a mesh.
//
// Building. A mesh is built from a MeshSource, a view of vertex and index
// bytes (the scene graph makes one from a package's mesh message, see
// Scene/ScenePackMesh.h, after the package checks passed). The mesh checks the
// source once more (vertex format, blob sizes against the counts, every index
// below the vertex count); a source that fails logs one "MESH:" line and
// gives an empty mesh that draws nothing. Skinned vertices (XYZB4 with byte
// bone indices) lose their skin bytes into the skin data; meshes of one mesh
// frame without skin data are reordered once for the vertex cache.
//
// Indices. The processor-side index data is 32-bit. The index buffer holds
// 16-bit indices while every vertex is reachable by them (at most 65536
// vertices) and 32-bit indices above that, so no mesh is ever drawn with
// truncated indices.
//
// Vertex layout: the mesh's flexible vertex format; position first (12
// bytes), the normal at byte 12 when the format has one. Matrices are
// row-major for row vectors.
//
// Lifetime: RefCounter (count 0 at construction; the holder dropping the last
// reference deletes). The material, scene, owner and occluder set are not
// owned. Device loss needs nothing from the mesh: the buffer managers rebuild
// the device buffers from the shadow copies.
//
// Thread: main (render) thread only, like the process-wide values below.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/CollisionNode.h"
#include "Graphics/MeshServices.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/RefCounter.h"

#include <array>
#include <memory>
#include <span>
#include <string>
#include <vector>

class SoftwareMesh;

// One bone of a skinned mesh: the scene object that moves it, and the palette
// slot the vertices' bone-index bytes refer to.
struct MeshBone
{
    std::string m_Name;
    BYTE m_Index = 0;
};

// The skin of one vertex: blend weights 0 to 2 (the fourth is one minus
// their sum) and four bone-index bytes (255: unused).
struct MeshSkinVertex
{
    float m_Weights[3];
    BYTE m_Bones[4];
};
static_assert(sizeof(MeshSkinVertex) == 16);

// What a mesh is built from. The spans must stay valid during construction
// only.
struct MeshSource
{
    DWORD m_FVF = 0;
    UINT m_NumVertices = 0;
    std::span<const BYTE> m_Vertices;  // m_NumVertices × the FVF's stride bytes
    UINT m_NumIndices = 0;             // triangles: m_NumIndices / 3
    std::span<const BYTE> m_Indices;   // at least m_NumIndices little-endian values
    UINT m_IndexSize = 2;              // bytes per index in m_Indices: 2 or 4
    std::vector<MeshBone> m_Bones;     // kept for skinned vertex formats only
    std::string m_MaterialName;
};

class Mesh : public RefCounter
{
public:
    //--- Construction, copying and buffers ---------------------------------------------

    // owner: its name names the buffers and log lines, its world matrix
    // places the box. mayOptimise: true when the owner has one mesh frame
    // (a morph-animated object keeps its vertex order for its frames).
    Mesh(const MeshSource& source, IMeshScene* scene, IMeshNode* owner, UINT meshIndex, bool mayOptimise);
    // Member by member, with a reference count of 0; shares the vertex and
    // index data, every managed buffer and the chunks with other.
    Mesh(const Mesh& other);
    Mesh& operator=(const Mesh& other);
    ~Mesh() override;

    // A new mesh with private vertex data and a private vertex buffer that
    // shares everything else.
    Mesh* Clone() const;
    // The body of the constructor: reads, checks and splits the source, makes
    // the buffers, uploads, finds the material, keeps the bones.
    void Build(const MeshSource& source, bool mayOptimise);
    // Moves the skin bytes of skinned vertices into the skin data; nothing
    // for other formats.
    void SplitSkinData();
    // (Re)creates the index and vertex buffers from the processor copies;
    // optimise reorders faces and vertices first (the copies follow).
    void CreateBuffers(bool optimise);
    // Copies the vertex data into the vertex buffer when `variant` differs
    // from the variant uploaded last. The data copied is the smoothed data
    // when the mesh's smoothing flag is set, else the plain data.
    void UploadVertices(bool variant);
    // Builds the smoothed vertex data: normals welded by position.
    void BuildSmoothedNormals();
    // Re-creates the vertex buffer (and the tangent stream in use) with
    // another usage and keeps it for later buffers.
    void SetVertexBufferUsage(DWORD usage);
    // Makes buffer (vertices of format fvf, as many as the mesh has) the
    // mesh's vertex buffer and a copy of its data the mesh's vertex data;
    // the previous buffer is released and the smoothed data is rebuilt from
    // the new data on its next use. The skinning gives two-set meshes their
    // three-set layout this way.
    void ReplaceVertexBuffer(ManagedVertexBufferPtr buffer, DWORD fvf);
    void ReleaseBuffers();

    //--- Chunks (MeshChunks.cpp) ----------------------------------------------------------

    // A mesh of at least kChunkMinFaces faces (not skinned) has its faces
    // sorted into a grid of cells over its two widest axes, about
    // kChunkFaces faces a cell, at most kChunkMaxCellsPerAxis cells an axis;
    // each cell is a face range with the box of the vertices it uses. A
    // draw with culling on sends only the ranges whose boxes the current
    // frustum (far plane aside) can see and that reach the positive side of
    // the scene's cull plane (when one is set), adjacent ones merged into
    // one draw.
    static constexpr UINT kChunkMinFaces = 8192;
    static constexpr UINT kChunkFaces = 2048;
    static constexpr int kChunkMaxCellsPerAxis = 8;
    struct MeshChunk
    {
        UINT m_FirstFace = 0;
        UINT m_FaceCount = 0;
        std::array<D3DXVECTOR3, 8> m_Corners{};  // the box in the mesh's own space
    };
    const std::vector<MeshChunk>& GetChunks() const { return *m_pChunks; }
    // The face ranges (first face, face count) the last Render drew.
    const std::vector<std::pair<UINT, UINT>>& GetDrawRanges() const { return m_DrawRanges; }

    //--- Drawing and visibility -------------------------------------------------------

    // Draws every pass of the material (one without a material) through the
    // device state cache; the caller has set the world matrix. A mesh without
    // device buffers or faces sets its streams but draws nothing.
    void Render(IDirect3DDevice9* device, DWORD unused = 0);
    // The box (placed by the owner's world matrix) against the current
    // frustum and cull plane; recompute false answers the last result (true
    // before any test). The answer is cached while the frustum, the cull
    // plane and the cached world matrix of the device state cache stay
    // bitwise equal.
    bool IsInFrustum(bool recompute);
    bool TestFrustum(DWORD unused = 0) { return IsInFrustum(true); }
    // The same test against six given planes, without the cache.
    bool IsBoxInPlanes(const D3DXPLANE* planes) const;
    // The box (placed by the device's world matrix) against the occluder
    // set; not occluded without a set, an owner that skips the test, or
    // occluders.
    bool IsOccluded(IDirect3DDevice9* device);
    bool TestOcclusion(DWORD unused = 0);
    void SetOccluderSet(const IMeshOccluderSet* occluders) { m_pOccluders = occluders; }
    bool IsOccludedResult() const { return m_bOccluded; }
    // Morph step: position and normal of each vertex blended between two
    // frames (t 0: a, 1: b) into the vertex buffer's shadow copy. The
    // processor-side vertex data is not changed.
    void InterpolateFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b);

    //--- Data access --------------------------------------------------------------------

    // Copies the vertex data into dest (length bytes), converted to another
    // FVF when fvf is neither 0 nor the mesh's: position, and normal, colour
    // and up to three texture pairs where both layouts have them; only whole
    // vertices that fit in length are written (the rest of dest is zeroed).
    void CopyVertices(void* dest, UINT length, DWORD fvf) const;
    // Locks the whole buffer and copies (CopyVertices with its size and FVF).
    HRESULT CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const;
    // The first min(length, index bytes) bytes of the index data in the
    // mesh's index format (GetIndexFormat).
    void CopyIndices(void* dest, UINT length) const;
    // As much of the index data as the buffer holds, in the buffer's index
    // format; D3DERR_INVALIDCALL (nothing written) for a 16-bit buffer when
    // the mesh needs 32-bit indices.
    HRESULT CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const;
    // Per-axis minimum / maximum of every position transformed by m;
    // ±3.4028235e38 for a mesh without vertices.
    void GetTransformedMin(D3DXVECTOR3* out, const D3DXMATRIX& m) const;
    void GetTransformedMax(D3DXVECTOR3* out, const D3DXMATRIX& m) const;
    // Orders meshes by the device vertex buffer they are drawn from.
    static bool LessByVertexBuffer(Mesh* a, Mesh* b);

    //--- Accessors --------------------------------------------------------------------

    IMeshMaterial* GetMaterial() const { return m_pMaterial; }
    // Transparent follows the material's alpha maps when it is not null.
    void SetMaterial(IMeshMaterial* material);
    bool IsTransparent() const { return m_bTransparent; }
    void SetTransparent(bool transparent) { m_bTransparent = transparent; }
    DWORD GetFVF() const { return m_FVF; }
    UINT GetStride() const { return m_Stride; }
    UINT GetVertexCount() const { return m_NumVertices; }
    UINT GetFaceCount() const { return m_NumFaces; }
    UINT GetIndexCount() const { return m_NumFaces * 3; }
    // Index i of the index data (i below the stored index count).
    UINT GetIndex(UINT i) const { return (*m_pIndexData)[i]; }
    // D3DFMT_INDEX16 up to 65536 vertices, else D3DFMT_INDEX32.
    D3DFORMAT GetIndexFormat() const;
    const std::vector<BYTE>& GetVertexData() const { return *m_pVertexData; }
    const std::vector<std::uint32_t>& GetIndexData() const { return *m_pIndexData; }
    const std::vector<BYTE>& GetSmoothedVertexData() const { return m_SmoothedVertexData; }
    const std::vector<MeshSkinVertex>& GetSkinData() const { return m_SkinData; }
    const std::array<D3DXVECTOR3, 8>& GetCorners() const { return m_Corners; }
    const D3DXVECTOR3& GetBoxMin() const { return m_BoxMin; }
    const D3DXVECTOR3& GetBoxMax() const { return m_BoxMax; }
    // The device vertex buffer holding the mesh (after validating it).
    IDirect3DVertexBuffer9* GetVertexBuffer() const;
    DWORD GetVertexBufferUsage() const;
    const ManagedVertexBufferPtr& GetManagedVertexBuffer() const { return m_pVertexBuffer; }
    const ManagedIndexBufferPtr& GetManagedIndexBuffer() const { return m_pIndexBuffer; }
    DWORD GetCullMode() const { return m_CullMode; }
    // D3DRS_CULLMODE for this mesh's draws; 0: no override.
    void SetCullMode(DWORD cullMode) { m_CullMode = cullMode; }
    bool IsCullingEnabled() const { return m_bCullingEnabled; }
    void SetEnableCulling(bool enable) { m_bCullingEnabled = enable; }
    void SetUseVertexShader(bool use) { m_bResetPipeline = !use; }
    void SetUseMaterial(bool use) { m_bUseMaterial = use; }
    void SetDumpRenderInfo(bool dump) { m_bDumpRenderInfo = dump; }
    IMeshNode* GetOwner() const { return m_pOwner; }
    UINT GetMeshIndex() const { return m_MeshIndex; }
    void SetOwner(IMeshNode* owner, UINT meshIndex);
    bool IsSmoothing() const { return m_bSmoothing; }
    const D3DXVECTOR4& GetColorFactor() const { return m_ColorFactor; }
    void SetColorFactor(const D3DXVECTOR4& factor) { m_ColorFactor = factor; }
    const ManagedVertexBufferPtr& GetTangentStream(bool smoothed) const { return m_pTangents[smoothed ? 1 : 0]; }

    // Process-wide: whether meshes reorder their buffers at build (default
    // on), the length of debug vectors, and draw statistics.
    static void SetOptimizeBuffers(bool optimise) { s_bOptimizeBuffers = optimise; }
    static void SetDebugNormalLength(float length) { s_DebugNormalLength = length; }
    static float GetDebugNormalLength() { return s_DebugNormalLength; }
    static UINT GetFaceCounter() { return s_FaceCounter; }
    static void ResetFaceCounter() { s_FaceCounter = 0; }
    static void AddFaces(UINT n) { s_FaceCounter += n; }
    static UINT GetDrawCallCounter() { return s_DrawCallCounter; }
    static void ResetDrawCallCounter() { s_DrawCallCounter = 0; }

    //--- Tangent frames -----------------------------------------------------------------

    // Makes the tangent stream of the mesh's variant when a pass needs it:
    // from the tangent cache files when cache reading is on and they are
    // sound, else by generation. The vertex and index buffers and the vertex
    // data take the generator's vertex order; the index data keeps the
    // package's indices.
    void EnsureTangentFrames();
    // When both tangent slots are empty: sets the material up and makes the
    // frames when its technique needs tangents.
    void EnsureTangentsForMaterial();
    void ComputeTangents(bool smoothed, bool fromCache);
    // Reads "<owner><index>.mend(s)" and ".tbn(s)" through the main storage
    // (the "Tangents" folder is put in front of it on first use). False, with
    // the mesh unchanged, when a file is missing; damaged files (counts that
    // do not fit the file or the mesh) are logged and refused.
    bool LoadTangentCache(bool smoothed);
    // Writes both cache files into "Tangents/" of the working folder; nothing
    // before a generation.
    void SaveTangentCache(bool smoothed) const;
    void SaveRemapFile(const std::string& path) const;
    // A remap file through the main storage; false when missing or damaged.
    bool LoadRemapFile(const std::string& path);
    const std::vector<std::uint32_t>& GetVertexRemap() const { return m_VertexRemap; }
    const std::vector<std::uint32_t>& GetTangentIndexList() const { return m_TangentIndexList; }
    // Cache reading is off at start and nothing but tests switch it on.
    static void DisableTangentCacheReading() { s_bTangentCacheReading = false; }
    static void SetTangentCacheReading(bool enable) { s_bTangentCacheReading = enable; }

    //--- Picking, collision tree and triangle order ----------------------------------------

    // The hit nearest to the origin along the ray (origin and direction in
    // world space, hit point returned in world space) in front of the
    // origin; false leaves the outputs as they were.
    bool IntersectRay(D3DXVECTOR3* hit, UINT* face, const D3DXVECTOR3& origin, const D3DXVECTOR3& direction,
                      const D3DXMATRIX& world) const;
    // Builds the octree of triangles that IntersectRay then uses.
    void BuildCollisionTree();
    // Empty (no triangles, no children) until built.
    const CollisionNode& GetCollisionTree() const { return *m_pCollisionTree; }
    // Reorders the index buffer's faces by their distance from eye (world
    // space): far faces first when farFirst. The index data is not changed.
    // The chunks are dropped, for every copy that shares the index buffer:
    // they draw whole, in the sorted order.
    void SortTriangles(const D3DXVECTOR3& eye, const D3DXMATRIX& world, bool farFirst);

    //--- Diagnostics ------------------------------------------------------------------------

    // Draws the mesh in flat white wireframe and adds, per vertex, its normal
    // (red) and, when the tangent stream of its variant exists, its tangent
    // (green) and binormal (blue), GetDebugNormalLength() long, placed by the
    // owner's world matrix.
    void RenderDebugNormals(IDirect3DDevice9* device, IMeshDebugLines* lines);
    // The edges of every collision-tree cube that holds triangles, in white.
    void RenderCollisionTree(const D3DXMATRIX& matrix, IMeshDebugLines* lines) const;
    // A white box around each bone object the scene has: a cube a tenth of
    // the mesh box's smallest extent around the bone's origin, grown to reach
    // the local positions of the bone's children, turned and placed by the
    // bone's world matrix. Bones the scene lacks are left out.
    void RenderBoneBoxes(IMeshDebugLines* lines);
    // Writes "MeshInfo.txt" into folder (relative to the working folder,
    // created when missing): the material's ambient technique when it has
    // one, then its effect and technique with their pass counts. False
    // (logged) when the folder is refused or the file cannot be written.
    bool DumpInfo(const std::string& folder);

    //--- Bones and hardware skinning ------------------------------------------------------

    UINT GetBoneCount() const { return UINT(m_Bones.size()); }
    const MeshBone& GetBone(UINT i) const { return m_Bones[i]; }
    BYTE GetBoneIndex(UINT i) const { return m_Bones[i].m_Index; }
    // Appends suffix to every bone name; the bones are looked up again.
    void AppendBoneNameSuffix(const std::string& suffix);
    // The first bone named oldName gets newName; the bones are looked up again.
    void RenameBone(const std::string& oldName, const std::string& newName);
    // The "BoneInfo" stream (FVF 0x42, 16 bytes a vertex): three weights and
    // four bone-index bytes per vertex; an unused slot or one outside the
    // bone list gets weight 0 and index 0.
    void CreateBoneInfoBuffer();
    // Switching on makes the bone stream (once, for a mesh with skin data)
    // and turns culling off, since the bind-pose box does not bound the
    // skinned mesh; switching off puts culling back as it was.
    void SetEnableHardwareSkinning(bool enable);
    bool IsHardwareSkinningEnabled() const { return m_bHardwareSkinning; }
    // Finds the bone objects and their offset matrices.
    void ResolveBones();
    // Fills the material's "BoneMatrices" palette and binds the bone stream
    // at `stream`; returns the next free stream (stream when nothing was bound).
    UINT SetBoneMatrices(IDirect3DDevice9* device, UINT stream);
    const ManagedVertexBufferPtr& GetBoneInfoBuffer() const { return m_pBoneInfoBuffer; }
    // Three float4 vectors per bone, as last handed to the material.
    const std::vector<D3DXVECTOR4>& GetBonePalette() const { return m_BonePalette; }

private:
    // Why a source cannot be built, or empty.
    std::string CheckSource(const MeshSource& source) const;
    void ReadSource(const MeshSource& source);
    void LogProblem(const char* format, ...) const __attribute__((format(printf, 2, 3)));
    std::string BufferName() const;
    DWORD GetMeshUsage() const;
    UINT GetTexCoordSetCount() const;
    // Reorders faces and then vertices for the vertex cache; false when the
    // faces keep their order.
    bool OptimizeOrder();
    // Both of the above in one pass; either out may be null.
    void GetTransformedBounds(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX& m) const;
    void ComputeBox();
    // Tests the box, placed by world, against six planes: at least one corner
    // strictly inside each.
    bool IsBoxInPlanes(const D3DXPLANE* planes, const D3DXMATRIX& world) const;
    UINT BindTangentStream(IDirect3DDevice9* device);
    void CreateRemappedVertexBuffer(const std::vector<BYTE>& source, const std::vector<std::uint32_t>& remap);
    void CreateIndexBufferFromList(const std::vector<std::uint32_t>& list);
    std::string TangentCacheName(bool smoothed, const char* extension) const;
    void DrawPass(IDirect3DDevice9* device, IMeshMaterial* material, UINT pass);
    // Sorts the faces into chunks (see GetChunks); nothing for a small or
    // skinned mesh.
    void BuildChunks();
    // The chunks' boxes from the faces of their ranges in indices; a list of
    // another face count drops the chunks.
    void UpdateChunkBounds(const std::vector<std::uint32_t>& indices);
    // m_DrawRanges for this draw: every face, or the chunks in view.
    void SelectDrawRanges();
    // The vertex shader and declaration bound when Render began, kept (with a
    // reference) while a mesh without its own pipeline draws; see DrawPass.
    void KeepCallerShader(IDirect3DDevice9* device);
    void ReleaseCallerShader();

    D3DXVECTOR4 m_ColorFactor{1.0f, 1.0f, 1.0f, 1.0f};
    std::shared_ptr<std::vector<BYTE>> m_pVertexData;
    std::vector<BYTE> m_SmoothedVertexData;
    bool m_bSmoothedBuilt = false;
    UINT m_NumVertices = 0;
    std::shared_ptr<std::vector<std::uint32_t>> m_pIndexData;
    UINT m_NumFaces = 0;
    IMeshMaterial* m_pMaterial = nullptr;
    const void* m_pLastTechnique = nullptr;
    bool m_bOmniPass = false;
    DWORD m_FVF = 0;
    std::vector<MeshSkinVertex> m_SkinData;
    bool m_bTransparent = false;
    ManagedVertexBufferPtr m_pVertexBuffer;
    UINT m_Stride = 0;
    ManagedIndexBufferPtr m_pIndexBuffer;
    DWORD m_CullMode = 0;
    D3DXVECTOR3 m_BoxMin{};
    D3DXVECTOR3 m_BoxMax{};
    std::array<D3DXVECTOR3, 8> m_Corners{};
    FrustumPlanes m_FrustumPlanes{};
    D3DXPLANE m_FrustumCullPlane{};
    bool m_bFrustumCullPlane = false;
    bool m_bFrustumResult = true;
    bool m_bFrustumCached = false;
    D3DXMATRIX m_FrustumWorld{};
    bool m_bCullingEnabled = true;
    bool m_bResetPipeline = true;
    IDirect3DVertexShader9* m_pCallerShader = nullptr;
    IDirect3DVertexDeclaration9* m_pCallerDeclaration = nullptr;
    bool m_bUseMaterial = true;
    std::vector<MeshBone> m_Bones;
    bool m_bDumpRenderInfo = false;
    IMeshNode* m_pOwner = nullptr;
    UINT m_MeshIndex = 0;
    std::array<ManagedVertexBufferPtr, 2> m_pTangents;  // plain, smoothed
    BYTE m_UploadedVariant = 0;
    const IMeshOccluderSet* m_pOccluders = nullptr;
    bool m_bOccluded = false;
    bool m_bUsageOverride = false;
    DWORD m_UsageOverride = 0;
    IMeshScene* m_pScene = nullptr;
    bool m_bSmoothing = false;

    // Tangent generation: output vertex -> source vertex, and the indices
    // into the output vertices.
    std::vector<std::uint32_t> m_VertexRemap;
    std::vector<std::uint32_t> m_TangentIndexList;
    // The chunks describe the faces of the index buffer: copies that share
    // the buffer share them, and a new buffer starts a table of its own.
    std::shared_ptr<std::vector<MeshChunk>> m_pChunks = std::make_shared<std::vector<MeshChunk>>();
    std::vector<std::pair<UINT, UINT>> m_DrawRanges;
    std::shared_ptr<const CollisionNode> m_pCollisionTree = std::make_shared<CollisionNode>();

    // Skinning.
    ManagedVertexBufferPtr m_pBoneInfoBuffer;
    std::vector<D3DXMATRIX> m_BoneOffsets;
    std::vector<const IMeshNode*> m_BoneObjects;
    std::vector<D3DXVECTOR4> m_BonePalette;
    bool m_bHardwareSkinning = false;
    bool m_bBoneOffsetsResolved = false;
    // Culling as it was before hardware skinning turned it off.
    bool m_bCullingBeforeSkinning = true;
    bool m_bCullingHeldBySkinning = false;
    // One log line per mesh for a technique without a palette.
    bool m_bPaletteRefusalLogged = false;

    static inline bool s_bOptimizeBuffers = true;
    static inline UINT s_FaceCounter = 0;
    static inline UINT s_DrawCallCounter = 0;
    static inline float s_DebugNormalLength = 0.01f;
    static inline bool s_bTangentCacheReading = false;
};

// The bind-pose world matrix of an object: its first-frame matrix times
// those of its ancestors up to the root. Identity for null.
D3DXMATRIX* ComputeBindPoseMatrix(D3DXMATRIX* out, const IMeshNode* object);
