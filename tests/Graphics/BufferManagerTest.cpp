/*
 * Tests for the vertex and index buffer managers, which pack managed buffers of one format and
 * usage back to back into shared device buffers called pools, run against a fake device that
 * records its calls. Each test creates members through the manager singletons and fills their
 * shadow bytes with write locks. It then forces an upload with Validate or GetBuffer and checks
 * offsets, pool counts, the recorded Lock calls and the bytes the fake device holds. The fixture
 * inherits m_Device and m_pCache, which track device calls and memory totals.
 */
#include "Graphics/BufferManager.h"

#include "Graphics/ManagedBufferTest.h"
#include "support/FakeDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace buffer_manager_test {

using namespace TestSupport;

namespace {

// Strides come from the FVF bits: XYZ is 12 bytes and one 2D texture coordinate is 8, so 20;
// adding a 12-byte normal gives 32.
constexpr DWORD kFvf20 = D3DFVF_XYZ | D3DFVF_TEX1;                  // 20 bytes
constexpr DWORD kFvf32 = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;  // 32 bytes

class BufferManagerTest : public ManagedBufferTest
{
protected:
    // Both managers are single shared instances, so pools made by one call persist until
    // DeleteInstance is called.
    static CVertexBufferManager* Vertices() { return CVertexBufferManager::GetVertexInstance(); }
    static CIndexBufferManager* Indices() { return CIndexBufferManager::GetIndexInstance(); }

    // The own-buffer flag is false, so the member may join an existing pool with the same format
    // and usage.
    static ManagedVertexBufferPtr Shared(UINT size, DWORD fvf = kFvf32, DWORD usage = 0)
    {
        return Vertices()->CreateVertexBuffer(size, fvf, usage, D3DPOOL_DEFAULT, false, "Test");
    }
    // Fills the shadow copy with one byte value (a write lock).
    template <class Buffer>
    static void Fill(Buffer& buffer, BYTE value)
    {
        // Lock(true) hands back the whole shadow copy; a zero-size buffer returns nullptr there,
        // so Fill must not be used on one.
        std::memset(buffer->Lock(true), value, buffer->GetSize());
    }
    // The device's copy of a member's bytes.
    static std::vector<BYTE> DeviceBytes(CManagedVertexBuffer& buffer)
    {
        // No device buffer yet gives an empty vector, which never equals the expected bytes, so
        // the test fails instead of crashing.
        auto* device = dynamic_cast<CFakeVertexBuffer*>(buffer.GetBuffer());
        if (!device)
            return {};
        // Data() is the whole pool buffer; the member's offset and size select its slice.
        const BYTE* start = device->Data().data() + buffer.GetOffset();
        return std::vector<BYTE>(start, start + buffer.GetSize());
    }
    // at() throws on a missing pool index, so a wrong pool count fails the test rather than
    // reading past the end.
    const CVertexBufferManager::TBufferInfo& Pool(std::size_t i) const { return *Vertices()->GetPools().at(i); }
    // The device buffer locks as "Lock(offset, size, ptr, flags)".
    std::vector<std::string> LockCalls() const
    {
        std::vector<std::string> texts;
        // Clearing the object name leaves only the arguments, so the text does not depend on which
        // device buffer was locked.
        for (CFakeCall call : m_Device.CallsTo("Lock")) {
            call.object.clear();
            texts.push_back(call.Text());
        }
        return texts;
    }
};

TEST_F(BufferManagerTest, BuffersOfOneKindShareAPoolBackToBack)
{
    // a holds 40 / 20 = 2 vertices, so b starts at byte 40, vertex 2; the different usage of other
    // puts it in a second pool.
    auto a = Shared(40, kFvf20);
    auto b = Shared(60, kFvf20);
    auto other = Shared(40, kFvf20, D3DUSAGE_WRITEONLY);
    Fill(a, 1);
    Fill(b, 2);

    ASSERT_EQ(Vertices()->GetPools().size(), 2u);
    EXPECT_NE(a->GetBuffer(), nullptr);
    EXPECT_EQ(a->GetBuffer(), b->GetBuffer());
    EXPECT_EQ(a->GetOffset(), 0u);
    EXPECT_EQ(b->GetOffset(), 40u);
    EXPECT_EQ(b->GetStartIndex(), 2u);
    EXPECT_EQ(DeviceBytes(*b), std::vector<BYTE>(60, 2));
    EXPECT_NE(other->GetBuffer(), a->GetBuffer());
    EXPECT_EQ(other->GetOffset(), 0u);
}

TEST_F(BufferManagerTest, OwnBufferStartsAPoolThatSharedBuffersMayJoin)
{
    // An own buffer always opens a new pool at offset 0, but a later shared buffer of the same
    // kind may still be appended after it.
    auto own = Vertices()->Create(40, kFvf20, 0, D3DPOOL_DEFAULT, true, "Own");
    auto shared = Shared(60, kFvf20);
    auto second = Vertices()->Create(40, kFvf20, 0, D3DPOOL_DEFAULT, true, "Own");

    EXPECT_EQ(Vertices()->GetPools().size(), 2u);
    EXPECT_EQ(own->GetOffset(), 0u);
    EXPECT_EQ(shared->GetBuffer(), own->GetBuffer());
    EXPECT_EQ(shared->GetOffset(), 40u);
    EXPECT_EQ(second->GetOffset(), 0u);
    EXPECT_NE(second->GetBuffer(), own->GetBuffer());
}

TEST_F(BufferManagerTest, WithoutStreamOffsetsEveryBufferIsOwn)
{
    // With the stream-offset capability cleared, sharing is refused, so each of the four buffers
    // gets its own pool.
    m_Device.Caps().DevCaps2 &= ~D3DDEVCAPS2_STREAMOFFSET;
    auto a = Shared(40, kFvf20);
    auto b = Shared(40, kFvf20);
    auto i = Indices()->Create(6, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    auto j = Indices()->Create(6, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");

    EXPECT_TRUE(a->IsOwnBuffer() && b->IsOwnBuffer() && i->IsOwnBuffer() && j->IsOwnBuffer());
    EXPECT_EQ(Vertices()->GetPools().size(), 2u);
    EXPECT_EQ(Indices()->GetPools().size(), 2u);
    EXPECT_EQ(b->GetOffset(), 0u);
    EXPECT_EQ(j->GetStartIndex(), 0u);
}

TEST_F(BufferManagerTest, PoolsGrowInWholeChunksAboveTheTotal)
{
    struct Case
    {
        UINT size;
        bool index;
        D3DFORMAT format;
        UINT capacity;
    };
    // Capacity is whole chunks strictly above the total: 5000 × 32 = 160000, and a full 160000
    // request needs a second chunk, 320000; index chunks are 40000 × 2 = 80000 for 16-bit and × 4
    // = 160000 for 32-bit.
    const Case cases[] = {
        {100, false, D3DFMT_UNKNOWN, 160000},   // stride 32: chunks of 5000 vertices
        {160000, false, D3DFMT_UNKNOWN, 320000},
        {100, true, D3DFMT_INDEX16, 80000},     // chunks of 40000 indices
        {100, true, D3DFMT_INDEX32, 160000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << (c.index ? " index" : " vertex"));
        // Dropping both managers makes pool 0 of each case a fresh one, so its capacity reflects
        // only this request.
        CVertexBufferManager::DeleteInstance();
        CIndexBufferManager::DeleteInstance();
        const UINT before = m_pCache->GetTotalMemory();
        if (c.index) {
            auto buffer = Indices()->Create(c.size, c.format, 0, D3DPOOL_DEFAULT, false, "Test");
            ASSERT_NE(buffer->GetBuffer(), nullptr);
            EXPECT_EQ(Indices()->GetPools()[0]->GetCapacity(), c.capacity);
            EXPECT_EQ(m_pCache->GetTotalMemory(), before + c.capacity);
        } else {
            auto buffer = Shared(c.size);
            ASSERT_NE(buffer->GetBuffer(), nullptr);
            EXPECT_EQ(Pool(0).GetCapacity(), c.capacity);
            EXPECT_EQ(m_pCache->GetTotalMemory(), before + c.capacity);
        }
    }
}

TEST_F(BufferManagerTest, IndexPoolsHoldAMillionIndicesVertexPoolsAnyNumber)
{
    // 600000 + 400000 indices fill one pool exactly; c's single extra index opens a second, and
    // once b is released d fits back into a's pool.
    auto a = Indices()->Create(600000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    auto b = Indices()->Create(400000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    EXPECT_EQ(Indices()->GetPools().size(), 1u);
    auto c = Indices()->Create(2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    EXPECT_EQ(Indices()->GetPools().size(), 2u);
    // Released indices no longer count against the limit.
    b.reset();
    auto d = Indices()->Create(400000 * 2, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    EXPECT_EQ(Indices()->GetPools().size(), 2u);
    EXPECT_EQ(d->GetBuffer(), a->GetBuffer());

    // Two 600000-vertex members share one pool, so the index limit does not apply to vertices.
    auto v1 = Shared(12 * 600000, D3DFVF_XYZ);
    auto v2 = Shared(12 * 600000, D3DFVF_XYZ);
    EXPECT_EQ(Vertices()->GetPools().size(), 1u);
}

TEST_F(BufferManagerTest, MembersStartAtWholeElements)
{
    // 3 bytes hold one whole 16-bit index, yet the member occupies 4 bytes, so next starts at byte
    // 4, index 2.
    auto odd = Indices()->Create(3, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    auto next = Indices()->Create(4, D3DFMT_INDEX16, 0, D3DPOOL_DEFAULT, false, "Test");
    EXPECT_EQ(odd->GetCount(), 1u);
    EXPECT_EQ(next->GetOffset(), 4u);
    EXPECT_EQ(next->GetStartIndex(), 2u);
}

TEST_F(BufferManagerTest, StaticPoolRewritesOnlyTheChangedMember)
{
    std::vector<ManagedVertexBufferPtr> members;
    for (int i = 0; i < 5; ++i) {
        members.push_back(Shared(32));
        Fill(members.back(), BYTE(i + 1));
    }
    // The first upload writes all five members in one lock: 5 × 32 = 160 bytes from offset 0.
    members[0]->Validate();
    EXPECT_EQ(LockCalls(), std::vector<std::string>{"Lock(0, 160, ptr, 0)"});

    m_Device.ClearCalls();
    // Two locks before any draw mark member 2 once; validating the unchanged member 4 locks
    // nothing, and GetBuffer on member 2 writes only its slice at 2 × 32 = 64.
    Fill(members[2], 9);
    Fill(members[2], 7);  // two locks before one draw: one upload
    members[4]->Validate();  // uploaded members do nothing
    EXPECT_TRUE(LockCalls().empty());
    EXPECT_EQ(members[2]->GetBuffer(), members[0]->GetBuffer());
    EXPECT_EQ(LockCalls(), std::vector<std::string>{"Lock(64, 32, ptr, 0)"});
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(DeviceBytes(*members[i]), std::vector<BYTE>(32, i == 2 ? 7 : BYTE(i + 1))) << i;
}

TEST_F(BufferManagerTest, DynamicPoolRewritesEverythingWithDiscard)
{
    std::vector<ManagedVertexBufferPtr> members;
    for (int i = 0; i < 3; ++i) {
        // With dynamic usage the whole pool, 3 × 32 = 96 bytes, is relocked with the discard flag
        // (8192) and every member is rewritten from its shadow.
        members.push_back(Shared(32, kFvf32, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY));
        Fill(members.back(), BYTE(i + 1));
    }
    members[0]->Validate();
    m_Device.ClearCalls();
    Fill(members[1], 5);
    members[1]->Validate();
    EXPECT_EQ(LockCalls(), std::vector<std::string>{"Lock(0, 96, ptr, 8192)"});
    EXPECT_EQ(DeviceBytes(*members[0]), std::vector<BYTE>(32, 1));
    EXPECT_EQ(DeviceBytes(*members[1]), std::vector<BYTE>(32, 5));
    EXPECT_EQ(DeviceBytes(*members[2]), std::vector<BYTE>(32, 3));
}

TEST_F(BufferManagerTest, ReleasedMemberIsCompactedAtTheNextUpdate)
{
    // Offsets are 0, 32 and 32 + 64 = 96; releasing second keeps the total at 128 until the next
    // update compacts it to 64 and moves third down to 32.
    auto first = Shared(32);
    auto second = Shared(64);
    auto third = Shared(32);
    Fill(first, 1);
    Fill(second, 2);
    Fill(third, 3);
    first->Validate();
    EXPECT_EQ(third->GetOffset(), 96u);

    second.reset();
    EXPECT_EQ(Pool(0).GetTotal(), 128u);  // kept until the update
    Fill(first, 4);
    first->Validate();
    EXPECT_EQ(Pool(0).GetTotal(), 64u);
    EXPECT_EQ(Pool(0).GetCount(), 2u);
    EXPECT_EQ(Pool(0).GetMemberCount(), 2u);
    EXPECT_EQ(third->GetOffset(), 32u);
    EXPECT_EQ(DeviceBytes(*first), std::vector<BYTE>(32, 4));
    EXPECT_EQ(DeviceBytes(*third), std::vector<BYTE>(32, 3));
}

TEST_F(BufferManagerTest, PoolWhoseMembersAreAllReleasedGivesItsBufferBack)
{
    // Two 32-byte members take one 160000-byte chunk; when both go, the pool entry stays but with
    // no device buffer and no live device objects.
    const UINT before = m_pCache->GetVertexBufferMemory();
    {
        auto a = Shared(32);
        auto b = Shared(32);
        a->Validate();
        EXPECT_EQ(m_pCache->GetVertexBufferMemory(), before + 160000);
    }
    EXPECT_EQ(m_pCache->GetVertexBufferMemory(), before);
    EXPECT_EQ(Pool(0).GetDeviceBuffer(), nullptr);
    EXPECT_EQ(Pool(0).GetTotal(), 0u);
    EXPECT_TRUE(m_Device.LiveObjects().empty());
}

TEST_F(BufferManagerTest, DeviceLossReleasesPoolsAndTheNextUseRebuildsThem)
{
    auto a = Shared(32);
    auto b = Shared(64);
    Fill(a, 1);
    Fill(b, 2);
    a->Validate();
    const UINT before = m_pCache->GetVertexBufferMemory();

    // Device loss frees the device buffer and capacity but keeps the member layout (total 96); the
    // next GetBuffer rebuilds one chunk and reuploads all 96 bytes in one lock.
    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(Pool(0).GetCapacity(), 0u);
    EXPECT_EQ(Pool(0).GetDeviceBuffer(), nullptr);
    EXPECT_EQ(Pool(0).GetTotal(), 96u);
    EXPECT_EQ(m_pCache->GetVertexBufferMemory(), before - 160000);
    EXPECT_TRUE(m_Device.LiveObjects().empty());  // the device could be reset now

    m_Device.ClearCalls();
    ASSERT_NE(b->GetBuffer(), nullptr);
    EXPECT_EQ(Pool(0).GetCapacity(), 160000u);
    EXPECT_EQ(LockCalls(), std::vector<std::string>{"Lock(0, 96, ptr, 0)"});
    EXPECT_EQ(DeviceBytes(*a), std::vector<BYTE>(32, 1));
    EXPECT_EQ(DeviceBytes(*b), std::vector<BYTE>(64, 2));
}

TEST_F(BufferManagerTest, SharedDataIsTheShadowUntilWrittenAndSurvivesDeviceLoss)
{
    auto data = std::make_shared<std::vector<BYTE>>(64, 7);
    auto a = Shared(64);
    auto other = Shared(32);
    Fill(other, 3);
    // ShareData refuses data whose size differs from the member's (63 against 64); accepted data
    // becomes the shadow itself, not a copy.
    EXPECT_FALSE(a->ShareData(std::make_shared<std::vector<BYTE>>(63, 7)));  // size must match
    ASSERT_TRUE(a->ShareData(data));
    EXPECT_EQ(a->GetData(), data->data());  // held once
    EXPECT_EQ(DeviceBytes(*a), std::vector<BYTE>(64, 7));

    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(DeviceBytes(*a), std::vector<BYTE>(64, 7));
    EXPECT_EQ(DeviceBytes(*other), std::vector<BYTE>(32, 3));

    // Writing takes a private copy: the sharer's bytes never change.
    BYTE* written = a->Lock(true);
    ASSERT_NE(written, nullptr);
    EXPECT_NE(written, data->data());
    EXPECT_EQ(std::vector<BYTE>(written, written + 64), *data);
    written[0] = 9;
    EXPECT_EQ(data->at(0), 7);
    EXPECT_EQ(DeviceBytes(*a).at(0), 9);
    data.reset();
    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(DeviceBytes(*a).at(63), 7);
}

TEST_F(BufferManagerTest, FailedCreationLeavesNoBufferAndLogsOnce)
{
    auto a = Shared(32);
    auto b = Shared(32);
    // Creation fails on every call: each GetBuffer retries, giving three attempts, yet only one
    // log line is written.
    m_Device.ScriptResult("CreateVertexBuffer", D3DERR_OUTOFVIDEOMEMORY, kScriptForever);
    LogCapture log;
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(b->GetBuffer(), nullptr);
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(m_Device.CountCalls("CreateVertexBuffer"), 3u);
    EXPECT_EQ(log.Text(),
              "FAILED to create buffer: CBufferManager<struct IDirect3DVertexBuffer9 *,unsigned "
              "long,4294967295,5000>::TBufferInfo::UpdateManagedBuffers (D3DERR_OUTOFVIDEOMEMORY)\n");

    // Once creation succeeds again the members are placed as before, a still at offset 0.
    m_Device.ClearScripts();
    EXPECT_NE(b->GetBuffer(), nullptr);
    EXPECT_EQ(a->GetOffset(), 0u);
}

TEST_F(BufferManagerTest, EmptyBufferNeverReachesTheDevice)
{
    // A zero-size buffer has no shadow bytes and no elements, and never asks the device for a
    // buffer.
    auto empty = Shared(0);
    EXPECT_EQ(empty->Lock(true), nullptr);
    EXPECT_EQ(empty->GetCount(), 0u);
    EXPECT_EQ(empty->GetBuffer(), nullptr);
    EXPECT_EQ(m_Device.CountCalls("CreateVertexBuffer"), 0u);
}

TEST_F(BufferManagerTest, BufferOutlivingItsManagerKeepsItsDataButNoDeviceBuffer)
{
    auto a = Shared(32);
    Fill(a, 6);
    ASSERT_NE(a->GetBuffer(), nullptr);
    const UINT before = m_pCache->GetVertexBufferMemory();
    // Deleting the manager frees its chunk, but the member still reads its last byte, index 31,
    // from the shadow copy.
    CVertexBufferManager::DeleteInstance();
    EXPECT_EQ(m_pCache->GetVertexBufferMemory(), before - 160000);
    EXPECT_EQ(a->GetBuffer(), nullptr);
    EXPECT_EQ(a->Lock(false)[31], 6);
}

} // namespace

} // namespace buffer_manager_test
