// Buffers: CPU copy for locks, GL buffer for draws.
#include "Platform/GL/GLBuffers.h"

#include "Platform/GL/GLDevice.h"
#include "Platform/PlatformLog.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstring>

namespace Platform::GL {

namespace {

GLenum BufferUsage(DWORD usage)
{
    return (usage & D3DUSAGE_DYNAMIC) ? GL_STREAM_DRAW : GL_STATIC_DRAW;
}

// Copies into [offset, offset + bytes) of a buffer without waiting for draws
// that read other parts of it.
void WriteUnsynchronized(GLuint buffer, std::size_t offset, const void* data, std::size_t bytes)
{
    void* target = glMapNamedBufferRange(buffer, GLintptr(offset), GLsizeiptr(bytes),
                                         GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT | GL_MAP_INVALIDATE_RANGE_BIT);
    if (target) {
        std::memcpy(target, data, bytes);
        glUnmapNamedBuffer(buffer);
    } else {
        glNamedBufferSubData(buffer, GLintptr(offset), GLsizeiptr(bytes), data);
    }
}

} // namespace

//-----------------------------------------------------------------------------
// Buffer store
//-----------------------------------------------------------------------------

bool CGLBufferStore::Create(CGLDevice* device, UINT length, DWORD usage, D3DPOOL pool)
{
    m_device = device;
    m_usage = usage;
    m_pool = pool;
    m_size = length;
    while (glGetError() != GL_NO_ERROR) {
    }
    glCreateBuffers(1, &m_buffer);
    glNamedBufferData(m_buffer, length, nullptr, BufferUsage(usage));
    // New buffers read as zeros, as they always have here.
    glClearNamedBufferData(m_buffer, GL_R8, GL_RED, GL_UNSIGNED_BYTE, nullptr);
    if (glGetError() != GL_NO_ERROR) {
        FreeGL();
        return false;
    }
    return true;
}

void CGLBufferStore::FreeGL()
{
    if (m_buffer && m_device && m_device->MakeCurrentToFree()) {
        if (m_mapped && m_scratch.empty())
            glUnmapNamedBuffer(m_buffer);
        glDeleteBuffers(1, &m_buffer);
    }
    m_buffer = 0;
    m_mapped = nullptr;
    m_locks = 0;
}

HRESULT CGLBufferStore::Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags)
{
    if (!ppbData)
        return D3DERR_INVALIDCALL;
    if (offsetToLock == 0 && sizeToLock == 0)
        sizeToLock = Size();
    if (std::size_t(offsetToLock) + sizeToLock > m_size)
        return D3DERR_INVALIDCALL;
    // Discarding or promising not to overwrite only means something for a
    // dynamic buffer; elsewhere it is a caller's mistake.
    if ((flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE)) && !(m_usage & D3DUSAGE_DYNAMIC))
        return D3DERR_INVALIDCALL;
    if (m_locks == 0)
        m_mapped = Map(flags);
    ++m_locks;
    *ppbData = m_mapped + offsetToLock;
    return D3D_OK;
}

std::uint8_t* CGLBufferStore::Map(DWORD flags)
{
    if (m_buffer && m_device && m_device->MakeCurrent()) {
        GLbitfield access = GL_MAP_READ_BIT | GL_MAP_WRITE_BIT;
        if (flags & D3DLOCK_DISCARD)
            glNamedBufferData(m_buffer, GLsizeiptr(m_size), nullptr, BufferUsage(m_usage));
        if (flags & (D3DLOCK_DISCARD | D3DLOCK_NOOVERWRITE))
            access = GL_MAP_WRITE_BIT | GL_MAP_UNSYNCHRONIZED_BIT;
        if (void* mapped = glMapNamedBufferRange(m_buffer, 0, GLsizeiptr(m_size), access))
            return static_cast<std::uint8_t*>(mapped);
        LogMessage("D3D: a buffer of %u bytes could not be mapped\n", m_size);
    }
    m_scratch.assign(m_size, 0);
    return m_scratch.data();
}

HRESULT CGLBufferStore::Unlock()
{
    if (m_locks == 0)
        return D3DERR_INVALIDCALL;
    if (--m_locks > 0)
        return D3D_OK;
    if (!m_scratch.empty())
        std::vector<std::uint8_t>().swap(m_scratch);
    else if (m_buffer && m_device && m_device->MakeCurrent())
        glUnmapNamedBuffer(m_buffer);
    m_mapped = nullptr;
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// Vertex and index buffers
//-----------------------------------------------------------------------------

CGLVertexBuffer::CGLVertexBuffer(CGLDevice* device, DWORD usage, DWORD fvf, D3DPOOL pool)
    : CGLObject(device, pool == D3DPOOL_DEFAULT), m_fvf(fvf)
{
    (void)usage;
}

CGLVertexBuffer::~CGLVertexBuffer()
{
    if (m_device) {
        m_device->AddTextureMemory(-std::int64_t(m_store.Size()));
        m_store.FreeGL();
    }
}

HRESULT CGLVertexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags)
{
    return m_device ? m_store.Lock(offsetToLock, sizeToLock, ppbData, flags) : D3DERR_INVALIDCALL;
}

HRESULT CGLVertexBuffer::Unlock()
{
    return m_store.Unlock();
}

HRESULT CGLVertexBuffer::GetDesc(D3DVERTEXBUFFER_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = D3DVERTEXBUFFER_DESC{D3DFMT_VERTEXDATA, D3DRTYPE_VERTEXBUFFER, m_store.Usage(), m_store.Pool(),
                                  m_store.Size(), m_fvf};
    return D3D_OK;
}

CGLIndexBuffer::CGLIndexBuffer(CGLDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : CGLObject(device, pool == D3DPOOL_DEFAULT), m_format(format)
{
    (void)usage;
}

CGLIndexBuffer::~CGLIndexBuffer()
{
    if (m_device) {
        m_device->AddTextureMemory(-std::int64_t(m_store.Size()));
        m_store.FreeGL();
    }
}

HRESULT CGLIndexBuffer::Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags)
{
    return m_device ? m_store.Lock(offsetToLock, sizeToLock, ppbData, flags) : D3DERR_INVALIDCALL;
}

HRESULT CGLIndexBuffer::Unlock()
{
    return m_store.Unlock();
}

HRESULT CGLIndexBuffer::GetDesc(D3DINDEXBUFFER_DESC* pDesc)
{
    if (!pDesc)
        return D3DERR_INVALIDCALL;
    *pDesc = D3DINDEXBUFFER_DESC{m_format, D3DRTYPE_INDEXBUFFER, m_store.Usage(), m_store.Pool(), m_store.Size()};
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// Stream buffer
//-----------------------------------------------------------------------------

CGLStreamBuffer::CGLStreamBuffer(UINT initialBytes) : m_size(initialBytes)
{
    glCreateBuffers(1, &m_buffer);
    glNamedBufferData(m_buffer, GLsizeiptr(m_size), nullptr, GL_STREAM_DRAW);
}

CGLStreamBuffer::~CGLStreamBuffer()
{
    if (m_buffer)
        glDeleteBuffers(1, &m_buffer);
}

std::intptr_t CGLStreamBuffer::Push(const void* data, std::size_t bytes, std::size_t alignment)
{
    std::size_t offset = (m_used + alignment - 1) / alignment * alignment;
    if (offset + bytes > m_size) {
        while (m_size < bytes)
            m_size *= 2;
        glNamedBufferData(m_buffer, GLsizeiptr(m_size), nullptr, GL_STREAM_DRAW);
        offset = 0;
    }
    WriteUnsynchronized(m_buffer, offset, data, bytes);
    m_used = offset + bytes;
    return std::intptr_t(offset);
}

} // namespace Platform::GL
