// lua_Proxy: the unit scripts' access point to the program, the one object
// behind the Lua global "Proxy". Through it scripts reach the main scene
// (as the lua_Scene in the global "MainScene"), further named scenes, the
// tuned values, the time and a message channel; and through it the unit
// controller runs the scripts' own proxy methods Init, Render and
// CameraChanged, each in a fresh coroutine.
//
// LuaCtrlValue mirrors one tuned value ("LuaVariables.<control>") into a
// Lua global and may run a script function with it.
//
// Thread: the units' Lua state's thread (the main thread).
#pragma once

#include "Units/LuaBinding.h"

#include "Utils/Timer.h"

#include <climits>
#include <memory>
#include <string>
#include <vector>

class Scene;
class TuningControl;
class lua_Scene;

class LuaCtrlValue
{
public:
    LuaCtrlValue(const std::string& variable, const std::string& control, const std::string& function,
                 bool callFunction, TuningControl* tuning);
    // Sets the global to the tuned value and, when asked, runs the function
    // with it in a coroutine. Without a tuned-value tree the global is not
    // touched (logged).
    void Update(lua_State* L);

    const std::string& GetVariable() const { return m_Variable; }
    const std::string& GetPath() const { return m_Path; }

private:
    std::string m_Variable;
    std::string m_Path;
    std::string m_Function;
    std::string m_Coroutine;  // the coroutine global the function runs in
    bool m_bCallFunction = false;
    // Bound once: the tree keeps a value's address for its whole life.
    const float* m_pValue = nullptr;
};

class lua_Proxy
{
public:
    class CMessageHandler
    {
    public:
        virtual ~CMessageHandler() = default;
        virtual void OnMessage(const std::string& text) = 0;
    };

    struct NamedScene
    {
        Scene* m_pScene = nullptr;
        lua_Scene* m_pWrapper = nullptr;
        std::string m_Name;
    };

    static constexpr std::size_t kMaxChangedValues = 100;

    static const char* const s_LuaClassName;
    static const LuaMethod<lua_Proxy> s_LuaMethods[];
    static lua_Proxy* LuaCreate(lua_State* state) { return new lua_Proxy(state); }

    explicit lua_Proxy(lua_State* state);
    ~lua_Proxy();
    lua_Proxy(const lua_Proxy&) = delete;
    lua_Proxy& operator=(const lua_Proxy&) = delete;

    // Registers the classes, makes the proxy and stores it as "Proxy".
    static lua_Proxy* Create(lua_State* L);

    //--- Native operations ------------------------------------------------------------------

    // The script's Proxy:Init in a coroutine; false (logged) on failure.
    bool Init(lua_State* L);
    // Per frame: wrapper updates, the script's Proxy:Render in a new
    // coroutine, then the changed-values list is cleared.
    void Render(lua_State* L);
    // The script's Proxy:CameraChanged when it has one.
    void OnCameraChanged(lua_State* L);
    // Deletes the main-scene wrappers and detaches "MainScene".
    void DeleteScene(lua_State* L);
    // Forgets the state (it is being closed); the destructor then touches
    // no Lua.
    void DetachState() { m_pLuaState = nullptr; }

    void SetMainScene(Scene* scene) { m_pMainScene = scene; }
    void SetTuning(TuningControl* tuning) { m_pTuning = tuning; }
    void AddMessageHandler(CMessageHandler* handler) { m_MessageHandlers.push_back(handler); }
    void RemoveMessageHandler(CMessageHandler* handler);
    void NotifyHandlers(const std::string& text);
    // Dropped when the list already holds kMaxChangedValues names.
    void QueueChangedValue(const std::string& name);
    void ClearChangedValues() { m_ChangedValues.clear(); }
    bool IsValueChanged(const std::string& name) const;
    void AddNamedScene(Scene* scene, const std::string& name) { m_NamedScenes.push_back({scene, nullptr, name}); }
    void UpdateCtrlValues(lua_State* L);
    lua_Scene* GetMainSceneWrapper() const { return m_pMainSceneWrapper; }

    //--- Script methods --------------------------------------------------------------------

    int GetScene(lua_State* L);
    int RegisterInCtrl(lua_State* L);
    int GetTime(lua_State* L);
    int GetElapsedTime(lua_State* L);
    int GetCtrlValue(lua_State* L);
    int ValueChanged(lua_State* L);
    int GetSceneByName(lua_State* L);
    int SendMessage(lua_State* L);

private:
    Scene* m_pMainScene = nullptr;
    std::string m_MainSceneGlobal = "MainScene";
    bool m_bMainSceneMade = false;
    std::vector<LuaCtrlValue*> m_CtrlValues;
    TuningControl* m_pTuning = nullptr;
    lua_Scene* m_pMainSceneWrapper = nullptr;
    lua_State* m_pLuaState = nullptr;
    CLocalTimer m_Timer;
    int m_LastStackTop = INT_MAX;
    std::vector<std::string> m_ChangedValues;
    std::vector<NamedScene> m_NamedScenes;
    std::vector<CMessageHandler*> m_MessageHandlers;
    // Lets the scene wrappers' destroy callbacks know the proxy still lives.
    std::shared_ptr<int> m_Alive = std::make_shared<int>(0);
};

// Creates a coroutine from the function on top of the stack (popped) with
// coroutine.create, stores it in the global `name` and resumes it with the
// value at argumentIndex. Returns 0 when all went well; otherwise logs as
// the unit system's coroutines do and returns nonzero. Shared by the proxy,
// the controller and the tuned-value links.
enum class CoroutineStep
{
    kOk,
    kCreateFailed,
    kResumeFailed,
    kCoroutineFailed,
};
CoroutineStep RunInCoroutine(lua_State* L, const char* globalName, int argumentIndex, std::string* message);
