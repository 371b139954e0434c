// Curves drawn straight through the device: one line draw in the texture
// factor's colour, with the states restored afterwards.
#include "Units/CurveDraw.h"
#include "Units/Spline.h"

#include "Graphics/ProcessCacheTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace UnitsTest::curve_draw_test {
namespace {

// Each test starts inside an open scene with the draw log emptied, so the draw counts below hold
// only that test's draws; the scene is ended before the base fixture tears down.
class CurveDrawTest : public ProcessCacheTest
{
protected:
    void SetUp() override
    {
        ProcessCacheTest::SetUp();
        m_Device.BeginScene();
        m_Device.ClearDraws();
    }
    void TearDown() override
    {
        m_Device.EndScene();
        ProcessCacheTest::TearDown();
    }
};

TEST_F(CurveDrawTest, LineUsesTheClampedColourAndPlainStates)
{
    const DWORD factorBefore = m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR);
    // Components are clamped to 0..1 and scaled by 255 before packing as ARGB: alpha 1 gives FF,
    // red 2 clamps to FF, green 0.5 gives 127.5, truncated to 7F, and blue -1 clamps to 00, hence
    // 0xFFFF7F00.
    const float colour[4] = {2.0f, 0.5f, -1.0f, 1.0f};
    DrawCurveLine(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(1, 2, 3), colour);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    const TestSupport::CFakeDraw& draw = m_Device.Draws()[0];
    EXPECT_EQ(draw.primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(draw.primitiveCount, 1u);
    EXPECT_EQ(draw.fvf, DWORD(D3DFVF_XYZ));
    EXPECT_EQ(draw.vertexShader, nullptr);
    EXPECT_EQ(draw.renderStates[D3DRS_TEXTUREFACTOR], 0xFFFF7F00u);
    EXPECT_EQ(draw.renderStates[D3DRS_ALPHABLENDENABLE], DWORD(FALSE));
    EXPECT_EQ(draw.stageStates[0][D3DTSS_COLORARG1], DWORD(D3DTA_TFACTOR));
    EXPECT_EQ(draw.stageStates[1][D3DTSS_COLOROP], DWORD(D3DTOP_DISABLE));
    // An identity world matrix means the endpoints are drawn as given, with no transform of their
    // own.
    EXPECT_FLOAT_EQ(draw.world._11, 1.0f);
    EXPECT_FLOAT_EQ(draw.world._41, 0.0f);
    ASSERT_EQ(draw.vertexData.size(), 2 * sizeof(D3DXVECTOR3));
    D3DXVECTOR3 end;
    // The vertex data holds two bare XYZ positions; the second is the line's end.
    std::memcpy(&end, draw.vertexData.data() + sizeof(D3DXVECTOR3), sizeof end);
    EXPECT_EQ(end, D3DXVECTOR3(1, 2, 3));
    // The texture factor set for the draw is put back afterwards.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_TEXTUREFACTOR), factorBefore);
}

TEST_F(CurveDrawTest, PiecesAndDirectionsDrawTheirSegments)
{
    CatmullRomSegment piece;
    // Repeating the first and last points makes the piece run straight from (0,0,0) to (10,0,0); 5
    // intervals give a strip of 5 lines.
    piece.Set(D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(0, 0, 0), D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(10, 0, 0));
    const float colour[4] = {1, 1, 1, 1};
    DrawCatmullRomSegment(piece, 5, colour);
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    EXPECT_EQ(m_Device.Draws()[0].primitiveType, D3DPT_LINESTRIP);
    EXPECT_EQ(m_Device.Draws()[0].primitiveCount, 5u);

    CSpline spline;
    spline.AddPoint(D3DXVECTOR3(0, 0, 0));
    spline.AddPoint(D3DXVECTOR3(0, 10, 0));
    DrawSplineDirection(spline, 0, 2.0f, colour);
    // Index 7 is beyond the two-point spline, so this call adds no draw and only two draws are
    // recorded.
    DrawSplineDirection(spline, 7, 2.0f, colour);
    ASSERT_EQ(m_Device.Draws().size(), 2u);
    D3DXVECTOR3 tip;
    std::memcpy(&tip, m_Device.Draws()[1].vertexData.data() + sizeof(D3DXVECTOR3), sizeof tip);
    // Draw 1 comes from index 0: its tip lies 2 units along the spline's +y direction.
    EXPECT_NEAR(tip.y, 2.0f, 1e-3f);
}

} // namespace
} // namespace UnitsTest::curve_draw_test
