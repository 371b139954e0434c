/*
 * Exercises CDebugInfo on the fake device of the ProcessCacheTest fixture. Shape helpers append
 * vertices and indices to the world-line and triangle meshes, which the tests read back directly;
 * console lines, labels, graphs and timed messages are queued and reach the device only when
 * Render runs inside a scene, where the recorded draws are counted. Clear empties the queues
 * between cases, and the last test shows the queues stop growing at fixed limits when nothing
 * clears them.
 */
#include "Graphics/DebugInfo.h"
#include "Graphics/ProcessCacheTest.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace debug_info_test {

using namespace TestSupport;

namespace {

using DebugInfoTest = ProcessCacheTest;
// Opaque green, which packs to 0xFF00FF00 in the vertex colour.
const D3DXCOLOR kGreen(0.0f, 1.0f, 0.0f, 1.0f);

D3DXVECTOR3 At(const CDebugInfo::WorldVertex& v)
{
    return D3DXVECTOR3(v.x, v.y, v.z);
}

// Starts far below any real z, so an empty list returns -1e9; the loop below calls it only when a
// shape queued lines.
float MaxZ(const std::vector<CDebugInfo::WorldVertex>& vertices)
{
    float z = -1e9f;
    for (const auto& v : vertices)
        z = std::max(z, v.z);
    return z;
}

} // namespace

TEST_F(DebugInfoTest, ShapesQueueTheirLinesAndTriangles)
{
    CDebugInfo debug;
    const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);

    debug.AddCircle(1.0f, origin, D3DXVECTOR3(0.0f, 0.0f, 1.0f), kGreen);
    // A reference to the live mesh, so after each Clear and add below it shows the current
    // contents.
    const auto& lines = debug.GetWorldLines();
    // 80 indices are 40 segments of two indices each; the circle starts at (-1, 0) on the unit
    // radius, in the plane whose normal is z.
    ASSERT_EQ(lines.GetIndexCount(), 80u);
    EXPECT_NEAR(lines.GetVertices()[0].x, -1.0f, 1e-6f);
    EXPECT_NEAR(lines.GetVertices()[0].y, 0.0f, 1e-6f);
    for (const auto& v : lines.GetVertices()) {
        EXPECT_NEAR(std::hypot(v.x, v.y), 1.0f, 1e-5f);
        EXPECT_EQ(v.z, 0.0f);
        EXPECT_EQ(v.color, 0xFF00FF00u);
    }
    // The last segment closes the circle.
    EXPECT_NEAR(lines.GetVertices()[79].x, -1.0f, 1e-5f);

    struct Case
    {
        const char* shape;
        std::function<void()> add;
        UINT lines;
        float maxZ;
    };
    // maxZ is the highest queued z: half the box's height of 6, the grid's own z of 7, the
    // cylinder's top 3 along z; the grid with no columns queues nothing, so only its count is
    // checked.
    const Case cases[] = {
        {"sphere", [&] { debug.AddSphere(2.0f, origin, kGreen); }, 120, 2.0f},
        {"diamond", [&] { debug.AddDiamond(2.0f, origin, kGreen); }, 12, 1.5f},
        {"box", [&] { debug.AddBox(origin, 2.0f, 4.0f, 6.0f, kGreen); }, 12, 3.0f},
        {"grid of 0 columns", [&] { debug.AddGrid(origin, 4.0f, 4.0f, 0, 3, kGreen); }, 0, 0.0f},
        {"grid 2 x 1", [&] { debug.AddGrid(D3DXVECTOR3(0, 0, 7), 4.0f, 2.0f, 2, 1, kGreen); }, 5, 7.0f},
        {"cone", [&] { debug.AddCone(origin, kGreen); }, 41, 1.0f},
        {"cylinder", [&] { debug.AddCylinder(origin, D3DXVECTOR3(0, 0, 1), 1.0f, 3.0f, true, true, kGreen, 0.0f); },
         400, 3.0f},
    };
    for (const Case& c : cases) {
        debug.Clear();
        c.add();
        // Two indices per line, so the sphere's 120 lines give 240.
        EXPECT_EQ(lines.GetIndexCount(), 2 * c.lines) << c.shape;
        if (c.lines) {
            EXPECT_NEAR(MaxZ(lines.GetVertices()), c.maxZ, 1e-5f) << c.shape;
        }
    }

    debug.Clear();
    const D3DXMATRIX turn(0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 50, 50, 50, 1);  // 90 degrees about z
    // Size (2, 4, 6) gives half extents (1, 2, 3); each corner is turned by the matrix's upper 3 x
    // 3 and moved to the centre (10, 0, 0), so (2, -1, 3) becomes (12, -1, 3).
    debug.AddOrientedBox(D3DXVECTOR3(10, 0, 0), D3DXVECTOR3(2, 4, 6), turn, kGreen);
    ASSERT_EQ(lines.GetIndexCount(), 24u);
    // Corner 0 (-1, -2, 3) turned to (2, -1, 3); the translation is not used.
    EXPECT_EQ(At(lines.GetVertices()[0]), D3DXVECTOR3(12, -1, 3));

    // Added without a Clear: the arrow's head goes to the separate triangle mesh, 18 indices for 6
    // triangles, with its tip one unit beyond the end point (0, 0, 5).
    debug.AddArrow(origin, D3DXVECTOR3(0, 0, 5), kGreen);
    const auto& triangles = debug.GetTriangles();
    EXPECT_EQ(triangles.GetIndexCount(), 18u);
    EXPECT_NEAR(MaxZ(triangles.GetVertices()), 6.0f, 1e-6f);
    EXPECT_EQ(At(triangles.GetVertices()[2]), D3DXVECTOR3(0, 0, 6));  // the tip
}

TEST_F(DebugInfoTest, ConsoleTimedMessagesGraphsAndLabelsGoIntoTheFrame)
{
    CDebugInfo debug;
    ASSERT_EQ(debug.GetLineHeight(), 43);  // the embedded font, as no font file is around
    debug.SetConsole(20, 100, 10);
    debug.AddConsoleLine("first");
    debug.AddConsoleLine("second, longer");
    ASSERT_EQ(debug.GetQueuedText().GetItems().size(), 2u);
    EXPECT_EQ(debug.GetQueuedText().GetItems()[0].m_Y, 100.5f);
    EXPECT_EQ(debug.GetQueuedText().GetItems()[1].m_Y, 110.5f);
    // The console is as wide as its widest line, here the second.
    EXPECT_EQ(debug.GetConsoleWidth(), debug.GetTextWidth("second, longer"));
    EXPECT_GT(debug.GetConsoleWidth(), 0);

    const D3DXMATRIX identity(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1);
    m_pCache->SetTransform(D3DTS_VIEW, &identity);
    m_pCache->SetTransform(D3DTS_PROJECTION, &identity);
    debug.AddLabel(D3DXVECTOR3(0, 0, 0.5f), "top\n\nbottom", kGreen, 1.0f);
    debug.AddLabel(D3DXVECTOR3(0, 0, -0.5f), "behind the camera", kGreen, 1.0f);
    for (float v : {1.0f, 2.0f, 3.0f})
        debug.AddGraphValue("fps", v);
    debug.AddGraph(0, 0, 10, 12, "fps", 1.0f, kGreen, kGreen);
    // Three values and the frame; the newest value stands at the right.
    const auto& screen = debug.GetScreenLines().GetVertices();
    // 14 vertices are 7 line segments, matching the 7 primitives of the first draw in Render.
    ASSERT_EQ(screen.size(), 14u);
    EXPECT_EQ(screen[0].x, 8.0f);
    EXPECT_EQ(screen[0].y, 6.0f);
    EXPECT_EQ(screen[1].y, 3.0f);

    // At 0.2 seconds a frame the 0.5-second message survives the Render calls at 0.2 and 0.4 and
    // is gone after the third, at 0.6.
    GetGlobalTimer()->SetFrameTime(0.2f);
    debug.AddTimedMessage(0.5f, "%d lives", 3);
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    debug.Render();
    // Screen lines, the labels, the console background, the queued texts.
    ASSERT_EQ(m_Device.Draws().size(), 4u);
    EXPECT_EQ(m_Device.Draws()[0].primitiveType, D3DPT_LINELIST);
    EXPECT_EQ(m_Device.Draws()[0].primitiveCount, 7u);
    const auto& labels = debug.GetLabelText().GetItems();
    // The label behind the camera adds no items: the three are the lines of the first label split
    // at each newline, the empty middle one included.
    ASSERT_EQ(labels.size(), 3u);
    EXPECT_EQ(labels[0].m_Text, "top");
    EXPECT_EQ(labels[1].m_Text, "");
    EXPECT_EQ(labels[2].m_Y, 240.5f + 20.0f);
    const CFakeDraw& background = m_Device.Draws()[2];
    ASSERT_EQ(background.method, "DrawPrimitiveUP");
    // Skips two vertices of 28 bytes each to reach the third vertex's floats; corner[1] is its y.
    const float* corner = reinterpret_cast<const float*>(background.vertexData.data() + 2 * 28);
    // Two lines and the timed message: cursor at 130, the bottom 3 below it
    // (quads are drawn half a pixel up-left).
    EXPECT_EQ(corner[1], 133.0f - 0.5f);
    EXPECT_EQ(debug.GetQueuedText().GetItems().back().m_Text, "3 lives");

    // The message shows until the frame times reach its 0.5 seconds.
    debug.Clear();
    debug.Render();
    EXPECT_EQ(debug.GetTimedMessages().size(), 1u);
    debug.Clear();
    debug.Render();
    EXPECT_TRUE(debug.GetTimedMessages().empty());
    EXPECT_EQ(m_Device.EndScene(), D3D_OK);
    // The timer is process-wide, so its frame time is put back for later tests.
    GetGlobalTimer()->SetFrameTime(0.0f);
    // After Render the depth test is on again and no pushed state is left on the cache.
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_ZENABLE), DWORD(D3DZB_TRUE));
    EXPECT_EQ(m_pCache->GetStateDepth(), 0u);
}

TEST_F(DebugInfoTest, ImmediateTextsDrawAtOnce)
{
    CDebugInfo debug;
    ASSERT_EQ(m_Device.BeginScene(), D3D_OK);
    debug.AddText(5, 5, "now", kGreen, true);
    debug.AddText(5, 50, "later", kGreen);
    // Only the immediate text draws here; the queued one waits for Render, which this test never
    // calls.
    ASSERT_EQ(m_Device.Draws().size(), 1u);
    EXPECT_EQ(m_Device.Draws()[0].primitiveCount, 6u);
    EXPECT_EQ(m_Device.Draws()[0].samplerStates[0][D3DSAMP_MINFILTER], DWORD(D3DTEXF_POINT));
    EXPECT_EQ(m_Device.EndScene(), D3D_OK);
}

TEST_F(DebugInfoTest, QueuesAreBoundedWhenNothingClearsThem)
{
    CDebugInfo debug;
    LogCapture log;
    const D3DXVECTOR3 a(0, 0, 0), b(1, 1, 1);
    // Half the vertex limit plus 10 lines asks for 20 vertices too many; the mesh stops exactly at
    // the limit.
    for (UINT i = 0; i < CDebugInfo::kMaxMeshVertices / 2 + 10; ++i)
        debug.AddLine(a, b, kGreen);
    EXPECT_EQ(debug.GetWorldLines().GetVertexCount(), CDebugInfo::kMaxMeshVertices);
    for (std::size_t i = 0; i < CDebugInfo::kMaxListLines + 1; ++i)
        debug.AddListLine("line %zu", i);
    EXPECT_EQ(debug.GetListLines().size(), CDebugInfo::kMaxListLines);
    for (std::size_t i = 0; i < CDebugInfo::kMaxGraphValues + 5; ++i)
        debug.AddGraphValue("g", float(i));
    // The graph keeps its newest values: the last one kept is the final one added, kMaxGraphValues
    // + 4.
    ASSERT_EQ(debug.GetGraph("g")->size(), CDebugInfo::kMaxGraphValues);
    EXPECT_EQ(debug.GetGraph("g")->back(), float(CDebugInfo::kMaxGraphValues + 4));
    const std::string text = log.Text();
    EXPECT_NE(text.find("CDebugInfo: too many queued world lines"), std::string::npos) << text;
    EXPECT_NE(text.find("CDebugInfo: too many queued list lines"), std::string::npos) << text;
    // The world-line warning appears once, not once for each of the 10 refused lines.
    EXPECT_EQ(text.find("world lines", text.find("world lines") + 1), std::string::npos);  // once

    // Clear frees the capacity, so adding works again.
    debug.Clear();
    EXPECT_EQ(debug.GetWorldLines().GetVertexCount(), 0u);
    debug.AddLine(a, b, kGreen);
    EXPECT_EQ(debug.GetWorldLines().GetVertexCount(), 2u);
}

} // namespace debug_info_test
