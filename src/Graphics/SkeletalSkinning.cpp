#include "Graphics/SkeletalSkinning.h"

#include "Platform/D3DX/D3DXFvf.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <xmmintrin.h>

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Skinning {

UINT FvfLayout::TexCoordFloatCount(DWORD fvf, UINT set)
{
    const DWORD code = (fvf >> (16 + 2 * set)) & 3;
    return code == 3 ? 1 : code + 2;
}

FvfLayout::FvfLayout(DWORD fvf)
{
    m_Stride = D3DXGetFVFVertexSize(fvf);
    m_bPosition = (fvf & D3DFVF_XYZ) != 0;
    m_bNormal = (fvf & D3DFVF_NORMAL) != 0;
    m_bDiffuse = (fvf & D3DFVF_DIFFUSE) != 0;
    m_bSpecular = (fvf & D3DFVF_SPECULAR) != 0;
    m_TexCoordSets = std::min<UINT>((fvf >> 8) & 0xF, 8);
    UINT offset = 12;
    m_NormalOffset = offset;
    if (m_bNormal)
        offset += 12;
    m_DiffuseOffset = offset;
    if (m_bDiffuse)
        offset += 4;
    m_SpecularOffset = offset;
    if (m_bSpecular)
        offset += 4;
    for (UINT set = 0; set < m_TexCoordSets; ++set) {
        m_TexCoordOffsets[set] = offset;
        m_TexCoordFloats[set] = TexCoordFloatCount(fvf, set);
        offset += 4 * m_TexCoordFloats[set];
    }
}

} // namespace Skinning

bool Skinning::IsSkinnableLayout(DWORD fvf)
{
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || (fvf & (D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_PSIZE)))
        return false;
    const Skinning::FvfLayout layout(fvf);
    if (!layout.m_bNormal || layout.m_TexCoordSets == 0)
        return false;
    // A two-set mesh is converted and copies what it has of its sets; the
    // sets written in place must hold the two floats written into them.
    const UINT written = layout.m_TexCoordSets == 2 ? 1 : std::min<UINT>(layout.m_TexCoordSets, 3);
    for (UINT set = 0; set < written; ++set)
        if (layout.m_TexCoordFloats[set] != 2)
            return false;
    return layout.m_TexCoordSets != 2 || layout.m_TexCoordFloats[1] >= 2;
}

std::vector<BYTE> Skinning::ConvertToThreeTexCoordSets(const std::vector<BYTE>& vertices, DWORD fvf, UINT count)
{
    const Skinning::FvfLayout layout(fvf);
    constexpr UINT kStride = 48;
    std::vector<BYTE> converted(std::size_t(count) * kStride, 0);
    if (layout.m_TexCoordSets < 2 || vertices.size() < std::size_t(count) * layout.m_Stride)
        return converted;
    for (UINT j = 0; j < count; ++j) {
        const BYTE* from = vertices.data() + std::size_t(j) * layout.m_Stride;
        BYTE* to = converted.data() + std::size_t(j) * kStride;
        std::memcpy(to, from, 12);
        std::memcpy(to + 12, from + layout.m_NormalOffset, 12);
        std::memcpy(to + 24, from + layout.m_TexCoordOffsets[0], 8);
        std::memcpy(to + 32, from + layout.m_TexCoordOffsets[1], 8);
    }
    return converted;
}

namespace {

constexpr UINT kShortRecord = 64;
constexpr UINT kLongRecord = 80;
// 2^-23 seconds: less than this since the last pass counts as no time.
constexpr double kMinSkinInterval = 1.1920928955078125e-7;

// 1 / s from the approximate reciprocal refined by one Newton step.
float Reciprocal(float s)
{
    const float r = _mm_cvtss_f32(_mm_rcp_ss(_mm_set_ss(s)));
    return 2.0f * r - s * r * r;
}

D3DXVECTOR3 ReadVector(const BYTE* at)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

// The blended matrix rows of one record; identity when no influence names a
// bound palette slot.
void BlendRows(const SkinSourceVertex& record, const D3DXMATRIX* skin, __m128 rows[4])
{
    rows[0] = rows[1] = rows[2] = rows[3] = _mm_setzero_ps();
    const UINT used = std::clamp<UINT>(record.m_InfluenceCount, 1, 4);
    bool any = false;
    for (UINT k = 0; k < used; ++k) {
        const BYTE slot = record.m_Indices[k];
        if (slot >= kSkinPaletteSlots)
            continue;
        any = true;
        const __m128 weight = _mm_set1_ps(record.m_Weights[k]);
        for (int r = 0; r < 4; ++r)
            rows[r] = _mm_add_ps(rows[r], _mm_mul_ps(weight, _mm_loadu_ps(skin[slot].m[r])));
    }
    if (!any) {
        rows[0] = _mm_setr_ps(1, 0, 0, 0);
        rows[1] = _mm_setr_ps(0, 1, 0, 0);
        rows[2] = _mm_setr_ps(0, 0, 1, 0);
        rows[3] = _mm_setr_ps(0, 0, 0, 1);
    }
}

__m128 TransformDirection(const float* v, const __m128 rows[4])
{
    __m128 out = _mm_mul_ps(_mm_set1_ps(v[0]), rows[0]);
    out = _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(v[1]), rows[1]));
    return _mm_add_ps(out, _mm_mul_ps(_mm_set1_ps(v[2]), rows[2]));
}

template <bool kTangents>
void SkinLoop(UINT count, const BYTE* records, UINT recordStride, const SkinSourceTangent* tangents, BYTE* dest,
              UINT destStride, BYTE* tangentDest, const D3DXMATRIX* skin)
{
    for (UINT i = 0; i < count; ++i) {
        const BYTE* at = records + std::size_t(i) * recordStride;
        if (i + 3 < count)
            _mm_prefetch(reinterpret_cast<const char*>(at + 3 * recordStride), _MM_HINT_NTA);
        SkinSourceVertex record;
        std::memcpy(&record, at, sizeof(record));
        __m128 rows[4];
        BlendRows(record, skin, rows);

        __m128 position = _mm_add_ps(TransformDirection(record.m_Position, rows),
                                     _mm_mul_ps(_mm_set1_ps(record.m_Position[3]), rows[3]));
        float w = _mm_cvtss_f32(_mm_shuffle_ps(rows[3], rows[3], _MM_SHUFFLE(3, 3, 3, 3)));
        // Influences whose weights add up to nothing leave no divisor.
        if (w == 0.0f)
            w = 1.0f;
        position = _mm_div_ps(position, _mm_set1_ps(w));
        const __m128 normal = TransformDirection(record.m_Normal, rows);

        float out[12];
        _mm_storeu_ps(out, position);
        _mm_storeu_ps(out + 3, normal);  // overwrites the position's w
        std::memcpy(out + 6, record.m_TexCoord0, 8);
        BYTE* to = dest + std::size_t(i) * destStride;
        UINT bytes = 32;
        if (recordStride >= kLongRecord) {
            std::memcpy(out + 8, at + 64, 16);
            bytes = 48;
        }
        // Never past the vertex, whatever layout the caller pairs.
        std::memcpy(to, out, std::min(bytes, destStride));
        if constexpr (kTangents) {
            float frame[8];
            _mm_storeu_ps(frame, TransformDirection(tangents[i].m_Tangent, rows));
            _mm_storeu_ps(frame + 4, TransformDirection(tangents[i].m_Binormal, rows));
            std::memcpy(tangentDest + std::size_t(i) * 32, frame, sizeof(frame));
        }
    }
}

} // namespace

UINT BuildSkinSourceRecords(std::vector<BYTE>* records, std::vector<SkinSourceTangent>* tangentsOut,
                            const std::vector<BYTE>& vertices, DWORD fvf, const std::vector<MeshSkinVertex>& skin,
                            const BYTE* tangents, const D3DXMATRIX& world)
{
    const Skinning::FvfLayout layout(fvf);
    if (!layout.m_bPosition || !layout.m_bNormal || layout.m_TexCoordSets == 0 || layout.m_Stride == 0)
        return 0;
    const std::size_t count = skin.size();
    if (vertices.size() < count * layout.m_Stride)
        return 0;
    const UINT stride = layout.m_TexCoordSets <= 1 ? kShortRecord : kLongRecord;
    D3DXMATRIX inverse, normalMatrix;
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        D3DXMatrixIdentity(&inverse);
    D3DXMatrixTranspose(&normalMatrix, &inverse);

    records->assign(count * stride, 0);
    if (tangents)
        tangentsOut->assign(count, SkinSourceTangent{});
    else
        tangentsOut->clear();
    for (std::size_t j = 0; j < count; ++j) {
        const BYTE* vertex = vertices.data() + j * layout.m_Stride;
        SkinSourceVertex record{};
        D3DXVECTOR3 p = ReadVector(vertex), n = ReadVector(vertex + layout.m_NormalOffset);
        D3DXVec3TransformCoord(&p, &p, &world);
        D3DXVec3TransformNormal(&n, &n, &normalMatrix);
        std::memcpy(record.m_Position, &p, 12);
        record.m_Position[3] = 1.0f;
        std::memcpy(record.m_Normal, &n, 12);
        const MeshSkinVertex& s = skin[j];
        float sum = 0.0f;
        for (int i = 0; i < 4; ++i) {
            record.m_Weights[i] = i < 3 ? s.m_Weights[i] : 1.0f - (s.m_Weights[0] + s.m_Weights[1] + s.m_Weights[2]);
            record.m_Indices[i] = s.m_Bones[i];
            if (s.m_Bones[i] != kNoBone)
                ++record.m_InfluenceCount;
            sum += record.m_Weights[i];
        }
        const float scale = Reciprocal(sum);
        for (float& weight : record.m_Weights)
            weight *= scale;
        std::memcpy(record.m_TexCoord0, vertex + layout.m_TexCoordOffsets[0], 8);
        BYTE* to = records->data() + j * stride;
        std::memcpy(to, &record, sizeof(record));
        for (UINT set = 1; set < 3 && set < layout.m_TexCoordSets; ++set)
            std::memcpy(to + 64 + 8 * (set - 1), vertex + layout.m_TexCoordOffsets[set],
                        std::min<UINT>(8, 4 * layout.m_TexCoordFloats[set]));
        if (tangents) {
            D3DXVECTOR3 t = ReadVector(tangents + j * 32), b = ReadVector(tangents + j * 32 + 16);
            D3DXVec3TransformNormal(&t, &t, &normalMatrix);
            D3DXVec3TransformNormal(&b, &b, &normalMatrix);
            std::memcpy((*tangentsOut)[j].m_Tangent, &t, 12);
            std::memcpy((*tangentsOut)[j].m_Binormal, &b, 12);
        }
    }
    return stride;
}

SkeletalSkinning::SkeletalSkinning(CTimer* parentTimer) : m_Timer(1.0f, 0.0, parentTimer)
{
    for (D3DXMATRIX& m : m_SkinMatrices)
        D3DXMatrixIdentity(&m);
}

void SkeletalSkinning::AddBone(const IMeshNode* bone, BYTE slot)
{
    if (!bone)
        return;
    if (slot >= kSkinPaletteSlots) {
        LogPrintf(&g_Log, "Error: bone %s has index %i, which means no bone!\n", LogSafeText(bone->GetName()).c_str(),
                  int(slot));
        return;
    }
    BonePaletteEntry& entry = m_Palette[slot];
    if (entry.m_pBone) {
        LogPrintf(&g_Log, "Error: bone %s with index %i is already present!\n", LogSafeText(bone->GetName()).c_str(),
                  int(slot));
        return;
    }
    m_SlotsInUse = std::max(m_SlotsInUse, int(slot) + 1);
    if (!D3DXMatrixInverse(&entry.m_InverseBind, nullptr, &bone->GetWorldMatrix()))
        D3DXMatrixIdentity(&entry.m_InverseBind);
    entry.m_pBone = bone;
}

void SkeletalSkinning::RemoveBone(BYTE slot)
{
    if (slot < kSkinPaletteSlots)
        m_Palette[slot].m_pBone = nullptr;
}

void SkeletalSkinning::UpdateSkinMatrices()
{
    for (int s = 0; s < m_SlotsInUse; ++s)
        if (const IMeshNode* bone = m_Palette[s].m_pBone)
            D3DXMatrixMultiply(&m_SkinMatrices[s], &m_Palette[s].m_InverseBind, &bone->GetWorldMatrix());
}

void SkeletalSkinning::SkinVertices(UINT count, const BYTE* records, UINT recordStride, BYTE* dest,
                                                UINT destStride, const D3DXMATRIX* skinMatrices)
{
    SkinLoop<false>(count, records, recordStride, nullptr, dest, destStride, nullptr, skinMatrices);
}

void SkeletalSkinning::SkinVerticesWithTangents(UINT count, const BYTE* records, UINT recordStride,
                                                            const SkinSourceTangent* tangents, BYTE* dest,
                                                            UINT destStride, BYTE* tangentDest,
                                                            const D3DXMATRIX* skinMatrices)
{
    SkinLoop<true>(count, records, recordStride, tangents, dest, destStride, tangentDest, skinMatrices);
}

bool SkeletalSkinning::SetupMesh(Mesh* mesh, UINT k, const std::string& objectName, const D3DXMATRIX& world,
                                 SkinnedMeshState* state)
{
    // Tangent frames may rebuild the buffers and change the vertex count, so
    // they come before the records are taken.
    mesh->EnsureTangentsForMaterial();
    if (mesh->GetBoneCount() == 0) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s doesn't contain bones!\n", k, objectName.c_str());
        return false;
    }
    if (mesh->GetSkinData().empty()) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s doesn't contain bone weights!\n", k, objectName.c_str());
        return false;
    }
    const DWORD fvf = mesh->GetFVF();
    if (!Skinning::IsSkinnableLayout(fvf)) {
        LogPrintf(&g_Log, "Error: mesh %u of object %s has a vertex layout the skinning cannot serve\n", k,
                  objectName.c_str());
        return false;
    }
    state->m_pMesh = mesh;
    state->m_MeshIndex = k;
    const UINT count = mesh->GetVertexCount();
    const ManagedVertexBufferPtr& frames = mesh->GetTangentStream(mesh->IsSmoothing());
    const BYTE* tangents =
        frames && frames->GetData() && frames->GetSize() >= std::size_t(count) * 32 ? frames->GetData() : nullptr;
    const ManagedVertexBufferPtr& vertexBuffer = mesh->GetManagedVertexBuffer();
    std::vector<BYTE> shadow;
    if (vertexBuffer && vertexBuffer->GetData())
        shadow.assign(vertexBuffer->GetData(), vertexBuffer->GetData() + vertexBuffer->GetSize());
    std::vector<MeshSkinVertex> skin = mesh->GetSkinData();
    skin.resize(count, MeshSkinVertex{{0, 0, 0}, {kNoBone, kNoBone, kNoBone, kNoBone}});
    state->m_RecordStride =
        BuildSkinSourceRecords(&state->m_Records, &state->m_Tangents, shadow, fvf, skin, tangents, world);
    if (state->m_RecordStride == 0) {
        // Records of nothing would pull every vertex to the origin at the
        // first pass; the mesh is better left as it is.
        LogPrintf(&g_Log, "Error: mesh %u of object %s has no vertex data to skin\n", k, objectName.c_str());
        return false;
    }
    if (Skinning::FvfLayout(fvf).m_TexCoordSets == 2) {
        // The skinning writes three texture pairs a vertex for 80-byte
        // records; a two-set vertex has room for two.
        char suffix[48];
        std::snprintf(suffix, sizeof suffix, "mesh%02u_skeletal", k);
        ManagedVertexBufferPtr replacement = CVertexBufferManager::GetInstance()->Create(
            count * 48, Skinning::kSkinnedThreeSetFvf, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false,
            mesh->GetOwner() ? mesh->GetOwner()->GetName() + suffix : objectName + suffix);
        BYTE* data = replacement ? replacement->Lock(true) : nullptr;
        if (!data) {
            LogPrintf(&g_Log, "Error: mesh %u of object %s has no buffer for its skinned vertices\n", k,
                      objectName.c_str());
            return false;
        }
        const std::vector<BYTE> converted = Skinning::ConvertToThreeTexCoordSets(shadow, fvf, count);
        std::memcpy(data, converted.data(), std::min<std::size_t>(converted.size(), replacement->GetSize()));
        mesh->ReplaceVertexBuffer(std::move(replacement), Skinning::kSkinnedThreeSetFvf);
    }
    return true;
}

void SkeletalSkinning::FillPalette(const Mesh& first, ISkinnedObject& object, const IMeshScene& scene)
{
    for (UINT b = 0; b < first.GetBoneCount(); ++b) {
        const MeshBone& bone = first.GetBone(b);
        const IMeshNode* node = scene.FindNode(bone.m_Name);
        if (!node) {
            LogPrintf(&g_Log, "Error: can't find bone object %s\n", LogSafeText(bone.m_Name).c_str());
            continue;
        }
        object.HideBone(*node);
        AddBone(node, bone.m_Index);
    }
}

void SkeletalSkinning::Setup(ISkinnedObject& object, const IMeshScene& scene)
{
    for (BonePaletteEntry& entry : m_Palette)
        entry.m_pBone = nullptr;
    m_bSetupDone = true;
    m_MeshStates.clear();
    const IMeshNode& node = object.GetSkinNode();
    const std::string objectName = LogSafeText(node.GetName());
    const D3DXMATRIX world = node.GetWorldMatrix();
    const std::vector<Mesh*> meshes = object.GetSkinMeshes();
    for (UINT k = 0; k < meshes.size(); ++k) {
        SkinnedMeshState state;
        if (meshes[k] && SetupMesh(meshes[k], k, objectName, world, &state))
            m_MeshStates.push_back(std::move(state));
    }
    if (!meshes.empty() && meshes[0])
        FillPalette(*meshes[0], object, scene);
}

bool SkeletalSkinning::NeedsSetup(const std::vector<Mesh*>& meshes) const
{
    if (!m_bSetupDone)
        return true;
    for (const SkinnedMeshState& state : m_MeshStates) {
        // A mesh replaced under the modifier would leave the state pointing
        // at a mesh that may be gone.
        if (state.m_MeshIndex >= meshes.size() || meshes[state.m_MeshIndex] != state.m_pMesh)
            return true;
        if (state.m_Records.size() / state.m_RecordStride != state.m_pMesh->GetVertexCount())
            return true;
    }
    return false;
}

void SkeletalSkinning::Apply(ISkinnedObject& object, const IMeshScene& scene)
{
    if (!s_bSkinningEnabled)
        return;
    if (NeedsSetup(object.GetSkinMeshes()))
        Setup(object, scene);
    if (!m_bEnabled)
        return;
    D3DXMATRIX identity;
    D3DXMatrixIdentity(&identity);
    object.SetWorldMatrix(identity);
    if (object.IsTransformFrozen())
        object.InvalidateTransform();
    // No time passed, no new pose: the vertex data keeps the last pass.
    if (m_Timer.GetTime() < kMinSkinInterval)
        return;
    m_Timer.SetTime(0.0f);
    Skin();
}

void SkeletalSkinning::Skin()
{
    UpdateSkinMatrices();
    for (SkinnedMeshState& state : m_MeshStates) {
        Mesh& mesh = *state.m_pMesh;
        const ManagedVertexBufferPtr& vertexBuffer = mesh.GetManagedVertexBuffer();
        const UINT count = UINT(state.m_Records.size() / state.m_RecordStride);
        if (!vertexBuffer || !vertexBuffer->GetData() || mesh.GetStride() == 0 ||
            vertexBuffer->GetSize() / mesh.GetStride() < count)
            continue;
        BYTE* vertices = vertexBuffer->Lock(true);
        if (!vertices)
            continue;
        const ManagedVertexBufferPtr& frames = mesh.GetTangentStream(mesh.IsSmoothing());
        if (state.m_Tangents.empty() || !frames || frames->GetSize() < std::size_t(count) * 32) {
            SkinVertices(count, state.m_Records.data(), state.m_RecordStride, vertices, mesh.GetStride(),
                         m_SkinMatrices);
        } else if (BYTE* frameData = frames->Lock(true)) {
            SkinVerticesWithTangents(count, state.m_Records.data(), state.m_RecordStride, state.m_Tangents.data(),
                                     vertices, mesh.GetStride(), frameData, m_SkinMatrices);
        }
    }
}
