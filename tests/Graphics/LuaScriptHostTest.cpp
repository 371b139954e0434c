#include "Engine/LuaMetaText.h"
#include "Engine/LuaScriptHost.h"
#include "support/LogCapture.h"
#include "support/MemoryStorage.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace lua_script_host_test {

using namespace TestSupport;

namespace {

// A host set up as the effect manager sets its own up.
struct CHostFixture
{
    CMemoryStorage storage;
    std::shared_ptr<LuaScriptHost> host = std::make_shared<LuaScriptHost>();

    CHostFixture()
    {
        host->SetModuleStorage(&storage);
        host->AddModuleSearchPattern("?.lua");
        host->AddModuleSearchPattern("?");
        host->AddModuleSearchPattern("?.lua");  // listed once
        host->RegisterFunction(LuaScriptHost::RequireFunction, "require");
    }

    std::string Expand(CLuaMetaText& meta, const std::string& text, const CLuaMetaText::VariableMap& variables = {})
    {
        meta.SetHost(host);
        meta.SetText(text.c_str(), text.size());
        meta.Parse();
        meta.Update(variables);
        return meta.GetOutput();
    }
    std::string Expand(const std::string& text)
    {
        CLuaMetaText meta;
        return Expand(meta, text);
    }
};

} // namespace

TEST(LuaScriptHost, RequireRunsEachModuleOncePerExpansionFromTheStorage)
{
    CHostFixture f;
    f.storage.Add("COUNTER.LUA", "loads = (loads or 0) + 1\nfunction Twice(x) return x * 2 end\n");
    f.storage.Add("BLEND.LUA", "Blend = 'b'");
    f.storage.Add("Notes.txt", "error('must not run')");
    EXPECT_EQ(f.host->GetModuleSearchPatterns(), (std::vector<std::string>{"?.lua", "?"}));

    LogCapture log;
    // Twice in one block, again in the next: one run; the second block sees
    // what the module defined. A module named with its extension is found
    // through "?".
    const std::string text = "<lua>require('Counter') require('counter', 'Blend.lua')</lua>|"
                             "<lua>require('COUNTER') print(loads, Twice(21), Blend)</lua>";
    EXPECT_EQ(f.Expand(text), "|142b");
    // The next expansion starts in a fresh state and runs the module again.
    EXPECT_EQ(f.Expand(text), "|142b");
    EXPECT_EQ(f.Expand("<lua>print(type(Twice))</lua>"), "nil");
    EXPECT_EQ(log.Text(), "");
}

TEST(LuaScriptHost, ModuleNamesMatchOnlyTheirOwnFile)
{
    CHostFixture f;
    f.storage.Add("A.LUA", "print('A')");
    f.storage.Add("AB.LUA", "print('AB')");
    LogCapture log;
    // Escaped: ".*" and "A." are names, not patterns; a malformed pattern
    // is just a name nothing has.
    EXPECT_EQ(f.Expand("<lua>require('.*', 'A.', '(', 'A')</lua>"), "A");
    EXPECT_EQ(log.Text(), "");
}

TEST(LuaScriptHost, FailingModulesAndBadArgumentsAreLogged)
{
    CHostFixture f;
    f.storage.Add("BROKEN.LUA", "this is not lua");
    f.storage.Add("GOOD.LUA", "Good = true");
    LogCapture log;
    EXPECT_EQ(f.Expand("<lua>require('Broken', 'Good') print(tostring(Good))</lua>"), "true");
    const std::string text = log.Text();
    EXPECT_EQ(text.find("Error LoadLuaLibraries in file 'BROKEN.LUA' = 1 \nError message: BROKEN.LUA:1:"), 0u)
        << text;

    LogCapture second;
    EXPECT_EQ(f.Expand("<lua>require('Good', {}) print('after')</lua>"), "");
    EXPECT_NE(second.Text().find("incorrect argument"), std::string::npos);
}

TEST(LuaScriptHost, TextsThatOutliveTheirHostExpandWithoutRequire)
{
    CLuaMetaText meta;
    {
        CHostFixture f;
        EXPECT_EQ(f.Expand(meta, "<lua>print(type(require))</lua>"), "function");
    }
    meta.Update({});
    EXPECT_EQ(meta.GetOutput(), "nil");
}

TEST(LuaMetaText, MissingVariablesAreReportedThenSatisfied)
{
    CHostFixture f;
    CLuaMetaText meta;
    const std::string text = "<lua>print(Variable.BumpTexCoordIndex, '/', Variable.LightTexCoordIndex)</lua>";
    CLuaMetaText::VariableMap variables{{"LightTexCoordIndex", 1}};
    EXPECT_EQ(f.Expand(meta, text, variables), "0/1");
    int asked = 0;
    EXPECT_TRUE(meta.UpdateUntilComplete(variables, [&](const std::string& name) {
        ++asked;
        return name == "BumpTexCoordIndex" ? 2 : -1;
    }));
    EXPECT_EQ(asked, 1);
    EXPECT_EQ(meta.GetOutput(), "2/1");
    EXPECT_EQ(variables.at("BumpTexCoordIndex"), 2);
}

TEST(LuaMetaText, ExpansionsThatKeepReadingNewNamesAreCapped)
{
    CHostFixture f;
    CLuaMetaText meta;
    // Every run reads a name one higher than the last value it was given.
    const std::string text = "<lua>n = 0 while Variable['v' .. n] ~= 0 do n = n + 1 end print(n)</lua>";
    CLuaMetaText::VariableMap variables;
    f.Expand(meta, text, variables);
    g_MetaTextSourceName = "LOOP.XML";
    LogCapture log;
    EXPECT_FALSE(meta.UpdateUntilComplete(variables, [](const std::string&) { return 1; }));
    EXPECT_EQ(variables.size(), std::size_t(CLuaMetaText::kMaxUpdateRounds - 1));
    EXPECT_EQ(log.Text(), "Error: meta text LOOP.XML still reads unknown variables after 8 expansions: v7\n");
}

} // namespace lua_script_host_test
