// The generated town composed and drawn on the GL device: the load sequence
// finds its cameras, lights, smoke, flames, ropes and sky, and one frame
// from a selector camera shows the town.
#include "TownFixture.h"
#include "Scene/ObjectNameIterator.h"

#include "Graphics/Mesh.h"
#include "Platform/Image/ImageFile.h"
#include "Scene/Camera.h"
#include "Scene/Material.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace town_frame_test {

namespace {

// Each test composes the town through the fixture on a 320 by 240 headless target; the added
// helper only writes a frame to disk when asked.
class TownFrameTest : public TestSupport::TownFixture<CProductScene>
{
protected:
    // Writes the frame as a JPEG when BC_TOWN_FRAME names a file, for a look.
    void SaveFrame(const std::vector<std::uint32_t>& pixels)
    {
        // Unset in a normal run, so no file is written.
        const char* path = std::getenv("BC_TOWN_FRAME");
        if (!path)
            return;
        SaveJpeg(pixels, path);
    }
};

// The set-ups' log lines, in the order the load must run them at quality 3.
const char* const kLoadSteps[] = {
    "Loading scene...\n", "Init units\n", "Init boids\n", "Init projection shadows\n", "Init cameras\n",
    "Init sounds\n", "Init water\n", "Init skybox\n", "Loading Skybox2048.sss\n", "Init skybox rotation\n",
    "Init environment-specular objects\n", "Init leaves\n", "Init lens flares\n", "Init grass\n",
};

TEST_F(TownFrameTest, TheLoadFindsWhatTheSetUpsNeed)
{
    TestSupport::LogCapture log;
    Compose(3);
    std::size_t at = 0;
    for (const char* step : kLoadSteps) {
        // Each step is searched from where the previous one was found, so a step that logs before
        // one listed ahead of it fails as out of order.
        const std::size_t found = log.Text().find(step, at);
        ASSERT_NE(found, std::string::npos) << "missing or out of order: " << step << log.Text();
        at = found;
    }
    // Quality 3 sets up no glow; the quality 4 test below checks that it does there.
    EXPECT_EQ(log.Text().find("Init glow"), std::string::npos);
    // The load must log no line carrying the SCENE: tag.
    EXPECT_EQ(log.Text().find("SCENE:"), std::string::npos) << log.Text();

    // The total counts the packages and the sounds' share.
    Scene probe(m_device);
    // A second scene parses the three packages only to count them; the total must be that count
    // plus 286 for the sounds, which the run without sound below leaves out.
    const int packages = probe.ParseSceneFile("units.sss") + probe.ParseSceneFile("brindlecourt.SSS") +
                         probe.ParseSceneFile("Skybox2048.sss");
    EXPECT_EQ(m_ProgressTotal, static_cast<unsigned>(packages + 286));

    CCameraSelector& selector = m_pProduct->GetCameraSelector();
    EXPECT_FALSE(selector.GetFireworkCameras().IsEmpty());
    EXPECT_EQ(selector.GetGroupCount(), 5);
    EXPECT_NE(m_pProduct->GetRavenAnimator().GetRavenObject(), nullptr);
    EXPECT_EQ(m_pProduct->GetRavenAnimator().GetRanges().size(), 3u);
    EXPECT_FALSE(m_pProduct->GetRopes().empty());
    EXPECT_FALSE(m_pProduct->GetSmokeBillboards().empty());
    EXPECT_TRUE(m_pProduct->GetSkyboxRotation().IsEnabled());
    ASSERT_NE(m_pProduct->GetSkyboxScene(), nullptr);
    EXPECT_NE(m_pProduct->GetSkyboxScene()->GetGeomObject("Skybox01"), nullptr);
    EXPECT_TRUE(m_Tuning.Exists("Light.OmniPumpkins.Range"));
    // Every smoke billboard starts hidden after the load.
    for (GeomObject* smoke : m_pProduct->GetSmokeBillboards())
        EXPECT_FALSE(smoke->IsVisible()) << smoke->GetName();
}

TEST_F(TownFrameTest, WithoutSoundTheTotalHasNoSoundSteps)
{
    m_Settings.Get("DisableSound") = NodeValue::FromInt(1);
    TestSupport::LogCapture log;
    Compose(0);
    Scene probe(m_device);
    const int packages = probe.ParseSceneFile("units.sss") + probe.ParseSceneFile("brindlecourt.SSS") +
                         probe.ParseSceneFile("Skybox2048.sss");
    EXPECT_EQ(m_ProgressTotal, static_cast<unsigned>(packages));
    // The lowest quality loads the small sky and none of the optional set-ups.
    EXPECT_NE(log.Text().find("Loading Skybox1024.sss\n"), std::string::npos);
    for (const char* step : {"Init projection shadows", "Init leaves", "Init lens flares", "Init glow"})
        EXPECT_EQ(log.Text().find(step), std::string::npos) << step;
}

TEST_F(TownFrameTest, AFrameFromASelectorCameraShowsTheTown)
{
    Compose(3);
    m_Clock.m_Time = 5.0;  // past the fade, into the first camera's path
    DrawFrame();
    Camera* camera = m_pScene->GetCurrentCamera();
    ASSERT_NE(camera, nullptr);
    EXPECT_EQ(camera, m_pProduct->GetCameraSelector().GetCurrent().GetCamera());
    // The fixture seeds the shared generator with 1, so the selector's first choice is a Camera05_
    // camera; any extra draw of the generator during the load would change it.
    EXPECT_EQ(camera->GetName().rfind("Camera05_", 0), 0u) << camera->GetName();

    const std::vector<std::uint32_t> pixels = ReadTarget();
    ASSERT_EQ(pixels.size(), std::size_t(kWidth) * kHeight);
    SaveFrame(pixels);
    // A pixel counts as lit when its colour is above 0x030303 as a number and its channels sum to
    // more than 24: (10, 10, 10) sums to 30 and counts, (8, 8, 8) sums to 24 and does not.
    std::size_t lit = 0;
    for (std::uint32_t pixel : pixels)
        if ((pixel & 0x00FFFFFFu) > 0x00030303u && ((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 24)
            ++lit;
    // Sky and town fill the picture; a black frame or a lone object would not.
    EXPECT_GT(lit, pixels.size() / 2) << lit << " of " << pixels.size() << " pixels lit";
    // The top row looks at the sky, which nothing else covers there.
    std::size_t skyLit = 0;
    // Row 0 of the read-back is the top of the picture; at least 9 in 10 of its pixels, 288 of
    // 320, must pass the channel-sum test.
    for (UINT x = 0; x < kWidth; ++x) {
        const std::uint32_t pixel = pixels[x];
        if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 24)
            ++skyLit;
    }
    EXPECT_GT(skyLit, kWidth * 9 / 10);
}

// An edit as the on-screen editor makes it.
void Edit(TuningControl& tuning, const std::string& path, float value)
{
    // Writing the float alone runs no callback; the notification that follows carries the same
    // value and path to the scene's listeners.
    tuning.GetValue(path) = value;
    tuning.OnValueChanged(value, path);
}

DiffuseMap* SmokeTexture(GeomObject* smoke)
{
    // Null when the first mesh's material is not a Material, which callers assert on.
    auto* material = dynamic_cast<Material*>(smoke->GetMesh(0)->GetMaterial());
    return material ? material->GetDiffuseMap() : nullptr;
}

TEST_F(TownFrameTest, AtTheHighestQualityTheGlowShinesOverTheFrame)
{
    TestSupport::LogCapture log;
    Compose(4);
    Glow& glow = m_pProduct->GetGlow();
    ASSERT_TRUE(glow.IsInitialised());
    EXPECT_FALSE(glow.GetObjects().empty());
    EXPECT_FALSE(glow.GetOccluders().empty());
    // The listed occluders, and the people's bodies and hats that the units' set-up adds.
    std::size_t unitOccluders = m_pProduct->GetUnits().GetUnitGeometry().size();
    for (GeomObjectNameIterator it(m_pScene->QueryObjects("Unit_hat.*")); !it.IsEnd(); it.Next())
        ++unitOccluders;
    EXPECT_EQ(m_pProduct->GetGlowOccluders().size() + unitOccluders >= glow.GetOccluders().size(), true);
    EXPECT_TRUE(m_Tuning.Exists("Glow.TotalBlur"));
    m_Clock.m_Time = 5.0;
    DrawFrame();
    EXPECT_EQ(log.Text().find("SCENE:"), std::string::npos) << log.Text();
    const std::vector<std::uint32_t> pixels = ReadTarget();
    SaveFrame(pixels);
    std::size_t lit = 0;
    for (std::uint32_t pixel : pixels)
        if (((pixel >> 16) & 0xFF) + ((pixel >> 8) & 0xFF) + (pixel & 0xFF) > 24)
            ++lit;
    EXPECT_GT(lit, std::size_t(kWidth) * kHeight / 2);
}

TEST_F(TownFrameTest, SmokeHasItsOwnMaterialsFollowingTheAlpha)
{
    Compose(3);
    const std::vector<GeomObject*>& smoke = m_pProduct->GetSmokeBillboards();
    ASSERT_FALSE(smoke.empty());
    auto* first = dynamic_cast<Material*>(smoke.front()->GetMesh(0)->GetMaterial());
    ASSERT_NE(first, nullptr);
    // The first billboard's material ends in _01, so each smoke gets its own numbered copy, and
    // one modifier is made per billboard.
    EXPECT_EQ(first->GetName().substr(first->GetName().size() - 3), "_01");
    EXPECT_EQ(m_pProduct->GetSmokeModifiers().size(), smoke.size());

    struct Case
    {
        float alpha;
        int byte;
    };
    // Above 1 the byte stays at full opacity instead of wrapping round.
    for (const Case c : {Case{0.5f, 127}, Case{1.0f, 255}, Case{1.5f, 255}, Case{-0.5f, 0}}) {
        Edit(m_Tuning, "SmokeTextured.Alpha", c.alpha);
        for (GeomObject* object : smoke) {
            ASSERT_NE(SmokeTexture(object), nullptr) << object->GetName();
            // The option byte is alpha times 255, truncated and held within 0 to 255: 0.5 gives
            // 127, 1.0 and 1.5 give 255, and -0.5 gives 0.
            EXPECT_EQ(SmokeTexture(object)->GetOption(), c.byte) << object->GetName() << " at " << c.alpha;
        }
    }
}

TEST(SmokeSpeedPath, TheNamesSuffixChoosesTheScrollSpeed)
{
    struct Case
    {
        const char* name;
        const char* path;
    };
    // A suffix after bb_Smoke becomes the path's last part when it holds an underscore followed by
    // more text, letters and extra underscores included; digits alone, a trailing underscore, a
    // hyphen, or a name not starting with bb_Smoke all fall back to 1_1.
    const Case cases[] = {
        {"bb_Smoke2_1", "SmokeTextured.TextureAnim_Speed.2_1"},
        {"bb_Smoke3_2", "SmokeTextured.TextureAnim_Speed.3_2"},
        {"bb_SmokeA_b_c", "SmokeTextured.TextureAnim_Speed.A_b_c"},
        // The package's smoke carries digits only.
        {"bb_Smoke01", "SmokeTextured.TextureAnim_Speed.1_1"},
        {"bb_Smoke2_", "SmokeTextured.TextureAnim_Speed.1_1"},
        {"bb_Smoke2-1", "SmokeTextured.TextureAnim_Speed.1_1"},
        {"xbb_Smoke2_1", "SmokeTextured.TextureAnim_Speed.1_1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CProductScene::SmokeSpeedPath(c.name), c.path) << c.name;
}

TEST_F(TownFrameTest, FlamesGetTheirOwnSequencesAtTheTunedRate)
{
    Compose(3);
    int flames = 0;
    for (GeomObjectNameIterator it(m_pScene->QueryObjects("bb_Flame.*")); !it.IsEnd(); it.Next(), ++flames) {
        auto* material = dynamic_cast<Material*>(it.GetGeomObject()->GetMesh(0)->GetMaterial());
        ASSERT_NE(material, nullptr);
        // Each flame's material is named after its own object, so no two flames share one
        // sequence.
        EXPECT_EQ(material->GetName(), it.GetName() + "_material");
        ASSERT_NE(material->GetDiffuseAlphaMap(), nullptr);
        EXPECT_FLOAT_EQ(material->GetDiffuseAlphaMap()->GetFrameRate(), m_Tuning.GetValue("Flame.FPS"));
    }
    EXPECT_GT(flames, 0);
    // One edit must reach every flame's sequence, checked in the loop below.
    Edit(m_Tuning, "Flame.FPS", 12.0f);
    for (GeomObjectNameIterator it(m_pScene->QueryObjects("bb_Flame.*")); !it.IsEnd(); it.Next()) {
        auto* material = dynamic_cast<Material*>(it.GetGeomObject()->GetMesh(0)->GetMaterial());
        EXPECT_FLOAT_EQ(material->GetDiffuseAlphaMap()->GetFrameRate(), 12.0f);
    }
}

TEST_F(TownFrameTest, EnvironmentMaterialsJoinTheirGroupsByQuality)
{
    Compose(3);
    const auto& groups = m_pProduct->GetEnvSpecMaterials();
    EXPECT_EQ(groups.count("Window"), 1u);
    for (const auto& [group, materials] : groups)
        for (Material* material : materials) {
            // Each material's name starts with its group key, e.g. Window, and at quality 3 both
            // its environment and specular maps are on.
            EXPECT_EQ(material->GetName().rfind(group, 0), 0u);
            EXPECT_TRUE(material->IsMapEnabled(kMapKindEnvironment)) << material->GetName();
            EXPECT_TRUE(material->IsMapEnabled(kMapKindSpecular)) << material->GetName();
        }
    EXPECT_TRUE(m_Tuning.Exists("EnvSpecMaterials.Window.EnvironmentFactor"));
}

TEST_F(TownFrameTest, AtTheLowestQualityBumpAndEnvironmentAlphaGoOff)
{
    Compose(0);
    // The groups are still filled at quality 0; only the bump and environment-alpha maps of their
    // materials are switched off.
    EXPECT_FALSE(m_pProduct->GetEnvSpecMaterials().empty());
    for (const auto& [group, materials] : m_pProduct->GetEnvSpecMaterials())
        for (Material* material : materials) {
            EXPECT_FALSE(material->IsMapEnabled(kMapKindBump)) << material->GetName();
            EXPECT_FALSE(material->IsMapEnabled(kMapKindEnvAlpha)) << material->GetName();
        }
}

TEST_F(TownFrameTest, TheSkyLeavesFogAndProjectionAsItFoundThem)
{
    Compose(2);
    // Fog is switched on and a projection of its own is set through the cache before the sky
    // draws, so a state that the sky changes and does not restore shows up afterwards.
    m_pCache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    D3DXMATRIX projection;
    D3DXMatrixPerspectiveFovLH(&projection, 0.5f, 1.0f, 10.0f, 1000.0f);
    m_pCache->SetTransform(D3DTS_PROJECTION, &projection);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    m_pProduct->RenderSkybox();
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    DWORD fog = FALSE;
    // Read from the device rather than the cache, so the check sees what the device actually
    // holds.
    m_device->GetRenderState(D3DRS_FOGENABLE, &fog);
    EXPECT_EQ(fog, static_cast<DWORD>(TRUE));
    const D3DXMATRIX* after = m_pCache->GetTransform(D3DTS_PROJECTION);
    ASSERT_NE(after, nullptr);
    // The camera's own projection replaced the one set here, not the sky's.
    EXPECT_EQ(after->_33, m_pScene->GetCurrentCamera()->GetProjectionMatrix()._33);
    GeomObject* sky = m_pProduct->GetSkyboxScene()->GetGeomObject("Skybox01");
    ASSERT_NE(sky, nullptr);
    // The sky object is left hidden once its draw is done.
    EXPECT_FALSE(sky->IsVisible());
}

TEST_F(TownFrameTest, TheListedObjectsAreHidden)
{
    Compose(3);
    // These two objects must be hidden after the load.
    GeomObject* sun = m_pScene->GetGeomObject("Specularsun01");
    ASSERT_NE(sun, nullptr);
    EXPECT_FALSE(sun->IsVisible());
    GeomObject* landscape = m_pScene->GetGeomObject("Landscape03");
    ASSERT_NE(landscape, nullptr);
    EXPECT_FALSE(landscape->IsVisible());
}

} // namespace

namespace {

// The factor as the technique holds it after an edit: a texture-factor
// colour with environment bump off, a vector with it on. Each quality gets
// its own test, since the tuned values keep the callbacks of a load.
class TownEnvironmentFactorTest : public TownFrameTest
{
protected:
    void CheckWindowFactor(int quality, bool asVector)
    {
        Compose(quality);
        // After this edit the colour form holds 0x80 in each byte and the vector form holds 0.5 in
        // each part.
        Edit(m_Tuning, "EnvSpecMaterials.Window.EnvironmentFactor", 0.5f);
        int checked = 0;
        for (Material* material : m_pProduct->GetEnvSpecMaterials().at("Window")) {
            Technique* technique = material->GetTechnique();
            // Materials whose technique lacks the variable are skipped, but at least one per
            // quality must be checked.
            if (!technique || !technique->IsVariableUsed("EnvironmentFactor"))
                continue;
            EffectVariablePtr variable = technique->FindVariable("EnvironmentFactor");
            ASSERT_NE(variable, nullptr);
            if (asVector)
                EXPECT_EQ(variable->GetVector(), D3DXVECTOR4(0.5f, 0.5f, 0.5f, 0.5f)) << material->GetName();
            else
                EXPECT_EQ(variable->GetDWORD(), 0x80808080u) << material->GetName();
            ++checked;
        }
        EXPECT_GT(checked, 0) << "quality " << quality;
    }
};

TEST_F(TownEnvironmentFactorTest, WithoutEnvironmentBumpAColour)
{
    CheckWindowFactor(2, false);
}

TEST_F(TownEnvironmentFactorTest, WithEnvironmentBumpAVector)
{
    // Environment bump is turned on by clearing DisableEnvBump before the load; the colour test
    // leaves it untouched.
    m_Tuning.GetValue("DisableEnvBump") = 0.0f;
    CheckWindowFactor(3, true);
}

} // namespace

} // namespace town_frame_test
