// Mesh drawing, frustum and occlusion tests, morph interpolation.
#include "Graphics/Mesh.h"

#include "Graphics/DeviceStateDump.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/SoftwareMesh.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <algorithm>
#include <cstring>

namespace {

// Bytes per vertex of the tangent stream: tangent and binormal as four floats each.
constexpr UINT kRenderTangentStride = 32;

// The plane equation without normalising: positive on the side the normal points to, 0 on the
// plane.
float RenderPlaneValue(const D3DXPLANE& plane, const D3DXVECTOR3& p)
{
    return plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
}

} // namespace

//-----------------------------------------------------------------------------
// Drawing
//-----------------------------------------------------------------------------

void Mesh::Render(IDirect3DDevice9* device, DWORD)
{
    if (!device)
        return;
    // Taken before the material's set-up, which may apply passes itself.
    KeepCallerShader(device);
    // With m_bUseMaterial off the mesh draws one pass and sets no material states.
    IMeshMaterial* material = m_bUseMaterial ? m_pMaterial : nullptr;
    int passes = 1;
    if (material) {
        material->SetupIfDirty();
        passes = material->GetPassCount();
        // A negative count skips the frame; the caller's shader is released first so the kept
        // references do not outlive this call.
        if (passes < 0) {
            ReleaseCallerShader();
            return;
        }
        const void* technique = material->GetTechniqueId();
        // m_bOmniPass is recomputed only when the technique's identity changes, so the name is not
        // compared on every frame.
        if (technique && technique != m_pLastTechnique) {
            m_pLastTechnique = technique;
            m_bOmniPass = material->GetTechniqueName() == "OmniPass";
        }
    }
    // The smoothed vertex variant is used only for the OmniPass technique with smoothing on.
    UploadVertices(m_bSmoothing && m_bOmniPass);
    SelectDrawRanges();
    // Every chunk out of view: as if the whole mesh were culled.
    if (m_DrawRanges.empty()) {
        ReleaseCallerShader();
        return;
    }
    for (int pass = 0; pass < passes; ++pass)
        DrawPass(device, material, UINT(pass));
    ReleaseCallerShader();
}

void Mesh::KeepCallerShader(IDirect3DDevice9* device)
{
    // Drops any pair kept from an earlier call before taking new ones. Nothing is kept when the
    // mesh resets the pipeline or draws without a material, since no caller shader is restored
    // then.
    ReleaseCallerShader();
    if (m_bResetPipeline || !m_bUseMaterial || !m_pMaterial)
        return;
    device->GetVertexShader(&m_pCallerShader);
    device->GetVertexDeclaration(&m_pCallerDeclaration);
}

void Mesh::ReleaseCallerShader()
{
    // The D3D9 Get calls add a reference; each is released once here and the pointers cleared, so
    // a second call is harmless.
    if (m_pCallerShader)
        m_pCallerShader->Release();
    if (m_pCallerDeclaration)
        m_pCallerDeclaration->Release();
    m_pCallerShader = nullptr;
    m_pCallerDeclaration = nullptr;
}

// Returns the next free stream index: 2 with tangents on stream 1, else 1. Stream 1 is unbound
// otherwise, so the tangents of a mesh drawn before do not stay attached.
UINT Mesh::BindTangentStream(IDirect3DDevice9* device)
{
    // The tangent need is the material's whether or not this mesh applies it.
    if (m_pMaterial && m_pMaterial->TechniqueNeedsTangents()) {
        // Slot 1 holds the frames of the smoothed vertices, slot 0 those of the plain ones.
        ManagedVertexBufferPtr& stream = m_pTangents[m_bSmoothing ? 1 : 0];
        if (!stream)
            EnsureTangentFrames();
        if (stream) {
            device->SetStreamSource(1, stream->GetBuffer(), stream->GetOffset(), kRenderTangentStride);
            return 2;
        }
    }
    device->SetStreamSource(1, nullptr, 0, 0);
    return 1;
}

void Mesh::DrawPass(IDirect3DDevice9* device, IMeshMaterial* material, UINT pass)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // Every state the pass changes through the cache, the material's and the cull mode included,
    // is undone by the PopStates at the end.
    cache->PushStates();

    const UINT stream = BindTangentStream(device);
    // SetBoneMatrices returns the stream after the ones it binds; when nothing was bound the
    // stream at that index is cleared.
    const UINT next = m_bHardwareSkinning && m_pBoneInfoBuffer ? SetBoneMatrices(device, stream) : stream;
    if (next == stream)
        device->SetStreamSource(stream, nullptr, 0, 0);
    if (m_bResetPipeline) {
        device->SetFVF(m_FVF);
        device->SetVertexShader(nullptr);
    }
    if (material)
        material->Apply(device, pass, GetTexCoordSetCount());
    // Without its own pipeline the mesh draws through the caller's vertex
    // shader (the leaves' wind shader): a fixed-function pass of the
    // material, which unbinds vertex shaders, must not take it away.
    if (m_pCallerShader) {
        IDirect3DVertexShader9* bound = nullptr;
        // GetVertexShader adds a reference, released when a shader is bound; when none is bound
        // the kept caller pair is put back.
        device->GetVertexShader(&bound);
        if (!bound) {
            device->SetVertexShader(m_pCallerShader);
            device->SetVertexDeclaration(m_pCallerDeclaration);
        } else {
            bound->Release();
        }
    }
    // A cull mode of 0 leaves the current one in place.
    if (m_CullMode != 0)
        cache->SetRenderState(D3DRS_CULLMODE, m_CullMode);
    if (m_bDumpRenderInfo) {
        const std::string owner = m_pOwner ? m_pOwner->GetName() : std::string();
        LogPrintf(&g_Log, "Out render information %u mesh of %s object\n", m_MeshIndex, LogSafeText(owner).c_str());
        // Object names come from content: the folder name keeps only safe
        // characters of it.
        const std::string folder = MakeDumpFolderName(owner, m_MeshIndex, pass);
        DumpDeviceState(folder);
        DumpInfo(folder);
    }

    IDirect3DIndexBuffer9* indices = m_pIndexBuffer ? m_pIndexBuffer->GetBuffer() : nullptr;
    IDirect3DVertexBuffer9* vertices = m_pVertexBuffer ? m_pVertexBuffer->GetBuffer() : nullptr;
    device->SetIndices(indices);
    device->SetStreamSource(0, vertices, vertices ? m_pVertexBuffer->GetOffset() : 0, m_Stride);
    cache->ApplyClipPlaneForPipeline();
    // Without device buffers (an empty mesh, a failed pool) or faces there
    // is nothing the device could draw.
    if (indices && vertices && m_NumFaces > 0) {
        for (const auto& [firstFace, faces] : m_DrawRanges) {
            // Ranges count faces, the buffer counts indices: with a start index of 300 and
            // firstFace 10 the draw starts at index 330.
            device->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_NumVertices,
                                         m_pIndexBuffer->GetStartIndex() + firstFace * 3, faces);
            s_FaceCounter += faces;
            ++s_DrawCallCounter;
        }
    }
    cache->PopStates();
}

//-----------------------------------------------------------------------------
// Visibility
//-----------------------------------------------------------------------------

bool Mesh::IsBoxInPlanes(const D3DXPLANE* planes, const D3DXMATRIX& world) const
{
    // Each of the six planes must have at least one transformed corner strictly on its positive
    // side; a box with every corner on or behind any one plane is out.
    std::array<D3DXVECTOR3, 8> corners;
    for (std::size_t i = 0; i < corners.size(); ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[i], &world);
    for (int p = 0; p < 6; ++p) {
        const bool passed = std::any_of(corners.begin(), corners.end(),
                                        [&](const D3DXVECTOR3& c) { return RenderPlaneValue(planes[p], c) > 0.0f; });
        if (!passed)
            return false;
    }
    return true;
}

bool Mesh::IsBoxInPlanes(const D3DXPLANE* planes) const
{
    // Identity without an owner, so the box is tested in object space.
    D3DXMATRIX world;
    D3DXMatrixIdentity(&world);
    if (m_pOwner)
        world = m_pOwner->GetWorldMatrix();
    return IsBoxInPlanes(planes, world);
}

bool Mesh::IsInFrustum(bool recompute)
{
    // Without recompute or a scene the last stored result is returned unchanged.
    if (!recompute || !m_pScene)
        return m_bFrustumResult;
    const FrustumPlanes& planes = m_pScene->GetCurrentFrustumPlanes();
    const D3DXPLANE* cullPlane = m_pScene->GetCurrentCullPlane();
    const D3DXMATRIX& world = *CResourceManager::GetInstance()->GetTransform(D3DTS_WORLD);
    // The planes, the world transform and the cull plane are compared byte for byte with those of
    // the last test; when all match, the stored result stands without transforming the corners
    // again.
    if (m_bFrustumCached && std::memcmp(planes.data(), m_FrustumPlanes.data(), sizeof(FrustumPlanes)) == 0 &&
        std::memcmp(&world, &m_FrustumWorld, sizeof(D3DXMATRIX)) == 0 && m_bFrustumCullPlane == (cullPlane != nullptr) &&
        (!cullPlane || std::memcmp(cullPlane, &m_FrustumCullPlane, sizeof(D3DXPLANE)) == 0))
        return m_bFrustumResult;
    m_FrustumPlanes = planes;
    m_FrustumWorld = world;
    m_bFrustumCullPlane = cullPlane != nullptr;
    m_FrustumCullPlane = cullPlane ? *cullPlane : D3DXPLANE();
    m_bFrustumCached = true;
    m_bFrustumResult = IsBoxInPlanes(planes.data());
    if (m_bFrustumResult && cullPlane) {
        D3DXMATRIX placed;
        D3DXMatrixIdentity(&placed);
        if (m_pOwner)
            placed = m_pOwner->GetWorldMatrix();
        // A box already in the frustum stays visible only when at least one corner lies on or in
        // front of the cull plane.
        m_bFrustumResult = false;
        for (const D3DXVECTOR3& corner : m_Corners) {
            D3DXVECTOR3 c;
            D3DXVec3TransformCoord(&c, &corner, &placed);
            if (RenderPlaneValue(*cullPlane, c) >= 0.0f) {
                m_bFrustumResult = true;
                break;
            }
        }
    }
    return m_bFrustumResult;
}

bool Mesh::IsOccluded(IDirect3DDevice9* device)
{
    // Cleared first, so every early return also leaves the mesh marked not occluded.
    m_bOccluded = false;
    if (!device || !m_pOccluders || (m_pOwner && !m_pOwner->IsOcclusionTestEnabled()) ||
        m_pOccluders->GetOccluderCount() == 0)
        return false;
    D3DXMATRIX world;
    // The occlusion test places the box by the device's current world transform, not the owner's
    // matrix.
    if (FAILED(device->GetTransform(D3DTS_WORLD, &world)))
        return false;
    std::array<D3DXVECTOR3, 8> corners;
    for (std::size_t i = 0; i < corners.size(); ++i)
        D3DXVec3TransformCoord(&corners[i], &m_Corners[i], &world);
    for (std::size_t o = 0; o < m_pOccluders->GetOccluderCount(); ++o) {
        const std::array<D3DXPLANE, 5>& planes = m_pOccluders->GetOccluderPlanes(o);
        // Hidden only when every corner is behind (or on) all five planes.
        const bool hidden = std::none_of(planes.begin(), planes.end(), [&](const D3DXPLANE& plane) {
            return std::any_of(corners.begin(), corners.end(),
                               [&](const D3DXVECTOR3& c) { return RenderPlaneValue(plane, c) > 0.0f; });
        });
        if (hidden) {
            m_bOccluded = true;
            break;
        }
    }
    return m_bOccluded;
}

bool Mesh::TestOcclusion(DWORD)
{
    // The DWORD argument is ignored; the device comes from the resource manager.
    IsOccluded(CResourceManager::GetInstance()->GetDevice());
    return m_bOccluded;
}

//-----------------------------------------------------------------------------
// Morph frames
//-----------------------------------------------------------------------------

void Mesh::InterpolateFrames(float t, const SoftwareMesh& a, const SoftwareMesh& b)
{
    // Positions and normals are written straight into the vertex buffer; no lock, no blend.
    BYTE* data = m_pVertexBuffer ? m_pVertexBuffer->Lock(true) : nullptr;
    if (!data)
        return;
    // Frames of another vertex count blend only the vertices all three have.
    const UINT count = std::min({m_NumVertices, a.GetVertexCount(), b.GetVertexCount(),
                                 m_pVertexBuffer->GetSize() / std::max(m_Stride, 1u)});
    const bool normals = (m_FVF & D3DFVF_NORMAL) != 0;
    for (UINT i = 0; i < count; ++i) {
        const SoftwareMesh::Vertex& va = a.GetVertices()[i];
        const SoftwareMesh::Vertex& vb = b.GetVertices()[i];
        BYTE* vertex = data + std::size_t(i) * m_Stride;
        // Linear blend: t = 0 gives a, t = 1 gives b, and t = 0.25 gives 0.75 of a plus 0.25 of b.
        const D3DXVECTOR3 position = va.m_Position * (1.0f - t) + vb.m_Position * t;
        std::memcpy(vertex, &position, sizeof(position));
        if (normals) {
            const D3DXVECTOR3 normal = va.m_Normal * (1.0f - t) + vb.m_Normal * t;
            // The normal follows the 12-byte position in the vertex, as the FVF's
            // position-then-normal order places it.
            std::memcpy(vertex + 12, &normal, sizeof(normal));
        }
    }
}
