/*
 * Packs many small vertex or index buffers into shared Direct3D 9 device buffers, keeping each
 * one's bytes as a CPU shadow copy that is uploaded on demand. CBufferManager puts each new
 * CManagedBuffer into the first TBufferInfo pool whose format, usage, memory pool and size limits
 * accept it, or into a new pool; members sit back to back in their pool at whole-element slots.
 * Writing through Lock or replacing data with SetSharedData clears a member's uploaded flag, and
 * its next GetBuffer, GetOffset or GetStartIndex asks the pool to update: the pool grows its
 * device buffer if needed, locks the changed range and copies each member's bytes to its offset.
 * Pools and members point at each other only weakly, so releasing the last live member or losing
 * the device frees the device buffer.
 */
#include "Graphics/BufferManager.h"

#include "Graphics/ResourceManager.h"
#include "Platform/D3DX/D3DXFvf.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

// Shadow copies are allocated with this alignment, and AlignedDelete must pass the same value so
// the aligned delete matches the aligned new.
constexpr std::align_val_t kShadowAlignment{16};

// The three operations that differ between vertex and index pools.

HRESULT CreateDeviceBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** out)
{
    return CResourceManager::GetInstance()->CreateVertexBuffer(length, usage, fvf, pool, out);
}

HRESULT CreateDeviceBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool, IDirect3DIndexBuffer9** out)
{
    return CResourceManager::GetInstance()->CreateIndexBuffer(length, usage, format, pool, out);
}

// Called with the pool's capacity in bytes when its device buffer goes away; the buffer argument
// only selects the vertex or index overload.
void OnDeviceBufferReleased(IDirect3DVertexBuffer9*, UINT length)
{
    CResourceManager::GetInstance()->RemoveVertexBufferMemory(length);
}

void OnDeviceBufferReleased(IDirect3DIndexBuffer9*, UINT length)
{
    CResourceManager::GetInstance()->RemoveIndexBufferMemory(length);
}

UINT GetElementSize(DWORD fvf)
{
    // Bytes per vertex for the FVF code; offsets and slot sizes are rounded to this stride.
    return D3DXGetFVFVertexSize(fvf);
}

UINT GetElementSize(D3DFORMAT format)
{
    // Every format other than D3DFMT_INDEX16 counts as 32-bit indices.
    return format == D3DFMT_INDEX16 ? 2 : 4;
}

// Grow passes a null TBuffer() only to pick this overload, so the log names which kind of pool
// failed.
const char* UpdateOperationName(IDirect3DVertexBuffer9*)
{
    return "CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned long,4294967295,5000>::TBufferInfo::"
           "UpdateManagedBuffers";
}

const char* UpdateOperationName(IDirect3DIndexBuffer9*)
{
    return "CBufferManager<struct IDirect3DIndexBuffer9 *,enum _D3DFORMAT,1000000,40000>::TBufferInfo::"
           "UpdateManagedBuffers";
}

// A stream without a position (FVF 0) has no element size; it is counted
// and grown in bytes.
UINT CountingSize(UINT stride)
{
    // Example: a 100-byte stream with stride 0 counts as 100 one-byte elements with a 100-byte
    // slot.
    return std::max(stride, 1u);
}

} // namespace

//-----------------------------------------------------------------------------
// CManagedBuffer
//-----------------------------------------------------------------------------

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::AlignedDelete::operator()(
    BYTE* data) const
{
    ::operator delete[](data, kShadowAlignment);
}

// Count is whole elements and truncates: size 100 with stride 32 gives m_Count 3, while the slot
// below rounds up to 128.
template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::CManagedBuffer(
    CBufferManager* manager, UINT size, TFormat format, DWORD usage, D3DPOOL pool, bool own, std::string name)
    : m_Size(size), m_pManager(manager), m_bOwn(own), m_Format(format), m_Usage(usage), m_Pool(pool),
      m_Stride(GetElementSize(format)), m_Count(size / CountingSize(m_Stride)), m_Name(std::move(name))
{
    // A zero-sized buffer gets no shadow; CopyRange skips copying members of size 0.
    if (size > 0) {
        m_pShadow.reset(static_cast<BYTE*>(::operator new[](size, kShadowAlignment)));
        std::memset(m_pShadow.get(), 0, size);
    }
    // Members start at whole elements, so the start index of the next one is
    // exact; sizes near 4 GiB are left as they are (such a pool never fits).
    const std::uint64_t unit = CountingSize(m_Stride);
    // Example: size 100, stride 32 gives (100 + 31) / 32 * 32 = 128; the 64-bit sum cannot wrap
    // near 4 GiB.
    const std::uint64_t slot = (std::uint64_t(size) + unit - 1) / unit * unit;
    m_SlotSize = slot > 0xFFFFFFFFu ? size : UINT(slot);
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::~CManagedBuffer()
{
    // The pool may already be gone with the manager; otherwise it lowers its live counts, while
    // the released slot stays in its list as an expired entry until an update erases it.
    if (auto pool = m_pBufferInfo.lock())
        pool->OnMemberReleased(m_SlotSize, m_Count);
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
BYTE* CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::Lock(bool write, DWORD)
{
    // The detached copy is m_Size bytes in a fresh aligned shadow, so later writes change only
    // this member.
    if (m_pShared) {
        // The sharer's bytes are never written through us.
        m_pShadow.reset(static_cast<BYTE*>(::operator new[](m_Size, kShadowAlignment)));
        std::memcpy(m_pShadow.get(), m_pShared.get(), m_Size);
        m_pShared.reset();
    }
    // A read-only Lock keeps the uploaded flag; a writing one makes the next Validate upload
    // again.
    if (write)
        m_bUploaded = false;
    return m_pShadow.get();
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::SetSharedData(
    std::shared_ptr<const BYTE> data)
{
    // Same bytes as before needs no upload; a buffer that is new or was
    // written since keeps waiting for its upload either way.
    const bool same = m_bUploaded && std::memcmp(GetData(), data.get(), m_Size) == 0;
    // The new data must hold at least m_Size bytes, since the comparison above and later uploads
    // read that many; the member's own shadow is dropped until a Lock copies the shared bytes
    // back.
    m_pShared = std::move(data);
    m_pShadow.reset();
    if (!same)
        m_bUploaded = false;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::Validate()
{
    // Otherwise the whole pool is brought up to date in one lock, including any other members
    // waiting for upload.
    if (m_bUploaded)
        return;
    // With the pool gone the member stays unuploaded; the pool's destructor already cleared its
    // buffer.
    if (auto pool = m_pBufferInfo.lock())
        pool->UpdateManagedBuffers();
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
TBuffer CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::GetBuffer()
{
    // If the update fails (buffer not created or not locked) the member keeps its previous,
    // possibly null, buffer and offset.
    Validate();
    return m_pDeviceBuffer;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
UINT CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::GetOffset()
{
    Validate();
    return m_Offset;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
UINT CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::CManagedBuffer::GetStartIndex()
{
    Validate();
    // Example: offset 128 with stride 32 gives start index 4; slots are whole elements, so the
    // division is exact.
    return m_Offset / CountingSize(m_Stride);
}

//-----------------------------------------------------------------------------
// TBufferInfo
//-----------------------------------------------------------------------------

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::TBufferInfo(const CManagedBuffer& first)
    : m_Usage(first.GetUsage()), m_Pool(first.GetPool()), m_Format(first.GetFormat()), m_Stride(first.GetStride())
{
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::~TBufferInfo()
{
    // Members that outlive the pool must not keep its buffer's address.
    ReleaseDeviceBuffer();
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
bool CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::Accepts(
    const CManagedBuffer& buffer) const
{
    // Stride follows from format, so a matching format also means the same element size and slot
    // rounding.
    if (buffer.GetFormat() != m_Format || buffer.GetUsage() != m_Usage || buffer.GetPool() != m_Pool)
        return false;
    // Only live elements count here; released slots still listed add to m_Total but not to
    // m_LiveCount.
    if (std::uint64_t(m_LiveCount) + buffer.GetCount() > kMaxElements)
        return false;
    // The grown capacity must still be a 32-bit size.
    const std::uint64_t chunk = std::uint64_t(CountingSize(m_Stride)) * kGrowthStep;
    const std::uint64_t total = std::uint64_t(m_Total) + buffer.GetSlotSize();
    // Same rounding as Grow: with stride 32 and step 5000 the chunk is 160000 bytes, and a total
    // of 100128 needs 160000.
    return (total / chunk + 1) * chunk <= 0xFFFFFFFFu;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::Join(const BufferPtr& buffer)
{
    // Only the bookkeeping grows; the device buffer is resized at the next update, once m_Total
    // exceeds m_Capacity.
    m_Total += buffer->GetSlotSize();
    m_Count += buffer->GetCount();
    m_LiveCount += buffer->GetCount();
    ++m_LiveMembers;
    m_Members.push_back(buffer);
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::OnMemberReleased(UINT, UINT count)
{
    // The slot size is not taken off m_Total: the expired entry keeps its place until CopyRange
    // erases it and Recount runs. The min keeps the unsigned count from wrapping.
    m_LiveCount -= std::min(count, m_LiveCount);
    if (m_LiveMembers > 0)
        --m_LiveMembers;
    if (m_LiveMembers > 0)
        return;
    // Nobody will ask this pool for an update again: give the memory back now.
    ReleaseDeviceBuffer();
    m_Members.clear();
    m_Total = 0;
    m_Count = 0;
    m_LiveCount = 0;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::ReleaseDeviceBuffer()
{
    if (m_pBuffer) {
        // Reported with the size the buffer was created with, which m_Capacity still holds at this
        // point.
        OnDeviceBufferReleased(m_pBuffer, m_Capacity);
        m_pBuffer->Release();
        m_pBuffer = nullptr;
    }
    m_Capacity = 0;
    // Surviving members lose their recorded buffer, so GetInvalidRange treats them as new and
    // uploads them again from their own data.
    for (const auto& weak : m_Members)
        if (auto member = weak.lock()) {
            member->Invalidate();
            member->SetBuffer(nullptr);
        }
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
bool CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::Grow()
{
    // Old contents are not carried over: after a successful Grow the caller rewrites every member.
    ReleaseDeviceBuffer();
    // The smallest whole number of chunks strictly above the total.
    const std::uint64_t chunk = std::uint64_t(CountingSize(m_Stride)) * kGrowthStep;
    // Example: chunk 160000 and total 160000 give 320000; total 0 gives one chunk of 160000.
    const std::uint64_t capacity = (m_Total / chunk + 1) * chunk;
    HRESULT hr = E_OUTOFMEMORY;
    if (capacity <= 0xFFFFFFFFu)
        hr = CreateDeviceBuffer(UINT(capacity), m_Usage, m_Format, m_Pool, &m_pBuffer);
    if (FAILED(hr) || !m_pBuffer) {
        m_pBuffer = nullptr;
        // Every draw retries; one line per failing streak keeps the log readable.
        if (!m_bFailureLogged)
            LogPrintf(&g_Log, "FAILED to create buffer: %s (%s)\n", UpdateOperationName(TBuffer()),
                      D3DResultName(FAILED(hr) ? hr : E_FAIL));
        m_bFailureLogged = true;
        return false;
    }
    // A success ends the streak, so the next failure is logged again.
    m_bFailureLogged = false;
    m_Capacity = UINT(capacity);
    return true;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
typename CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::Range
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::GetInvalidRange()
{
    Range range;
    UINT offset = 0;
    for (auto it = m_Members.begin(); it != m_Members.end(); ++it) {
        auto member = it->lock();
        // Uploaded members before the first change are skipped; uploaded ones between two changes
        // fall inside the range and are copied again.
        if (member && member->IsUploaded()) {
            offset += member->GetSlotSize();
            continue;
        }
        if (!member || !member->GetRecordedBuffer()) {
            // A released member (everything behind it moves down) or one that
            // joined since the last update (everything from it is new).
            if (range.empty) {
                // Example: A (128 bytes, uploaded), B (64, written), C (new): B opens the range at
                // 128, C stretches it to m_Total and the list's end. A released slot with nothing
                // before it starts the range at 0 from the first member.
                range.start = member ? offset : 0;
                range.first = member ? it : m_Members.begin();
            }
            // m_Total still counts released slots here, so the locked range can be longer than the
            // bytes copied.
            range.end = m_Total;
            range.toLast = false;
            range.empty = false;
            return range;
        }
        // Changed through Lock since the last update.
        if (range.empty) {
            range.start = offset;
            range.first = it;
            range.empty = false;
        }
        range.end = offset + member->GetSlotSize();
        range.last = it;
        range.toLast = true;
        offset += member->GetSlotSize();
    }
    return range;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::CopyRange(const Range& range,
                                                                                         BYTE* data)
{
    // A range that ends at a written member stops right after it; one opened by a new or released
    // member runs to the end of the list.
    const auto stop = range.toLast ? std::next(range.last) : m_Members.end();
    UINT offset = range.start;
    bool unlinked = false;
    for (auto it = range.first; it != stop;) {
        auto member = it->lock();
        if (!member) {
            // Erasing a released slot moves every later member down, and all of them lie in this
            // run because such a range reaches the list's end.
            it = m_Members.erase(it);
            unlinked = true;
            continue;
        }
        member->SetOffset(offset);
        member->SetBuffer(m_pBuffer);
        // Only bytes inside the locked range are copied; with nothing locked (data null, end equal
        // to start) no member passes this test.
        if (member->GetSize() > 0 && std::uint64_t(offset) + member->GetSize() <= range.end)
            std::memcpy(data + (offset - range.start), member->GetData(), member->GetSize());
        // Marked even without a copy, so a zero-sized member does not keep asking for updates.
        member->MarkUploaded();
        offset += member->GetSlotSize();
        ++it;
    }
    if (unlinked)
        Recount();
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::Recount()
{
    // Rebuilt from live members only; m_LiveCount is kept separately by Join and OnMemberReleased.
    m_Total = 0;
    m_Count = 0;
    for (const auto& weak : m_Members)
        if (auto member = weak.lock()) {
            m_Total += member->GetSlotSize();
            m_Count += member->GetCount();
        }
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::TBufferInfo::UpdateManagedBuffers()
{
    if (m_Members.empty()) {
        ReleaseDeviceBuffer();
        m_Total = 0;
        m_Count = 0;
        return;
    }
    bool recreated = false;
    // A failed Grow leaves every member unuploaded, so the next Validate of any member tries
    // again.
    if (m_Total > m_Capacity) {
        if (!Grow())
            return;
        recreated = true;
    }
    if (!m_pBuffer)
        return;  // total 0: nothing to hold

    const bool dynamic = (m_Usage & D3DUSAGE_DYNAMIC) != 0;
    Range range;
    // A new buffer holds nothing, and a dynamic one is locked with D3DLOCK_DISCARD, which drops
    // its contents, so both rewrite every member.
    if (recreated || dynamic) {
        range.start = 0;
        range.end = m_Total;
        range.first = m_Members.begin();
        range.empty = false;
    } else {
        range = GetInvalidRange();
    }
    if (range.empty)
        return;

    BYTE* data = nullptr;
    const UINT size = range.end - range.start;
    // A zero-sized lock would map the whole buffer; an empty range has
    // nothing to copy but its members still get their places.
    if (size > 0) {
        void* locked = nullptr;
        // On a failed lock no member is marked, so all of them keep their old offsets and stay
        // waiting for upload.
        if (FAILED(m_pBuffer->Lock(range.start, size, &locked, dynamic ? D3DLOCK_DISCARD : 0)) || !locked)
            return;
        data = static_cast<BYTE*>(locked);
    }
    CopyRange(range, data);
    if (size > 0)
        m_pBuffer->Unlock();
}

//-----------------------------------------------------------------------------
// CBufferManager
//-----------------------------------------------------------------------------

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>*
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::GetInstance()
{
    // Created on first use and kept until DeleteInstance.
    if (!s_pInstance)
        s_pInstance = new CBufferManager();
    return s_pInstance;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::DeleteInstance()
{
    delete s_pInstance;
    s_pInstance = nullptr;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::~CBufferManager()
{
    // Each pool releases its device buffer and takes it off the counters.
    m_Pools.clear();
    // Deleting the instance directly also clears the static pointer, so GetInstance builds a new
    // one.
    if (s_pInstance == this)
        s_pInstance = nullptr;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
typename CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::BufferPtr
CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::Create(UINT size, TFormat format, DWORD usage,
                                                                    D3DPOOL pool, bool own, const std::string& name)
{
    // Without stream offsets every buffer must start its own device buffer.
    const D3DCAPS9* caps = CResourceManager::GetInstance()->CaptureDeviceCaps();
    // With no caps the caller's choice stands; without stream offsets each buffer gets its own
    // pool and starts at offset 0.
    if (caps && !(caps->DevCaps2 & D3DDEVCAPS2_STREAMOFFSET))
        own = true;
    auto buffer = std::make_shared<CManagedBuffer>(this, size, format, usage, pool, own, name);
    AddBuffer(buffer);
    return buffer;
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::AddBuffer(const BufferPtr& buffer)
{
    // First fit: the first pool that accepts takes the buffer; own buffers skip the search.
    if (!buffer->IsOwnBuffer())
        for (const auto& pool : m_Pools)
            if (pool->Accepts(*buffer)) {
                pool->Join(buffer);
                buffer->SetBufferInfo(pool);
                return;
            }
    // The new pool takes its usage, memory pool, format and stride from this buffer.
    auto pool = std::make_shared<TBufferInfo>(*buffer);
    pool->Join(buffer);
    m_Pools.push_back(pool);
    buffer->SetBufferInfo(pool);
}

template <class TBuffer, class TFormat, DWORD kMaxElements, DWORD kGrowthStep>
void CBufferManager<TBuffer, TFormat, kMaxElements, kGrowthStep>::OnDeviceLost()
{
    // Each pool drops its device buffer and its members' recorded buffers; the next GetBuffer of
    // any member recreates and refills its pool.
    for (const auto& pool : m_Pools)
        pool->ReleaseDeviceBuffer();
}

// Vertex pools are limited only by the full 32-bit element count and the byte check, growing by
// 5000 vertices; index pools hold at most 1000000 live indices and grow by 40000.
template class CBufferManager<IDirect3DVertexBuffer9*, DWORD, 0xFFFFFFFFu, 5000u>;
template class CBufferManager<IDirect3DIndexBuffer9*, D3DFORMAT, 1000000u, 40000u>;
