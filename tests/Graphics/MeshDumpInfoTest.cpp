#include "Graphics/Mesh.h"
#include "Graphics/MeshOpsFixture.h"
#include "support/LogCapture.h"
#include "support/ScopedWorkingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace mesh_dump_info_test {

using namespace TestSupport;
using namespace MeshTest;

namespace {

// A material with an effect, and optionally an ambient technique.
class DescribedMaterial : public CFakeMeshMaterial
{
public:
    std::string GetEffectName() const override { return m_EffectName; }
    UINT GetTechniquePassCount() const override { return m_TechniquePasses; }
    bool GetAmbientTechnique(std::string* name, UINT* passes) const override
    {
        if (m_Ambient.empty())
            return false;
        *name = m_Ambient;
        *passes = 1;
        return true;
    }

    std::string m_EffectName = "Basic.Diffuse.xml";
    UINT m_TechniquePasses = 2;
    std::string m_Ambient;
};

class MeshDumpInfoTest : public MeshOpsFixture
{
protected:
    void SetUp() override
    {
        MeshOpsFixture::SetUp();
        m_Described.m_TechniqueName = "Diffuse";
        m_Scene.m_Materials["Stone"] = &m_Described;
    }

    DescribedMaterial m_Described;
    TempDir m_Dir;
};

} // namespace

TEST_F(MeshDumpInfoTest, WritesTheEffectOfTheMaterial)
{
    ScopedWorkingFolder here(m_Dir.Path());
    auto mesh = Build(Cube());
    ASSERT_TRUE(mesh->DumpInfo("Plain"));
    EXPECT_EQ(TempDir::Read("Plain/MeshInfo.txt"), "Effect: Basic.Diffuse.xml; Technique: Diffuse [2]\n");
    EXPECT_GT(m_Described.m_Setups, 0) << "a dirty material is set up first";

    m_Described.m_Ambient = "AmbientDiffuse";
    ASSERT_TRUE(mesh->DumpInfo("Deeper/Ambient"));
    EXPECT_EQ(TempDir::Read("Deeper/Ambient/MeshInfo.txt"),
              "Ambient effect: AmbientDiffuse [1]\nEffect: Basic.Diffuse.xml; Technique: Diffuse [2]\n");

    for (const char* refused : {"../Outside", "/tmp/Outside", ""}) {
        LogCapture log;
        EXPECT_FALSE(mesh->DumpInfo(refused)) << refused;
        EXPECT_NE(log.Text().find("DumpInfo: '"), std::string::npos) << refused;
    }
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path().parent_path() / "Outside"));
}

// With the render-information switch on, every pass of a draw writes the
// device state and the mesh information into a folder of its own, named
// after the object with its unsafe characters replaced.
TEST_F(MeshDumpInfoTest, RenderDumpsEveryPass)
{
    ScopedWorkingFolder here(m_Dir.Path());
    m_Owner.m_Name = "../Boat Hull";
    m_Described.m_PassCount = 2;
    auto mesh = Build(Cube());
    mesh->SetDumpRenderInfo(true);
    LogCapture log;
    m_Device.BeginScene();
    mesh->Render(&m_Device);
    m_Device.EndScene();
    EXPECT_NE(log.Text().find("Out render information 0 mesh of ../Boat Hull object\n"), std::string::npos);
    for (const char* folder : {".._Boat_Hull_Mesh00_Pass00", ".._Boat_Hull_Mesh00_Pass01"}) {
        EXPECT_TRUE(std::filesystem::exists(m_Dir.Path() / folder / "RenderStates.txt")) << folder;
        EXPECT_EQ(TempDir::Read(m_Dir.Path() / folder / "MeshInfo.txt"),
                  "Effect: Basic.Diffuse.xml; Technique: Diffuse [2]\n");
    }
    EXPECT_FALSE(std::filesystem::exists(m_Dir.Path().parent_path() / "Boat Hull_Mesh00_Pass00"));
}

} // namespace mesh_dump_info_test
