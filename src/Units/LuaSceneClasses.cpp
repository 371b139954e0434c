/*
 * Gives the unit scripts direct luabind access to the engine's Material, Mesh, Object, GeomObject,
 * Scene and TuningControl classes, with tostring text for each and small free-function adapters
 * where a script-facing method needs a null check or a range check. RegisterLuabindClasses must
 * run on a state before SetLuabindGlobal publishes a scene or tuning tree into it. Tuned-value
 * callbacks registered from scripts are kept in a table keyed by the state's main thread, shared
 * by LuaAddParameterLink and RemoveLuaParameterLinks, so the latter can take every callback out of
 * its tree before that state closes.
 */
#include "Units/LuaSceneClasses.h"

#include "Graphics/Mesh.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/TuningControl.h"

#include <lua.hpp>
#include <luabind/luabind.hpp>
#include <luabind/operator.hpp>

#include <map>
#include <memory>
#include <ostream>
#include <sstream>
#include <vector>

namespace {

// The address as "0x" and lower-case hexadecimal without leading zeros.
std::string Address(const void* object)
{
    // The pointer value 0x00ff10 prints as "0xff10", since std::hex adds no padding.
    std::ostringstream out;
    out << "0x" << std::hex << reinterpret_cast<std::uintptr_t>(object);
    return out.str();
}

// Thin views for luabind's tostring: each prints its engine object's text.
std::string ObjectText(const Object& object)
{
    return "Object(" + object.GetName() + ", " + Address(&object) + ")";
}
std::string GeomObjectText(const GeomObject& object)
{
    return "GeomObject(" + object.GetName() + ", " + Address(&object) + ")";
}
std::string MaterialText(const Material& material)
{
    return "Object(" + material.GetName() + ", " + Address(&material) + ")";
}
std::string MeshText(const Mesh& mesh)
{
    return "Mesh(" + Address(&mesh) + ")";
}
std::string SceneText(const Scene& scene)
{
    return "Scene(" + Address(&scene) + ")";
}

void MaterialSetEffectNameTemplate(Material& material, const char* pattern)
{
    // A nil pattern from Lua arrives as a null pointer and becomes an empty template instead.
    material.SetEffectNameTemplate(pattern ? pattern : "");
}

Material* MeshGetMaterial(Mesh& mesh)
{
    // Null when the mesh's material is not a Material, so the script receives nothing rather than
    // a wrongly typed value.
    return dynamic_cast<Material*>(mesh.GetMaterial());
}

Mesh* GeomObjectGetMesh(GeomObject& object, unsigned index)
{
    // An out-of-range index, such as 2 on an object with two meshes, yields null instead of
    // reading past the mesh vector.
    return index < object.m_Meshes.size() ? object.m_Meshes[index] : nullptr;
}

// The tuned-value callbacks each state registered, with their trees, so
// they can be taken out before the state closes.
struct ParameterLink
{
    TuningControl* m_pTuning;
    std::shared_ptr<const TuningControl::Callback1> m_Callback;
};
std::map<lua_State*, std::vector<ParameterLink>>& ParameterLinks()
{
    static std::map<lua_State*, std::vector<ParameterLink>> s_Links;
    return s_Links;
}

lua_State* MainThread(lua_State* L)
{
    // Links are keyed by the main thread, so a link made inside a coroutine is still found when
    // RemoveLuaParameterLinks is called with the main state.
    lua_rawgeti(L, LUA_REGISTRYINDEX, LUA_RIDX_MAINTHREAD);
    lua_State* main = lua_tothread(L, -1);
    lua_pop(L, 1);
    return main;
}

void LuaAddParameterLink(TuningControl& tuning, const std::string& path, const luabind::object& function)
{
    lua_State* L = MainThread(function.interpreter());
    // The lambda holds its own copy of the luabind function object, which keeps the script
    // function referenced for as long as the tree keeps the callback.
    auto callable = [function](float value) {
        // A failing script function is its own business; the tree goes on.
        try {
            luabind::call_function<void>(function, value);
        } catch (const std::exception&) {
        }
    };
    // The entry is appended before registering, then filled with the handle that RegisterCallback
    // returns; that handle is what RemoveCallback later needs.
    ParameterLinks()[L].push_back({&tuning, nullptr});
    ParameterLinks()[L].back().m_Callback = tuning.RegisterCallback(path, callable);
}

float LuaGetTuningValue(TuningControl& tuning, const std::string& path, float defaultValue)
{
    return tuning.GetValueOrDefault(defaultValue, path);
}

} // namespace

// luabind prints objects through operator<< found next to their classes.
std::ostream& operator<<(std::ostream& out, const Object& object)
{
    return out << ObjectText(object);
}
std::ostream& operator<<(std::ostream& out, const GeomObject& object)
{
    return out << GeomObjectText(object);
}
std::ostream& operator<<(std::ostream& out, const Material& material)
{
    return out << MaterialText(material);
}
std::ostream& operator<<(std::ostream& out, const Mesh& mesh)
{
    return out << MeshText(mesh);
}
std::ostream& operator<<(std::ostream& out, const Scene& scene)
{
    return out << SceneText(scene);
}

void RegisterLuabindClasses(lua_State* L)
{
    using namespace luabind;
    // luabind must be opened on the state before any module registration below.
    open(L);
    module(L)[class_<Material>("Material")
                  .def(tostring(const_self))
                  .def("SetEffectNameTemplate", &MaterialSetEffectNameTemplate)];
    module(L)[class_<Mesh>("Mesh")
                  .def(tostring(const_self))
                  .def("GetMaterial", &MeshGetMaterial)
                  .def("SetEnableHardwareSkinning", &Mesh::SetEnableHardwareSkinning)];
    module(L)[class_<Object>("Object")
                  .def(tostring(const_self))
                  .def("GetName", &Object::GetName)
                  .def("StartMatrixAnimation", &Object::StartMatrixAnimation)];
    // Declaring Object as the base lets script calls such as GetName work on a GeomObject value
    // too.
    module(L)[class_<GeomObject, Object>("GeomObject")
                  .def(tostring(const_self))
                  .def("GetNumMeshes", &GeomObject::GetNumMeshes)
                  .def("GetMesh", &GeomObjectGetMesh)
                  .def("SetEnableHardwareSkinning", &GeomObject::SetEnableHardwareSkinning)
                  .def("SetVisible", &GeomObject::SetVisible)
                  .def("EnableAmbient", &GeomObject::EnableAmbient)];
    module(L)[class_<Scene>("Scene").def(tostring(const_self)).def("GetGeomObject", &Scene::GetGeomObject)];
    module(L)[class_<TuningControl>("TuningControl")
                  .def("AddParameterLink", &LuaAddParameterLink)
                  .def("Get", &LuaGetTuningValue)];
}

void SetLuabindGlobal(lua_State* L, const char* name, Scene* scene)
{
    if (scene)
        luabind::globals(L)[name] = scene;
    else
        luabind::globals(L)[name] = luabind::object();
}

void SetLuabindGlobal(lua_State* L, const char* name, TuningControl* tuning)
{
    if (tuning)
        luabind::globals(L)[name] = tuning;
    else
        luabind::globals(L)[name] = luabind::object();
}

void RemoveLuaParameterLinks(lua_State* L)
{
    auto& links = ParameterLinks();
    const auto found = links.find(MainThread(L));
    if (found == links.end())
        return;
    // Every callback this state registered is taken out of its own tree, then the entry is
    // dropped, so a second call finds nothing and returns.
    for (const ParameterLink& link : found->second)
        link.m_pTuning->RemoveCallback(link.m_Callback);
    links.erase(found);
}
