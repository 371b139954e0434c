// Tangent frames of a mesh: generation over its triangles, and the cache
// files that can stand in for a generation.
#include "Graphics/Mesh.h"

#include "Graphics/SkeletalSkinning.h"

#include "Utils/Log.h"
#include "Utils/LogText.h"
#include "Utils/Storage.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

namespace {

constexpr UINT kTangentsStride = 32;
constexpr DWORD kGeneratedTangentFvf = 0xA0200;  // TEX2, both sets four floats
constexpr float kMinNormalLength = 1.1920929e-7f;
constexpr const char* kCacheFolder = "Tangents";

struct TangentRecord
{
    D3DXVECTOR3 m_Position;
    D3DXVECTOR3 m_Normal;
    float m_U = 0.0f, m_V = 0.0f;
    D3DXVECTOR3 m_Tangent{0.0f, 0.0f, 0.0f};
    D3DXVECTOR3 m_Binormal{0.0f, 0.0f, 0.0f};
};

// Any unit vector orthogonal to n.
D3DXVECTOR3 Perpendicular(const D3DXVECTOR3& n)
{
    const D3DXVECTOR3 axis = std::fabs(n.x) < 0.9f ? D3DXVECTOR3(1.0f, 0.0f, 0.0f) : D3DXVECTOR3(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 out;
    D3DXVec3Cross(&out, &n, &axis);
    D3DXVec3Normalize(&out, &out);
    return out;
}

// The part of v that lies in the plane across unit normal n.
D3DXVECTOR3 InPlane(const D3DXVECTOR3& v, const D3DXVECTOR3& n)
{
    return v - n * D3DXVec3Dot(&n, &v);
}

// Per-vertex frames from the area-weighted texture directions of the
// triangles around each vertex, made orthonormal around the kept normal. A
// triangle whose texture directions point against those already gathered at
// one of its corners (a mirrored texture seam, where u or v runs backwards on
// one side) gets a copy of that vertex of its own: averaging the two would
// leave a frame that fits neither side. A vertex keeps its place for the
// first frame it gets; the copies follow the input vertices, so a mesh
// without such seams keeps its vertex order. The binormal keeps the side the
// texture's v direction points to, so mirrored texture mapping keeps its
// handedness. On return remap[k] is the input record output record k was
// made from, and indices name output records.
void GenerateFrames(std::vector<TangentRecord>& records, std::vector<std::uint32_t>& indices,
                    std::vector<std::uint32_t>& remap)
{
    const std::size_t inputCount = records.size();
    std::vector<D3DXVECTOR3> normals(inputCount);
    for (std::size_t i = 0; i < inputCount; ++i)
        D3DXVec3Normalize(&normals[i], &records[i].m_Normal);
    remap.resize(inputCount);
    for (std::size_t i = 0; i < inputCount; ++i)
        remap[i] = std::uint32_t(i);
    std::vector<D3DXVECTOR3> tangents(inputCount, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    std::vector<D3DXVECTOR3> binormals(inputCount, D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    // Output records made from each input record, the input record itself first.
    std::vector<std::vector<std::uint32_t>> copies(inputCount);

    for (std::size_t f = 0; f + 2 < indices.size(); f += 3) {
        const std::uint32_t corner[3] = {indices[f], indices[f + 1], indices[f + 2]};
        if (corner[0] >= inputCount || corner[1] >= inputCount || corner[2] >= inputCount)
            continue;
        const TangentRecord &a = records[corner[0]], &b = records[corner[1]], &c = records[corner[2]];
        const D3DXVECTOR3 e1 = b.m_Position - a.m_Position;
        const D3DXVECTOR3 e2 = c.m_Position - a.m_Position;
        const float du1 = b.m_U - a.m_U, dv1 = b.m_V - a.m_V;
        const float du2 = c.m_U - a.m_U, dv2 = c.m_V - a.m_V;
        const float r = du1 * dv2 - du2 * dv1;
        // A triangle without texture directions adds nothing and fits any frame.
        const bool directed = std::fabs(r) >= 1e-12f;
        D3DXVECTOR3 t(0.0f, 0.0f, 0.0f), s(0.0f, 0.0f, 0.0f);
        float area = 0.0f;
        if (directed) {
            t = (e1 * dv2 - e2 * dv1) / r;
            s = (e2 * du1 - e1 * du2) / r;
            D3DXVECTOR3 cross;
            D3DXVec3Cross(&cross, &e1, &e2);
            area = 0.5f * D3DXVec3Length(&cross);
            D3DXVec3Normalize(&t, &t);
            D3DXVec3Normalize(&s, &s);
        }
        for (int k = 0; k < 3; ++k) {
            const std::uint32_t input = corner[k];
            const D3DXVECTOR3& n = normals[input];
            const D3DXVECTOR3 tIn = InPlane(t, n), sIn = InPlane(s, n);
            std::uint32_t chosen = ~0u;
            for (std::uint32_t out : copies[input]) {
                const D3DXVECTOR3 tHave = InPlane(tangents[out], n), sHave = InPlane(binormals[out], n);
                if (!directed || (D3DXVec3Dot(&tHave, &tIn) >= 0.0f && D3DXVec3Dot(&sHave, &sIn) >= 0.0f)) {
                    chosen = out;
                    break;
                }
            }
            if (chosen == ~0u) {
                if (copies[input].empty()) {
                    chosen = input;
                } else {
                    chosen = std::uint32_t(records.size());
                    const TangentRecord copy = records[input];
                    records.push_back(copy);
                    remap.push_back(input);
                    tangents.push_back(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
                    binormals.push_back(D3DXVECTOR3(0.0f, 0.0f, 0.0f));
                }
                copies[input].push_back(chosen);
            }
            tangents[chosen] += t * area;
            binormals[chosen] += s * area;
            indices[f + std::size_t(k)] = chosen;
        }
    }
    for (std::size_t i = 0; i < records.size(); ++i) {
        const D3DXVECTOR3& n1 = normals[remap[i]];
        D3DXVECTOR3 t = InPlane(tangents[i], n1);
        if (D3DXVec3Length(&t) < 1e-12f)
            t = Perpendicular(n1);
        D3DXVec3Normalize(&t, &t);
        D3DXVECTOR3 b;
        D3DXVec3Cross(&b, &n1, &t);
        if (D3DXVec3Dot(&b, &binormals[i]) < 0.0f)
            b = -b;
        records[i].m_Tangent = t;
        records[i].m_Binormal = b;
    }
}

// A name from content used as a file name: separators and drive colons
// would reach outside the cache folder.
std::string SafeFileName(const std::string& name)
{
    std::string out = name;
    for (char& ch : out)
        if (ch == '/' || ch == '\\' || ch == ':')
            ch = '_';
    return out;
}

// Reads a little-endian count and that many 32-bit values; false when the
// file holds fewer.
bool ReadTable(Storage::IStorageFile* file, std::vector<std::uint32_t>* out)
{
    std::uint32_t count = 0;
    if (!file->Read(&count, 4))
        return false;
    const int left = file->GetSize() - file->Tell();
    if (count > std::uint32_t(left) / 4)
        return false;
    out->resize(count);
    return count == 0 || file->Read(out->data(), int(count * 4)) != 0;
}

struct RemapTables
{
    std::vector<std::uint32_t> m_Remap;
    std::vector<std::uint32_t> m_Indices;
};

// The remap file's tables, checked against the source vertex count: every
// remap entry names a source vertex, every index an output vertex, whole
// triangles only. False when the file is missing or damaged (logged).
bool ReadRemapFile(const std::string& name, UINT sourceVertices, RemapTables* tables)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name.c_str());
    if (!file)
        return false;
    std::string problem;
    if (!ReadTable(file, &tables->m_Remap) || !ReadTable(file, &tables->m_Indices))
        problem = "counts do not fit the file";
    else if (tables->m_Remap.empty() && sourceVertices > 0)
        problem = "no vertices";
    else if (tables->m_Indices.size() % 3 != 0)
        problem = "the index count is not a multiple of 3";
    else
        for (std::uint32_t source : tables->m_Remap)
            if (source >= sourceVertices) {
                problem = "a vertex refers to a vertex the mesh does not have";
                break;
            }
    if (problem.empty())
        for (std::uint32_t index : tables->m_Indices)
            if (index >= tables->m_Remap.size()) {
                problem = "an index is out of range";
                break;
            }
    storage->Close(file);
    if (!problem.empty())
        LogPrintf(&g_Log, "Tangent cache file %s is damaged (%s); it is not used.\n", LogSafeText(name).c_str(),
                  problem.c_str());
    return problem.empty();
}

void WriteTable(std::FILE* file, const std::vector<std::uint32_t>& table)
{
    const std::uint32_t count = std::uint32_t(table.size());
    std::fwrite(&count, 4, 1, file);
    if (count)
        std::fwrite(table.data(), 4, count, file);
}

} // namespace

std::string Mesh::TangentCacheName(bool smoothed, const char* extension) const
{
    const std::string owner = m_pOwner ? SafeFileName(m_pOwner->GetName()) : std::string();
    return owner + std::to_string(m_MeshIndex) + "." + extension + (smoothed ? "s" : "");
}

void Mesh::EnsureTangentsForMaterial()
{
    if (m_pTangents[0] || m_pTangents[1] || !m_pMaterial)
        return;
    m_pMaterial->SetupIfDirty();
    if (m_pMaterial->TechniqueNeedsTangents())
        EnsureTangentFrames();
}

void Mesh::EnsureTangentFrames()
{
    const bool loaded = s_bTangentCacheReading && LoadTangentCache(m_bSmoothing);
    ComputeTangents(m_bSmoothing, loaded);
}

void Mesh::ComputeTangents(bool smoothed, bool fromCache)
{
    if (smoothed && !m_bSmoothedBuilt)
        BuildSmoothedNormals();
    const std::vector<BYTE>& source = smoothed ? m_SmoothedVertexData : *m_pVertexData;
    const UINT sourceCount = m_Stride ? UINT(source.size() / m_Stride) : 0;
    if (!fromCache) {
        m_TangentIndexList.assign(m_pIndexData->begin(), m_pIndexData->end());
        m_VertexRemap.clear();
    }
    // The tangent directions follow the texture set the bump map reads; a
    // set the mesh lacks is read from set 0, as the material does when it
    // draws such a mesh.
    const Skinning::FvfLayout layout(m_FVF);
    UINT set = m_pMaterial ? UINT(m_pMaterial->GetBumpTexCoordIndex()) : 0;
    if (set >= UINT(layout.m_TexCoordSets))
        set = 0;
    const UINT texOffset = layout.m_TexCoordOffsets[set];
    const bool hasTexCoords =
        layout.m_TexCoordSets > 0 && layout.m_TexCoordFloats[set] >= 2 && m_Stride >= texOffset + 8;
    const std::size_t count = m_VertexRemap.empty() ? sourceCount : m_VertexRemap.size();
    std::vector<TangentRecord> records(count);
    for (std::size_t j = 0; j < count; ++j) {
        const std::uint32_t from = m_VertexRemap.empty() ? std::uint32_t(j) : m_VertexRemap[j];
        if (from >= sourceCount)
            continue;
        const BYTE* vertex = source.data() + std::size_t(from) * m_Stride;
        TangentRecord& record = records[j];
        std::memcpy(&record.m_Position, vertex, 12);
        record.m_Normal = D3DXVECTOR3(0.0f, 0.0f, 1.0f);
        if (layout.m_bNormal) {
            D3DXVECTOR3 normal;
            std::memcpy(&normal, vertex + 12, 12);
            if (D3DXVec3Length(&normal) > kMinNormalLength)
                record.m_Normal = normal;
        }
        if (hasTexCoords) {
            std::memcpy(&record.m_U, vertex + texOffset, 4);
            std::memcpy(&record.m_V, vertex + texOffset + 4, 4);
        }
    }
    if (!fromCache) {
        GenerateFrames(records, m_TangentIndexList, m_VertexRemap);
    }

    std::vector<BYTE> remapped(m_VertexRemap.size() * m_Stride);
    for (std::size_t k = 0; k < m_VertexRemap.size(); ++k)
        if (m_VertexRemap[k] < sourceCount)
            std::memcpy(remapped.data() + k * m_Stride, source.data() + std::size_t(m_VertexRemap[k]) * m_Stride,
                        m_Stride);
    CreateRemappedVertexBuffer(remapped, m_VertexRemap);
    CreateIndexBufferFromList(m_TangentIndexList);

    auto remapData = [this](const std::vector<BYTE>& data) {
        std::vector<BYTE> out(m_VertexRemap.size() * m_Stride);
        const std::size_t have = m_Stride ? data.size() / m_Stride : 0;
        for (std::size_t k = 0; k < m_VertexRemap.size(); ++k)
            if (m_VertexRemap[k] < have)
                std::memcpy(out.data() + k * m_Stride, data.data() + std::size_t(m_VertexRemap[k]) * m_Stride,
                            m_Stride);
        return out;
    };
    // Clones share the vertex data; the remapped copy is this mesh's own.
    m_pVertexData = std::make_shared<std::vector<BYTE>>(remapData(*m_pVertexData));
    // The buffer was filled from the same plain data: it reads the mesh's copy.
    if (!smoothed && m_pVertexBuffer)
        m_pVertexBuffer->ShareData(m_pVertexData);
    if (!m_SmoothedVertexData.empty())
        m_SmoothedVertexData = remapData(m_SmoothedVertexData);
    m_NumVertices = UINT(m_VertexRemap.size());
    m_NumFaces = UINT(m_TangentIndexList.size() / 3);
    // The generated list keeps the faces in their order, but a list read from
    // a cache may not: the boxes follow the faces the ranges now hold.
    UpdateChunkBounds(m_TangentIndexList);

    if (!fromCache) {
        auto stream = CVertexBufferManager::GetInstance()->Create(UINT(records.size()) * kTangentsStride,
                                                                  kGeneratedTangentFvf,
                                                                  GetMeshUsage() | D3DUSAGE_WRITEONLY,
                                                                  D3DPOOL_DEFAULT, false, BufferName());
        if (BYTE* to = stream->Lock(true))
            for (std::size_t k = 0; k < records.size(); ++k) {
                const float frame[8] = {records[k].m_Tangent.x,  records[k].m_Tangent.y,  records[k].m_Tangent.z,  1.0f,
                                        records[k].m_Binormal.x, records[k].m_Binormal.y, records[k].m_Binormal.z, 0.0f};
                std::memcpy(to + k * kTangentsStride, frame, sizeof(frame));
            }
        m_pTangents[smoothed ? 1 : 0] = std::move(stream);
    }
}

void Mesh::CreateRemappedVertexBuffer(const std::vector<BYTE>& remapped, const std::vector<std::uint32_t>& remap)
{
    if (!m_SkinData.empty()) {
        const std::vector<MeshSkinVertex> kept = m_SkinData;
        m_SkinData.assign(remap.size(), MeshSkinVertex{});
        for (std::size_t k = 0; k < remap.size(); ++k)
            if (remap[k] < kept.size())
                m_SkinData[k] = kept[remap[k]];
    }
    m_pVertexBuffer = CVertexBufferManager::GetInstance()->Create(
        UINT(remapped.size()), m_FVF, GetMeshUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, BufferName());
    if (BYTE* to = m_pVertexBuffer->Lock(true))
        std::memcpy(to, remapped.data(), std::min<std::size_t>(remapped.size(), m_pVertexBuffer->GetSize()));
    m_UploadedVariant = BYTE(m_bSmoothing);
    if (!m_SkinData.empty()) {
        CreateBoneInfoBuffer();
        m_bBoneOffsetsResolved = false;
    }
}

void Mesh::CreateIndexBufferFromList(const std::vector<std::uint32_t>& list)
{
    // 32-bit indices once the generator's vertices outgrow 16 bits, so no
    // index is cut short.
    const std::size_t vertices = m_VertexRemap.size();
    const bool wide = vertices > 65536;
    const UINT size = wide ? 4 : 2;
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->Create(UINT(list.size()) * size,
                                                                wide ? D3DFMT_INDEX32 : D3DFMT_INDEX16,
                                                                GetMeshUsage() | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT,
                                                                false, BufferName());
    // The new buffer's faces are this mesh's alone; so are the chunks that
    // describe them from here on.
    m_pChunks = std::make_shared<std::vector<MeshChunk>>(*m_pChunks);
    BYTE* to = m_pIndexBuffer->Lock(true);
    if (!to)
        return;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (wide) {
            std::memcpy(to + i * 4, &list[i], 4);
        } else {
            const std::uint16_t low = std::uint16_t(list[i]);
            std::memcpy(to + i * 2, &low, 2);
        }
    }
}

bool Mesh::LoadTangentCache(bool smoothed)
{
    static Storage::CDiskStorage* cacheStorage = nullptr;
    if (!cacheStorage) {
        // Kept for the rest of the run, like the main storage that holds it.
        cacheStorage = new Storage::CDiskStorage;
        cacheStorage->SetRoot(kCacheFolder);
        Storage::GetMainStorage()->AddStorage(cacheStorage, true);
    }
    const UINT sourceCount = m_Stride ? UINT(m_pVertexData->size() / m_Stride) : 0;
    RemapTables tables;
    if (!ReadRemapFile(TangentCacheName(smoothed, "mend"), sourceCount, &tables))
        return false;

    const std::string frameName = TangentCacheName(smoothed, "tbn");
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(frameName.c_str());
    if (!file)
        return false;
    const std::size_t bytes = tables.m_Remap.size() * kTangentsStride;
    const int fileSize = file->GetSize();
    if (fileSize < 0 || std::size_t(fileSize) < bytes) {
        storage->Close(file);
        LogPrintf(&g_Log, "Tangent cache file %s is damaged (%d bytes for %u vertices); it is not used.\n",
                  LogSafeText(frameName).c_str(), fileSize, UINT(tables.m_Remap.size()));
        return false;
    }
    auto stream = CVertexBufferManager::GetInstance()->Create(UINT(bytes), m_FVF, GetMeshUsage() | D3DUSAGE_WRITEONLY,
                                                              D3DPOOL_DEFAULT, false, BufferName());
    if (BYTE* to = stream->Lock(true))
        file->Read(to, int(bytes));
    storage->Close(file);
    // Only a sound pair replaces the mesh's tables, so a half cache never
    // leaves the mesh between two vertex orders.
    m_VertexRemap = std::move(tables.m_Remap);
    m_TangentIndexList = std::move(tables.m_Indices);
    m_pTangents[smoothed ? 1 : 0] = std::move(stream);
    return true;
}

void Mesh::SaveTangentCache(bool smoothed) const
{
    if (m_TangentIndexList.empty() || m_VertexRemap.empty())
        return;
    std::error_code error;
    std::filesystem::create_directory(kCacheFolder, error);
    const std::string folder = std::string(kCacheFolder) + "/";
    SaveRemapFile(folder + TangentCacheName(smoothed, "mend"));
    const ManagedVertexBufferPtr& stream = m_pTangents[smoothed ? 1 : 0];
    if (!stream || !stream->GetData())
        return;
    if (std::FILE* file = std::fopen((folder + TangentCacheName(smoothed, "tbn")).c_str(), "wb")) {
        const std::size_t bytes = std::min<std::size_t>(std::size_t(m_NumVertices) * kTangentsStride, stream->GetSize());
        std::fwrite(stream->GetData(), 1, bytes, file);
        std::fclose(file);
    }
}

void Mesh::SaveRemapFile(const std::string& path) const
{
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        WriteTable(file, m_VertexRemap);
        WriteTable(file, m_TangentIndexList);
        std::fclose(file);
    }
}

bool Mesh::LoadRemapFile(const std::string& path)
{
    const UINT sourceCount = m_Stride ? UINT(m_pVertexData->size() / m_Stride) : 0;
    RemapTables tables;
    if (!ReadRemapFile(path, sourceCount, &tables))
        return false;
    m_VertexRemap = std::move(tables.m_Remap);
    m_TangentIndexList = std::move(tables.m_Indices);
    m_NumVertices = UINT(m_VertexRemap.size());
    return true;
}
