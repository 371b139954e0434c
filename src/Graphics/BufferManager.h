// Pooled vertex and index buffers: every piece of geometry the program draws
// lives in a CManagedBuffer, a processor-side shadow copy that two
// process-wide managers pack, back to back, into shared Direct3D buffers
// (pools).
//
// How a client uses it:
//   auto vb = CVertexBufferManager::GetInstance()->Create(bytes, fvf, usage, pool, own, "Name");
//   memcpy(vb->Lock(true), data, bytes);          // writes the shadow copy only
//   ... every draw, ask again (the device buffer can change between draws):
//   device->SetStreamSource(0, vb->GetBuffer(), vb->GetOffset(), stride);
//   device->SetIndices(ib->GetBuffer());           // start index: ib->GetStartIndex(), base vertex 0
// Releasing the last shared pointer gives the space back.
//
// Pools: buffers of the same format, usage and D3DPOOL share one pool unless
// created with the own flag (or on a device without stream offsets, where
// every buffer is own). An index pool holds at most 1,000,000 indices of
// buffers still alive; vertex pools have no limit. A pool's device buffer
// grows in whole chunks (5000 vertices, 40000 indices), is created and
// written only when a client asks for it (Validate, GetBuffer, GetOffset,
// GetStartIndex), and rewrites only the bytes from the first changed or new
// member (all of it under D3DLOCK_DISCARD for a dynamic pool). Members whose
// owners released them are dropped, and the members behind moved down, at the
// pool's next update; a pool whose members are all released gives its device
// buffer back at once.
//
// Every member starts at a multiple of its element size, so GetStartIndex is
// exact even for a buffer whose byte size is not a whole number of elements.
//
// Device loss: the managers are device objects; OnDeviceLost releases every
// device buffer and the next use rebuilds it from the shadow copies, so no
// client handles device loss for its geometry. Device buffers are counted in
// the device state cache's memory counters while they exist.
//
// Failures: a device buffer that cannot be created logs "FAILED to create
// buffer: <operation> (<result>)" once until a creation succeeds again; its
// members then answer GetBuffer with null and retry at every use.
//
// Thread: main (render) thread only; nothing is locked.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Platform/D3D9/D3D9.h"

#include <cstddef>
#include <list>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
class CBufferManager final : public CDeviceObject
{
    static constexpr bool kIsVertex = std::is_same_v<TBuffer, IDirect3DVertexBuffer9*>;

public:
    class TBufferInfo;

    // One client buffer. Clients hold it through shared pointers; its pool
    // holds a weak pointer.
    class CManagedBuffer
    {
    public:
        // Made by CBufferManager::Create only. size in bytes.
        CManagedBuffer(CBufferManager* manager, UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool own,
                       std::string name);
        ~CManagedBuffer();
        CManagedBuffer(const CManagedBuffer&) = delete;
        CManagedBuffer& operator=(const CManagedBuffer&) = delete;

        // The shadow copy (16-byte aligned, zero-filled at creation, GetSize
        // bytes); null for a buffer of size 0. write: the data reaches the
        // device at the next Validate. A shared shadow (ShareData) becomes a
        // private copy first. The second argument is not used.
        BYTE* Lock(bool write, DWORD unused = 0);
        BYTE* LockVertices(bool write, DWORD unused = 0)
            requires kIsVertex
        {
            return Lock(write, unused);
        }
        BYTE* LockIndices(bool write, DWORD unused = 0)
            requires(!kIsVertex)
        {
            return Lock(write, unused);
        }
        // The shadow copy for reading (null for size 0); uploads nothing.
        const BYTE* GetData() const { return m_pShared ? m_pShared.get() : m_pShadow.get(); }
        // Makes data (GetSize bytes, never written while shared) the shadow
        // copy in place of a private one, so an owner that keeps the same
        // bytes for itself does not hold them twice. The next Lock takes a
        // private copy again. False (nothing changed) when the size differs.
        template <class T>
        bool ShareData(const std::shared_ptr<std::vector<T>>& data)
        {
            if (!data || m_Size == 0 || data->size() * sizeof(T) != m_Size)
                return false;
            SetSharedData(std::shared_ptr<const BYTE>(data, reinterpret_cast<const BYTE*>(data->data())));
            return true;
        }
        bool IsDataShared() const { return m_pShared != nullptr; }
        // Uploads the pool when this buffer is not uploaded. Does nothing
        // once the manager is gone.
        void Validate();
        void ValidateVertices()
            requires kIsVertex
        {
            Validate();
        }
        void ValidateIndices()
            requires(!kIsVertex)
        {
            Validate();
        }

        // Validate, then: the device buffer holding the data (null when the
        // pool has none); the byte offset of the data in it; the offset in
        // elements (the start index of an index buffer).
        TBuffer GetBuffer();
        UINT GetOffset();
        UINT GetStartIndex();

        UINT GetSize() const { return m_Size; }
        UINT GetCount() const { return m_Count; }
        UINT GetStride() const { return m_Stride; }
        TFormat GetFormat() const { return m_Format; }
        DWORD GetUsage() const { return m_Usage; }
        D3DPOOL GetPool() const { return m_Pool; }
        bool IsOwnBuffer() const { return m_bOwn; }
        const std::string& GetName() const { return m_Name; }
        // True when the shadow copy is in the device buffer at the offset.
        bool IsUploaded() const { return m_bUploaded; }

        // Used by the pool only.
        void Invalidate() { m_bUploaded = false; }
        void MarkUploaded() { m_bUploaded = true; }
        void SetBuffer(TBuffer buffer) { m_pDeviceBuffer = buffer; }
        TBuffer GetRecordedBuffer() const { return m_pDeviceBuffer; }
        void SetOffset(UINT offset) { m_Offset = offset; }
        void SetBufferInfo(const std::shared_ptr<TBufferInfo>& pool) { m_pBufferInfo = pool; }
        // Bytes the buffer takes in its pool: its size rounded up to whole elements.
        UINT GetSlotSize() const { return m_SlotSize; }

    private:
        struct AlignedDelete
        {
            void operator()(BYTE* data) const;
        };

        void SetSharedData(std::shared_ptr<const BYTE> data);

        std::unique_ptr<BYTE[], AlignedDelete> m_pShadow;
        std::shared_ptr<const BYTE> m_pShared;  // when set, the shadow copy (m_pShadow is empty)
        UINT m_Size;
        CBufferManager* m_pManager;  // not owned
        std::weak_ptr<TBufferInfo> m_pBufferInfo;
        TBuffer m_pDeviceBuffer = nullptr;  // a copy of the pool's pointer, no reference of its own
        UINT m_Offset = 0;
        bool m_bUploaded = false;
        bool m_bOwn;
        TFormat m_Format;
        DWORD m_Usage;
        D3DPOOL m_Pool;
        UINT m_Stride;
        UINT m_Count;
        UINT m_SlotSize;
        std::string m_Name;  // for diagnostics; no pooling decision reads it
    };

    using BufferPtr = std::shared_ptr<CManagedBuffer>;

    // One pool: a device buffer and the managed buffers laid out in it, in
    // joining order from offset 0.
    class TBufferInfo
    {
    public:
        // A pool started by `first` (not yet a member; see Join).
        explicit TBufferInfo(const CManagedBuffer& first);
        // Releases the device buffer and takes it off the memory counters.
        ~TBufferInfo();
        TBufferInfo(const TBufferInfo&) = delete;
        TBufferInfo& operator=(const TBufferInfo&) = delete;

        // Grows or re-creates the device buffer and copies the members that
        // are not uploaded into it.
        void UpdateManagedBuffers();

        // Bytes laid out (members released since the last update included).
        UINT GetTotal() const { return m_Total; }
        // Bytes of the device buffer; 0 without one.
        UINT GetCapacity() const { return m_Capacity; }
        // Elements laid out (members released since the last update included).
        UINT GetCount() const { return m_Count; }
        std::size_t GetMemberCount() const { return m_Members.size(); }
        TBuffer GetDeviceBuffer() const { return m_pBuffer; }
        DWORD GetUsage() const { return m_Usage; }
        D3DPOOL GetPool() const { return m_Pool; }
        TFormat GetFormat() const { return m_Format; }
        UINT GetStride() const { return m_Stride; }

        // Used by the manager and the members.
        bool Accepts(const CManagedBuffer& buffer) const;
        void Join(const BufferPtr& buffer);
        void OnMemberReleased(UINT slotSize, UINT count);
        // Device loss: the device buffer goes, every member is not uploaded
        // and has no device buffer; the layout stays.
        void ReleaseDeviceBuffer();

    private:
        using MemberList = std::list<std::weak_ptr<CManagedBuffer>>;
        // The bytes [start, end) to rewrite and the members to copy: from
        // first to the end of the list, or through last when toLast is set.
        struct Range
        {
            UINT start = 0;
            UINT end = 0;
            typename MemberList::iterator first;
            typename MemberList::iterator last;
            bool toLast = false;
            bool empty = true;
        };

        Range GetInvalidRange();
        bool Grow();
        void CopyRange(const Range& range, BYTE* data);
        void Recount();

        UINT m_Total = 0;
        UINT m_Capacity = 0;
        DWORD m_Usage;
        D3DPOOL m_Pool;
        TFormat m_Format;
        TBuffer m_pBuffer = nullptr;  // one reference owned
        UINT m_Stride;
        UINT m_Count = 0;
        MemberList m_Members;
        // Members still held by their owners and their elements: what the
        // index pools' limit counts.
        std::size_t m_LiveMembers = 0;
        UINT m_LiveCount = 0;
        bool m_bFailureLogged = false;
    };

    // The process-wide manager, created (and registered as a device object)
    // on the first call.
    static CBufferManager* GetInstance();
    static CBufferManager* GetVertexInstance()
        requires kIsVertex
    {
        return GetInstance();
    }
    static CBufferManager* GetIndexInstance()
        requires(!kIsVertex)
    {
        return GetInstance();
    }
    // The manager or null; never creates it.
    static CBufferManager* PeekInstance() { return s_pInstance; }
    // Deletes the manager (the shell does at shut-down); buffers that outlive
    // it keep their shadow copies and answer GetBuffer with null.
    static void DeleteInstance();

    // A new managed buffer of size bytes, placed in a pool; never fails and
    // never touches the device. name is kept for diagnostics.
    BufferPtr Create(UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool own, const std::string& name);
    BufferPtr CreateVertexBuffer(UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool own,
                                 const std::string& name)
        requires kIsVertex
    {
        return Create(size, format, usage, pool, own, name);
    }
    BufferPtr CreateIndexBuffer(UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool own,
                                const std::string& name)
        requires(!kIsVertex)
    {
        return Create(size, format, usage, pool, own, name);
    }
    // Places a new buffer in the first matching pool, or a new one.
    void AddBuffer(const BufferPtr& buffer);

    void OnDeviceLost() override;

    // The pools in creation order (never removed while the manager lives).
    const std::vector<std::shared_ptr<TBufferInfo>>& GetPools() const { return m_Pools; }

    ~CBufferManager() override;

private:
    CBufferManager() = default;

    static inline CBufferManager* s_pInstance = nullptr;
    std::vector<std::shared_ptr<TBufferInfo>> m_Pools;
};

using CVertexBufferManager = CBufferManager<IDirect3DVertexBuffer9*, DWORD, 0xFFFFFFFFu, 5000u>;
using CIndexBufferManager = CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
using CManagedVertexBuffer = CVertexBufferManager::CManagedBuffer;
using CManagedIndexBuffer = CIndexBufferManager::CManagedBuffer;
using ManagedVertexBufferPtr = std::shared_ptr<CManagedVertexBuffer>;
using ManagedIndexBufferPtr = std::shared_ptr<CManagedIndexBuffer>;

extern template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 0xFFFFFFFFu, 5000u>;
extern template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
