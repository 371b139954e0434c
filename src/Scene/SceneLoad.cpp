// Scene loading: parsing packages into the parse cache and turning one
// parsed package into objects of the scene.
//
// Flow of Scene::Load: mount the package's ".textures" folder behind the main
// storage; parse unless cached; check every item (CScenePackageChecks);
// texture images, materials, environment, lights, geometry, cameras, one
// progress step per item; link every new object to its parent and register
// it; update transforms; unmount the folder (on every way out).
#include "Scene/Scene.h"

#include "Platform/RegularExpression.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Light.h"
#include "Scene/Material.h"
#include "Scene/ScenePackageChecks.h"
#include "Scene/ScenePackageFields.h"
#include "Scene/ScenePackageLocal.h"
#include "Scene/ScenePackageReader.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <set>

using ScenePackageLocal::LogName;

namespace {

// Hierarchies of real scenes (skeletons included) stay far shallower. Every
// walk over the objects, in the scene and in the scripts, may then recurse
// freely.
constexpr int kMaxObjectDepth = 256;

// Hangs every object that lies more than kMaxObjectDepth levels below the
// root under the root instead, so its subtree starts again near the top.
// Breadth first, without recursion. Answers how many objects moved.
std::size_t LimitObjectDepth(Object* root)
{
    std::vector<std::pair<Object*, int>> pending{{root, 0}};
    std::size_t moved = 0;
    for (std::size_t next = 0; next < pending.size(); ++next) {
        const auto [object, depth] = pending[next];
        // A copy: moving a child changes the list.
        const std::vector<Object*> children = object->GetChildren();
        for (Object* child : children) {
            if (depth < kMaxObjectDepth) {
                pending.emplace_back(child, depth + 1);
                continue;
            }
            root->AddChild(child);
            pending.emplace_back(child, 1);
            ++moved;
        }
    }
    return moved;
}

// The package's ".textures" folder, in the main storage's chain only while
// this lives.
class ScopedTexturesFolder
{
public:
    explicit ScopedTexturesFolder(const std::string& packagePath)
    {
        if (packagePath.size() < 4)
            return;
        const std::string folder = packagePath.substr(0, packagePath.size() - 4) + ".textures";
        std::error_code error;
        if (!std::filesystem::is_directory(folder, error))
            return;
        m_pStorage = std::make_unique<Storage::CDiskStorage>();
        m_pStorage->SetRoot(folder.c_str());
        // Behind everything else: the folder only supplies names that no
        // earlier storage holds.
        Storage::GetMainStorage()->AddStorage(m_pStorage.get(), false);
    }
    ~ScopedTexturesFolder()
    {
        if (m_pStorage)
            Storage::GetMainStorage()->RemoveStorage(m_pStorage.get());
    }
    ScopedTexturesFolder(const ScopedTexturesFolder&) = delete;
    ScopedTexturesFolder& operator=(const ScopedTexturesFolder&) = delete;

private:
    std::unique_ptr<Storage::CDiskStorage> m_pStorage;
};

// The environment of the package being loaded.
struct SceneEnvironment
{
    bool m_bHasAmbient = false;
    DWORD m_Ambient = 0;
    std::set<std::string> m_Excluded;
};

} // namespace

// What one load keeps between its steps.
struct Scene::LoadContext
{
    std::string m_Path;
    const ScenePack::Scene* m_pPackage = nullptr;
    ScenePackageCheck m_Check;
    CLoadingProgressHandler* m_pProgress = nullptr;
    int m_Counter = 0;
    TextureImageLookup m_Images;
    std::optional<SceneEnvironment> m_Environment;
    // This package's new objects by name (the first of a name wins) and its
    // lights in creation order.
    std::map<std::string, Object*> m_Objects;
    std::vector<Light*> m_Lights;

    void Step()
    {
        if (m_pProgress)
            m_pProgress->OnProgress(m_Counter, m_TotalItems);
        ++m_Counter;
    }
    int m_TotalItems = 0;
};

//-----------------------------------------------------------------------------
// Parsing
//-----------------------------------------------------------------------------

int Scene::ParseSceneFile(const std::string& path)
{
    m_ItemCount = 0;
    ScenePackageParse parse = ParseScenePackage(path.c_str());
    if (!parse.m_pMessage)
        return 0;
    m_ItemCount = static_cast<int>(parse.m_NumItems);
    m_ParseCache[path] = std::move(parse.m_pMessage);
    return m_ItemCount;
}

void Scene::NotifyLoadCallbacks(const std::string& name, bool before)
{
    for (const auto& [pattern, callback] : m_LoadCallbacks) {
        CRegularExpression expression;
        try {
            expression = CRegularExpression(pattern);
        } catch (const std::runtime_error&) {  // std::regex_error
            continue;  // refused and logged by SetLoadCallback
        }
        if (callback && expression.Matches(name))
            callback(before);
    }
}

void Scene::SetLoadCallback(const std::string& pattern, LoadCallback callback)
{
    try {
        CRegularExpression check(pattern);
    } catch (const std::runtime_error& error) {  // std::regex_error
        LogPrintf(&g_Log, "SCENE: load callback pattern \"%s\" is not a valid regular expression (%s); ignored.\n",
                  LogName(pattern).c_str(), error.what());
        return;
    }
    m_LoadCallbacks[pattern] = std::move(callback);
}

//-----------------------------------------------------------------------------
// Loading
//-----------------------------------------------------------------------------

void Scene::Load(const std::string& path, CLoadingProgressHandler* progress)
{
    ScopedTexturesFolder texturesFolder(path);

    if (m_ParseCache.find(path) == m_ParseCache.end())
        ParseSceneFile(path);
    auto cached = m_ParseCache.find(path);
    if (cached == m_ParseCache.end() || !cached->second) {
        LogPrintf(&g_Log, "FAILED to load scene file: %s\n", LogName(path).c_str());
        return;
    }
    // The message leaves the cache with this load, whatever happens to it.
    std::unique_ptr<ScenePack::Scene> package = std::move(cached->second);
    m_ParseCache.erase(cached);

    LoadContext context;
    context.m_Path = path;
    context.m_pPackage = package.get();
    context.m_Check = CScenePackageChecks(path).CheckAll(*package);
    context.m_pProgress = progress;
    context.m_TotalItems = m_ItemCount;

    LoadItems(context);
    LinkAndRegister(context);
    m_pRoot->UpdateTransforms();
}

void Scene::LoadItems(LoadContext& context)
{
    const ScenePack::Scene& package = *context.m_pPackage;
    const ScenePackageCheck& check = context.m_Check;
    const std::string safePath = LogName(context.m_Path);

    // Constructors report bad content themselves; anything they still throw
    // costs that one item, not the load.
    auto guarded = [&](const char* kind, const std::string& name, auto&& create) {
        try {
            create();
        } catch (const std::exception& error) {
            LogPrintf(&g_Log, "SCENE: package \"%s\", %s \"%s\": %s; skipped.\n", safePath.c_str(), kind,
                      LogName(name).c_str(), error.what());
        }
    };

    for (int i = 0; i < package.textureimage_size(); ++i) {
        const ScenePack::TextureImage& image = package.textureimage(i);
        if (check.m_ImageValid[i])
            context.m_Images[image.name()] = &image;
        context.Step();
    }

    for (int i = 0; i < package.material_size(); ++i) {
        const ScenePack::Material& message = package.material(i);
        if (check.m_Materials[i].m_bValid) {
            NotifyLoadCallbacks(message.name(), true);
            guarded("material", message.name(), [&] {
                auto* material = new Material(message, context.m_Images, this);
                Material*& slot = m_Materials[message.name()];
                if (slot)
                    m_RetiredMaterials.push_back(slot);
                slot = material;
            });
            NotifyLoadCallbacks(message.name(), false);
        }
        context.Step();
    }

    if (package.has_environment() && check.m_bEnvironmentValid) {
        const ScenePack::Environment& environment = package.environment();
        SceneEnvironment loaded;
        if (environment.has_ambient()) {
            loaded.m_bHasAmbient = true;
            loaded.m_Ambient = AmbientToColor(environment.ambient());
            m_AmbientColor = loaded.m_Ambient;
        }
        const int excluded = std::min(environment.ambientexcludedobject_size(), kMaxPackageListEntries);
        loaded.m_Excluded.insert(environment.ambientexcludedobject().begin(),
                                 environment.ambientexcludedobject().begin() + excluded);
        context.m_Environment = std::move(loaded);
    }

    // A second object of a name already used in this package would never be
    // registered: it is dropped at once instead of leaking under its parent.
    auto enter = [&](Object* object, const char* kind) -> bool {
        if (context.m_Objects.emplace(object->GetName(), object).second)
            return true;
        LogPrintf(&g_Log, "SCENE: package \"%s\", %s \"%s\": the name is used twice in the package; skipped.\n",
                  safePath.c_str(), kind, LogName(object->GetName()).c_str());
        delete object;
        return false;
    };

    for (int i = 0; i < package.light_size(); ++i) {
        const ScenePack::Light& message = package.light(i);
        const std::string& name = message.object().name();
        if (check.m_LightValid[i]) {
            NotifyLoadCallbacks(name, true);
            guarded("light", name, [&] {
                auto* light = new Light(message);
                if (enter(light, "light"))
                    context.m_Lights.push_back(light);
            });
            NotifyLoadCallbacks(name, false);
        }
        context.Step();
    }

    for (int i = 0; i < package.geomobject_size(); ++i) {
        const ScenePack::GeomObject& message = package.geomobject(i);
        const std::string& name = message.object().name();
        if (check.m_GeomObjects[i].m_bValid) {
            guarded("geometry object", name, [&] {
                NotifyLoadCallbacks(name, true);
                auto* object = new GeomObject(message, this, &check.m_GeomObjects[i]);
                NotifyLoadCallbacks(name, false);
                if (context.m_Environment && context.m_Environment->m_bHasAmbient &&
                    context.m_Environment->m_Excluded.count(name) == 0)
                    object->SetAmbientColour(context.m_Environment->m_Ambient);
                for (Light* light : context.m_Lights) {
                    if (light->IsExcluded(name)) {
                        object->m_bHasExcludedLights = true;
                        object->AddExcludedLight(light);
                    }
                }
                enter(object, "geometry object");
            });
        }
        context.Step();
    }

    for (int i = 0; i < package.camera_size(); ++i) {
        const ScenePack::Camera& message = package.camera(i);
        const std::string& name = message.object().name();
        if (check.m_CameraValid[i]) {
            NotifyLoadCallbacks(name, true);
            guarded("camera", name, [&] {
                auto* camera = new Camera(message);
                if (enter(camera, "camera") && !m_pCurrentCamera)
                    m_pCurrentCamera = camera;
            });
            NotifyLoadCallbacks(name, false);
        }
        context.Step();
    }
}

void Scene::LinkAndRegister(LoadContext& context)
{
    // Names the scene already holds are refused (AddObject logs that). Those
    // objects are deleted before any linking, so nothing of this package
    // hangs under them and they do not leak.
    for (auto it = context.m_Objects.begin(); it != context.m_Objects.end();) {
        if (m_Objects.count(it->first) == 0) {
            ++it;
            continue;
        }
        Object* refused = it->second;
        AddObject(refused);
        if (refused == m_pCurrentCamera)
            m_pCurrentCamera = nullptr;
        delete refused;
        it = context.m_Objects.erase(it);
    }

    for (auto& [name, object] : context.m_Objects) {
        const std::string& parentName = object->GetParentName();
        Object* parent = nullptr;
        // No parent name means the root, even when an object is named "".
        auto local = parentName.empty() ? context.m_Objects.end() : context.m_Objects.find(parentName);
        if (local != context.m_Objects.end())
            parent = local->second;
        else if (!parentName.empty())
            parent = FindObject(parentName, kObjectTypeAny);
        if (!parent || parent == object)
            parent = m_pRoot;
        // AddChild refuses a parent that lies below the object (a cycle in
        // the package); AddObject then hangs the object under the root.
        parent->AddChild(object);
        AddObject(object);
    }

    if (const std::size_t moved = LimitObjectDepth(m_pRoot))
        LogPrintf(&g_Log, "SCENE: package \"%s\": %zu objects lie more than %d levels deep; they hang under the "
                          "scene root.\n", LogName(context.m_Path).c_str(), moved, kMaxObjectDepth);
}
