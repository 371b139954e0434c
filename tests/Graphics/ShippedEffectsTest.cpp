// The effect files and Lua modules the program carries: every one compiles
// without a message (shaders really translated, objects made on the fake
// device), and the manager selects each by its name and condition rules.
#include "Graphics/EffectManager.h"
#include "Graphics/EffectTestSupport.h"
#include "Utils/Storage.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace shipped_effects_test {

using namespace TestSupport;

namespace {

class ShippedEffectsTest : public EffectDeviceTest
{
protected:
    Storage::CResourceStorage m_Resources;
};

// Every texture-coordinate layout the shaders must handle: one set, or the
// bump, light and mask maps on the second.
const std::vector<std::map<std::string, int>> kLayouts = {
    {},
    {{"BumpTexCoordIndex", 1}, {"LightTexCoordIndex", 1}, {"EnvironmentAlphaTexCoordIndex", 1}},
};

std::string Conditions(const std::vector<std::string>& textures)
{
    std::string joined;
    for (const std::string& texture : textures)
        joined += (joined.empty() ? "" : " ") + texture;
    return joined;
}

} // namespace

TEST_F(ShippedEffectsTest, EveryEffectCompilesWithoutAMessage)
{
    const std::map<std::string, std::string> expected = {
        {"BasicEmpty", ""},
        {"BasicDiffuse", "Diffuse"},
        {"BasicDiffuseAlpha", "Diffuse Alpha"},
        {"BasicDiffuseLight", "Diffuse Light"},
        {"BasicDiffuseBumpOmni", "Diffuse Bump"},
        {"BasicDiffuseEnvironment", "Diffuse Environment"},
        {"BasicDiffuseEnvironmentSpecular", "Diffuse Environment EnvironmentAlpha Specular"},
        {"BasicDiffuseBumpEnvironment", "Diffuse Bump Environment EnvironmentAlpha"},
        {"BasicDiffuseBumpEnvironmentSpecular", "Diffuse Bump Environment EnvironmentAlpha Specular"},
        {"WaterDepth", "Depth"},
        {"SkyDiffuse", "Diffuse"},
        {"UnlitAdditive", "Diffuse"},
        {"UnlitBlend", "Diffuse"},
    };
    EffectManager manager(&m_Resources);
    manager.ScanEffectFiles();
    std::map<std::string, std::string> found;
    int shaderPasses = 0;
    for (const std::unique_ptr<EffectFile>& file : manager.GetEffectFiles()) {
        SCOPED_TRACE(file->GetFileName());
        found[file->GetName()] = Conditions(file->GetConditions());

        LogCapture log;
        std::vector<Effect> compiled;
        const std::shared_ptr<Effect> effect = file->GetEffect().lock();
        ASSERT_TRUE(effect);
        if (!effect->IsMeta()) {
            compiled.push_back(*effect);
        } else {
            for (std::map<std::string, int> variables : kLayouts) {
                Effect instance = *effect;
                EXPECT_TRUE(instance.GetMetaText().UpdateUntilComplete(variables, [](const std::string&) { return 0; }));
                instance.CompileMetaText();
                compiled.push_back(instance);
            }
        }
        EXPECT_EQ(log.Text(), "");
        for (const Effect& instance : compiled) {
            EXPECT_EQ(instance.GetName(), file->GetName());
            ASSERT_GE(instance.GetTechniqueCount(), 1);
            for (int t = 0; t < instance.GetTechniqueCount(); ++t) {
                const Technique& technique = instance.GetTechnique(t);
                ASSERT_GE(technique.GetPassCount(), 1) << technique.GetName();
                for (int p = 0; p < technique.GetPassCount(); ++p) {
                    const Pass& pass = technique.GetPass(p);
                    // A pass with shaders has both.
                    EXPECT_EQ(pass.GetVertexShaderVariants().empty(), pass.GetPixelShaderVariants().empty())
                        << technique.GetName();
                    shaderPasses += pass.GetVertexShaderVariants().empty() ? 0 : 1;
                    const bool bumped = found[file->GetName()].find("Bump") != std::string::npos;
                    if (bumped && !pass.GetVertexShaderVariants().empty()) {
                        EXPECT_TRUE(pass.NeedsTangents()) << technique.GetName();
                    }
                }
            }
        }
    }
    EXPECT_EQ(found, expected);
    // The depth pass, and the per-light and the two environment passes in both layouts.
    EXPECT_EQ(shaderPasses, 7);
}

TEST_F(ShippedEffectsTest, EachEffectIsSelectedByItsNameAndConditions)
{
    EffectManager manager(&m_Resources);
    struct Case
    {
        std::vector<std::string> types;
        std::string pattern;
        std::string chosen;
        std::string firstTechnique;
    };
    const Case cases[] = {
        {{}, "Basic.*", "BasicEmpty", "Colour"},
        {{"Diffuse"}, "Basic.*", "BasicDiffuse", "Simple"},
        {{"Alpha", "Diffuse"}, "Basic.*", "BasicDiffuseAlpha", "Simple"},
        {{"Diffuse", "Light"}, "Basic.*", "BasicDiffuseLight", "LightMapped"},
        {{"Diffuse", "Bump"}, "Basic.*", "BasicDiffuseBumpOmni", ""},
        {{"Diffuse", "Environment"}, "Basic.*", "BasicDiffuseEnvironment", "Reflection"},
        {{"Diffuse", "Environment", "EnvironmentAlpha", "Specular"}, "Basic.*", "BasicDiffuseEnvironmentSpecular",
         "Reflection"},
        {{"Diffuse", "Bump", "Environment", "EnvironmentAlpha"}, "Basic.*", "BasicDiffuseBumpEnvironment", ""},
        {{"Diffuse", "Bump", "Environment", "EnvironmentAlpha", "Specular"}, "Basic.*",
         "BasicDiffuseBumpEnvironmentSpecular", ""},
        {{"Diffuse"}, "Sky.*", "SkyDiffuse", "Sky"},
        {{"Diffuse"}, "UnlitAdditive", "UnlitAdditive", "Additive"},
        {{"Diffuse"}, "UnlitBlend", "UnlitBlend", "Blend"},
        {{"Diffuse", "Specular"}, "Basic.*", "(none)", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.chosen);
        Effect* effect = manager.FindEffect(c.types, c.pattern);
        ASSERT_EQ(effect ? effect->GetName() : "(none)", c.chosen);
        if (effect && !effect->IsMeta()) {
            EXPECT_EQ(effect->GetTechnique(0).GetName(), c.firstTechnique);
        }
    }
    Effect* depth = manager.GetWaterDepthEffect();
    ASSERT_NE(depth, nullptr);
    EXPECT_EQ(depth->GetName(), "WaterDepth");
    const Technique& technique = depth->GetTechnique(0);
    EXPECT_EQ(technique.GetName(), "Depth");
    for (const char* variable : {"ViewProjectionMatrix", "WorldMatrix", "EyePosition", "DepthFactor",
                                 "WaterPosition", "ClipPlane", "Diffuse"})
        EXPECT_TRUE(technique.FindVariable(variable)) << variable;
}

TEST_F(ShippedEffectsTest, RipplesOnASetOfTheirOwnDriftWithTime)
{
    // The sea's bump map reads its own texture-coordinate set and drifts;
    // the glass's shares the diffuse set and stays still.
    EffectManager manager(&m_Resources);
    for (const char* name : {"BasicDiffuseBumpEnvironment", "BasicDiffuseBumpEnvironmentSpecular"}) {
        std::vector<std::string> types = {"Diffuse", "Bump", "Environment", "EnvironmentAlpha"};
        if (std::string(name).find("Specular") != std::string::npos)
            types.push_back("Specular");
        Effect* effect = manager.FindEffect(types, "Basic.*");
        ASSERT_NE(effect, nullptr) << name;
        ASSERT_TRUE(effect->IsMeta()) << name;
        const struct
        {
            std::map<std::string, int> variables;
            bool drifts;
        } cases[] = {{{}, false},
                     {{{"BumpTexCoordIndex", 1}}, true},
                     {{{"BumpTexCoordIndex", 1}, {"DiffuseTexCoordIndex", 1}}, false}};
        for (const auto& c : cases) {
            Effect instance = *effect;
            LogCapture log;
            std::map<std::string, int> variables = c.variables;
            ASSERT_TRUE(instance.GetMetaText().UpdateUntilComplete(variables, [](const std::string&) { return 0; }));
            instance.CompileMetaText();
            EXPECT_EQ(log.Text(), "");
            ASSERT_GE(instance.GetTechniqueCount(), 1);
            EXPECT_EQ(instance.GetTechnique(0).IsVariableUsed("Time"), c.drifts)
                << name << " with bump set " << (c.variables.count("BumpTexCoordIndex") ? 1 : 0);
        }
    }
}

} // namespace shipped_effects_test
