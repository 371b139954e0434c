#include "Scene/RenderQueue.h"

#include "GeomObjectFixture.h"
#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObjectPart.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace render_queue_test {

namespace {

using namespace SceneTest;
using ScenePackWriter::Translation;

class RenderQueueTest : public GeomObjectFixture
{
protected:
    void SetUp() override
    {
        GeomObjectFixture::SetUp();
        m_Camera.SetWorldMatrix(TestSupport::IdentityMatrix());
        m_Camera.Apply(nullptr);
        m_Scene.m_Planes = Camera::GetCurrentFrustum();
        AddMaterial("Stone");
        AddMaterial("Glass").m_bHasAlpha = true;
    }

    // Renders the queue in a scene and names its parts in sorted order as
    // "<object>/<mesh>".
    std::vector<std::string> RenderOrder()
    {
        EXPECT_EQ(m_Device.BeginScene(), D3D_OK);
        m_Queue.Render();
        m_Device.EndScene();
        std::vector<std::string> order;
        for (RenderQueueObjectPart* part : m_Queue.GetParts()) {
            auto* geom = static_cast<GeomObjectPart*>(part);
            order.push_back(geom->GetOwner()->GetName() + "/" + std::to_string(geom->GetMeshIndex()));
        }
        return order;
    }

    static GeomObjectPart* PartOf(GeomObject& object, unsigned index)
    {
        return static_cast<GeomObjectPart*>(object.GetPart(index));
    }

    Camera m_Camera{"QueueCamera"};
    RenderQueue m_Queue;
};

TEST_F(RenderQueueTest, OpaquePartsGroupByPooledBufferNearestFirstThenTransparentFarthestFirst)
{
    // Near and Far share the plain box format's pool; Textured has a second
    // texture set, so its mesh lives in another pool.
    ObjectPtr far = BuildBoxes("Far", {BoxMesh("Stone")}, Translation(0, 0, -40));
    ObjectPtr textured = BuildBoxes("Textured", {BoxMesh("Stone", 1.0f, {}, true)}, Translation(0, 0, -15));
    ObjectPtr nearer = BuildBoxes("Near", {BoxMesh("Stone")}, Translation(0, 0, -20));
    ObjectPtr glassFar = BuildBoxes("GlassFar", {BoxMesh("Glass")}, Translation(0, 0, -30));
    ObjectPtr glassNear = BuildBoxes("GlassNear", {BoxMesh("Glass")}, Translation(0, 0, -15));
    for (GeomObject* object : {glassNear.get(), far.get(), textured.get(), nearer.get(), glassFar.get()})
        m_Queue.Add(object);

    const std::vector<std::string> order = RenderOrder();
    const int shared = PartOf(*far, 0)->GetGroup();
    EXPECT_EQ(PartOf(*nearer, 0)->GetGroup(), shared);
    EXPECT_EQ(shared, RenderQueue::kOpaqueGroup +
                          GeomObjectPart::GetVertexBufferOrdinal(far->GetMesh(0)->GetVertexBuffer()));
    const int own = PartOf(*textured, 0)->GetGroup();
    EXPECT_NE(own, shared);
    EXPECT_EQ(own, RenderQueue::kOpaqueGroup +
                       GeomObjectPart::GetVertexBufferOrdinal(textured->GetMesh(0)->GetVertexBuffer()));
    EXPECT_EQ(PartOf(*glassNear, 0)->GetGroup(), RenderQueue::kTransparentGroup);
    EXPECT_FLOAT_EQ(PartOf(*glassFar, 0)->m_Key, -30.0f);

    std::vector<std::string> opaque = own < shared ? std::vector<std::string>{"Textured/0", "Near/0", "Far/0"}
                                                   : std::vector<std::string>{"Near/0", "Far/0", "Textured/0"};
    opaque.push_back("GlassFar/0");
    opaque.push_back("GlassNear/0");
    EXPECT_EQ(order, opaque);
    // Every part drew once.
    EXPECT_EQ(m_Device.Draws().size(), 5u);
}

TEST_F(RenderQueueTest, MeshesOfOneObjectAtOneDistanceKeepTheirIndexOrder)
{
    struct Case
    {
        const char* material;
        std::vector<std::string> order;
    };
    for (const Case& c : {Case{"Stone", {"Pair/0", "Pair/1"}}, Case{"Glass", {"Pair/1", "Pair/0"}}}) {
        m_Queue.Clear();
        ObjectPtr pair = BuildBoxes("Pair", {BoxMesh(c.material), BoxMesh(c.material)}, Translation(0, 0, -10));
        m_Queue.Add(pair.get());
        EXPECT_EQ(RenderOrder(), c.order) << c.material;
        const float sign = std::string(c.material) == "Glass" ? -1.0f : 1.0f;
        EXPECT_FLOAT_EQ(PartOf(*pair, 0)->m_Key, sign * 10.0f);
        EXPECT_FLOAT_EQ(PartOf(*pair, 1)->m_Key, sign * (10.0f + 9.9999997e-05f));
        m_Queue.Clear();
    }
}

TEST_F(RenderQueueTest, KeyIsTheIndexTermAtTheCameraOrForANaNPosition)
{
    ObjectPtr here = BuildBoxes("Here", {BoxMesh("Stone"), BoxMesh("Stone")});
    ObjectPtr lost = BuildBoxes("Lost", {BoxMesh("Stone"), BoxMesh("Stone")});
    const float nan = std::numeric_limits<float>::quiet_NaN();
    lost->SetWorldMatrix(TestSupport::TranslationMatrix(nan, 0, 0));
    for (GeomObject* object : {here.get(), lost.get()}) {
        for (unsigned i = 0; i < 2; ++i) {
            GeomObjectPart* part = PartOf(*object, i);
            part->UpdateSortKey();
            EXPECT_EQ(part->m_Key, float(i) * 9.9999997e-05f) << object->GetName() << " mesh " << i;
        }
    }
}

// A part whose group and key are fixed, drawn by counting.
class CFixedPart final : public RenderQueueObjectPart, public RenderQueueObject
{
public:
    CFixedPart(std::int32_t group, float key) : m_FixedKey(key) { m_Group = group; }
    void UpdateSortKey() override { m_Key = m_FixedKey; }
    void Render() override {}
    unsigned GetPartCount() override { return 1; }
    RenderQueueObjectPart* GetPart(unsigned) override { return this; }

    float m_FixedKey;
};

TEST(RenderQueueSortTest, NaNKeysSortAsZeroWithinTheirGroup)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<std::unique_ptr<CFixedPart>> parts;
    const std::pair<std::int32_t, float> items[] = {{200000, nan}, {200000, 1.0f}, {100001, nan}, {200000, -1.0f},
                                                    {200000, nan}, {100000, 5.0f}, {200000, 0.5f}, {200000, -0.5f}};
    RenderQueue queue;
    // Enough parts for the sort to take its large-array path.
    for (int round = 0; round < 8; ++round)
        for (const auto& [group, key] : items) {
            parts.push_back(std::make_unique<CFixedPart>(group, key));
            queue.Add(parts.back().get());
        }
    queue.Render();
    float last = -std::numeric_limits<float>::infinity();
    std::int32_t lastGroup = 0;
    for (RenderQueueObjectPart* part : queue.GetParts()) {
        const float key = std::isnan(part->m_Key) ? 0.0f : part->m_Key;
        if (part->m_Group != lastGroup) {
            EXPECT_GT(part->m_Group, lastGroup);
            lastGroup = part->m_Group;
            last = key;
        }
        EXPECT_GE(key, last);
        last = key;
    }
    EXPECT_EQ(queue.GetSize(), parts.size());
}

TEST_F(RenderQueueTest, RemoveTakesOutOnlyTheObjectsPartsAndKeepsTheOrder)
{
    ObjectPtr a = BuildBoxes("A", {BoxMesh("Stone"), BoxMesh("Stone")});
    ObjectPtr b = BuildBoxes("B", {BoxMesh("Stone")});
    ObjectPtr stranger = BuildBoxes("Stranger", {BoxMesh("Stone")});
    m_Queue.Add(a.get());
    m_Queue.Add(b.get());
    const std::vector<RenderQueueObjectPart*> before = m_Queue.GetParts();

    m_Queue.Remove(stranger.get());
    EXPECT_EQ(m_Queue.GetParts(), before);

    m_Queue.Remove(a.get());
    EXPECT_EQ(m_Queue.GetParts(), (std::vector<RenderQueueObjectPart*>{b->GetPart(0)}));
}

TEST_F(RenderQueueTest, PartsSetTheirBlendStatesBeforeTheObjectsOverrides)
{
    ObjectPtr glass = BuildBoxes("Glass", {BoxMesh("Glass")}, Translation(0, 0, -10));
    ObjectPtr stone = BuildBoxes("Stone", {BoxMesh("Stone")}, Translation(0, 0, -10));
    stone->SetSrcBlend(D3DBLEND_ONE);
    m_Queue.Add(glass.get());
    m_Queue.Add(stone.get());
    RenderOrder();
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    const auto& opaque = m_Device.Draws()[0].renderStates;
    EXPECT_EQ(opaque[D3DRS_ALPHABLENDENABLE], DWORD(FALSE));
    EXPECT_EQ(opaque[D3DRS_ALPHATESTENABLE], DWORD(FALSE));
    EXPECT_EQ(opaque[D3DRS_SRCBLEND], DWORD(D3DBLEND_ONE));
    const auto& transparent = m_Device.Draws()[1].renderStates;
    EXPECT_EQ(transparent[D3DRS_ALPHABLENDENABLE], DWORD(TRUE));
    EXPECT_EQ(transparent[D3DRS_SRCBLEND], DWORD(D3DBLEND_SRCALPHA));
    EXPECT_EQ(transparent[D3DRS_DESTBLEND], DWORD(D3DBLEND_INVSRCALPHA));
    EXPECT_EQ(transparent[D3DRS_ALPHATESTENABLE], DWORD(TRUE));
}

} // namespace

} // namespace render_queue_test
