/*
 * Checks the tables that turn Direct3D 9 render-state, texture-stage-state, sampler-state and
 * transform codes and values into text, then DumpDeviceState, which writes the fake device's state
 * into a folder under the working folder as text files plus bitmaps of bound textures. The dump
 * tests run in a temp folder set as the working folder, set states through the fixture's cache and
 * device, and read the files back with TempDir::Read.
 */
#include "Graphics/DeviceStateDump.h"
#include "Graphics/ProcessCacheTest.h"
#include "support/LogCapture.h"
#include "support/ScopedWorkingFolder.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <set>

namespace device_state_dump_test {

using namespace TestSupport;

namespace {

using DeviceStateDumpTest = ProcessCacheTest;

// Float states are held as their bit pattern in a DWORD, as the device keeps them.
DWORD Bits(float f)
{
    DWORD d;
    std::memcpy(&d, &f, sizeof d);
    return d;
}

// "" when text starts with start, else the text's start of that length.
std::string Head(const std::string& text, const std::string& start)
{
    // Returning "" on a match lets EXPECT_EQ show the differing start of the file when it fails.
    return text.starts_with(start) ? std::string() : text.substr(0, start.size());
}

// Names only, without recursing, sorted so a whole listing can be compared at once.
std::set<std::string> Files(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

} // namespace

TEST(DeviceStateNames, NamesAndValueTexts)
{
    struct Case
    {
        std::string text, expected;
    };
    // Unknown codes give "Undefined: " and the number (transforms only "Undefined"), an unlisted
    // value of a listed state gives "", colours print as hex and float states through their bits;
    // folder names get '_' for separators and blanks, plus two-digit mesh and pass numbers.
    const Case cases[] = {
        {RenderStateToName(7), "ZEnable"},
        {RenderStateToName(162), "MustisampleMask"},
        {RenderStateToName(500), "Undefined: 500"},
        {RenderStateValueToText(7, 2), "True"},
        {RenderStateValueToText(7, 0), "False"},
        {RenderStateValueToText(22, 2), "Front"},
        {RenderStateValueToText(22, 3), "Back"},
        {RenderStateValueToText(22, 9), ""},
        {RenderStateValueToText(34, 0xFF102030), "0xff102030"},
        {RenderStateValueToText(36, Bits(1.5f)), "1.500000"},
        {RenderStateValueToText(151, 256), "0Weights"},
        {RenderStateValueToText(300, 1), "Undefined: 300"},
        {TextureStageStateToName(24), "TextureTransformFlags"},
        {TextureStageStateToName(12), "Undefined: 12"},
        {TextureStageStateValueToText(18, 2), ""},   // texture with the complement modifier
        {TextureStageStateValueToText(259, 24), ""}, // Count3 | Projected
        {TextureStageStateValueToText(0, 1), ""},
        {TextureStageStateValueToText(26, 4), "Lerp"},
        {TextureStageStateValueToText(0x10001, 11), "0x00010001"},
        {SamplerStateToName(7), "MipFilter"},
        {SamplerStateValueToText(7, 2), "Linear"},
        {SamplerStateValueToText(1, 5), "MirrorOnce"},
        {SamplerStateValueToText(20, 1), "Undefined: 20"},
        {TransformToName(256), "World"},
        {TransformToName(23), "Texture7"},
        {TransformToName(4), "Undefined"},
        {MatrixToText(D3DXMATRIX(1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16.5f)),
         "1.000000, 2.000000, 3.000000, 4.000000\n5.000000, 6.000000, 7.000000, 8.000000\n"
         "9.000000, 10.000000, 11.000000, 12.000000\n13.000000, 14.000000, 15.000000, 16.500000\n"},
        {MakeDumpFolderName("../Boat\\Hull 2", 1, 12), ".._Boat_Hull_2_Mesh01_Pass12"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.text, c.expected);
}

TEST_F(DeviceStateDumpTest, WritesTheFilesOfTheDeviceState)
{
    TempDir dir;
    ScopedWorkingFolder here(dir.Path());
    const D3DXMATRIX world(2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 5, 6, 7, 1);
    m_pCache->SetTransform(D3DTS_WORLD, &world);
    // ZEnable 2 and CullMode D3DCULL_CW come out as "True" and "Front", as in the name tables
    // above.
    m_Device.SetRenderState(D3DRS_ZENABLE, 2);
    m_Device.SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    // ColorArg1 18 has no text, so its line ends after the equals sign.
    m_Device.SetTextureStageState(0, D3DTSS_COLORARG1, 18);
    IDirect3DCubeTexture9* cube = nullptr;
    ASSERT_EQ(m_Device.CreateCubeTexture(4, 3, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    m_Device.SetTexture(1, cube);

    // Stage 0 empty: no bitmaps, though stage 1 has a texture.
    ASSERT_TRUE(DumpDeviceState("Boat_Mesh00_Pass00"));
    EXPECT_EQ(Files("Boat_Mesh00_Pass00"),
              (std::set<std::string>{"Material.txt", "Matrices.txt", "RenderStates.txt", "Shaders.txt",
                                     "TextureStageStates.txt"}));
    const std::string states = TempDir::Read("Boat_Mesh00_Pass00/RenderStates.txt");
    EXPECT_EQ(Head(states, "ZEnable = True\nFillMode = Solid\nShadeMode = Gouraud\n"), "");
    EXPECT_NE(states.find("\nCullMode = Front\n"), std::string::npos);
    EXPECT_NE(states.find("\nFogDensity = 1.000000\nDepthBias = 0x00000000\nRangeFogEnable"), std::string::npos);
    // 69 lines in the render-state file; the stage file holds 18 lines for each of the 8 stages.
    EXPECT_EQ(std::count(states.begin(), states.end(), '\n'), 69);
    const std::string stages = TempDir::Read("Boat_Mesh00_Pass00/TextureStageStates.txt");
    EXPECT_EQ(Head(stages, "Stage: 0\n\tColorOp = Modulate\n\tColorArg1 = \n\tColorArg2 = Current\n"), "");
    EXPECT_EQ(std::count(stages.begin(), stages.end(), '\n'), 8 * 18);
    const std::string matrices = TempDir::Read("Boat_Mesh00_Pass00/Matrices.txt");
    EXPECT_EQ(Head(matrices, "World:\n2.000000 0.000000 0.000000 0.000000 \n"), "");
    EXPECT_NE(matrices.find("5.000000 6.000000 7.000000 1.000000 \nView:\n"), std::string::npos);
    EXPECT_NE(matrices.find("\nProjections:\n"), std::string::npos);
    EXPECT_NE(matrices.find("\nTexture07:\n"), std::string::npos);
    EXPECT_EQ(TempDir::Read("Boat_Mesh00_Pass00/Shaders.txt"),
              "VertexShader: 0x0000000000000000\nPixelShader: 0x0000000000000000\n");
    EXPECT_NE(TempDir::Read("Boat_Mesh00_Pass00/Material.txt").find("Ambient: R:0.000000 G:0.000000"),
              std::string::npos);

    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(m_Device.CreateTexture(8, 8, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    m_Device.SetTexture(0, plain);
    // Dumping again into the existing folder succeeds.
    ASSERT_TRUE(DumpDeviceState("Boat_Mesh00_Pass00"));
    std::set<std::string> bitmaps;
    for (const std::string& name : Files("Boat_Mesh00_Pass00"))
        if (name.ends_with(".bmp"))
            bitmaps.insert(name);
    // Stage 0's 8 x 8 texture gives one bitmap per level, 2, and the cube gives 6 faces of 3
    // levels, 18, named by stage, face and level.
    EXPECT_EQ(bitmaps.size(), 2u + 18u);
    EXPECT_TRUE(bitmaps.count("Texture_0_1.bmp"));
    EXPECT_TRUE(bitmaps.count("Texture_1_PosX_0.bmp"));
    EXPECT_TRUE(bitmaps.count("Texture_1_NegZ_2.bmp"));
    // The dump took and gave back its references.
    EXPECT_EQ(FakeRefCount(cube), 2u);

    // Unbinding both stages before the test's own Release calls drops the device's references
    // first.
    m_Device.SetTexture(0, nullptr);
    m_Device.SetTexture(1, nullptr);
    plain->Release();
    cube->Release();
}

TEST(DeviceStateDump, FoldersOutsideTheWorkingFolderAreRefused)
{
    // An absolute path, a parent step with either separator and the empty name are all refused,
    // each logging a line that starts with "DumpDeviceState: '".
    for (const char* folder : {"/tmp/dump", "../dump", "a\\..\\..\\dump", ""}) {
        LogCapture log;
        EXPECT_FALSE(DumpDeviceState(folder)) << folder;
        EXPECT_NE(log.Text().find("DumpDeviceState: '"), std::string::npos) << folder;
    }
}

} // namespace device_state_dump_test
