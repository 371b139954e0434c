// The shipped town's grass and leaves: the grass grid file is accepted for
// its surface (the engine's surface hash starts from the generator's seed
// words), the controller grows the shipped area from the shipped settings,
// and the seven branches have the vertex layout of the leaves shaders.
#include "SpecialEffects/GrassArea.h"
#include "SpecialEffects/GrassController.h"
#include "SpecialEffects/Leaves.h"
#include "SpecialEffects/LeavesController.h"
#include "Graphics/Mesh.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/SceneFixture.h"
#include "Units/NetSurface.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>
#include "TestPaths.h"

namespace VegetationTest::town_vegetation_test {
namespace {

class TownVegetationTest : public SceneTest::SceneFixture
{
};

TEST_F(TownVegetationTest, ShippedGridFitsItsSurfaceAndTheShippedAreaGrows)
{
    m_pScene->Load("brindlecourt.SSS", nullptr);
    GeomObject* surface = m_pScene->GetGeomObject("Grass_Surface01");
    ASSERT_NE(surface, nullptr);
    NetSurface grid;
    ASSERT_TRUE(grid.Load("Grass_Surface01.bin", surface, 60, 60));
    EXPECT_GT(grid.GetNet().GetNodeCount(), 0);

    TuningControl tuning;
    ASSERT_TRUE(tuning.LoadControlFileStrict(BC_SOURCE_DIR "/resources/Tuning/ControlFile.txt",
                                             TuningControl::kKeepCommented));
    Platform::SRand(1);
    TestSupport::LogCapture log;
    GrassController controller(m_pScene.get(), &m_Device.Caps(), &tuning, "Grass", 4, "Ambient.Grass");
    ASSERT_EQ(controller.GetAreaCount(), 1) << log.Text();
    // Loaded, not cast: nothing about the grid in the log.
    EXPECT_EQ(log.Text().find("Error loading grass surface"), std::string::npos) << log.Text();
    EXPECT_GT(controller.GetArea(0)->GetVertexCount(), 0);
    EXPECT_FALSE(controller.GetArea(0)->GetSubAreas().empty());
}

TEST_F(TownVegetationTest, TheSevenBranchesBecomeLeavesWithTheShadersVertexLayout)
{
    m_pScene->Load("brindlecourt.SSS", nullptr);
    LeavesController controller(m_pScene.get());
    TestSupport::LogCapture log;
    for (const char* name : {"Snow_fir_branch01", "Snow_fir_branch02", "Snow_fir_branch03", "Snow_fir_branch04",
                             "Tree_branch01", "Tree_branch02", "Tree_branch03"}) {
        Leaves* leaves = controller.AddLeaves(name);
        ASSERT_NE(leaves, nullptr) << name;
        for (unsigned i = 0; i < leaves->GetObject()->GetNumMeshes(); ++i) {
            // Position, normal and two texture sets: the leaves declaration.
            EXPECT_EQ(leaves->GetObject()->GetMesh(i)->GetStride(), 40u) << name;
            EXPECT_EQ(leaves->GetObject()->GetMesh(i)->GetFVF(), DWORD(D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX2))
                << name;
        }
    }
    DXUtil::FogRecord fog;
    fog.mode = 2;
    controller.SetFog(fog);
    EXPECT_NE(controller.GetLeaves(0)->GetVertexShader(), nullptr);
    EXPECT_EQ(log.Text(), "");
}

} // namespace
} // namespace VegetationTest::town_vegetation_test
