/*
 * Checks ViewCamera's default view and projection, how SetView derives the view, direction, cross
 * and billboard matrices, and that refused SetView and SetProjection calls leave the camera
 * unchanged while each logs one line. The helpers compare vectors and matrices within small
 * tolerances and push points through a matrix with a perspective divide. Each expectation is
 * therefore stated as where known points land, not as raw matrix entries.
 */
#include "Graphics/ViewCamera.h"

#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace view_camera_test {

using TestSupport::LogCapture;

namespace {

void ExpectNear(const D3DXVECTOR3& got, const D3DXVECTOR3& want, const std::string& label)
{
    EXPECT_NEAR(got.x, want.x, 1e-4f) << label;
    EXPECT_NEAR(got.y, want.y, 1e-4f) << label;
    EXPECT_NEAR(got.z, want.z, 1e-4f) << label;
}

// D3DXVec3TransformCoord divides by w, so a projection matrix yields normalised device
// coordinates: depth 0 on the near plane and 1 on the far plane.
D3DXVECTOR3 Point(const D3DXVECTOR3& p, const D3DXMATRIX& m)
{
    D3DXVECTOR3 out;
    D3DXVec3TransformCoord(&out, &p, &m);
    return out;
}

bool SameMatrix(const D3DXMATRIX& a, const D3DXMATRIX& b)
{
    // All 16 entries are compared with an absolute tolerance of 1e-5, because matrices rebuilt
    // through float math rarely match bit for bit.
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f)
                return false;
    return true;
}

} // namespace

TEST(ViewCamera, StartsAtTheOriginLookingAlongZWithAQuarterTurnOfView)
{
    const ViewCamera camera;
    EXPECT_TRUE(SameMatrix(camera.GetViewMatrix(), D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
    // With the identity view, the direction is +z and up is +y, so the cross product (0,0,1) x
    // (0,1,0) gives (-1,0,0).
    ExpectNear(camera.GetCrossVector(), {-1, 0, 0}, "direction x up");
    // Depth 1 is the near plane, 1000 the far one; the field of view is pi/4
    // both ways (aspect 1).
    const D3DXMATRIX& projection = camera.GetProjectionMatrix();
    EXPECT_NEAR(Point({0, 0, 1}, projection).z, 0.0f, 1e-5f);
    EXPECT_NEAR(Point({0, 0, 1000}, projection).z, 1.0f, 1e-5f);
    // Half of the pi/4 field of view is pi/8, so at depth 10 the frustum edge lies at tan(pi/8) *
    // 10, about 4.14, on both axes; with aspect 1 that corner maps to (1,1).
    const float edge = std::tan(D3DX_PI / 8.0f) * 10.0f;
    // The expected z is taken from the centre point at the same depth, so this case pins only x
    // and y.
    ExpectNear(Point({edge, edge, 10}, projection), {1, 1, Point({0, 0, 10}, projection).z}, "frustum corner");
}

TEST(ViewCamera, ViewAndBillboardFollowTheEye)
{
    ViewCamera camera;
    const D3DXVECTOR3 eye(3, 4, -5), at(1, 0, 2), up(0, 1, 0);
    camera.SetView(eye, at, up);
    const D3DXVECTOR3 offset = at - eye;
    const float distance = D3DXVec3Length(&offset);
    ExpectNear(Point(eye, camera.GetViewMatrix()), {0, 0, 0}, "eye");
    // The view puts the eye at the origin and the look-at point straight ahead on +z; here the
    // offset (-2,-4,7) has length sqrt(69), about 8.31.
    ExpectNear(Point(at, camera.GetViewMatrix()), {0, 0, distance}, "look-at point straight ahead");
    ExpectNear(camera.GetViewDirection(), offset / distance, "direction");
    D3DXVECTOR3 cross;
    D3DXVec3Cross(&cross, &camera.GetViewDirection(), &up);
    ExpectNear(camera.GetCrossVector(), cross, "cross");
    // The billboard undoes the view's turn and carries no translation.
    D3DXMATRIX turnBack;
    D3DXMatrixMultiply(&turnBack, &camera.GetBillboardMatrix(), &camera.GetViewMatrix());
    // Clearing the translation row leaves only the rotation product, which must be identity if the
    // billboard is the inverse turn.
    turnBack._41 = turnBack._42 = turnBack._43 = 0.0f;
    EXPECT_TRUE(SameMatrix(turnBack, D3DXMATRIX(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1)));
    ExpectNear(Point({0, 0, 0}, camera.GetBillboardMatrix()), {0, 0, 0}, "billboard translation");
}

TEST(ViewCamera, ImpossibleViewsAndProjectionsAreLoggedAndLeaveTheCameraAsItWas)
{
    ViewCamera camera;
    camera.SetView({0, 0, -10}, {0, 0, 0}, {0, 1, 0});
    camera.SetProjection(D3DX_PI / 3.0f, 1.5f, 0.5f, 200.0f);
    const D3DXMATRIX view = camera.GetViewMatrix();
    const D3DXMATRIX projection = camera.GetProjectionMatrix();

    // Log capture starts here, so the valid setup calls above add nothing to the count below.
    LogCapture log;
    camera.SetView({1, 1, 1}, {1, 1, 1}, {0, 1, 0});  // eye on the look-at point
    camera.SetView({0, 0, 0}, {0, 5, 0}, {0, 1, 0});  // up along the view
    EXPECT_TRUE(SameMatrix(camera.GetViewMatrix(), view));
    ExpectNear(camera.GetEyePoint(), {0, 0, -10}, "eye kept");
    // Each row is field of view, aspect, near, far: zero and pi fields of view, zero aspect, zero
    // near, near equal to far, and a NaN far.
    const float bad[][4] = {{0, 1, 1, 10}, {D3DX_PI, 1, 1, 10}, {1, 0, 1, 10},
                            {1, 1, 0, 10}, {1, 1, 5, 5},        {1, 1, 5, NAN}};
    for (const auto& p : bad)
        camera.SetProjection(p[0], p[1], p[2], p[3]);
    EXPECT_TRUE(SameMatrix(camera.GetProjectionMatrix(), projection));
    // The aspect ratio stays at 1.5 from the last accepted SetProjection.
    EXPECT_FLOAT_EQ(camera.GetAspectRatio(), 1.5f);
    const std::string text = log.Text();
    // The search restarts one character past each hit, so every log line starting with the prefix
    // is counted once.
    std::size_t lines = 0;
    for (std::size_t at = text.find("ViewCamera: no "); at != std::string::npos;
         at = text.find("ViewCamera: no ", at + 1))
        ++lines;
    // Two refused views plus six refused projections give 8 lines.
    EXPECT_EQ(lines, 2u + std::size(bad)) << text;
}

} // namespace view_camera_test
