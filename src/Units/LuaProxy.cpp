/*
 * Ties one Lua state to the program through lua_Proxy, a bound class whose single instance becomes
 * the global "Proxy". Every native entry (Init, Render, OnCameraChanged, LuaCtrlValue::Update)
 * calls a script function through RunInCoroutine, which makes a fresh coroutine, stores it in a
 * named global and resumes it once with one argument. Script methods read and change the proxy's
 * state: scene wrappers made on demand, tuned values mirrored into Lua globals, a list of changed
 * value names cleared after each Render, and message handlers. m_Alive is the token the wrappers'
 * destroy callbacks check before touching the proxy.
 */
#include "Units/LuaProxy.h"

#include "Units/LuaScene.h"
#include "Utils/Log.h"
#include "Utils/LuaStack.h"
#include "Utils/TuningControl.h"

#include <algorithm>

const char* const lua_Proxy::s_LuaClassName = "lua_Proxy";

// Register walks this table until the null name, so the sentinel entry must stay last.
const LuaMethod<lua_Proxy> lua_Proxy::s_LuaMethods[] = {
    {"GetScene", &lua_Proxy::GetScene},
    {"RegisterInCtrl", &lua_Proxy::RegisterInCtrl},
    {"GetTime", &lua_Proxy::GetTime},
    {"GetElapsedTime", &lua_Proxy::GetElapsedTime},
    {"GetCtrlValue", &lua_Proxy::GetCtrlValue},
    {"ValueChanged", &lua_Proxy::ValueChanged},
    {"GetSceneByName", &lua_Proxy::GetSceneByName},
    {"SendMessage", &lua_Proxy::SendMessage},
    {nullptr, nullptr},
};

namespace {

// A script that fails every frame would fill the log of a program that runs
// for hours: the first failures are logged, then one in a thousand.
bool ShouldLog(int& counter)
{
    // With the counter kept across calls, failures 1 to 10 are logged, then only the 1000th,
    // 2000th and so on.
    ++counter;
    return counter <= 10 || counter % 1000 == 0;
}

std::string TopAsText(lua_State* L)
{
    const char* text = lua_tostring(L, -1);
    // A value lua_tostring cannot convert is shown by its type name, e.g. "(table)".
    return text ? text : std::string("(") + luaL_typename(L, -1) + ")";
}

// The proxy's own method `name` (through Proxy's __index) pushed.
void PushProxyMethod(lua_State* L, const char* name)
{
    lua_getglobal(L, "Proxy");
    lua_getfield(L, -1, name);
    lua_remove(L, -2);
}

} // namespace

CoroutineStep RunInCoroutine(lua_State* L, const char* globalName, int argumentIndex, std::string* message)
{
    // The function to run must be on top; base is the stack below it, and every exit returns the
    // stack to base, removing the function but leaving anything beneath it, such as the argument.
    const int base = lua_gettop(L) - 1;
    lua_getglobal(L, "coroutine");
    if (!lua_istable(L, -1)) {
        lua_settop(L, base);
        if (message)
            *message = "the coroutine library is missing";
        return CoroutineStep::kCreateFailed;
    }
    lua_getfield(L, -1, "create");
    lua_pushvalue(L, base + 1);
    // create raises when its argument is not a function, which is how a missing script function is
    // reported.
    if (lua_pcall(L, 1, 1, 0) != LUA_OK) {
        if (message)
            *message = TopAsText(L);
        lua_settop(L, base);
        return CoroutineStep::kCreateFailed;
    }
    // Each call replaces the global with a new coroutine, so a body that yielded last time is
    // abandoned and never resumed.
    lua_setglobal(L, globalName);
    lua_getfield(L, -1, "resume");
    lua_getglobal(L, globalName);
    lua_pushvalue(L, argumentIndex);
    // beforeCall marks the coroutine table below resume, the thread and the argument, so results
    // counts exactly what resume returned.
    const int beforeCall = lua_gettop(L) - 3;
    if (lua_pcall(L, 2, LUA_MULTRET, 0) != LUA_OK) {
        if (message)
            *message = TopAsText(L);
        lua_settop(L, base);
        return CoroutineStep::kResumeFailed;
    }
    const int results = lua_gettop(L) - beforeCall;
    // An error inside the body does not raise here: resume returns false and the message, which is
    // reported as kCoroutineFailed.
    if (results == 2 && lua_isboolean(L, -2) && !lua_toboolean(L, -2)) {
        if (message)
            *message = TopAsText(L);
        lua_settop(L, base);
        return CoroutineStep::kCoroutineFailed;
    }
    lua_settop(L, base);
    return CoroutineStep::kOk;
}

//--- LuaCtrlValue --------------------------------------------------------------------------------

LuaCtrlValue::LuaCtrlValue(const std::string& variable, const std::string& control, const std::string& function,
                           bool callFunction, TuningControl* tuning)
    : m_Variable(variable), m_Path("LuaVariables." + control), m_Function(function),
      m_Coroutine(function + "_coroutine"), m_bCallFunction(callFunction),
      m_pValue(tuning ? &tuning->GetValue(m_Path) : nullptr)
{
}

void LuaCtrlValue::Update(lua_State* L)
{
    // m_pValue is null when the value was made without a tuning control.
    if (!m_pValue) {
        LogPrintf(&g_Log, "Error at function LuaCtrlValue::Update TunningControl is not set (\"%s\").\n", m_Path.c_str());
        return;
    }
    const int top = lua_gettop(L);
    const float value = *m_pValue;
    lua_pushnumber(L, value);
    // The global is rewritten on every call, so scripts read the current tuned value without
    // calling back.
    lua_setglobal(L, m_Variable.c_str());
    if (m_bCallFunction) {
        lua_pushnumber(L, value);
        // The argument sits below the function, so RunInCoroutine leaves it behind; the settop
        // below removes it.
        const int argument = lua_gettop(L);
        lua_getglobal(L, m_Function.c_str());
        std::string message;
        switch (RunInCoroutine(L, m_Coroutine.c_str(), argument, &message)) {
        case CoroutineStep::kOk: break;
        case CoroutineStep::kCoroutineFailed:
            LogPrintf(&g_Log, "Error while updating ctrl values (coroutine %s).\n", m_Coroutine.c_str());
            LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
            break;
        default: LogPrintf(&g_Log, "LUA: %s\n", message.c_str()); break;
        }
        lua_settop(L, top);
    }
    LuaCheckStack(L, top, "LuaCtrlValue::Update");
}

//--- lua_Proxy: life ------------------------------------------------------------------------------

lua_Proxy::lua_Proxy(lua_State* state) : m_pLuaState(state), m_Timer(1.0f, 0.0, GetGlobalTimer()) {}

lua_Proxy::~lua_Proxy()
{
    // Expiring the token first makes the destroy callbacks of wrappers deleted below leave the
    // half-destroyed proxy alone.
    m_Alive.reset();
    if (m_pLuaState)
        DeleteScene(m_pLuaState);
    // The proxy owns its control values.
    for (LuaCtrlValue* value : m_CtrlValues)
        delete value;
    m_CtrlValues.clear();
    LogPrintf(&g_Log, "Lua proxy deleted.\n");
}

lua_Proxy* lua_Proxy::Create(lua_State* L)
{
    LuaBinding<lua_Proxy>::Register(L);
    lua_getglobal(L, s_LuaClassName);
    // Calling the class global runs Construct, so the proxy comes from LuaCreate and is owned by
    // its userdata, which setglobal then keeps alive as "Proxy".
    lua_call(L, 0, 1);
    lua_Proxy* proxy = LuaBinding<lua_Proxy>::Check(L, -1);
    lua_setglobal(L, "Proxy");
    LuaBinding<lua_Scene>::Register(L);
    LuaBinding<lua_Object>::Register(L);
    LuaBinding<lua_GeomObject>::Register(L);
    return proxy;
}

void lua_Proxy::DeleteScene(lua_State* L)
{
    if (!m_pMainSceneWrapper)
        return;
    const int top = lua_gettop(L);
    m_pMainSceneWrapper->DeleteAllLuaObjects(L);
    lua_getglobal(L, m_MainSceneGlobal.c_str());
    // If the scene global still holds this wrapper, its pointer is cleared and its metatable
    // removed, so neither script calls nor Collect reach the wrapper deleted below.
    if (auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1))) {
        if (userdata->m_pObject == m_pMainSceneWrapper) {
            userdata->m_pObject = nullptr;
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
    }
    lua_pop(L, 1);
    lua_Scene* wrapper = m_pMainSceneWrapper;
    if (LuaObjectUserdata* own = wrapper->GetUserdata())
        own->m_pObject = nullptr;
    // Clearing the members before the delete makes the wrapper's destroy callback see a different
    // wrapper and do nothing; the next GetScene then makes a new wrapper.
    m_pMainSceneWrapper = nullptr;
    m_bMainSceneMade = false;
    delete wrapper;
    LuaCheckStack(L, top, "lua_Proxy::DeleteScene");
}

void lua_Proxy::RemoveMessageHandler(CMessageHandler* handler)
{
    const auto it = std::find(m_MessageHandlers.begin(), m_MessageHandlers.end(), handler);
    // Only the first matching entry goes; a handler added twice stays once.
    if (it != m_MessageHandlers.end())
        m_MessageHandlers.erase(it);
}

void lua_Proxy::NotifyHandlers(const std::string& text)
{
    for (CMessageHandler* handler : m_MessageHandlers)
        handler->OnMessage(text);
}

void lua_Proxy::QueueChangedValue(const std::string& name)
{
    // Names past kMaxChangedValues are dropped, so ValueChanged reports false for them until the
    // list is cleared.
    if (m_ChangedValues.size() < kMaxChangedValues)
        m_ChangedValues.push_back(name);
}

bool lua_Proxy::IsValueChanged(const std::string& name) const
{
    return std::find(m_ChangedValues.begin(), m_ChangedValues.end(), name) != m_ChangedValues.end();
}

void lua_Proxy::UpdateCtrlValues(lua_State* L)
{
    for (LuaCtrlValue* value : m_CtrlValues)
        value->Update(L);
}

//--- lua_Proxy: native operations ------------------------------------------------------------

bool lua_Proxy::Init(lua_State* L)
{
    // Proxy:Init runs with Proxy as its self argument; any failure to create or run it is logged
    // and returns false.
    const int top = lua_gettop(L);
    lua_getglobal(L, "Proxy");
    const int argument = lua_gettop(L);
    PushProxyMethod(L, "Init");
    std::string message;
    const CoroutineStep step = RunInCoroutine(L, "Proxy_Coroutine", argument, &message);
    lua_settop(L, top);
    if (step != CoroutineStep::kOk) {
        LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
        return false;
    }
    return true;
}

void lua_Proxy::Render(lua_State* L)
{
    if (m_pMainSceneWrapper)
        m_pMainSceneWrapper->UpdateAll();
    const int top = lua_gettop(L);
    // The top is compared with the previous frame's; a difference means some call left values
    // behind or took too many.
    if (m_LastStackTop != INT_MAX && m_LastStackTop != top)
        LogPrintf(&g_Log, "ERROR stack size is changing.");
    m_LastStackTop = top;

    // Static, so one failure counter serves every proxy.
    static int s_Failures = 0;
    lua_getglobal(L, "Proxy");
    const int argument = lua_gettop(L);
    PushProxyMethod(L, "Render");
    std::string message;
    switch (RunInCoroutine(L, "Proxy_Coroutine", argument, &message)) {
    case CoroutineStep::kOk: break;
    case CoroutineStep::kCoroutineFailed:
        if (ShouldLog(s_Failures))
            LogPrintf(&g_Log, "Proxy:Render() failed : %s\n", message.c_str());
        break;
    default:
        if (ShouldLog(s_Failures))
            LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
        break;
    }
    lua_settop(L, top);
    // Cleared after the script ran, so Proxy:ValueChanged during Render sees the names queued
    // since the previous frame.
    ClearChangedValues();
}

void lua_Proxy::OnCameraChanged(lua_State* L)
{
    const int top = lua_gettop(L);
    PushProxyMethod(L, "CameraChanged");
    // CameraChanged is optional: without it nothing runs and nothing is logged.
    if (lua_isnil(L, -1)) {
        lua_settop(L, top);
        return;
    }
    lua_pop(L, 1);
    lua_getglobal(L, "Proxy");
    const int argument = lua_gettop(L);
    PushProxyMethod(L, "CameraChanged");
    std::string message;
    if (RunInCoroutine(L, "Proxy_Coroutine", argument, &message) != CoroutineStep::kOk)
        LogPrintf(&g_Log, "LUA: %s\n", message.c_str());
    lua_settop(L, top);
    LuaCheckStack(L, top, "lua_Proxy::OnCameraChanged");
}

//--- lua_Proxy: script methods ------------------------------------------------------------------

int lua_Proxy::GetScene(lua_State* L)
{
    // Repeated calls return whatever the global holds now, not the stored wrapper itself.
    if (m_bMainSceneMade) {
        lua_getglobal(L, m_MainSceneGlobal.c_str());
        return 1;
    }
    lua_Scene* wrapper = LuaBinding<lua_Scene>::Push(L, new lua_Scene());
    // The wrapper keeps its own userdata so DeleteScene can clear the pointer Lua holds.
    wrapper->SetUserdata(static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1)));
    lua_setglobal(L, m_MainSceneGlobal.c_str());
    wrapper->SetScene(m_pMainScene);
    // A script that overwrites "MainScene" lets Lua collect the wrapper;
    // the next GetScene then makes a new one.
    std::weak_ptr<int> alive = m_Alive;
    // The callback runs when the wrapper is destroyed; it clears the members only while the proxy
    // lives and still points at this wrapper.
    wrapper->SetOnDestroy([this, alive, wrapper] {
        if (!alive.expired() && m_pMainSceneWrapper == wrapper) {
            m_pMainSceneWrapper = nullptr;
            m_bMainSceneMade = false;
        }
    });
    m_pMainSceneWrapper = wrapper;
    m_bMainSceneMade = true;
    lua_getglobal(L, m_MainSceneGlobal.c_str());
    return 1;
}

int lua_Proxy::RegisterInCtrl(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string function, control, variable;
    bool call = false;
    // The script call is Proxy:RegisterInCtrl(variable, control, call, function); arguments come
    // off the top, last first, and a bad one returns with the later ones already popped.
    if (!LuaPopString(L, -1, &function)) {
        LogPrintf(&g_Log, "Error: Bad parameter(4) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!LuaPopBoolean(L, &call)) {
        LogPrintf(&g_Log, "Error: Bad parameter(3) at function lua_Proxy::RegisterInCtrl expected boolean\n");
        return 0;
    }
    if (!LuaPopString(L, -1, &control)) {
        LogPrintf(&g_Log, "Error: Bad parameter(2) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    if (!LuaPopString(L, -1, &variable)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::RegisterInCtrl expected string\n");
        return 0;
    }
    m_CtrlValues.push_back(new LuaCtrlValue(variable, control, function, call, m_pTuning));
    // Updated at once so the global exists, and the function has run, before the script continues.
    m_CtrlValues.back()->Update(L);
    // Four arguments popped and nothing pushed.
    LuaCheckStack(L, top - 4, "lua_Proxy::RegisterInCtrl");
    return 0;
}

int lua_Proxy::GetTime(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushnumber(L, m_Timer.GetTime());
    LuaCheckStack(L, top + 1, "lua_Proxy::GetTime");
    return 1;
}

int lua_Proxy::GetElapsedTime(lua_State* L)
{
    const int top = lua_gettop(L);
    lua_pushnumber(L, m_Timer.GetFrameTime());
    LuaCheckStack(L, top + 1, "lua_Proxy::GetElapsedTime");
    return 1;
}

int lua_Proxy::GetCtrlValue(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string path;
    if (!LuaPopString(L, -1, &path)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetLuaString expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!m_pTuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::GetCtrlValue TunningControl is not set.\n");
        lua_pushnil(L);
        return 1;
    }
    // path is passed as given, without the "LuaVariables." prefix that registered values use.
    lua_pushnumber(L, m_pTuning->GetValue(path));
    LuaCheckStack(L, top, "lua_Proxy::GetCtrlValue");
    return 1;
}

int lua_Proxy::ValueChanged(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string path;
    if (!LuaPopString(L, -1, &path)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::ValueChanged expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    if (!m_pTuning) {
        LogPrintf(&g_Log, "Error at function lua_Proxy::ValueChanged TunningControl is not set.\n");
        lua_pushnil(L);
        return 1;
    }
    // True only for names queued since the last Render, up to the cap.
    lua_pushboolean(L, IsValueChanged(path));
    LuaCheckStack(L, top, "lua_Proxy::ValueChanged");
    return 1;
}

int lua_Proxy::GetSceneByName(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string name;
    if (!LuaPopString(L, -1, &name)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::GetSceneByName expected string.\n");
        lua_pushnil(L);
        return 1;
    }
    // The first entry of that name answers.
    for (NamedScene& entry : m_NamedScenes) {
        if (entry.m_Name != name)
            continue;
        if (!entry.m_pWrapper) {
            entry.m_pWrapper = LuaBinding<lua_Scene>::Push(L, new lua_Scene());
            entry.m_pWrapper->SetScene(entry.m_pScene);
            std::weak_ptr<int> alive = m_Alive;
            // An index, not the entry's address, because a growing vector moves its elements; it
            // stays valid as long as no entry before it is removed.
            const std::size_t index = std::size_t(&entry - m_NamedScenes.data());
            entry.m_pWrapper->SetOnDestroy([this, alive, index] {
                if (!alive.expired())
                    m_NamedScenes[index].m_pWrapper = nullptr;
            });
            // The wrapper is published as a global under the scene's own name and read back from
            // there.
            lua_setglobal(L, name.c_str());
        }
        lua_getglobal(L, name.c_str());
        LuaCheckStack(L, top, "lua_Proxy::GetSceneByName");
        return 1;
    }
    lua_pushnil(L);
    LuaCheckStack(L, top, "lua_Proxy::GetSceneByName");
    return 1;
}

int lua_Proxy::SendMessage(lua_State* L)
{
    const int top = lua_gettop(L);
    std::string text;
    if (!LuaPopString(L, -1, &text)) {
        LogPrintf(&g_Log, "Error: Bad parameter(1) at function lua_Proxy::SendMessage expected string.\n");
        return 0;
    }
    // The text is taken before notifying, so handlers run with the stack already balanced.
    LuaCheckStack(L, top - 1, "lua_Proxy::SendMessage");
    NotifyHandlers(text);
    return 0;
}
