#include "Graphics/ArcBallController.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <utility>
#include <vector>

namespace arc_ball_controller_test {

using namespace Platform;

namespace {

constexpr int kWidth = 200;  // not square, so width and height cannot be mixed up
constexpr int kHeight = 100;

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const std::string& label, float tolerance = 1e-4f)
{
    EXPECT_NEAR(got.x, want.x, tolerance) << label;
    EXPECT_NEAR(got.y, want.y, tolerance) << label;
    EXPECT_NEAR(got.z, want.z, tolerance) << label;
}

// The sphere point as the left-handed view holds it (its front at -z).
D3DXVECTOR3 InView(const D3DXVECTOR3& p)
{
    return D3DXVECTOR3(p.x, p.y, -p.z);
}

D3DXVECTOR3 Times(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformNormal(&out, &v, &m);
    return out;
}

bool Send(ArcBallController& arcball, UINT message, WPARAM buttons, int x, int y)
{
    return arcball.OnMouseMessage(nullptr, message, buttons, MAKELPARAM(x, y));
}

// A left-button drag through the points, in steps.
void Drag(ArcBallController& arcball, const std::vector<std::pair<int, int>>& path)
{
    Send(arcball, WM_LBUTTONDOWN, MK_LBUTTON, path.front().first, path.front().second);
    for (std::size_t i = 1; i < path.size(); ++i)
        Send(arcball, WM_MOUSEMOVE, MK_LBUTTON, path[i].first, path[i].second);
    Send(arcball, WM_LBUTTONUP, 0, path.back().first, path.back().second);
}

} // namespace

TEST(ArcBallController, CursorMapsOntoTheSphere)
{
    ArcBallController arcball;
    ExpectNear(arcball.MapToSphere(30, 70), {0, 0, 1}, "no window yet");
    arcball.SetWindow(kWidth, kHeight, 0.5f);
    const float h = std::sqrt(0.5f);
    const struct
    {
        int x, y;
        D3DXVECTOR3 point;
    } cases[] = {
        {100, 50, {0, 0, 1}},                    // centre
        {150, 50, {1, 0, 0}},                    // right edge of the sphere (radius x half width)
        {100, 25, {0, 1, 0}},                    // top edge (radius x half height)
        {125, 50, {0.5f, 0, std::sqrt(0.75f)}},  // inside
        {300, 50, {1, 0, 0}},                    // outside: onto the outline
        {0, 0, {-h, h, 0}},
    };
    for (const auto& c : cases)
        ExpectNear(arcball.MapToSphere(c.x, c.y), c.point, std::to_string(c.x) + "," + std::to_string(c.y));
}

TEST(ArcBallController, TheGrabbedPointFollowsTheCursor)
{
    const std::vector<std::vector<std::pair<int, int>>> drags = {
        {{100, 50}, {130, 50}},                         // right
        {{100, 50}, {100, 20}},                         // up
        {{90, 60}, {110, 55}, {125, 40}, {140, 35}},    // a curve, in steps
        {{100, 50}, {180, 50}, {180, 95}},              // out past the outline
        {{170, 50}, {100, 5}, {30, 50}},                // over the top, partly outside
        {{200, 50}, {0, 50}},                           // opposite points of the outline
    };
    for (std::size_t i = 0; i < drags.size(); ++i) {
        ArcBallController arcball;
        arcball.SetWindow(kWidth, kHeight, 0.8f);
        const D3DXVECTOR3 grabbed = arcball.MapToSphere(drags[i].front().first, drags[i].front().second);
        const D3DXVECTOR3 under = arcball.MapToSphere(drags[i].back().first, drags[i].back().second);
        Drag(arcball, drags[i]);
        const std::string label = "drag " + std::to_string(i);
        ExpectNear(Times(InView(grabbed), arcball.GetRotationMatrix()), InView(under), label);
        // A pure rotation, the same as the quaternion's.
        D3DXMATRIX fromQuaternion;
        D3DXMatrixRotationQuaternion(&fromQuaternion, &arcball.GetQuaternion());
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                EXPECT_NEAR(arcball.GetRotationMatrix().m[r][c], fromQuaternion.m[r][c], 1e-4f) << label;
        EXPECT_NEAR(D3DXMatrixDeterminant(&arcball.GetRotationMatrix()), 1.0f, 1e-4f) << label;
        EXPECT_FALSE(arcball.IsBeingDragged()) << label;
    }
}

TEST(ArcBallController, ASecondDragGoesOnFromTheFirst)
{
    const std::vector<std::pair<int, int>> first = {{100, 50}, {140, 40}};
    const std::vector<std::pair<int, int>> second = {{60, 70}, {80, 20}};
    ArcBallController both, secondAlone, firstAlone;
    for (ArcBallController* a : {&both, &secondAlone, &firstAlone})
        a->SetWindow(kWidth, kHeight, 1.0f);
    Drag(both, first);
    Drag(both, second);
    Drag(firstAlone, first);
    Drag(secondAlone, second);
    D3DXMATRIX want;
    D3DXMatrixMultiply(&want, &firstAlone.GetRotationMatrix(), &secondAlone.GetRotationMatrix());
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(both.GetRotationMatrix().m[r][c], want.m[r][c], 1e-4f) << r << "," << c;
}

TEST(ArcBallController, TwoControllersKeepTheirOwnDrags)
{
    ArcBallController a, b;
    a.SetWindow(kWidth, kHeight, 1.0f);
    b.SetWindow(kWidth, kHeight, 1.0f);
    Send(a, WM_LBUTTONDOWN, MK_LBUTTON, 100, 50);
    Send(b, WM_LBUTTONDOWN, MK_LBUTTON, 20, 90);
    Send(a, WM_MOUSEMOVE, MK_LBUTTON, 140, 30);
    ExpectNear(Times(InView(a.MapToSphere(100, 50)), a.GetRotationMatrix()), InView(a.MapToSphere(140, 30)), "a");
}

TEST(ArcBallController, RightAndMiddleButtonsMoveTheObject)
{
    ArcBallController arcball;
    arcball.SetWindow(kWidth, kHeight, 1.0f);
    arcball.SetTranslationScale(3.0f);
    EXPECT_TRUE(Send(arcball, WM_RBUTTONDOWN, MK_RBUTTON, 10, 10));
    EXPECT_TRUE(Send(arcball, WM_MOUSEMOVE, MK_RBUTTON, 60, 10));  // right by a quarter of the width
    EXPECT_NEAR(arcball.GetTranslationDeltaMatrix()._41, 1.5f, 1e-5f);
    EXPECT_TRUE(Send(arcball, WM_MOUSEMOVE, MK_RBUTTON, 60, 35));  // down by a quarter of the height
    EXPECT_TRUE(Send(arcball, WM_MBUTTONDOWN, MK_MBUTTON, 0, 40));
    EXPECT_TRUE(Send(arcball, WM_MOUSEMOVE, MK_MBUTTON, 0, 20));   // up by a fifth: away from the viewer
    const D3DXMATRIX& t = arcball.GetTranslationMatrix();
    EXPECT_NEAR(t._41, 1.5f, 1e-5f);
    EXPECT_NEAR(t._42, -1.5f, 1e-5f);
    EXPECT_NEAR(t._43, 3.0f, 1e-5f);
    // Translation leaves the rotation alone.
    EXPECT_TRUE(D3DXMatrixIsIdentity(&arcball.GetRotationMatrix()));
}

TEST(ArcBallController, OtherMessagesAreLeftToTheCaller)
{
    ArcBallController arcball;
    arcball.SetWindow(kWidth, kHeight, 1.0f);
    EXPECT_FALSE(Send(arcball, WM_KEYDOWN, 0, 0, 0));
    EXPECT_FALSE(Send(arcball, WM_MOUSEMOVE, 0, 150, 20));
    // The left button went down elsewhere: nothing to turn from.
    EXPECT_FALSE(Send(arcball, WM_MOUSEMOVE, MK_LBUTTON, 150, 20));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&arcball.GetRotationMatrix()));
    EXPECT_TRUE(D3DXMatrixIsIdentity(&arcball.GetTranslationMatrix()));
}

} // namespace arc_ball_controller_test
