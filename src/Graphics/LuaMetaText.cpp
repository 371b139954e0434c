#include "Engine/LuaMetaText.h"

#include "Engine/LuaScriptHost.h"
#include "Utils/Log.h"
#include "Utils/LuaState.h"

#include <lua.hpp>

std::string g_MetaTextSourceName;

namespace {

// What the Lua functions of one expansion reach through their upvalue.
struct CExpansion
{
    const CLuaMetaText::VariableMap* m_pVariables = nullptr;
    std::set<std::string> m_Missing;
    std::string m_Print;
    int m_Block = 0;
};

// The functions below may raise Lua errors, which unwind with longjmp past
// their frames: they keep no object with a destructor alive at those points.

CExpansion* ExpansionOf(lua_State* state)
{
    return static_cast<CExpansion*>(lua_touserdata(state, lua_upvalueindex(1)));
}

const char* CheckTextArgument(lua_State* state, int index, std::size_t* length)
{
    const int type = lua_type(state, index);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        luaL_error(state, "incorrect argument");
    return lua_tolstring(state, index, length);
}

int LuaPrint(lua_State* state)
{
    CExpansion* expansion = ExpansionOf(state);
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        const char* text = CheckTextArgument(state, i, &length);
        expansion->m_Print.append(text, length);
    }
    return 0;
}

int LuaPrintToLog(lua_State* state)
{
    CExpansion* expansion = ExpansionOf(state);
    const int count = lua_gettop(state);
    for (int i = 1; i <= count; ++i) {
        std::size_t length = 0;
        const char* text = CheckTextArgument(state, i, &length);
        LogPrintf(&g_Log, "%s(%i) ", g_MetaTextSourceName.c_str(), expansion->m_Block);
        LogPrintf(&g_Log, "- %s \n", text);
    }
    return 0;
}

int LuaVariableIndex(lua_State* state)
{
    CExpansion* expansion = ExpansionOf(state);
    const int type = lua_type(state, -1);
    if (type != LUA_TSTRING && type != LUA_TNUMBER)
        return 1;  // the key itself, as it came
    lua_Integer value = 0;
    {
        std::size_t length = 0;
        const char* key = lua_tolstring(state, -1, &length);
        const std::string name(key, length);
        auto found = expansion->m_pVariables->find(name);
        if (found != expansion->m_pVariables->end())
            value = found->second;
        else
            expansion->m_Missing.insert(name);
    }
    lua_pushinteger(state, value);
    return 1;
}

void InstallFunctions(lua_State* state, CExpansion* expansion)
{
    lua_pushlightuserdata(state, expansion);
    lua_pushcclosure(state, LuaPrint, 1);
    lua_setglobal(state, "print");
    lua_pushlightuserdata(state, expansion);
    lua_pushcclosure(state, LuaPrintToLog, 1);
    lua_setglobal(state, "PrintToLog");

    lua_newtable(state);            // Variable
    lua_createtable(state, 0, 1);   // its metatable
    lua_pushlightuserdata(state, expansion);
    lua_pushcclosure(state, LuaVariableIndex, 1);
    lua_setfield(state, -2, "__index");
    lua_setmetatable(state, -2);
    lua_setglobal(state, "Variable");
}

// Line feeds not preceded by a carriage return become CR LF, as the effect
// texts themselves are written.
std::string ToCrLf(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'))
            out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

void LogFailedBlock(const std::string& code, const std::string& message)
{
    LogPrintf(&g_Log, "Error CLuaMetaText::Update in block:\n");
    // The code goes to the log as it stands, without time stamps.
    g_Log.Write(code + "\n");
    LogPrintf(&g_Log, "Error message: %s\n", message.c_str());
}

} // namespace

void CLuaMetaText::SetText(const char* text, std::size_t length)
{
    m_Source.assign(text && length ? text : "", text ? length : 0);
    m_bExpanded = false;
}

void CLuaMetaText::SetTags(const std::string& open, const std::string& close)
{
    m_OpenTag = open;
    m_CloseTag = close;
    m_bExpanded = false;
}

void CLuaMetaText::Parse()
{
    m_Literals.clear();
    m_Blocks.clear();
    m_Order.clear();
    // A plain search rather than a regular expression: the library's matcher
    // recurses once per character and would overflow the stack on a long block.
    std::size_t resume = 0;
    while (!m_OpenTag.empty() && !m_CloseTag.empty()) {
        const std::size_t open = m_Source.find(m_OpenTag, resume);
        if (open == std::string::npos)
            break;
        const std::size_t body = open + m_OpenTag.size();
        const std::size_t close = m_Source.find(m_CloseTag, body);
        if (close == std::string::npos)
            break;
        if (open > resume) {
            m_Order.push_back({false, static_cast<int>(m_Literals.size())});
            m_Literals.push_back(m_Source.substr(resume, open - resume));
        }
        m_Order.push_back({true, static_cast<int>(m_Blocks.size())});
        m_Blocks.push_back({m_Source.substr(body, close - body), std::string()});
        resume = close + m_CloseTag.size();
    }
    if (resume < m_Source.size()) {
        m_Order.push_back({false, static_cast<int>(m_Literals.size())});
        m_Literals.push_back(m_Source.substr(resume));
    }
}

std::set<std::string> CLuaMetaText::Update(const VariableMap& variables)
{
    CExpansion expansion;
    expansion.m_pVariables = &variables;
    if (!m_Blocks.empty()) {
        // With a host, its state serves (reset, so nothing of an earlier
        // expansion is left); without one, a state of this call's own.
        std::unique_ptr<CLuaState> own;
        const std::shared_ptr<LuaScriptHost> host = m_pHost.lock();
        if (host) {
            host->Reset();
            host->ClearLoadedModules();
        } else {
            CLuaState::Limits limits;
            limits.m_InstructionBudget = kInstructionBudget;
            own = std::make_unique<CLuaState>(limits);
        }
        CLuaState& lua = host ? host->GetLua() : *own;
        lua_State* state = lua.Get();
        if (state)
            InstallFunctions(state, &expansion);
        for (std::size_t i = 0; i < m_Blocks.size(); ++i) {
            Block& block = m_Blocks[i];
            expansion.m_Print.clear();
            expansion.m_Block = static_cast<int>(i);
            std::string error;
            // Lua names a string chunk after its text, so messages quote the code.
            if (!lua.RunString(block.m_Code, block.m_Code.c_str(), &error))
                LogFailedBlock(block.m_Code, error);
            block.m_Output = ToCrLf(expansion.m_Print);
        }
    }
    m_Output.clear();
    for (const Part& part : m_Order)
        m_Output += part.m_bLua ? m_Blocks[static_cast<std::size_t>(part.m_Index)].m_Output
                                : m_Literals[static_cast<std::size_t>(part.m_Index)];
    m_bExpanded = true;
    return expansion.m_Missing;
}

bool CLuaMetaText::UpdateUntilComplete(VariableMap& variables, const std::function<int(const std::string&)>& valueOf)
{
    std::set<std::string> missing = Update(variables);
    for (int round = 1; !missing.empty() && round < kMaxUpdateRounds; ++round) {
        for (const std::string& name : missing)
            variables[name] = valueOf ? valueOf(name) : 0;
        missing = Update(variables);
    }
    if (missing.empty())
        return true;
    // Blocks that read a new name on every run would otherwise be expanded
    // for ever.
    LogPrintf(&g_Log, "Error: meta text %s still reads unknown variables after %d expansions:",
              g_MetaTextSourceName.c_str(), kMaxUpdateRounds);
    for (const std::string& name : missing)
        LogPrintf(&g_Log, " %s", name.c_str());
    LogPrintf(&g_Log, "\n");
    return false;
}

void CLuaMetaText::ClearOutput()
{
    m_Output.clear();
    m_bExpanded = false;
}
