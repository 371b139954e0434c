// Mesh construction, buffers, vertex data variants and data access. Drawing
// and visibility are in MeshRender.cpp, bones in MeshBones.cpp.
#include "Graphics/Mesh.h"

#include "Platform/D3DX/D3DXFvf.h"
#include "Platform/D3DX/D3DXMesh.h"
#include "Utils/FvfLayout.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <algorithm>
#include <cfloat>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <numeric>

namespace {

// The skinned layout: point, three float weights, four bone-index bytes.
constexpr UINT kPositionBytes = 12;
// Sixteen bytes per the header's static_assert: three float weights, then four bone bytes, exactly
// the skin block of an XYZB4 vertex whose last beta is UBYTE4.
constexpr UINT kSkinBytes = sizeof(MeshSkinVertex);
// Holds for every layout the mesh keeps after building, because SplitSkinData turns skinned
// vertices into plain XYZ ones, so the normal (when present) follows the 12-byte position
// directly.
constexpr UINT kNormalOffset = 12;
// Sizes handed to the buffer managers stay well inside 32 bits.
constexpr std::uint64_t kMaxBufferBytes = 0x7FFFFFFF;
// 16-bit indices reach vertices 0 to 65535.
constexpr UINT kMax16BitVertices = 65536;

// True only for XYZB4 positions whose last beta is marked UBYTE4 and not D3DCOLOR; only this form
// has its skin bytes split out.
bool IsSkinnedLayout(DWORD fvf)
{
    return (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZB4 && (fvf & D3DFVF_LASTBETA_UBYTE4) &&
           !(fvf & D3DFVF_LASTBETA_D3DCOLOR);
}

// The layouts the mesh code places normals and skin data by: an XYZ point, or
// the skinned point; no point size; at most 8 texture sets.
bool IsMeshLayout(DWORD fvf)
{
    // A plain layout must carry no last-beta flag, so an XYZ format with a stray UBYTE4 or
    // D3DCOLOR bit is refused.
    const bool plain = (fvf & D3DFVF_POSITION_MASK) == D3DFVF_XYZ &&
                       !(fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR));
    // Point size and the reserved bits are refused because the normal and skin offsets assumed
    // elsewhere would no longer hold.
    return (plain || IsSkinnedLayout(fvf)) && !(fvf & (D3DFVF_PSIZE | D3DFVF_RESERVED0 | D3DFVF_RESERVED2)) &&
           ((fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT) <= 8;
}

// Little-endian read of a 2- or 4-byte index: the bytes 0x34, 0x12 with size 2 give 0x1234; any
// size other than 4 reads two bytes.
std::uint32_t ReadIndex(const BYTE* data, UINT size)
{
    std::uint32_t value = data[0] | (std::uint32_t(data[1]) << 8);
    if (size == 4)
        value |= (std::uint32_t(data[2]) << 16) | (std::uint32_t(data[3]) << 24);
    return value;
}

D3DXVECTOR3 ReadVector(const BYTE* data)
{
    D3DXVECTOR3 v;
    // Copied with memcpy because vertex bytes need not be aligned for a float read.
    std::memcpy(&v, data, sizeof(v));
    return v;
}

// Weld key coordinate: the position in 1/10000 units, truncated toward zero;
// values beyond 32 bits (and NaN) clamp instead of overflowing.
std::int32_t WeldCoordinate(float value)
{
    // Example: 0.00015 scales to 1.5 and becomes 1, and -0.00015 becomes -1, so positions closer
    // than about 1/10000 usually share a key.
    const float scaled = value * 10000.0f;
    // Written as a negated comparison so NaN, which fails every comparison, also lands here and
    // gets INT32_MIN.
    if (!(scaled > -2147483648.0f))
        return INT32_MIN;
    // 2147483647.0f rounds to 2^31 as a float, so every scaled value from there up clamps; 3e9,
    // for example, gives INT32_MAX.
    if (scaled >= 2147483647.0f)
        return INT32_MAX;
    return std::int32_t(scaled);
}

} // namespace

//-----------------------------------------------------------------------------
// Construction and copying
//-----------------------------------------------------------------------------

Mesh::Mesh(const MeshSource& source, IMeshScene* scene, IMeshNode* owner, UINT meshIndex, bool mayOptimise)
    : m_pVertexData(std::make_shared<std::vector<BYTE>>()),
      m_pIndexData(std::make_shared<std::vector<std::uint32_t>>()), m_pOwner(owner), m_MeshIndex(meshIndex),
      m_pScene(scene)
{
    // Decided before Build, because Build's first upload chooses the smoothed or plain data by
    // this flag; without a scene or an owner there is no smoothing.
    m_bSmoothing = scene && owner && scene->MatchesNamePattern(owner->GetName());
    Build(source, mayOptimise);
    // The box is taken from the vertex data as Build left it, so an empty mesh gets the inverted
    // FLT_MAX box.
    ComputeBox();
}

// Copying copies the shared_ptr members, so the copy and this mesh read one vertex vector, one
// index vector, one chunk table and one collision tree until one of them replaces its pointer.
Mesh::Mesh(const Mesh& other) = default;
Mesh& Mesh::operator=(const Mesh& other) = default;
Mesh::~Mesh() = default;

void Mesh::LogProblem(const char* format, ...) const
{
    char problem[300];
    va_list args;
    va_start(args, format);
    // vsnprintf truncates the message to 299 characters plus the terminator, so a long problem
    // cannot overrun the buffer.
    std::vsnprintf(problem, sizeof(problem), format, args);
    va_end(args);
    // The owner name goes through LogSafeText before it is quoted in the log line; a mesh without
    // an owner logs an empty name.
    const std::string owner = m_pOwner ? LogSafeText(m_pOwner->GetName()) : std::string();
    LogPrintf(&g_Log, "MESH: object \"%s\" mesh %u: %s.\n", owner.c_str(), m_MeshIndex, problem);
}

std::string Mesh::CheckSource(const MeshSource& source) const
{
    char text[200];
    // Checked first because every size check below depends on the stride of a known layout.
    if (!IsMeshLayout(source.m_FVF)) {
        std::snprintf(text, sizeof(text), "vertex format 0x%X is not one meshes are built from", source.m_FVF);
        return text;
    }
    // Computed in 64 bits so a large count times the stride cannot wrap; stride 32 with 100
    // vertices needs exactly 3200 bytes, and more or fewer bytes both fail.
    const std::uint64_t vertexBytes = std::uint64_t(D3DXGetFVFVertexSize(source.m_FVF)) * source.m_NumVertices;
    if (vertexBytes > kMaxBufferBytes || source.m_Vertices.size() != vertexBytes) {
        std::snprintf(text, sizeof(text), "%zu vertex bytes do not hold %u vertices of format 0x%X",
                      source.m_Vertices.size(), source.m_NumVertices, source.m_FVF);
        return text;
    }
    const UINT size = source.m_IndexSize;
    // The count times 4 is bounded because the indices are widened to 32 bits in memory and may be
    // uploaded as 32-bit; the blob itself may hold more bytes than the indices need, but not
    // fewer.
    if ((size != 2 && size != 4) || std::uint64_t(source.m_NumIndices) * 4 > kMaxBufferBytes ||
        std::uint64_t(source.m_NumIndices) * size > source.m_Indices.size()) {
        std::snprintf(text, sizeof(text), "%zu index bytes do not hold %u indices of %u bytes",
                      source.m_Indices.size(), source.m_NumIndices, size);
        return text;
    }
    // Every index is checked, so later code can index the vertex data with any stored index
    // without further bounds checks.
    for (UINT i = 0; i < source.m_NumIndices; ++i) {
        const std::uint32_t index = ReadIndex(source.m_Indices.data() + std::size_t(i) * size, size);
        if (index >= source.m_NumVertices) {
            std::snprintf(text, sizeof(text), "index %u is %u, not below the vertex count %u", i, index,
                          source.m_NumVertices);
            return text;
        }
    }
    return std::string();
}

void Mesh::ReadSource(const MeshSource& source)
{
    m_NumVertices = source.m_NumVertices;
    // A fresh vector each time, so a mesh that shared its data with a copy stops sharing it on
    // rebuild.
    m_pVertexData = std::make_shared<std::vector<BYTE>>(source.m_Vertices.begin(), source.m_Vertices.end());
    // Indices are always held as 32-bit values in memory, whatever width the source used.
    auto indices = std::make_shared<std::vector<std::uint32_t>>(source.m_NumIndices);
    for (UINT i = 0; i < source.m_NumIndices; ++i)
        (*indices)[i] = ReadIndex(source.m_Indices.data() + std::size_t(i) * source.m_IndexSize, source.m_IndexSize);
    m_pIndexData = std::move(indices);
}

void Mesh::Build(const MeshSource& source, bool mayOptimise)
{
    // The check runs before any state is reset, but its answer is only used after the derived data
    // (skin, bones, smoothed copy) has been cleared.
    const std::string problem = CheckSource(source);
    m_SkinData.clear();
    m_Bones.clear();
    m_bSmoothedBuilt = false;
    m_SmoothedVertexData.clear();
    m_UploadedVariant = 0;  // the new vertex buffer starts with the plain data
    if (problem.empty()) {
        m_FVF = source.m_FVF;
        ReadSource(source);
        if (m_FVF & D3DFVF_DIFFUSE) {
            const std::string owner = m_pOwner ? LogSafeText(m_pOwner->GetName()) : std::string();
            LogPrintf(&g_Log, "Object %s[%u] have vertex color.\n", owner.c_str(), m_MeshIndex);
        }
    } else {
        LogProblem("%s; the mesh is left empty", problem.c_str());
        // A refused but valid layout is kept so the stride and FVF stay consistent; an unknown one
        // falls back to bare XYZ.
        m_FVF = IsMeshLayout(source.m_FVF) ? source.m_FVF : D3DFVF_XYZ;
        m_NumVertices = 0;
        m_pVertexData = std::make_shared<std::vector<BYTE>>();
        m_pIndexData = std::make_shared<std::vector<std::uint32_t>>();
    }
    // The stride of the source layout; SplitSkinData needs it to step through the skinned vertices
    // and then replaces it.
    m_Stride = D3DXGetFVFVertexSize(m_FVF);
    // Must run before the face count and the buffers, which are created in the reduced layout
    // without skin bytes.
    SplitSkinData();
    // Indices past the last whole triangle are kept but not counted as a face.
    m_NumFaces = UINT(m_pIndexData->size() / 3);

    // Only unskinned meshes may be reordered, since the skin data keeps the source vertex order
    // and is not remapped.
    CreateBuffers(m_SkinData.empty() && mayOptimise && s_bOptimizeBuffers);
    // After the reset of m_UploadedVariant to 0, a false flag returns at once (the buffer already
    // holds the plain data) and a true flag builds and uploads the smoothed data.
    UploadVertices(m_bSmoothing);

    SetMaterial(m_pScene ? m_pScene->GetMeshMaterial(source.m_MaterialName) : nullptr);
    // Set here too because SetMaterial leaves the flag untouched for a null material; here null
    // gives false.
    m_bTransparent = m_pMaterial && m_pMaterial->HasAlpha();

    // Bones are kept only for a mesh that really had skinned vertices; any other mesh keeps the
    // list cleared.
    if (!m_SkinData.empty())
        m_Bones = source.m_Bones;
    m_bBoneOffsetsResolved = false;
}

void Mesh::SplitSkinData()
{
    if (!IsSkinnedLayout(m_FVF))
        return;
    // Replaces the XYZB4 position and its UBYTE4 flag with plain XYZ, so the stride drops by 16:
    // XYZB4, UBYTE4, NORMAL, TEX1 goes from 48 to 32 bytes.
    const DWORD fvf = (m_FVF & ~(D3DFVF_POSITION_MASK | D3DFVF_LASTBETA_UBYTE4)) | D3DFVF_XYZ;
    const UINT stride = D3DXGetFVFVertexSize(fvf);
    const std::vector<BYTE>& old = *m_pVertexData;
    auto vertices = std::make_shared<std::vector<BYTE>>(std::size_t(m_NumVertices) * stride);
    m_SkinData.resize(m_NumVertices);
    // The bytes after the skin block, 20 in the example above, which keep their order right after
    // the position.
    const UINT rest = m_Stride - kPositionBytes - kSkinBytes;
    for (UINT i = 0; i < m_NumVertices; ++i) {
        const BYTE* from = old.data() + std::size_t(i) * m_Stride;
        BYTE* to = vertices->data() + std::size_t(i) * stride;
        std::memcpy(to, from, kPositionBytes);
        std::memcpy(&m_SkinData[i], from + kPositionBytes, kSkinBytes);
        std::memcpy(to + kPositionBytes, from + kPositionBytes + kSkinBytes, rest);
    }
    // The old vector is dropped here; the reference old is not used after this.
    m_pVertexData = std::move(vertices);
    m_FVF = fvf;
    m_Stride = stride;
}

Mesh* Mesh::Clone() const
{
    auto* clone = new Mesh(*this);
    // The copy constructor shared the vertex vector; the clone gets a copy of its own so later
    // changes to either mesh's data stay apart.
    clone->m_pVertexData = std::make_shared<std::vector<BYTE>>(*m_pVertexData);
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_mesh%02u_clone", m_MeshIndex);
    // Vertex count times the stride; the new buffer uses the same usage rule as the original,
    // including any override.
    const UINT bytes = m_Stride * m_NumVertices;
    clone->m_pVertexBuffer = CVertexBufferManager::GetInstance()->Create(
        bytes, m_FVF, GetMeshUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
        (m_pOwner ? m_pOwner->GetName() : std::string()) + suffix);
    // A buffer that reads the plain data reads the clone's own copy of it.
    if (m_pVertexBuffer && m_pVertexBuffer->GetData() == m_pVertexData->data() &&
        clone->m_pVertexBuffer->ShareData(clone->m_pVertexData))
        return clone;
    // Reached when the original buffer holds data of its own (for example smoothed normals) or
    // sharing fails: its contents are copied over.
    BYTE* to = clone->m_pVertexBuffer->Lock(true);
    const BYTE* from = m_pVertexBuffer ? m_pVertexBuffer->GetData() : nullptr;
    // Copies only when the original buffer exists, has data and is at least as large, so nothing
    // is read past its end.
    if (to && from && m_pVertexBuffer->GetSize() >= bytes)
        std::memcpy(to, from, bytes);
    return clone;
}

void Mesh::SetOwner(IMeshNode* owner, UINT meshIndex)
{
    m_pOwner = owner;
    m_MeshIndex = meshIndex;
}

void Mesh::SetMaterial(IMeshMaterial* material)
{
    m_pMaterial = material;
    if (material)
        m_bTransparent = material->HasAlpha();
}

//-----------------------------------------------------------------------------
// Buffers
//-----------------------------------------------------------------------------

std::string Mesh::BufferName() const
{
    char suffix[32];
    std::snprintf(suffix, sizeof(suffix), "_mesh%02u", m_MeshIndex);
    return (m_pOwner ? m_pOwner->GetName() : std::string()) + suffix;
}

DWORD Mesh::GetMeshUsage() const
{
    if (m_bUsageOverride)
        return m_UsageOverride;
    // With no override, skinned meshes get dynamic buffers and others get none.
    return m_SkinData.empty() ? 0 : D3DUSAGE_DYNAMIC;
}

D3DFORMAT Mesh::GetIndexFormat() const
{
    // 16-bit indices reach 65535, so up to 65536 vertices (indices 0 to 65535) fit; at 65537
    // vertices the mesh switches to 32-bit.
    return m_NumVertices > kMax16BitVertices ? D3DFMT_INDEX32 : D3DFMT_INDEX16;
}

UINT Mesh::GetTexCoordSetCount() const
{
    return (m_FVF & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
}

bool Mesh::OptimizeOrder()
{
    const std::vector<std::uint32_t>& old = *m_pIndexData;
    std::vector<DWORD> faceRemap(m_NumFaces);
    // TRUE tells D3DX the indices are 32-bit; as used below, faceRemap[f] names the old face
    // placed at position f.
    HRESULT hr = D3DXOptimizeFaces(old.data(), m_NumFaces, m_NumVertices, TRUE, faceRemap.data());
    if (FAILED(hr)) {
        const std::string owner = m_pOwner ? LogSafeText(m_pOwner->GetName()) : std::string();
        LogPrintf(&g_Log, "FAILED to optimize mesh (parent object %s) index buffer: %s\n", owner.c_str(),
                  D3DResultName(hr));
        return false;
    }
    // Indices past the last whole face stay where they are.
    auto indices = std::make_shared<std::vector<std::uint32_t>>(old);
    // Each new face slot f receives the three indices of old face faceRemap[f].
    for (UINT f = 0; f < m_NumFaces; ++f)
        std::copy_n(old.begin() + std::size_t(faceRemap[f]) * 3, 3, indices->begin() + std::size_t(f) * 3);
    // From here the index data is the reordered copy, so a failure in the vertex step still leaves
    // faces reordered, which is why it returns true.
    m_pIndexData = indices;

    std::vector<DWORD> vertexRemap(m_NumVertices);
    hr = D3DXOptimizeVertices(indices->data(), m_NumFaces, m_NumVertices, TRUE, vertexRemap.data());
    if (FAILED(hr)) {
        const std::string owner = m_pOwner ? LogSafeText(m_pOwner->GetName()) : std::string();
        LogPrintf(&g_Log, "FAILED to optimize mesh (parent object %s) vertex buffer: %s\n", owner.c_str(),
                  D3DResultName(hr));
        return true;
    }
    const std::vector<BYTE>& oldVertices = *m_pVertexData;
    auto vertices = std::make_shared<std::vector<BYTE>>(oldVertices.size());
    // Opposite direction from the faces: old vertex v is written to slot vertexRemap[v], and the
    // loop below renames every index the same way.
    for (UINT v = 0; v < m_NumVertices; ++v)
        std::memcpy(vertices->data() + std::size_t(vertexRemap[v]) * m_Stride,
                    oldVertices.data() + std::size_t(v) * m_Stride, m_Stride);
    m_pVertexData = std::move(vertices);
    // Rewrites the vector that m_pIndexData now points to, so the mesh's index data follows the
    // new vertex order.
    for (std::uint32_t& index : *indices)
        index = vertexRemap[index];
    // The welded copy followed the old vertex order.
    m_bSmoothedBuilt = false;
    m_SmoothedVertexData.clear();
    return true;
}

// Faces are reordered before the chunk grid is built and before both buffers are filled, so all
// three agree on one face order.
void Mesh::CreateBuffers(bool optimise)
{
    if (optimise && m_NumFaces > 0)
        OptimizeOrder();
    // Only where the faces may be reordered: skinned meshes and copies keep
    // their order (and draw whole). The new buffer's table is this mesh's
    // own; copies keep the one of the buffer they share.
    m_pChunks = std::make_shared<std::vector<MeshChunk>>();
    if (optimise)
        BuildChunks();
    const std::string name = BufferName();

    const std::vector<std::uint32_t>& indices = *m_pIndexData;
    const D3DFORMAT format = GetIndexFormat();
    // By the index format rule, a 16-bit buffer is only used when every index is at most 65535, so
    // the narrowing below loses nothing.
    const UINT indexSize = format == D3DFMT_INDEX32 ? 4 : 2;
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->Create(UINT(indices.size()) * indexSize, format,
                                                                D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    // 32-bit indices are the index data as it stands: the buffer reads it
    // from the mesh instead of holding it a second time.
    const bool shared = indexSize == 4 && m_pIndexBuffer->ShareData(m_pIndexData);
    // Nothing is locked when the buffer shares the data; a failed lock leaves the buffer unfilled.
    if (BYTE* to = shared ? nullptr : m_pIndexBuffer->Lock(true)) {
        if (indexSize == 4) {
            std::memcpy(to, indices.data(), indices.size() * 4);
        } else {
            auto* to16 = reinterpret_cast<std::uint16_t*>(to);
            for (std::size_t i = 0; i < indices.size(); ++i)
                to16[i] = std::uint16_t(indices[i]);
        }
    }

    const std::vector<BYTE>& vertices = *m_pVertexData;
    m_pVertexBuffer = CVertexBufferManager::GetInstance()->Create(
        UINT(vertices.size()), m_FVF, GetMeshUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, name);
    // The plain vertices are uploaded straight from the mesh's data; the
    // buffer takes a copy of its own only when written (smoothed normals).
    if (!m_pVertexBuffer->ShareData(m_pVertexData))
        if (BYTE* to = m_pVertexBuffer->Lock(true))
            std::memcpy(to, vertices.data(), vertices.size());
}

void Mesh::ReleaseBuffers()
{
    m_pVertexBuffer.reset();
    m_pIndexBuffer.reset();
}

void Mesh::UploadVertices(bool variant)
{
    // Compares the requested variant, not the smoothing flag, with the last upload; the data
    // written is still chosen by the flag.
    if (BYTE(variant) == m_UploadedVariant)
        return;
    // The data follows the smoothing flag; the tangent stream is chosen by
    // the same flag, so both always describe the same normals.
    if (m_bSmoothing && !m_bSmoothedBuilt)
        BuildSmoothedNormals();
    const std::vector<BYTE>& source = m_bSmoothing ? m_SmoothedVertexData : *m_pVertexData;
    // When not smoothing and the buffer can read the plain data in place, no copy is made;
    // otherwise the chosen data is copied, cut to the buffer's size.
    if (m_pVertexBuffer && !(!m_bSmoothing && m_pVertexBuffer->ShareData(m_pVertexData)))
        if (BYTE* to = m_pVertexBuffer->Lock(true))
            std::memcpy(to, source.data(), std::min<std::size_t>(source.size(), m_pVertexBuffer->GetSize()));
    // Recorded even when no buffer exists, so the next call with the same variant does nothing.
    m_UploadedVariant = BYTE(variant);
}

void Mesh::BuildSmoothedNormals()
{
    // The copy is made and marked built first, so a mesh without normals or vertices still has
    // smoothed data equal to the plain data.
    m_SmoothedVertexData = *m_pVertexData;
    m_bSmoothedBuilt = true;
    if (!(m_FVF & D3DFVF_NORMAL) || m_NumVertices == 0)
        return;
    const BYTE* data = m_pVertexData->data();
    auto position = [&](std::uint32_t v) { return ReadVector(data + std::size_t(v) * m_Stride); };

    // Group vertices by weld key (ordered by x, then y, then z).
    using Key = std::array<std::int32_t, 3>;
    // Each vertex gets a key of its three weld coordinates; vertices with equal keys are treated
    // as one point.
    std::vector<Key> keys(m_NumVertices);
    for (UINT v = 0; v < m_NumVertices; ++v) {
        const D3DXVECTOR3 p = position(v);
        keys[v] = {WeldCoordinate(p.x), WeldCoordinate(p.y), WeldCoordinate(p.z)};
    }
    std::vector<UINT> order(m_NumVertices);
    std::iota(order.begin(), order.end(), 0u);
    // Sorting vertex numbers by key puts equal keys next to each other; stable_sort keeps equal
    // keys in vertex order, so the grouping is repeatable.
    std::stable_sort(order.begin(), order.end(), [&](UINT a, UINT b) { return keys[a] < keys[b]; });
    std::vector<UINT> group(m_NumVertices);
    UINT groups = 0;
    // Group numbers run 0 to groups: vertices at (0,0,0), (1,0,0), (0,0,0) sort as 0, 2, 1, giving
    // vertices 0 and 2 group 0 and vertex 1 group 1.
    for (UINT i = 0; i < m_NumVertices; ++i) {
        if (i > 0 && keys[order[i]] != keys[order[i - 1]])
            ++groups;
        group[order[i]] = groups;
    }

    // Each face adds its normal once per corner, in face order.
    std::vector<D3DXVECTOR3> sums(groups + 1, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // Sized groups + 1 because groups holds the last group number, not the count.
    std::vector<bool> touched(groups + 1, false);
    const std::vector<std::uint32_t>& indices = *m_pIndexData;
    for (UINT f = 0; f < m_NumFaces; ++f) {
        const std::uint32_t* corner = &indices[std::size_t(f) * 3];
        const D3DXVECTOR3 p0 = position(corner[0]), p1 = position(corner[1]), p2 = position(corner[2]);
        // (p2 - p0) × (p1 - p0) gives the face normal the mesh uses; swapping these edges would
        // flip every smoothed normal.
        D3DXVECTOR3 e1 = p2 - p0, e2 = p1 - p0, normal;
        D3DXVec3Cross(&normal, &e1, &e2);
        D3DXVec3Normalize(&normal, &normal);
        // A face adds its normal once per corner, so a face with two corners welded into one group
        // counts twice there.
        for (int k = 0; k < 3; ++k) {
            sums[group[corner[k]]] += normal;
            touched[group[corner[k]]] = true;
        }
    }
    // Vertices no face touches keep their plain normals from the copy.
    for (UINT v = 0; v < m_NumVertices; ++v) {
        if (!touched[group[v]])
            continue;
        D3DXVECTOR3 normal;
        D3DXVec3Normalize(&normal, &sums[group[v]]);
        // The normal sits at byte 12 of each vertex, which holds because the layout is XYZ after
        // building.
        std::memcpy(m_SmoothedVertexData.data() + std::size_t(v) * m_Stride + kNormalOffset, &normal, sizeof(normal));
    }
}

void Mesh::SetVertexBufferUsage(DWORD usage)
{
    // The new buffer keeps size, format, pool and name, and takes its contents from the old
    // buffer's shadow data; a buffer already at this usage is kept.
    auto replace = [usage](ManagedVertexBufferPtr& buffer) {
        if (!buffer || buffer->GetUsage() == usage)
            return;
        auto fresh = CVertexBufferManager::GetInstance()->Create(buffer->GetSize(), buffer->GetFormat(), usage,
                                                                  buffer->GetPool(), buffer->IsOwnBuffer(),
                                                                  buffer->GetName());
        if (BYTE* to = fresh->Lock(true))
            std::memcpy(to, buffer->GetData(), buffer->GetSize());
        buffer = std::move(fresh);
    };
    replace(m_pVertexBuffer);
    // Only the tangent stream of the current smoothing variant is replaced; the other slot keeps
    // its usage.
    replace(m_pTangents[m_bSmoothing ? 1 : 0]);
    // Stored so that later buffers, from CreateBuffers or Clone, are made with this usage too.
    m_bUsageOverride = true;
    m_UsageOverride = usage;
}

void Mesh::ReplaceVertexBuffer(ManagedVertexBufferPtr buffer, DWORD fvf)
{
    // A null buffer leaves the mesh unchanged, layout included.
    if (!buffer)
        return;
    m_FVF = fvf;
    m_Stride = D3DXGetFVFVertexSize(fvf);
    const BYTE* data = buffer->GetData();
    // Without shadow data the new vertex data is zero-filled for the current vertex count in the
    // new stride; the vertex count itself is not changed.
    m_pVertexData = data ? std::make_shared<std::vector<BYTE>>(data, data + buffer->GetSize())
                         : std::make_shared<std::vector<BYTE>>(std::size_t(m_NumVertices) * m_Stride, 0);
    m_pVertexBuffer = std::move(buffer);
    // One copy of the new vertices: the buffer reads the mesh's until written.
    m_pVertexBuffer->ShareData(m_pVertexData);
    // Smoothed data of the old layout must never be uploaded into the new one.
    m_SmoothedVertexData.clear();
    m_bSmoothedBuilt = false;
}

//-----------------------------------------------------------------------------
// Data access
//-----------------------------------------------------------------------------

void Mesh::CopyVertices(void* dest, UINT length, DWORD fvf) const
{
    if (!dest)
        return;
    const std::vector<BYTE>& data = *m_pVertexData;
    // Same layout (or 0): a plain byte copy of min(length, data size); bytes of dest past the data
    // are left as they were.
    if (fvf == 0 || fvf == m_FVF) {
        std::memcpy(dest, data.data(), std::min<std::size_t>(length, data.size()));
        return;
    }
    FvfLayout from, to;
    DecodeFvf(&from, m_FVF);
    DecodeFvf(&to, fvf);
    const UINT stride = D3DXGetFVFVertexSize(fvf);
    // The conversion path zeroes all of dest first, so fields the target has but the source lacks
    // read as zero.
    std::memset(dest, 0, length);
    if (stride == 0)
        return;
    // An element is copied only where it lies inside both vertices.
    auto copy = [&](BYTE* out, const BYTE* in, UINT toOffset, UINT fromOffset, UINT bytes) {
        if (toOffset + bytes <= stride && fromOffset + bytes <= m_Stride)
            std::memcpy(out + toOffset, in + fromOffset, bytes);
    };
    // Texture sets are copied as 8-byte pairs, at most three and no more than both layouts have.
    const UINT pairs = std::min({UINT(from.m_TexCount), UINT(to.m_TexCount), 3u});
    // Only whole target vertices: length 100 with target stride 32 writes 3 vertices.
    const UINT count = std::min(m_NumVertices, length / stride);
    for (UINT i = 0; i < count; ++i) {
        BYTE* out = static_cast<BYTE*>(dest) + std::size_t(i) * stride;
        const BYTE* in = data.data() + std::size_t(i) * m_Stride;
        copy(out, in, 0, 0, kPositionBytes);
        if (from.m_HasNormal && to.m_HasNormal)
            copy(out, in, to.m_NormalOffset, from.m_NormalOffset, 12);
        if (from.m_HasDiffuse && to.m_HasDiffuse)
            copy(out, in, to.m_ColorOffset, from.m_ColorOffset, 4);
        for (UINT k = 0; k < pairs; ++k)
            copy(out, in, to.m_TexOffset + 8 * k, from.m_TexOffset + 8 * k, 8);
    }
}

HRESULT Mesh::CopyVerticesToBuffer(IDirect3DVertexBuffer9* buffer) const
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    void* data = nullptr;
    // Offset 0 and size 0 lock the whole buffer, which GetDesc then sizes.
    HRESULT hr = buffer->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    D3DVERTEXBUFFER_DESC desc{};
    hr = buffer->GetDesc(&desc);
    if (SUCCEEDED(hr))
        CopyVertices(data, desc.Size, desc.FVF);
    const HRESULT unlocked = buffer->Unlock();
    // The buffer is always unlocked after a successful lock; a GetDesc failure takes precedence
    // over the unlock result.
    return FAILED(hr) ? hr : unlocked;
}

void Mesh::CopyIndices(void* dest, UINT length) const
{
    if (!dest)
        return;
    const std::vector<std::uint32_t>& indices = *m_pIndexData;
    if (GetIndexFormat() == D3DFMT_INDEX32) {
        std::memcpy(dest, indices.data(), std::min<std::size_t>(length, indices.size() * 4));
        return;
    }
    // Each index is cut to 16 bits, which by the index format rule keeps its value.
    std::vector<std::uint16_t> narrow(indices.begin(), indices.end());
    std::memcpy(dest, narrow.data(), std::min<std::size_t>(length, narrow.size() * 2));
}

HRESULT Mesh::CopyIndicesToBuffer(IDirect3DIndexBuffer9* buffer) const
{
    if (!buffer)
        return D3DERR_INVALIDCALL;
    D3DINDEXBUFFER_DESC desc{};
    HRESULT hr = buffer->GetDesc(&desc);
    if (FAILED(hr))
        return hr;
    const bool wide = desc.Format == D3DFMT_INDEX32;
    // A 32-bit buffer accepts a 16-bit mesh by widening; the reverse is refused before anything is
    // locked.
    if (!wide && GetIndexFormat() == D3DFMT_INDEX32)
        return D3DERR_INVALIDCALL;
    void* data = nullptr;
    hr = buffer->Lock(0, 0, &data, 0);
    if (FAILED(hr))
        return hr;
    const std::vector<std::uint32_t>& indices = *m_pIndexData;
    // Limited by the buffer's capacity in indices of its own width, so a small buffer receives a
    // prefix of the index data.
    const std::size_t count = std::min<std::size_t>(indices.size(), desc.Size / (wide ? 4 : 2));
    for (std::size_t i = 0; i < count; ++i) {
        if (wide)
            static_cast<std::uint32_t*>(data)[i] = indices[i];
        else
            static_cast<std::uint16_t*>(data)[i] = std::uint16_t(indices[i]);
    }
    return buffer->Unlock();
}

void Mesh::GetTransformedBounds(D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX& m) const
{
    // Starts inverted, so a mesh without vertices returns FLT_MAX as minimum and -FLT_MAX as
    // maximum.
    D3DXVECTOR3 low(FLT_MAX, FLT_MAX, FLT_MAX), high(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    const BYTE* data = m_pVertexData->data();
    for (UINT v = 0; v < m_NumVertices; ++v) {
        const D3DXVECTOR3 p = ReadVector(data + std::size_t(v) * m_Stride);
        D3DXVECTOR3 t;
        // TransformCoord divides by w, so projective matrices give projected points.
        D3DXVec3TransformCoord(&t, &p, &m);
        D3DXVec3Minimize(&low, &low, &t);
        D3DXVec3Maximize(&high, &high, &t);
    }
    if (min)
        *min = low;
    if (max)
        *max = high;
}

void Mesh::GetTransformedMin(D3DXVECTOR3* out, const D3DXMATRIX& m) const
{
    GetTransformedBounds(out, nullptr, m);
}

void Mesh::GetTransformedMax(D3DXVECTOR3* out, const D3DXMATRIX& m) const
{
    GetTransformedBounds(nullptr, out, m);
}

void Mesh::ComputeBox()
{
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    GetTransformedBounds(&m_BoxMin, &m_BoxMax, identity);
    const D3DXVECTOR3& a = m_BoxMin;
    const D3DXVECTOR3& b = m_BoxMax;
    // Corner 0 is the minimum and corner 1 the maximum; with minimum (0,0,0) and maximum (1,2,3),
    // corner 2 is (0,0,3).
    m_Corners = {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, b.y, b.z), D3DXVECTOR3(a.x, a.y, b.z),
                 D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, a.z),
                 D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, b.y, a.z)};
}

IDirect3DVertexBuffer9* Mesh::GetVertexBuffer() const
{
    return m_pVertexBuffer ? m_pVertexBuffer->GetBuffer() : nullptr;
}

DWORD Mesh::GetVertexBufferUsage() const
{
    // Without a buffer this reports the usage a new buffer would be created with.
    return m_pVertexBuffer ? m_pVertexBuffer->GetUsage() : GetMeshUsage() | D3DUSAGE_WRITEONLY;
}

bool Mesh::LessByVertexBuffer(Mesh* a, Mesh* b)
{
    // std::less gives a total order even for unrelated pointers, so meshes sharing a device buffer
    // sort next to each other and meshes without one sort together.
    return std::less<const void*>()(a->GetVertexBuffer(), b->GetVertexBuffer());
}
