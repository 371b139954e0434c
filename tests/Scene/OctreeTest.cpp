// The static-object tree: its shape and the frustum marking, on entries
// with boxes set by hand.
#include "Scene/OctreeManager.h"

#include "Scene/GeomObject.h"
#include "Scene/SamplePackage.h"
#include "Scene/SceneFixture.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace octree_test {

namespace {

// An axis-aligned view: x from 0 (near, the camera's plane) to 1000 (far),
// y and z within +-500. Values are positive inside.
FrustumPlanes BoxFrustum()
{
    FrustumPlanes planes;
    planes[kFrustumLeft] = D3DXPLANE(0.0f, 1.0f, 0.0f, 500.0f);
    planes[kFrustumRight] = D3DXPLANE(0.0f, -1.0f, 0.0f, 500.0f);
    planes[kFrustumTop] = D3DXPLANE(0.0f, 0.0f, -1.0f, 500.0f);
    planes[kFrustumBottom] = D3DXPLANE(0.0f, 0.0f, 1.0f, 500.0f);
    planes[kFrustumNear] = D3DXPLANE(1.0f, 0.0f, 0.0f, 0.0f);
    planes[kFrustumFar] = D3DXPLANE(-1.0f, 0.0f, 0.0f, 1000.0f);
    return planes;
}

class OctreeTest : public ::testing::Test
{
protected:
    StaticObjectEntry* Add(D3DXVECTOR3 boxMin, D3DXVECTOR3 boxMax)
    {
        auto* entry = new StaticObjectEntry;
        entry->m_Min = boxMin;
        entry->m_Max = boxMax;
        m_Octree.AddEntry(entry);
        return entry;
    }

    // Ground from -1000 to 1000 in x and y, 0 to 10 high, with four entries:
    // one across the middle, one behind the near plane, one in the view and
    // one on the near plane's edge.
    void BuildTown()
    {
        Add({-1000, -1000, 0}, {-990, -990, 10});
        Add({990, 990, 0}, {1000, 1000, 10});
        m_pSpanning = Add({-10, 300, 0}, {10, 310, 0});
        m_pBehind = Add({-900, 100, 0}, {-800, 200, 10});
        m_pInView = Add({300, 300, 0}, {400, 400, 10});
        m_pOnEdge = Add({0, 100, 0}, {100, 200, 10});
        m_Octree.RebuildTree();
    }

    static bool Lists(const OctreeNode& node, const StaticObjectEntry* entry)
    {
        const auto& entries = node.GetEntries();
        if (std::find(entries.begin(), entries.end(), entry) != entries.end())
            return true;
        for (const OctreeNode* child : node.GetChildren()) {
            if (Lists(*child, entry))
                return true;
        }
        return false;
    }

    COctreeManager m_Octree{nullptr};
    StaticObjectEntry* m_pSpanning = nullptr;
    StaticObjectEntry* m_pBehind = nullptr;
    StaticObjectEntry* m_pInView = nullptr;
    StaticObjectEntry* m_pOnEdge = nullptr;
};

TEST_F(OctreeTest, DepthThreeTreeHas85NodesAroundAllEntries)
{
    BuildTown();
    const OctreeNode& root = *m_Octree.GetRoot();
    EXPECT_EQ(root.CountNodes(), 85u);
    EXPECT_EQ(root.GetMin(), D3DXVECTOR3(-1000, -1000, 0));
    EXPECT_EQ(root.GetMax(), D3DXVECTOR3(1000, 1000, 10));
    EXPECT_EQ(root.GetEntries().size(), 6u);

    // Child 1 is the +x, +y quarter; z keeps the full extent.
    const OctreeNode& quarter = *root.GetChildren()[1];
    EXPECT_EQ(quarter.GetMin(), D3DXVECTOR3(0, 0, 0));
    EXPECT_EQ(quarter.GetMax(), D3DXVECTOR3(1000, 1000, 10));
    EXPECT_TRUE(Lists(quarter, m_pInView));

    // Rebuilding replaces the tree rather than growing it.
    m_Octree.RebuildTree();
    EXPECT_EQ(m_Octree.GetRoot()->CountNodes(), 85u);
}

TEST_F(OctreeTest, SpanningEntryStaysInTheRootOnly)
{
    BuildTown();
    const OctreeNode& root = *m_Octree.GetRoot();
    for (const OctreeNode* child : root.GetChildren())
        EXPECT_FALSE(Lists(*child, m_pSpanning));

    m_pSpanning->m_bCulled = true;
    m_Octree.UpdateVisibility(BoxFrustum());
    EXPECT_TRUE(root.IsVisible());
    EXPECT_FALSE(root.IsFullyInside());
    EXPECT_FALSE(m_pSpanning->m_bCulled);
}

TEST_F(OctreeTest, MarksBehindInsideAndPartlyVisibleEntries)
{
    BuildTown();
    m_Octree.UpdateVisibility(BoxFrustum());
    // Every corner of its nodes is on the outer side of the near plane.
    EXPECT_TRUE(m_pBehind->m_bCulled);
    // Its leaf lies strictly inside every plane.
    EXPECT_FALSE(m_pInView->m_bCulled);
    // Its leaf touches the near plane: partly visible, nothing marked.
    EXPECT_FALSE(m_pOnEdge->m_bCulled);
    // The two corner entries lie outside as well (behind, and beyond +y).
    EXPECT_EQ(m_Octree.CountCulled(), 3);

    // Switching culling off clears the marks and stops the marking.
    m_Octree.SetEnabled(false);
    EXPECT_EQ(m_Octree.CountCulled(), 0);
    m_Octree.UpdateVisibility(BoxFrustum());
    EXPECT_EQ(m_Octree.CountCulled(), 0);
}

TEST_F(OctreeTest, EmptyTreeTouchesNoFlag)
{
    m_Octree.RebuildTree();
    m_Octree.UpdateVisibility(BoxFrustum());
    EXPECT_EQ(m_Octree.GetRoot()->CountNodes(), 85u);
    EXPECT_TRUE(m_Octree.GetRoot()->IsVisible());
}

TEST_F(OctreeTest, RemovedEntryLeavesEveryNode)
{
    BuildTown();
    OctreeNode& root = *m_Octree.GetRoot();
    ASSERT_TRUE(Lists(root, m_pInView));
    root.RemoveEntry(m_pInView);
    EXPECT_FALSE(Lists(root, m_pInView));
    EXPECT_TRUE(Lists(root, m_pBehind));
}

// Collecting static objects from a loaded scene.
class OctreeBuildTest : public SceneTest::SceneFixture
{
protected:
    std::vector<std::string> StaticNames() const
    {
        std::vector<std::string> names;
        for (const StaticObjectEntry* entry : m_pScene->GetOctree()->GetStaticObjects())
            names.push_back(entry->m_pObject->GetName());
        return names;
    }
};

TEST_F(OctreeBuildTest, SkinnedBillboardAndMovingSubtreesStayDynamic)
{
    using namespace ScenePackWriter;
    CScenePackageWriter writer;
    // "Skinned" names "Pivot" and "Quad" as its bones; "Wave" is plain.
    SceneTest::AddSampleItems(writer);
    // A top-level node that is not static (it has no mesh) carries its mesh
    // child with it.
    writer.AddDummy("Crane", Translation(50, 0, 0));
    writer.AddMesh("Hook", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}, "Plain", Identity(), "Crane");
    writer.AddMesh("bb_Lantern", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}, "Plain");
    writer.AddMesh("Landmark", {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {}, {}, {0, 1, 2}, "Plain");
    AddFile("town.SSS", writer.Serialize());
    m_pScene->Load("town.SSS", nullptr);

    TestSupport::LogCapture log;
    m_pScene->AddExcludedStaticObject("Landmark");
    m_pScene->AddExcludedStaticObject("Landscape01");
    EXPECT_NE(log.Text().find("Error at function COctreeManager::AddExcludedStaticObject no object with name "
                              "Landscape01\n"),
              std::string::npos);

    COctreeManager& octree = *m_pScene->GetOctree();
    octree.BuildTree();
    EXPECT_EQ(StaticNames(), (std::vector<std::string>{"Wave"}));
    EXPECT_TRUE(m_pScene->GetGeomObject("Wave")->IsTransformFrozen());
    for (const char* name : {"Quad", "Hook", "Skinned", "bb_Lantern", "Landmark"})
        EXPECT_FALSE(m_pScene->GetGeomObject(name)->IsTransformFrozen()) << name;
    EXPECT_EQ(m_pScene->GetGeomObject("Hook")->GetOctree(), &octree);
    EXPECT_EQ(octree.GetRoot()->CountNodes(), 85u);
    EXPECT_EQ(octree.GetRoot()->GetEntries().size(), 1u);

    // A static object that starts moving leaves every node, unculled.
    GeomObject* wave = m_pScene->GetGeomObject("Wave");
    wave->SetCulled(true);
    wave->InvalidateTransform();
    EXPECT_TRUE(octree.GetStaticObjects().empty());
    EXPECT_TRUE(octree.GetRoot()->GetEntries().empty());
    EXPECT_FALSE(wave->IsCulled());
}

} // namespace

} // namespace octree_test
