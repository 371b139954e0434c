/*
 * Tests that a Light built from a scene-package message fills its D3DLIGHT9 according to its type,
 * and follows its node's world matrix only while enabled. They also check that a LightSystem gives
 * device light slots to enabled lights in the order they were added, and records itself as the
 * active system in the resource manager's cache. Every light starts from the one message
 * LightMessage builds, so the expected numbers in the assertions come from it. The fixture binds
 * the cache to a fake device and clears its call log before each test, so LightCalls sees only the
 * light calls made by that test's Apply.
 */
#include "Scene/Light.h"
#include "Scene/LightSystem.h"

#include "Graphics/ResourceManager.h"
#include "SceneNodeFixtures.h"
#include "support/FakeDevice.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace light_test {

using namespace SceneNodeFixtures;
using TestSupport::CFakeDevice;

namespace
{

// Sets every field to a distinct value so each assertion can tell which field landed where; only
// the type and the node name vary between callers. The two excluded names differ in case, which
// the exclusion check relies on.
ScenePack::Light LightMessage(ScenePack::Light::Type type, const std::string& name = "lamp")
{
    ScenePack::Light message;
    *message.mutable_object() = NodeMessage(name);
    message.set_type(type);
    // Fills all four channels of one colour; diffuse alpha is 0.5 so that the later SetDiffuse
    // check can see it change to 1.
    auto color = [](ScenePack::Color* c, float r, float g, float b, float a) {
        c->set_r(r);
        c->set_g(g);
        c->set_b(b);
        c->set_a(a);
    };
    color(message.mutable_diffuse(), 1, 0.5f, 0.25f, 0.5f);
    color(message.mutable_specular(), 0.1f, 0.2f, 0.3f, 1);
    color(message.mutable_ambient(), 0, 0, 0.1f, 1);
    message.set_range(40);
    message.set_falloff(2);
    message.set_attenconst(1);
    message.set_attenlinear(0.5f);
    message.set_attenquad(0.25f);
    message.set_theta(0.3f);
    message.set_phi(0.6f);
    message.add_excludedobject("Boat");
    message.add_excludedobject("boat2");
    return message;
}

}  // namespace

TEST(Light, PackageTypesFillTheirFields)
{
    struct Case
    {
        ScenePack::Light::Type type;
        D3DLIGHTTYPE expected;
        float range, falloff, shaderRange;
    };
    // The message always carries range 40 and falloff 2. The table expects point lights to drop
    // the falloff, spot lights to keep both values, and directional lights to get zero range, with
    // the shader range matching the D3D range in every row.
    const Case cases[] = {
        {ScenePack::Light::POINT, D3DLIGHT_POINT, 40, 0, 40},
        {ScenePack::Light::SPOT, D3DLIGHT_SPOT, 40, 2, 40},
        {ScenePack::Light::DIRECTIONAL, D3DLIGHT_DIRECTIONAL, 0, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.type));
        Light light(LightMessage(c.type));
        const D3DLIGHT9& l = light.GetLight();
        EXPECT_EQ(l.Type, c.expected);
        EXPECT_FLOAT_EQ(l.Range, c.range);
        EXPECT_FLOAT_EQ(l.Falloff, c.falloff);
        EXPECT_FLOAT_EQ(light.GetShaderRange(), c.shaderRange);
        EXPECT_FLOAT_EQ(l.Diffuse.a, 0.5f);
        EXPECT_FLOAT_EQ(l.Ambient.b, 0.1f);
        // A freshly built light starts disabled and on device slot 0, whatever its type.
        EXPECT_FALSE(light.IsEnabled());
        EXPECT_EQ(light.GetDeviceIndex(), 0);
        EXPECT_EQ(light.GetType(), Object::kTypeLight);
    }
    Light spot(LightMessage(ScenePack::Light::SPOT));
    EXPECT_FLOAT_EQ(spot.GetLight().Theta, 0.3f);
    EXPECT_FLOAT_EQ(spot.GetLight().Phi, 0.6f);
    EXPECT_TRUE(spot.IsExcluded("Boat"));
    // Exclusion matching is case-sensitive: "boat" equals neither "Boat" nor "boat2".
    EXPECT_FALSE(spot.IsExcluded("boat"));

    spot.SetDiffuse(1, 0.5f, 0);
    // SetDiffuse takes only three channels and sets alpha to 1, replacing the message's 0.5.
    EXPECT_FLOAT_EQ(spot.GetLight().Diffuse.a, 1.0f);
}

TEST(Light, EnabledLightsFollowTheirNodeDisabledOnesDoNot)
{
    Light light(LightMessage(ScenePack::Light::SPOT));
    D3DXMATRIX world = Translation(1, 2, 3);
    // While the light is disabled, UpdateWorldMatrix leaves its world matrix at identity even
    // though the node moved to (1, 2, 3).
    light.UpdateWorldMatrix(&world);
    EXPECT_TRUE(MatricesNear(light.GetWorldMatrix(), Translation(0, 0, 0)));

    light.Enable();
    light.UpdateWorldMatrix(&world);
    // Once enabled, the light takes the translation, so position y becomes 2; with no rotation the
    // direction stays (0, 0, -1).
    EXPECT_EQ(light.GetDirection(), D3DXVECTOR3(0, 0, -1));
    EXPECT_FLOAT_EQ(light.GetLight().Position.y, 2.0f);
}

class LightSystemTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_Cache.SetDevice(&m_Device);
        m_Device.ClearCalls();
    }

    // m_Lights owns each light, so the raw pointer given to the system stays valid for the whole
    // test; lights are registered in call order, which decides their slot order.
    Light* MakeLight(const std::string& name, bool enabled)
    {
        m_Lights.push_back(std::make_unique<Light>(LightMessage(ScenePack::Light::POINT, name)));
        Light* light = m_Lights.back().get();
        if (enabled)
            light->Enable();
        m_System.AddLight(light);
        return light;
    }

    // Reduces the fake device's call log to "SetLight slot" or "LightEnable slot flag" strings and
    // drops every other call, so the expected lists stay short.
    std::vector<std::string> LightCalls() const
    {
        std::vector<std::string> calls;
        for (const auto& call : m_Device.Calls())
            if (call.method == "LightEnable" || call.method == "SetLight")
                calls.push_back(call.method + " " + call.args.at(0) +
                                (call.method == "LightEnable" ? " " + call.args.at(1) : ""));
        return calls;
    }

    CFakeDevice m_Device;
    CResourceManager m_Cache;
    // Declared after m_Cache, so the cache exists when the system is built with its address and is
    // destroyed after the system.
    LightSystem m_System{&m_Cache};
    std::vector<std::unique_ptr<Light>> m_Lights;
};

TEST_F(LightSystemTest, EnabledLightsTakeTheSlotsInOrder)
{
    Light* first = MakeLight("a", true);
    MakeLight("b", false);
    Light* third = MakeLight("c", true);
    // The disabled light b gets no slot, so c takes slot 1 rather than 2.
    m_System.Apply(nullptr);
    EXPECT_EQ(first->GetDeviceIndex(), 0);
    EXPECT_EQ(third->GetDeviceIndex(), 1);
    EXPECT_EQ(m_System.GetActiveLights(), (std::vector<Light*>{first, third}));
    EXPECT_EQ(m_Cache.GetActiveLightSystem(), &m_System);
    // Slots the cache knows to be off cost no call.
    EXPECT_EQ(LightCalls(), (std::vector<std::string>{"SetLight 0", "LightEnable 0 1", "SetLight 1", "LightEnable 1 1"}));
    // The remaining slots 2 to 7 of the eight are still reported off by the cache.
    for (DWORD slot = 2; slot < 8; ++slot)
        EXPECT_FALSE(m_Cache.IsLightEnabled(slot));

    // The next frame switches the slots off and on again.
    m_Device.ClearCalls();
    m_System.Apply(nullptr);
    EXPECT_EQ(LightCalls(), (std::vector<std::string>{"LightEnable 0 0", "LightEnable 1 0", "SetLight 0",
                                                     "LightEnable 0 1", "SetLight 1", "LightEnable 1 1"}));
}

TEST_F(LightSystemTest, LightsBeyondTheEighthKeepTheirIndex)
{
    std::vector<Light*> lights;
    for (int k = 0; k < 10; ++k)
        lights.push_back(MakeLight("l" + std::to_string(k), true));
    // Indices set by hand on the ninth and tenth lights survive Apply: only the first eight
    // enabled lights are numbered 0 to 7, and the rest are not renumbered, not even the one at -1.
    lights[8]->SetDeviceIndex(5);
    lights[9]->SetDeviceIndex(-1);
    m_System.Apply(nullptr);
    for (int k = 0; k < 8; ++k)
        EXPECT_EQ(lights[static_cast<std::size_t>(k)]->GetDeviceIndex(), k);
    EXPECT_EQ(lights[8]->GetDeviceIndex(), 5);
    EXPECT_EQ(lights[9]->GetDeviceIndex(), -1);
    EXPECT_EQ(m_System.GetActiveLights().size(), 8u);
    EXPECT_EQ(m_Cache.GetEnabledLightCount(), 8u);
}

TEST_F(LightSystemTest, ADestroyedSystemIsNoLongerTheCachesCurrentOne)
{
    {
        LightSystem temporary(&m_Cache);
        temporary.Apply(nullptr);
        EXPECT_EQ(m_Cache.GetActiveLightSystem(), &temporary);
    }
    // Destroying the system clears the cache's pointer to it, so GetActiveLightSystem no longer
    // returns the dead object.
    EXPECT_EQ(m_Cache.GetActiveLightSystem(), nullptr);
}

} // namespace light_test
