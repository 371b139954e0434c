// The scene work of the application on small scenes made in code: camera
// filing by name and the camera step, light families, quality switches,
// hardware defaults, the tuned-value dispatch and the helper conversions.
#include "HardwareDefaults.h"
#include "Platform/Random.h"
#include "ProductScene.h"

#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/NoiseModifiers.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/SceneFixture.h"
#include "Utils/Node.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"
#include "support/ManualClock.h"
#include "support/ScopedEnv.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

namespace product_scene_test {

namespace {

class ProductSceneTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        // A fixed seed keeps the scene work's random choices repeatable.
        Platform::SRand(5);
        // The host gets pointers to fixture members, so those members must outlive m_pProduct.
        m_pProduct = std::make_unique<CProductScene>(&m_Clock);
        ProductSceneHost& host = m_pProduct->GetHost();
        host.m_pMainScene = m_pScene.get();
        host.m_pTuning = &m_Tuning;
        host.m_pDevice = &m_Device;
        host.m_pSettings = &m_Settings;
        host.m_pFadeLevel = &m_fFade;
        host.m_pFullSizeTextures = &m_iFullSizeTextures;
    }
    void TearDown() override
    {
        // The scene work goes first, while the scene and device it points at still exist.
        m_pProduct.reset();
        SceneFixture::TearDown();
    }

    Camera* AddCamera(const std::string& name)
    {
        // Handed to the scene with AddObject; the test keeps only the raw pointer.
        auto* camera = new Camera(name);
        m_pScene->AddObject(camera);
        return camera;
    }
    Light* AddLight(const std::string& name, float r, float g, float b)
    {
        auto* light = new Light(name);
        light->SetDiffuse(r, g, b);
        m_pScene->AddObject(light);
        return light;
    }
    // An edit as the on-screen editor makes it.
    void Edit(const std::string& path, float value)
    {
        // A plain GetValue write sets a value without notice; the second call is what reaches the
        // scene work's handlers.
        m_Tuning.GetValue(path) = value;
        m_Tuning.OnValueChanged(value, path);
    }

    TestSupport::CManualClock m_Clock;
    TuningControl m_Tuning;
    Node m_Settings;
    float m_fFade = 1.0f;
    int m_iFullSizeTextures = -1;
    std::unique_ptr<CProductScene> m_pProduct;
};

//--- Cameras -------------------------------------------------------------------------------

TEST_F(ProductSceneTest, CameraNamesFileTheirCamerasByGroupAndTime)
{
    TestSupport::LogCapture log;
    // Camera01_31 is a firework camera of 31 seconds; the "_a" suffix still files Camera03_24_a in
    // group 3; group 0 is logged as bad; CameraX and Camera3 are passed over without a log line.
    Camera* firework = AddCamera("Camera01_31");
    Camera* group3 = AddCamera("Camera03_24_a");
    Camera* bad = AddCamera("Camera0_12");
    Camera* plain = AddCamera("CameraX");
    Camera* single = AddCamera("Camera3");
    m_pProduct->InitCameras();

    CCameraSelector& selector = m_pProduct->GetCameraSelector();
    ASSERT_EQ(selector.GetFireworkCameras().GetCount(), 1);
    EXPECT_EQ(selector.GetFireworkCameras().GetItems()[0].GetCamera(), firework);
    EXPECT_FLOAT_EQ(selector.GetFireworkCameras().GetItems()[0].GetSeconds(), 31.0f);
    ASSERT_NE(selector.GetGroup(3), nullptr);
    ASSERT_EQ(selector.GetGroup(3)->GetCount(), 1);
    EXPECT_EQ(selector.GetGroup(3)->GetItems()[0].GetCamera(), group3);
    // Filing group 3 also creates group 2, which stays empty.
    EXPECT_TRUE(selector.GetGroup(2)->IsEmpty());

    EXPECT_NE(log.Text().find("Bad camera Camera0_12.\n"), std::string::npos);
    EXPECT_EQ(log.Text().find("CameraX"), std::string::npos);
    EXPECT_EQ(log.Text().find("Camera3"), std::string::npos);
    // Every camera gets the aspect and the near plane, filed or not.
    for (Camera* camera : {firework, group3, bad, plain, single}) {
        // The aspect is 4/3 and the near plane 300 for every camera.
        EXPECT_FLOAT_EQ(camera->GetAspect(), 1.3333334f) << camera->GetName();
        EXPECT_FLOAT_EQ(camera->GetNearPlane(), 300.0f) << camera->GetName();
    }
}

TEST_F(ProductSceneTest, FixedModeShowsTheCameraAtTheTruncatedIndex)
{
    for (int i = 0; i < 4; ++i)
        AddCamera("Cam" + std::to_string(i));
    // With the selector off, CameraNo chooses the camera by its index among the scene's cameras.
    m_Tuning.GetValue("CameraSelector.Enable") = 0.0f;
    struct Case
    {
        float number;
        const char* shown;
    };
    // Cases run in order on one scene: 2.7 truncates to 2, -1 and 1000 leave Cam2 from the case
    // before on screen, then 0 and 3 show Cam0 and Cam3.
    const Case cases[] = {{2.0f, "Cam2"}, {2.7f, "Cam2"}, {-1.0f, "Cam2"}, {1000.0f, "Cam2"}, {0.0f, "Cam0"},
                          {3.0f, "Cam3"}};
    for (const Case& c : cases) {
        m_Tuning.GetValue("CameraNo") = c.number;
        m_pProduct->UpdateCameras();
        ASSERT_NE(m_pScene->GetCurrentCamera(), nullptr);
        EXPECT_EQ(m_pScene->GetCurrentCamera()->GetName(), c.shown) << c.number;
        // A camera shown by number never has Y and Z swapped.
        EXPECT_FALSE(m_pScene->GetCurrentCamera()->GetSwizzleYZ());
    }
}

TEST_F(ProductSceneTest, SelectorModeShowsItsCameraAndWritesTheFade)
{
    AddCamera("Camera02_20");
    Camera* chosen = AddCamera("Camera05_30");
    m_Tuning.GetValue("CameraSelector.Enable") = 1.0f;
    m_Tuning.GetValue("CameraSelector.BlackTime") = 3.0f;
    // Initial group 5 makes Camera05_30 the first pick.
    m_Tuning.GetValue("CameraSelector.InitialCameraGroup") = 5.0f;
    m_pProduct->InitCameras();
    m_pProduct->UpdateCameras();
    EXPECT_EQ(m_pScene->GetCurrentCamera(), chosen);
    // The fade factor reaches the fixture through host.m_pFadeLevel: 0 at the switch, 0.5 halfway
    // through the 3-second black time.
    EXPECT_NEAR(m_fFade, 0.0f, 1e-6f);
    m_Clock.m_Time = 1.5;
    m_pProduct->UpdateCameras();
    EXPECT_NEAR(m_fFade, 0.5f, 1e-5f);
}

TEST_F(ProductSceneTest, ControlledModeTakesTheTunedLensAndAxisSwap)
{
    TestSupport::TempDir folder;
    // While the test runs XDG_STATE_HOME points at a temporary folder; destroying the singleton
    // first makes this test build its own controlled camera.
    TestSupport::ScopedEnv state{"XDG_STATE_HOME", folder.Path().string()};
    CControlledCamera::DestroyInstance();
    m_pScene->SetCurrentCamera(AddCamera("Camera02_20"));
    m_Tuning.GetValue("ControlledCamera.Enable") = 1.0f;
    m_Tuning.GetValue("ControlledCamera.FOV") = 0.74f;
    m_Tuning.GetValue("ControlledCamera.NearPlane") = 200.0f;
    m_Tuning.GetValue("ControlledCamera.FarPlane") = 686000.0f;
    m_Tuning.GetValue("ControlledCamera.AspectRatio") = 1.78f;
    m_fFade = 0.25f;
    struct Case
    {
        float swizzle;
        bool swapped;
    };
    // The swap needs a value above 0.5: 0.5 and 0.0 keep Y and Z, 0.51 swaps them.
    for (const Case c : {Case{0.5f, false}, Case{0.51f, true}, Case{0.0f, false}}) {
        m_Tuning.GetValue("ControlledCamera.SwizzleYZ") = c.swizzle;
        m_pProduct->UpdateCameras();
        CControlledCamera* controlled = CControlledCamera::PeekInstance();
        ASSERT_NE(controlled, nullptr);
        // Saving on destruction is turned off before the instance is destroyed.
        controlled->SetSaveStatesOnDestruction(false);
        EXPECT_EQ(m_pScene->GetCurrentCamera(), controlled);
        EXPECT_EQ(controlled->GetSwizzleYZ(), c.swapped) << c.swizzle;
        EXPECT_FLOAT_EQ(controlled->GetFieldOfView(), 0.74f);
        EXPECT_FLOAT_EQ(controlled->GetAspect(), 1.78f);
        EXPECT_FLOAT_EQ(controlled->GetNearPlane(), 200.0f);
        EXPECT_FLOAT_EQ(controlled->GetFarPlane(), 686000.0f);
    }
    // The picture's fade is the selector's business only.
    EXPECT_EQ(m_fFade, 0.25f);
    // Destroyed again so no later test finds this instance.
    CControlledCamera::DestroyInstance();
}

//--- Ropes ---------------------------------------------------------------------------------

TEST_F(ProductSceneTest, RopesSwayAboutZOnlyAndFollowTheirTunedValues)
{
    // Each name starting with "Rope", Ropeway included, gets a modifier; Flag01 gets none.
    for (const char* name : {"Rope01", "Rope07", "Ropeway"})
        m_pScene->AddObject(new GeomObject(name));
    m_pScene->AddObject(new GeomObject("Flag01"));
    m_Tuning.GetValue("RopeRotation.Strength") = 1.0f;
    m_Tuning.GetValue("RopeRotation.Frequency") = 0.3f;
    m_pProduct->InitRope();
    ASSERT_EQ(m_pProduct->GetRopes().size(), 3u);
    EXPECT_TRUE(m_pScene->GetGeomObject("Flag01")->GetModifiers().empty());
    for (const auto& rope : m_pProduct->GetRopes())
        EXPECT_EQ(rope->GetAmplitude(), D3DXVECTOR3(0.0f, 0.0f, 1.0f));
    EXPECT_EQ(m_pScene->GetGeomObject("Rope07")->GetModifiers().size(), 1u);

    // Zero strength, sent as an edit, sets every rope's amplitude to zero.
    Edit("RopeRotation.Strength", 0.0f);
    for (const auto& rope : m_pProduct->GetRopes())
        EXPECT_EQ(rope->GetAmplitude(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
}

//--- Noise objects and removal --------------------------------------------------------------

TEST_F(ProductSceneTest, NoiseObjectsGetARotationThenATranslationAtRest)
{
    auto* lamp = new GeomObject("Lamp01");
    m_pScene->AddObject(lamp);
    m_pScene->AddObject(new GeomObject("Lamp02"));
    m_pProduct->InitNoiseObjects("Lamp01");

    // The rotation is added before the translation, and the modifiers keep that order.
    ASSERT_EQ(lamp->GetModifiers().size(), 2u);
    EXPECT_EQ(lamp->GetModifiers()[0]->GetName(), "NoiseRotation");
    EXPECT_EQ(lamp->GetModifiers()[1]->GetName(), "NoiseTranslation");
    ASSERT_EQ(m_pProduct->GetNoiseRotations().size(), 1u);
    ASSERT_EQ(m_pProduct->GetNoiseTranslations().size(), 1u);
    // Each stored pair holds the modifier and the object it moves.
    EXPECT_EQ(m_pProduct->GetNoiseRotations()[0].first.get(), lamp->GetModifiers()[0]);
    EXPECT_EQ(m_pProduct->GetNoiseRotations()[0].second, lamp);
    EXPECT_EQ(m_pProduct->GetNoiseTranslations()[0].first.get(), lamp->GetModifiers()[1]);
    EXPECT_EQ(m_pProduct->GetNoiseTranslations()[0].second, lamp);
    // At rest until someone tunes them.
    EXPECT_EQ(m_pProduct->GetNoiseTranslations()[0].first->GetAmplitude(), D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    EXPECT_TRUE(m_pScene->GetGeomObject("Lamp02")->GetModifiers().empty());

    TestSupport::LogCapture log;
    // An unknown name is logged and adds nothing, so there is still one rotation.
    m_pProduct->InitNoiseObjects("Lamp03");
    EXPECT_NE(log.Text().find("Error while adding noise object, no object with name Lamp03\n"), std::string::npos);
    EXPECT_EQ(m_pProduct->GetNoiseRotations().size(), 1u);
}

TEST_F(ProductSceneTest, ARemovedObjectLeavesTheSceneAndAnUnknownNameIsLogged)
{
    auto* parent = new GeomObject("House01");
    auto* door = new GeomObject("Door01");
    parent->AddChild(door);
    m_pScene->AddObject(parent);
    // The door is both a child of the house and a scene object of its own.
    m_pScene->AddObject(door);
    m_pProduct->InitNoiseObjects("Door01");

    TestSupport::LogCapture log;
    m_pProduct->RemoveGeomObjectFromScene("Door01");
    EXPECT_EQ(m_pScene->GetGeomObject("Door01"), nullptr);
    EXPECT_EQ(m_pScene->GetGeomObject("House01"), parent);
    // The first removal of a known name logs nothing.
    EXPECT_EQ(log.Text().find("Error at RemoveGeomObjectFromScene"), std::string::npos);

    // A second removal finds nothing: the name is gone.
    m_pProduct->RemoveGeomObjectFromScene("Door01");
    EXPECT_NE(log.Text().find("Error at RemoveGeomObjectFromScene, no geom object with name Door01\n"),
              std::string::npos);
    // The release deletes the removed object (the leak check would see it
    // otherwise) and forgets its noise modifiers; the scene keeps the parent.
    m_pProduct->ReleaseScenePartResources();
    EXPECT_TRUE(m_pProduct->GetNoiseRotations().empty());
    EXPECT_TRUE(m_pProduct->GetNoiseTranslations().empty());
    // Only the release takes the door out of its parent's children.
    EXPECT_TRUE(parent->GetChildren().empty());
}

//--- Lights --------------------------------------------------------------------------------

TEST_F(ProductSceneTest, LightFamiliesFollowTheirOwnGroup)
{
    TestSupport::LogCapture log;
    // Families come from the name before the trailing "_NN": OmniPumpkins and Omni_Lamp; Omni01
    // has no family and is logged by name.
    Light* pumpkin = AddLight("OmniPumpkins_07", 0.1f, 0.2f, 0.3f);
    Light* pumpkin2 = AddLight("OmniPumpkins_08", 0.1f, 0.2f, 0.3f);
    Light* lamp = AddLight("Omni_Lamp_01", 0.4f, 0.5f, 0.6f);
    Light* loose = AddLight("Omni01", 0.7f, 0.8f, 0.9f);
    m_Tuning.GetValue("Light.OmniPumpkins.AttenQuad") = 0.000004f;
    m_pProduct->InitLights();

    EXPECT_NE(log.Text().find("Failed to match light source name: Omni01\n"), std::string::npos);
    EXPECT_EQ(log.Text().find("Omni_Lamp_01"), std::string::npos);
    // A family without values gets range 10000, no attenuation and its own colour.
    EXPECT_FLOAT_EQ(m_Tuning.GetValue("Light.Omni_Lamp.Range"), 10000.0f);
    EXPECT_FLOAT_EQ(m_Tuning.GetValue("Light.Omni_Lamp.Color.G"), 0.5f);
    EXPECT_FLOAT_EQ(lamp->GetLight().Range, 10000.0f);
    EXPECT_FLOAT_EQ(pumpkin->GetLight().Attenuation2, 0.000004f);
    // The "Light." values without a family exist too, for lights that matched none.
    EXPECT_TRUE(m_Tuning.Exists("Light.Color.R"));

    // The edit reaches both pumpkins, diffuse and specular, with specular alpha 1, and no other
    // light.
    Edit("Light.OmniPumpkins.Color.R", 10.3f);
    for (Light* light : {pumpkin, pumpkin2}) {
        EXPECT_FLOAT_EQ(light->GetLight().Diffuse.r, 10.3f);
        EXPECT_FLOAT_EQ(light->GetLight().Specular.r, 10.3f);
        EXPECT_FLOAT_EQ(light->GetLight().Specular.a, 1.0f);
    }
    EXPECT_FLOAT_EQ(lamp->GetLight().Diffuse.r, 0.4f);
    EXPECT_FLOAT_EQ(loose->GetLight().Diffuse.r, 0.7f);

    // The family-less Range reaches only the unmatched light; the lamp keeps its family's 10000.
    Edit("Light.Range", 8000.0f);
    EXPECT_FLOAT_EQ(loose->GetLight().Range, 8000.0f);
    EXPECT_FLOAT_EQ(lamp->GetLight().Range, 10000.0f);

    // Once the scene work is gone its edits reach nothing.
    m_pProduct.reset();
    Edit("Light.OmniPumpkins.Color.R", 1.0f);
    EXPECT_FLOAT_EQ(pumpkin->GetLight().Diffuse.r, 10.3f);
}

//--- Quality and defaults ------------------------------------------------------------------

TEST_F(ProductSceneTest, GraphicsQualityTable)
{
    struct Case
    {
        int quality;
        DWORD ps;
        float disableEnvBump;
        int waterMode;
        bool shadows, sky2048, leaves, noBump, noMaps, glow, flares;
        int countIndex;
    };
    const DWORD ps20 = D3DPS_VERSION(2, 0);
    const DWORD ps11 = D3DPS_VERSION(1, 1);
    // Pixel shader 1.1 forces water mode 0 and no environment bump; at quality 3 a DisableEnvBump
    // of 0.6 turns the bump off and 0.5 keeps it; the count index is the quality plus 1, at most
    // 5.
    const Case cases[] = {
        {0, ps20, 0.0f, 1, false, false, false, true, true, false, false, 1},
        {0, ps11, 0.0f, 0, false, false, false, true, true, false, false, 1},
        {1, ps20, 0.0f, 1, false, false, false, true, false, false, false, 2},
        {2, ps20, 0.0f, 2, false, false, true, true, false, false, false, 3},
        {3, ps20, 0.6f, 2, true, true, true, true, false, false, true, 4},
        {3, ps20, 0.5f, 2, true, true, true, false, false, false, true, 4},
        {4, ps20, 0.0f, 2, true, true, true, false, false, true, true, 5},
        {4, ps11, 0.0f, 0, true, true, true, true, false, true, true, 5},
        // Above the highest level: the highest level, counts included.
        {7, ps20, 0.0f, 2, true, true, true, false, false, true, true, 5},
    };
    for (const Case& c : cases) {
        m_Settings.Get("GraphicsQuality") = NodeValue::FromInt(c.quality);
        m_Tuning.GetValue("DisableEnvBump") = c.disableEnvBump;
        m_pProduct->GetHost().m_dwPixelShaderVersion = c.ps;
        m_pProduct->ApplyGraphicsQuality();
        const QualitySwitches& q = m_pProduct->GetQuality();
        // The low 16 bits of a D3DPS_VERSION value hold the major version times 256 plus the
        // minor, so 2.0 prints as 512 and 1.1 as 257.
        const std::string label = "q " + std::to_string(c.quality) + " ps " + std::to_string(c.ps & 0xFFFF);
        EXPECT_EQ(q.m_nWaterMode, c.waterMode) << label;
        EXPECT_EQ(q.m_bUseProjectionShadows, c.shadows) << label;
        EXPECT_EQ(q.m_bUseSkybox2048, c.sky2048) << label;
        EXPECT_EQ(q.m_bUseLeaves, c.leaves) << label;
        EXPECT_EQ(q.m_bNoEnvironmentBump, c.noBump) << label;
        EXPECT_EQ(q.m_bNoEnvironmentMaps, c.noMaps) << label;
        EXPECT_EQ(q.m_bUseGlow, c.glow) << label;
        EXPECT_EQ(q.m_bUseLensFlares, c.flares) << label;
        EXPECT_EQ(q.m_nPeopleCountIndex, c.countIndex) << label;
        EXPECT_EQ(q.m_nBoidsCountIndex, c.countIndex) << label;
        // Full-size shadow textures start at quality 4, full-size textures at 2, and the latter is
        // also written to the host's int.
        EXPECT_EQ(q.m_bFullSizeShadowTexture, c.quality >= 4 ? 1 : 0) << label;
        EXPECT_EQ(q.m_bFullSizeTextures, c.quality >= 2) << label;
        EXPECT_EQ(m_iFullSizeTextures, c.quality >= 2 ? 1 : 0) << label;
    }
}

TEST_F(ProductSceneTest, AMissingOrNonIntegerQualityCountsAsZero)
{
    // A string "4" is not an integer, so the level is 0: no environment maps and count index 1.
    m_Settings.Get("GraphicsQuality") = NodeValue::FromString("4");
    m_pProduct->ApplyGraphicsQuality();
    EXPECT_TRUE(m_pProduct->GetQuality().m_bNoEnvironmentMaps);
    EXPECT_EQ(m_pProduct->GetQuality().m_nPeopleCountIndex, 1);
}

TEST(HardwareDefaultsTest, TiersByMakerShaderAndMemory)
{
    struct Case
    {
        unsigned vendor, ps, vram;
        int quality, desktop, width, height, format;
    };
    // Rows give vendor, shader version times ten and memory: for 0x10DE at shader 20, 256 gives 3
    // and 257 gives 4; at 14, 128 gives 2 and 129 gives 3; memory 12 or 8 gives format 23 instead
    // of 22.
    const Case cases[] = {
        {0x10DE, 20, 256, 3, 1, 1024, 768, 22}, {0x10DE, 20, 257, 4, 1, 1024, 768, 22},
        {0x10DE, 14, 128, 2, 0, 1024, 768, 22}, {0x10DE, 14, 129, 3, 1, 1024, 768, 22},
        {0x1002, 20, 64, 1, 0, 1024, 768, 22},  {0x1002, 11, 512, 0, 0, 800, 600, 22},
        {0x1002, 20, 12, 1, 0, 1024, 768, 23},  {0x8086, 30, 1024, 1, 0, 800, 600, 22},
        {0x8086, 30, 64, 0, 0, 800, 600, 22},   {0x8086, 13, 1024, 0, 0, 800, 600, 22},
        {0x8086, 30, 12, 0, 0, 800, 600, 23},   {0x10DE, 11, 8, 0, 0, 800, 600, 23},
    };
    for (const Case& c : cases) {
        Node settings;
        // Set to 100 first to show that the defaults write it down to 20 whatever the tier.
        settings.Get("MusicVolumePercentage") = NodeValue::FromInt(100);
        ApplyHardwareDefaults(settings, AdapterFacts{c.vendor, c.ps, c.vram});
        const std::string label = std::to_string(c.vendor) + "/" + std::to_string(c.ps) + "/" + std::to_string(c.vram);
        EXPECT_EQ(settings.Get("GraphicsQuality").GetInt(), c.quality) << label;
        EXPECT_EQ(settings.Get("UseDesktopRes").GetInt(), c.desktop) << label;
        EXPECT_EQ(settings.Get("ModeWidth").GetInt(), c.width) << label;
        EXPECT_EQ(settings.Get("ModeHeight").GetInt(), c.height) << label;
        EXPECT_EQ(settings.Get("ModeFormat").GetInt(), c.format) << label;
        EXPECT_EQ(settings.Get("MusicVolumePercentage").GetInt(), 20) << label;
        EXPECT_EQ(settings.Get("SoundsVolumePercentage").GetInt(), 100) << label;
    }
}

TEST_F(ProductSceneTest, ListedPatternsHideWholeNamesOnlyAndBadLinesAreSkipped)
{
    for (const char* name : {"Lamp01", "Lamp02", "Lamp02_glow", "Sun"}) {
        auto* object = new GeomObject(name);
        m_pScene->AddObject(object);
    }
    // Each CRLF line is a pattern for a whole name: "([" does not compile and is logged and
    // skipped, "Su" does not hide Sun, and Nobody hides nothing.
    AddFile("HiddenObjects.txt", "Lamp0\\d\r\n([\r\nSu\r\nNobody");
    TestSupport::LogCapture log;
    m_pProduct->HideListedObjects();
    EXPECT_FALSE(m_pScene->GetGeomObject("Lamp01")->IsVisible());
    EXPECT_FALSE(m_pScene->GetGeomObject("Lamp02")->IsVisible());
    EXPECT_TRUE(m_pScene->GetGeomObject("Lamp02_glow")->IsVisible());
    EXPECT_TRUE(m_pScene->GetGeomObject("Sun")->IsVisible());
    EXPECT_NE(log.Text().find("(["), std::string::npos) << log.Text();
}

TEST_F(ProductSceneTest, NameListsExpandPatternsAndKeepRepeats)
{
    for (const char* name : {"W_glow02", "W_glow01", "Lamp01_glow2", "xW_glow01"})
        m_pScene->AddObject(new GeomObject(name));
    m_pScene->AddObject(new Light("W_glowLight"));
    // W_glow.* gives W_glow01 then W_glow02, the reverse of the order they were added; xW_glow01
    // fails the whole-name match; W_glowLight is a light, not a geometry object; the repeated line
    // repeats its object; Missing01 adds nothing.
    AddFile("glow_test.txt", "W_glow.*\r\nLamp01_glow2\r\nLamp01_glow2\r\nMissing01");
    std::vector<std::string> names;
    for (GeomObject* object : CollectGeomObjectsFromList("glow_test.txt", *m_pScene))
        names.push_back(object->GetName());
    EXPECT_EQ(names, (std::vector<std::string>{"W_glow01", "W_glow02", "Lamp01_glow2", "Lamp01_glow2"}));
}

//--- Tuned-value dispatch ------------------------------------------------------------------

TEST_F(ProductSceneTest, EditedPathsReachTheirGroupByPrefix)
{
    struct Case
    {
        const char* path;
        int group;
    };
    // Group prefixes match at the start of the path, so "Debugging" counts as Debug and "Debu" as
    // nothing; the door, raven and fog paths reach no group.
    const Case cases[] = {
        {"Debug.DrawLabels", CProductScene::kTunedDebug},
        {"Debugging", CProductScene::kTunedDebug},
        {"Debu", CProductScene::kTunedNone},
        {"Boids.NumBoids_1", CProductScene::kTunedBoids},
        {"CameraSelector.BlackTime", CProductScene::kTunedCameraSelector},
        {"Sounds.WindMinDist", CProductScene::kTunedSoundsWind},
        {"Sounds.Dogs.MinDist", CProductScene::kTunedSoundsDogs},
        {"Sounds.KeysDoorOpenMaxDist", CProductScene::kTunedNone},
        {"Sounds.RavenMinDist", CProductScene::kTunedNone},
        {"Pond.TextureMixer.MoveSpeed1.x", CProductScene::kTunedPondTextureMixer},
        {"Leaves.Fir.Wave", CProductScene::kTunedLeaves},
        {"Grass.Density", CProductScene::kTunedGrass},
        {"Fog.Mode", CProductScene::kTunedNone},
    };
    for (const Case& c : cases)
        EXPECT_EQ(m_pProduct->DispatchTunedValueChange(c.path), c.group) << c.path;
}

TEST_F(ProductSceneTest, DebugLabelsSwitchBitsZeroAndThreeOnly)
{
    auto* house = new GeomObject("House01");
    m_pScene->AddObject(house);
    // Bit 1 is already set; turning labels on sets bits 0 and 3 (0x9), giving 0xB, and turning
    // them off gives 0x2 back.
    house->SetDebugFlags(0x2);
    m_Tuning.GetValue("Debug.DrawLabels") = 1.0f;
    m_pProduct->DispatchTunedValueChange("Debug.DrawLabels");
    EXPECT_EQ(house->GetDebugFlags(), 0xBu);
    m_Tuning.GetValue("Debug.DrawLabels") = 0.0f;
    m_pProduct->DispatchTunedValueChange("Debug.DrawLabels");
    EXPECT_EQ(house->GetDebugFlags(), 0x2u);
}

TEST_F(ProductSceneTest, CameraSelectorEditsReadTheInitialGroupAgain)
{
    // 6.9 gives group index 3, and 1.0 gives index 0.
    m_Tuning.GetValue("CameraSelector.InitialCameraGroup") = 6.9f;
    m_pProduct->DispatchTunedValueChange("CameraSelector.InitialCameraGroup");
    EXPECT_EQ(m_pProduct->GetCameraSelector().GetGroupIndex(), 3);
    m_Tuning.GetValue("CameraSelector.InitialCameraGroup") = 1.0f;
    // Any CameraSelector path, BlackTime included, reads the initial group again.
    m_pProduct->DispatchTunedValueChange("CameraSelector.BlackTime");
    EXPECT_EQ(m_pProduct->GetCameraSelector().GetGroupIndex(), 0);
}

//--- Frame --------------------------------------------------------------------------------------

TEST_F(ProductSceneTest, FrameStatesFollowTheFogAmbientAndBiasValues)
{
    struct Case
    {
        float mode;
        bool rangeSet;    // FOGSTART and FOGEND written
        bool densitySet;  // FOGDENSITY written
        DWORD vertexMode;
    };
    // Mode 3 is linear and writes start and end; modes 2 and 0 write only the density; 3.7
    // truncates to linear.
    const Case cases[] = {
        {3.0f, true, false, D3DFOG_LINEAR},
        {2.0f, false, true, D3DFOG_EXP2},
        {0.0f, false, true, D3DFOG_NONE},
        {3.7f, true, false, D3DFOG_LINEAR},
    };
    // Float render states are stored as the float's raw bits in a DWORD.
    auto bits = [](float value) {
        DWORD out;
        std::memcpy(&out, &value, sizeof out);
        return out;
    };
    // A state the frame does not write keeps this value, which shows which fog states each mode
    // sets.
    const DWORD sentinel = 0xDEADBEEFu;
    for (const Case& c : cases) {
        for (DWORD state : {D3DRS_FOGSTART, D3DRS_FOGEND, D3DRS_FOGDENSITY, D3DRS_FOGVERTEXMODE})
            m_pCache->SetRenderState(state, sentinel);
        m_Tuning.GetValue("Fog.Mode") = c.mode;
        m_Tuning.GetValue("Fog.LinearStart") = 15000.0f;
        m_Tuning.GetValue("Fog.LinearEnd") = 146000.0f;
        m_Tuning.GetValue("Fog.Density") = 0.25f;
        m_Tuning.GetValue("Fog.ColorR") = 0.5f;
        m_Tuning.GetValue("Ambient.r") = 1.0f;
        m_Tuning.GetValue("Ambient.g") = 0.5f;
        m_Tuning.GetValue("MipMapLODBias") = -0.5f;
        m_pProduct->DrawFrame();

        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGVERTEXMODE), c.vertexMode) << c.mode;
        // Fog red 0.5 times 255 is 127.5, truncated to 0x7F, with alpha 0xFF.
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGCOLOR), 0xFF7F0000u) << c.mode;
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGSTART), c.rangeSet ? bits(15000.0f) : sentinel) << c.mode;
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGEND), c.rangeSet ? bits(146000.0f) : sentinel) << c.mode;
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGDENSITY), c.densitySet ? bits(0.25f) : sentinel) << c.mode;
        // The frame ends with fog off for the overlays drawn after it.
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_FOGENABLE), static_cast<DWORD>(FALSE));
        // Ambient 0.5 gives 0x80, so ambient rounds where fog truncates.
        EXPECT_EQ(m_pCache->GetRenderState(D3DRS_AMBIENT), 0xFFFF8000u);
        // The mip bias is checked on sampler 1.
        EXPECT_EQ(m_pCache->GetSamplerState(1, D3DSAMP_MIPMAPLODBIAS), bits(-0.5f));
    }
}

//--- Helpers ----------------------------------------------------------------------------------

TEST(ProductSceneHelpersTest, EnvironmentSpecularGroupsByCaseSensitivePrefix)
{
    // Prefixes are tried at the start of the name only, so SilverWindow is Silver, while
    // lower-case "window01" and the short "Gol" match nothing.
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("Window_glass01"), "Window");
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("Silver_spoon"), "Silver");
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("Goldframe"), "Gold");
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("SilverWindow"), "Silver");
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("Paint"), "Paint");
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("window01"), "");
    EXPECT_EQ(CProductScene::EnvSpecGroupOf("Gol"), "");
}

TEST(ProductSceneHelpersTest, ColourConversions)
{
    // 0.5 rounds to 0x80 in all four channels; 1.2 and -0.1 are clamped to 0xFF and 0.
    EXPECT_EQ(CProductScene::FactorColour(0.5f), 0x80808080u);
    EXPECT_EQ(CProductScene::FactorColour(1.2f), 0xFFFFFFFFu);
    EXPECT_EQ(CProductScene::FactorColour(-0.1f), 0u);
    EXPECT_EQ(CProductScene::AmbientColour(1.0f, 0.5f, 0.0f), 0xFFFF8000u);
    // Ambient rounds: 0.17 times 255 is 43.35, giving 0x2B, and 0.2299995422 times 255 is about
    // 58.65, giving 0x3B.
    EXPECT_EQ(CProductScene::AmbientColour(0.0f, 0.17f, 0.2299995422f), 0xFF002B3Bu);
    // Fog truncates: 86.7, 109.65 and 127.5 give 0x56, 0x6D and 0x7F.
    EXPECT_EQ(CProductScene::FogColour(0.34f, 0.43f, 0.5f), 0xFF566D7Fu);
    // Above 1 the channel keeps the low 8 bits of the truncated product.
    EXPECT_EQ(CProductScene::FogColour(1.5f, 0.0f, 0.0f), 0xFF7E0000u);
}

TEST(ProductSceneHelpersTest, SkyProjectionKeepsFarPointsAndClipsNearOnes)
{
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.8f, 1.3333334f, 300.0f, 686000.0f);
    const D3DXMATRIX sky = CProductScene::SkyboxProjection(projection);
    // Depth of a point at view depth z: (z * _33 + _43) / (z * _34 + _44).
    auto depth = [&](float z) { return (z * sky._33 + sky._43) / (z * sky._34 + sky._44); };
    // A far point at depth 10000 maps to about 1e-4, inside the depth range.
    EXPECT_NEAR(depth(10000.0f), 0.0000999999f, 1e-10f);
    // A point half a unit in front of the eye maps past 1, so it is clipped.
    EXPECT_GT(depth(0.5f), 1.0f);
    // The horizontal scale is unchanged from the source projection.
    EXPECT_EQ(sky._11, projection._11);
}

} // namespace

} // namespace product_scene_test
