/*
 * Tests meta effects, whose text carries <lua> blocks that are run and replaced by what they print
 * before the result is compiled. Load hands text to Effect::LoadMetaEffect, which reads one-line
 * Name and Condition blocks before any expansion. MakeMetaEffectWithoutStaticVariables then
 * expands the text with a variable map and compiles it through the WordCompiler set up by
 * ScopedWordCompiler, whose s_Compilations counts the compiles. Expand drives CLuaMetaText
 * directly in the order SetText, Parse, Update. Each test builds its LogCapture where the messages
 * it checks begin.
 */
#include "Graphics/EffectTestSupport.h"
#include "Utils/LuaState.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace effect_meta_test {

using namespace TestSupport;

namespace {

// Returns whether the text was taken as a meta effect; plain XML without a lua block gives false.
bool Load(Effect& effect, const std::string& text)
{
    return effect.LoadMetaEffect(text.c_str(), text.size());
}

// Runs one full expansion with the given variables; when missing is given it receives the names
// the blocks read that the map lacks.
std::string Expand(const std::string& text, const CLuaMetaText::VariableMap& variables = {},
                   std::set<std::string>* missing = nullptr)
{
    CLuaMetaText meta;
    meta.SetText(text.c_str(), text.size());
    meta.Parse();
    // Update returns the names read but absent from the map, for example Index and 7 when only Mix
    // is given.
    std::set<std::string> read = meta.Update(variables);
    if (missing)
        *missing = read;
    EXPECT_TRUE(meta.IsExpanded());
    return meta.GetOutput();
}

} // namespace

TEST(MetaEffect, PlainTextIsNoMetaEffectAndChangesNothing)
{
    Effect effect;
    effect.SetName("Plain");
    Technique technique;
    effect.AddTechnique(technique);
    // A rejected load must leave the effect exactly as it was: its name, its technique and its
    // non-meta state.
    EXPECT_FALSE(Load(effect, "<Effect><Name>Other</Name></Effect>"));
    EXPECT_EQ(effect.GetName(), "Plain");
    EXPECT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_FALSE(effect.IsMeta());
}

TEST(MetaEffect, OneLineNameAndConditionAreReadBeforeExpansion)
{
    struct Case
    {
        const char* what;
        std::string text;
        std::string name;
        std::vector<std::pair<std::string, std::string>> conditions;
        std::string log;
    };
    // Only a Name on one line is read, and only Texture elements on the Condition's own line; tag
    // names match in any case, a missing Type gives an empty one, and a second Condition block is
    // logged and ignored.
    const Case cases[] = {
        {"one line", "<Effect><Name>Water</Name>\n<Condition><Texture Type=\"x\">Diffuse</Texture></Condition>\n"
                     "<lua>print(1)</lua></Effect>",
         "Water", {{"Diffuse", "x"}}, ""},
        {"texture elements on their own lines",
         "<Name>Water</Name>\n<Condition>\n<Texture>Diffuse</Texture>\n</Condition><lua></lua>", "Water", {}, ""},
        {"name over two lines", "<Name>\nWater</Name><lua></lua>", "", {}, ""},
        {"second condition block",
         "<Condition><TEXTURE>A</TEXTURE><texture Type=\"b\">B</texture></Condition>\n"
         "<Condition><Texture>C</Texture></Condition><lua></lua>",
         "", {{"A", ""}, {"B", "b"}}, "Error: second Condition block in meta effect \n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Effect effect;
        effect.SetName("Before");
        LogCapture log;
        EXPECT_TRUE(Load(effect, c.text));
        EXPECT_TRUE(effect.IsMeta());
        // The name is replaced even when none is read, so "Before" becomes empty in the two-line
        // case.
        EXPECT_EQ(effect.GetName(), c.name);
        std::vector<std::pair<std::string, std::string>> conditions;
        for (const Effect::Condition& condition : effect.GetConditions())
            conditions.emplace_back(condition.m_Texture, condition.m_Type);
        EXPECT_EQ(conditions, c.conditions);
        EXPECT_EQ(log.Text(), c.log);
    }
    Effect effect;
    Load(effect, "<Foo>x</Foo><lua></lua>");
    LogCapture log;
    effect.ParseMetaBlock("Foo");
    EXPECT_EQ(log.Text(), "Error: unknown block name 'Foo' in meta effect \n");
}

TEST(MetaEffect, WithoutStaticVariablesExpandsAndCompilesOnce)
{
    ScopedWordCompiler compiler;
    Effect effect;
    Load(effect, "<Name>Sea</Name>\n<lua>print('tech:t' .. Variable.Shine)</lua>");
    LogCapture log;
    // The second call finds the text already compiled and does not compile again.
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_EQ(WordCompiler::s_Compilations, 1);
    EXPECT_TRUE(effect.IsCompiled());
    ASSERT_EQ(effect.GetTechniqueCount(), 1);
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "t0");  // the missing variable read 0
    // Across both calls the missing Shine is logged once.
    EXPECT_EQ(log.Text(), "Error in MakeMetaEffectWithoutStaticVariables - pNewAccessedVariables exist \n");

    const Effect::StaticVariableMap variables{{"Shine", 4}};
    // Clearing the output lets the next call expand again, now with Shine at 4, giving technique
    // t4.
    effect.GetMetaText().ClearOutput();
    MakeMetaEffectWithoutStaticVariables(&effect, &variables);
    EXPECT_EQ(effect.GetTechnique(0).GetName(), "t4");
    MakeMetaEffectWithoutStaticVariables(nullptr, &variables);  // nothing to do
}

TEST(MetaEffect, CompilerMessagesLeaveTheEffectNotCompiled)
{
    ScopedWordCompiler compiler;
    Effect effect;
    // The fake compiler makes technique "kept" and reports the message "broken".
    Load(effect, "<Name>Sea</Name> <lua>print('tech:kept error:broken')</lua>");
    LogCapture log;
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_EQ(log.Text(), "Messages on load meta effect Sea:\nbroken\n");
    EXPECT_FALSE(effect.IsCompiled());
    EXPECT_TRUE(effect.HasCompileErrors());
    EXPECT_EQ(effect.GetTechniqueCount(), 1);  // what compiled stays
    // The same text is not compiled again on every call; Invalidate asks for it.
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_EQ(WordCompiler::s_Compilations, 1);
    // Invalidate is what makes the next call compile the same text again.
    effect.Invalidate();
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_EQ(WordCompiler::s_Compilations, 2);
}

TEST(MetaEffect, NoCompilerIsAFailureNotASuccess)
{
    // An effect manager made by an earlier test installed the real one.
    SetEffectCompilerFactory(nullptr);
    Effect effect;
    Load(effect, "<lua>print('tech:x')</lua>");
    LogCapture log;
    MakeMetaEffectWithoutStaticVariables(&effect, nullptr);
    EXPECT_FALSE(effect.IsCompiled());
    EXPECT_NE(log.Text().find("no effect compiler"), std::string::npos);
    // Compiling from a file fails the same way when no compiler is installed.
    EXPECT_FALSE(effect.CompileFile("/nonexistent.xml"));
}

TEST(LuaMetaText, BlocksReplaceTheirTagsWithWhatTheyPrint)
{
    struct Case
    {
        const char* text;
        const char* expanded;
    };
    // print joins its arguments with no separator, a lone \n becomes \r\n while \r\n stays, text
    // outside blocks is kept, printed tags are not expanded again, and an unclosed tag stays as
    // plain text.
    const Case cases[] = {
        {"a<lua>print('x')</lua>b", "axb"},
        {"<lua>print('a', 1, 2.5)</lua>", "a12.5"},
        {"<lua>print('1\\n2\\r\\n3')</lua>", "1\r\n2\r\n3"},
        {"keep\nme<lua></lua>", "keep\nme"},
        {"<lua>x = 5</lua>-<lua>print(x * 2)</lua>", "-10"},  // one state for all blocks
        {"<lua>print('<lua>')</lua>", "<lua>"},
        {"open <lua> never closed", "open <lua> never closed"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Expand(c.text), c.expanded) << c.text;
}

TEST(LuaMetaText, VariablesComeFromTheMapAndMissingOnesAreReported)
{
    std::set<std::string> missing;
    // Mix comes from the map as 3, while the missing Index and Variable[7] each print 0, giving
    // "300".
    EXPECT_EQ(Expand("<lua>print(Variable.Mix, Variable.Index, Variable[7])</lua>", {{"Mix", 3}}, &missing),
              "300");
    EXPECT_EQ(missing, (std::set<std::string>{"Index", "7"}));
}

TEST(LuaMetaText, FailingBlocksAreLoggedAndTheRestGoesOn)
{
    // This name prefixes lines that blocks write with PrintToLog, followed by the line number in
    // brackets.
    g_MetaTextSourceName = "LAMP.XML";
    LogCapture log;
    // The failing block keeps what it printed before the error, and the next block still runs.
    EXPECT_EQ(Expand("<lua>print('before') print(nil)</lua>|<lua>PrintToLog('hi')</lua>"), "before|");
    const std::string text = log.Text();
    EXPECT_EQ(text.find("Error CLuaMetaText::Update in block:\nprint('before') print(nil)\nError message: "), 0u);
    EXPECT_NE(text.find("incorrect argument\n"), std::string::npos);
    EXPECT_NE(text.find("LAMP.XML(1) - hi \n"), std::string::npos);
}

TEST(LuaMetaText, EndlessBlockIsStoppedByTheBudget)
{
    LogCapture log;
    // The budget ends the endless loop after 'a' was printed, and the next block still prints 'b'.
    EXPECT_EQ(Expand("<lua>print('a') while true do end</lua><lua>print('b')</lua>"), "ab");
    EXPECT_NE(log.Text().find(CLuaState::kBudgetMessage), std::string::npos);
}

TEST(LuaMetaText, BlocksCannotReachFilesOrProcesses)
{
    // Each of these library entries is nil inside a block.
    EXPECT_EQ(Expand("<lua>print(type(io), type(os.execute), type(dofile), type(require))</lua>"),
              "nilnilnilnil");
}

} // namespace effect_meta_test
