// Diagnostic drawings of a mesh: normals and tangent frames, the cubes of
// its collision tree and the boxes of its bones; and the mesh information
// file of the render-information dump.
#include "Graphics/Mesh.h"

#include "Graphics/DeviceStateDump.h"
#include "Graphics/ResourceManager.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

constexpr UINT kTangentStride = 32;

D3DXVECTOR3 ReadDebugVector(const BYTE* at)
{
    D3DXVECTOR3 v;
    std::memcpy(&v, at, sizeof(v));
    return v;
}

} // namespace

void Mesh::RenderDebugNormals(IDirect3DDevice9* device, IMeshDebugLines* lines)
{
    if (!device)
        return;
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    IDirect3DIndexBuffer9* indices = m_pIndexBuffer ? m_pIndexBuffer->GetBuffer() : nullptr;
    IDirect3DVertexBuffer9* vertices = m_pVertexBuffer ? m_pVertexBuffer->GetBuffer() : nullptr;
    device->SetIndices(indices);
    device->SetStreamSource(0, vertices, vertices ? m_pVertexBuffer->GetOffset() : 0, m_Stride);
    device->SetFVF(m_FVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    cache->SetRenderState(D3DRS_FILLMODE, D3DFILL_WIREFRAME);
    cache->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_FLAT);
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    if (indices && vertices && m_NumFaces > 0) {
        device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_NumVertices, m_pIndexBuffer->GetStartIndex(),
                                     m_NumFaces);
        s_FaceCounter += m_NumFaces;
    }

    D3DXMATRIX world, inverse, normalMatrix;
    D3DXMatrixIdentity(&world);
    if (m_pOwner)
        world = m_pOwner->GetWorldMatrix();
    if (!D3DXMatrixInverse(&inverse, nullptr, &world))
        D3DXMatrixIdentity(&inverse);
    D3DXMatrixTranspose(&normalMatrix, &inverse);
    const float length = s_DebugNormalLength;
    const ManagedVertexBufferPtr& frames = m_pTangents[m_bSmoothing ? 1 : 0];
    const BYTE* frameData = frames ? frames->GetData() : nullptr;
    const UINT frameCount = frameData ? frames->GetSize() / kTangentStride : 0;
    const BYTE* data = m_pVertexBuffer ? m_pVertexBuffer->GetData() : nullptr;
    const UINT count = data && m_Stride ? m_pVertexBuffer->GetSize() / m_Stride : 0;
    const bool hasNormal = (m_FVF & D3DFVF_NORMAL) != 0;
    auto addVector = [&](const D3DXVECTOR3& from, const BYTE* at, const D3DXVECTOR4& colour) {
        D3DXVECTOR3 v = ReadDebugVector(at);
        D3DXVec3TransformNormal(&v, &v, &normalMatrix);
        lines->AddLine(from, from + v * length, colour);
    };
    for (UINT i = 0; lines && i < count; ++i) {
        const BYTE* vertex = data + std::size_t(i) * m_Stride;
        D3DXVECTOR3 p = ReadDebugVector(vertex);
        D3DXVec3TransformCoord(&p, &p, &world);
        if (hasNormal)
            addVector(p, vertex + 12, D3DXVECTOR4(1.0f, 0.0f, 0.0f, 1.0f));
        if (i < frameCount) {
            addVector(p, frameData + std::size_t(i) * kTangentStride, D3DXVECTOR4(0.0f, 1.0f, 0.0f, 1.0f));
            addVector(p, frameData + std::size_t(i) * kTangentStride + 16, D3DXVECTOR4(0.0f, 0.0f, 1.0f, 1.0f));
        }
    }
    cache->PopStates();
}

void Mesh::RenderCollisionTree(const D3DXMATRIX& matrix, IMeshDebugLines* lines) const
{
    if (lines)
        m_pCollisionTree->Render(matrix, lines);
}

void AddBoxEdges(IMeshDebugLines* lines, const D3DXVECTOR3 (&corners)[8], const D3DXVECTOR4& colour)
{
    // Corners differing in one bit share an edge.
    for (int i = 0; i < 8; ++i)
        for (int bit : {1, 2, 4})
            if (!(i & bit))
                lines->AddLine(corners[i], corners[i | bit], colour);
}

void Mesh::RenderBoneBoxes(IMeshDebugLines* lines)
{
    if (!lines)
        return;
    if (!m_bBoneOffsetsResolved)
        ResolveBones();
    const D3DXVECTOR3 extent = m_BoxMax - m_BoxMin;
    const float half = 0.05f * std::min({extent.x, extent.y, extent.z});
    for (const IMeshNode* bone : m_BoneObjects) {
        // A bone the scene lacks has nothing to draw around.
        if (!bone)
            continue;
        D3DXVECTOR3 low(-half, -half, -half), high(half, half, half);
        for (const D3DXVECTOR3& child : bone->GetChildLocalPositions()) {
            D3DXVec3Minimize(&low, &low, &child);
            D3DXVec3Maximize(&high, &high, &child);
        }
        // The box in the bone's own space, placed by its world matrix: it
        // runs from the bone's origin to its children.
        const D3DXMATRIX& world = bone->GetWorldMatrix();
        D3DXVECTOR3 corners[8];
        for (int i = 0; i < 8; ++i) {
            const D3DXVECTOR3 local((i & 1) ? high.x : low.x, (i & 2) ? high.y : low.y, (i & 4) ? high.z : low.z);
            D3DXVec3TransformCoord(&corners[i], &local, &world);
        }
        AddBoxEdges(lines, corners, D3DXVECTOR4(1.0f, 1.0f, 1.0f, 1.0f));
    }
}

bool Mesh::DumpInfo(const std::string& folder)
{
    const std::string path = PrepareDumpFolder(folder, "DumpInfo");
    if (path.empty())
        return false;
    const std::string fileName = path + "/MeshInfo.txt";
    std::FILE* file = std::fopen(fileName.c_str(), "wb");
    if (!file) {
        LogPrintf(&g_Log, "DumpInfo: cannot write '%s'\n", fileName.c_str());
        return false;
    }
    if (m_pMaterial) {
        m_pMaterial->SetupIfDirty();
        std::string ambient;
        UINT ambientPasses = 0;
        if (m_pMaterial->GetAmbientTechnique(&ambient, &ambientPasses))
            std::fprintf(file, "Ambient effect: %s [%u]\n", ambient.c_str(), ambientPasses);
        std::fprintf(file, "Effect: %s; Technique: %s [%u]\n", m_pMaterial->GetEffectName().c_str(),
                     m_pMaterial->GetTechniqueName().c_str(), m_pMaterial->GetTechniquePassCount());
    }
    std::fclose(file);
    return true;
}
