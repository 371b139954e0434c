/*
 * Tests how a Material picks and prepares its effect through the MaterialTest fixture's effect
 * manager. An effect is matched by the exact set of enabled map names and by a whole-name pattern,
 * and a material set name is preferred. Meta effects are expanded by their Lua blocks for each
 * material and compiled once for each distinct set of values they read, while per-light and
 * ambient techniques give the pass count. Each test registers its effects with AddEffect before
 * any material asks for a technique. MetaEffect and Count let a test read, from the technique name
 * and the log, which values an expansion saw and how often it ran.
 */
#include "Scene/MaterialRig.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace material_effect_test {

using namespace TestSupport;

namespace {

// Restarts the search one character past each hit, so overlapping matches count too.
std::size_t Count(const std::string& text, const std::string& what)
{
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// A meta effect whose technique is named after the values its Lua block
// reads; every expansion logs one "expanded" line.
std::string MetaEffect(const std::string& name, const std::string& condition, const std::string& reads)
{
    // The technique name is "T" followed by what the Lua print writes, so a test reads the
    // expanded values from GetName; reading "Variable.Level" with Level 3 gives "T3".
    return "<Effect>\n<Name>" + name + "</Name>\n<Condition>" + condition + "</Condition>\n" +
           "<Technique><Name>T<lua>PrintToLog('expanded') print(" + reads + ")</lua></Name><Pass/></Technique>" +
           "</Effect>\n";
}

} // namespace

TEST_F(MaterialTest, TheEffectNeedsExactlyTheEnabledMaps)
{
    // Only C and D list exactly Diffuse and Light, in different orders, so map order does not
    // count; B also needs Bump. C, added before D, is the one picked.
    AddEffect("A.XML", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    AddEffect("B.XML", MaterialEffectXml("BasicLitBump", {"Diffuse", "Light", "Bump"}));
    AddEffect("C.XML", MaterialEffectXml("BasicLit", {"Light", "Diffuse"}));
    AddEffect("D.XML", MaterialEffectXml("BasicLit2", {"Diffuse", "Light"}));
    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    material.SetMapEnabled(kMapKindLight, true);
    ASSERT_NE(material.GetTechnique(), nullptr);
    EXPECT_EQ(material.GetEffectName(), "BasicLit");

    // The diffuse map with alpha goes by "Diffuse" as well.
    Material alpha;
    alpha.SetMapEnabled(kMapKindDiffuseAlpha, true);
    ASSERT_NE(alpha.GetTechnique(), nullptr);
    EXPECT_EQ(alpha.GetEffectName(), "BasicDiffuse");
}

TEST_F(MaterialTest, TheMaterialSetIsPreferredAndNamesMatchWhole)
{
    // Old.Basic.Lit contains the pattern but does not match it as a whole, so with no set name
    // Basic.Lit is chosen.
    AddEffect("OLD.XML", MaterialEffectXml("Old.Basic.Lit", {"Light"}));
    AddEffect("PLAIN.XML", MaterialEffectXml("Basic.Lit", {"Light"}));
    AddEffect("NIGHT.XML", MaterialEffectXml("Night.Basic.Lit", {"Light"}));
    Material plain;
    plain.SetMapEnabled(kMapKindLight, true);
    ASSERT_NE(plain.GetTechnique(), nullptr);
    EXPECT_EQ(plain.GetEffectName(), "Basic.Lit");

    // With the set name Night, the set-prefixed effect is preferred over Basic.Lit.
    m_pManager->SetMaterialSetName("Night");
    Material night;
    night.SetMapEnabled(kMapKindLight, true);
    ASSERT_NE(night.GetTechnique(), nullptr);
    EXPECT_EQ(night.GetEffectName(), "Night.Basic.Lit");
}

TEST_F(MaterialTest, WithoutASuitableEffectTheMaterialDrawsNothing)
{
    AddEffect("A.XML", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    AddEffect("E.XML", MaterialEffectXml("BasicEmpty", {"Light"}, {}));
    Material material;
    material.SetName("Rock");
    material.SetMapEnabled(kMapKindBump, true);
    material.SetMapEnabled(kMapKindDiffuse2, true);
    LogCapture log;
    m_Rig.fake->ClearCalls();
    // No effect matches Diffuse2 with Bump, so Apply returns E_FAIL without touching the device,
    // and the log names the material, the pattern and the enabled maps.
    EXPECT_EQ(material.Apply(m_Rig.device, 0), E_FAIL);
    EXPECT_TRUE(m_Rig.fake->Calls().empty());
    EXPECT_EQ(material.GetPassCount(), 0);
    EXPECT_EQ(material.GetTechnique(), nullptr);
    EXPECT_NE(log.Text().find("Rock: FAILED to find suitable effect \"Basic.*\" with maps: Diffuse2 Bump\n"),
              std::string::npos)
        << log.Text();

    // An effect without techniques is found but never ready.
    Material empty;
    empty.SetMapEnabled(kMapKindLight, true);
    LogCapture emptyLog;
    EXPECT_EQ(empty.GetPassCount(), 0);
    EXPECT_NE(emptyLog.Text().find("Can't find valid technique in selected effect BasicEmpty\n"), std::string::npos);
}

TEST_F(MaterialTest, TheDiffuseMixModeMovesToItsFamilyAndFeedsTheEffect)
{
    AddEffect("MIX.XML", MetaEffect("MatDiffMixDiffuse", "<Texture>Diffuse</Texture>",
                                    "Variable.MatDiffMixType .. '_' .. Variable.MatDiffMixIndex"));
    AddEffect("A.XML", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    struct Case
    {
        const char* metadata;
        const char* technique;
        const char* logged;  // "" when nothing must be logged
    };
    // The expected names show OVERLAY giving type 2, SCREEN 5, ADD 3, and an unknown mode the
    // default 1. The index 3.9 is read as 3, true as 1, and a missing or wrong-typed index as 0.
    const Case cases[] = {
        {R"({"diffuseMixMode": "OVERLAY", "diffuseMixIndex": 2})", "T2_2", ""},
        {R"({"diffuseMixMode": "SCREEN", "diffuseMixIndex": 3.9})", "T5_3", ""},
        {R"({"diffuseMixMode": "ADD", "diffuseMixIndex": true})", "T3_1", ""},
        {R"({"diffuseMixMode": "DODGE"})", "T1_0", "Error: Unknown color mix mode: DODGE in material Mixed.\n"},
        // Wrong types are logged and read as defaults instead of throwing.
        {R"({"diffuseMixMode": 7, "diffuseMixIndex": "two"})", "T1_0", "Error: Unknown color mix mode: 7"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.metadata);
        ScenePack::Material message;
        message.set_name("Mixed");
        message.set_metadata(c.metadata);
        Material material(message, TextureImageLookup{}, nullptr);
        material.SetMapEnabled(kMapKindDiffuse, true);
        LogCapture log;
        Technique* technique = nullptr;
        ASSERT_NO_THROW(technique = material.GetTechnique());
        ASSERT_NE(technique, nullptr);
        EXPECT_EQ(technique->GetName(), c.technique);
        // A mix mode switches the material's name pattern to the MatDiffMix family, whose only
        // effect here is MatDiffMixDiffuse.
        EXPECT_EQ(material.GetEffectNameTemplate(), "MatDiffMix.*");
        EXPECT_EQ(material.GetEffectName(), "MatDiffMixDiffuse");
        if (*c.logged)
            EXPECT_NE(log.Text().find(c.logged), std::string::npos) << log.Text();
        else
            EXPECT_EQ(log.Text().find("Error"), std::string::npos) << log.Text();
    }
}

TEST_F(MaterialTest, AMetaEffectIsExpandedPerMaterialAndCompiledOncePerValues)
{
    AddEffect("META.XML", MetaEffect("BasicMeta", "<Texture>Light</Texture>", "Variable.Level"));
    Material first;
    first.SetMapEnabled(kMapKindLight, true);
    // Level is read by the Lua block, so its value becomes part of what decides the compiled
    // effect.
    first.SetStaticVariable("Level", 3);
    LogCapture log;
    ASSERT_NE(first.GetTechnique(), nullptr);
    EXPECT_EQ(first.GetTechnique()->GetName(), "T3");
    // The first expansion discovers the name, the second uses its value.
    EXPECT_EQ(Count(log.Text(), "expanded"), 2u) << log.Text();
    // s_Compilations counts compiles across the fixture; the first expanded text is compiled once.
    EXPECT_EQ(CountingEffectCompiler::s_Compilations, 1);
    EXPECT_TRUE(first.GetStaticVariables().at("Level").m_bUsed);

    Material second;
    second.SetMapEnabled(kMapKindLight, true);
    second.SetStaticVariable("Level", 3);
    // Unread is never read by the Lua block, so it does not make the second material's text
    // differ, and the cached compilation is reused.
    second.SetStaticVariable("Unread", 9);
    ASSERT_NE(second.GetTechnique(), nullptr);
    EXPECT_EQ(second.GetTechnique()->GetName(), "T3");
    EXPECT_EQ(CountingEffectCompiler::s_Compilations, 1);
    EXPECT_EQ(m_pManager->GetCachedEffectCount(), 1u);

    // A new value of a used variable expands and compiles anew.
    second.SetStaticVariable("Level", 4);
    EXPECT_TRUE(second.IsDirty());
    ASSERT_NE(second.GetTechnique(), nullptr);
    EXPECT_EQ(second.GetTechnique()->GetName(), "T4");
    EXPECT_EQ(CountingEffectCompiler::s_Compilations, 2);
}

TEST_F(MaterialTest, TextureCoordinateVariablesFollowTheirMaps)
{
    AddEffect("BUMP.XML", MetaEffect("BasicBump", "<Texture>Bump</Texture>", "Variable.BumpTexCoordIndex"));
    AddEffect("NONE.XML", MetaEffect("BasicNone", "", "Variable.BumpTexCoordIndex"));
    Material bumped;
    bumped.SetMapEnabled(kMapKindBump, true);
    // With the Bump map enabled, BumpTexCoordIndex comes from the bump map's tex coord index, so 2
    // gives T2.
    bumped.GetBumpMap()->SetTexCoordIndex(2);
    ASSERT_NE(bumped.GetTechnique(), nullptr);
    EXPECT_EQ(bumped.GetTechnique()->GetName(), "T2");

    // Without the slot the name is an ordinary static variable.
    Material flat;
    flat.SetStaticVariable("BumpTexCoordIndex", 5);
    ASSERT_NE(flat.GetTechnique(), nullptr);
    EXPECT_EQ(flat.GetTechnique()->GetName(), "T5");

    // A changed index is noticed by the next Apply and re-expands after it.
    bumped.GetBumpMap()->SetTexCoordIndex(1);
    // Apply sees the index change from 2 to 1 and marks the material dirty while still succeeding;
    // the next GetTechnique re-expands with 1.
    ASSERT_EQ(bumped.Apply(m_Rig.device, 0), S_OK);
    EXPECT_TRUE(bumped.IsDirty());
    ASSERT_NE(bumped.GetTechnique(), nullptr);
    EXPECT_EQ(bumped.GetTechnique()->GetName(), "T1");
}

TEST_F(MaterialTest, PerLightPassCountsAndTheAmbientEffect)
{
    AddEffect("AMBIENT.XML", MaterialEffectXml("BasicAmbient", {"Diffuse"}, {{"Ambient", 1}}));
    AddEffect("OMNI.XML", MaterialEffectXml("BasicOmni", {"Diffuse", "Bump"}, {{"OmniPass", 2}}));
    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    material.SetMapEnabled(kMapKindBump, true);
    // Lights on slots 0, 2 and 5: three lights times the two OmniPass passes, plus one ambient
    // pass, gives 7.
    EnableLights({0, 2, 5});
    EXPECT_EQ(material.GetPassCount(), 7);
    EXPECT_TRUE(material.GetEffect().IsPerLight());
    EXPECT_EQ(material.GetEffect().GetAmbientTechnique().GetName(), "Ambient");
    EXPECT_EQ(material.GetTechniqueName(), "OmniPass");
    // The mesh information file reads the same through the mesh's view.
    const IMeshMaterial& asMesh = material;
    EXPECT_EQ(asMesh.GetTechniquePassCount(), 2u);
    std::string ambient;
    UINT ambientPasses = 0;
    ASSERT_TRUE(asMesh.GetAmbientTechnique(&ambient, &ambientPasses));
    EXPECT_EQ(ambient, "Ambient");
    EXPECT_EQ(ambientPasses, 1u);

    Material none;
    EXPECT_EQ(none.GetEffect().GetPassCount(), 1);
    // With no maps, the effect reports one pass, while the mesh view reports none and no ambient
    // technique, even when given null outputs.
    EXPECT_EQ(static_cast<const IMeshMaterial&>(none).GetTechniquePassCount(), 0u);
    EXPECT_FALSE(static_cast<const IMeshMaterial&>(none).GetAmbientTechnique(nullptr, nullptr));
}

TEST_F(MaterialTest, AReloadedEffectMakesItsMaterialsDirty)
{
    AddEffect("A.XML", MaterialEffectXml("BasicDiffuse", {"Diffuse"}));
    Material material;
    material.SetMapEnabled(kMapKindDiffuse, true);
    material.SetStaticVariable("Anything", 1);
    ASSERT_EQ(material.GetPassCount(), 1);
    ASSERT_FALSE(material.IsDirty());

    auto other = std::make_shared<Effect>();
    other->SetName("BasicOther");
    // Only an update for the effect the material uses, matched by name, marks the material dirty.
    material.OnEffectUpdate(other);
    EXPECT_FALSE(material.IsDirty());
    auto same = std::make_shared<Effect>();
    same->SetName("BasicDiffuse");
    material.OnEffectUpdate(same);
    EXPECT_TRUE(material.IsDirty());
}

TEST_F(MaterialTest, EachPerLightMaterialExpandsTheAmbientEffectForItsOwnMaps)
{
    // The ambient technique's name prints LightTexCoordIndex, so A1 and A2 show that each material
    // expanded it with its own light map index.
    AddEffect("AMBIENT.XML", "<Effect>\n<Name>BasicAmbientLit</Name>\n"
                             "<Condition><Texture>Diffuse</Texture><Texture>Light</Texture></Condition>\n"
                             "<Technique><Name>A<lua>print(Variable.LightTexCoordIndex)</lua></Name><Pass/>"
                             "</Technique></Effect>\n");
    AddEffect("OMNI.XML", MaterialEffectXml("BasicOmniLit", {"Diffuse", "Light", "Bump"}, {{"OmniPass", 1}}));
    auto make = [](int lightSet) {
        auto material = std::make_unique<Material>();
        material->SetMapEnabled(kMapKindDiffuse, true);
        material->SetMapEnabled(kMapKindLight, true);
        material->SetMapEnabled(kMapKindBump, true);
        material->GetLightMap()->SetTexCoordIndex(static_cast<std::uint16_t>(lightSet));
        return material;
    };
    std::unique_ptr<Material> first = make(1);
    std::unique_ptr<Material> second = make(2);
    ASSERT_NE(first->GetTechnique(), nullptr);
    ASSERT_NE(second->GetTechnique(), nullptr);
    EXPECT_EQ(first->GetEffect().GetAmbientTechnique().GetName(), "A1");
    EXPECT_EQ(second->GetEffect().GetAmbientTechnique().GetName(), "A2");
    // The shared effect found by maps and pattern stays unexpanded, because each expansion belongs
    // to one material.
    const Effect* shared = m_pManager->FindEffect({"Diffuse", "Light"}, "Basic.*");
    ASSERT_NE(shared, nullptr);
    EXPECT_FALSE(shared->GetMetaText().IsExpanded());

    // A third material with the first one's maps reuses its compilation.
    const int compilations = CountingEffectCompiler::s_Compilations;
    std::unique_ptr<Material> third = make(1);
    ASSERT_NE(third->GetTechnique(), nullptr);
    EXPECT_EQ(third->GetEffect().GetAmbientTechnique().GetName(), "A1");
    // The same maps and index as the first material give the same expanded text, so no new compile
    // happens.
    EXPECT_EQ(CountingEffectCompiler::s_Compilations, compilations);
}

} // namespace material_effect_test
