// UnitController: owns the Lua state in which the scene's scripted units
// live. It creates the state, registers the script-facing classes and
// globals, runs "UnitUtil.lua" and the unit script from the main storage,
// prepares the walk surface, starts the unit manager's script, drives the
// per-frame script work and tears everything down in a fixed order.
//
// The state is a restricted one (Utils/LuaState.h: no file, process or
// module access; text chunks only) with the coroutine library added, since
// every script entry point runs in a coroutine. Every entry from native code
// (initialisation, each frame, tear-down) starts a fresh instruction budget,
// so a script stuck in a loop ends with a logged error instead of hanging
// the program. Lua's math.random draws from a generator of its own, so the
// scripts never reseed the engine's.
//
// Flow: the product scene creates one controller in its "Init units" step
// and calls Init; it calls Update once per frame inside its scene render;
// deleting the controller runs the manager script's Destroy, closes the
// state and frees the walk surface.
//
// Thread: main thread only.
#pragma once

#include "Units/NetSurface.h"
#include "Utils/LuaState.h"

#include <memory>
#include <string>
#include <vector>

struct lua_State;
class GeomObject;
class Scene;
class TuningControl;
class UnitManager;
class lua_Proxy;

class UnitController
{
public:
    struct NamedScene
    {
        std::string m_Name;
        Scene* m_pScene = nullptr;
    };

    UnitController() = default;
    ~UnitController();
    UnitController(const UnitController&) = delete;
    UnitController& operator=(const UnitController&) = delete;

    // The whole initialisation; success is IsInitialized(). tuning may be
    // null (the scripts then see Ctrl as nil).
    void Init(Scene* mainScene, TuningControl* tuning, const std::string& unitScript,
              const std::string& surfaceFile);
    // Stores the surface object and forms the surface file "<name>.bin".
    void Init(Scene* mainScene, TuningControl* tuning, GeomObject* surfaceObject, const std::string& unitScript);

    // Effective before Init only.
    void AddScene(Scene* scene, const std::string& name) { m_NamedScenes.push_back({name, scene}); }
    void SetUnitScene(Scene* scene);
    void SetSurfaceEnabled(bool enabled) { m_bSurfaceEnabled = enabled; }
    void SetSurfaceObject(GeomObject* object) { m_pSurfaceObject = object; }
    // Limits of the state made by the next Init (instruction budget per
    // entry, memory).
    void SetLuaLimits(const CLuaState::Limits& limits) { m_Limits = limits; }

    // The frame step; nothing unless initialised.
    void Update();
    void OnTunedValueChanged(const std::string& name);
    void OnCameraChanged();

    void DeleteUnitManager();
    void DeleteLuaProxy();

    bool IsInitialized() const { return m_bInitialized; }
    NetSurface& GetSurface() { return m_Surface; }
    lua_State* GetLuaState() const { return m_pLua ? m_pLua->Get() : nullptr; }
    UnitManager* GetUnitManager() const { return m_pUnitManager; }
    lua_Proxy* GetProxy() const { return m_pProxy; }
    GeomObject* GetSurfaceObject() const { return m_pSurfaceObject; }
    const std::string& GetSurfaceFileName() const { return m_SurfaceFileName; }

private:
    void CreateUnitManager();
    void RegisterFunctions();
    bool RunLuaFiles();
    bool InitRegularNet(lua_State* L);
    bool InitUnitManager();
    // Closes the state; the manager and proxy are freed afterwards.
    void CloseState();

    Scene* m_pMainScene = nullptr;
    Scene* m_pUnitScene = nullptr;
    NetSurface m_Surface;
    std::unique_ptr<CLuaState> m_pLua;
    UnitManager* m_pUnitManager = nullptr;
    lua_Proxy* m_pProxy = nullptr;
    bool m_bInitialized = false;
    std::vector<char> m_UnitScriptText;
    std::string m_UnitScriptName;
    std::string m_SurfaceFileName;
    GeomObject* m_pSurfaceObject = nullptr;
    std::vector<NamedScene> m_NamedScenes;
    bool m_bSurfaceEnabled = true;
    TuningControl* m_pTuning = nullptr;
    CLuaState::Limits m_Limits;
};

// A restricted state for the unit scripts (see the header comment), with
// math.random seeded from the engine's generator; null when Lua cannot make
// one.
std::unique_ptr<CLuaState> InitLuaState(const CLuaState::Limits& limits = CLuaState::Limits());
// Runs a script from the main storage as a text chunk; text (may be null)
// receives the file's bytes and a terminating zero. Failures are logged
// ("[%s] %s" and an excerpt); the error message stays on the stack.
bool RunLuaFileFromStorage(lua_State* L, const char* fileName, std::vector<char>* text);
// "[name] message", then lines N-2 .. N+2 of the text around the line the
// message names, with a marker on line N. Lines end at "\r\n" or "\n".
void PrintLuaError(const char* scriptName, const char* scriptText, const char* message);
int LuaToLog(lua_State* L);
int LuaDebugBreak(lua_State* L);
int LuaDofileFromStorage(lua_State* L);
// Any Lua value as text, for debugging.
std::string LuaValueToText(lua_State* L, int index);
