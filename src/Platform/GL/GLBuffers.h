// Vertex and index buffers of the GL device, and the streaming buffer that
// carries vertices and indices drawn from caller memory.
//
// The GL buffer is the only copy of the bytes: Lock maps it and hands out the
// mapping (nested locks share it), Unlock unmaps it. On a CPU renderer the
// mapping is the driver's own memory, so nothing is copied twice and nothing
// is held twice. The first lock of a nest chooses how it maps:
// - D3DLOCK_DISCARD (dynamic buffers): the GL storage is orphaned first and
//   mapped unsynchronized, so a draw still reading the old contents never
//   waits or sees the new bytes.
// - D3DLOCK_NOOVERWRITE (dynamic buffers): mapped unsynchronized, trusting the
//   caller not to touch what queued draws read.
// - Otherwise: mapped for reading and writing once queued draws are done.
// Drawing from a buffer while it is locked is a caller's mistake.
// When the context is gone, locks get a scratch copy that goes nowhere.
// Thread: the device's thread.
#pragma once

#include "Platform/GL/GLObject.h"

#include <cstdint>
#include <vector>

namespace Platform::GL {

class CGLBufferStore
{
public:
    // Makes the GL buffer; false on a GL error (out of memory).
    bool Create(CGLDevice* device, UINT length, DWORD usage, D3DPOOL pool);
    // Deletes the GL buffer (when the device's context can still be made current).
    void FreeGL();

    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags);
    HRESULT Unlock();

    unsigned int Buffer() const { return m_buffer; }
    UINT Size() const { return m_size; }
    DWORD Usage() const { return m_usage; }
    D3DPOOL Pool() const { return m_pool; }
    bool Locked() const { return m_locks > 0; }

private:
    std::uint8_t* Map(DWORD flags);

    CGLDevice* m_device = nullptr;
    UINT m_size = 0;
    unsigned int m_buffer = 0;
    DWORD m_usage = 0;
    D3DPOOL m_pool = D3DPOOL_DEFAULT;
    int m_locks = 0;
    std::uint8_t* m_mapped = nullptr;     // the mapping, or m_scratch, while locked
    std::vector<std::uint8_t> m_scratch;  // only while locked without a context
};

class CGLVertexBuffer final : public CGLObject<IDirect3DVertexBuffer9>
{
public:
    CGLVertexBuffer(CGLDevice* device, DWORD usage, DWORD fvf, D3DPOOL pool);
    ~CGLVertexBuffer() override;
    CGLBufferStore& Store() { return m_store; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_VERTEXBUFFER; }
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DVERTEXBUFFER_DESC* pDesc) override;

private:
    void FreeGL() override { m_store.FreeGL(); }

    CGLBufferStore m_store;
    DWORD m_fvf;
};

class CGLIndexBuffer final : public CGLObject<IDirect3DIndexBuffer9>
{
public:
    CGLIndexBuffer(CGLDevice* device, DWORD usage, D3DFORMAT format, D3DPOOL pool);
    ~CGLIndexBuffer() override;
    CGLBufferStore& Store() { return m_store; }
    UINT IndexSize() const { return m_format == D3DFMT_INDEX32 ? 4 : 2; }

    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    D3DRESOURCETYPE GetType() override { return D3DRTYPE_INDEXBUFFER; }
    HRESULT Lock(UINT offsetToLock, UINT sizeToLock, void** ppbData, DWORD flags) override;
    HRESULT Unlock() override;
    HRESULT GetDesc(D3DINDEXBUFFER_DESC* pDesc) override;

private:
    void FreeGL() override { m_store.FreeGL(); }

    CGLBufferStore m_store;
    D3DFORMAT m_format;
};

// A ring of GL buffer memory for data that lives for one draw. Push copies
// bytes in and answers their offset; when the ring is full its storage is
// orphaned and writing starts over, so earlier draws keep their data.
class CGLStreamBuffer
{
public:
    explicit CGLStreamBuffer(UINT initialBytes);
    ~CGLStreamBuffer();
    CGLStreamBuffer(const CGLStreamBuffer&) = delete;
    CGLStreamBuffer& operator=(const CGLStreamBuffer&) = delete;

    // Offset of the copy, aligned to `alignment` bytes.
    std::intptr_t Push(const void* data, std::size_t bytes, std::size_t alignment);
    unsigned int Buffer() const { return m_buffer; }
    // The context is gone: forget the GL buffer without deleting it.
    void Abandon() { m_buffer = 0; }

private:
    unsigned int m_buffer = 0;
    std::size_t m_size = 0;
    std::size_t m_used = 0;
};

} // namespace Platform::GL
