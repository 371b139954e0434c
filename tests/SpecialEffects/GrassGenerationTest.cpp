// Grass generation on the fake device: the settings the controller reads,
// the surface and sample look-up, the height map's effect on placement and
// size, the device limits and the sub-area grid.
#include "SpecialEffects/GrassArea.h"
#include "SpecialEffects/GrassController.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Units/NetSurface.h"
#include "Utils/TuningControl.h"
#include "VegetationFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include "TestPaths.h"

namespace VegetationTest::grass_generation_test {
namespace {

// The settings of one enabled pair with small counts unless a test says
// otherwise.
const char* kSmallSettings = "Grass.Generation.Grass_Surface01.Grass_Sample01 1\n"
                             "Grass.Generation.Grass_Surface01.Subdivisions.HeightSubAreas 2\n"
                             "Grass.Generation.Grass_Surface01.Subdivisions.WidthSubAreas 2\n"
                             "Grass.Generation.Grass_Surface01.Subdivisions.HeightCells 8\n"
                             "Grass.Generation.Grass_Surface01.Subdivisions.WidthCells 8\n"
                             "Grass.Generation.Quality0.Grass_Surface01_01.GrassPerCell 2\n"
                             "Grass.Generation.Quality0.Grass_Surface01_01.MinHeight 10\n"
                             "Grass.Generation.Quality0.Grass_Surface01_01.MaxScaleDelta 0\n";

class GrassGenerationTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        Platform::SRand(1);
        m_Caps = m_Device.Caps();
    }
    void TearDown() override
    {
        m_pController.reset();
        SceneFixture::TearDown();
    }

    void LoadScene(const CScenePackageWriter& writer)
    {
        AddFile("grass.sss", writer.Serialize());
        m_pScene->Load("grass.sss", nullptr);
    }
    void MakeController(const std::string& settings, int quality = 0)
    {
        m_Tuning.LoadControlText(settings, TuningControl::kKeepCommented);
        m_pController = std::make_unique<GrassController>(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", quality,
                                                          "Ambient.Grass");
    }
    // The instance scale of every vertex of the area's vertex data.
    std::vector<float> Scales(const GrassArea& area) const
    {
        std::vector<float> scales;
        const BYTE* data = area.GetVertexBuffer()->GetData();
        for (int i = 0; i < area.GetVertexCount(); ++i) {
            float scale = 0.0f;
            std::memcpy(&scale, data + std::size_t(i) * 24 + 20, 4);
            scales.push_back(scale);
        }
        return scales;
    }

    D3DCAPS9 m_Caps{};
    TuningControl m_Tuning;
    std::unique_ptr<GrassController> m_pController;
};

TEST_F(GrassGenerationTest, ShippedControlFileAtQualityFourGivesTheShippedArea)
{
    LoadScene(GrassScene());
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    ASSERT_TRUE(m_Tuning.LoadControlFileStrict(BC_SOURCE_DIR "/resources/Tuning/ControlFile.txt",
                                               TuningControl::kKeepCommented));
    m_pController = std::make_unique<GrassController>(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 4, "Ambient.Grass");

    ASSERT_EQ(m_pController->GetAreaCount(), 1);
    const GrassArea* area = m_pController->GetArea(0);
    const GrassGenerationParams& p = area->GetParams();
    EXPECT_EQ(p.m_WidthCells, 60);
    EXPECT_EQ(p.m_HeightCells, 60);
    EXPECT_FLOAT_EQ(p.m_GrassPerCell, 6.0f);
    EXPECT_EQ(p.m_WidthSubAreas, 5);
    EXPECT_EQ(p.m_HeightSubAreas, 5);
    EXPECT_EQ(p.m_MinHeight, 18);
    EXPECT_FLOAT_EQ(p.m_TotalScale, 1.0f);
    EXPECT_FLOAT_EQ(p.m_MaxScaleDelta, 0.26f);
    EXPECT_EQ(p.m_HeightMapName, "Grass_Surface01_01.jpg");
    // A white map over a complete grid takes the whole target, 60 x 60 x 6.
    EXPECT_EQ(area->GetVertexCount(), 21600 * 4);
    EXPECT_EQ(area->GetIndexFormat(), D3DFMT_INDEX32);
    // The bound render values reached the area; ShowSurface 0 took the
    // surface out of the scene and hid it, the sample is a template.
    EXPECT_FLOAT_EQ(area->GetMaxDrawDistance(), 100000.0f);
    EXPECT_TRUE(area->GetUseFrustumCulling());
    EXPECT_EQ(m_pScene->GetGeomObject("Grass_Surface01"), nullptr);
    EXPECT_EQ(m_pScene->GetGeomObject("Grass_Sample01"), nullptr);
    EXPECT_FALSE(m_pController->GetSurfaces()[0]->IsVisible());
}

TEST_F(GrassGenerationTest, SurfacesAreTakenInNumberOrderUpToTheFirstGap)
{
    LoadScene(GrassScene(8.0f, {3}));
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    MakeController(kSmallSettings);
    ASSERT_EQ(m_pController->GetSurfaces().size(), 1u);
    EXPECT_EQ(m_pController->GetSurfaces()[0]->GetName(), "Grass_Surface01");
    EXPECT_NE(m_pScene->GetGeomObject("Grass_Surface03"), nullptr);
}

TEST_F(GrassGenerationTest, MissingHeightMapOfASecondSampleFallsBackToTheFirst)
{
    LoadScene(GrassScene(8.0f, {}, 2));
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    MakeController(std::string(kSmallSettings) + "Grass.Generation.Grass_Surface01.Grass_Sample02 1\n");
    ASSERT_EQ(m_pController->GetAreaCount(), 2);
    EXPECT_EQ(m_pController->GetArea(1)->GetParams().m_HeightMapName, "Grass_Surface01_01.jpg");
    EXPECT_TRUE(m_Tuning.Exists("Grass.Generation.Quality4.Grass_Surface01_02.GrassPerCell"));
}

TEST_F(GrassGenerationTest, BlackOrBrokenHeightMapsPlantNothing)
{
    LoadScene(GrassScene());
    struct Case
    {
        const char* name;
        std::string bytes;
        const char* expected;
    };
    const Case cases[] = {
        {"black", SolidJpeg(0xFF000000u),
         "Error while generating grass. No grass were added to surface \"Grass_Surface01\". \n"},
        {"broken", std::string("\xFF\xD8\xFF\xE0 not a picture\0", 20), "GRASS: height map \"Grass_Surface01_01.jpg\""},
    };
    for (const Case& c : cases) {
        AddFile("Grass_Surface01_01.jpg", c.bytes);
        TestSupport::LogCapture log;
        GrassController controller(m_pScene.get(), &m_Caps);
        NetSurface grid;
        ASSERT_TRUE(grid.Generate(m_pScene->GetGeomObject("Grass_Surface01"), 8, 8));
        GrassGenerationParams params(m_pScene->GetGeomObject("Grass_Sample01"),
                                     m_pScene->GetGeomObject("Grass_Surface01"), "Grass_Surface01_01.jpg", 8, 8, 2.0f,
                                     2, 2, 0, 1.0f, 0.0f);
        params.m_pGrid = &grid;
        EXPECT_EQ(controller.AddArea(params), nullptr) << c.name;
        EXPECT_EQ(controller.GetAreaCount(), 0) << c.name;
        EXPECT_NE(log.Text().find(c.expected), std::string::npos) << c.name << ": " << log.Text();
    }
}

TEST_F(GrassGenerationTest, HeightMapCoordinatesFoldIntoTheUnitRange)
{
    const float cases[][2] = {{-0.2f, 0.2f}, {1.3f, 0.7f}, {0.0f, 0.0f}, {1.0f, 1.0f}, {0.45f, 0.45f}};
    for (const auto& c : cases)
        EXPECT_NEAR(GrassArea::FoldCoordinate(c[0]), c[1], 1e-6f) << c[0];
}

TEST_F(GrassGenerationTest, DeviceLimitsCapTheInstanceCount)
{
    struct Case
    {
        long long target;
        int vertices, triangles;
        DWORD maxVertexIndex, maxPrimitiveCount;
        long long expected;
        int indexSize;
    };
    const Case cases[] = {
        {21600, 100, 50, 65535, 65535, 655, 2},             // 16-bit indices only
        {21600, 100, 50, 16777215, 1048575, 20971, 4},      // 32-bit, then the primitive count
        {500, 100, 50, 65535, 65535, 500, 2},               // within the limits
        {21600, 4, 2, 0xFFFFFF, 0xFFFFFF, 21600, 4},        // the shipped blade: only the index size changes
    };
    for (const Case& c : cases) {
        int indexSize = 0;
        const D3DCAPS9 caps = LimitCaps(c.maxVertexIndex, c.maxPrimitiveCount);
        EXPECT_EQ(GrassArea::LimitInstanceCount(c.target, c.vertices, c.triangles, caps, &indexSize), c.expected)
            << c.target << " " << c.maxVertexIndex;
        EXPECT_EQ(indexSize, c.indexSize) << c.target << " " << c.maxVertexIndex;
    }

    // On a small device the area keeps what it can index with 16 bits.
    LoadScene(GrassScene());
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    m_Caps = LimitCaps(40, 1000);
    MakeController(kSmallSettings);
    ASSERT_EQ(m_pController->GetAreaCount(), 1);
    EXPECT_EQ(m_pController->GetArea(0)->GetVertexCount(), 40);
    EXPECT_EQ(m_pController->GetArea(0)->GetIndexFormat(), D3DFMT_INDEX16);
}

TEST_F(GrassGenerationTest, ScaleDeltaBoundsTheBladeSizes)
{
    LoadScene(GrassScene());
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    for (float delta : {0.0f, 1.0f}) {
        TestSupport::LogCapture log;
        GrassController controller(m_pScene.get(), &m_Caps);
        GrassGenerationParams params(m_pScene->GetGeomObject("Grass_Sample01"),
                                     m_pScene->GetGeomObject("Grass_Surface01"), "Grass_Surface01_01.jpg", 8, 8, 2.0f,
                                     2, 2, 10, 0.5f, delta);
        GrassArea* area = controller.AddArea(params);
        ASSERT_NE(area, nullptr) << log.Text();
        float lowest = 10.0f, highest = -10.0f;
        for (float scale : Scales(*area)) {
            lowest = std::min(lowest, scale);
            highest = std::max(highest, scale);
        }
        if (delta == 0.0f) {
            EXPECT_FLOAT_EQ(lowest, 0.5f);
            EXPECT_FLOAT_EQ(highest, 0.5f);
        } else {
            EXPECT_GE(lowest, 0.0f);
            EXPECT_LE(highest, 0.5f);
            EXPECT_LT(lowest, 0.25f);
        }
    }
}

TEST_F(GrassGenerationTest, TunedCountsOutsideTheirRangeAreBoundedWithALine)
{
    struct Case
    {
        const char* name;
        std::string settings;
        int widthSubAreas, heightSubAreas, widthCells, heightCells, minHeight;
        float grassPerCell;
        std::vector<const char*> lines;  // none: no bound line at all
    };
    const std::string pair = "Grass.Generation.Grass_Surface01.Grass_Sample01 1\n";
    const std::string sub = "Grass.Generation.Grass_Surface01.Subdivisions.";
    const std::string quality = "Grass.Generation.Quality0.Grass_Surface01_01.";
    const Case cases[] = {
        {"beyond",
         pair + sub + "WidthSubAreas 100000\n" + sub + "HeightSubAreas -3\n" + sub + "WidthCells 8\n" + sub +
             "HeightCells 1e30\n" + quality + "GrassPerCell 1e9\n" + quality + "MinHeight 1e12\n",
         64, 1, 8, 128, 255, 256.0f,
         {"GRASS: 'Grass.Generation.Grass_Surface01.Subdivisions.WidthSubAreas' is 100000, outside 1 to 64; 64 is used",
          "Subdivisions.HeightSubAreas' is -3, outside 1 to 64; 1 is used",
          "Subdivisions.HeightCells' is 1e+30, outside 0 to 128; 128 is used",
          "Grass_Surface01_01.MinHeight' is 1e+12, outside 0 to 255; 255 is used",
          "GRASS: 'Grass.Generation.Quality0.Grass_Surface01_01.GrassPerCell' is 1e+09, more than 8 x 128 cells take "
          "(262144 blades at most); 256 is used"}},
        // At the bounds nothing is changed or said; the density is the
        // largest the grid takes.
        {"at",
         pair + sub + "WidthSubAreas 64\n" + sub + "HeightSubAreas 64\n" + sub + "WidthCells 128\n" + sub +
             "HeightCells 16\n" + quality + "GrassPerCell 128\n" + quality + "MinHeight 255\n",
         64, 64, 128, 16, 255, 128.0f, {}},
    };
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    // A small device keeps the areas small; the bounds are what is tested.
    m_Caps = LimitCaps(400, 1000);
    for (const Case& c : cases) {
        // A controller takes the surface and sample out of its scene.
        m_pScene = std::make_unique<Scene>(&m_Device);
        LoadScene(GrassScene());
        TestSupport::LogCapture log;
        TuningControl tuning;
        tuning.LoadControlText(c.settings, TuningControl::kKeepCommented);
        GrassController controller(m_pScene.get(), &m_Caps, &tuning, "Grass", 0, "Ambient.Grass");
        ASSERT_EQ(controller.GetAreaCount(), 1) << c.name << "\n" << log.Text();
        const GrassGenerationParams& p = controller.GetArea(0)->GetParams();
        EXPECT_EQ(p.m_WidthSubAreas, c.widthSubAreas) << c.name;
        EXPECT_EQ(p.m_HeightSubAreas, c.heightSubAreas) << c.name;
        EXPECT_EQ(p.m_WidthCells, c.widthCells) << c.name;
        EXPECT_EQ(p.m_HeightCells, c.heightCells) << c.name;
        EXPECT_EQ(p.m_MinHeight, c.minHeight) << c.name;
        EXPECT_FLOAT_EQ(p.m_GrassPerCell, c.grassPerCell) << c.name;
        for (const char* line : c.lines)
            EXPECT_NE(log.Text().find(line), std::string::npos) << c.name << ": " << line << "\n" << log.Text();
        if (c.lines.empty()) {
            EXPECT_EQ(log.Text().find("GRASS: '"), std::string::npos) << c.name << "\n" << log.Text();
        }
    }
}

// The sub-area a point goes to by the grid's edges is the one a scan of the
// area's list (column by column, first rectangle holding the point) finds,
// on the edges themselves, a float either side of them, at and beyond the
// far edges, and on grids whose edges round together.
TEST_F(GrassGenerationTest, GridLookUpFindsTheSubAreaAListScanFinds)
{
    struct Grid
    {
        float ox, oy, maxX, maxY;
        int columns, rows;
    };
    const Grid grids[] = {
        {-112.0f, 24.0f, -69.5f, 66.5f, 5, 5},       // the town's meadow
        {0.0f, 0.0f, 8.0f, 8.0f, 2, 2},              // edges exact in floats
        {0.1f, -3.3f, 7.7f, 9.9f, 3, 7},             // edges rounded
        {-112.0f, 24.0f, -69.5f, 66.5f, 64, 64},     // the finest grid
        {1000.0f, -1000.0f, 1000.001f, -999.999f, 64, 16},  // neighbouring edges equal
        {-5.0f, -5.0f, -5.0f, 5.0f, 4, 4},           // no width: every column edge the same
        {0.0f, 0.0f, 1.0f, 1.0f, 1, 1},
    };
    // The values to try on one axis: every edge, a float either side of it,
    // the middles, far outside and not a number.
    auto probes = [](const std::vector<float>& edges) {
        std::vector<float> values = {-INFINITY, INFINITY, NAN};
        for (std::size_t i = 0; i < edges.size(); ++i) {
            values.insert(values.end(), {edges[i], std::nextafter(edges[i], -INFINITY),
                                         std::nextafter(edges[i], INFINITY)});
            if (i + 1 < edges.size())
                values.push_back((edges[i] + edges[i + 1]) / 2.0f);
        }
        return values;
    };
    for (const Grid& g : grids) {
        // The list as the area makes it.
        const float w = (g.maxX - g.ox) / float(g.columns), h = (g.maxY - g.oy) / float(g.rows);
        std::vector<GrassSubArea> list;
        std::vector<float> columnEdges, rowEdges;
        for (int i = 0; i <= g.columns; ++i)
            columnEdges.push_back(g.ox + float(i) * w);
        for (int k = 0; k <= g.rows; ++k)
            rowEdges.push_back(g.oy + float(k) * h);
        for (int i = 0; i < g.columns; ++i)
            for (int k = 0; k < g.rows; ++k)
                list.emplace_back(nullptr, g.ox + float(i) * w, g.oy + float(k) * h, g.ox + float(i + 1) * w,
                                  g.oy + float(k + 1) * h);
        GrassSubAreaGrid grid;
        grid.Reset(g.ox, g.oy, g.maxX, g.maxY, g.columns, g.rows);
        ASSERT_EQ(grid.GetColumns(), g.columns);
        ASSERT_EQ(grid.GetRows(), g.rows);
        const std::vector<float> xs = probes(columnEdges), ys = probes(rowEdges);
        // On the finest grid every x meets every 16th y and the other way
        // round: the axes are looked up apart, and the scan is long.
        const std::size_t step = list.size() > 100 ? 16 : 1;
        int checked = 0, found = 0;
        for (std::size_t a = 0; a < xs.size(); ++a)
            for (std::size_t b = 0; b < ys.size(); ++b) {
                if (a % step != 0 && b % step != 0)
                    continue;
                const float x = xs[a], y = ys[b];
                int expected = -1;
                for (std::size_t n = 0; n < list.size() && expected < 0; ++n)
                    if (list[n].Contains(D3DXVECTOR3(x, y, 0.0f)))
                        expected = int(n);
                ASSERT_EQ(grid.Locate(x, y), expected)
                    << "grid " << g.ox << ".." << g.maxX << " x " << g.oy << ".." << g.maxY << " (" << g.columns
                    << " x " << g.rows << ") at " << x << ", " << y;
                ++checked;
                found += expected >= 0;
            }
        EXPECT_GT(found, 0);
        EXPECT_LT(found, checked);
    }
}

TEST_F(GrassGenerationTest, SubAreasWithoutGrassAreDroppedAndTheRestKeepColumnOrder)
{
    LoadScene(GrassScene());
    // Grass only in the left 30 % of the surface (image x is surface x).
    AddFile("Grass_Surface01_01.jpg",
            ImageBytes(64, 64, [](UINT x, UINT) { return x < 19 ? 0xFFFFFFFFu : 0xFF000000u; }, true));
    GrassController controller(m_pScene.get(), &m_Caps);
    GrassGenerationParams params(m_pScene->GetGeomObject("Grass_Sample01"), m_pScene->GetGeomObject("Grass_Surface01"),
                                 "Grass_Surface01_01.jpg", 8, 8, 4.0f, 5, 5, 128, 1.0f, 0.0f);
    GrassArea* area = controller.AddArea(params);
    ASSERT_NE(area, nullptr);
    const auto& subAreas = area->GetSubAreas();
    ASSERT_FALSE(subAreas.empty());
    EXPECT_LE(subAreas.size(), 10u);
    float previousX = -1.0f, previousY = -1.0f;
    for (const GrassSubArea* s : subAreas) {
        EXPECT_GT(s->GetCount(), 0);
        EXPECT_LE(s->GetMaxX(), 3.21f);
        // Column by column: x never decreases, y rises inside a column.
        EXPECT_TRUE(s->GetMinX() > previousX || (s->GetMinX() == previousX && s->GetMinY() > previousY));
        previousX = s->GetMinX();
        previousY = s->GetMinY();
        ASSERT_EQ(s->GetCorners().size(), 8u);
        // The box reaches half the blade's width past the rectangle and its height above the ground.
        EXPECT_NEAR(s->GetCorners()[0].x, s->GetMinX() - 0.2f, 1e-4f);
        EXPECT_NEAR(s->GetCorners()[6].z, 0.5f, 1e-4f);
    }
}

TEST_F(GrassGenerationTest, BoundValuesReachEveryAreaAndGenerationEditsRegenerate)
{
    LoadScene(GrassScene());
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    MakeController(kSmallSettings);
    ASSERT_EQ(m_pController->GetAreaCount(), 1);
    const GrassArea* area = m_pController->GetArea(0);
    EXPECT_FLOAT_EQ(area->GetWaves().m_WaveSpeed.y, 0.3f);
    EXPECT_FLOAT_EQ(area->GetWaves().m_LightingScaleBias.y, 0.9f);
    EXPECT_FLOAT_EQ(area->GetAmbient().x, 0.25f);

    m_Tuning.GetValue("Grass.WaveSpeed.Y") = 0.7f;
    m_Tuning.OnValueChanged(0.7f, "Grass.WaveSpeed.Y");
    EXPECT_FLOAT_EQ(area->GetWaves().m_WaveSpeed.y, 0.7f);
    EXPECT_FLOAT_EQ(area->GetWaves().m_WaveSpeed.x, 0.3f);

    const int before = area->GetVertexCount();
    m_Tuning.GetValue("Grass.Generation.Quality0.Grass_Surface01_01.GrassPerCell") = 1.0f;
    m_pController->ApplyParameters(0);
    ASSERT_EQ(m_pController->GetAreaCount(), 1);
    EXPECT_EQ(m_pController->GetArea(0)->GetVertexCount(), before / 2);
    // The new area got the render values again.
    EXPECT_FLOAT_EQ(m_pController->GetArea(0)->GetWaves().m_WaveSpeed.y, 0.7f);

    // The bindings go with the controller; edits afterwards reach nothing.
    m_pController.reset();
    m_Tuning.OnValueChanged(0.1f, "Grass.WaveSpeed.Y");
    m_Tuning.OnValueChanged(0.1f, "Grass.MaxDrawDistance");
    m_Tuning.OnValueChanged(0.1f, "Ambient.Grass.R");
}

TEST_F(GrassGenerationTest, QualitiesBetweenTheEndsAreInterpolated)
{
    LoadScene(GrassScene());
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    MakeController(std::string(kSmallSettings) + "Grass.Generation.Quality4.Grass_Surface01_01.GrassPerCell 6\n");
    m_pController->InterpolateAllQualitySettings();
    const float expected[] = {3.0f, 4.0f, 5.0f};
    for (int q = 1; q <= 3; ++q) {
        const std::string root = "Grass.Generation.Quality" + std::to_string(q) + ".Grass_Surface01_01";
        EXPECT_FLOAT_EQ(m_Tuning.GetValue(root + ".GrassPerCell"), expected[q - 1]) << q;
        EXPECT_FLOAT_EQ(m_Tuning.GetValue(root + ".MaxScaleDelta"), 0.0f) << q;
    }
}


TEST_F(GrassGenerationTest, ALeavingControllerTakesOnlyItsOwnTunedValueBindings)
{
    // Another owner listening to the grass's paths keeps its bindings when
    // the grass goes, single-path and many-path alike.
    LoadScene(GrassScene());
    AddFile("Grass_Surface01_01.jpg", SolidJpeg(0xFFFFFFFFu));
    std::vector<std::string> calls;
    m_Tuning.RegisterCallback("Grass.MaxDrawDistance", [&](float) { calls.push_back("distance"); });
    m_Tuning.RegisterCallback3("Grass.WaveDistort.X", "Grass.WaveDistort.Y", "Grass.WaveDistort.Z",
                               [&](float, float, float) { calls.push_back("distort"); });
    m_pController = std::make_unique<GrassController>(m_pScene.get(), &m_Caps, &m_Tuning, "Grass", 4, "Ambient.Grass");
    // The other owner's paths, one only the grass binds, and its many-path ambient.
    const std::pair<const char*, std::size_t> owners[] = {
        {"Grass.MaxDrawDistance", 1}, {"Grass.WaveDistort.Y", 1}, {"Grass.UseFrustumCulling", 0}, {"Ambient.Grass.R", 0}};
    for (const auto& [path, others] : owners)
        EXPECT_EQ(m_Tuning.CountBindings(path), others + 1) << path;
    m_pController.reset();
    // Edits below would reach freed objects through a binding left behind.
    for (const auto& [path, others] : owners)
        ASSERT_EQ(m_Tuning.CountBindings(path), others) << path;

    calls.clear();
    m_Tuning.OnValueChanged(500.0f, "Grass.MaxDrawDistance");
    m_Tuning.OnValueChanged(2.0f, "Grass.WaveDistort.Y");
    m_Tuning.OnValueChanged(0.5f, "Ambient.Grass.R");
    EXPECT_EQ(calls, (std::vector<std::string>{"distance", "distort"}));
}

} // namespace
} // namespace VegetationTest::grass_generation_test
