/*
 * Reads every control-effect class's stored technique text with a small reader written here. It
 * compares what it finds with a per-class table: technique names, pass counts, the highest texture
 * stage used and the <name> variables. It also checks that every pass ends by disabling both
 * colour and alpha operations at a stage of 1 or more. The reader splits the text into tokens,
 * walks the tech, pass and statement structure, and checks each state word and value word against
 * the name tables. The templates and the tables must therefore agree word for word.
 */
#include "Graphics/ControlEffect.h"
#include "Graphics/ControlEffectNames.h"
#include "Platform/Text.h"

#include <gtest/gtest.h>

#include <cctype>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace control_effect_templates_test {

namespace {

// What a template text holds, read by a small reader of the technique
// language that checks every statement against the name tables.
struct CReadText
{
    std::vector<std::pair<std::string, int>> techniques;  // name, passes
    std::set<std::string> variables;
    // Stays -1 when no statement carries a [stage] index.
    int highestStage = -1;
    std::vector<std::string> problems;
    std::vector<std::string> unknownStates;
    std::map<std::string, int> closingStatements;  // pass "tech/pass" -> closing stage, -1 when it does not close
};

// Each of { } [ ] = ; < > becomes its own token and whitespace separates the rest, so
// "ColorOp[0]=Disable;" gives ColorOp, [, 0, ], =, Disable and ;.
std::vector<std::string> Tokens(const std::string& text)
{
    std::vector<std::string> tokens;
    std::string word;
    auto flush = [&] {
        if (!word.empty())
            tokens.push_back(word);
        word.clear();
    };
    for (char c : text) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            flush();
        } else if (std::string("{}[]=;<>").find(c) != std::string::npos) {
            flush();
            tokens.emplace_back(1, c);
        } else {
            word.push_back(c);
        }
    }
    flush();
    return tokens;
}

CReadText Read(const std::string& text)
{
    CReadText read;
    const std::vector<std::string> t = Tokens(text);
    std::size_t i = 0;
    // A missing token is recorded as a problem but the index still moves past it; the loops below
    // stop once any problem is recorded.
    auto expect = [&](const std::string& token) {
        if (i >= t.size() || t[i] != token)
            read.problems.push_back("\"" + token + "\" not found at token " + std::to_string(i));
        ++i;
    };
    while (i < t.size() && read.problems.empty()) {
        expect("tech");
        const std::string technique = t[i++];
        expect("{");
        int passes = 0;
        while (i < t.size() && t[i] == "pass" && read.problems.empty()) {
            ++i;
            const std::string pass = technique + "/" + t[i++];
            expect("{");
            ++passes;
            int highest = -1;
            std::map<int, std::set<std::string>> stageStatements;
            while (i < t.size() && t[i] != "}" && read.problems.empty()) {
                // The tables hold upper-case names only, so state words are upper-cased before
                // lookup.
                const std::string state = Platform::ToUpperAsciiCopy(t[i++]);
                int stage = -1;
                if (t[i] == "[") {
                    ++i;
                    stage = std::stoi(t[i++]);
                    expect("]");
                }
                expect("=");
                std::string value;
                // A <Name> value makes a variable; its value is marked "<var>" so it is not
                // checked against the value names.
                if (t[i] == "<") {
                    ++i;
                    read.variables.insert(t[i++]);
                    expect(">");
                    value = "<var>";
                } else {
                    value = Platform::ToUpperAsciiCopy(t[i++]);
                }
                expect(";");
                // Same table order as the parser: render, then texture-stage, then sampler.
                std::optional<std::int32_t> id = FindRenderStateName(state);
                if (!id)
                    id = FindTextureStageStateName(state);
                if (!id)
                    id = FindSamplerStateName(state);
                // TEXTURE is in no table and is handled on its own; other unknown states are
                // collected, not treated as problems, and TEXTURE=NULL needs no value row.
                if (!id && state != "TEXTURE") {
                    read.unknownStates.push_back(state);
                } else if (value != "<var>" && !(state == "TEXTURE" && value == "NULL") && id &&
                           !FindStateValueName(value, *id)) {
                    read.problems.push_back(pass + ": no value " + value + " for " + state);
                }
                // Only statements with a stage index count toward the highest stage and the
                // closing check.
                if (stage >= 0) {
                    highest = std::max(highest, stage);
                    stageStatements[stage].insert(state + "=" + value);
                }
            }
            expect("}");
            read.highestStage = std::max(read.highestStage, highest);
            // For a pass with no staged statement, highest is -1, so this reads an empty set and
            // the pass records -1.
            const std::set<std::string>& last = stageStatements[highest];
            // The pass closes only if its highest stage sets both COLOROP=DISABLE and
            // ALPHAOP=DISABLE.
            read.closingStatements[pass] =
                last.count("COLOROP=DISABLE") && last.count("ALPHAOP=DISABLE") ? highest : -1;
        }
        expect("}");
        read.techniques.emplace_back(technique, passes);
    }
    return read;
}

// The expected reading of one class's text, listed in the same order as g_ControlEffectClasses.
struct Expected
{
    const char* className;
    std::vector<std::pair<std::string, int>> techniques;
    int highestStage;
    std::set<std::string> variables;
};

} // namespace

TEST(ControlEffectTemplates, EveryTextHoldsItsTechniquesPassesAndVariables)
{
    const Expected expected[] = {
        {"CDiffuseEffect", {{"t0", 1}, {"t1", 1}, {"t2", 1}, {"atirage128", 1}}, 2, {"ATF", "Diff", "DTCC"}},
        {"CDiffuseAlphaEffect", {{"t0", 1}, {"t1", 1}, {"atirage128", 1}, {"tnotsupported", 1}}, 3,
         {"ATF", "Diff", "DTCC", "Alpha", "ATCC"}},
        {"CDiffuseLightEffect", {{"t0", 1}, {"t1", 1}, {"t2", 1}, {"atirage128", 1}}, 3,
         {"ATF", "Diff", "DTCC", "Light", "LTCC"}},
        {"CDiffuseEnvironmentEffect", {{"t0", 1}, {"t1", 1}, {"t2", 1}}, 2, {"ATF", "Diff", "DTCC", "Env"}},
        {"CEnvironmentEffect", {{"t0", 1}}, 1, {"Env"}},
        {"CDiffuseEnvironmentAlphaEffect", {{"t0", 1}, {"t1", 2}, {"SimpleEnvironment", 1}}, 4,
         {"ATF", "Env", "EnvAlpha", "EATCC", "Diff", "DTCC"}},
        {"CDiffuseProjectionEffect", {{"t0", 1}, {"t1", 1}}, 2, {"ATF", "Diff", "DTCC", "Projection"}},
        {"CAlphaProjectionEffect", {{"t0", 1}}, 2, {"ATF", "Projection", "Alpha", "DTCC"}},
        {"CProjectionEffect", {{"t0", 1}, {"t1", 1}}, 1, {"Projection"}},
        {"CDiffuseProjectionEnvironmentAlphaEffect", {{"t0", 2}, {"t1", 2}, {"t2", 1}}, 2,
         {"Diff", "DTCC", "Projection", "ATF", "Env", "EnvAlpha", "EATCC"}},
        {"CDiffuseLightEnvironmentEffect", {{"t0", 2}, {"t1", 1}}, 2,
         {"Diff", "DTCC", "Env", "ATF", "Light", "LightTCI"}},
        {"CDiffuseLightProjectionEffect", {{"t0", 1}, {"t1", 2}, {"t2", 1}}, 3,
         {"ATF", "Diff", "DTCC", "Projection", "Light", "LTCC"}},
    };
    // The table is matched to the classes by position, so both must list the classes in the same
    // order.
    ASSERT_EQ(std::size(expected), g_ControlEffectClasses.size());
    for (std::size_t i = 0; i < g_ControlEffectClasses.size(); ++i) {
        const ControlEffectClassData& data = g_ControlEffectClasses[i];
        const Expected& e = expected[i];
        SCOPED_TRACE(data.m_ClassName);
        EXPECT_STREQ(data.m_ClassName, e.className);
        // The class record is empty until an object of the class exists.
        EXPECT_FALSE(data.m_pTechnique->m_bValid);
        EXPECT_TRUE(data.m_pTechnique->m_Passes.empty());
        EXPECT_TRUE(data.m_pTechnique->m_Name.empty());

        const std::string& text = *data.m_pText;
        // Each text is a single line with no carriage return or line feed.
        EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
        // The last pass's closing brace and the technique's closing brace end the text with no
        // space between them.
        EXPECT_EQ(text.substr(text.size() - 2), "}}");
        const CReadText read = Read(text);
        EXPECT_EQ(read.problems, std::vector<std::string>());
        EXPECT_EQ(read.techniques, e.techniques);
        EXPECT_EQ(read.highestStage, e.highestStage);
        EXPECT_EQ(read.variables, e.variables);
        // Every pass closes the stage after the last one it uses.
        for (const auto& [pass, closing] : read.closingStatements)
            EXPECT_GE(closing, 1) << pass;
        // The one state name that no table holds.
        if (std::string(e.className) == "CDiffuseEnvironmentAlphaEffect")
            EXPECT_EQ(read.unknownStates, std::vector<std::string>{"FOGENABLE"});
        else
            EXPECT_TRUE(read.unknownStates.empty());
    }
    // The table entries point at the classes' own static text and technique members, not at
    // copies.
    EXPECT_EQ(&CDiffuseEffect::s_TechniqueText, g_ControlEffectClasses[0].m_pText);
    EXPECT_EQ(&CDiffuseLightProjectionEffect::s_Technique, g_ControlEffectClasses[11].m_pTechnique);
}

// One template spells the value both "True" and "true"; after upper-casing, both resolve to the
// same number.
TEST(ControlEffectTemplates, BothCasesOfTrueNameTheSameValue)
{
    const std::string& text = CDiffuseEnvironmentAlphaEffect::s_TechniqueText;
    EXPECT_NE(text.find("AlphaBlendEnable=True;"), std::string::npos);
    EXPECT_NE(text.find("AlphaBlendEnable=true;"), std::string::npos);
    EXPECT_EQ(FindStateValueName(Platform::ToUpperAsciiCopy("true"), *FindRenderStateName("ALPHABLENDENABLE")), 1u);
    EXPECT_EQ(FindStateValueName(Platform::ToUpperAsciiCopy("True"), *FindRenderStateName("ALPHABLENDENABLE")), 1u);
}

} // namespace control_effect_templates_test
