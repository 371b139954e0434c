// The scene's tuned values and its frame.
#include "Scene/SceneFixture.h"

#include "Scene/Light.h"
#include "Utils/TuningControl.h"

#include <gtest/gtest.h>

namespace SceneTest {
namespace {

class SceneTuningTest : public SceneFixture
{
protected:
    Light* AddLight(const std::string& name)
    {
        auto* light = new Light(name);
        light->SetAttenuation(1.0f, 0.1f, 0.01f);
        light->SetDiffuse(0.5f, 0.6f, 0.7f);
        m_pScene->AddObject(light);
        return light;
    }

    TuningControl m_Tuning;
};

// An edit as the on-screen editor makes it: the value, then the notice.
void Edit(TuningControl& tuning, const std::string& path, float value)
{
    tuning.GetValue(path) = value;
    tuning.OnValueChanged(value, path);
}

TEST_F(SceneTuningTest, LightPathsFollowTheControlFileAndLaterEdits)
{
    m_Tuning.LoadControlText("Scene.Omni_01_a.Enable 0\n"
                             "Scene.Omni_01_a.AttenuationConst 0.25\n",
                             TuningControl::kKeepCommented);
    Light* omni = AddLight("Omni 01.a");
    Light* lamp = AddLight("Lamp");
    m_pScene->InitTuning(&m_Tuning, "Scene.");

    for (const char* leaf : {"Enable", "AttenuationConst", "AttenuationLinear", "AttenuationQuadratic", "Range",
                             "ShaderAttenuationSmooth", "Color.r", "Color.g", "Color.b"})
        EXPECT_TRUE(m_Tuning.Exists(std::string("Scene.Omni_01_a.") + leaf)) << leaf;
    EXPECT_FALSE(m_Tuning.Exists("Scene.Omni 01.a.Enable"));

    // The file's values win over the light's; missing paths take the light's.
    EXPECT_FALSE(omni->IsEnabled());
    EXPECT_TRUE(lamp->IsEnabled());
    EXPECT_FLOAT_EQ(omni->GetLight().Attenuation0, 0.25f);
    EXPECT_FLOAT_EQ(omni->GetLight().Attenuation1, 0.1f);
    EXPECT_FLOAT_EQ(m_Tuning.GetValue("Scene.Lamp.Color.b"), 0.7f);

    Edit(m_Tuning, "Scene.Omni_01_a.Enable", 0.6f);
    EXPECT_TRUE(omni->IsEnabled());

    Edit(m_Tuning, "Scene.Lamp.Color.g", 0.3f);
    const D3DLIGHT9& light = lamp->GetLight();
    EXPECT_FLOAT_EQ(light.Diffuse.g, 0.3f);
    EXPECT_FLOAT_EQ(light.Specular.g, 0.3f);
    EXPECT_FLOAT_EQ(light.Specular.r, 0.5f);
    EXPECT_FLOAT_EQ(light.Diffuse.a, 1.0f);
    EXPECT_FLOAT_EQ(light.Specular.a, 1.0f);

    Edit(m_Tuning, "Scene.Lamp.Range", 123.0f);
    EXPECT_FLOAT_EQ(lamp->GetShaderRange(), 123.0f);
}

TEST_F(SceneTuningTest, EffectReloadBeforeInitTuningChangesNothing)
{
    Light* lamp = AddLight("Lamp");
    m_pScene->OnEffectUpdate({});
    EXPECT_EQ(m_pScene->GetTuning(), nullptr);
    EXPECT_FALSE(m_Tuning.Exists("Scene.Lamp.Enable"));
    EXPECT_TRUE(lamp->IsEnabled());
}

} // namespace
} // namespace SceneTest
