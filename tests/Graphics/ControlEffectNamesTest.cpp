/*
 * Checks the upper-case name tables that turn technique-text state words and value words into
 * numbers. It also checks that the number a value word gets depends on the state it is given for,
 * and that a state word is looked up in the same table order the parser uses.
 */
#include "Graphics/ControlEffectNames.h"

#include <gtest/gtest.h>

#include <optional>

namespace control_effect_names_test {

namespace {

// The state id of a state word, by the parser's order: render, texture-stage, sampler.
std::optional<std::int32_t> StateId(const std::string& upperWord)
{
    // The first table that holds the word decides the id, so a word in more than one table
    // resolves the way the parser resolves it.
    if (auto id = FindRenderStateName(upperWord))
        return id;
    if (auto id = FindTextureStageStateName(upperWord))
        return id;
    return FindSamplerStateName(upperWord);
}

} // namespace

TEST(ControlEffectNames, TablesHoldUpperCaseNamesOnly)
{
    EXPECT_EQ(g_RenderStateNames[0].m_Name, "ZENABLE");
    EXPECT_EQ(g_TextureStageStateNames[8].m_Name, "TEXTURETRANSFORMFLAGS");
    // No value name holds a lower-case letter, so callers must upper-case words before a lookup;
    // the mixed-case ZEnable below finds nothing.
    for (const StateValueName& entry : g_StateValueNames)
        for (char c : entry.m_Name)
            EXPECT_FALSE(c >= 'a' && c <= 'z') << entry.m_Name;
    EXPECT_EQ(g_SamplerStateNames.size(), 10u);
    EXPECT_EQ(FindRenderStateName("ZENABLE"), 7);
    EXPECT_EQ(FindRenderStateName("ZEnable"), std::nullopt);
}

TEST(ControlEffectNames, ValueLookupsDependOnTheState)
{
    struct Case
    {
        const char* state;
        const char* value;
        std::optional<std::uint32_t> expected;
    };
    // A value word can name different numbers for different states, and a state with no row for
    // the word gives nullopt rather than a number.
    const Case cases[] = {
        {"TEXTURETRANSFORMFLAGS", "DISABLE", 0u},  // its own entry comes first
        {"COLOROP", "DISABLE", 1u},
        {"CULLMODE", "NONE", 1u},
        {"MAGFILTER", "NONE", 0u},
        {"ZENABLE", "TRUE", 1u},
        {"ALPHABLENDENABLE", "TRUE", 1u},
        {"LIGHTING", "TRUE", 1u},
        {"ALPHABLENDENABLE", "FALSE", 0u},
        {"ZENABLE", "USEW", 2u},
        {"MIPFILTER", "LINEAR", 2u},  // the depth entries of number 7 come first but do not name LINEAR
        {"MIPFILTER", "TRUE", 1u},    // and they are seen from the sampler's number 7 too
        {"COLORARG1", "TEXTURECOMPLEMENT", 18u},
        {"TEXCOORDINDEX", "CAMERASPACEREFLECTIONVECTOR", 0x30000u},
        {"TEXTURETRANSFORMFLAGS", "COUNT3PROJECTED", 259u},
        {"SRCBLEND", "INVSRCALPHA", 6u},
        {"ADDRESSW", "CLAMP", 3u},
        {"COLOROP", "BUMPENVMAP", std::nullopt},
        {"ADDRESSU", "MIRRORONCE", std::nullopt},
        {"SRCBLEND", "BLENDFACTOR", std::nullopt},
        {"RANGEFOGENABLE", "TRUE", std::nullopt},
    };
    for (const Case& c : cases) {
        // The id comes from whichever table holds the state, so sampler ids such as MIPFILTER's 7
        // share the value rows keyed by that number.
        const std::optional<std::int32_t> state = StateId(c.state);
        ASSERT_TRUE(state) << c.state;
        EXPECT_EQ(FindStateValueName(c.value, *state), c.expected) << c.state << "=" << c.value;
    }
    // FOGENABLE is in none of the three tables.
    EXPECT_EQ(StateId("FOGENABLE"), std::nullopt);
    // ADDRESSW is only in the sampler table, with id 3.
    EXPECT_EQ(StateId("ADDRESSW"), 3);
}

} // namespace control_effect_names_test
