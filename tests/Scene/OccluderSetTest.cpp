// Occluder volumes: which boxes a quad hides from the eye.
#include "Scene/OccluderSet.h"

#include <gtest/gtest.h>

namespace occluder_set_test {

namespace {

// Looking down -z from above: the view holds z from -1000 to 99 and x, y
// within +-500.
FrustumPlanes DownwardFrustum()
{
    FrustumPlanes planes;
    planes[kFrustumLeft] = D3DXPLANE(1.0f, 0.0f, 0.0f, 500.0f);
    planes[kFrustumRight] = D3DXPLANE(-1.0f, 0.0f, 0.0f, 500.0f);
    planes[kFrustumTop] = D3DXPLANE(0.0f, -1.0f, 0.0f, 500.0f);
    planes[kFrustumBottom] = D3DXPLANE(0.0f, 1.0f, 0.0f, 500.0f);
    planes[kFrustumNear] = D3DXPLANE(0.0f, 0.0f, -1.0f, 99.0f);
    planes[kFrustumFar] = D3DXPLANE(0.0f, 0.0f, 1.0f, 1000.0f);
    return planes;
}

// The same view from below, looking up +z.
FrustumPlanes UpwardFrustum()
{
    FrustumPlanes planes = DownwardFrustum();
    planes[kFrustumNear] = D3DXPLANE(0.0f, 0.0f, 1.0f, 99.0f);
    planes[kFrustumFar] = D3DXPLANE(0.0f, 0.0f, -1.0f, 1000.0f);
    return planes;
}

std::array<D3DXVECTOR3, 8> Box(D3DXVECTOR3 lo, D3DXVECTOR3 hi)
{
    return {D3DXVECTOR3(lo.x, lo.y, lo.z), D3DXVECTOR3(hi.x, lo.y, lo.z), D3DXVECTOR3(lo.x, hi.y, lo.z),
            D3DXVECTOR3(hi.x, hi.y, lo.z), D3DXVECTOR3(lo.x, lo.y, hi.z), D3DXVECTOR3(hi.x, lo.y, hi.z),
            D3DXVECTOR3(lo.x, hi.y, hi.z), D3DXVECTOR3(hi.x, hi.y, hi.z)};
}

// A node that places its quad with a translation.
class MovedNode : public IMeshNode
{
public:
    explicit MovedNode(D3DXVECTOR3 offset) { D3DXMatrixTranslation(&m_World, offset.x, offset.y, offset.z); }
    const std::string& GetName() const override { return m_Name; }
    const D3DXMATRIX& GetWorldMatrix() const override { return m_World; }
    D3DXMATRIX GetFirstFrameMatrix() const override { return m_World; }
    const IMeshNode* GetParentNode() const override { return nullptr; }

private:
    std::string m_Name = "WallOccluder01";
    D3DXMATRIX m_World;
};

TEST(OccluderSetTest, HiddenRegionIsTheSameFromEitherSide)
{
    struct Case
    {
        const char* m_What;
        D3DXVECTOR3 m_Lo, m_Hi;
        bool m_bHiddenFromAbove;
    };
    // The quad spans x, y in +-50 at z = 0; the eye is 100 away, so the
    // shadow at 30 beyond the quad is 65 wide each way.
    const Case cases[] = {
        {"wholly behind", {-10, -10, -30}, {10, 10, -20}, true},
        {"one side past the edge", {-10, -10, -30}, {80, 10, -20}, false},
        {"between eye and quad", {-10, -10, 20}, {10, 10, 30}, false},
        {"wider than the quad, inside its shadow", {-55, -55, -40}, {55, 55, -30}, true},
    };
    for (const Case& c : cases) {
        OccluderSet above;
        above.AddQuad({-50, -50, 0}, {50, 50, 0}, nullptr, nullptr);
        above.Update(nullptr, DownwardFrustum(), {0, 0, 100});
        ASSERT_EQ(above.GetOccluderCount(), 1u);
        EXPECT_EQ(OccluderSet::IsBoxHidden(above.GetVisibleQuads()[0], Box(c.m_Lo, c.m_Hi)), c.m_bHiddenFromAbove)
            << c.m_What << " seen from above";

        // Mirrored through the quad's plane, seen from below.
        OccluderSet below;
        below.AddQuad({-50, -50, 0}, {50, 50, 0}, nullptr, nullptr);
        below.Update(nullptr, UpwardFrustum(), {0, 0, -100});
        ASSERT_EQ(below.GetOccluderCount(), 1u);
        D3DXVECTOR3 lo(c.m_Lo.x, c.m_Lo.y, -c.m_Hi.z);
        D3DXVECTOR3 hi(c.m_Hi.x, c.m_Hi.y, -c.m_Lo.z);
        EXPECT_EQ(OccluderSet::IsBoxHidden(below.GetVisibleQuads()[0], Box(lo, hi)), c.m_bHiddenFromAbove)
            << c.m_What << " seen from below";
    }
}

TEST(OccluderSetTest, QuadOutsideTheViewIsDropped)
{
    OccluderSet set;
    // Placed at z = 200 by its node: behind the eye at z = 100.
    MovedNode node({0, 0, 200});
    set.AddQuad({-50, -50, 0}, {50, 50, 0}, nullptr, &node);
    set.AddQuad({-50, -50, 0}, {50, 50, 0}, nullptr, nullptr);
    set.Update(nullptr, DownwardFrustum(), {0, 0, 100});
    ASSERT_EQ(set.GetOccluderCount(), 1u);
    EXPECT_EQ(set.GetVisibleQuads()[0].m_Corners[2], D3DXVECTOR3(50, 50, 0));
    // The stored quads keep their own-space corners.
    EXPECT_EQ(set.GetOccluders()[0].m_Corners[0], D3DXVECTOR3(-50, -50, 0));
}

TEST(OccluderSetTest, EmptySetStaysInactive)
{
    OccluderSet set;
    set.Update(nullptr, DownwardFrustum(), {0, 0, 100});
    EXPECT_FALSE(set.IsEnabled());
    EXPECT_FALSE(set.IsActive());
    EXPECT_EQ(set.GetOccluderCount(), 0u);
}

} // namespace

} // namespace occluder_set_test
