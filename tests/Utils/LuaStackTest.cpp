/*
 * Tests two stack helpers on the lua_State of a CLuaState. LuaPopString takes a string or number
 * at any real stack index, while LuaPopNumber takes only a number on top. Every failed call leaves
 * both the stack and the output as they were.
 */
#include "Utils/LuaStack.h"

#include "Utils/LuaState.h"

#include <gtest/gtest.h>

#include <lua.hpp>

namespace lua_stack_test {

TEST(LuaStackTest, PopStringTakesTextOrNumbersAtAnyValidIndex)
{
    CLuaState lua;
    lua_State* L = lua.Get();
    lua_pushstring(L, "first");
    lua_pushnumber(L, 10.5);
    lua_pushboolean(L, 1);

    std::string text = "unchanged";
    // 0, 4 and -4 all lie outside a stack of three, and the registry index is a pseudo-index, so
    // each is refused.
    for (int index : {0, 4, -4, -1, LUA_REGISTRYINDEX}) {
        EXPECT_FALSE(LuaPopString(L, index, &text)) << index;
        EXPECT_EQ(lua_gettop(L), 3);
    }
    EXPECT_EQ(text, "unchanged");

    // Only the indexed value is removed: the stack drops from 3 to 2, and after index 1 only the
    // boolean is left.
    ASSERT_TRUE(LuaPopString(L, -2, &text));  // a number, as its text
    EXPECT_EQ(text, "10.5");
    ASSERT_TRUE(LuaPopString(L, 1, &text));
    EXPECT_EQ(text, "first");
    EXPECT_EQ(lua_gettop(L), 1);
    EXPECT_TRUE(lua_isboolean(L, 1));
}

TEST(LuaStackTest, PopNumberTakesOnlyANumberOnTop)
{
    CLuaState lua;
    lua_State* L = lua.Get();
    float value = -1.0f;
    EXPECT_FALSE(LuaPopNumber(L, &value));  // empty stack
    lua_pushnumber(L, 2.5);
    lua_pushnil(L);
    // A nil on top is refused and not popped, even though a number lies below it.
    EXPECT_FALSE(LuaPopNumber(L, &value));
    EXPECT_EQ(lua_gettop(L), 2);
    lua_pop(L, 1);
    ASSERT_TRUE(LuaPopNumber(L, &value));
    EXPECT_EQ(value, 2.5f);
    EXPECT_EQ(lua_gettop(L), 0);
}

} // namespace lua_stack_test
