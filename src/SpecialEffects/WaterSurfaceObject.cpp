/*
 * Builds a world-space copy of a scene object's first mesh in two pooled buffers and draws it with
 * one indexed call. Create resolves the device lazily through the resource manager, rejects meshes
 * that 16-bit indices cannot reach, copies the vertex bytes and transforms the leading position of
 * each vertex by the object's world matrix, then narrows the mesh's 32-bit indices to 16 bits.
 * Render resolves the device again if needed, validates both managed buffers, binds them and
 * draws; it sets no FVF, shader or state.
 */
#include "SpecialEffects/WaterSurfaceObject.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

WaterSurfaceObject::~WaterSurfaceObject()
{
    Release();
}

void WaterSurfaceObject::Release()
{
    m_pIndexBuffer.reset();
    m_pVertexBuffer.reset();
}

HRESULT WaterSurfaceObject::Create(GeomObject* object)
{
    if (!object)
    {
        LogPrintf(&g_Log, "ERROR: WaterSurfaceObject: no water object\n");
        return E_FAIL;
    }
    // The position is stored before the device check, so a failure for lack of a device still
    // updates the water level; a null position keeps the previous one.
    if (const D3DXVECTOR3* position = object->GetPosition())
        m_Position = *position;

    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    if (!m_pDevice && m_pResourceManager)
        m_pDevice = m_pResourceManager->GetDevice();
    if (!m_pDevice)
        return E_FAIL;

    // Only mesh 0 is used; any further meshes of the object are ignored.
    Mesh* mesh = object->GetNumMeshes() > 0 ? object->GetMesh(0) : nullptr;
    // The surface is drawn with 16-bit indices; a mesh that needs more cannot be.
    if (!mesh || mesh->GetVertexCount() > 0xFFFFu)
    {
        LogPrintf(&g_Log, "ERROR: WaterSurfaceObject: object \"%s\" has %s\n", object->GetName().c_str(),
                  mesh ? "more vertices than 16-bit indices reach" : "no mesh");
        Release();
        // Zeroing the triangle count as well as emptying the buffers makes Render return before
        // drawing.
        m_VertexCount = m_TriangleCount = m_Stride = 0;
        m_FVF = 0;
        return E_FAIL;
    }

    // The mask changes nothing after the check above; it only narrows the count to the 0..65535
    // range the indices can address.
    m_VertexCount = mesh->GetVertexCount() & 0xFFFFu;
    m_Stride = mesh->GetStride();
    m_TriangleCount = mesh->GetFaceCount();
    m_FVF = mesh->GetFVF();

    // Sizes are in bytes: a stride of 32 and 1000 vertices ask for 32000 bytes.
    m_pVertexBuffer = CVertexBufferManager::GetInstance()->CreateVertexBuffer(
        m_Stride * m_VertexCount, m_FVF, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Vertices");
    // Six bytes per triangle are three 16-bit indices: 100 triangles give 600 bytes, which the
    // copy below reads back as 300 indices.
    m_pIndexBuffer = CIndexBufferManager::GetInstance()->CreateIndexBuffer(
        m_TriangleCount * 6, D3DFMT_INDEX16, D3DUSAGE_WRITEONLY, D3DPOOL_DEFAULT, false, "WaterSurfaceObject_Indices");

    const D3DXMATRIX world = object->GetWorldMatrix();

    if (m_pVertexBuffer)
    {
        const std::vector<BYTE>& source = mesh->GetVertexData();
        BYTE* target = m_pVertexBuffer->LockVertices(true);
        // Copying the smaller of the two sizes keeps a short mesh or a short buffer from being
        // overrun.
        const std::size_t bytes = std::min<std::size_t>(m_pVertexBuffer->GetSize(), source.size());
        if (target && bytes > 0)
            std::memcpy(target, source.data(), bytes);
        // The position is taken to be the first 12 bytes of each vertex; memcpy in and out avoids
        // reading floats through a cast of an arbitrary byte offset, and a stride below 12 skips
        // the transform.
        for (UINT i = 0; target && m_Stride >= sizeof(D3DXVECTOR3) && i < m_VertexCount; ++i)
        {
            D3DXVECTOR3 p;
            std::memcpy(&p, target + std::size_t(i) * m_Stride, sizeof(p));
            D3DXVec3TransformCoord(&p, &p, &world);
            std::memcpy(target + std::size_t(i) * m_Stride, &p, sizeof(p));
        }
    }

    if (m_pIndexBuffer)
    {
        // The mesh keeps its indices as 32-bit values; they all fit 16 bits here.
        const std::vector<std::uint32_t>& source = mesh->GetIndexData();
        BYTE* target = m_pIndexBuffer->LockIndices(true);
        const std::size_t count = std::min<std::size_t>(m_pIndexBuffer->GetSize() / 2, source.size());
        for (std::size_t i = 0; target && i < count; ++i)
        {
            const auto index = static_cast<std::uint16_t>(source[i]);
            std::memcpy(target + i * 2, &index, 2);
        }
    }
    // S_OK is also returned when a buffer could not be created; Render then finds it empty and
    // skips the draw.
    return S_OK;
}

void WaterSurfaceObject::Render()
{
    if (!m_pDevice)
    {
        if (!m_pResourceManager)
            m_pResourceManager = CResourceManager::GetInstance();
        m_pDevice = m_pResourceManager ? m_pResourceManager->GetDevice() : nullptr;
        if (!m_pDevice)
            return;
    }
    if (!m_pVertexBuffer || !m_pIndexBuffer || m_TriangleCount == 0)
        return;

    // Validating first lets the managers rebuild a device buffer after a loss before GetBuffer
    // hands it out.
    m_pVertexBuffer->ValidateVertices();
    IDirect3DVertexBuffer9* vertices = m_pVertexBuffer->GetBuffer();
    m_pIndexBuffer->ValidateIndices();
    IDirect3DIndexBuffer9* indices = m_pIndexBuffer->GetBuffer();
    if (!vertices || !indices)
        return;
    m_pDevice->SetStreamSource(0, vertices, m_pVertexBuffer->GetOffset(), m_Stride);
    m_pDevice->SetIndices(indices);
    // Vertices are addressed from 0 to the vertex count and indices from the pool's start index,
    // since both buffers may be slices of shared pools.
    m_pDevice->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, m_VertexCount, m_pIndexBuffer->GetStartIndex(),
                                    m_TriangleCount);
}
