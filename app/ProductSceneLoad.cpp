// The scene load: the quality switches, the packages and every set-up in
// the fixed order in which later steps find what earlier ones made.
#include "ProductScene.h"

#include "Graphics/DXUtil.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/OctreeManager.h"
#include "Platform/Unknown.h"
#include "Utils/Log.h"
#include "Utils/Node.h"
#include "Utils/TuningControl.h"

#include <algorithm>

namespace {

constexpr const char* kMainPackage = "brindlecourt.SSS";
// The units package under the one name that both its parse and its load
// use, so the parse is not wasted and a case-sensitive store finds it.
constexpr const char* kUnitsPackage = "units.sss";
constexpr const char* kSkyboxPackageForCount = "Skybox2048.sss";
// Progress steps the sound loads report (100000 decoded bytes each).
constexpr int kSoundProgressSteps = 286;

constexpr const char* kLandscapeObjects[] = {"Landscape01", "Landscape02", "Landscape03", "Snow_horizon01"};

} // namespace

CProductScene::CProductScene(CTimer* clockParent)
    : m_CameraSelector(clockParent), m_SkyboxRotation(clockParent), m_RavenAnimator(clockParent)
{
}

// The tuned-value groups whose callbacks the set-ups bind to objects of this
// scene; nobody else binds under them.
constexpr const char* kOwnTunedGroups =
    "(Light|SmokeTextured|Flame|EnvSpecMaterials|RopeRotation|RavenAnimation|SkyBoxRotation)\\..*";

CProductScene::~CProductScene()
{
    // The store may outlive this object; an edit must not reach what the
    // callbacks point at once it is gone.
    if (m_Host.m_pTuning)
        m_Host.m_pTuning->RemoveCallbacks(kOwnTunedGroups);
    ReleaseProductSceneResources();
}

int CProductScene::ReadSettingInt(const std::string& name) const
{
    if (!m_Host.m_pSettings || !m_Host.m_pSettings->HasKey(name, NodeValue::TypeInt))
        return 0;
    return m_Host.m_pSettings->Get(name).GetInt();
}

void CProductScene::ApplyGraphicsQuality()
{
    // Settings above the highest level act as it (counts included): the
    // people and bat counts are only tabled up to it.
    const int q = std::clamp(ReadSettingInt("GraphicsQuality"), 0, kMaxGraphicsQuality);
    QualitySwitches& s = m_Quality;
    s.m_bUseBoids = true;
    s.m_bFullSizeTextures = q >= 2;
    s.m_bUseProjectionShadows = q >= 3;
    s.m_bUseSkybox2048 = q >= 3;
    s.m_bFullSizeShadowTexture = q >= 4 ? 1 : 0;
    s.m_nPeopleCountIndex = q + 1;
    s.m_nBoidsCountIndex = q + 1;
    s.m_bUseLeaves = q >= 2;
    s.m_bNoEnvironmentBump = true;
    if (q >= 3 && m_Host.m_pTuning)
        s.m_bNoEnvironmentBump = m_Host.m_pTuning->GetValue("DisableEnvBump") > 0.5f;
    s.m_bNoEnvironmentMaps = q == 0;
    s.m_bUseGlow = q >= 4;
    s.m_bUseLensFlares = q >= 3;
    s.m_nWaterMode = q < 2 ? 1 : 2;
    if (m_Host.m_dwPixelShaderVersion < D3DPS_VERSION(1, 4)) {
        s.m_nWaterMode = 0;
        s.m_bNoEnvironmentBump = true;
    }
    if (m_Host.m_pFullSizeTextures)
        *m_Host.m_pFullSizeTextures = s.m_bFullSizeTextures ? 1 : 0;
}

void CProductScene::HideListedObjects()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    // A line that is no valid expression is logged by the query and matches
    // nothing.
    for (GeomObject* object : CollectGeomObjectsFromList("HiddenObjects.txt", *scene))
        object->SetVisible(false, true);
}

int CProductScene::ComposeScene()
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return 0;

    ApplyGraphicsQuality();
    if (!(m_Quality.m_bNoEnvironmentMaps && m_Quality.m_nWaterMode == 0)) {
        Platform::ReleaseAndClear(m_pEnvironmentCube);
        Platform::ReleaseAndClear(m_pSpecularCube);
        m_pEnvironmentCube = DXUtil::LoadCubeTextureFromStorage("Environment.dds");
        m_pSpecularCube = DXUtil::LoadCubeTextureFromStorage("Specular.dds");
    }
    m_pSkyboxScene = std::make_unique<Scene>(m_Host.m_pDevice);
    m_bSkyboxLookedUp = false;
    // A load may come with a new tuning store.
    m_pFrameTuningStore = nullptr;
    m_pSkyboxObject = nullptr;

    LogPrintf(&g_Log, "Loading scene...\n");
    int total = scene->ParseSceneFile(kUnitsPackage);
    total += scene->ParseSceneFile(kMainPackage);
    total += m_pSkyboxScene->ParseSceneFile(kSkyboxPackageForCount);
    if (ReadSettingInt("DisableSound") == 0)
        total += kSoundProgressSteps;
    if (m_Host.m_pProgressTotal)
        *m_Host.m_pProgressTotal = static_cast<unsigned>(std::max(total, 0));

    scene->Load(kMainPackage, m_Host.m_pProgress);
    if (scene->GetRoot())
        scene->GetRoot()->UpdateTransforms();
    for (const char* name : kLandscapeObjects)
        scene->AddExcludedStaticObject(name);
    if (scene->GetOctree())
        scene->GetOctree()->BuildTree();
    if (GeomObject* landscape = scene->GetGeomObject("Landscape03"))
        landscape->SetVisible(false, true);

    LogPrintf(&g_Log, "Init units\n");
    InitUnits();
    if (m_Quality.m_bUseBoids) {
        LogPrintf(&g_Log, "Init boids\n");
        InitBoids();
    }
    InitBridgeVolumes();
    if (m_Quality.m_bUseProjectionShadows) {
        LogPrintf(&g_Log, "Init projection shadows\n");
        InitProjectionShadows();
    }
    if (m_Quality.m_bUseGlow) {
        LogPrintf(&g_Log, "Init glow\n");
        InitGlow();
    }
    LogPrintf(&g_Log, "Init cameras\n");
    InitCameras();
    LogPrintf(&g_Log, "Init sounds\n");
    InitSceneSounds();
    LogPrintf(&g_Log, "Init water\n");
    InitWater();
    LogPrintf(&g_Log, "Init skybox\n");
    LoadSkybox();
    LogPrintf(&g_Log, "Init skybox rotation\n");
    InitSkyboxRotation();
    LogPrintf(&g_Log, "Init environment-specular objects\n");
    InitEnvSpecMaterials();
    if (m_Quality.m_bUseLeaves) {
        LogPrintf(&g_Log, "Init leaves\n");
        InitLeaves();
    }
    // The suns are drawn additively without writing depth or taking fog.
    for (const char* name : {"bb_Sun01", "bb_Sun02"}) {
        if (GeomObject* sun = scene->GetGeomObject(name)) {
            sun->SetZWrite(FALSE);
            sun->EnableAlphaBlend();
            sun->SetSrcBlend(D3DBLEND_SRCALPHA);
            sun->SetDestBlend(D3DBLEND_ONE);
            sun->SetFogEnable(false);
        }
    }
    if (m_Quality.m_bUseLensFlares) {
        LogPrintf(&g_Log, "Init lens flares\n");
        InitLensFlares();
    }
    LogPrintf(&g_Log, "Init grass\n");
    InitGrass();
    HideListedObjects();
    InitShadowBoxes();
    InitSmoke();
    if (GeomObject* flag = scene->GetGeomObject("Flag01"))
        flag->StartMeshAnimation(static_cast<std::uint32_t>(flag->GetMeshAnimationStart()),
                                 static_cast<std::uint32_t>(flag->GetMeshAnimationEnd()), 0, 1.0f, -1, false);
    InitFlames();
    InitSeaGlints();
    if (m_Host.m_pTuning)
        scene->InitTuning(m_Host.m_pTuning, "Scene.");
    InitLights();
    InitRaven();
    InitRope();
    return total;
}

void CProductScene::ReleaseProductSceneResources()
{
    ReleaseScenePartResources();
    Platform::ReleaseAndClear(m_pEnvironmentCube);
    Platform::ReleaseAndClear(m_pSpecularCube);
}
