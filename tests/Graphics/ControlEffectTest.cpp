/*
 * Exercises the control-effect classes on a fake device. Building an effect validates its class's
 * techniques in text order and keeps the first that passes in a static per-class record. Later
 * objects reuse that record without validating again. ApplyPass fills the technique's variables
 * from the maps and sets the pass's states. CFakeMap stands in for a map, providing textures, a
 * texture-coordinate index, an option byte and an optional cube texture. The fixture resets every
 * class record before and after each test, so a technique chosen in one test does not carry into
 * the next.
 */
#include "Graphics/ControlEffect.h"
#include "Graphics/EffectTestSupport.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace control_effect_test {

using namespace TestSupport;

namespace {

// A map with textures made on the fake device.
class CFakeMap : public IControlEffectMap
{
public:
    // Makes the given number of 4 x 4 textures on the device, plus one cube texture when cube is
    // true; the destructor releases each of them.
    CFakeMap(IDirect3DDevice9& device, int textures, DWORD texCoord = 0, BYTE option = 0, bool cube = false)
        : m_TexCoord(texCoord), m_Option(option)
    {
        for (int i = 0; i < textures; ++i) {
            IDirect3DTexture9* texture = nullptr;
            device.CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr);
            m_Textures.push_back(texture);
        }
        if (cube)
            device.CreateCubeTexture(4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &m_pCube, nullptr);
    }
    ~CFakeMap()
    {
        for (IDirect3DTexture9* texture : m_Textures)
            texture->Release();
        if (m_pCube)
            m_pCube->Release();
    }

    IDirect3DBaseTexture9* GetCurrentTexture() override
    {
        // The current texture cycles with m_Frame modulo the texture count, so frame 1 of two
        // textures is the second; a map with no textures gives null.
        return m_Textures.empty() ? nullptr : m_Textures[m_Frame % m_Textures.size()];
    }
    IDirect3DBaseTexture9* GetFirstTexture() override { return m_Textures.empty() ? nullptr : m_Textures[0]; }
    DWORD GetTexCoordIndex() override { return m_TexCoord; }
    // Records each stage it is asked to update, so tests can check which stages had their texture
    // transform set.
    void UpdateTextureTransform(IDirect3DDevice9*, DWORD stage) override { m_Updates.push_back(stage); }
    BYTE GetOption() override { return m_Option; }
    IDirect3DCubeTexture9* GetCubeTexture() override { return m_pCube; }

    std::vector<IDirect3DTexture9*> m_Textures;
    IDirect3DCubeTexture9* m_pCube = nullptr;
    std::size_t m_Frame = 0;
    DWORD m_TexCoord;
    BYTE m_Option;
    std::vector<DWORD> m_Updates;
};

class ControlEffectTest : public EffectDeviceTest
{
protected:
    void SetUp() override
    {
        EffectDeviceTest::SetUp();
        // Class records are static, so they are cleared before each test and again after it.
        ResetClasses();
    }
    void TearDown() override
    {
        ResetClasses();
        EffectDeviceTest::TearDown();
    }
    static void ResetClasses()
    {
        // Assigning a default ControlTechnique drops the chosen name, passes and valid flag.
        for (const ControlEffectClassData& data : g_ControlEffectClasses)
            *data.m_pTechnique = ControlTechnique();
    }
    // Counts the device calls logged under that method name since the last ClearCalls.
    std::size_t CallCount(const char* method) const { return m_Device.CallTexts(method).size(); }
};

} // namespace

TEST_F(ControlEffectTest, OneTextureStageLeavesTheDiffuseClassesWithoutATechnique)
{
    // With a single texture stage, every technique of the diffuse classes fails validation, giving
    // one failure line per technique and then a summary line.
    m_Device.Caps().MaxSimultaneousTextures = 1;
    CFakeMap diffuse(m_Device, 1);
    CFakeMap alpha(m_Device, 1);
    const std::string failed = "Validation technique failed\n";
    {
        LogCapture log;
        CDiffuseEffect effect(&m_Device, &diffuse);
        EXPECT_EQ(log.Text(), failed + failed + failed + failed + "DiffuseEffect: no techniques were validated!\n");
        // No technique was kept, so the effect reports no passes.
        EXPECT_EQ(effect.GetPassCount(), 0);

        m_Device.ClearCalls();
        // ApplyPass on an effect with no technique makes no device call at all.
        effect.ApplyPass(&m_Device, 0);
        EXPECT_TRUE(m_Device.CallTexts().empty());
    }
    {
        LogCapture log;
        CDiffuseAlphaEffect effect(&m_Device, &diffuse, &alpha);
        EXPECT_EQ(log.Text(),
                  failed + failed + failed + failed + "DiffuseAlphaEffect: no techniques were validated!\n");
        // A second object of a class without a technique tries again.
        LogCapture again;
        CDiffuseAlphaEffect second(&m_Device, &diffuse, &alpha);
        EXPECT_NE(again.Text().find("DiffuseAlphaEffect: no techniques were validated!\n"), std::string::npos);
    }
}

TEST_F(ControlEffectTest, ValidationFailuresChooseTheFallbacks)
{
    CFakeMap diffuse(m_Device, 1);
    CFakeMap second(m_Device, 1);
    CFakeMap cubeEnvironment(m_Device, 1, 0, 0, true);
    // Builds a validator that rejects the device whenever the given stage's colour operation
    // equals op, so one technique can be made to fail by what it sets.
    auto stageOp = [](DWORD stage, DWORD op) {
        return [=](const CFakeDevice& device) {
            return device.StageStateValue(stage, D3DTSS_COLOROP) == op ? D3DERR_UNSUPPORTEDCOLOROPERATION : D3D_OK;
        };
    };
    struct Case
    {
        const char* what;
        std::function<HRESULT(const CFakeDevice&)> validator;
        std::function<std::unique_ptr<CControlEffect>()> make;
        // The class's static record, checked after construction to see which technique was kept.
        const ControlTechnique* technique;
        std::string chosen;
        std::string log;
    };
    const std::string unsupported = "failed(Error: D3DERR_UNSUPPORTEDCOLOROPERATION)\n";
    // Each rejected technique logs one ValidateDevice line, and the first technique that passes is
    // kept: t1 after t0 fails, or t2 after both t0 and t1 fail.
    const Case cases[] = {
        {"diffuse without modulate at stage 0", stageOp(0, D3DTOP_MODULATE),
         [&] { return std::make_unique<CDiffuseEffect>(&m_Device, &diffuse); }, &CDiffuseEffect::s_Technique, "t1",
         "ValidateDevice on tech t0 " + unsupported},
        {"light map without modulate2x at stage 1", stageOp(1, D3DTOP_MODULATE2X),
         [&] { return std::make_unique<CDiffuseLightEffect>(&m_Device, &diffuse, &second); },
         &CDiffuseLightEffect::s_Technique, "t2",
         "ValidateDevice on tech t0 " + unsupported + "ValidateDevice on tech t1 " + unsupported},
        {"environment alpha without a fourth stage", stageOp(3, D3DTOP_MODULATE),
         [&] {
             return std::make_unique<CDiffuseEnvironmentAlphaEffect>(&m_Device, &diffuse, &cubeEnvironment, &second);
         },
         &CDiffuseEnvironmentAlphaEffect::s_Technique, "t1", "ValidateDevice on tech t0 " + unsupported},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Set per case; each class has its own record, so every case validates afresh.
        m_Device.SetValidator(c.validator);
        LogCapture log;
        const std::unique_ptr<CControlEffect> effect = c.make();
        EXPECT_EQ(log.Text(), c.log);
        EXPECT_TRUE(c.technique->IsValid());
        EXPECT_EQ(c.technique->m_Name, c.chosen);
        EXPECT_EQ(effect->GetPassCount(), c.technique->GetPassCount());
    }
    // Validation leaves the cached states as they were.
    EXPECT_EQ(m_pCache->GetTextureStageState(0, D3DTSS_COLOROP), DWORD(D3DTOP_MODULATE));
    // Render state values come from the cache, which validation did not change.
    EXPECT_EQ(m_pCache->GetRenderState(D3DRS_ALPHABLENDENABLE), 0u);
}

TEST_F(ControlEffectTest, EnvironmentWithoutCubeIsDrawnAsASphereMap)
{
    // Two diffuse textures, texture-coordinate index 1 and option 255; frame 1 makes the second
    // texture current.
    CFakeMap diffuse(m_Device, 2, 1, 255);
    diffuse.m_Frame = 1;
    CFakeMap environment(m_Device, 1);
    CDiffuseEnvironmentEffect effect(&m_Device, &diffuse, &environment);
    // t0 validated too, but excluded without a cube texture.
    EXPECT_EQ(CallCount("ValidateDevice"), 2u);
    EXPECT_EQ(CDiffuseEnvironmentEffect::s_Technique.m_Name, "t1");

    m_Device.ClearCalls();
    effect.ApplyPass(&m_Device, 0);
    // With option 255 the texture factor's colour bytes are 0; with option 128, in the next test,
    // they are 0x7F.
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_TEXTUREFACTOR), 0xFF000000u);
    EXPECT_EQ(m_Device.BoundTexture(0), diffuse.m_Textures[1]);
    EXPECT_EQ(m_Device.StageStateValue(0, D3DTSS_TEXCOORDINDEX), 1u);
    EXPECT_EQ(m_Device.BoundTexture(1), environment.m_Textures[0]);
    // The environment map's texture coordinates come from camera-space normals.
    EXPECT_EQ(m_Device.StageStateValue(1, D3DTSS_TEXCOORDINDEX), DWORD(D3DTSS_TCI_CAMERASPACENORMAL));
    D3DMATRIX sphere{};
    m_Device.GetTransform(D3DTRANSFORMSTATETYPE(D3DTS_TEXTURE0 + 1), &sphere);
    // Stage 1's texture transform carries a -0.5 y scale and a 0.5 x offset.
    EXPECT_EQ(sphere.m[1][1], -0.5f);
    EXPECT_EQ(sphere.m[3][0], 0.5f);
    // Only the diffuse map is asked to update a transform, and only for stage 0.
    EXPECT_EQ(diffuse.m_Updates, std::vector<DWORD>{0});

    // A later object reads and validates nothing.
    LogCapture log;
    m_Device.ClearCalls();
    CFakeMap cube(m_Device, 1, 0, 0, true);
    CDiffuseEnvironmentEffect later(&m_Device, &diffuse, &cube);
    // The record is already valid, so no validation runs and the choice stays t1 even though this
    // map has a cube texture.
    EXPECT_EQ(CallCount("ValidateDevice"), 0u);
    EXPECT_EQ(log.Text(), "");
}

TEST_F(ControlEffectTest, FixedFactorsAndPassesOutsideTheTechnique)
{
    CFakeMap diffuse(m_Device, 1, 0, 128);
    CFakeMap projection(m_Device, 1);
    CFakeMap environment(m_Device, 1, 0, 0, true);
    CFakeMap environmentAlpha(m_Device, 1, 2);
    CDiffuseProjectionEnvironmentAlphaEffect effect(&m_Device, &diffuse, &projection, &environment,
                                                    &environmentAlpha);
    const ControlTechnique& technique = CDiffuseProjectionEnvironmentAlphaEffect::s_Technique;
    // t0 is kept here, and it has two passes.
    ASSERT_EQ(technique.m_Name, "t0");
    ASSERT_EQ(technique.GetPassCount(), 2);

    m_Device.ClearCalls();
    // Pass 2 is past the last pass, so ApplyPass makes no device call.
    effect.ApplyPass(&m_Device, 2);
    EXPECT_TRUE(m_Device.CallTexts().empty());
    // The second pass's first render state already holds the factor made from option 128.
    EXPECT_EQ(technique.m_Passes[1].m_RenderStates[0].m_Value, 0xFF7F7F7Fu);

    effect.ApplyPass(&m_Device, 1);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_TEXTUREFACTOR), 0xFF7F7F7Fu);
    // In pass 1, the environment's cube texture goes to stage 0 and the alpha map's texture to
    // stage 1, at that map's coordinate index 2.
    EXPECT_EQ(m_Device.BoundTexture(0), environment.m_pCube);
    EXPECT_EQ(m_Device.BoundTexture(1), environmentAlpha.m_Textures[0]);
    EXPECT_EQ(m_Device.StageStateValue(1, D3DTSS_TEXCOORDINDEX), 2u);

    // The lens-flare pattern: the option byte is the fade.
    CDiffuseEffect flare(&m_Device, &diffuse);
    diffuse.m_Option = 255;
    // The option is read when the pass is applied, so changing it after construction still changes
    // the factor.
    flare.ApplyPass(&m_Device, 0);
    EXPECT_EQ(m_Device.RenderStateValue(D3DRS_TEXTUREFACTOR), 0xFF000000u);
    // A map without textures binds none.
    CFakeMap empty(m_Device, 0);
    CDiffuseEffect bare(&m_Device, &empty);
    bare.ApplyPass(&m_Device, 0);
    EXPECT_EQ(m_Device.BoundTexture(0), nullptr);

    // ClearTextures is static and unbinds the class's stages without needing an object; stage 1 is
    // checked here.
    CDiffuseLightEnvironmentEffect::ClearTextures(&m_Device);
    EXPECT_EQ(m_Device.BoundTexture(1), nullptr);
}

} // namespace control_effect_test
