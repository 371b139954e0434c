// The unit controller: state creation, initialisation steps, frame step,
// tear-down, and the small C functions the scripts get.
//
// [SECTION] State and script files
// [SECTION] Error excerpts and script-facing C functions
// [SECTION] Initialisation
// [SECTION] Frame step
// [SECTION] Tear-down
#include "Units/UnitController.h"

#include "Platform/Random.h"
#include "Platform/RegularExpression.h"
#include "Scene/GeomObject.h"
#include "Scene/Scene.h"
#include "Units/LuaBinding.h"
#include "Units/LuaProxy.h"
#include "Units/LuaScene.h"
#include "Units/LuaSceneClasses.h"
#include "Units/Unit.h"
#include "Units/UnitManager.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <cmath>
#include <cstdint>
#include <cstring>

//=============================================================================================
// [SECTION] State and script files
//=============================================================================================

namespace {

// The scripts' own random generator (xorshift64*), kept in a userdata that
// math.random and math.randomseed share as their upvalue.
struct ScriptRandom
{
    // Starts from a non-zero state: a zero state would stay zero under the shifts and xors, which
    // is also why Seed maps 0 back to this value.
    std::uint64_t m_State = 0x9E3779B97F4A7C15ull;

    double Next()
    {
        m_State ^= m_State >> 12;
        m_State ^= m_State << 25;
        m_State ^= m_State >> 27;
        // The top 53 bits of the scrambled state are scaled into [0, 1).
        const std::uint64_t bits = m_State * 2685821657736338717ull;
        return double(bits >> 11) * (1.0 / 9007199254740992.0);
    }
    void Seed(std::uint64_t seed) { m_State = seed ? seed : 0x9E3779B97F4A7C15ull; }
};

// Mirrors math.random: no argument gives a float in [0, 1), one argument an integer from 1 to
// high, and two arguments an integer from low to high. High 6 with r 0.5 gives floor(3) + 1 = 4;
// low 3, high 5 and r 0.99 give floor(2.97) + 3 = 5. A value is drawn even when the arguments are
// then rejected.
int ScriptMathRandom(lua_State* L)
{
    auto* random = static_cast<ScriptRandom*>(lua_touserdata(L, lua_upvalueindex(1)));
    const double r = random->Next();
    switch (lua_gettop(L)) {
    case 0: lua_pushnumber(L, r); return 1;
    case 1: {
        const double high = luaL_checknumber(L, 1);
        luaL_argcheck(L, 1.0 <= high, 1, "interval is empty");
        lua_pushnumber(L, std::floor(r * high) + 1.0);
        return 1;
    }
    case 2: {
        const double low = luaL_checknumber(L, 1), high = luaL_checknumber(L, 2);
        luaL_argcheck(L, low <= high, 2, "interval is empty");
        lua_pushnumber(L, std::floor(r * (high - low + 1.0)) + low);
        return 1;
    }
    default: return luaL_error(L, "wrong number of arguments");
    }
}

int ScriptMathRandomSeed(lua_State* L)
{
    auto* random = static_cast<ScriptRandom*>(lua_touserdata(L, lua_upvalueindex(1)));
    // Any number seeds: its bits are taken as they are, never converted to
    // an integer type that could not hold it.
    const double value = luaL_checknumber(L, 1);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &value, sizeof bits);
    random->Seed(bits);
    return 0;
}

void InstallScriptRandom(lua_State* L)
{
    lua_getglobal(L, "math");
    auto* random = static_cast<ScriptRandom*>(lua_newuserdata(L, sizeof(ScriptRandom)));
    new (random) ScriptRandom();
    // Seeded from the engine's generator: runs differ as the program's seed
    // does, tests that fix that seed repeat themselves.
    random->Seed((std::uint64_t(Platform::Rand()) << 30) ^ (std::uint64_t(Platform::Rand()) << 15) ^
                 std::uint64_t(Platform::Rand()) ^ 0x5851F42D4C957F2Dull);
    // The stack holds math, then the userdata. The copy becomes the upvalue of random, leaving the
    // userdata below as the upvalue for randomseed, so both closures share one generator; the
    // final pop removes math.
    lua_pushvalue(L, -1);
    lua_pushcclosure(L, ScriptMathRandom, 1);
    lua_setfield(L, -3, "random");
    lua_pushcclosure(L, ScriptMathRandomSeed, 1);
    lua_setfield(L, -2, "randomseed");
    lua_pop(L, 1);
}

// Lua uses a chunk name starting with "=" as it stands in its messages, giving the "file:line:"
// text that PrintLuaError parses.
std::string ChunkName(const char* fileName)
{
    return std::string("=") + fileName;
}

} // namespace

// Returns null when the state could not be created. Otherwise only the coroutine library and the
// replacement math.random functions are added here, and the stack is checked to be back at its
// starting height.
std::unique_ptr<CLuaState> InitLuaState(const CLuaState::Limits& limits)
{
    auto state = std::make_unique<CLuaState>(limits);
    lua_State* L = state->Get();
    if (!L)
        return nullptr;
    const int top = lua_gettop(L);
    // Every script entry point runs in a coroutine.
    luaL_requiref(L, LUA_COLIBNAME, luaopen_coroutine, 1);
    lua_pop(L, 1);
    InstallScriptRandom(L);
    LuaCheckStack(L, top, "InitLuaState");
    return state;
}

// Reads the whole file into a buffer with one extra zero byte, so the text can be passed on as a C
// string. It loads the buffer as text only, which rejects binary chunks, and runs it; a negative
// size reads nothing. The text is copied out before running, so it is available even when loading
// fails. On failure an excerpt is logged and the message stays on the stack for the caller to
// drop.
bool RunLuaFileFromStorage(lua_State* L, const char* fileName, std::vector<char>* text)
{
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = fileName ? storage->Open(fileName) : nullptr;
    if (!file) {
        LogPrintf(&g_Log, "Error at UnitController::RunLuaFiles failed to open file '%s'\n", fileName ? fileName : "");
        return false;
    }
    const int size = std::max(file->GetSize(), 0);
    std::vector<char> buffer(std::size_t(size) + 1, '\0');
    if (size > 0)
        file->Read(buffer.data(), size);
    storage->Close(file);
    if (text)
        *text = buffer;
    int result = luaL_loadbufferx(L, buffer.data(), std::size_t(size), ChunkName(fileName).c_str(), "t");
    if (result == LUA_OK)
        result = lua_pcall(L, 0, LUA_MULTRET, 0);
    if (result != LUA_OK) {
        const char* message = lua_tostring(L, -1);
        PrintLuaError(fileName, buffer.data(), message ? message : "(error object is not a string)");
        return false;
    }
    return true;
}

//=============================================================================================
// [SECTION] Error excerpts and script-facing C functions
//=============================================================================================

void PrintLuaError(const char* scriptName, const char* scriptText, const char* message)
{
    const std::string text = message ? message : "";
    LogPrintf(&g_Log, "[%s] %s\n", scriptName ? scriptName : "", text.c_str());
    const std::size_t colon = text.rfind(':');
    const std::string shortText = colon == std::string::npos ? text : text.substr(colon + 1);
    static const CRegularExpression kLine(".*:(\\d+):.*");
    std::vector<std::string> match;
    if (!kLine.Matches(text, &match))
        return;
    const long errorLine = std::strtol(match[1].c_str(), nullptr, 10);

    // Lines end at "\r\n" or "\n": scripts may be saved either way.
    std::vector<std::string> lines;
    const std::string script = scriptText ? scriptText : "";
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = script.find('\n', start);
        std::string line = script.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(line);
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    for (long i = errorLine - 2; i <= errorLine + 2; ++i) {
        if (i < 1)
            continue;
        const std::string line = std::size_t(i) <= lines.size() ? lines[std::size_t(i) - 1] : std::string();
        const std::string marker = i == errorLine ? " <<<---" + shortText : std::string();
        LogPrintf(&g_Log, "%u: %s%s\n", unsigned(i), line.c_str(), marker.c_str());
    }
}

int LuaToLog(lua_State* L)
{
    // lua_isstring is also true for numbers, so numbers print as their Lua text; other values go
    // through LuaValueToText.
    const std::string text = lua_gettop(L) > 0 && lua_isstring(L, 1) ? lua_tostring(L, 1) : LuaValueToText(L, 1);
    LogPrintf(&g_Log, "%s\n", text.c_str());
    return 0;
}

// Registered as _DebugBreak; returns no values.
int LuaDebugBreak(lua_State*)
{
    return 0;
}

// Errors in the loaded file are logged by RunLuaFileFromStorage, not raised. Any values the file
// returns are dropped with the rest of this function's stack.
int LuaDofileFromStorage(lua_State* L)
{
    if (lua_type(L, 1) != LUA_TSTRING) {
        LogPrintf(&g_Log, "Error at function dofileFromStorage bad parameter 1, expected string.\n");
        return 0;
    }
    const std::string name = lua_tostring(L, 1);
    RunLuaFileFromStorage(L, name.c_str(), nullptr);
    return 0;
}

std::string LuaValueToText(lua_State* L, int index)
{
    switch (lua_type(L, index)) {
    case LUA_TNIL:
    case LUA_TNONE: return "(nil)";
    case LUA_TBOOLEAN: return std::string("(bool) ") + (lua_toboolean(L, index) ? "TRUE" : "FALSE");
    case LUA_TNUMBER: {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "(number) %f", lua_tonumber(L, index));
        return buffer;
    }
    case LUA_TSTRING: return lua_tostring(L, index);
    case LUA_TTABLE: return "(table)";
    case LUA_TFUNCTION: return "(function)";
    case LUA_TTHREAD: return "(thread)";
    // Userdata and any type not listed above give an empty string.
    default: return std::string();
    }
}

//=============================================================================================
// [SECTION] Initialisation
//=============================================================================================

void UnitController::Init(Scene* mainScene, TuningControl* tuning, GeomObject* surfaceObject,
                          const std::string& unitScript)
{
    m_pSurfaceObject = surfaceObject;
    // The surface file name is the surface object's name plus ".bin", and empty without an object.
    const std::string surfaceFile = surfaceObject ? surfaceObject->GetName() + ".bin" : std::string();
    Init(mainScene, tuning, unitScript, surfaceFile);
}

void UnitController::Init(Scene* mainScene, TuningControl* tuning, const std::string& unitScript,
                          const std::string& surfaceFile)
{
    // The scene, tuning and file names are stored on every call, but a controller that already has
    // a state returns before any script runs again.
    m_pMainScene = mainScene;
    if (!m_pUnitScene)
        m_pUnitScene = mainScene;
    m_pTuning = tuning;
    m_UnitScriptName = unitScript;
    m_SurfaceFileName = surfaceFile;
    m_bInitialized = false;
    if (m_pLua)
        return;  // one Init per controller

    m_pLua = InitLuaState(m_Limits);
    if (!m_pLua)
        return;
    lua_State* L = m_pLua->Get();
    m_pLua->BeginRun();

    // The order matters: the globals and the manager exist before the scripts run, because the
    // scripts refer to them. The proxy is initialised after the scripts, then the surface, and
    // Manager:Init runs last. Only when every step succeeds is m_bInitialized set, which Update
    // and the other per-frame calls check.
    m_pProxy = lua_Proxy::Create(L);
    m_pProxy->SetMainScene(mainScene);
    m_pProxy->SetTuning(tuning);
    RegisterLuabindClasses(L);
    SetLuabindGlobal(L, "UnitScene", m_pUnitScene);
    SetLuabindGlobal(L, "Ctrl", tuning);
    for (const NamedScene& named : m_NamedScenes)
        m_pProxy->AddNamedScene(named.m_pScene, named.m_Name);
    CreateUnitManager();
    RegisterFunctions();
    if (!RunLuaFiles())
        return;
    if (!m_pProxy->Init(L))
        return;
    if (m_bSurfaceEnabled)
        InitRegularNet(L);
    if (InitUnitManager())
        m_bInitialized = true;
}

// Replaces the unit scene and updates the UnitScene global when a state exists; the scene is not
// passed on to the unit manager.
void UnitController::SetUnitScene(Scene* scene)
{
    m_pUnitScene = scene;
    if (lua_State* L = GetLuaState())
        SetLuabindGlobal(L, "UnitScene", scene);
}

// Calls the registered manager class with no arguments, unprotected, so an error there propagates
// out. It keeps the returned object's pointer and stores the object in the global Manager.
void UnitController::CreateUnitManager()
{
    lua_State* L = m_pLua->Get();
    RegisterUnitClass(L);
    RegisterUnitManagerClass(L);
    lua_getglobal(L, UnitManager::s_LuaClassName);
    lua_call(L, 0, 1);
    m_pUnitManager = LuaBinding<UnitManager>::Check(L, -1);
    lua_setglobal(L, "Manager");
    m_pUnitManager->SetScene(m_pUnitScene);
    m_pUnitManager->SetSurface(&m_Surface);
}

void UnitController::RegisterFunctions()
{
    lua_State* L = m_pLua->Get();
    lua_register(L, "_ToLog", LuaToLog);
    lua_register(L, "_DebugBreak", LuaDebugBreak);
    lua_register(L, "dofileFromStorage", LuaDofileFromStorage);
}

bool UnitController::RunLuaFiles()
{
    lua_State* L = m_pLua->Get();
    const int top = lua_gettop(L);
    // UnitUtil.lua runs first, and the unit script only if that succeeds; the unit script's text
    // is kept for error excerpts from later calls.
    bool ok = RunLuaFileFromStorage(L, "UnitUtil.lua", nullptr) &&
              RunLuaFileFromStorage(L, m_UnitScriptName.c_str(), &m_UnitScriptText);
    // Values the chunks returned (or the error message) are not needed.
    lua_settop(L, top);
    return ok;
}

// Takes the surface object from Init, or else from a UnitSurface name set by the scripts, and
// hides it either way. When LoadSurface is true, a saved surface is tried first; without it, or if
// loading fails, a grid is generated.
bool UnitController::InitRegularNet(lua_State* L)
{
    const int top = lua_gettop(L);
    if (m_pSurfaceObject) {
        lua_pushstring(L, m_pSurfaceObject->GetName().c_str());
        lua_setglobal(L, "UnitSurface");
    } else {
        lua_getglobal(L, "UnitSurface");
        if (lua_type(L, -1) == LUA_TSTRING && m_pMainScene)
            m_pSurfaceObject = m_pMainScene->GetGeomObject(lua_tostring(L, -1));
        lua_settop(L, top);
    }
    if (m_pSurfaceObject)
        m_pSurfaceObject->m_bVisible = false;

    lua_getglobal(L, "LoadSurface");
    const bool load = lua_isboolean(L, -1) && lua_toboolean(L, -1);
    lua_settop(L, top);
    if (load && m_Surface.Load(m_SurfaceFileName, m_pSurfaceObject, 0, 0))
        return true;

    // "SaveSurface" is read by the scripts' convention and not used here.
    auto readCells = [&](const char* name) {
        lua_getglobal(L, name);
        const double value = lua_type(L, -1) == LUA_TNUMBER ? lua_tonumber(L, -1) : 0.0;
        lua_settop(L, top);
        // Non-numbers and non-finite values read as 0; other values are clamped to ±1e6 before
        // conversion, so the cast to int cannot overflow.
        return std::isfinite(value) ? int(std::clamp(value, -1.0e6, 1.0e6)) : 0;
    };
    int width = readCells("WidthCells");
    int height = readCells("HeightCells");

    if (!m_pSurfaceObject) {
        LogPrintf(&g_Log, "Error while initializing units. \"UnitSurface\" was not set.\n");
        LogPrintf(&g_Log, "\tSet value like UnitSurface = \"Plane01\";.\n");
        return false;
    }
    // A missing or non-positive count makes both counts come from the object's x-y bounds and
    // CellSize, which is 10 when unset. An object 200 wide and 150 deep with cell size 10 gives 20
    // by 15 cells, each capped at RegularNet::kMaxFileCells. A non-positive CellSize keeps the
    // counts read from the scripts.
    if (height < 1 || width < 1) {
        lua_getglobal(L, "CellSize");
        const float cellSize = lua_type(L, -1) == LUA_TNUMBER ? float(lua_tonumber(L, -1)) : 10.0f;
        lua_settop(L, top);
        const D3DXVECTOR3 max = m_pSurfaceObject->GetBoundsMax(false);
        const D3DXVECTOR3 min = m_pSurfaceObject->GetBoundsMin(false);
        if (cellSize > 0.0f) {
            // Bounded, so a tiny cell size cannot ask for an unbounded grid.
            const double w = double(max.x - min.x) * (1.0 / cellSize), h = double(max.y - min.y) * (1.0 / cellSize);
            width = std::isfinite(w) ? int(std::clamp(w, 0.0, double(RegularNet::kMaxFileCells))) : 0;
            height = std::isfinite(h) ? int(std::clamp(h, 0.0, double(RegularNet::kMaxFileCells))) : 0;
        }
    }
    LogPrintf(&g_Log, "Generating surface %s at UnitController::InitRegularNet.\n", m_SurfaceFileName.c_str());
    return m_Surface.Generate(m_pSurfaceObject, width, height);
}

bool UnitController::InitUnitManager()
{
    lua_State* L = m_pLua->Get();
    const int top = lua_gettop(L);
    lua_getglobal(L, "Manager");
    // RunInCoroutine takes the argument at index argument and the function to run on top of it.
    const int argument = lua_gettop(L);
    lua_getfield(L, -1, "Init");
    std::string message;
    const CoroutineStep step = RunInCoroutine(L, "Manager_Coroutine", argument, &message);
    lua_settop(L, top);
    // A failure inside Manager:Init gets an excerpt from the unit script; failures to create or
    // resume the coroutine are logged with their message only.
    switch (step) {
    case CoroutineStep::kOk: return true;
    case CoroutineStep::kCoroutineFailed:
        LogPrintf(&g_Log, "Error in UnitManager:Init()\n");
        PrintLuaError(m_UnitScriptName.c_str(), m_UnitScriptText.data(), message.c_str());
        return false;
    default: LogPrintf(&g_Log, "LUA: %s\n", message.c_str()); return false;
    }
}

//=============================================================================================
// [SECTION] Frame step
//=============================================================================================

void UnitController::Update()
{
    // Nothing runs until Init has completed, and each call into the scripts is preceded by
    // BeginRun.
    if (!m_bInitialized)
        return;
    lua_State* L = m_pLua->Get();
    m_pLua->BeginRun();
    m_pUnitManager->Update(L);
    m_pProxy->Render(L);
}

void UnitController::OnTunedValueChanged(const std::string& name)
{
    if (!m_bInitialized)
        return;
    m_pLua->BeginRun();
    // Queues the changed tuned value, then lets the proxy pass the queued values to the scripts.
    m_pProxy->QueueChangedValue(name);
    m_pProxy->UpdateCtrlValues(m_pLua->Get());
}

void UnitController::OnCameraChanged()
{
    if (!m_bInitialized)
        return;
    m_pLua->BeginRun();
    m_pProxy->OnCameraChanged(m_pLua->Get());
}

//=============================================================================================
// [SECTION] Tear-down
//=============================================================================================

namespace {

// Takes the metatable (and so the finalizer) off the userdata in a global
// when it holds object, so closing the state does not delete it.
void DetachGlobal(lua_State* L, const char* name, const void* object)
{
    lua_getglobal(L, name);
    if (auto* userdata = static_cast<LuaObjectUserdata*>(lua_touserdata(L, -1))) {
        if (userdata->m_pObject == object) {
            userdata->m_pObject = nullptr;
            lua_pushnil(L);
            lua_setmetatable(L, -2);
        }
    }
    lua_pop(L, 1);
}

} // namespace

void UnitController::DeleteUnitManager()
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    m_pLua->BeginRun();
    const int top = lua_gettop(L);
    lua_getglobal(L, UnitManager::s_LuaClassName);
    // Looks up Destroy on the manager class table. When the global is not a table, whatever it
    // holds is tested as the function itself.
    if (lua_istable(L, -1)) {
        lua_getfield(L, -1, "Destroy");
        lua_remove(L, -2);
    }
    if (lua_isfunction(L, -1)) {
        lua_getglobal(L, "Manager");
        const int argument = lua_gettop(L);
        // The stack now holds Destroy, Manager, Destroy; the copy on top is the function run with
        // Manager at index argument, the same layout as in InitUnitManager.
        lua_pushvalue(L, argument - 1);
        std::string message;
        // Each failure is only logged, and tear-down continues.
        switch (RunInCoroutine(L, "Manager_Coroutine_Destroy", argument, &message)) {
        case CoroutineStep::kOk: break;
        case CoroutineStep::kCreateFailed:
            LogPrintf(&g_Log, "[lua] Manager_Coroutine_Destroy = coroutine.create(UnitManager::Destroy): %s\n",
                      message.c_str());
            break;
        case CoroutineStep::kResumeFailed:
            LogPrintf(&g_Log, "[lua] coroutine.resume(Manager_Coroutine_Destroy, Manager): %s\n", message.c_str());
            break;
        case CoroutineStep::kCoroutineFailed:
            LogPrintf(&g_Log, "Error in UnitManager:Destroy()\n");
            PrintLuaError(m_UnitScriptName.c_str(), m_UnitScriptText.data(), message.c_str());
            break;
        }
    }
    lua_settop(L, top);
    // Whatever Destroy did, the manager is freed by the controller, never
    // by a finalizer during the close.
    DetachGlobal(L, "Manager", m_pUnitManager);
    LuaCheckStack(L, top, "UnitController::DeleteUnitManager");
}

void UnitController::DeleteLuaProxy()
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    const int top = lua_gettop(L);
    // Only detaches the proxy; the proxy itself is deleted in CloseState.
    DetachGlobal(L, "Proxy", m_pProxy);
    LuaCheckStack(L, top, "UnitController::DeleteLuaProxy");
}

// The order matters: the script-side links go first, then both globals are detached so closing the
// state runs no finalizer on them. The state is closed next, and only after that are the proxy and
// the manager told the state is gone and deleted.
void UnitController::CloseState()
{
    lua_State* L = GetLuaState();
    if (!L)
        return;
    m_pLua->BeginRun();
    // The main-scene wrappers go with the proxy's scene; the tuned values
    // forget the script functions they would call.
    if (m_pProxy)
        m_pProxy->DeleteScene(L);
    RemoveLuaParameterLinks(L);
    DetachGlobal(L, "Manager", m_pUnitManager);
    DetachGlobal(L, "Proxy", m_pProxy);
    m_pLua.reset();
    if (m_pProxy) {
        m_pProxy->DetachState();
        delete m_pProxy;
        m_pProxy = nullptr;
    }
    if (m_pUnitManager) {
        m_pUnitManager->DetachState();
        delete m_pUnitManager;
        m_pUnitManager = nullptr;
    }
}

UnitController::~UnitController()
{
    // Destroy runs in the scripts only after a complete Init; the state is closed in every case.
    if (m_bInitialized) {
        DeleteUnitManager();
        DeleteLuaProxy();
    }
    CloseState();
    LogPrintf(&g_Log, "Unit controller deleted.\n");
}
