// The scene: the container of everything one or more scene packages put on
// screen.
//
// A Scene owns every object registered in it (geometry, lights, cameras and
// plain nodes) through a registry keyed by name, the root node "SceneRoot"
// under which objects without a parent hang, the materials by name, and one
// each of the light system, the occluder set, the static-object octree and
// the render queue. Loading a package adds to what is there (SceneLoad.cpp);
// Render draws one frame and InitTuning exposes lights and materials as tuned
// values (SceneFrame.cpp).
//
// Ownership: registered objects, materials, the root, the occluder set, the
// octree, the render queue and (while m_bOwnsLightSystem) the light system
// are deleted with the scene. The texture cache holds one reference on every
// texture stored in it and releases it at destruction. Parent, child and
// light links between objects are not owning. RemoveObject hands an object
// back to the caller (see its contract).
//
// Lookups by name return null for an unknown name or an object of another
// type; callers log their own messages.
//
// Thread: main thread only; nothing here is locked.
#pragma once

#include "Graphics/EffectManager.h"
#include "Graphics/MeshServices.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/Map.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

namespace ScenePack { class Scene; }

// Complete in Scene/ObjectNameIterator.h, which callers of QueryObjects include:
// the regular expression it holds is costly to parse in every user of Scene.
struct ObjectNameQuery;

class Camera;
class COctreeManager;
class GeomObject;
class Light;
class LightSystem;
class Material;
class Object;
class OccluderSet;
class RenderQueue;
class TuningControl;

// Object type codes of Object::GetType; a lookup that takes a type accepts
// kObjectTypeAny for every type.
enum : int
{
    kObjectTypeGeom = 0,
    kObjectTypeLight = 1,
    kObjectTypeCamera = 2,
    kObjectTypeAny = 3,
};

class Scene : public EffectUpdateObserver, public IMeshScene, public IMapTextureCache
{
public:
    // Receives one call per loaded item (texture image, material, light,
    // geometry object, camera): index counts from 0, total is the item count
    // of the package parsed last.
    class CLoadingProgressHandler
    {
    public:
        virtual ~CLoadingProgressHandler() = default;
        virtual void OnProgress(int index, int total) = 0;
    };

    using ObjectRegistry = std::map<std::string, Object*>;
    using MaterialMap = std::map<std::string, Material*>;
    // Texture cache key: (name as the texture loader forms it, map kind),
    // ordered by name byte-wise, then by kind.
    using TextureKey = std::pair<std::string, int>;
    using TextureCache = std::map<TextureKey, IDirect3DBaseTexture9*>;
    using LoadCallback = std::function<void(bool before)>;

    // device: not owned; handed to lights, cameras and texture loading. May
    // be null in tests that never draw.
    explicit Scene(IDirect3DDevice9* device);
    ~Scene() override;
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;

    //-------------------------------------------------------------------------
    // Registry (Scene.cpp)
    //-------------------------------------------------------------------------

    // Registers object under its name and takes ownership. Null is ignored.
    // A name already registered logs "ERROR: object "<name>" already exists
    // in the scene!" and the object is not registered (the caller keeps it).
    // Names beginning "bb_" make billboards, "bb2_" billboards without their
    // mode flag; geometry whose name contains "Occluder" becomes an invisible
    // occluder; lights are enabled and get device light indices.
    void AddObject(Object* object);
    // Takes object out of the registry, the render queue, the octree, the
    // occluder set and the light lists (it stays under its parent until it
    // is deleted or moved); the caller owns it afterwards and may delete it.
    // Null is ignored; removing twice changes nothing more.
    void RemoveObject(Object* object);

    // The object of that exact name when its type code equals type or type
    // is kObjectTypeAny; else null.
    Object* FindObject(const std::string& name, int type) const;
    GeomObject* GetGeomObject(const std::string& name) const;
    Camera* GetCamera(const std::string& name) const;
    Light* FindLight(const std::string& name) const;
    Material* FindMaterial(const std::string& name) const;

    // True when the whole name matches one of the name patterns (ECMAScript,
    // case-sensitive); false for an empty list. An invalid pattern is logged
    // when added and never matches.
    bool MatchesNamePattern(const std::string& name) const override;
    void AddNamePattern(const std::string& pattern);

    // A query over this registry with pattern (ECMAScript, case-sensitive,
    // whole-name match). An invalid pattern is logged and matches nothing.
    ObjectNameQuery QueryObjects(const std::string& pattern) const;

    // The texture cached under (name, kind), or null; not AddRef'd.
    IDirect3DBaseTexture9* FindTexture(const std::string& name, int kind) override;
    // Stores texture under (name, kind); the cache takes over the caller's
    // reference (released with the scene). A different texture stored under
    // the same key before is released.
    void AddTexture(const std::string& name, int kind, IDirect3DBaseTexture9* texture) override;

    // Adds the geometry object of that name to the octree's exclusions; an
    // unknown name logs "Error at function
    // COctreeManager::AddExcludedStaticObject no object with name <name>".
    void AddExcludedStaticObject(const std::string& name);

    // The user-steered camera (CControlledCamera::GetInstance, made from the
    // current camera the first time) becomes the current camera.
    void UseControlledCamera();

    //-------------------------------------------------------------------------
    // Loading (SceneLoad.cpp)
    //-------------------------------------------------------------------------

    // Parses the package at path (through the main storage) into the parse
    // cache and returns its item count; 0 when no storage has the file.
    int ParseSceneFile(const std::string& path);
    // Loads the package at path into the scene (parsing it first unless the
    // parse cache holds it). progress may be null. A package that cannot be
    // opened logs "FAILED to load scene file: <path>" and changes nothing;
    // a broken item is logged and skipped.
    void Load(const std::string& path, CLoadingProgressHandler* progress);
    // Calls every load callback whose pattern matches the whole name.
    void NotifyLoadCallbacks(const std::string& name, bool before);
    // Stores or replaces the callback of pattern.
    void SetLoadCallback(const std::string& pattern, LoadCallback callback);

    //-------------------------------------------------------------------------
    // Frame and tuning (SceneFrame.cpp)
    //-------------------------------------------------------------------------

    // One frame: camera users, transforms, camera, octree, occluders, lights,
    // sorted render queue.
    void Render();
    // Registers "<prefix><light>.*" and "<prefix>Materials.<material>.*"
    // tuned values and keeps tuning (not owned; must outlive the scene or
    // the next InitTuning).
    void InitTuning(TuningControl* tuning, const std::string& prefix);
    void RegisterLightTuning(const std::string& prefix, TuningControl* tuning);
    void RegisterMaterialTuning(const std::string& prefix, TuningControl* tuning);
    // Re-binds the material tuning after an effect reload (after InitTuning).
    void OnEffectUpdate(const std::weak_ptr<Effect>& effect) override;

    //-------------------------------------------------------------------------
    // What a mesh asks of its scene (IMeshScene)
    //-------------------------------------------------------------------------

    IMeshMaterial* GetMeshMaterial(const std::string& name) override;
    const IMeshNode* FindNode(const std::string& name) const override;
    const FrustumPlanes& GetCurrentFrustumPlanes() const override;
    const D3DXPLANE* GetCurrentCullPlane() const override;

    //-------------------------------------------------------------------------
    // Members other parts of the program read or use directly
    //-------------------------------------------------------------------------

    const ObjectRegistry& GetObjects() const { return m_Objects; }
    GeomObject* GetRoot() const { return m_pRoot; }
    const MaterialMap& GetMaterials() const { return m_Materials; }
    const std::vector<Light*>& GetLights() const { return m_Lights; }
    // Null until the first camera is loaded or set; not owned.
    Camera* GetCurrentCamera() const { return m_pCurrentCamera; }
    void SetCurrentCamera(Camera* camera) { m_pCurrentCamera = camera; }
    IDirect3DDevice9* GetDevice() override { return m_pDevice; }
    LightSystem* GetLightSystem() const { return m_pLightSystem; }
    OccluderSet* GetOccluderSet() const { return m_pOccluderSet; }
    COctreeManager* GetOctree() const { return m_pOctree; }
    RenderQueue& GetRenderQueue() const { return *m_pRenderQueue; }
    // 0xAARRGGBB from the last package environment with an ambient colour;
    // 0 until then.
    DWORD GetAmbientColor() const { return m_AmbientColor; }
    // Item count of the package parsed last.
    int GetItemCount() const { return m_ItemCount; }
    // True while the parse cache holds path.
    bool IsParsed(const std::string& path) const { return m_ParseCache.count(path) != 0; }
    const TextureCache& GetTextures() const { return m_Textures; }
    TuningControl* GetTuning() const { return m_pTuning; }

private:
    // Device light indices: enabled lights of the light system count 0, 1,
    // ... in list order, disabled ones get -1.
    void RenumberLights();
    // Load steps (SceneLoad.cpp).
    struct LoadContext;
    void LoadItems(LoadContext& context);
    void LinkAndRegister(LoadContext& context);

    ObjectRegistry m_Objects;
    GeomObject* m_pRoot = nullptr;
    MaterialMap m_Materials;
    std::vector<Light*> m_Lights;
    Camera* m_pCurrentCamera = nullptr;
    TextureCache m_Textures;
    IDirect3DDevice9* m_pDevice = nullptr;
    bool m_bOwnsLightSystem = true;
    LightSystem* m_pLightSystem = nullptr;
    DWORD m_AmbientColor = 0;
    std::map<std::string, LoadCallback> m_LoadCallbacks;
    OccluderSet* m_pOccluderSet = nullptr;
    COctreeManager* m_pOctree = nullptr;
    std::unique_ptr<RenderQueue> m_pRenderQueue;
    std::unordered_map<std::string, std::unique_ptr<ScenePack::Scene>> m_ParseCache;
    int m_ItemCount = 0;
    TuningControl* m_pTuning = nullptr;
    std::vector<std::string> m_NamePatterns;
    // Default materials handed to meshes that name an unknown material.
    MaterialMap m_DefaultMaterials;
    // Materials replaced in m_Materials by a later one of the same name;
    // meshes loaded before may still draw with them.
    std::vector<Material*> m_RetiredMaterials;
};
