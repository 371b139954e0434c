// The scene as the unit scripts see it: lua_Scene wraps a Scene, and
// lua_Object / lua_GeomObject wrap one scene object each together with an
// animation controller. Scripts get wrappers only through lua_Scene's
// GetObject / GetGeomObject, which store the wrapper in the Lua global named
// like the object; while that global holds it the wrapper lives and is
// updated every frame, and when a script overwrites the global Lua collects
// the wrapper.
//
// Lifetime safety: a wrapper and the lua_Scene that listed it know each
// other, so a wrapper collected by Lua leaves the list (the per-frame update
// never reaches a freed wrapper) and a lua_Scene collected first lets its
// wrappers go. A wrapper made by calling the class directly has no scene
// object; its methods log once per call and answer nothing.
//
// Thread: the units' Lua state's thread (the main thread).
#pragma once

#include "Units/LuaBinding.h"

#include "Platform/D3DX/D3DXMath.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

class AnimationController;
class GeomObject;
class Object;
class Scene;
class lua_Scene;

class lua_Object
{
public:
    static constexpr int kKindObject = 1;
    static constexpr int kKindGeomObject = 2;

    static const char* const s_LuaClassName;
    static const LuaMethod<lua_Object> s_LuaMethods[];
    static lua_Object* LuaCreate(lua_State*) { return new lua_Object(); }

    lua_Object();
    virtual ~lua_Object();
    lua_Object(const lua_Object&) = delete;
    lua_Object& operator=(const lua_Object&) = delete;

    // Per frame: with debug output on, the object's name on screen and a
    // cube of the bounding-box size around it.
    virtual void Update();

    void SetObject(Object* object) { m_pObject = object; }
    Object* GetObject() const { return m_pObject; }
    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    void SetDebugOutput(bool on) { m_bDebugOutput = on; }
    bool GetDebugOutput() const { return m_bDebugOutput; }
    float GetBoundingBoxSize() const { return m_BoundingBoxSize; }
    int GetKind() const { return m_Kind; }
    AnimationController* GetAnimationController() const { return m_pAnimationController.get(); }
    // The lua_Scene whose list holds this wrapper (maintained by lua_Scene).
    void SetOwner(lua_Scene* owner) { m_pOwner = owner; }
    // The userdata that carries this wrapper in Lua; deleting the wrapper
    // from native code empties it, so its finalizer finds nothing to free.
    void SetUserdata(LuaObjectUserdata* userdata) { m_pUserdata = userdata; }
    LuaObjectUserdata* GetUserdata() const { return m_pUserdata; }

    //--- Script methods --------------------------------------------------------------------

    int GetPosition(lua_State* L);
    int SetPosition(lua_State* L);
    int AddAnimation(lua_State* L);
    int StartAnimation(lua_State* L);
    int StopAnimation(lua_State* L);
    int Link(lua_State* L);
    int Unlink(lua_State* L);
    int Clone(lua_State* L);
    int GetName(lua_State* L);
    int IsAnimationStarted(lua_State* L);
    int OutputDebugInfo(lua_State* L);
    int SetBoundingBoxSize(lua_State* L);
    int SetStartAnimationFromParent(lua_State* L);
    int GetDistanceToUnit(lua_State* L);
    int GetDistanceToCamera(lua_State* L);
    int SetAnimationSpeed(lua_State* L);
    int PrintHierarchyToLog(lua_State* L);
    int SetMatrixFromObject(lua_State* L);
    int SetMatrixFromObjectAbs(lua_State* L);
    int RotateX(lua_State* L);
    int RotateY(lua_State* L);
    int RotateZ(lua_State* L);
    int RotateParentZ(lua_State* L);
    int SetScale(lua_State* L);
    int GetEulerAngles(lua_State* L);
    int GetParentName(lua_State* L);

protected:
    // False (logged with the method's name) when the wrapper has no object.
    bool HasObject(const char* method) const;
    void LogObjectName() const;
    int Rotate(lua_State* L, char axis, const char* name);

    bool m_bDebugOutput = false;
    float m_BoundingBoxSize = 50.0f;
    Object* m_pObject = nullptr;
    Scene* m_pScene = nullptr;
    std::unique_ptr<AnimationController> m_pAnimationController;
    int m_Kind = kKindObject;
    lua_Scene* m_pOwner = nullptr;
    LuaObjectUserdata* m_pUserdata = nullptr;
};

class lua_GeomObject : public lua_Object
{
public:
    static const char* const s_LuaClassName;
    static const LuaMethod<lua_GeomObject> s_LuaMethods[];
    static lua_GeomObject* LuaCreate(lua_State*) { return new lua_GeomObject(); }

    lua_GeomObject();
    ~lua_GeomObject() override;

    GeomObject* GetGeomObject() const;

    int CloneGeom(lua_State* L);
    int IsVisible(lua_State* L);
    int SetVisible(lua_State* L);
    int AddMeshAnimation(lua_State* L);
    int AddSkeletalAnimation(lua_State* L);
    int SetMaterial(lua_State* L);
    int GetMaterialName(lua_State* L);
};

class lua_Scene
{
public:
    static const char* const s_LuaClassName;
    static const LuaMethod<lua_Scene> s_LuaMethods[];
    static lua_Scene* LuaCreate(lua_State*) { return new lua_Scene(); }

    lua_Scene() = default;
    ~lua_Scene();
    lua_Scene(const lua_Scene&) = delete;
    lua_Scene& operator=(const lua_Scene&) = delete;

    void SetScene(Scene* scene) { m_pScene = scene; }
    Scene* GetScene() const { return m_pScene; }
    const std::vector<lua_Object*>& GetWrappers() const { return m_Wrappers; }
    // Called from the destructor, so whoever keeps a pointer to this
    // lua_Scene (the proxy) learns when Lua collected it.
    void SetOnDestroy(std::function<void()> callback) { m_OnDestroy = std::move(callback); }
    void SetUserdata(LuaObjectUserdata* userdata) { m_pUserdata = userdata; }
    LuaObjectUserdata* GetUserdata() const { return m_pUserdata; }

    // Destroys the wrapper and detaches its global's userdata from it, so
    // Lua never finalizes it again.
    void DeleteLuaObject(lua_State* L, lua_Object* wrapper);
    void DeleteLuaGeomObject(lua_State* L, lua_Object* wrapper) { DeleteLuaObject(L, wrapper); }
    void DeleteAllLuaObjects(lua_State* L);
    // Update of every listed wrapper, in list order.
    void UpdateAll();
    bool HasWrapper(const lua_Object* wrapper) const;
    lua_Object* FindWrapperByName(const std::string& name) const;
    void AddWrapper(lua_Object* wrapper);
    // Called by a wrapper's destructor.
    void ForgetWrapper(lua_Object* wrapper);

    //--- Script methods --------------------------------------------------------------------

    int GetObject(lua_State* L);
    int GetGeomObject(lua_State* L);
    int FillTableWithObjectNames(lua_State* L);
    int FillTableWithGeomObjectNames(lua_State* L);
    int CloneUnitObject(lua_State* L);
    int HasObject(lua_State* L);

private:
    int FillTable(lua_State* L, bool geomOnly);
    // Binds a wrapper just pushed on the stack to an object, stores it in the
    // Lua global of the name and leaves that global on the stack.
    int BindNewWrapper(lua_State* L, lua_Object* wrapper, Object* object, const std::string& name);

    Scene* m_pScene = nullptr;
    std::vector<lua_Object*> m_Wrappers;
    std::function<void()> m_OnDestroy;
    LuaObjectUserdata* m_pUserdata = nullptr;
};
