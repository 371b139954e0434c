/*
 * Runs Lua text in CLuaState under CLuaState::Limits: an instruction budget that ends endless
 * loops as errors and is renewed on each run, and a memory limit. It also checks the reduced set
 * of libraries and that load accepts text only. The last tests cover how error values that are not
 * text are reported, and that EscapeModuleName gives a pattern matching only the given name.
 */
#include "Utils/LuaState.h"
#include "support/TextPattern.h"

#include <gtest/gtest.h>

#include <lua.hpp>

#include <string>

namespace lua_state_test {

namespace {

// Runs code; "" on success, else the error message.
std::string RunLua(CLuaState& lua, const std::string& code)
{
    std::string error;
    // The chunk name "=test" makes syntax errors name their position as "test:1:".
    return lua.RunString(code, "=test", &error) ? std::string() : error;
}

CLuaState::Limits SmallBudget()
{
    CLuaState::Limits limits;
    // The 1000-step loop run afterwards finishes within this budget, while each endless loop runs
    // it out.
    limits.m_InstructionBudget = 200'000;
    return limits;
}

} // namespace

TEST(LuaState, EndlessLoopsEndAsScriptErrors)
{
    const char* loops[] = {
        "while true do end",
        "local function f() return f() end f()",  // a tail call never grows the stack
        // Catching the error does not buy more time: the code after the
        // catching pcall fails at once.
        "while true do pcall(function() while true do end end) end",
        "repeat local ok = pcall(error, 'x') until false",
    };
    // Each case gets a fresh state, so an exhausted budget in one case does not carry over to the
    // next.
    for (const char* code : loops) {
        SCOPED_TRACE(code);
        CLuaState lua(SmallBudget());
        EXPECT_NE(RunLua(lua, code).find(CLuaState::kBudgetMessage), std::string::npos);
        EXPECT_TRUE(lua.IsBudgetExhausted());
        // The next run starts with a fresh budget.
        EXPECT_EQ(RunLua(lua, "x = 0 for i = 1, 1000 do x = x + i end"), "");
        EXPECT_FALSE(lua.IsBudgetExhausted());
    }
}

TEST(LuaState, OnlyTheSafeLibrariesAreOpen)
{
    CLuaState lua;
    struct Case
    {
        const char* expression;
        const char* type;
    };
    const Case cases[] = {
        {"dofile", "nil"},       {"loadfile", "nil"},    {"require", "nil"},     {"io", "nil"},
        {"package", "nil"},      {"debug", "nil"},       {"os.execute", "nil"},  {"os.remove", "nil"},
        {"os.getenv", "nil"},    {"os.exit", "nil"},     {"string.dump", "nil"}, {"os.time", "function"},
        {"os.clock", "function"}, {"os.date", "function"}, {"table.insert", "function"},
        {"math.floor", "function"}, {"string.format", "function"}, {"pcall", "function"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expression);
        // A wrong type fails the assert, and RunLua then returns the error text instead of "".
        EXPECT_EQ(RunLua(lua, std::string("assert(type(") + c.expression + ") == '" + c.type + "')"), "");
    }
}

TEST(LuaState, LoadAcceptsTextChunksOnly)
{
    CLuaState lua;
    EXPECT_EQ(RunLua(lua, "local f = assert(load('return 1 + 1')) assert(f() == 2)"), "");
    // A chunk that starts with the binary signature is refused, whatever mode the script asks for.
    EXPECT_EQ(RunLua(lua, "local f, e = load('\\27Lua\\82\\0', 'x', 'b') assert(f == nil and e:find('binary'))"), "");
}

TEST(LuaState, MemoryLimitFailsTheScriptNotTheProgram)
{
    CLuaState::Limits limits;
    // The limit is 4 MiB, and the script asks for far more. The failure stays inside the script:
    // memory in use stays under the limit, and after collectgarbage the same state runs code
    // again.
    limits.m_MemoryLimit = 4u << 20;
    CLuaState lua(limits);
    EXPECT_NE(RunLua(lua, "local t = {} for i = 1, 1e7 do t[i] = ('x'):rep(64) .. i end").find("memory"),
              std::string::npos);
    EXPECT_LE(lua.GetMemoryInUse(), limits.m_MemoryLimit);
    EXPECT_EQ(RunLua(lua, "collectgarbage() y = 1"), "");
}

TEST(LuaState, ErrorValuesThatAreNotTextAreDescribed)
{
    CLuaState lua;
    // A table raised as an error is reported by a description of its type. Level 0 keeps "plain"
    // free of a position prefix.
    EXPECT_EQ(RunLua(lua, "error({})"), "(error object is a table value)");
    EXPECT_EQ(RunLua(lua, "error('plain', 0)"), "plain");
    EXPECT_NE(RunLua(lua, "this is not lua").find("test:1:"), std::string::npos);
}

TEST(LuaState, EscapedModuleNamesMatchOnlyThemselves)
{
    const char* names[] = {"PhotoshopMathFP.lua", "a+b(c)", "x.*", "[set]", "^$|?{}\\"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const TestSupport::TextPattern expression(EscapeModuleName(name), true);
        EXPECT_TRUE(expression.Matches(name));
    }
    // The dot is escaped, so it no longer matches an arbitrary character.
    EXPECT_FALSE(TestSupport::TextPattern(EscapeModuleName("PhotoshopMathFP.lua")).Matches("PhotoshopMathFPxlua"));
    EXPECT_FALSE(TestSupport::TextPattern(EscapeModuleName(".*")).Matches("anything"));
}

} // namespace lua_state_test
