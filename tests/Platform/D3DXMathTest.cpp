/*
 * Tests the D3DX math functions against known results: matrix products and inverses, rotations,
 * view and projection matrices, point transforms, decomposition, reflection and shadows, viewport
 * projection, quaternions, vector curves, planes, ray and bound queries, half floats and colours.
 * Most tests are tables of inputs and expected outputs. Coord applies a matrix with a divide by w,
 * and Near compares any all-float record as a flat array. Many cases also check that the output
 * may alias an input, and that a failing call returns null or an error while leaving its output as
 * it was.
 */
#include "Platform/D3DX/D3DXMath.h"

#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <limits>
#include <sstream>

namespace d3_dx_math_test {

namespace {

constexpr float kPi = D3DX_PI;
constexpr float kHalfPi = D3DX_PI / 2;

// Compares any of the float records component by component.
template <class T>
::testing::AssertionResult Near(const T& actual, const T& expected, float eps = 1e-5f)
{
    // T must consist only of floats with no padding; the bytes are copied into float arrays, so
    // matrices, vectors, quaternions, planes and colours all compare the same way.
    static_assert(sizeof(T) % sizeof(float) == 0);
    constexpr int n = sizeof(T) / sizeof(float);
    float a[n], e[n];
    std::memcpy(a, &actual, sizeof a);
    std::memcpy(e, &expected, sizeof e);
    bool ok = true;
    for (int i = 0; i < n; ++i)
        ok = ok && std::fabs(a[i] - e[i]) <= eps;
    if (ok)
        return ::testing::AssertionSuccess();
    // On failure both value lists are printed in full, so the message shows which component
    // differs.
    std::ostringstream text;
    text << "got (";
    for (int i = 0; i < n; ++i)
        text << (i ? ", " : "") << a[i];
    text << ") expected (";
    for (int i = 0; i < n; ++i)
        text << (i ? ", " : "") << e[i];
    return ::testing::AssertionFailure() << text.str() << ")";
}

D3DXMATRIX Identity()
{
    D3DXMATRIX m;
    // D3DX functions return their output pointer, so each builder dereferences the result
    // directly.
    return *D3DXMatrixIdentity(&m);
}

D3DXVECTOR3 Coord(const D3DXVECTOR3& v, const D3DXMATRIX& m)
{
    D3DXVECTOR3 r;
    return *D3DXVec3TransformCoord(&r, &v, &m);
}

// Named matrix builders for the tables below.
D3DXMATRIX RotX(float a) { D3DXMATRIX m; return *D3DXMatrixRotationX(&m, a); }
D3DXMATRIX RotY(float a) { D3DXMATRIX m; return *D3DXMatrixRotationY(&m, a); }
D3DXMATRIX RotZ(float a) { D3DXMATRIX m; return *D3DXMatrixRotationZ(&m, a); }
D3DXMATRIX RotAxis(D3DXVECTOR3 v, float a) { D3DXMATRIX m; return *D3DXMatrixRotationAxis(&m, &v, a); }
D3DXMATRIX Ypr(float y, float p, float r) { D3DXMATRIX m; return *D3DXMatrixRotationYawPitchRoll(&m, y, p, r); }
D3DXMATRIX Move(float x, float y, float z) { D3DXMATRIX m; return *D3DXMatrixTranslation(&m, x, y, z); }
D3DXMATRIX Scale(float x, float y, float z) { D3DXMATRIX m; return *D3DXMatrixScaling(&m, x, y, z); }

D3DXMATRIX LookAtLH(D3DXVECTOR3 eye, D3DXVECTOR3 at, D3DXVECTOR3 up)
{
    D3DXMATRIX m;
    return *D3DXMatrixLookAtLH(&m, &eye, &at, &up);
}

// ---------------------------------------------------------------------------
// Matrices
// ---------------------------------------------------------------------------

TEST(D3DXMathMatrix, MultiplyAppliesTheLeftMatrixFirstAndAllowsAliasing)
{
    const D3DXVECTOR3 x(1, 0, 0);
    // Row vectors: v * (A * B) applies A first. (1,0,0) moves to (2,2,3), then a quarter turn
    // about z maps (x,y) to (-y,x), giving (-2,2,3). In the other order it turns to (0,1,0) and
    // then moves to (1,3,3).
    EXPECT_TRUE(Near(Coord(x, Move(1, 2, 3) * RotZ(kHalfPi)), D3DXVECTOR3(-2, 2, 3)));
    EXPECT_TRUE(Near(Coord(x, RotZ(kHalfPi) * Move(1, 2, 3)), D3DXVECTOR3(1, 3, 3)));

    // a is the identity with _12 = 2 and _41 = 3. In a * Scale, row 0 (1,2,0,0) becomes (2,6,0,0)
    // and row 3 becomes (6,0,0,1). In Scale * a, row 0 is 2 * (1,2,0,0) = (2,4,0,0) and row 3
    // stays (3,0,0,1).
    const D3DXMATRIX a(1, 2, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 0, 0, 1);
    const D3DXMATRIX b = Scale(2, 3, 4);
    const D3DXMATRIX ab(2, 6, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 6, 0, 0, 1);
    const D3DXMATRIX ba(2, 4, 0, 0, 0, 3, 0, 0, 0, 0, 4, 0, 3, 0, 0, 1);
    D3DXMATRIX out;
    EXPECT_EQ(D3DXMatrixMultiply(&out, &a, &b), &out);
    EXPECT_TRUE(Near(out, ab));
    out = a;
    // With the output aliasing an input the result must be unchanged, so the product cannot
    // overwrite out before it has read all of it.
    D3DXMatrixMultiply(&out, &out, &b);
    EXPECT_TRUE(Near(out, ab));
    out = a;
    D3DXMatrixMultiply(&out, &b, &out);
    EXPECT_TRUE(Near(out, ba));
    out = a;
    // a * a: row 0 gives (1, 2 + 2, 0, 0) and row 3 gives (3 + 3, 6, 0, 1).
    D3DXMatrixMultiply(&out, &out, &out);
    EXPECT_TRUE(Near(out, D3DXMATRIX(1, 4, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 6, 6, 0, 1)));

    D3DXMatrixTranspose(&out, &a);
    D3DXMatrixTranspose(&out, &out);
    EXPECT_EQ(out, a);
    // MultiplyTranspose stores the transpose of a * b, so its (1,0) entry is ab's (0,1).
    D3DXMatrixMultiplyTranspose(&out, &a, &b);
    EXPECT_EQ(out(1, 0), ab(0, 1));
}

TEST(D3DXMathMatrix, InverseTimesOriginalIsIdentityWithDeterminant)
{
    // Rotation and translation contribute a determinant of 1, so the scale factors alone give 2 *
    // 4 * 0.5 = 4 and 2 * 3 * 1 = 6.
    const struct
    {
        D3DXMATRIX m;
        float det;
    } cases[] = {
        {Identity(), 1.0f},
        {Scale(2, 4, 0.5f), 4.0f},
        {Scale(2, 3, 1) * RotY(0.7f) * Move(5, -2, 9), 6.0f},
        {D3DXMATRIX(2, 0, 0, 1, 0, 3, 0, 0, 0, 0, 1, 0, 1, 0, 0, 1), 3.0f},
        {D3DXMATRIX(1, 2, 3, 4, 0, 1, 4, 2, 5, 6, 0, 1, 1, 0, 2, 3), 80.0f}, // cofactor expansion by hand
    };
    for (const auto& c : cases) {
        D3DXMATRIX inv;
        // det starts at -1, so the test sees that the inverse wrote it.
        float det = -1.0f;
        ASSERT_EQ(D3DXMatrixInverse(&inv, &det, &c.m), &inv);
        EXPECT_NEAR(det, c.det, 1e-4f);
        EXPECT_NEAR(det, D3DXMatrixDeterminant(&c.m), 1e-4f);
        EXPECT_TRUE(Near(c.m * inv, Identity(), 1e-5f));
        EXPECT_TRUE(Near(inv * c.m, Identity(), 1e-5f));

        D3DXMATRIX inPlace = c.m;
        D3DXMatrixInverse(&inPlace, nullptr, &inPlace);
        // Inverting in place must match the separate result exactly (tolerance 0).
        EXPECT_TRUE(Near(inPlace, inv, 0.0f));
    }
    // Two equal rows: no inverse, the output stays as it was.
    const D3DXMATRIX singular(1, 2, 3, 4, 1, 2, 3, 4, 0, 0, 1, 0, 0, 0, 0, 1);
    D3DXMATRIX out = Scale(7, 7, 7);
    float det = -1.0f;
    // A singular matrix gives null and a determinant of 0, and the output keeps its old value.
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    EXPECT_EQ(out, Scale(7, 7, 7));
}

TEST(D3DXMathMatrix, RotationsTurnTheAxesTheDocumentedWay)
{
    // Each case sends one axis through a quarter turn, or a third turn for (1,1,1) which cycles x
    // to y. RotAxis normalises its axis, so (0,0,5) acts like (0,0,1). The combined yaw-pitch-roll
    // cases show that roll applies first, then pitch, then yaw.
    const struct
    {
        const char* name;
        D3DXMATRIX m;
        D3DXVECTOR3 in, out;
    } cases[] = {
        {"X", RotX(kHalfPi), {0, 1, 0}, {0, 0, 1}},
        {"Y", RotY(kHalfPi), {0, 0, 1}, {1, 0, 0}},
        {"Z", RotZ(kHalfPi), {1, 0, 0}, {0, 1, 0}},
        {"axis z, not unit", RotAxis({0, 0, 5}, kHalfPi), {1, 0, 0}, {0, 1, 0}},
        {"axis (1,1,1) 120 deg", RotAxis({1, 1, 1}, 2 * kPi / 3), {1, 0, 0}, {0, 1, 0}},
        {"yaw", Ypr(kHalfPi, 0, 0), {0, 0, 1}, {1, 0, 0}},
        {"pitch", Ypr(0, kHalfPi, 0), {0, 1, 0}, {0, 0, 1}},
        {"roll", Ypr(0, 0, kHalfPi), {1, 0, 0}, {0, 1, 0}},
        {"pitch then yaw", Ypr(kHalfPi, kHalfPi, 0), {0, 1, 0}, {1, 0, 0}},
        {"roll then pitch", Ypr(0, kHalfPi, kHalfPi), {1, 0, 0}, {0, 0, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(Coord(c.in, c.m), c.out));
        // The same rotation as a quaternion.
        D3DXQUATERNION q;
        D3DXMATRIX fromQ;
        D3DXQuaternionRotationMatrix(&q, &c.m);
        // The quaternion taken from a rotation matrix must have unit length and rebuild the same
        // matrix.
        EXPECT_NEAR(D3DXQuaternionLength(&q), 1.0f, 1e-5f);
        EXPECT_TRUE(Near(*D3DXMatrixRotationQuaternion(&fromQ, &q), c.m));
    }
}

TEST(D3DXMathMatrix, ViewAndProjectionMapKnownPointsToClipSpace)
{
    D3DXMATRIX persp, perspRH, viewRH, m;
    // Quarter-turn vertical field of view, aspect 2, near 1, far 9, with the eye at z = -5, so
    // view depth is z + 5. Depth maps to 9/8 * (d - 1) / d: the origin at d = 5 gives 0.9 and d =
    // 2 gives 0.5625. x is halved by the aspect, so (2,1) at d = 1 reaches (1,1).
    D3DXMatrixPerspectiveFovLH(&persp, kHalfPi, 2.0f, 1.0f, 9.0f);
    const D3DXMATRIX camera = LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0}) * persp;
    const D3DXVECTOR3 eyeRH(0, 0, 5), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtRH(&viewRH, &eyeRH, &at, &up);
    D3DXMatrixPerspectiveFovRH(&perspRH, kHalfPi, 2.0f, 1.0f, 9.0f);
    // A left-handed look-at toward +x has right = up x forward = (0,0,-1), hence the -z case. The
    // right-handed camera at z = +5 sees (2,1,4) at depth 1. The off-centre frustum spans x from
    // -1 to 3 at the near plane, and from -9 to 27 at depth 9. Ortho depth is (z - 1) / 8.
    const struct
    {
        const char* name;
        D3DXMATRIX m;
        D3DXVECTOR3 in, ndc;
    } cases[] = {
        {"near plane centre", camera, {0, 0, -4}, {0, 0, 0}},
        {"origin", camera, {0, 0, 0}, {0, 0, 0.9f}},
        {"far plane centre", camera, {0, 0, 4}, {0, 0, 1}},
        {"near top right", camera, {2, 1, -4}, {1, 1, 0}},
        {"bottom left at depth 2", camera, {-4, -2, -3}, {-1, -1, 0.5625f}},
        {"looking down +x: ahead", LookAtLH({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {5, 0, 0}, {0, 0, 5}},
        {"looking down +x: -z is right", LookAtLH({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 0, -1}, {1, 0, 0}},
        {"looking down +x: up", LookAtLH({0, 0, 0}, {1, 0, 0}, {0, 1, 0}), {0, 2, 0}, {0, 2, 0}},
        {"RH origin", viewRH * perspRH, {0, 0, 0}, {0, 0, 0.9f}},
        {"RH near top right", viewRH * perspRH, {2, 1, 4}, {1, 1, 0}},
        {"perspective w x h", *D3DXMatrixPerspectiveLH(&m, 2, 2, 1, 9), {1, 1, 1}, {1, 1, 0}},
        {"off centre near", *D3DXMatrixPerspectiveOffCenterLH(&m, -1, 3, -1, 1, 1, 9), {3, 1, 1}, {1, 1, 0}},
        {"off centre far", *D3DXMatrixPerspectiveOffCenterLH(&m, -1, 3, -1, 1, 1, 9), {-9, -9, 9}, {-1, -1, 1}},
        {"off centre RH", *D3DXMatrixPerspectiveOffCenterRH(&m, -1, 3, -1, 1, 1, 9), {3, 1, -1}, {1, 1, 0}},
        {"ortho", *D3DXMatrixOrthoLH(&m, 4, 2, 1, 9), {-2, -1, 5}, {-1, -1, 0.5f}},
        {"ortho RH", *D3DXMatrixOrthoRH(&m, 4, 2, 1, 9), {2, 1, -9}, {1, 1, 1}},
        {"ortho off centre", *D3DXMatrixOrthoOffCenterLH(&m, 0, 4, 0, 2, 1, 9), {4, 2, 1}, {1, 1, 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(Near(Coord(c.in, c.m), c.ndc));
    }
    // w carries the view depth.
    D3DXVECTOR4 clip;
    const D3DXVECTOR3 origin(0, 0, 0);
    D3DXVec3Transform(&clip, &origin, &camera);
    // Vec3Transform keeps w undivided; for the left-handed perspective, w is the view depth, 5 for
    // the origin.
    EXPECT_NEAR(clip.w, 5.0f, 1e-5f);
}

TEST(D3DXMathMatrix, TransformCoordDividesByWAndNormalIgnoresTranslation)
{
    D3DXMATRIX m = Identity();
    m._14 = 1; // w = x + 1
    m._41 = 1; // translation x
    const D3DXVECTOR3 v(1, 2, 3);
    D3DXVECTOR4 full;
    D3DXVec3Transform(&full, &v, &m);
    // (1,2,3,1) gives x = 1 + 1 from the translation, y = 2, z = 3 and w = x + 1 = 2; Coord then
    // divides by 2, giving (1,1,1.5).
    EXPECT_TRUE(Near(full, D3DXVECTOR4(2, 2, 3, 2)));
    EXPECT_TRUE(Near(Coord(v, m), D3DXVECTOR3(1, 1, 1.5f)));

    D3DXVECTOR3 io = v;
    EXPECT_EQ(D3DXVec3TransformCoord(&io, &io, &m), &io);
    EXPECT_TRUE(Near(io, D3DXVECTOR3(1, 1, 1.5f)));
    io = v;
    // TransformNormal uses w = 0, so translation is ignored; _14 feeds only the unused w, leaving
    // v unchanged.
    D3DXVec3TransformNormal(&io, &io, &m);
    EXPECT_TRUE(Near(io, v));

    // Interleaved vertices (position + uv), transformed in place.
    struct Vertex
    {
        D3DXVECTOR3 p;
        float u, v;
    } verts[2] = {{{1, 2, 3}, 7, 8}, {{-1, 0, 0}, 9, 10}};
    const D3DXMATRIX move = Move(10, 0, 0);
    // Both strides are sizeof(Vertex), so only positions are rewritten and the uv floats between
    // them stay as they were.
    D3DXVec3TransformCoordArray(&verts[0].p, sizeof(Vertex), &verts[0].p, sizeof(Vertex), &move, 2);
    EXPECT_TRUE(Near(verts[0].p, D3DXVECTOR3(11, 2, 3)));
    EXPECT_TRUE(Near(verts[1].p, D3DXVECTOR3(9, 0, 0)));
    EXPECT_EQ(verts[1].u, 9.0f);
}

TEST(D3DXMathMatrix, TransformationAndDecomposeAgree)
{
    D3DXQUATERNION rz;
    const D3DXVECTOR3 zAxis(0, 0, 1), scaling(2, 2, 2), centre(1, 0, 0), move(0, 0, 5);
    D3DXQuaternionRotationAxis(&rz, &zAxis, kHalfPi);
    D3DXMATRIX m;
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, &centre, &rz, &move);
    // (2,0,0) scaled to (4,0,0), turned a quarter about (1,0,0) to (1,3,0), moved.
    EXPECT_TRUE(Near(Coord({2, 0, 0}, m), D3DXVECTOR3(1, 3, 5)));
    D3DXMATRIX affine;
    // The affine form with uniform scale 2, the same rotation centre and the same translation must
    // build the same matrix.
    D3DXMatrixAffineTransformation(&affine, 2.0f, &centre, &rz, &move);
    EXPECT_TRUE(Near(affine, m));

    // Scaling along axes turned 90 degrees about z: x and y scales swap.
    const D3DXVECTOR3 stretch(3, 1, 1);
    D3DXMatrixTransformation(&m, nullptr, &rz, &stretch, nullptr, nullptr, nullptr);
    EXPECT_TRUE(Near(Coord({1, 1, 0}, m), D3DXVECTOR3(1, 3, 0)));
    // With every argument null, the result is the identity.
    D3DXMatrixTransformation(&m, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    EXPECT_TRUE(D3DXMatrixIsIdentity(&m));

    const D3DXVECTOR2 centre2(1, 0), scaling2(2, 2);
    // The 2D form works in the xy plane: (2,0) scales to (4,0), turns about (1,0) to (1,3), and z
    // = 7 passes through.
    D3DXMatrixTransformation2D(&m, nullptr, 0.0f, &scaling2, &centre2, kHalfPi, nullptr);
    EXPECT_TRUE(Near(Coord({2, 0, 7}, m), D3DXVECTOR3(1, 3, 7)));

    const struct
    {
        D3DXMATRIX m;
        D3DXVECTOR3 scale;
    } cases[] = {
        {Scale(2, 3, 4) * Ypr(0.3f, -1.1f, 2.0f) * Move(1, 2, 3), {2, 3, 4}},
        {Scale(-2, 3, 4) * RotX(0.5f) * Move(1, 2, 3), {-2, 3, 4}}, // a mirror
    };
    for (const auto& c : cases) {
        D3DXVECTOR3 scale, translation;
        D3DXQUATERNION rotation;
        ASSERT_EQ(D3DXMatrixDecompose(&scale, &rotation, &translation, &c.m), S_OK);
        EXPECT_TRUE(Near(scale, c.scale));
        EXPECT_TRUE(Near(translation, D3DXVECTOR3(1, 2, 3)));
        D3DXMATRIX rebuilt;
        D3DXMatrixTransformation(&rebuilt, nullptr, nullptr, &scale, nullptr, &rotation, &translation);
        // Rebuilding from the decomposed parts must give the original matrix.
        EXPECT_TRUE(Near(rebuilt, c.m, 1e-5f));
    }
    D3DXVECTOR3 scale(9, 9, 9), translation;
    D3DXQUATERNION rotation;
    const D3DXMATRIX flat = Scale(1, 0, 1);
    // A zero scale axis makes decomposition fail with E_FAIL, and the scale output keeps its old
    // value.
    EXPECT_EQ(D3DXMatrixDecompose(&scale, &rotation, &translation, &flat), E_FAIL);
    EXPECT_EQ(scale, D3DXVECTOR3(9, 9, 9));
}

TEST(D3DXMathMatrix, ReflectAndShadowProjectPoints)
{
    // The plane is normalised to y = 1; (1,3,2) lies 2 above it and reflects to 2 below, at
    // (1,-1,2).
    const D3DXPLANE yIsOne(0, 2, 0, -2); // not normalised on purpose
    D3DXMATRIX m;
    D3DXMatrixReflect(&m, &yIsOne);
    EXPECT_TRUE(Near(Coord({1, 3, 2}, m), D3DXVECTOR3(1, -1, 2)));
    const D3DXVECTOR3 up(0, 1, 0);
    D3DXVECTOR3 n;
    EXPECT_TRUE(Near(*D3DXVec3TransformNormal(&n, &up, &m), D3DXVECTOR3(0, -1, 0)));

    const D3DXPLANE ground(0, 1, 0, 0);
    const D3DXVECTOR4 sun(0, 1, 0, 0), lamp(0, 10, 0, 1);
    // A directional light (w = 0) straight up projects points straight down. The point light at
    // (0,10,0) casts (1,5,0) along its ray to y = 0 at x = 1 * 10 / (10 - 5) = 2.
    D3DXMatrixShadow(&m, &sun, &ground);
    EXPECT_TRUE(Near(Coord({1, 5, 2}, m), D3DXVECTOR3(1, 0, 2)));
    D3DXMatrixShadow(&m, &lamp, &ground);
    EXPECT_TRUE(Near(Coord({1, 5, 0}, m), D3DXVECTOR3(2, 0, 0)));
}

TEST(D3DXMathMatrix, ProjectAndUnprojectUseTheViewport)
{
    struct Viewport
    {
        DWORD X, Y, Width, Height;
        float MinZ, MaxZ;
    } vp = {10, 20, 200, 100, 0.0f, 1.0f};
    D3DXMATRIX proj;
    D3DXMatrixPerspectiveFovLH(&proj, kHalfPi, 2.0f, 1.0f, 9.0f);
    const D3DXMATRIX view = LookAtLH({0, 0, -5}, {0, 0, 0}, {0, 1, 0});
    const D3DXMATRIX world = Move(0, 0, -4);
    // Screen x is X + (ndc.x + 1) / 2 * Width and y is Y + (1 - ndc.y) / 2 * Height. The world
    // origin, at object (0,0,4), has ndc (0,0,0.9), so x = 10 + 100 = 110, y = 20 + 50 = 70 and z
    // = 0.9.
    const struct
    {
        D3DXVECTOR3 object, screen;
    } cases[] = {
        {{0, 0, 4}, {110, 70, 0.9f}}, // the world origin
        {{2, 1, 0}, {210, 20, 0}},    // near plane, top right
        {{-2, -1, 0}, {10, 120, 0}},  // near plane, bottom left
    };
    for (const auto& c : cases) {
        D3DXVECTOR3 s, back;
        D3DXVec3Project(&s, &c.object, &vp, &proj, &view, &world);
        EXPECT_TRUE(Near(s, c.screen, 1e-4f));
        ASSERT_EQ(D3DXVec3Unproject(&back, &s, &vp, &proj, &view, &world), &back);
        EXPECT_TRUE(Near(back, c.object, 1e-4f));
    }
    const D3DXMATRIX zero;
    D3DXVECTOR3 out(1, 2, 3);
    // An all-zero projection cannot be inverted, so Unproject returns null; a null world matrix is
    // accepted.
    EXPECT_EQ(D3DXVec3Unproject(&out, &cases[0].screen, &vp, &zero, &view, nullptr), nullptr);
}

// ---------------------------------------------------------------------------
// Quaternions
// ---------------------------------------------------------------------------

TEST(D3DXMathQuaternion, MatrixRoundTripsOnEveryBranch)
{
    // Half turns have a trace of -1 and exercise the x, y and z branches.
    const D3DXMATRIX cases[] = {RotX(0.3f), RotX(kPi), RotY(kPi), RotZ(kPi), RotAxis({1, 2, 3}, 2.5f),
                                Ypr(1, 2, 3), Identity()};
    for (const D3DXMATRIX& m : cases) {
        D3DXQUATERNION q;
        D3DXMATRIX back;
        D3DXQuaternionRotationMatrix(&q, &m);
        EXPECT_TRUE(Near(*D3DXMatrixRotationQuaternion(&back, &q), m));
    }
    D3DXQUATERNION q;
    const D3DXVECTOR3 zAxis(0, 0, 1);
    D3DXQuaternionRotationAxis(&q, &zAxis, kHalfPi);
    // A quarter turn about z is (0, 0, sin(pi/4), cos(pi/4)), that is, sqrt(1/2) in the last two
    // places.
    EXPECT_TRUE(Near(q, D3DXQUATERNION(0, 0, std::sqrt(0.5f), std::sqrt(0.5f))));

    const float y = 0.4f, p = -1.3f, r = 2.2f;
    D3DXMATRIX fromQ;
    D3DXQuaternionRotationYawPitchRoll(&q, y, p, r);
    EXPECT_TRUE(Near(*D3DXMatrixRotationQuaternion(&fromQ, &q), Ypr(y, p, r)));
}

TEST(D3DXMathQuaternion, MultiplyFollowsMatrixOrderAndInverseUndoes)
{
    D3DXQUATERNION q1, q2, q12;
    const D3DXVECTOR3 a1(1, 0, 0), a2(0, 1, 1);
    D3DXQuaternionRotationAxis(&q1, &a1, 0.8f);
    D3DXQuaternionRotationAxis(&q2, &a2, -1.9f);
    D3DXQuaternionMultiply(&q12, &q1, &q2);
    D3DXMATRIX m1, m2, m12;
    D3DXMatrixRotationQuaternion(&m1, &q1);
    D3DXMatrixRotationQuaternion(&m2, &q2);
    // The quaternion product q1 * q2 matches the matrix product m1 * m2, with q1 applied first.
    EXPECT_TRUE(Near(*D3DXMatrixRotationQuaternion(&m12, &q12), m1 * m2));

    D3DXQUATERNION io = q1;
    D3DXQuaternionMultiply(&io, &io, &q2);
    EXPECT_TRUE(Near(io, q12));
    EXPECT_TRUE(Near(q1 * q2, q12));

    // The inverse divides the conjugate by the squared length, so a length-3 quaternion still
    // multiplies back to the identity.
    const D3DXQUATERNION notUnit = q2 * 3.0f;
    D3DXQUATERNION inv, product, id;
    D3DXQuaternionInverse(&inv, &notUnit);
    D3DXQuaternionMultiply(&product, &notUnit, &inv);
    EXPECT_TRUE(Near(product, *D3DXQuaternionIdentity(&id)));

    D3DXVECTOR3 axis;
    float angle = 0;
    D3DXQuaternionToAxisAngle(&q2, &axis, &angle);
    EXPECT_NEAR(angle, 1.9f, 1e-5f); // the axis comes back negated instead
    D3DXVec3Normalize(&axis, &axis);
    EXPECT_TRUE(Near(axis, D3DXVECTOR3(0, -std::sqrt(0.5f), -std::sqrt(0.5f))));

    D3DXQUATERNION ln, back;
    // Ln followed by Exp must give back the unit quaternion.
    D3DXQuaternionExp(&back, D3DXQuaternionLn(&ln, &q12));
    EXPECT_TRUE(Near(back, q12));
}

TEST(D3DXMathQuaternion, SlerpTakesTheShortArc)
{
    D3DXQUATERNION id, quarter, eighth, mid;
    const D3DXVECTOR3 zAxis(0, 0, 1);
    D3DXQuaternionIdentity(&id);
    D3DXQuaternionRotationAxis(&quarter, &zAxis, kHalfPi);
    D3DXQuaternionRotationAxis(&eighth, &zAxis, kHalfPi / 2);
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&mid, &id, &quarter, 0.5f), eighth));
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&mid, &id, &quarter, 0.0f), id));
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&mid, &id, &quarter, 1.0f), quarter));
    // -quarter is the same rotation; the result must still be the eighth turn.
    const D3DXQUATERNION negated = -quarter;
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&mid, &id, &negated, 0.5f), eighth));
    // Equal inputs must not divide by sin(0).
    EXPECT_TRUE(Near(*D3DXQuaternionSlerp(&mid, &quarter, &quarter, 0.3f), quarter));
    mid = id;
    // Slerp must also work with the output aliasing its first input.
    D3DXQuaternionSlerp(&mid, &mid, &quarter, 0.5f);
    EXPECT_TRUE(Near(mid, eighth));

    D3DXQUATERNION zero, n;
    // Normalising a zero quaternion gives zero, not NaN.
    EXPECT_TRUE(Near(*D3DXQuaternionNormalize(&n, &zero), zero));
}

// ---------------------------------------------------------------------------
// Vectors
// ---------------------------------------------------------------------------

TEST(D3DXMathVector, NormalizeCrossAndCurves)
{
    D3DXVECTOR3 v3;
    const D3DXVECTOR3 zero3;
    // Zero vectors of 2, 3 and 4 components all normalise to zero.
    EXPECT_EQ(*D3DXVec3Normalize(&v3, &zero3), zero3);
    D3DXVECTOR2 v2;
    const D3DXVECTOR2 zero2;
    EXPECT_EQ(*D3DXVec2Normalize(&v2, &zero2), zero2);
    D3DXVECTOR4 v4;
    const D3DXVECTOR4 zero4;
    EXPECT_EQ(*D3DXVec4Normalize(&v4, &zero4), zero4);
    v3 = D3DXVECTOR3(3, 0, 4);
    EXPECT_TRUE(Near(*D3DXVec3Normalize(&v3, &v3), D3DXVECTOR3(0.6f, 0, 0.8f)));

    D3DXVECTOR3 x(1, 0, 0), y(0, 1, 0);
    EXPECT_EQ(*D3DXVec3Cross(&v3, &x, &y), D3DXVECTOR3(0, 0, 1));
    D3DXVec3Cross(&x, &x, &y); // out aliases the first input
    EXPECT_EQ(x, D3DXVECTOR3(0, 0, 1));

    const D3DXVECTOR4 e1(1, 0, 0, 0), e2(0, 1, 0, 0), e3(0, 0, 1, 0), u(1, 2, 3, 4), w(-2, 0, 5, 1);
    // The four-component cross of three vectors is orthogonal to all three; e1, e2, e3 giving
    // (0,0,0,-1) fixes its sign.
    EXPECT_EQ(*D3DXVec4Cross(&v4, &e1, &e2, &e3), D3DXVECTOR4(0, 0, 0, -1));
    D3DXVec4Cross(&v4, &u, &w, &e2);
    EXPECT_NEAR(D3DXVec4Dot(&v4, &u), 0.0f, 1e-5f);
    EXPECT_NEAR(D3DXVec4Dot(&v4, &w), 0.0f, 1e-5f);
    EXPECT_NEAR(D3DXVec4Dot(&v4, &e2), 0.0f, 1e-5f);

    // Hermite with matching unit tangents along a unit step is the straight line.
    const D3DXVECTOR3 o(0, 0, 0), one(1, 0, 0), t(1, 0, 0);
    EXPECT_TRUE(Near(*D3DXVec3Hermite(&v3, &o, &t, &one, &t, 0.25f), D3DXVECTOR3(0.25f, 0, 0)));
    const D3DXVECTOR3 p0(-1, 1, 0), p1(0, 0, 0), p2(1, 2, 0), p3(5, 5, 5);
    EXPECT_TRUE(Near(*D3DXVec3CatmullRom(&v3, &p0, &p1, &p2, &p3, 0.0f), p1));
    EXPECT_TRUE(Near(*D3DXVec3CatmullRom(&v3, &p0, &p1, &p2, &p3, 1.0f), p2));
    // Tangent at p1 is (p2 - p0) / 2 = (1, 0.5, 0): first order, s = 0.001.
    D3DXVec3CatmullRom(&v3, &p0, &p1, &p2, &p3, 0.001f);
    EXPECT_TRUE(Near(v3 / 0.001f, D3DXVECTOR3(1, 0.5f, 0), 1e-2f));

    const D3DXVECTOR3 a(0, 0, 0), b(4, 0, 0), c(0, 4, 0);
    // Barycentric: a + f(b - a) + g(c - a) = (1,0,0) + (0,2,0) = (1,2,0).
    EXPECT_TRUE(Near(*D3DXVec3BaryCentric(&v3, &a, &b, &c, 0.25f, 0.5f), D3DXVECTOR3(1, 2, 0)));
    // Lerp: b + 0.25(c - b) = (4,0,0) + (-1,1,0) = (3,1,0).
    EXPECT_TRUE(Near(*D3DXVec3Lerp(&v3, &b, &c, 0.25f), D3DXVECTOR3(3, 1, 0)));
    // Minimize and Maximize work component by component, mixing components from both inputs.
    EXPECT_EQ(*D3DXVec3Minimize(&v3, &p0, &p2), D3DXVECTOR3(-1, 1, 0));
    EXPECT_EQ(*D3DXVec3Maximize(&v3, &p0, &p2), D3DXVECTOR3(1, 2, 0));
}

// ---------------------------------------------------------------------------
// Planes
// ---------------------------------------------------------------------------

TEST(D3DXMathPlane, FromPointsIntersectAndTransform)
{
    const float k = 1.0f / std::sqrt(3.0f);
    const struct
    {
        D3DXVECTOR3 v1, v2, v3;
        D3DXPLANE plane;
    } cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}},
        {{0, 0, 2}, {0, 1, 2}, {1, 0, 2}, {0, 0, -1, 2}},
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {k, k, k, -k}},
    };
    // The normal is (v2 - v1) x (v3 - v1), normalised. x x y gives +z through the origin; y x x
    // gives -z, and -z + 2 = 0 passes through z = 2.
    for (const auto& c : cases) {
        D3DXPLANE p;
        EXPECT_TRUE(Near(*D3DXPlaneFromPoints(&p, &c.v1, &c.v2, &c.v3), c.plane));
    }
    D3DXPLANE p;
    const D3DXVECTOR3 point(1, 2, 3), normal(0, 2, 0);
    // FromPointNormal does not normalise: d = -(normal . point) = -(2 * 2) = -4; Normalize then
    // divides all four terms by 2.
    EXPECT_EQ(*D3DXPlaneFromPointNormal(&p, &point, &normal), D3DXPLANE(0, 2, 0, -4));
    EXPECT_EQ(*D3DXPlaneNormalize(&p, &p), D3DXPLANE(0, 1, 0, -2));
    const D3DXPLANE none;
    // An all-zero plane normalises to zero.
    EXPECT_EQ(*D3DXPlaneNormalize(&p, &none), none);

    // The line, not the segment: (2,2,2) lies beyond v2.
    const D3DXPLANE zIsTwo(0, 0, 1, -2);
    const D3DXVECTOR3 v1(0, 0, 0), v2(1, 1, 1), flat(1, 1, 0);
    D3DXVECTOR3 hit(7, 7, 7);
    // t = -(d + n . v1) / (n . (v2 - v1)) = 2 / 1 = 2, giving (2,2,2). The flat direction has n .
    // dir = 0, so there is no hit, the result is null and hit keeps its old value.
    EXPECT_TRUE(Near(*D3DXPlaneIntersectLine(&hit, &zIsTwo, &v1, &v2), D3DXVECTOR3(2, 2, 2)));
    hit = D3DXVECTOR3(7, 7, 7);
    EXPECT_EQ(D3DXPlaneIntersectLine(&hit, &zIsTwo, &v1, &flat), nullptr);
    EXPECT_EQ(hit, D3DXVECTOR3(7, 7, 7));

    // Moving the plane y = 1 up by 3 takes the inverse transpose of the move.
    D3DXMATRIX it = Move(0, 3, 0);
    D3DXMatrixInverse(&it, nullptr, &it);
    D3DXMatrixTranspose(&it, &it);
    p = D3DXPLANE(0, 1, 0, -1);
    // The plane y = 1 becomes y = 4 under the inverse transpose of the upward move by 3.
    EXPECT_TRUE(Near(*D3DXPlaneTransform(&p, &p, &it), D3DXPLANE(0, 1, 0, -4)));
    const D3DXVECTOR3 onIt(5, 4, -2);
    EXPECT_NEAR(D3DXPlaneDotCoord(&p, &onIt), 0.0f, 1e-6f);
}

// ---------------------------------------------------------------------------
// Ray queries and bounds
// ---------------------------------------------------------------------------

TEST(D3DXMathGeometry, IntersectTriReportsBarycentricsAndDistance)
{
    const D3DXVECTOR3 p0(0, 0, 0), p1(1, 0, 0), p2(0, 1, 0);
    // u and v are the barycentric weights of p1 and p2. The distance is measured in lengths of
    // dir, so a dir twice as long gives 1. Back faces count as hits.
    const struct
    {
        const char* name;
        D3DXVECTOR3 pos, dir;
        BOOL hit;
        float u, v, dist;
    } cases[] = {
        {"front", {0.25f, 0.5f, -2}, {0, 0, 1}, TRUE, 0.25f, 0.5f, 2},
        {"long direction", {0.25f, 0.5f, -2}, {0, 0, 2}, TRUE, 0.25f, 0.5f, 1},
        {"back face", {0.25f, 0.5f, 2}, {0, 0, -1}, TRUE, 0.25f, 0.5f, 2},
        {"corner p2", {0, 1, -1}, {0, 0, 1}, TRUE, 0, 1, 1},
        {"pointing away", {0.25f, 0.5f, -2}, {0, 0, -1}, FALSE, 0, 0, 0},
        {"beyond the hypotenuse", {0.6f, 0.6f, -2}, {0, 0, 1}, FALSE, 0, 0, 0},
        {"parallel", {0.25f, 0.25f, -1}, {1, 0, 0}, FALSE, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The outputs start at -1, so a hit must write them; for misses they are not checked.
        float u = -1, v = -1, dist = -1;
        ASSERT_EQ(D3DXIntersectTri(&p0, &p1, &p2, &c.pos, &c.dir, &u, &v, &dist), c.hit);
        if (c.hit) {
            EXPECT_NEAR(u, c.u, 1e-6f);
            EXPECT_NEAR(v, c.v, 1e-6f);
            EXPECT_NEAR(dist, c.dist, 1e-6f);
        }
    }
    const D3DXVECTOR3 pos(0.25f, 0.5f, -2), dir(0, 0, 1);
    // Null output pointers are accepted when only a yes or no answer is needed.
    EXPECT_TRUE(D3DXIntersectTri(&p0, &p1, &p2, &pos, &dir, nullptr, nullptr, nullptr));
}

TEST(D3DXMathGeometry, BoundProbesAndBounds)
{
    const D3DXVECTOR3 centre(0, 0, 5), origin(0, 0, 0), inside(0, 0, 5.5f), side(2, 0, 0), tangent(1, 0, 0);
    const D3DXVECTOR3 forward(0, 0, 1), back(0, 0, -1);
    // Unit sphere at (0,0,5). Forward from the origin hits and backward misses. From inside, any
    // direction hits. From x = 2 the ray passes 2 away, while from x = 1 it grazes at exactly the
    // radius, which counts as a hit.
    EXPECT_TRUE(D3DXSphereBoundProbe(&centre, 1, &origin, &forward));
    EXPECT_FALSE(D3DXSphereBoundProbe(&centre, 1, &origin, &back));
    EXPECT_TRUE(D3DXSphereBoundProbe(&centre, 1, &inside, &back));
    EXPECT_FALSE(D3DXSphereBoundProbe(&centre, 1, &side, &forward));
    EXPECT_TRUE(D3DXSphereBoundProbe(&centre, 1, &tangent, &forward));

    const D3DXVECTOR3 lo(1, 1, 1), hi(2, 2, 2), diag(1, 1, 1), away(-1, -1, -1), xOnly(1, 0, 0), mid(1.5f, 1.5f, 1.5f);
    // The box spans 1 to 2 on every axis. The diagonal from the origin enters it; the opposite
    // direction does not; moving along x alone stays at y = z = 0, outside; any direction from
    // inside hits.
    EXPECT_TRUE(D3DXBoxBoundProbe(&lo, &hi, &origin, &diag));
    EXPECT_FALSE(D3DXBoxBoundProbe(&lo, &hi, &origin, &away));
    EXPECT_FALSE(D3DXBoxBoundProbe(&lo, &hi, &origin, &xOnly));
    EXPECT_TRUE(D3DXBoxBoundProbe(&lo, &hi, &mid, &away));

    // Positions inside 20-byte vertices (position + uv).
    struct Vertex
    {
        D3DXVECTOR3 p;
        float u, v;
    } const verts[] = {{{-1, 0, 0}, 0, 0}, {{3, 0, 0}, 0, 0}, {{1, 2, -2}, 0, 0}, {{1, -2, 2}, 0, 0}};
    D3DXVECTOR3 bmin, bmax, c;
    float radius = 0;
    // The 20-byte stride makes the bounds read only the positions.
    ASSERT_EQ(D3DXComputeBoundingBox(&verts[0].p, 4, sizeof(Vertex), &bmin, &bmax), S_OK);
    EXPECT_EQ(bmin, D3DXVECTOR3(-1, -2, -2));
    EXPECT_EQ(bmax, D3DXVECTOR3(3, 2, 2));
    // The expected centre (1,0,0) is both the average of the points and the box middle. The radius
    // comes from the farthest points, (1,2,-2) and (1,-2,2), at sqrt(8).
    ASSERT_EQ(D3DXComputeBoundingSphere(&verts[0].p, 4, sizeof(Vertex), &c, &radius), S_OK);
    EXPECT_TRUE(Near(c, D3DXVECTOR3(1, 0, 0)));
    EXPECT_NEAR(radius, std::sqrt(8.0f), 1e-6f);
    // A zero count is refused with E_INVALIDARG and sets the radius to 0; a null pointer is
    // refused as well.
    EXPECT_EQ(D3DXComputeBoundingSphere(&verts[0].p, 0, sizeof(Vertex), &c, &radius), E_INVALIDARG);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(D3DXComputeBoundingBox(nullptr, 4, sizeof(Vertex), &bmin, &bmax), E_INVALIDARG);
}

// ---------------------------------------------------------------------------
// 16-bit floats and colours
// ---------------------------------------------------------------------------

TEST(D3DXMathFloat16, ConvertsWithRoundingToNearestEven)
{
    const float inf = std::numeric_limits<float>::infinity();
    // 2^-24 is the smallest half denormal (it comes just before the cases). A half has 10 mantissa
    // bits, so 1 + 2^-11 lies halfway between 1 and the next step and rounds to even (0x3C00). 1 +
    // 3 * 2^-11 lies halfway between 0x3C01 and 0x3C02 and goes to the even 0x3C02. 65520 lies
    // halfway to 2^16 and overflows to infinity.
    const float tiny = std::ldexp(1.0f, -24); // smallest half denormal
    const struct
    {
        float in;
        WORD bits;
        bool exact; // converts back to the same float
    } cases[] = {
        {0.0f, 0x0000, true},
        {-0.0f, 0x8000, true},
        {1.0f, 0x3C00, true},
        {-2.0f, 0xC000, true},
        {0.5f, 0x3800, true},
        {1.0f / 3.0f, 0x3555, false},
        {1.0f + std::ldexp(1.0f, -11), 0x3C00, false},     // tie: stays even
        {1.0f + 3 * std::ldexp(1.0f, -11), 0x3C02, false}, // tie: rounds up to even
        {65504.0f, 0x7BFF, true},
        {65519.0f, 0x7BFF, false},
        {65520.0f, 0x7C00, false}, // tie between 65504 and 2^16: overflows
        {1e10f, 0x7C00, false},
        {inf, 0x7C00, true},
        {-inf, 0xFC00, true},
        {std::ldexp(1.0f, -14), 0x0400, true}, // smallest normal
        {1023.5f * tiny, 0x0400, false},       // denormal rounding up into the normals
        {tiny, 0x0001, true},
        {-3 * tiny, 0x8003, true},
        {0.5f * tiny, 0x0000, false},  // tie: to even (zero)
        {1.5f * tiny, 0x0002, false},  // tie: to even (two)
        {1.25f * tiny, 0x0001, false},
        {1e-10f, 0x0000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.in);
        const D3DXFLOAT16 h(c.in);
        EXPECT_EQ(h.value, c.bits);
        if (c.exact) {
            EXPECT_EQ(float(h), c.in);
            // The sign bit is checked separately, because -0.0f == 0.0f would hide a lost sign.
            EXPECT_EQ(std::signbit(float(h)), std::signbit(c.in));
        }
    }
    // NaN keeps an all-ones exponent with a non-zero mantissa, so it does not turn into infinity.
    const D3DXFLOAT16 nan(std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(nan.value & 0x7C00, 0x7C00);
    EXPECT_NE(nan.value & 0x03FF, 0);
    EXPECT_TRUE(std::isnan(float(nan)));

    const float in[3] = {0.25f, -tiny, 2048.0f};
    D3DXFLOAT16 half[3];
    float out[3] = {};
    // The array converters return the destination; all three inputs, 2048 included, are exact in
    // half precision.
    EXPECT_EQ(D3DXFloat32To16Array(half, in, 3), half);
    EXPECT_EQ(D3DXFloat16To32Array(out, half, 3), out);
    EXPECT_EQ(half[1].value, 0x8001);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(out[i], in[i]);
}

TEST(D3DXMathColor, PacksUnpacksAndBlends)
{
    // The DWORD is ARGB: alpha 0x80, red 0xFF, green 0x40, blue 0, so green unpacks as 64/255.
    const D3DXCOLOR c(0x80FF4000u);
    EXPECT_TRUE(Near(c, D3DXCOLOR(1.0f, 64 / 255.0f, 0.0f, 128 / 255.0f)));
    EXPECT_EQ(DWORD(c), 0x80FF4000u);
    // Channels are clamped and rounded when packed: 2 becomes 0xFF, -1 becomes 0, and 0.5 * 255 =
    // 127.5 rounds to 0x80.
    EXPECT_EQ(DWORD(D3DXCOLOR(2.0f, -1.0f, 0.5f, 1.0f)), 0xFFFF0080u);

    const D3DXCOLOR a(0.2f, 0.4f, 0.6f, 0.8f), b(1, 0.5f, 0, 1);
    D3DXCOLOR out;
    EXPECT_TRUE(Near(*D3DXColorModulate(&out, &a, &b), D3DXCOLOR(0.2f, 0.2f, 0, 0.8f)));
    // Lerp at 0.5 averages each channel, alpha included: 0.6, 0.45, 0.3, 0.9.
    EXPECT_TRUE(Near(*D3DXColorLerp(&out, &a, &b, 0.5f), D3DXCOLOR(0.6f, 0.45f, 0.3f, 0.9f)));
    // Negative replaces each colour channel with 1 minus its value and keeps alpha.
    EXPECT_TRUE(Near(*D3DXColorNegative(&out, &a), D3DXCOLOR(0.8f, 0.6f, 0.4f, 0.8f)));
    // Saturation 0 gives grey at the luminance 0.2125 * 1 + 0.7154 * 0.5 + 0.0721 * 0 = 0.5702.
    EXPECT_TRUE(Near(*D3DXColorAdjustSaturation(&out, &b, 0.0f), D3DXCOLOR(0.5702f, 0.5702f, 0.5702f, 1)));
}

} // namespace

} // namespace d3_dx_math_test
