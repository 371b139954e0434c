// WaterSurfaceObject: a world-space copy of a scene object's first mesh (the
// pond's water plane), drawn with one indexed call under an identity world
// transform. The object's world position is kept: its z is the water level.
//
// Create copies the mesh's vertices into a pooled write-only vertex buffer
// ("WaterSurfaceObject_Vertices") with every position transformed by the
// object's world matrix (normals and the rest copied as they are), and its
// indices as 16-bit values into a pooled index buffer
// ("WaterSurfaceObject_Indices"). Calling it again replaces both buffers.
// Render sets only the stream source, the indices and the draw; the caller
// sets the FVF (GetFVF), shaders, states and transforms.
//
// Failures: no device -> E_FAIL after the position is stored, buffers kept;
// an object without a mesh, or a mesh whose vertices do not fit 16-bit
// indices, -> "ERROR: WaterSurfaceObject: ..." in the log, E_FAIL and empty
// buffers; Render draws nothing while either buffer is empty.
//
// Device loss needs nothing here: the buffer managers rebuild their device
// buffers from the shadow copies, and Render validates before every draw.
//
// Thread: main (render) thread only.
#pragma once

#include "Graphics/BufferManager.h"
#include "Platform/D3DX/D3DXMath.h"

class CResourceManager;
class GeomObject;

class WaterSurfaceObject
{
public:
    WaterSurfaceObject() = default;
    ~WaterSurfaceObject();
    WaterSurfaceObject(const WaterSurfaceObject&) = delete;
    WaterSurfaceObject& operator=(const WaterSurfaceObject&) = delete;

    HRESULT Create(GeomObject* object);
    void Render();
    // Index buffer first, then the vertex buffer.
    void Release();

    DWORD GetFVF() const { return m_FVF; }
    D3DXVECTOR3 GetPosition() const { return m_Position; }
    UINT GetVertexCount() const { return m_VertexCount; }
    UINT GetTriangleCount() const { return m_TriangleCount; }
    UINT GetStride() const { return m_Stride; }
    const ManagedVertexBufferPtr& GetVertexBuffer() const { return m_pVertexBuffer; }
    const ManagedIndexBufferPtr& GetIndexBuffer() const { return m_pIndexBuffer; }

private:
    CResourceManager* m_pResourceManager = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    ManagedVertexBufferPtr m_pVertexBuffer;
    ManagedIndexBufferPtr m_pIndexBuffer;
    UINT m_Stride = 0;
    UINT m_VertexCount = 0;
    UINT m_TriangleCount = 0;
    DWORD m_FVF = 0;
    D3DXVECTOR3 m_Position{0.0f, 0.0f, 0.0f};
};
