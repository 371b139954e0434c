#include "Graphics/Mesh.h"

#include "Graphics/ManagedBufferTest.h"
#include "Graphics/MeshSources.h"
#include "support/FakeDevice.h"
#include "support/FakeMeshServices.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <memory>

namespace mesh_bones_test {

using namespace TestSupport;
using namespace MeshTest;

namespace {

// Three vertices, one triangle; bones "Hip", "Knee", "Foot" in slots 0-2.
SourceData SkinnedTriangle()
{
    SourceData data;
    data.fvf = kSkinnedFvf;
    data.SetVertices(std::vector<SkinnedVertex>{
        {0, 0, 0, 1.0f, 0.5f, 0.5f, {2, 255, 255, 255}, 0, 0, 1, 0, 0},
        {1, 0, 0, 0.5f, 0.5f, 0.0f, {0, 1, 255, 255}, 0, 0, 1, 1, 0},
        {0, 1, 0, 0.25f, 0.25f, 0.25f, {0, 1, 2, 7}, 0, 0, 1, 0, 1},
    });
    data.SetIndices({0, 1, 2}, 2);
    data.bones = {{"Hip", 0}, {"Knee", 1}, {"Foot", 2}};
    return data;
}

class MeshBonesTest : public ManagedBufferTest
{
protected:
    void SetUp() override
    {
        ManagedBufferTest::SetUp();
        m_Scene.m_Materials["Stone"] = &m_Material;
        m_Scene.AddNode(m_Hip);
        m_Scene.AddNode(m_Knee);
        m_Scene.AddNode(m_Foot);
        m_Device.BeginScene();
    }
    void TearDown() override
    {
        m_Device.EndScene();
        ManagedBufferTest::TearDown();
    }

    std::unique_ptr<Mesh> Build(const SourceData& data)
    {
        return std::make_unique<Mesh>(data.Source(), &m_Scene, &m_Owner, 0, true);
    }
    static std::vector<MeshSkinVertex> BoneInfo(const Mesh& mesh)
    {
        const auto& buffer = *mesh.GetBoneInfoBuffer();
        std::vector<MeshSkinVertex> records(buffer.GetSize() / 16);
        std::memcpy(records.data(), buffer.GetData(), buffer.GetSize());
        return records;
    }

    CFakeMeshScene m_Scene;
    CFakeMeshMaterial m_Material;
    CFakeMeshNode m_Owner{"Leg"};
    CFakeMeshNode m_Hip{"Hip"}, m_Knee{"Knee", &m_Hip}, m_Foot{"Foot", &m_Knee};
};

TEST_F(MeshBonesTest, SkinnedVerticesLoseTheirSkinBytes)
{
    SourceData data = SkinnedTriangle();
    auto mesh = Build(data);
    EXPECT_EQ(mesh->GetFVF(), kVertexFvf);
    EXPECT_EQ(mesh->GetStride(), 32u);
    ASSERT_EQ(mesh->GetSkinData().size(), 3u);
    EXPECT_EQ(mesh->GetSkinData()[1].m_Weights[0], 0.5f);
    EXPECT_EQ(mesh->GetSkinData()[1].m_Bones[1], 1);
    const Vertex second = VertexOf(mesh->GetVertexData(), 1);
    EXPECT_EQ(second.x, 1.0f);
    EXPECT_EQ(second.nz, 1.0f);
    EXPECT_EQ(second.u, 1.0f);
    EXPECT_EQ(mesh->GetBoneCount(), 3u);
    EXPECT_EQ(mesh->GetBone(2).m_Name, "Foot");
    // Skinned meshes are rewritten every frame and keep their order.
    EXPECT_EQ(mesh->GetVertexBufferUsage(), D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY);
    EXPECT_EQ(mesh->GetIndexData(), (std::vector<std::uint32_t>{0, 1, 2}));

    // The same vertices with a two-set layout.
    SourceData twoSets = data;
    twoSets.fvf = 0x121C;
    twoSets.numVertices = 2;  // 56-byte vertices: 168 bytes hold three 48-byte ones
    twoSets.vertices.resize(112);
    twoSets.SetIndices({0, 1, 1}, 2);
    auto wide = Build(twoSets);
    EXPECT_EQ(wide->GetFVF(), 0x212u);
    EXPECT_EQ(wide->GetStride(), 40u);

    // Bones of a mesh without skin data are ignored.
    SourceData plain = Grid(2, 2);
    plain.bones = data.bones;
    EXPECT_EQ(Build(plain)->GetBoneCount(), 0u);
}

TEST_F(MeshBonesTest, BoneStreamDropsUnusedAndUnknownSlots)
{
    auto mesh = Build(SkinnedTriangle());
    mesh->SetEnableHardwareSkinning(true);
    const std::vector<MeshSkinVertex> records = BoneInfo(*mesh);
    ASSERT_EQ(records.size(), 3u);
    // Slot 255 takes weight 0 and index 0.
    EXPECT_EQ((std::vector<float>(records[0].m_Weights, records[0].m_Weights + 3)), (std::vector<float>{1, 0, 0}));
    EXPECT_EQ((std::vector<BYTE>(records[0].m_Bones, records[0].m_Bones + 4)), (std::vector<BYTE>{2, 0, 0, 0}));
    // Slot 7 of a three-bone palette would be read past its end.
    EXPECT_EQ((std::vector<BYTE>(records[2].m_Bones, records[2].m_Bones + 4)), (std::vector<BYTE>{0, 1, 2, 0}));
    EXPECT_EQ(records[2].m_Weights[2], 0.25f);
    EXPECT_EQ(mesh->GetSkinData()[0].m_Bones[1], 255);  // the skin data stays
}

TEST_F(MeshBonesTest, HardwareSkinningSwitchesCullingAndMakesTheStreamOnce)
{
    auto mesh = Build(SkinnedTriangle());
    mesh->SetEnableHardwareSkinning(true);
    const auto stream = mesh->GetBoneInfoBuffer();
    mesh->SetEnableHardwareSkinning(true);
    EXPECT_EQ(mesh->GetBoneInfoBuffer(), stream);
    EXPECT_EQ(stream->GetName(), "BoneInfo");
    EXPECT_EQ(stream->GetFormat(), D3DFVF_XYZ | D3DFVF_DIFFUSE);
    EXPECT_FALSE(mesh->IsCullingEnabled());
    mesh->SetEnableHardwareSkinning(false);
    EXPECT_TRUE(mesh->IsCullingEnabled());

    auto plain = Build(Grid(2, 2));
    plain->SetEnableCulling(false);
    plain->SetEnableHardwareSkinning(true);
    EXPECT_TRUE(plain->IsHardwareSkinningEnabled());
    EXPECT_EQ(plain->GetBoneInfoBuffer(), nullptr);
    plain->SetEnableHardwareSkinning(false);
    EXPECT_FALSE(plain->IsCullingEnabled());  // it was off before
    plain->SetEnableHardwareSkinning(true);
    plain->Render(&m_Device);
    EXPECT_EQ(m_Material.m_PaletteCalls, 0);
    EXPECT_EQ(m_Device.Draws().back().streams[1].buffer, nullptr);
}

TEST_F(MeshBonesTest, PaletteHoldsThreeTransposedRowsPerBone)
{
    m_Foot.m_FirstFrame = TranslationMatrix(0.0f, -1.0f, 0.0f);
    m_Foot.m_World = TranslationMatrix(0.0f, -1.0f, 2.0f);  // moved by (0, 0, 2)
    auto mesh = Build(SkinnedTriangle());
    mesh->SetEnableHardwareSkinning(true);
    mesh->Render(&m_Device);

    const std::vector<D3DXVECTOR4>& palette = m_Material.m_Palette;
    ASSERT_EQ(palette.size(), 9u);
    EXPECT_EQ(palette, mesh->GetBonePalette());
    EXPECT_EQ(palette[0], D3DXVECTOR4(1, 0, 0, 0));
    EXPECT_EQ(palette[6], D3DXVECTOR4(1, 0, 0, 0));
    EXPECT_EQ(palette[7], D3DXVECTOR4(0, 1, 0, 0));
    EXPECT_EQ(palette[8], D3DXVECTOR4(0, 0, 1, 2));
    const CFakeDraw& draw = m_Device.Draws().back();
    EXPECT_EQ(draw.streams[1].buffer, mesh->GetBoneInfoBuffer()->GetBuffer());
    EXPECT_EQ(draw.streams[1].stride, 16u);
}

TEST_F(MeshBonesTest, BonesOutsideTheSceneOrThePaletteAreSafe)
{
    SourceData data = SkinnedTriangle();
    data.bones = {{"Hip", 0}, {"Ghost", 1}, {"Foot", 9}};
    m_Hip.m_World = TranslationMatrix(3.0f, 0.0f, 0.0f);
    auto mesh = Build(data);
    mesh->SetEnableHardwareSkinning(true);
    LogCapture log;
    mesh->Render(&m_Device);
    EXPECT_NE(log.Text().find("MESH: object \"Leg\" mesh 0: bone \"Ghost\" names no object of the scene"),
              std::string::npos);
    EXPECT_NE(log.Text().find("bone \"Foot\" has palette index 9, outside 0 to 2; it is ignored"),
              std::string::npos);
    const std::vector<D3DXVECTOR4>& palette = m_Material.m_Palette;
    ASSERT_EQ(palette.size(), 9u);
    EXPECT_EQ(palette[0], D3DXVECTOR4(1, 0, 0, 3));
    for (std::size_t i = 3; i < 9; ++i)  // identity rows
        EXPECT_EQ(palette[i], D3DXVECTOR4(i % 3 == 0, i % 3 == 1, i % 3 == 2, 0)) << i;
}

TEST_F(MeshBonesTest, RenamedBonesAreLookedUpAgain)
{
    CFakeMeshNode hip{"Hip_2"};
    m_Scene.AddNode(hip);
    auto mesh = Build(SkinnedTriangle());
    mesh->SetEnableHardwareSkinning(true);
    mesh->Render(&m_Device);
    m_Scene.m_NodeLookups.clear();

    mesh->AppendBoneNameSuffix("_2");
    mesh->RenameBone("Knee_2", "Hip_2");
    mesh->Render(&m_Device);
    EXPECT_EQ(mesh->GetBone(0).m_Name, "Hip_2");
    EXPECT_EQ(m_Scene.m_NodeLookups, (std::vector<std::string>{"Hip_2", "Hip_2", "Foot_2"}));
}

TEST_F(MeshBonesTest, TechniqueWithoutAPaletteDrawsWithoutBonesAndSaysSoOnce)
{
    m_Material.m_bHasPalette = false;
    auto mesh = Build(SkinnedTriangle());
    mesh->SetEnableHardwareSkinning(true);
    LogCapture log;
    mesh->Render(&m_Device);
    mesh->Render(&m_Device);
    EXPECT_EQ(log.Text(), "MESH: object \"Leg\" mesh 0: its technique declares no \"BoneMatrices\"; the mesh is "
                          "drawn without its bones.\n");
    EXPECT_EQ(m_Device.Draws().back().streams[1].buffer, nullptr);
}

TEST(ComputeBindPoseMatrix, MultipliesFirstFramesUpToTheRoot)
{
    CFakeMeshNode root{"Root"}, child{"Child", &root};
    root.m_FirstFrame = TranslationMatrix(0.0f, 2.0f, 0.0f);
    child.m_FirstFrame = TranslationMatrix(1.0f, 0.0f, 0.0f);
    D3DXMATRIX pose;
    ComputeBindPoseMatrix(&pose, &child);
    EXPECT_EQ(pose, TranslationMatrix(1.0f, 2.0f, 0.0f));
    EXPECT_EQ(*ComputeBindPoseMatrix(&pose, nullptr), IdentityMatrix());
}

} // namespace

} // namespace mesh_bones_test
