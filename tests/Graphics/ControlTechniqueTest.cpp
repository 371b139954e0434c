/*
 * Tests the technique-text parser and the objects it fills. ControlTechniqueSet::ParseText splits
 * text into named techniques made of passes. Each pass holds render, texture-stage and sampler
 * state entries plus texture bindings. <Name> placeholders become variables that refer to those
 * entries and can later be set by index or by name. Malformed text ends the current technique as
 * invalid, adds a line to the returned message, and parsing goes on with the next technique.
 */
#include "Graphics/ControlEffect.h"
#include "Graphics/ControlVariable.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace control_technique_test {

namespace {

// Parses text into a fresh set; when message is given, it receives the joined error text ParseText
// returns.
ControlTechniqueSet Read(const std::string& text, std::string* message = nullptr)
{
    ControlTechniqueSet set;
    const std::string joined = set.ParseText(text);
    if (message)
        *message = joined;
    return set;
}

// The first pass's states and textures, one line each.
std::vector<std::string> Entries(const ControlPass& pass)
{
    std::vector<std::string> lines;
    for (const auto& e : pass.m_RenderStates)
        lines.push_back("rs " + std::to_string(e.m_State) + "=" + std::to_string(e.m_Value));
    for (const auto& e : pass.m_TextureStageStates)
        lines.push_back("tss " + std::to_string(e.m_Stage) + "," + std::to_string(e.m_Type) + "=" +
                        std::to_string(e.m_Value));
    for (const auto& e : pass.m_SamplerStates)
        lines.push_back("samp " + std::to_string(e.m_Stage) + "," + std::to_string(e.m_Type) + "=" +
                        std::to_string(e.m_Value));
    for (const auto& e : pass.m_Textures)
        lines.push_back("tex " + std::to_string(e.m_Stage));
    return lines;
}

std::string Variables(const ControlTechnique& technique)
{
    std::string names;
    for (const auto& variable : technique.m_Variables)
        names += (names.empty() ? "" : " ") + variable->GetName();
    return names;
}

IDirect3DBaseTexture9* FakeTexture(int n)
{
    // Distinct non-null pointer values used only to compare what the technique stores.
    return reinterpret_cast<IDirect3DBaseTexture9*>(std::uintptr_t(0x1000 * n));
}

} // namespace

TEST(ControlPass, EntriesAreFoundOrAppendedAndOverwrittenInPlace)
{
    ControlPass pass;
    // Each Add returns the entry's index: a new state is appended, and a state already present
    // returns its existing index, so adding 7 again keeps two entries.
    EXPECT_EQ(pass.AddRenderState(7, 1, -1), 0);
    EXPECT_EQ(pass.AddRenderState(14, 0, -1), 1);
    EXPECT_EQ(pass.AddRenderState(7, 1, -1), 0);
    EXPECT_EQ(pass.m_RenderStates.size(), 2u);
    // A third argument of 1 overwrites entry 1 in place, replacing state 14 with state 60 and
    // value 5 while keeping its position.
    EXPECT_EQ(pass.AddRenderState(60, 5, 1), 1);
    EXPECT_EQ(Entries(pass), (std::vector<std::string>{"rs 7=1", "rs 60=5"}));

    EXPECT_EQ(pass.AddTexture(1, nullptr, -1), 0);
    EXPECT_EQ(pass.AddTexture(1, FakeTexture(1), -1), 1);  // same stage, other texture: both stay
    // The stage and null texture match entry 0, so that entry's index is returned again.
    EXPECT_EQ(pass.AddTexture(1, nullptr, -1), 0);

    TestSupport::LogCapture log;
    // Index 4 names no sampler entry, so the call logs, returns -1 and adds nothing.
    EXPECT_EQ(pass.AddSamplerState(0, 1, 3, 4), -1);
    EXPECT_NE(log.Text().find("control pass has no entry 4"), std::string::npos);
    EXPECT_TRUE(pass.m_SamplerStates.empty());
}

TEST(ControlTechnique, VariablesAreSetByPositionOrNameOnTheirOwnKindOnly)
{
    const ControlTechniqueSet set =
        Read("tech t { pass p { Texture[1]=NULL; Texture[1]=<Alpha>; TexCoordIndex[1]=<ATCC>; "
             "TextureFactor=<ATF>; MagFilter[1]=<Filter>; } }");
    ControlTechnique technique = set.m_Techniques.at(0);
    ASSERT_TRUE(technique.IsValid());
    // Variables are listed in text order, one per placeholder, with the texture variable first.
    EXPECT_EQ(Variables(technique), "Alpha ATCC ATF Filter");
    // The placeholder shares the entry of the NULL before it.
    ASSERT_EQ(technique.m_Passes[0].m_Textures.size(), 1u);

    const int alpha = technique.IndexOfVariable("Alpha");
    const int atf = technique.IndexOfVariable("ATF");
    // A name not found gives the variable count, 4 here, which the setters below ignore.
    EXPECT_EQ(technique.IndexOfVariable("Missing"), 4);
    technique.SetVariableValue(alpha, 9);           // a texture variable takes no value
    technique.SetVariableTexture(atf, FakeTexture(2));  // a state variable takes no texture
    technique.SetVariableValue(4, 9);               // the variable count: ignored
    technique.SetVariableTexture(-1, FakeTexture(2));
    // None of the mismatched or out-of-range calls above changed an entry.
    EXPECT_EQ(technique.m_Passes[0].m_Textures[0].m_pTexture, nullptr);
    EXPECT_EQ(technique.m_Passes[0].m_RenderStates[0].m_Value, 0u);

    technique.SetVariableTexture(alpha, FakeTexture(3));
    technique.SetVariableValue(atf, 0xFF000000u);
    // SetStateByName succeeds only for state variables; a texture variable, an unknown name, or a
    // state variable passed to SetTextureByName each return false.
    EXPECT_TRUE(technique.SetStateByName("ATCC", 2));
    EXPECT_TRUE(technique.SetStateByName("Filter", 1));
    EXPECT_FALSE(technique.SetStateByName("Alpha", 1));
    EXPECT_FALSE(technique.SetTextureByName("ATF", nullptr));
    EXPECT_FALSE(technique.SetStateByName("Nothing", 1));
    // ATF wrote 0xFF000000 (4278190080) to render state 60, and the two set state variables filled
    // their stage-1 texture-stage and sampler entries.
    EXPECT_EQ(Entries(technique.m_Passes[0]),
              (std::vector<std::string>{"rs 60=4278190080", "tss 1,11=2", "samp 1,5=1", "tex 1"}));
    EXPECT_EQ(technique.m_Passes[0].m_Textures[0].m_pTexture, FakeTexture(3));

    // A copy's variables act on the copy's passes.
    ControlTechnique copy = technique;
    copy.SetVariableTexture(alpha, FakeTexture(4));
    EXPECT_EQ(technique.m_Passes[0].m_Textures[0].m_pTexture, FakeTexture(3));
    EXPECT_EQ(copy.m_Passes[0].m_Textures[0].m_pTexture, FakeTexture(4));
}

TEST(ControlTechniqueText, StatementsAndTheirValueWords)
{
    struct Case
    {
        const char* what;
        std::string statements;
        std::vector<std::string> entries;
        std::string variables;
    };
    // Entries print by kind (render, texture-stage, sampler, texture) whatever the statement
    // order, and each value word is read for its own state.
    const Case cases[] = {
        {"one render state", "ZEnable=True;", {"rs 7=1"}, ""},
        {"cull none, filter none, argument none", "CullMode=None; MagFilter[0]=None; AlphaArg1[0]=None;",
         {"rs 22=1", "tss 0,5=0", "samp 0,5=0"}, ""},
        {"transform flags and colour op disable", "TextureTransformFlags[2]=Disable; ColorOp[2]=Disable;",
         {"tss 2,24=0", "tss 2,1=1"}, ""},
        {"a boolean no row serves reads as a number", "RangeFogEnable=True;", {"rs 48=0"}, ""},
        {"numbers", "ColorOp[1]=7; AlphaRef=100;", {"tss 1,1=7"}, ""},  // AlphaRef is no name of the table
        {"unknown states are skipped word by word", "FogEnable=False; Fog=<X>; ZEnable=<Z>;", {"rs 7=0"}, "Z"},
        {"any case", "zenable=TRUE; COLOROP[0]=selectarg1; texture[3]=null;", {"rs 7=1", "tss 0,1=2", "tex 3"},
         ""},
        {"repeated texture", "Texture[1]=NULL; Texture[1]=NULL;", {"tex 1"}, ""},
        {"comments and single slashes", "// ZEnable=True;\n / ZWriteEnable=False; // end\n", {"rs 14=0"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        // Upper-case TECH and PASS keywords are accepted, and the technique name keeps its own
        // case.
        const ControlTechniqueSet set = Read("TECH t0 { PASS p0 { " + c.statements + " } }", &message);
        EXPECT_EQ(message, "");
        ASSERT_EQ(set.m_Techniques.size(), 1u);
        const ControlTechnique& technique = set.m_Techniques[0];
        EXPECT_TRUE(technique.IsValid());
        EXPECT_EQ(technique.m_Name, "t0");
        ASSERT_EQ(technique.GetPassCount(), 1);
        EXPECT_EQ(Entries(technique.m_Passes[0]), c.entries);
        EXPECT_EQ(Variables(technique), c.variables);
    }
}

TEST(ControlTechniqueText, MalformedTextsEndTheirTechniqueAndReadingGoesOn)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string message;
        std::vector<std::pair<std::string, bool>> techniques;  // name, valid
    };
    // Text with no tech keyword yields no technique and no message.
    const Case cases[] = {
        {"no tech keyword", "pass p { ZEnable=True; }", "", {}},
        {"missing brace", "tech broken pass p { } tech good { pass p { } }", "\"{\" not found\n\n",
         {{"broken", false}, {"good", true}}},
        {"missing bracket", "tech a { pass p { ColorOp 0]=Add; } } tech b { }", "\"[\" not found\n\n",
         {{"a", false}, {"b", true}}},
        {"missing equals", "tech a { pass p { ZEnable True; } }", "\"=\" not found\n", {{"a", false}}},
        {"missing close angle", "tech a { pass p { ZEnable=<Z; } }", "\">\" not found\n", {{"a", false}}},
        {"missing semicolon", "tech a { pass p { ZEnable=True } }", "\";\" not found\n", {{"a", false}}},
        {"an underscore ends a word", "tech a { pass p { ColorOp[0]=MODULATEALPHA_ADDCOLOR; } }",
         "\";\" not found\n", {{"a", false}}},
        {"missing close bracket", "tech a { pass p { Texture[0=NULL; } }", "\"]\" not found\n", {{"a", false}}},
        {"text ends inside the technique", "tech open { pass p { ZEnable=True;", "\"}\" not found\n",
         {{"open", false}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string message;
        // After a failure, reading goes on with the next tech keyword, so later techniques can
        // still come out valid.
        const ControlTechniqueSet set = Read(c.text, &message);
        EXPECT_EQ(message, c.message);
        std::vector<std::pair<std::string, bool>> techniques;
        for (const ControlTechnique& technique : set.m_Techniques)
            techniques.emplace_back(technique.m_Name, technique.IsValid());
        EXPECT_EQ(techniques, c.techniques);
    }

    // Statements before the first pass belong to no pass and make no variables.
    const ControlTechniqueSet set = Read("tech t { ZEnable=True; Texture[0]=<Early>; pass p { ZWriteEnable=False; } }");
    const ControlTechnique& technique = set.m_Techniques.at(0);
    EXPECT_TRUE(technique.IsValid());
    EXPECT_EQ(Variables(technique), "");
    // Only the pass's own statement is kept.
    EXPECT_EQ(Entries(technique.m_Passes.at(0)), (std::vector<std::string>{"rs 14=0"}));
}

TEST(ControlTechniqueText, EveryStoredTextReadsIntoItsTechniques)
{
    // Per class: technique name, pass count and variables in text order.
    const std::map<std::string, std::vector<std::string>> expected = {
        {"CDiffuseEffect", {"t0/1 ATF Diff DTCC", "t1/1 Diff DTCC", "t2/1 Diff DTCC", "atirage128/1 ATF Diff DTCC"}},
        {"CDiffuseAlphaEffect",
         {"t0/1 ATF Diff DTCC Alpha ATCC", "t1/1 Diff DTCC Alpha ATCC", "atirage128/1 ATF Diff DTCC Alpha ATCC",
          "tnotsupported/1 "}},
        {"CDiffuseLightEffect",
         {"t0/1 ATF Diff DTCC Light LTCC", "t1/1 Diff DTCC Light LTCC", "t2/1 Diff DTCC Light LTCC",
          "atirage128/1 ATF Diff DTCC"}},
        {"CDiffuseEnvironmentEffect", {"t0/1 ATF Diff DTCC Env", "t1/1 ATF Diff DTCC Env", "t2/1 ATF Diff DTCC"}},
        {"CEnvironmentEffect", {"t0/1 Env"}},
        {"CDiffuseEnvironmentAlphaEffect",
         {"t0/1 ATF Env EnvAlpha EATCC Diff DTCC", "t1/2 Diff DTCC ATF Env EnvAlpha EATCC", "SimpleEnvironment/1 Env"}},
        {"CDiffuseProjectionEffect", {"t0/1 ATF Diff DTCC Projection", "t1/1 ATF Diff DTCC"}},
        {"CAlphaProjectionEffect", {"t0/1 ATF Projection Alpha DTCC"}},
        {"CProjectionEffect", {"t0/1 Projection", "t1/1 Projection"}},
        {"CDiffuseProjectionEnvironmentAlphaEffect",
         {"t0/2 Diff DTCC Projection ATF Env EnvAlpha EATCC", "t1/2 Diff DTCC Projection Env EnvAlpha EATCC",
          "t2/1 Diff DTCC"}},
        {"CDiffuseLightEnvironmentEffect", {"t0/2 Diff DTCC Env ATF Light LightTCI", "t1/1 Diff DTCC"}},
        {"CDiffuseLightProjectionEffect",
         {"t0/1 ATF Diff DTCC Projection Light LTCC", "t1/2 ATF Diff DTCC Light LTCC Projection",
          "t2/1 ATF Diff DTCC"}},
    };
    // Every class's stored text must parse with an empty message, and every one of its techniques
    // must be valid.
    for (const ControlEffectClassData& data : g_ControlEffectClasses) {
        SCOPED_TRACE(data.m_ClassName);
        std::string message;
        const ControlTechniqueSet set = Read(*data.m_pText, &message);
        EXPECT_EQ(message, "");
        std::vector<std::string> read;
        for (const ControlTechnique& technique : set.m_Techniques) {
            EXPECT_TRUE(technique.IsValid());
            // A technique without variables ends in a bare space, as "tnotsupported/1 " in the
            // table shows.
            read.push_back(technique.m_Name + "/" + std::to_string(technique.GetPassCount()) + " " +
                           Variables(technique));
        }
        EXPECT_EQ(read, expected.at(data.m_ClassName));
    }
}

} // namespace control_technique_test
