// CProductScene: the composition and per-frame drive of the town scene,
// the part of the application object that works on the scene graph.
//
// CThornbury (the application object) derives from the screensaver shell
// and from this class; it hands this class what it needs of the shell
// through ProductSceneHost (main scene, tuned values, device, settings) and
// forwards the shell's virtual operations here. Keeping the scene work apart
// from the shell lets the tests drive it with a plain scene and tuned-value
// store.
//
// Set-ups run once per load (ComposeScene calls them in their fixed order);
// the frame step runs once per rendered frame inside the device's scene.
// Steps of the scene's other parts are virtual steps: the people, the bat
// flock, the pond, the leaves and the grass are done here through their own
// objects (ProductSceneParts.cpp); the shadows, lens flares and scene
// sounds need the shell and are filled in by the application object.
//
// Thread: main thread only.
#pragma once

#include "Animators.h"
#include "CameraSelector.h"
#include "SceneBats.h"
#include "ScenePond.h"
#include "SceneUnits.h"
#include "SceneVegetation.h"

#include "SpecialEffects/Glow.h"
#include "Platform/D3D9/D3D9.h"
#include "Scene/Map.h"
#include "Scene/Scene.h"

#include <array>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <utility>
#include <vector>

class CNoiseRotation;
class CNoiseTranslation;
class GeomObject;
class Material;
class MaxNoiseModifier;
class Node;
class TuningControl;

// What the scene work uses of the application shell. Pointers are not owned;
// the owner keeps them valid while the scene runs.
struct ProductSceneHost
{
    Scene* m_pMainScene = nullptr;   // the scene the program shows
    TuningControl* m_pTuning = nullptr;
    IDirect3DDevice9* m_pDevice = nullptr;
    Node* m_pSettings = nullptr;     // the settings tree (registry values)
    float m_fCameraAspect = 1.3333334f;
    Scene::CLoadingProgressHandler* m_pProgress = nullptr;
    // The shell's texture-size modifier, installed again after the sky loads.
    Map::CTextureSizeModifier* m_pTextureSizeModifier = nullptr;
    // The frame's fade level (0 black .. 1 full picture); null: no fade.
    float* m_pFadeLevel = nullptr;
    // The shell's full-size-textures switch (1 full size, 0 halved), set by
    // the quality step before any package loads; null: none.
    int* m_pFullSizeTextures = nullptr;
    // The loading screen's step total, set before the packages load; null: none.
    unsigned* m_pProgressTotal = nullptr;
    // The device's pixel-shader version, D3DPS_VERSION(major, minor).
    DWORD m_dwPixelShaderVersion = D3DPS_VERSION(3, 0);
};

// The geometry objects of the scene whose whole names match a line of the
// name list (one expression per line, read through the main storage), line
// by line in name order; an object two lines match is listed twice. Empty
// lines are skipped; a line that is no valid expression is logged and
// matches nothing.
std::vector<GeomObject*> CollectGeomObjectsFromList(const char* listName, Scene& scene);

// The graphics-quality switches of one load.
struct QualitySwitches
{
    int m_nWaterMode = 2;
    bool m_bUseProjectionShadows = true;
    int m_bFullSizeShadowTexture = 1;
    bool m_bUseBoids = true;
    bool m_bNoEnvironmentBump = false;
    bool m_bNoEnvironmentMaps = false;
    int m_nPeopleCountIndex = 5;
    int m_nBoidsCountIndex = 5;
    bool m_bUseLeaves = true;
    bool m_bUseSkybox2048 = true;
    bool m_bUseLensFlares = true;
    bool m_bUseGlow = false;
    bool m_bFullSizeTextures = true;
};

class CProductScene
{
public:
    // The highest graphics quality; larger settings act as this one.
    static constexpr int kMaxGraphicsQuality = 4;
    // The environment-specular groups, in the order a material name is tried.
    static const char* const kEnvSpecGroups[4];

    // clockParent: the timer the selector, animators and sky rotation follow
    // (null: the global timer).
    explicit CProductScene(CTimer* clockParent = nullptr);
    virtual ~CProductScene();
    CProductScene(const CProductScene&) = delete;
    CProductScene& operator=(const CProductScene&) = delete;

    ProductSceneHost& GetHost() { return m_Host; }

    //--- Load (ProductSceneLoad.cpp) --------------------------------------------------

    // The whole load: the quality step, cube textures, sky scene, progress
    // total, package, octree, then every set-up in order. The main scene
    // (host) must exist. Returns the progress total it set.
    int ComposeScene();
    // The switches for the settings' "GraphicsQuality" and the device's
    // pixel-shader version. q above kMaxGraphicsQuality counts as the
    // highest level, so the people and bat counts stay on their table.
    void ApplyGraphicsQuality();
    // Hides the geometry objects whose names match a line of
    // "HiddenObjects.txt" (a line that is no valid expression is logged and
    // skipped).
    void HideListedObjects();
    // Releases the cube textures at shut-down.
    void ReleaseProductSceneResources();
    const QualitySwitches& GetQuality() const { return m_Quality; }
    QualitySwitches& GetQuality() { return m_Quality; }

    //--- Cameras (ProductSceneCameras.cpp) -------------------------------------------------

    // Aspect and near plane of every camera; files the "Camera<g>_<s>"
    // cameras into the selector.
    void InitCameras();
    // "CameraSelector.InitialCameraGroup" -> the selector's first group.
    void ApplyCameraSelectorSettings();
    // Once per frame: controlled, selector or fixed camera; applies it.
    void UpdateCameras();
    CCameraSelector& GetCameraSelector() { return m_CameraSelector; }

    //--- Animators (ProductSceneAnimators.cpp) ------------------------------------------

    void InitRaven();
    void InitRope();
    CRavenAnimator& GetRavenAnimator() { return m_RavenAnimator; }
    const std::vector<std::shared_ptr<CNoiseRotation>>& GetRopes() const { return m_Ropes; }

    //--- Object operations for tools and scripts (ProductSceneAnimators.cpp) -------------------
    // Nothing in the load or the frame calls these.

    // Attaches a noise rotation and then a noise translation (both at rest:
    // every axis off) to the named geometry object of the main scene and
    // keeps them with the object in the two lists. An unknown name logs
    // "Error while adding noise object, no object with name <name>".
    void InitNoiseObjects(const std::string& name);
    // Takes the named geometry object out of the main scene (name registry,
    // render queue, octree, occluders); it is kept, undrawn, until the
    // scene's resources are released. An unknown name logs "Error at
    // RemoveGeomObjectFromScene, no geom object with name <name>".
    void RemoveGeomObjectFromScene(const std::string& name);
    template <class Modifier>
    using NoiseObjectList = std::vector<std::pair<std::shared_ptr<Modifier>, GeomObject*>>;
    const NoiseObjectList<CNoiseRotation>& GetNoiseRotations() const { return m_NoiseRotations; }
    const NoiseObjectList<CNoiseTranslation>& GetNoiseTranslations() const { return m_NoiseTranslations; }

    //--- Lights (ProductSceneLights.cpp) ---------------------------------------------------

    // One tuned group "Light.<family>." per light family "(\w+)_\d+".
    void InitLights();

    //--- Smoke, flames and glints (ProductSceneEffects.cpp) ----------------------------------------

    void InitSmoke();
    // The tuned scroll speed of a smoke object: "SmokeTextured.TextureAnim_Speed."
    // + the "2_1" of a name such as "bb_Smoke2_1" (its whole name matching
    // "bb_Smoke(\w+_\w+)"), or + "1_1" for any other name.
    static std::string SmokeSpeedPath(const std::string& objectName);
    void InitFlames();
    // The shore's lights mirrored on the sea ("bb_Sea_glint..."): drawn
    // additively, fogged towards black, their ripples sliding.
    void InitSeaGlints();
    // Draws objects that the scene render leaves out, each shown only for
    // its own draw.
    void RenderObjectList(const std::vector<GeomObject*>& objects);
    const std::vector<GeomObject*>& GetSmokeBillboards() const { return m_SmokeBillboards; }
    const std::vector<std::shared_ptr<MaxNoiseModifier>>& GetSmokeModifiers() const { return m_SmokeModifiers; }

    //--- Glow (ProductSceneGlow.cpp) --------------------------------------------------------

    // The glow's target and blur from "Glow.Width", "Glow.Height" and
    // "Glow.BlurSize", its objects and occluders from the name lists
    // "glow_objects.txt" and "glow_occluders.txt", its tuned values under
    // "Glow". A target or blur that cannot be made leaves the glow off.
    void InitGlow();
    // Draws the glow over the frame when it was set up.
    void RenderGlow();
    Glow& GetGlow() { return m_Glow; }
    const std::vector<GeomObject*>& GetGlowOccluders() const { return m_GlowOccluders; }

    //--- Sky (ProductSceneSkybox.cpp) ------------------------------------------------------

    void LoadSkybox();
    void InitSkyboxRotation();
    void RenderSkybox();
    void DrawSkyboxObject(IDirect3DDevice9* device);
    Scene* GetSkyboxScene() const { return m_pSkyboxScene.get(); }
    CRotationAnimator& GetSkyboxRotation() { return m_SkyboxRotation; }
    // The projection the sky is drawn with: depth terms replaced so that no
    // point of the sky is clipped by the far plane.
    static D3DXMATRIX SkyboxProjection(const D3DXMATRIX& projection);

    //--- Environment-specular materials (ProductSceneMaterials.cpp) ---------------------------

    void InitEnvSpecMaterials();
    void SetEffectVariable(const std::string& variable, const std::string& group, float value);
    // The group a material name belongs to ("" when none).
    static std::string EnvSpecGroupOf(const std::string& materialName);
    // A factor as a texture-factor colour: the same byte in all four channels.
    static DWORD FactorColour(float value);
    const std::map<std::string, std::set<Material*>>& GetEnvSpecMaterials() const { return m_EnvSpecMaterials; }

    //--- Tuned-value edits (ProductSceneTuning.cpp) ----------------------------------------

    // The groups of tuned values an edit re-applies, by path prefix.
    enum TunedGroup : int
    {
        kTunedNone = 0,
        kTunedDebug,            // "Debug": debug labels of every geometry object
        kTunedBoids,            // "Boids": the bat flock
        kTunedCameraSelector,   // "CameraSelector": the first camera group
        kTunedSoundsWind,       // "Sounds.Wind" .. "Sounds.Knocking": sound distances
        kTunedSoundsChurch,
        kTunedSoundsBank,
        kTunedSoundsPost,
        kTunedSoundsSchool,
        kTunedSoundsSeashore,
        kTunedSoundsFountain,
        kTunedSoundsDoor,
        kTunedSoundsKnocking,
        kTunedSoundsDogs,       // "Sounds.Dogs", "Sounds.Birds": the random sound groups
        kTunedSoundsBirds,
        kTunedPondTextureMixer, // "Pond.TextureMixer": the mixer's move speeds
        kTunedLeaves,           // "Leaves": the leaves' wave values
        kTunedGrass,            // "Grass": regenerates only for "Grass.Generation..."
    };

    // Re-applies the group of values an edited path belongs to. Returns the
    // row that handled it (0 when none), for the log and the tests.
    int DispatchTunedValueChange(const std::string& path);

    //--- Frame (ProductSceneFrame.cpp) -----------------------------------------------------

    // The scene's per-frame work and drawing, inside the device's scene.
    void DrawFrame();
    // The ambient colour from three tuned components (0..1 to bytes, rounded).
    static DWORD AmbientColour(float r, float g, float b);
    // The fog colour from three tuned components (bytes truncated, 8 bits).
    static DWORD FogColour(float r, float g, float b);

    // Settings-tree integer, 0 when missing or not an integer.
    int ReadSettingInt(const std::string& name) const;

    //--- Leaves, grass, units and pond (ProductSceneParts.cpp and the part files) ------------
    CSceneVegetation& GetVegetation() { return m_Vegetation; }
    CSceneUnits& GetUnits() { return m_Units; }
    CScenePond& GetPond() { return m_Pond; }
    CSceneBats& GetBats() { return m_Bats; }
    // Deletes what the leaves, grass, units and pond made (before the scene
    // is deleted); ReleaseProductSceneResources runs it too.
    void ReleaseScenePartResources();
    //--- end of leaves, grass, units and pond ------------------------------------------------

protected:
    //--- Steps of other subsystems ---------------------------------------------------------
    // The load and the frame call these where the scene's other parts belong
    // (units, bat flock, shadows, sounds, pond, leaves, grass, lens
    // flares). Those without a body here do nothing until the application
    // object overrides them.

    virtual void InitUnits();
    virtual void InitBoids();
    virtual void InitBridgeVolumes() {}
    virtual void InitProjectionShadows() {}
    virtual void InitSceneSounds() {}
    virtual void InitWater();
    virtual void InitLeaves();
    virtual void InitLensFlares() {}
    virtual void InitGrass();
    virtual void InitShadowBoxes() {}
    virtual void UpdateShadowVolumes() {}
    virtual void UpdateUnits();
    virtual void UpdateBoids();
    virtual void RenderPond();
    // restore false: hides the units for the scene render; true: shows them again.
    virtual void HideUnits(bool restore);
    virtual void RenderGrass();
    virtual void RenderLeaves();
    virtual void RenderUnits();
    virtual void RenderTextureMixer();
    virtual void RenderBoids();
    virtual void RenderProjectionShadows() {}
    virtual void RenderLensFlares() {}
    // The groups of DispatchTunedValueChange that other parts own (flock,
    // sounds, pond mixer, leaves, grass); path is the edited path.
    virtual void ApplyTunedGroup(TunedGroup group, const std::string& path);

    ProductSceneHost m_Host;
    QualitySwitches m_Quality;

    CCameraSelector m_CameraSelector;
    std::vector<GeomObject*> m_GlowOccluders;
    Glow m_Glow;
    std::unique_ptr<Scene> m_pSkyboxScene;
    CRotationAnimator m_SkyboxRotation;
    GeomObject* m_pSkyboxObject = nullptr;  // found by the first sky drawing
    bool m_bSkyboxLookedUp = false;
    // The tuned values DrawFrame reads each frame, looked up once per tuning
    // store instead of by path every frame.
    const TuningControl* m_pFrameTuningStore = nullptr;
    std::array<const float*, 11> m_FrameTuned{};
    IDirect3DCubeTexture9* m_pEnvironmentCube = nullptr;
    IDirect3DCubeTexture9* m_pSpecularCube = nullptr;
    std::map<std::string, std::set<Material*>> m_EnvSpecMaterials;
    std::vector<std::shared_ptr<MaxNoiseModifier>> m_SmokeModifiers;
    std::vector<GeomObject*> m_SmokeBillboards;
    CRavenAnimator m_RavenAnimator;
    std::vector<std::shared_ptr<CNoiseRotation>> m_Ropes;
    NoiseObjectList<CNoiseRotation> m_NoiseRotations;
    NoiseObjectList<CNoiseTranslation> m_NoiseTranslations;
    // Objects RemoveGeomObjectFromScene took out of the scene, which no
    // longer deletes them.
    std::vector<GeomObject*> m_RemovedObjects;
    // The smoke's and flames' own materials. The main scene's meshes draw
    // with them, so the main scene must not be drawn after this object is
    // gone (the application deletes it first).
    std::vector<std::unique_ptr<Material>> m_MaterialCopies;

    //--- Leaves, grass, units and pond --------------------------------------------------------
    // They take objects out of the main scene and point into it, so the
    // resource release deletes them before the scene goes.
    CSceneVegetation m_Vegetation{m_Host};
    CSceneUnits m_Units{m_Host};
    CScenePond m_Pond{m_Host};
    CSceneBats m_Bats{m_Host, m_Quality};
    //--- end of leaves, grass, units and pond ------------------------------------------------
};
