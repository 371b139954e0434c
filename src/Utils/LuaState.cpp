#include "Utils/LuaState.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>

struct CLuaState::CControl
{
    Limits m_Limits;
    std::size_t m_MemoryInUse = 0;
    std::uint64_t m_Executed = 0;
    bool m_bExhausted = false;
};

namespace {

CLuaState::CControl* ControlOf(lua_State* state);

// Lua places a userdata's payload 40 bytes into its block, so on a 16-byte
// aligned block the payload sits 8 bytes off a 16-byte boundary; binding
// libraries keep objects that need 16-byte alignment in userdata. Every
// block therefore starts kBlockShift bytes into a malloc block, which Lua's
// own 8-byte alignment allows, and payloads land on 16-byte boundaries.
constexpr std::size_t kBlockShift = 8;

// Every allocation of the state passes here; growth beyond the limit fails,
// which Lua turns into a memory error of the running code.
void* LimitedAlloc(void* userData, void* block, std::size_t oldSize, std::size_t newSize)
{
    auto* control = static_cast<CLuaState::CControl*>(userData);
    // Without a block, oldSize carries the kind of object instead of a size.
    const std::size_t held = block ? oldSize : 0;
    char* base = block ? static_cast<char*>(block) - kBlockShift : nullptr;
    if (newSize == 0) {
        std::free(base);
        control->m_MemoryInUse -= held;
        return nullptr;
    }
    if (newSize > held && control->m_MemoryInUse - held + newSize > control->m_Limits.m_MemoryLimit)
        return nullptr;
    void* grown = std::realloc(base, newSize + kBlockShift);
    if (!grown)
        return nullptr;
    control->m_MemoryInUse = control->m_MemoryInUse - held + newSize;
    return static_cast<char*>(grown) + kBlockShift;
}

CLuaState::CControl* ControlOf(lua_State* state)
{
    // The allocator's user data is shared by every thread of the state,
    // which the hook needs: coroutines inherit the hook but not an upvalue.
    void* userData = nullptr;
    lua_getallocf(state, &userData);
    return static_cast<CLuaState::CControl*>(userData);
}

void BudgetHook(lua_State* state, lua_Debug*)
{
    CLuaState::CControl* control = ControlOf(state);
    control->m_Executed += static_cast<std::uint64_t>(lua_gethookcount(state));
    if (control->m_Executed <= control->m_Limits.m_InstructionBudget && !control->m_bExhausted)
        return;
    control->m_bExhausted = true;
    // From now on every instruction fails: a pcall that caught the error
    // returns into code that fails at once, up to the outermost caller.
    lua_sethook(state, BudgetHook, LUA_MASKCOUNT, 1);
    luaL_error(state, "%s", CLuaState::kBudgetMessage);
}

// load / loadstring with the mode forced to text, so that precompiled
// chunks (which can break the VM's invariants) never load.
int TextOnlyLoad(lua_State* state)
{
    lua_settop(state, std::max(lua_gettop(state), 3));
    lua_pushliteral(state, "t");
    lua_replace(state, 3);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_insert(state, 1);
    lua_call(state, lua_gettop(state) - 1, LUA_MULTRET);
    return lua_gettop(state);
}

void SetGlobalNil(lua_State* state, const char* name)
{
    lua_pushnil(state);
    lua_setglobal(state, name);
}

} // namespace

CLuaState::CLuaState(const Limits& limits) : m_pControl(std::make_unique<CControl>())
{
    m_pControl->m_Limits = limits;
    m_pState = lua_newstate(LimitedAlloc, m_pControl.get());
    if (!m_pState)
        return;
    lua_sethook(m_pState, BudgetHook, LUA_MASKCOUNT, kHookStep);
    OpenLibraries();
}

CLuaState::~CLuaState()
{
    if (m_pState) {
        // Finalisers run during the close; they get a budget of their own.
        BeginRun();
        lua_close(m_pState);
    }
}

void CLuaState::OpenLibraries()
{
    lua_State* L = m_pState;
    BeginRun();
    luaL_requiref(L, "_G", luaopen_base, 1);
    lua_pop(L, 1);
    SetGlobalNil(L, "dofile");
    SetGlobalNil(L, "loadfile");
    lua_getglobal(L, "load");
    lua_pushcclosure(L, TextOnlyLoad, 1);
    lua_pushvalue(L, -1);
    lua_setglobal(L, "load");
    lua_getglobal(L, "loadstring");
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
    } else {
        lua_pop(L, 1);
        lua_setglobal(L, "loadstring");
    }

    luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
    luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
    lua_pushnil(L);
    lua_setfield(L, -2, "dump");
    luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
    lua_pop(L, 3);

    // Only the clock functions of os: the rest runs programs, removes and
    // renames files, reads the environment or ends the process.
    luaL_requiref(L, LUA_OSLIBNAME, luaopen_os, 0);
    lua_createtable(L, 0, 3);
    for (const char* name : {"time", "clock", "date"}) {
        lua_getfield(L, -2, name);
        lua_setfield(L, -2, name);
    }
    lua_setglobal(L, LUA_OSLIBNAME);
    lua_pop(L, 1);
    // luaopen_os registered the full table as a loaded module; drop it.
    lua_getfield(L, LUA_REGISTRYINDEX, "_LOADED");
    lua_pushnil(L);
    lua_setfield(L, -2, LUA_OSLIBNAME);
    lua_pop(L, 1);
}

void CLuaState::BeginRun()
{
    m_pControl->m_Executed = 0;
    m_pControl->m_bExhausted = false;
    if (m_pState)
        lua_sethook(m_pState, BudgetHook, LUA_MASKCOUNT, kHookStep);
}

bool CLuaState::IsBudgetExhausted() const
{
    return m_pControl->m_bExhausted;
}

std::uint64_t CLuaState::GetInstructionCount() const
{
    return m_pControl->m_Executed;
}

std::size_t CLuaState::GetMemoryInUse() const
{
    return m_pControl->m_MemoryInUse;
}

bool CLuaState::RunString(std::string_view code, const char* chunkName, std::string* error)
{
    if (!m_pState) {
        if (error)
            *error = "no Lua state";
        return false;
    }
    BeginRun();
    int result = luaL_loadbufferx(m_pState, code.data(), code.size(), chunkName, "t");
    if (result == LUA_OK)
        result = ProtectedCall(0, 0);
    if (result == LUA_OK)
        return true;
    std::string message = PopErrorMessage(m_pState);
    if (error)
        *error = std::move(message);
    return false;
}

int CLuaState::ProtectedCall(int nargs, int nresults, int messageHandler)
{
    BeginRun();
    return lua_pcall(m_pState, nargs, nresults, messageHandler);
}

std::string CLuaState::PopErrorMessage(lua_State* state)
{
    std::string message;
    if (const char* text = lua_tostring(state, -1))
        message = text;
    else
        message = std::string("(error object is a ") + luaL_typename(state, -1) + " value)";
    lua_pop(state, 1);
    return message;
}

std::string EscapeModuleName(std::string_view name)
{
    static constexpr std::string_view kSpecial = R"(\^$.|?*+()[]{})";
    std::string escaped;
    escaped.reserve(name.size() * 2);
    for (char c : name) {
        if (kSpecial.find(c) != std::string_view::npos)
            escaped.push_back('\\');
        escaped.push_back(c);
    }
    return escaped;
}
