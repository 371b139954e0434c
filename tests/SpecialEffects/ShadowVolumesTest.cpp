// Shadow boxes and the fade of the objects inside them, on a small scene:
// box planes, first-box-wins, the fade timeline, material copies and their
// numbering, and the tuned-value bindings of a replaced control.
#include "Graphics/Mesh.h"
#include "SpecialEffects/ShadowVolumesControl.h"
#include "Scene/GeomObject.h"
#include "Scene/GeomObjectFixture.h"
#include "Scene/Material.h"
#include "Scene/SceneFixture.h"
#include "Utils/FormatString.h"
#include "Utils/TuningControl.h"
#include "support/LogCapture.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <memory>

namespace shadow_volumes_test {

using namespace TestSupport;

namespace {

// Fixture scene: materials Skin and Stone, two overlapping Stone boxes, a box object with no mesh,
// and Unit01 carrying two Skin meshes. A fresh ShadowVolumesControl is built over the loaded scene
// for each test.
class ShadowVolumesTest : public SceneTest::SceneFixture
{
protected:
    void SetUp() override
    {
        SceneFixture::SetUp();
        ScenePackWriter::CScenePackageWriter writer;
        writer.AddMaterial("Skin");
        writer.AddMaterial("Stone");
        // Box 1: 2 x 2 x 2 around (10, 0, 1); box 2: 4 wide around (11, 0, 1), overlapping it.
        writer.AddMesh(writer.AddGeomObject("Shadow_Box01", ScenePackWriter::Translation(10, 0, 1)),
                       SceneTest::BoxMesh("Stone", 1.0f));
        // BoxMesh takes a half-size, so this box spans x 9..13 around x = 11 and overlaps box 1 on
        // x 9..11. Its lowercase "box" matters to the name-pattern test.
        writer.AddMesh(writer.AddGeomObject("Shadow_box02", ScenePackWriter::Translation(11, 0, 1)),
                       SceneTest::BoxMesh("Stone", 2.0f));
        // An object with no mesh, used to check the warning path and that such a volume contains
        // no point.
        writer.AddGeomObject("Shadow_Box03");  // no mesh at all
        auto& unit = writer.AddGeomObject("Unit01");
        writer.AddMesh(unit, SceneTest::BoxMesh("Skin", 0.5f));
        // Two meshes on one object, so each gets its own material copy with consecutive numbers.
        writer.AddMesh(unit, SceneTest::BoxMesh("Skin", 0.25f));
        AddFile("town.sss", writer.Serialize());
        m_pScene->Load("town.sss", nullptr);
        m_pControl = std::make_unique<ShadowVolumesControl>(m_pScene.get());
    }
    void TearDown() override
    {
        // The control is given the scene's raw pointer, so it is released before the base fixture
        // tears the scene down.
        m_pControl.reset();
        SceneFixture::TearDown();
    }
    void MoveUnit(float x, float y, float z)
    {
        GeomObject* unit = m_pScene->GetGeomObject("Unit01");
        D3DXMATRIX local;
        D3DXMatrixTranslation(&local, x, y, z);
        unit->SetLocalMatrix(local);
        // The world matrix is rebuilt here (no parent) so the next UpdateWithFrameTime sees the
        // new position and not the old one.
        unit->UpdateWorldMatrix(nullptr);
    }

    std::unique_ptr<ShadowVolumesControl> m_pControl;
};

TEST_F(ShadowVolumesTest, ABoxContainsWhatIsOnOrInsideItsFaces)
{
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box01"));
    ShadowVolume* box = m_pControl->FindVolume("Shadow_Box01");
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->GetPlanes().size(), 6u);
    // Hidden: it marks a region only.
    EXPECT_FALSE(m_pScene->GetGeomObject("Shadow_Box01")->IsVisible());
    struct Case
    {
        D3DXVECTOR3 point;
        bool inside;
    };
    // Box 1 spans x 9..11, y -1..1, z 0..2. Points on a face or corner, such as (11, 0, 1) and (9,
    // -1, 0), count as inside, while 11.01, z 2.5 and y -1.2 lie just outside.
    const Case cases[] = {
        {{10.0f, 0.0f, 1.0f}, true},   {{11.0f, 0.0f, 1.0f}, true},  {{9.0f, -1.0f, 0.0f}, true},
        {{11.01f, 0.0f, 1.0f}, false}, {{10.0f, 0.0f, 2.5f}, false}, {{10.0f, -1.2f, 1.0f}, false},
        {{0.0f, 0.0f, 0.0f}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(box->Contains(c.point, false), c.inside) << c.point.x << "," << c.point.y << "," << c.point.z;
    // Every face's normal points into the box.
    const D3DXVECTOR3 centre(10.0f, 0.0f, 1.0f);
    // Each of the six planes gives the box centre a positive signed distance.
    for (const D3DXPLANE& plane : box->GetPlanes())
        EXPECT_GT(D3DXPlaneDotCoord(&plane, &centre), 0.0f);
}

TEST_F(ShadowVolumesTest, ABoxWithoutAMeshWarnsAndHoldsNothing)
{
    LogCapture log;
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box03"));
    EXPECT_EQ(log.Text(), "Warning: Shadow volume \"Shadow_Box03\" must contain one mesh, but it has 0.\n");
    // Even with the second argument true, a meshless volume holds not even the origin.
    EXPECT_FALSE(m_pControl->FindVolume("Shadow_Box03")->Contains(D3DXVECTOR3(0, 0, 0), true));
    // A name with no scene object is refused with a false return and an error line, which is
    // appended after the earlier warning.
    EXPECT_FALSE(m_pControl->AddVolume("Shadow_Box99"));
    EXPECT_NE(log.Text().find("Error: trying to add NULL as shadow volume. Volume name: \"Shadow_Box99\"\n"),
              std::string::npos);
}

TEST_F(ShadowVolumesTest, EnteringAndLeavingABoxFollowsTheFadeTimeline)
{
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box01"));
    // The same object serves as both the shaded object and the position source. The index 0 in the
    // next two calls selects the first volume group.
    m_pControl->AddShadowedObject("Unit01", "Unit01");
    m_pControl->SetMinFactor(0, 0.25f);
    m_pControl->SetFadeTime(0, 2.0f);
    ShadowVolumeTarget* target = m_pControl->FindTarget("Unit01");
    ASSERT_NE(target, nullptr);

    // Entering: ambient falls 0.375 per second to 0.25, diffuse 0.5 per second to 0.
    MoveUnit(10.0f, 0.0f, 1.0f);
    struct Step
    {
        float ambient, diffuse;
    };
    // With min 0.25 and fade time 2 s, ambient drops (1 - 0.25) / 2 = 0.375 per second, so 0.1875
    // per 0.5 s step gives 0.8125, 0.625, 0.4375, 0.25. Diffuse drops 1 / 2 = 0.5 per second,
    // giving 0.75, 0.5, 0.25, 0. The fifth step shows both are held at their floor.
    const Step entering[] = {{0.8125f, 0.75f}, {0.625f, 0.5f}, {0.4375f, 0.25f}, {0.25f, 0.0f}, {0.25f, 0.0f}};
    for (const Step& step : entering) {
        m_pControl->UpdateWithFrameTime(false, 0.5f);
        EXPECT_NEAR(target->GetAmbientFactor(), step.ambient, 1e-5f);
        EXPECT_NEAR(target->GetDiffuseFactor(), step.diffuse, 1e-5f);
    }
    // Every mesh's (white) material carries the faded colours.
    for (unsigned i = 0; i < 2; ++i) {
        // The copies are white, so each colour channel equals the current factor: ambient 0.25,
        // diffuse 0. The diffuse alpha stays 1.
        const D3DMATERIAL9& colours =
            dynamic_cast<Material*>(m_pScene->GetGeomObject("Unit01")->GetMesh(i)->GetMaterial())->GetD3DMaterial();
        EXPECT_NEAR(colours.Ambient.r, 0.25f, 1e-5f);
        EXPECT_NEAR(colours.Emissive.g, 0.0f, 1e-5f);  // the copies start with black emissive
        EXPECT_NEAR(colours.Diffuse.b, 0.0f, 1e-5f);
        EXPECT_FLOAT_EQ(colours.Diffuse.a, 1.0f);
    }
    // Leaving: both rise 0.5 per second back to 1.
    MoveUnit(0.0f, 0.0f, 0.0f);
    // The rise rate is 1 / fade time for both factors, not the entering ambient rate. Ambient goes
    // 0.25 to 0.5, 0.75, 1.0 and then clamps. Diffuse takes four steps from 0.
    const Step leaving[] = {{0.5f, 0.25f}, {0.75f, 0.5f}, {1.0f, 0.75f}, {1.0f, 1.0f}};
    for (const Step& step : leaving) {
        m_pControl->UpdateWithFrameTime(false, 0.5f);
        EXPECT_NEAR(target->GetAmbientFactor(), step.ambient, 1e-5f);
        EXPECT_NEAR(target->GetDiffuseFactor(), step.diffuse, 1e-5f);
    }
}

TEST_F(ShadowVolumesTest, TheFirstBoxFoundDecidesAndLevelsAreClamped)
{
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box01"));
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_box02"));
    m_pControl->AddShadowedObject("Unit01", "Unit01");
    ShadowVolumeTarget* target = m_pControl->FindTarget("Unit01");
    ASSERT_NE(target, nullptr);
    // Without a fade time for the group the target keeps its own 1 s.
    MoveUnit(10.5f, 0.0f, 1.0f);
    struct Case
    {
        float first, second, expectedAmbient;
    };
    // The unit at x = 10.5 lies in both boxes. Box 1's level applies and is clamped to 0..1: the
    // second case gives 1.0 even though box 2 asks for 0.2, and the third clamps -0.5 to 0.
    const Case cases[] = {{0.5f, 0.2f, 0.5f}, {1.5f, 0.2f, 1.0f}, {-0.5f, 0.9f, 0.0f}};
    for (const Case& c : cases) {
        m_pControl->FindVolume("Shadow_Box01")->SetMinFactor(c.first);
        m_pControl->FindVolume("Shadow_box02")->SetMinFactor(c.second);
        // 50 frames of 0.1 s make 5 s, well past the 1 s fade, so each case has settled before it
        // is checked.
        for (int frame = 0; frame < 50; ++frame)
            m_pControl->UpdateWithFrameTime(false, 0.1f);
        EXPECT_NEAR(target->GetAmbientFactor(), c.expectedAmbient, 1e-5f) << c.first;
        // No SetFadeTime was called for a group, so the target's own fade time of 1 s is
        // unchanged.
        EXPECT_EQ(target->GetFadeTime(), 1.0f);
    }
    // Diffuse fell at 1 per second: gone after one second.
    m_pControl->UpdateWithFrameTime(false, 1.0f);
    EXPECT_EQ(target->GetDiffuseFactor(), 0.0f);
    // Only in the second box: its level.
    MoveUnit(12.5f, 0.0f, 1.0f);
    // At x = 12.5 only box 2 holds the unit. It still carries 0.9 from the last case, and 5 s is
    // enough to reach it.
    m_pControl->UpdateWithFrameTime(false, 5.0f);
    EXPECT_NEAR(target->GetAmbientFactor(), 0.9f, 1e-5f);
}

TEST_F(ShadowVolumesTest, AFadeTimeOfZeroIsNearInstant)
{
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box01"));
    m_pControl->AddShadowedObject("Unit01", "Unit01");
    // With a fade time of zero, a single 0.001 s frame already lands on the min factor and on zero
    // diffuse.
    m_pControl->SetFadeTime(0, 0.0f);
    m_pControl->SetMinFactor(0, 0.3f);
    MoveUnit(10.0f, 0.0f, 1.0f);
    m_pControl->UpdateWithFrameTime(false, 0.001f);
    ShadowVolumeTarget* target = m_pControl->FindTarget("Unit01");
    EXPECT_NEAR(target->GetAmbientFactor(), 0.3f, 1e-5f);
    EXPECT_EQ(target->GetDiffuseFactor(), 0.0f);
}

TEST_F(ShadowVolumesTest, EveryMeshGetsAWhiteCopyNumberedOverTheWholeRun)
{
    m_pControl->AddShadowedObject("Unit01", "Unit01");
    // The number after ShadVol has at least two digits and is captured as group 1.
    const TestSupport::TextPattern name("Skin_ShadVol(\\d\\d+)");
    auto numberOf = [&](unsigned mesh) {
        auto* material = dynamic_cast<Material*>(m_pScene->GetGeomObject("Unit01")->GetMesh(mesh)->GetMaterial());
        std::vector<std::string> match;
        const std::string text = material ? material->GetName() : "";
        EXPECT_TRUE(name.Matches(text, &match)) << text;
        EXPECT_EQ(m_pScene->FindMaterial(text), material);
        // On a failed match this returns -1, so the following checks fail instead of reading a
        // missing group.
        return match.empty() ? -1 : std::stoi(match[1]);
    };
    const int first = numberOf(0);
    EXPECT_EQ(numberOf(1), first + 1);
    auto* copy = dynamic_cast<Material*>(m_pScene->GetGeomObject("Unit01")->GetMesh(0)->GetMaterial());
    EXPECT_FLOAT_EQ(copy->GetD3DMaterial().Diffuse.r, 1.0f);
    EXPECT_FLOAT_EQ(copy->GetD3DMaterial().Specular.r, 0.0f);
    EXPECT_FLOAT_EQ(copy->GetD3DMaterial().Power, 0.0f);

    // A second set-up continues the numbering.
    m_pControl = std::make_unique<ShadowVolumesControl>(m_pScene.get());
    // This copies the earlier copy, so its name gains a second suffix. The counter is not reset by
    // a new control: two numbers were used above, so this copy gets first + 2.
    m_pControl->AddShadowedObject("Unit01", "Unit01");
    auto* again = dynamic_cast<Material*>(m_pScene->GetGeomObject("Unit01")->GetMesh(0)->GetMaterial());
    ASSERT_NE(again, nullptr);
    // With %02i, a first number of 7 would give "Skin_ShadVol07_ShadVol09".
    EXPECT_EQ(again->GetName(), FormatString("Skin_ShadVol%02i_ShadVol%02i", first, first + 2));
}

TEST_F(ShadowVolumesTest, MissingTargetsAreLoggedAndSkipped)
{
    LogCapture log;
    // Either missing name, the shaded object or the position object, logs its own error and adds
    // no target.
    m_pControl->AddShadowedObject("Nobody", "Unit01");
    m_pControl->AddShadowedObject("Unit01", "Nowhere");
    EXPECT_EQ(log.Text(), "Error: trying to add NULL as shadowed object. Object name: \"Nobody\"\n"
                          "Error: trying to add NULL as position object. Object name: \"Nowhere\"\n");
    EXPECT_TRUE(m_pControl->GetTargets().empty());
}

TEST_F(ShadowVolumesTest, AReplacedControlLeavesNoBindingBehind)
{
    TuningControl tuning;
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box01"));
    m_pControl->LinkParameters(tuning);
    // The keys end in a two-digit group number, here 01 for the first group. The value reaches the
    // volume only after NotifyPath.
    tuning.GetValue("ShadowVolumes.MinFactor_01") = 0.4f;
    tuning.NotifyPath("ShadowVolumes.MinFactor_01");
    EXPECT_FLOAT_EQ(m_pControl->FindVolume("Shadow_Box01")->GetMinFactor(), 0.4f);

    // The set-up runs again: the old control goes, the new one binds.
    m_pControl = std::make_unique<ShadowVolumesControl>(m_pScene.get());
    ASSERT_TRUE(m_pControl->AddVolume("Shadow_Box01"));
    // Linking reads the value already stored in the tuning control, so the new volume starts at
    // 0.4 without a notify.
    m_pControl->LinkParameters(tuning);
    EXPECT_FLOAT_EQ(m_pControl->FindVolume("Shadow_Box01")->GetMinFactor(), 0.4f);
    // One group means one fade time, set to 3 from the tuning value. The repeated notify must
    // reach only the new control.
    tuning.GetValue("ShadowVolumes.FadeTime_01") = 3.0f;
    tuning.NotifyPath("ShadowVolumes.FadeTime_01");
    tuning.NotifyPath("ShadowVolumes.MinFactor_01");
    ASSERT_EQ(m_pControl->GetFadeTimes().size(), 1u);
    EXPECT_FLOAT_EQ(m_pControl->GetFadeTimes()[0], 3.0f);
    // The final notify runs with no control bound. The test passes as long as it ends without
    // touching the destroyed control.
    m_pControl.reset();
    // Edits after the control is gone reach nothing.
    tuning.NotifyPath("ShadowVolumes.FadeTime_01");
}

TEST_F(ShadowVolumesTest, BoxesAreFoundByTheirNamePattern)
{
    LogCapture log;
    // The pattern accepts both letter cases, so the meshless Box03 is counted too. All three
    // volumes land in one group.
    EXPECT_EQ(m_pControl->AddVolumesMatching("Shadow_[bB]ox\\d+"), 3);
    EXPECT_NE(log.Text().find("Number of shadow boxes: 3\n"), std::string::npos);
    ASSERT_EQ(m_pControl->GetVolumeGroups().size(), 1u);
    EXPECT_EQ(m_pControl->GetVolumeGroups()[0][0]->GetObject()->GetName(), "Shadow_Box01");
    // Index 2 holds Shadow_box02. In byte order an uppercase B sorts before a lowercase b, so the
    // expected order is Box01, Box03, box02 rather than the order in which the objects were added.
    EXPECT_EQ(m_pControl->GetVolumeGroups()[0][2]->GetObject()->GetName(), "Shadow_box02");
}

} // namespace

} // namespace shadow_volumes_test
