// The waterfall pond without drawing: tuned-value links and their defaults,
// the clip plane, and the compilation of the water effect on the GL device
// (macros from the switches, semantics the file does not declare, a missing
// file).
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/WaterfallPond.h"
#include "Scene/GeomObjectFixture.h"
#include "Utils/Storage.h"
#include "Utils/TuningControl.h"
#include "support/GLDeviceFixture.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace waterfall_pond_test {

using namespace TestSupport;

namespace {

// Each test gets a fresh tuning tree and a fresh pond. Init is what links the pond's values into
// the tree under the prefix it is given.
class PondTuningTest : public ::testing::Test
{
protected:
    // LineIsLive: true only when the first match of the path followed by a space starts a line in
    // the written control text. A commented line such as "#Pond.Froth.Width 222" has '#' just
    // before the match, so it counts as not live. The trailing space stops "Tile" from matching a
    // longer path that begins the same way.
    bool LineIsLive(const std::string& path)
    {
        const std::string text = m_Tuning.WriteControlText();
        const std::size_t at = text.find(path + " ");
        // at == 0 covers a path written on the very first line, which has no newline before it.
        return at != std::string::npos && (at == 0 || text[at - 1] == '\n');
    }

    TuningControl m_Tuning;
    CWaterfallPond m_Pond;
};

} // namespace

TEST_F(PondTuningTest, AnEmptyTreeGetsThePondDefaultsAndThePondTheirValues)
{
    // The third argument links the shared fog values as well. Those paths sit under "Fog", outside
    // the "Pond" prefix, and the low-quality test shows that passing false leaves them out of the
    // tree.
    m_Pond.Init("Pond", &m_Tuning, true);
    const struct
    {
        const char* path;
        float value;
    } expected[] = {
        {"Pond.Bump.TexCoord.Displ_X", 0.1f},         {"Pond.Bump.TexCoord.Displ_3Y", 0.1f},
        {"Pond.Bump.TexCoord.Tile", 5.0f},            {"Pond.Bump.TexCoord.Correction_Y", 0.5f},
        {"Pond.Bump.Attenuation_HiQuality.Max", 100000.0f}, {"Fog.WaterDensity", 1e-05f},
        {"Fog.ColorR", 1.0f},                         {"Fog.ColorG", 0.0f},
        {"Pond.Refraction.Intensity", 0.2f},          {"Pond.Refraction.DepthFactor", 0.0002f},
        {"Pond.Refraction.FogColor.G", 1.0f},         {"Pond.Refraction.FogColor.A", 1.0f},
        {"Pond.Refraction.Attenuation", 0.0f},        {"Pond.Refraction.ShadeColor.G", 1.0f},
        {"Pond.Reflection.Intensity", 0.1f},          {"Pond.Reflection.FresnelPow", 3.0f},
        {"Pond.Reflection.Color.R", 1.0f},            {"Pond.Reflection.PlanarVsCubemapFactor", 2.0f},
        {"Pond.ProjectionScale.W", 1.0f},             {"Pond.ClipPlaneShift", 0.0f},
    };
    // SCOPED_TRACE labels each failure with its path. The ASSERT stops the test before GetValue is
    // called on a path that does not exist.
    for (const auto& e : expected)
    {
        SCOPED_TRACE(e.path);
        ASSERT_TRUE(m_Tuning.Exists(e.path));
        EXPECT_FLOAT_EQ(m_Tuning.GetValue(e.path), e.value);
    }
    // Groups whose switches are off, and the shift that Init never links.
    for (const char* absent : {"Pond.Bump.Attenuation_LowQuality.Min", "Pond.Froth.Width", "Pond.Diffuse.Alpha",
                               "Pond.Specular.Power", "Pond.ProjectionShift.X"})
        EXPECT_FALSE(m_Tuning.Exists(absent)) << absent;

    // The getters read back the linked values. The bump index is one below the number in the path:
    // Displ_3Y is GetBumpSpeed(2)[1].
    EXPECT_FLOAT_EQ(m_Pond.GetBumpTile(), 5.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetBumpSpeed(2)[1], 0.1f);
    EXPECT_FLOAT_EQ(m_Pond.GetFogDensity(), 1e-05f);
    EXPECT_FLOAT_EQ(m_Pond.GetFogColor()[0], 1.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetFogColor()[3], 1.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetRefractionShadeColor()[1], 1.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetDepthFactor(), 0.0002f);
    EXPECT_FLOAT_EQ(m_Pond.GetFresnelPower(), 3.0f);
    // The default that Init wrote is saved as a live line, not a commented one.
    EXPECT_TRUE(LineIsLive("Pond.Bump.TexCoord.Tile"));
}

TEST_F(PondTuningTest, CommentedLinesStillSupplyTheirValuesAndLowQualityTakesItsOwnPaths)
{
    // kKeepCommented keeps the '#' lines in the tree. The asserts below show that their values
    // still reach the pond through Init.
    ASSERT_TRUE(m_Tuning.LoadControlText("#Pond.Froth.Width 222\n#Pond.Froth.Height 210\n"
                                         "#Pond.Bump.Attenuation_LowQuality.Max 777\n"
                                         "Pond.Bump.Attenuation_HiQuality.Max 5\n",
                                         TuningControl::kKeepCommented));
    // Non-null froth texture and projector pointers switch the froth group on, so Init links
    // Froth.Width and Froth.Height. Both are cleared at the end of the test, before the pond is
    // destroyed.
    int fakeTexture = 0;
    m_Pond.SetFrothTexture(reinterpret_cast<IDirect3DBaseTexture9*>(&fakeTexture));
    m_Pond.SetFrothProjector(reinterpret_cast<Object*>(&fakeTexture));
    // Low quality makes Init read Attenuation_LowQuality.Max, which is 777, and not the HiQuality
    // line, which holds 5.
    m_Pond.SetLowQuality(1);
    m_Pond.Init("Pond", &m_Tuning, false);
    EXPECT_FLOAT_EQ(m_Pond.GetFrothWidth(), 222.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetFrothHeight(), 210.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetBumpAttenuationMax(), 777.0f);
    // Once the pond has linked a line that was loaded commented, that line is written out live.
    EXPECT_TRUE(LineIsLive("Pond.Froth.Width"));
    // Without the fog link the fog paths stay untouched.
    EXPECT_FALSE(m_Tuning.Exists("Fog.WaterDensity"));
    m_Pond.SetFrothTexture(nullptr);
    m_Pond.SetFrothProjector(nullptr);
}

TEST_F(PondTuningTest, SimpleDiffuseWaterLinksOnlyTheDiffuseGroup)
{
    m_Pond.SetUseSimpleDiffuseWater(true);
    m_Pond.Init("Lake", &m_Tuning, true);
    EXPECT_TRUE(m_Tuning.Exists("Lake.Diffuse.Alpha"));
    EXPECT_FALSE(m_Tuning.Exists("Lake.Refraction.Intensity"));
    EXPECT_FALSE(m_Tuning.Exists("Lake.Reflection.Intensity"));
    EXPECT_FALSE(m_Tuning.Exists("Lake.ProjectionScale.X"));
    // Alpha 0.7 is byte 179 (0.7 * 255 + 0.5, truncated); the colour bytes are 0.
    EXPECT_EQ(m_Pond.GetDiffuseColor(), D3DCOLOR(179u << 24));
    // The alpha is clamped before it becomes a byte. 1.5 saturates at 255 and -1 gives 0; in both
    // cases the colour bytes stay 0.
    m_Pond.SetDiffuseAlpha(1.5f);
    EXPECT_EQ(m_Pond.GetDiffuseColor(), D3DCOLOR(255u << 24));
    m_Pond.SetDiffuseAlpha(-1.0f);
    EXPECT_EQ(m_Pond.GetDiffuseColor(), D3DCOLOR(0));
}

TEST_F(PondTuningTest, AnEditReachesThePondAndASecondInitDoesNotBindTwice)
{
    m_Pond.Init("Pond", &m_Tuning, true);
    // The second Init on the same prefix must still leave one working link. The single notice
    // below is expected to set the shift to 20.
    m_Pond.Init("Pond", &m_Tuning, true);
    // Only the notice is sent here; the leaf is not written first, and the pond takes the value
    // from the notice.
    m_Tuning.OnValueChanged(20.0f, "Pond.ClipPlaneShift");
    EXPECT_FLOAT_EQ(m_Pond.GetClipPlaneShift(), 20.0f);
    // The depth pass keeps what lies below the level raised by the shift.
    EXPECT_FLOAT_EQ(m_Pond.GetClipPlane().c, -1.0f);
    EXPECT_FLOAT_EQ(m_Pond.GetClipPlane().d, 20.0f);
    // Displ_2X maps to bump speed index 1, component x.
    m_Tuning.OnValueChanged(0.25f, "Pond.Bump.TexCoord.Displ_2X");
    EXPECT_FLOAT_EQ(m_Pond.GetBumpSpeed(1)[0], 0.25f);
}

namespace {

// The scene fixture provides AddMaterial and BuildBoxes, used below to make a real water object
// with a world position.
class PondClipPlaneTest : public SceneTest::GeomObjectFixture
{
};

} // namespace

TEST_F(PondClipPlaneTest, ThePlanePassesThroughTheShiftedLevelOnTheKeptSide)
{
    AddMaterial("Water");
    ScenePackWriter::Matrix lifted = ScenePackWriter::Identity();
    // Element 14 is the z translation (_43) of the row-major matrix. The check on
    // GetWaterPosition().z below confirms that the water sits at 7.
    lifted[14] = 7.0f;
    ObjectPtr water = BuildBoxes("Water01", {SceneTest::BoxMesh("Water")}, lifted);
    struct Case
    {
        bool below;
        float shift;
        float c, keptZ;
    };
    // Water at z = 7: below keeps z <= 7 + s (normal down), above keeps z >= 7 - s.
    const Case cases[] = {{true, 0.0f, -1.0f, 7.0f}, {true, 20.0f, -1.0f, 27.0f}, {false, 20.0f, 1.0f, -13.0f}};
    for (const Case& c : cases)
    {
        // A new pond for each case, so no clip side or shift carries over from the case before.
        CWaterfallPond pond;
        ASSERT_EQ(pond.SetWaterObject(water.get()), S_OK);
        EXPECT_FLOAT_EQ(pond.GetWaterPosition().z, 7.0f);
        pond.SetClipSide(c.below);
        pond.SetClipPlaneShift(c.shift);
        const D3DXPLANE& plane = pond.GetClipPlane();
        EXPECT_FLOAT_EQ(plane.a, 0.0f);
        EXPECT_FLOAT_EQ(plane.c, c.c);
        // On the plane at the shifted level; a point a little inside is kept.
        EXPECT_NEAR(plane.c * c.keptZ + plane.d, 0.0f, 1e-4f);
        EXPECT_GT(plane.c * (c.keptZ + c.c) + plane.d, 0.0f);
    }
}

namespace {

class PondEffectTest : public GLDeviceFixture
{
protected:
    // The resource cache is bound to the device, and the in-memory storage is mounted so that
    // tests can add effect files by name. The effect manager is emptied so that no effect compiled
    // on an earlier device is handed out again.
    void SetUp() override
    {
        GLDeviceFixture::SetUp();
        // When the GL device could not be made, the base fixture has already failed or skipped the
        // test, and there is no device to bind.
        if (HasFatalFailure() || IsSkipped())
            return;
        m_pCache->SetDevice(m_device);
        Storage::GetMainStorage()->AddStorage(&m_Files, true);
        // Compiled effects belong to the device they were made on.
        EffectManager::DeleteInstance();
    }
    // The order reverses SetUp. Effects are deleted while the storage and device are still in
    // place, the cache hears of the device loss, and all 8 texture stages are unbound before the
    // device is detached.
    void TearDown() override
    {
        EffectManager::DeleteInstance();
        Storage::GetMainStorage()->RemoveStorage(&m_Files);
        if (m_device)
        {
            m_pCache->NotifyDeviceLost();
            for (DWORD i = 0; i < 8; ++i)
                m_device->SetTexture(i, nullptr);
        }
        m_pCache->SetDevice(nullptr);
        GLDeviceFixture::TearDown();
    }

    CMemoryStorage m_Files;
    // The process-wide resource cache. Render states are read and pushed through it in the tests
    // below.
    CResourceManager* m_pCache = CResourceManager::GetInstance();
};

} // namespace

// DunmarshWater.fx is not added to m_Files, so it is read from whatever the main storage already
// holds.
TEST_F(PondEffectTest, TheShippedFileCompilesWithTheSwitchesOfThePond)
{
    CWaterfallPond pond;
    pond.SetEffectFileName("DunmarshWater.fx");
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    pond.SetSpecularTexture(texture);
    // The specular texture was set before compiling; it is bound to its semantic as part of the
    // compilation.
    ASSERT_EQ(pond.CompileEffect(), D3D_OK) << pond.GetCompileErrors();
    ID3DXEffect* effect = pond.GetEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_NE(effect->GetParameterBySemantic(nullptr, "TextureRefraction"), nullptr);
    IDirect3DBaseTexture9* bound = nullptr;
    // GetTexture adds a reference to the texture it returns, so the Release below keeps the count
    // balanced.
    ASSERT_EQ(effect->GetTexture(effect->GetParameterBySemantic(nullptr, "TextureSpecular"), &bound), D3D_OK);
    EXPECT_EQ(bound, texture);
    bound->Release();

    // Refraction off takes the depth texture with it and the macro out.
    pond.SetUseRefraction(false);
    // Turning refraction off also turns the depth texture off. The recompile then drops the
    // refraction macro, and with it the TextureRefraction parameter.
    EXPECT_FALSE(pond.GetUseDepthTexture());
    ASSERT_EQ(pond.CompileEffect(), D3D_OK) << pond.GetCompileErrors();
    EXPECT_EQ(pond.GetEffect()->GetParameterBySemantic(nullptr, "TextureRefraction"), nullptr);

    // Values set before and after compiling reach the effect.
    pond.SetFogDensity(0.5f);
    // The effect holds derived values, not the raw ones. A density of 0.5 shows up as 0.25 under
    // FogDensity2, and the scale 0.8, 0.6 arrives halved in x and y as 0.4, 0.3, with z kept at 1.
    pond.SetProjectionScale(0.8f, 0.6f, 1.0f, 1.0f);
    float fog2 = 0.0f;
    pond.GetEffect()->GetFloat(pond.GetEffect()->GetParameterBySemantic(nullptr, "FogDensity2"), &fog2);
    EXPECT_FLOAT_EQ(fog2, 0.25f);
    D3DXVECTOR4 scale;
    pond.GetEffect()->GetVector(pond.GetEffect()->GetParameterBySemantic(nullptr, "ProjectionScale"), &scale);
    EXPECT_FLOAT_EQ(scale.x, 0.4f);
    EXPECT_FLOAT_EQ(scale.y, 0.3f);
    EXPECT_FLOAT_EQ(scale.z, 1.0f);
    // Losing the device releases the effect and marks the pond for a new set-up. The next Render
    // compiles again.
    pond.OnDeviceLost();
    EXPECT_EQ(pond.GetEffect(), nullptr);
    EXPECT_TRUE(pond.GetNeedsSetUp());
    texture->Release();
}

TEST_F(PondEffectTest, AFileWithoutMostSemanticsCompilesAndAMissingFileIsReported)
{
    // Only the matrix: every other semantic has no handle and is never set.
    m_Files.Add("tiny.fx", "float4x4 M : MatrixWorldViewProjection;\n"
                           "float4 VS(float3 p : POSITION) : POSITION { return mul(float4(p, 1), M); }\n"
                           "float4 PS() : COLOR0 { return float4(0, 0, 1, 1); }\n"
                           "technique t { pass p { VertexShader = compile vs_1_1 VS(); "
                           "PixelShader = compile ps_2_0 PS(); } }\n");
    // The setters below, called before and after compiling, have no parameter to write into. The
    // empty log shows they stay silent rather than report missing handles.
    CWaterfallPond pond;
    pond.SetEffectFileName("tiny.fx");
    pond.SetSpecularTexture(nullptr);
    pond.SetFogDensity(2.0f);
    // The capture collects log output from this point to the end of the test, so the missing-file
    // message can be found later on.
    LogCapture log;
    ASSERT_EQ(pond.CompileEffect(), D3D_OK) << pond.GetCompileErrors();
    pond.SetBumpTile(3.0f);
    pond.SetRefractionFogColor(0.1f, 0.2f, 0.3f);
    EXPECT_EQ(log.Text(), "");
    EXPECT_TRUE(pond.GetCompileErrors().empty());

    pond.SetEffectFileName("missing.fx");
    // A file that is not in storage fails with E_FAIL and leaves no effect behind. The log line
    // names both the file and the result.
    EXPECT_EQ(pond.CompileEffect(), E_FAIL);
    EXPECT_EQ(pond.GetEffect(), nullptr);
    EXPECT_NE(log.Text().find("FAILED to compile effect missing.fx (E_FAIL): file not found"), std::string::npos)
        << log.Text();

    m_Files.Add("broken.fx", "technique t { pass p { Wobble = 1; } }\n");
    pond.SetEffectFileName("broken.fx");
    // "Wobble" is not a known pass state, so compiling fails. GetCompileErrors holds the
    // compiler's message, which names the state.
    EXPECT_EQ(pond.CompileEffect(), E_FAIL);
    EXPECT_NE(pond.GetCompileErrors().find("state \"Wobble\""), std::string::npos);
    // Setters without an effect keep their values for the next compilation.
    pond.SetFresnelPower(4.0f);
    EXPECT_FLOAT_EQ(pond.GetFresnelPower(), 4.0f);
}

TEST_F(PondEffectTest, ASpecularLightWithoutLightsIsTurnedOffAndTheNextSetUpCompilesWithoutIt)
{
    // Two cases: no light list at all (null) and an empty list. Each logs its own error.
    const std::vector<Light*> noLights;
    const struct
    {
        const std::vector<Light*>* lights;
        const char* message;
    } cases[] = {
        {nullptr, "Error: WaterfallPond need to set light system.\n"},
        {&noLights, "Error: WaterfallPond effect needs to setup light parameters but scene (LightSystem) hasn't "
                    "light sources.\n"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        CWaterfallPond pond;
        pond.SetUseSpecularLight(true);
        pond.SetLightList(c.lights);
        // Set up with specular light on, the effect has a LightPosition parameter. That is what
        // the second Render must compile away.
        ASSERT_EQ(pond.SetUp(), D3D_OK) << pond.GetCompileErrors();
        ASSERT_NE(pond.GetEffect()->GetParameterBySemantic(nullptr, "LightPosition"), nullptr);
        LogCapture log;
        // The first Render finds there are no lights. It logs the error, turns specular light off
        // and asks for a new set-up; the second Render carries it out.
        pond.Render();
        EXPECT_NE(log.Text().find(c.message), std::string::npos) << log.Text();
        EXPECT_FALSE(pond.GetUseSpecularLight());
        EXPECT_TRUE(pond.GetNeedsSetUp());
        pond.Render();
        EXPECT_FALSE(pond.GetNeedsSetUp());
        ASSERT_NE(pond.GetEffect(), nullptr);
        EXPECT_EQ(pond.GetEffect()->GetParameterBySemantic(nullptr, "LightPosition"), nullptr);
        UINT passes = 0;
        // Begin reports how many passes the technique has. The recompiled effect has exactly one.
        pond.GetEffect()->Begin(&passes, 0);
        pond.GetEffect()->End();
        EXPECT_EQ(passes, 1u);
    }
}

TEST_F(PondEffectTest, TheWaterTakesTheStencilTestOnlyWhenStencilIsOn)
{
    for (const bool stencil : {false, true})
    {
        CWaterfallPond pond;
        // With the depth texture off, Render goes straight to compiling and drawing the water.
        pond.SetUseDepthTexture(false);
        // Push and Pop save and restore the cached states, so each loop starts from the same
        // stencil state.
        m_pCache->PushStates();
        m_pCache->SetRenderState(D3DRS_STENCILENABLE, stencil);
        m_pCache->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
        pond.Render();
        ASSERT_NE(pond.GetEffect(), nullptr);
        // With stencil on, the water draws with the test GREATER and reference 1. With stencil
        // off, the function and reference stay as they were before Render.
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_STENCILFUNC), DWORD(stencil ? D3DCMP_GREATER : D3DCMP_ALWAYS));
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_STENCILREF), DWORD(stencil ? 1 : 0));
        m_pCache->PopStates();
    }
}

TEST_F(PondEffectTest, APausedTimerKeepsTheBumpOffsetsAndAnEmptyDepthObjectChangesNothing)
{
    CWaterfallPond pond;
    // At speed 0 the timer does not advance, so the bump speeds of 5 and 3 never move the offsets
    // away from 0.
    pond.GetTimer().SetSpeed(0.0f);
    pond.SetBumpSpeed(0, 5.0f, 3.0f);
    pond.SetDepthTextureSize(16, 16);
    ASSERT_EQ(pond.CreateDepthTexture(), D3D_OK);
    ScenePackWriter::CScenePackageWriter writer;
    TestSupport::CFakeMeshScene scene;
    // An object with no mesh: the depth pass draws nothing for it, so WorldMatrix is left
    // undefined and the depth texture stays on.
    GeomObject bare(writer.AddGeomObject("Bare"), &scene);
    pond.AddDepthObject(&bare);
    pond.Render();
    pond.Render();
    EXPECT_EQ(pond.GetBumpOffset(0)[0], 0.0f);
    EXPECT_EQ(pond.GetBumpOffset(0)[1], 0.0f);
    EXPECT_TRUE(pond.GetUseDepthTexture());
    const EffectVariablePtr world = pond.GetDepthTechnique().FindVariable("WorldMatrix");
    ASSERT_NE(world, nullptr);
    EXPECT_EQ(world->GetKind(), EffectVariable::kUndefined);
}

TEST_F(PondEffectTest, AfterADeviceLossTheNextFrameDrawsWithTheSameTunedValues)
{
    TuningControl tuning;
    CWaterfallPond pond;
    pond.Init("Pond", &tuning, true);
    // As the editor does: the leaf takes the value, then the owners hear of it.
    auto edit = [&](float value) {
        tuning.GetValue("Pond.Reflection.FresnelPow") = value;
        tuning.OnValueChanged(value, "Pond.Reflection.FresnelPow");
    };
    edit(6.0f);
    pond.Render();
    ASSERT_NE(pond.GetEffect(), nullptr);
    // Notifying the cache reaches the pond, which gives up its effect. The next Render rebuilds it
    // with the stored Fresnel power.
    m_pCache->NotifyDeviceLost();
    EXPECT_EQ(pond.GetEffect(), nullptr);
    pond.Render();
    ID3DXEffect* effect = pond.GetEffect();
    ASSERT_NE(effect, nullptr);
    float fresnel = 0.0f;
    ASSERT_EQ(effect->GetFloat(effect->GetParameterBySemantic(nullptr, "FresnelPow"), &fresnel), D3D_OK);
    EXPECT_FLOAT_EQ(fresnel, 6.0f);
    // An edit while the effect is gone is kept and passed on at the next set-up.
    m_pCache->NotifyDeviceLost();
    // The edit arrives while there is no effect. The value is stored and applied when the next
    // Render sets up the effect again.
    edit(2.5f);
    pond.Render();
    ASSERT_EQ(pond.GetEffect()->GetFloat(pond.GetEffect()->GetParameterBySemantic(nullptr, "FresnelPow"), &fresnel),
              D3D_OK);
    EXPECT_FLOAT_EQ(fresnel, 2.5f);
}

TEST_F(PondEffectTest, ADeviceLossDropsTheTargetTexturesAndKeepsTheLoadedOnes)
{
    IDirect3DTexture9* target = nullptr;
    // The render target is created in the default pool and the bump texture in the managed pool.
    // The pond must let go of the first on device loss and may keep the second.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    IDirect3DTexture9* bump = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &bump, nullptr), D3D_OK);
    {
        CWaterfallPond pond;
        pond.SetReflectionTexture(target);
        pond.SetBumpTexture(bump);
        pond.Render();
        ASSERT_NE(pond.GetEffect(), nullptr);
        EXPECT_TRUE(pond.GetUsePlanarReflection());
        m_pCache->NotifyDeviceLost();
        // Only the caller's reference is left on the target.
        target->AddRef();
        EXPECT_EQ(target->Release(), 1u);

        // The scene hands the new target texture over before the next frame.
        pond.SetReflectionTexture(target);
        // After the loss, the managed bump texture is bound again to TextureBump, and planar
        // reflection is still on.
        pond.Render();
        ID3DXEffect* effect = pond.GetEffect();
        ASSERT_NE(effect, nullptr);
        IDirect3DBaseTexture9* bound = nullptr;
        effect->GetTexture(effect->GetParameterBySemantic(nullptr, "TextureBump"), &bound);
        EXPECT_EQ(bound, bump);
        if (bound)
            bound->Release();
        EXPECT_TRUE(pond.GetUsePlanarReflection());
    }
    // The pond gave back every reference it took.
    target->AddRef();
    EXPECT_EQ(target->Release(), 1u);
    bump->AddRef();
    EXPECT_EQ(bump->Release(), 1u);
    target->Release();
    bump->Release();
}

} // namespace waterfall_pond_test
