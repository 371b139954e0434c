// Scene: construction, destruction, the object registry, lookups, name
// patterns and the texture cache. Loading is in SceneLoad.cpp, the frame and
// tuning in SceneFrame.cpp.
#include "Scene/Scene.h"
#include "Scene/ObjectNameIterator.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Platform/RegularExpression.h"
#include "Scene/Camera.h"
#include "Scene/ControlledCamera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Scene/Material.h"
#include "Scene/ObjectNamePattern.h"
#include "Scene/OccluderSet.h"
#include "Scene/OctreeManager.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.pb.h"
#include "Scene/ScenePackageLocal.h"
#include "Utils/Log.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <utility>

namespace {

// The root is never in the registry, so AddObject warns when an object takes this name.
constexpr const char* kRootName = "SceneRoot";

// A pattern as the registry walks and name tests use it: ECMAScript,
// case-sensitive, matched against whole names.
bool CompilePattern(const std::string& pattern, CRegularExpression* out)
{
    // A bad pattern throws from the constructor before the assignment, so *out is left untouched;
    // the error turns into a log line and a false return.
    try {
        *out = CRegularExpression(pattern);
        return true;
    } catch (const std::runtime_error& error) {  // std::regex_error
        LogPrintf(&g_Log, "SCENE: name pattern \"%s\" is not a valid regular expression (%s); it matches nothing.\n",
                  ScenePackageLocal::LogName(pattern).c_str(), error.what());
        return false;
    }
}

bool StartsWith(const std::string& text, const char* prefix)
{
    // rfind starting at position 0 can only match at 0, so this tests the prefix without searching
    // the rest of the text.
    return text.rfind(prefix, 0) == 0;
}

} // namespace

// The root is a GeomObject made here and kept outside the registry. The light system comes from
// the resource manager instance and is owned by default (m_bOwnsLightSystem starts true).
Scene::Scene(IDirect3DDevice9* device)
    : m_pRoot(new GeomObject(std::string(kRootName))),
      m_pDevice(device),
      m_pLightSystem(new LightSystem(CResourceManager::GetInstance())),
      m_pOccluderSet(new OccluderSet),
      m_pOctree(new COctreeManager(this)),
      m_pRenderQueue(std::make_unique<RenderQueue>())
{
}

Scene::~Scene()
{
    // Objects first: their destructors unlink them from parents and children
    // that may still be registered, so every link they follow is alive.
    for (auto& [name, object] : m_Objects) {
        delete object;
        object = nullptr;
    }
    m_Objects.clear();
    // Default and retired materials are owned as well and go only after the objects whose meshes
    // may use them.
    for (auto& [name, material] : m_Materials)
        delete material;
    m_Materials.clear();
    for (Material* material : m_RetiredMaterials)
        delete material;
    m_RetiredMaterials.clear();
    for (auto& [name, material] : m_DefaultMaterials)
        delete material;
    m_DefaultMaterials.clear();
    // Each cached texture gives back the one reference the cache took over in AddTexture; null
    // slots are skipped.
    for (auto& [key, texture] : m_Textures) {
        if (texture)
            texture->Release();
    }
    m_Textures.clear();
    // A light system the scene does not own is only forgotten.
    if (m_bOwnsLightSystem)
        delete m_pLightSystem;
    m_pLightSystem = nullptr;
    // The root is deleted separately from the registry, after the objects that hung under it.
    delete m_pRoot;
    m_pRoot = nullptr;
    delete m_pOccluderSet;
    m_pOccluderSet = nullptr;
    delete m_pOctree;
    m_pOctree = nullptr;
}

//-----------------------------------------------------------------------------
// Registry
//-----------------------------------------------------------------------------

void Scene::AddObject(Object* object)
{
    if (!object)
        return;
    const std::string& name = object->GetName();
    // The duplicate is turned away before anything links it, so the caller still owns it and the
    // registered object is untouched.
    if (m_Objects.count(name) != 0) {
        LogPrintf(&g_Log, "ERROR: object \"%s\" already exists in the scene!\n", name.c_str());
        return;
    }
    m_Objects.emplace(name, object);
    if (name == kRootName)
        LogPrintf(&g_Log, "SCENE: object \"%s\" has the scene root's name; a look-up by that name finds the object, "
                          "not the root\n", kRootName);

    // A "bb2_" name never starts with "bb_" (its third character is '2'), so the branches do not
    // overlap: "bb2_tree" takes only the second.
    if (StartsWith(name, "bb_")) {
        object->SetBillboard(true);
    } else if (StartsWith(name, "bb2_")) {
        object->SetBillboard(true);
        object->SetBillboardMode(false);
    }

    // Objects already linked to a parent stay there; the rest hang under the root.
    if (!object->GetParent())
        m_pRoot->AddChild(object);

    if (object->GetType() == Object::kTypeGeomObject) {
        auto* geom = static_cast<GeomObject*>(object);
        // Only geometry with at least one mesh joins the render queue and gets the occluder set on
        // its meshes.
        if (geom->GetNumMeshes() > 0) {
            m_pRenderQueue->Add(geom);
            for (Mesh* mesh : geom->m_Meshes) {
                if (mesh)
                    mesh->SetOccluderSet(m_pOccluderSet);
            }
            // Occluders are stand-ins for walls: never drawn, and never hidden
            // by themselves.
            if (geom->GetName().find("Occluder") != std::string::npos) {
                // The test is case-sensitive and matches anywhere in the name, as in
                // "WallOccluder01".
                m_pOccluderSet->AddObject(geom);
                geom->SetVisible(false, false);
                geom->DisableOcclusionTest();
            }
        }
    } else if (object->GetType() == Object::kTypeLight) {
        auto* light = static_cast<Light*>(object);
        // The device is set before Enable, and the light joins the light system before renumbering
        // so its index is counted.
        light->SetDevice(m_pDevice);
        light->Enable();
        m_pLightSystem->AddLight(light);
        RenumberLights();
        // m_Lights is a list separate from the light system's and is appended after it.
        m_Lights.push_back(light);
    }
}

void Scene::RemoveObject(Object* object)
{
    if (!object)
        return;
    // The search compares pointers, not names; an object that is not registered is still taken out
    // of the structures below.
    for (auto it = m_Objects.begin(); it != m_Objects.end(); ++it) {
        if (it->second == object) {
            m_Objects.erase(it);
            break;
        }
    }
    // The caller may delete the object afterwards: nothing the scene keeps
    // may point at it any more. The parent link is the object's own and goes
    // with its destructor.
    if (object->GetType() == Object::kTypeGeomObject) {
        auto* geom = static_cast<GeomObject*>(object);
        m_pRenderQueue->Remove(geom);
        m_pOctree->RemoveStaticObject(geom);
        m_pOctree->RemoveExcludedObject(geom);
        m_pOccluderSet->RemoveObject(geom);
    } else if (object->GetType() == Object::kTypeLight) {
        auto* light = static_cast<Light*>(object);
        m_pLightSystem->RemoveLight(light);
        std::erase(m_Lights, light);
        // Every registered geometry drops the light from its exclusion list, so none keeps a
        // pointer to it.
        for (auto& [name, registered] : m_Objects) {
            if (registered && registered->GetType() == Object::kTypeGeomObject)
                std::erase(static_cast<GeomObject*>(registered)->m_ExcludedLights, light);
        }
        // Indices are recounted so the remaining enabled lights stay numbered from 0 without gaps.
        RenumberLights();
    }
    // A removed camera stops being current; the scene has none until one is set.
    if (object == m_pCurrentCamera)
        m_pCurrentCamera = nullptr;
}

void Scene::RenumberLights()
{
    // Lights that are enabled, disabled and enabled in that order get 0, -1 and 1.
    int index = 0;
    for (Light* light : m_pLightSystem->GetLights()) {
        if (light->IsEnabled())
            light->SetDeviceIndex(index++);
        else
            light->SetDeviceIndex(-1);
    }
}

Object* Scene::FindObject(const std::string& name, int type) const
{
    auto it = m_Objects.find(name);
    // A name registered with a null object counts as unknown.
    if (it == m_Objects.end() || !it->second)
        return nullptr;
    // type is compared with GetType directly, so the kObjectType codes have to agree with Object's
    // own type codes.
    if (type != kObjectTypeAny && it->second->GetType() != type)
        return nullptr;
    return it->second;
}

GeomObject* Scene::GetGeomObject(const std::string& name) const
{
    // The cast relies on FindObject having checked the type code.
    return static_cast<GeomObject*>(FindObject(name, kObjectTypeGeom));
}

Camera* Scene::GetCamera(const std::string& name) const
{
    return static_cast<Camera*>(FindObject(name, kObjectTypeCamera));
}

Light* Scene::FindLight(const std::string& name) const
{
    return static_cast<Light*>(FindObject(name, kObjectTypeLight));
}

Material* Scene::FindMaterial(const std::string& name) const
{
    auto it = m_Materials.find(name);
    return it == m_Materials.end() ? nullptr : it->second;
}

bool Scene::MatchesNamePattern(const std::string& name) const
{
    // Each pattern is compiled again on every call; AddNamePattern stored only patterns that
    // compiled.
    for (const std::string& pattern : m_NamePatterns) {
        CRegularExpression expression;
        if (CompilePattern(pattern, &expression) && expression.Matches(name))
            return true;
    }
    return false;
}

void Scene::AddNamePattern(const std::string& pattern)
{
    CRegularExpression unused;
    // The compiled expression is dropped and only the text kept; a pattern that fails is logged
    // and not stored.
    if (CompilePattern(pattern, &unused))
        m_NamePatterns.push_back(pattern);
}

ObjectNameQuery Scene::QueryObjects(const std::string& pattern) const
{
    ObjectNameQuery query;
    // The query points at the live registry, so it sees later changes and must not outlive the
    // scene.
    query.m_pObjects = &m_Objects;
    CRegularExpression expression;
    // A pattern that fails to compile leaves m_pPattern empty.
    if (CompilePattern(pattern, &expression))
        query.m_pPattern = std::make_shared<const ObjectNamePattern>(ObjectNamePattern{std::move(expression)});
    return query;
}

void Scene::AddExcludedStaticObject(const std::string& name)
{
    m_pOctree->AddExcludedStaticObject(name);
}

void Scene::UseControlledCamera()
{
    // The current camera, possibly null, is passed as the source.
    m_pCurrentCamera = CControlledCamera::GetInstance(m_pCurrentCamera);
}

//-----------------------------------------------------------------------------
// Texture cache
//-----------------------------------------------------------------------------

IDirect3DBaseTexture9* Scene::FindTexture(const std::string& name, int kind)
{
    auto it = m_Textures.find(TextureKey(name, kind));
    return it == m_Textures.end() ? nullptr : it->second;
}

void Scene::AddTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture)
{
    // The cache takes over the caller's reference; a different texture that
    // it replaces gives its reference back instead of leaking it.
    IDirect3DBaseTexture9*& slot = m_Textures[TextureKey(name, kind)];
    // operator[] makes a null slot for a new key, so nothing is released then, and storing the
    // same pointer again releases nothing.
    if (slot && slot != texture)
        slot->Release();
    slot = texture;
}

//-----------------------------------------------------------------------------
// IMeshScene
//-----------------------------------------------------------------------------

IMeshMaterial* Scene::GetMeshMaterial(const std::string& name)
{
    // The lookup order is the scene's materials, then a default already made for that name, then a
    // new default.
    if (Material* material = FindMaterial(name))
        return material;
    auto it = m_DefaultMaterials.find(name);
    if (it != m_DefaultMaterials.end())
        return it->second;
    Material* material = CreateDefaultMaterial();
    if (!material)
        return nullptr;
    // The default is cached under the requested name, so later meshes naming it share one; a null
    // from CreateDefaultMaterial caches nothing, and the next call tries again.
    m_DefaultMaterials.emplace(name, material);
    return material;
}

const IMeshNode* Scene::FindNode(const std::string& name) const
{
    // An object of any type serves as a mesh node.
    return FindObject(name, kObjectTypeAny);
}

const FrustumPlanes& Scene::GetCurrentFrustumPlanes() const
{
    // These come from Camera's static state, not from m_pCurrentCamera.
    return Camera::GetCurrentFrustum();
}

const D3DXPLANE* Scene::GetCurrentCullPlane() const
{
    return Camera::GetCurrentCullPlane();
}
