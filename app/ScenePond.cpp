#include "ScenePond.h"

#include "ProductScene.h"

#include "SpecialEffects/BlurRender.h"
#include "Graphics/DXUtil.h"
#include "Graphics/FrustumPlanes.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/TextureMixer.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Unknown.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/OccluderSet.h"
#include "Scene/OctreeManager.h"
#include "Scene/Material.h"
#include "Scene/RenderQueue.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/StringsFile.h"
#include "Utils/TuningControl.h"
#include "Platform/D3D9/D3D9PerfScope.h"

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

std::array<D3DXVECTOR3, 8> BoxCorners(const D3DXVECTOR3& a, const D3DXVECTOR3& b)
{
    return {D3DXVECTOR3(a.x, a.y, a.z), D3DXVECTOR3(b.x, a.y, a.z), D3DXVECTOR3(a.x, b.y, a.z),
            D3DXVECTOR3(b.x, b.y, a.z), D3DXVECTOR3(a.x, a.y, b.z), D3DXVECTOR3(b.x, a.y, b.z),
            D3DXVECTOR3(a.x, b.y, b.z), D3DXVECTOR3(b.x, b.y, b.z)};
}

// No plane of the frustum has every corner behind it (a box may pass that
// is still outside, near an edge: enough for deciding what to skip).
bool CornersMeetFrustum(const std::array<D3DXVECTOR3, 8>& corners, const FrustumPlanes& frustum)
{
    return std::all_of(frustum.begin(), frustum.end(), [&](const D3DXPLANE& plane) {
        return std::any_of(corners.begin(), corners.end(),
                           [&](const D3DXVECTOR3& c) { return D3DXPlaneDotCoord(&plane, &c) > 0.0f; });
    });
}

// A tuned size or amount as an integer (truncated); nonsense is 0.
int TunedInt(float value)
{
    return value > -2.0e9f && value < 2.0e9f ? static_cast<int>(value) : 0;
}

UINT TunedSize(float value)
{
    const int size = TunedInt(value);
    return size > 0 ? static_cast<UINT>(size) : 0u;
}

// The first texture of the diffuse map of the first part's material.
IDirect3DTexture9* FirstDiffuseTexture(GeomObject* object, DiffuseMap** mapOut = nullptr)
{
    if (!object || object->GetNumMeshes() == 0 || !object->GetMesh(0))
        return nullptr;
    auto* material = dynamic_cast<Material*>(object->GetMesh(0)->GetMaterial());
    DiffuseMap* map = material ? material->GetDiffuseMap() : nullptr;
    if (mapOut)
        *mapOut = map;
    if (!map || map->GetTextures().empty() || !map->GetTextures().front())
        return nullptr;
    IDirect3DBaseTexture9* base = map->GetTextures().front();
    if (base->GetType() != D3DRTYPE_TEXTURE)
        return nullptr;
    return static_cast<IDirect3DTexture9*>(base);
}

void RemoveFromRenderQueue(Scene& scene, const char* name)
{
    if (GeomObject* object = scene.GetGeomObject(name))
        scene.GetRenderQueue().Remove(object);
}

} // namespace

CScenePond::CScenePond(ProductSceneHost& host) : m_Host(host) {}

CScenePond::~CScenePond() { Release(); }

float CScenePond::Tuned(const std::string& path) const
{
    return m_Host.m_pTuning ? m_Host.m_pTuning->GetValue(path) : 0.0f;
}

void CScenePond::Release()
{
    m_pTextureMixer.reset();
    m_pReflectionBlur.reset();
    Platform::ReleaseAndClear(m_pMixerTexture);
    m_pMixerSource = nullptr;
    m_pMixerMap = nullptr;
    Platform::ReleaseAndClear(m_pBumpTexture);
    Platform::ReleaseAndClear(m_pPondEnvironmentCube);
    for (CRenderToTexture& target : m_Targets)
        target.ReleaseTextures();
    m_bSpecularTargetReady = false;
    m_bReflectionTargetReady = false;
    m_UnderWaterObjects.clear();
    m_AboveWaterObjects.clear();
    m_SpecularObjects.clear();
    m_SpecularOccluders.clear();
    m_pPondSurfaceObject = nullptr;
    m_pMixerSurfaceObject = nullptr;
}

HRESULT CScenePond::CreatePondTargets(bool lowQuality)
{
    const std::string quality = lowQuality ? ".LowQuality" : "";
    const UINT refractionWidth = TunedSize(Tuned("Pond.RefractionTexture" + quality + ".Width"));
    const UINT refractionHeight = TunedSize(Tuned("Pond.RefractionTexture" + quality + ".Height"));
    const UINT reflectionWidth = TunedSize(Tuned("Pond.ReflectionTexture" + quality + ".Width"));
    const UINT reflectionHeight = TunedSize(Tuned("Pond.ReflectionTexture" + quality + ".Height"));
    const UINT depthWidth = TunedSize(Tuned("Pond.DepthTexture" + quality + ".Width"));
    const UINT depthHeight = TunedSize(Tuned("Pond.DepthTexture" + quality + ".Height"));
    m_Pond.SetDepthTextureSize(depthWidth, depthHeight);

    IDirect3DDevice9* device = m_Host.m_pDevice;
    // A size of 0 would mean the back buffer's; a tuned 0 is no target.
    if (!device || !refractionWidth || !refractionHeight || !reflectionWidth || !reflectionHeight)
        return E_FAIL;
    HRESULT hr = m_Targets[kRefraction].Init(device, true, refractionWidth, refractionHeight);
    if (FAILED(hr))
        return hr;
    hr = m_Targets[kReflection].Init(device, true, reflectionWidth, reflectionHeight);
    if (FAILED(hr)) {
        m_Targets[kRefraction].ReleaseTextures();
        return hr;
    }
    hr = m_Targets[kSpecular].Init(device, false, reflectionWidth, reflectionHeight);
    if (FAILED(hr)) {
        m_Targets[kRefraction].ReleaseTextures();
        m_Targets[kReflection].ReleaseTextures();
        return hr;
    }
    hr = m_Pond.CreateDepthTexture();
    if (FAILED(hr)) {
        for (CRenderToTexture& target : m_Targets)
            target.ReleaseTextures();
        return hr;
    }
    m_bReflectionTargetReady = true;
    m_bSpecularTargetReady = true;
    return S_OK;
}

void CScenePond::Init(int& waterMode)
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    if (m_Host.m_pTuning) {
        m_pClipPlaneShift = &m_Host.m_pTuning->GetValue("Pond.ClipPlaneShift");
        m_pReflectionTotalBlur = &m_Host.m_pTuning->GetValue("Pond.ReflectionTexture.Smooth.TotalBlur");
    }

    if (waterMode != 0) {
        m_pPondSurfaceObject = scene->GetGeomObject("Water01");
        if (!m_pPondSurfaceObject) {
            // The mixer water needs no pond surface.
            LogPrintf(&g_Log, "SCENE: no pond surface \"Water01\"; the pond is drawn as plain water\n");
            waterMode = 0;
        }
    }
    if (waterMode != 0) {
        m_Pond.SetWaterObject(m_pPondSurfaceObject);
        m_Pond.SetEffectFileName("DunmarshWater.fx");
        Platform::ReleaseAndClear(m_pBumpTexture);
        m_pBumpTexture = DXUtil::LoadTextureFromStorage("Bump.dds");
        m_Pond.SetBumpTexture(m_pBumpTexture);

        HRESULT hr = E_FAIL;
        if (waterMode == 2)
            hr = CreatePondTargets(false);
        if (FAILED(hr))
            hr = CreatePondTargets(true);
        if (FAILED(hr)) {
            LogPrintf(&g_Log, "Pond render targets could not be made; the pond is drawn as plain water\n");
            waterMode = 0;
        }
        if (m_bReflectionTargetReady) {
            // Smoothing targets larger than the reflection they smooth only
            // multiply the smoothing's pixels (its spread is in texture
            // units, so the picture stays): the low-quality reflection is
            // smoothed at its own size.
            const CRenderToTexture& reflection = m_Targets[kReflection];
            const int tuned = TunedInt(Tuned("Pond.ReflectionTexture.Smooth.Size"));
            const int height = std::min(tuned, int(reflection.GetHeight()));
            const int width = std::min(tuned, int(reflection.GetWidth()));
            m_pReflectionBlur = std::make_unique<CRandomBlur>(m_Host.m_pDevice, m_Targets[kReflection].GetTexture(),
                                                              height, width, false);
            m_pReflectionBlur->SetTotalBlur(m_pReflectionTotalBlur ? TunedInt(*m_pReflectionTotalBlur) : 0);
        }
    }

    std::vector<std::string> underWater;
    std::vector<std::string> aboveWater;
    LoadStringsFile("underwater.txt", underWater);
    LoadStringsFile("abovewater.txt", aboveWater);
    for (const std::string& name : underWater) {
        if (GeomObject* object = scene->GetGeomObject(name)) {
            m_UnderWaterObjects.push_back(object);
            m_Pond.AddDepthObject(object);
        }
    }
    for (const std::string& name : aboveWater)
        if (GeomObject* object = scene->GetGeomObject(name))
            m_AboveWaterObjects.push_back(object);
    // Expressions; a line that is none is logged and matches nothing.
    m_SpecularObjects = CollectGeomObjectsFromList("SpecularObjects.txt", *scene);
    m_SpecularOccluders = CollectGeomObjectsFromList("SpecularOccluders.txt", *scene);

    m_pOccluderMaterial.reset(CreateDefaultMaterial());
    m_pMixerSurfaceObject = scene->GetGeomObject("Water02");

    if (waterMode == 0) {
        RemoveFromRenderQueue(*scene, "Snow_horizon01");
        RemoveFromRenderQueue(*scene, "Water01");
        InitTextureMixer();
    } else {
        RemoveFromRenderQueue(*scene, "Bottom01");
    }
    // The frame draws it itself after the mixer (mode 0), or never.
    if (m_pMixerSurfaceObject)
        scene->GetRenderQueue().Remove(m_pMixerSurfaceObject);

    if (waterMode == 0)
        return;
    Platform::ReleaseAndClear(m_pPondEnvironmentCube);
    m_pPondEnvironmentCube = DXUtil::LoadCubeTextureFromStorage("Environment.dds");
    m_Pond.SetDiffuseTexture(FirstDiffuseTexture(m_pPondSurfaceObject));
    m_Pond.SetRefractionTexture(m_Targets[kRefraction].GetTexture());
    m_Pond.SetEnvironmentTexture(m_pPondEnvironmentCube);
    m_Pond.SetSpecularTexture(m_Targets[kSpecular].GetTexture());
    // The smoothing draws, which belongs in the frame's device scene: until
    // the first reflection pass hands over its output, the pond samples the
    // unsmoothed reflection.
    m_Pond.SetReflectionTexture(m_bReflectionTargetReady ? m_Targets[kReflection].GetTexture() : nullptr);
    // The pond draws the surface itself from its own copy.
    scene->RemoveObject(m_pPondSurfaceObject);
    m_Pond.SetUseEnvironmentTexture(Tuned("Pond.UseEnvironmentTexture") != 0.0f);
    m_Pond.SetUseSimpleDiffuseWater(Tuned("Pond.UseSimpleDiffuseWater") != 0.0f);
    m_Pond.SetUsePixelShaders(Tuned("Pond.UsePixelShaders") != 0.0f);
    m_Pond.SetUsePlanarReflection(Tuned("Pond.UsePlanarReflectionTexture") != 0.0f);
    m_Pond.SetUseDepthTexture(Tuned("Pond.UseDepthTexture") != 0.0f);
    m_Pond.SetLowQuality(waterMode == 1 ? 1 : 0);
    // The depth texture is read where the water is, as the passes' textures.
    m_Pond.SetDepthViewNarrowing([this] { NarrowToSurface(); });
    m_Pond.Init("Pond", m_Host.m_pTuning, true);
}

void CScenePond::InitTextureMixer()
{
    DiffuseMap* map = nullptr;
    IDirect3DTexture9* source = FirstDiffuseTexture(m_pMixerSurfaceObject, &map);
    if (!source || !map) {
        LogPrintf(&g_Log, "SCENE: no textured plain water \"Water02\"; the pond has no water surface\n");
        return;
    }
    D3DSURFACE_DESC desc{};
    if (FAILED(source->GetLevelDesc(0, &desc)))
        return;
    Platform::ReleaseAndClear(m_pMixerTexture);
    if (FAILED(D3DXCreateTexture(m_Host.m_pDevice, desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                                 D3DPOOL_DEFAULT, &m_pMixerTexture))) {
        m_pMixerTexture = nullptr;
        return;
    }
    m_pMixerSource = source;
    m_pMixerMap = map;
    m_MixerSourceDesc = desc;
    m_bMixerTargetFailed = false;
    m_pTextureMixer = std::make_unique<TextureMixer>(source, source, m_pMixerTexture, 1.0f, 1.0f);
    m_pTextureMixer->SetMixMode(TunedInt(Tuned("Pond.TextureMixer.MixMode")));
    ApplyTextureMixerSpeeds();
    map->ClearTextures();
    map->AddTexture(m_pMixerTexture);
}

bool CScenePond::CreateMixerTarget()
{
    const D3DSURFACE_DESC& desc = m_MixerSourceDesc;
    IDirect3DTexture9* target = nullptr;
    if (!m_Host.m_pDevice ||
        FAILED(D3DXCreateTexture(m_Host.m_pDevice, desc.Width, desc.Height, 1, D3DUSAGE_RENDERTARGET, desc.Format,
                                 D3DPOOL_DEFAULT, &target)) ||
        !target) {
        // Tried again every frame; told once.
        if (!m_bMixerTargetFailed)
            LogPrintf(&g_Log, "Error: the plain water's mixer target (%ux%u) could not be made again after a device "
                              "reset; the water is drawn unmixed\n",
                      desc.Width, desc.Height);
        m_bMixerTargetFailed = true;
        return false;
    }
    m_bMixerTargetFailed = false;
    m_pMixerTexture = target;
    m_pTextureMixer->SetTargetTexture(m_pMixerTexture);
    m_pMixerMap->ClearTextures();
    m_pMixerMap->AddTexture(m_pMixerTexture);
    return true;
}

void CScenePond::OnDeviceLost()
{
    if (!m_pMixerTexture)
        return;
    // The mixer lets go of its own reference; "Water02" shows its own
    // texture until the next mixer frame makes a new target.
    if (m_pMixerMap) {
        m_pMixerMap->ClearTextures();
        if (m_pMixerSource)
            m_pMixerMap->AddTexture(m_pMixerSource);
    }
    Platform::ReleaseAndClear(m_pMixerTexture);
}

void CScenePond::ApplyTextureMixerSpeeds()
{
    if (!m_pTextureMixer)
        return;
    m_pTextureMixer->m_MoveSpeed1[0] = Tuned("Pond.TextureMixer.MoveSpeed1.x");
    m_pTextureMixer->m_MoveSpeed1[1] = Tuned("Pond.TextureMixer.MoveSpeed1.y");
    m_pTextureMixer->m_MoveSpeed2[0] = Tuned("Pond.TextureMixer.MoveSpeed2.x");
    m_pTextureMixer->m_MoveSpeed2[1] = Tuned("Pond.TextureMixer.MoveSpeed2.y");
}

D3DXMATRIX CScenePond::WidenedProjection(const D3DXMATRIX& projection) const
{
    D3DXMATRIX widened = projection;
    widened._11 *= Tuned("Pond.All.ProjectionScale.x");
    widened._22 *= Tuned("Pond.All.ProjectionScale.y");
    widened._33 *= Tuned("Pond.All.ProjectionScale.z");
    return widened;
}

D3DXMATRIX CScenePond::WidenCameraProjection()
{
    Camera* camera = m_Host.m_pMainScene ? m_Host.m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera) {
        D3DXMATRIX identity;
        D3DXMatrixIdentity(&identity);
        return identity;
    }
    // Into the camera itself, so every Apply inside the pass (the sky's
    // too) keeps it and the meshes cull against the wider frustum.
    const D3DXMATRIX saved = camera->GetProjectionMatrix();
    camera->SetProjectionMatrix(WidenedProjection(saved));
    camera->Apply(m_Host.m_pDevice);
    return saved;
}

void CScenePond::ApplyCamera()
{
    if (Camera* camera = m_Host.m_pMainScene ? m_Host.m_pMainScene->GetCurrentCamera() : nullptr)
        camera->Apply(m_Host.m_pDevice);
}

void CScenePond::CullForCurrentView()
{
    Scene* scene = m_Host.m_pMainScene;
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;
    const FrustumPlanes& frustum = Camera::GetCurrentFrustum();
    if (COctreeManager* octree = scene->GetOctree())
        octree->UpdateVisibility(frustum);
    D3DXMATRIX inverse;
    if (OccluderSet* occluders = scene->GetOccluderSet();
        occluders && D3DXMatrixInverse(&inverse, nullptr, &camera->GetViewMatrix()))
        occluders->Update(camera, frustum, D3DXVECTOR3(inverse._41, inverse._42, inverse._43));
}

void CScenePond::RestoreProjection(const D3DXMATRIX& saved)
{
    // Not applied: the next pass, or the scene's own drawing, applies the
    // camera again.
    if (Camera* camera = m_Host.m_pMainScene ? m_Host.m_pMainScene->GetCurrentCamera() : nullptr)
        camera->SetProjectionMatrix(saved);
}

void CScenePond::SetWaterReflection(bool on)
{
    Camera* camera = m_Host.m_pMainScene ? m_Host.m_pMainScene->GetCurrentCamera() : nullptr;
    if (!camera || !m_pPondSurfaceObject)
        return;
    if (on) {
        D3DXPLANE plane;
        const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
        D3DXPlaneFromPointNormal(&plane, m_pPondSurfaceObject->GetPosition(), &up);
        camera->SetReflectionPlane(plane);
    }
    camera->SetReflectionMode(on);
}

void CScenePond::RenderRefraction(const ObjectListRenderer& renderList)
{
    if (!m_Pond.GetUseRefraction() || !m_pPondSurfaceObject || FAILED(m_Targets[kRefraction].Begin(true)))
        return;
    const D3DXMATRIX saved = WidenCameraProjection();
    m_Host.m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000u, 1.0f, 0);
    const D3DXVECTOR3& p = *m_pPondSurfaceObject->GetPosition();
    const D3DXVECTOR3 below(p.x, p.y, p.z - (m_pClipPlaneShift ? *m_pClipPlaneShift : 0.0f));
    const D3DXVECTOR3 up(0.0f, 0.0f, 1.0f);
    D3DXPlaneFromPointNormal(&m_ReflectionClipPlane, &below, &up);
    ApplyCamera();
    NarrowToSurface();
    CullForCurrentView();
    // Seen from above, whatever lies higher than the clip shift over the
    // water is in front of the surface wherever it covers it, so it hides the
    // water itself in the picture; what the ripples move into view next to it
    // is read with the depth pass's depth there, which has left it out too.
    const float shift = m_pClipPlaneShift ? *m_pClipPlaneShift : 0.0f;
    const D3DXPLANE notHigher(0.0f, 0.0f, -1.0f, p.z + shift);
    const D3DXMATRIX* view = CResourceManager::GetInstance()->GetTransform(D3DTS_VIEW);
    D3DXMATRIX inverse;
    if (view && D3DXMatrixInverse(&inverse, nullptr, view) && inverse._43 > p.z + shift)
        Camera::SetCurrentCullPlane(&notHigher);
    renderList(m_UnderWaterObjects);
    Camera::SetCurrentCullPlane(nullptr);
    m_Targets[kRefraction].End();
    RestoreProjection(saved);
    // A device reset gives the target a new texture, and the pond lets go of
    // the old one: hand the current one over every frame.
    m_Pond.SetRefractionTexture(m_Targets[kRefraction].GetTexture());
}

void CScenePond::RenderReflection(const ObjectListRenderer& renderList, const SkyRenderer& renderSky)
{
    if (!m_Pond.GetUsePlanarReflection() || !m_bReflectionTargetReady ||
        FAILED(m_Targets[kReflection].Begin(true)))
        return;
    CResourceManager* states = CResourceManager::GetInstance();
    const D3DXMATRIX saved = WidenCameraProjection();
    SetWaterReflection(true);
    m_Host.m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0x00000000u, 1.0f, 0);
    // Mirrored now.
    ApplyCamera();
    CullForCurrentView();
    renderSky();
    // The sky applied the camera again.
    const std::optional<ClipRect> read = NarrowToSurface();
    CullForCurrentView();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    states->SetClipPlane(0, &m_ReflectionClipPlane.a);
    // What the clip plane would remove whole is not sent at all.
    Camera::SetCurrentCullPlane(&m_ReflectionClipPlane);
    renderList(m_AboveWaterObjects);
    Camera::SetCurrentCullPlane(nullptr);
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    m_Targets[kReflection].End();
    SetWaterReflection(false);
    if (m_pReflectionBlur) {
        // A device reset makes the reflection target a new texture.
        m_pReflectionBlur->SetSourceTexture(m_Targets[kReflection].GetTexture());
        m_pReflectionBlur->SetTotalBlur(m_pReflectionTotalBlur ? TunedInt(*m_pReflectionTotalBlur) : 0);
        // Smoothed only where the water reads it. A steep look at choppy
        // water can throw a read past the culling's margin; there it finds
        // the pass's sky rather than black, so the smoothing reaches further.
        if (read) {
            const ClipRect wide = {std::max(read->left - kSmoothExtraMargin, -1.0f),
                                   std::max(read->bottom - kSmoothExtraMargin, -1.0f),
                                   std::min(read->right + kSmoothExtraMargin, 1.0f),
                                   std::min(read->top + kSmoothExtraMargin, 1.0f)};
            m_pReflectionBlur->SetNeededRects(
                {PixelRect(wide, m_pReflectionBlur->GetWidth(), m_pReflectionBlur->GetHeight())});
        }
        else
            m_pReflectionBlur->ClearNeededRects();
        // The pond samples the current output, which moves between the
        // blur's targets when its amount changes.
        D3DPERF_ScopedEvent event("Smoothing");
        m_Pond.SetReflectionTexture(m_pReflectionBlur->Render());
    }
    RestoreProjection(saved);
}

void CScenePond::RenderSpecular(const ObjectListRenderer& renderList)
{
    if (!m_bSpecularTargetReady || FAILED(m_Targets[kSpecular].Begin(true)))
        return;
    CResourceManager* states = CResourceManager::GetInstance();
    SetWaterReflection(true);
    const D3DXMATRIX saved = WidenCameraProjection();
    NarrowToSurface();
    CullForCurrentView();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 1);
    states->SetClipPlane(0, &m_ReflectionClipPlane.a);
    Camera::SetCurrentCullPlane(&m_ReflectionClipPlane);
    renderList(m_SpecularObjects);
    RenderSpecularOccluders();
    Camera::SetCurrentCullPlane(nullptr);
    m_Targets[kSpecular].End();
    states->SetRenderState(D3DRS_CLIPPLANEENABLE, 0);
    SetWaterReflection(false);
    RestoreProjection(saved);
    // As for the refraction: the texture of the target as it is now.
    m_Pond.SetSpecularTexture(m_Targets[kSpecular].GetTexture());
}

void CScenePond::RenderSpecularOccluders()
{
    CResourceManager* states = CResourceManager::GetInstance();
    states->PushStates();
    states->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    states->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    states->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    states->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    states->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    for (GeomObject* object : m_SpecularOccluders) {
        for (unsigned part = 0; part < object->GetNumMeshes(); ++part) {
            Mesh* mesh = object->GetMesh(part);
            if (!mesh)
                continue;
            IMeshMaterial* own = mesh->GetMaterial();
            mesh->SetMaterial(m_pOccluderMaterial.get());
            // A hidden object is not drawn, so it does not hide the highlight.
            object->RenderPart(m_Host.m_pDevice, part);
            mesh->SetMaterial(own);
        }
    }
    states->PopStates();
}

void CScenePond::RenderSurface()
{
    if (!m_pPondSurfaceObject || !m_Host.m_pMainScene)
        return;
    CResourceManager* states = CResourceManager::GetInstance();
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    m_Pond.SetCamera(m_Host.m_pMainScene->GetCurrentCamera());
    m_Pond.Render();
    states->PopStates();
}

void CScenePond::BuildSurfacePieces(const Mesh& mesh)
{
    m_SurfacePieces.clear();
    m_pSurfacePiecesOf = &mesh;
    const std::vector<BYTE>& vertices = mesh.GetVertexData();
    const std::vector<std::uint32_t>& indices = mesh.GetIndexData();
    const UINT stride = mesh.GetStride();
    if (stride < sizeof(D3DXVECTOR3) || vertices.size() < stride || indices.size() < 3)
        return;
    const D3DXMATRIX& world = m_pPondSurfaceObject->GetWorldMatrix();
    std::vector<D3DXVECTOR3> points(vertices.size() / stride);
    D3DXVECTOR3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (std::size_t i = 0; i < points.size(); ++i) {
        std::memcpy(&points[i], vertices.data() + i * stride, sizeof(D3DXVECTOR3));
        D3DXVec3TransformCoord(&points[i], &points[i], &world);
        D3DXVec3Minimize(&lo, &lo, &points[i]);
        D3DXVec3Maximize(&hi, &hi, &points[i]);
    }
    // Faces go to a grid cell over the ground plane by their middle; each
    // cell's box holds its faces whole.
    constexpr int kCells = 8;
    const auto cellOf = [](float value, float low, float high) {
        return high > low ? std::clamp(int((value - low) / (high - low) * float(kCells)), 0, kCells - 1) : 0;
    };
    std::vector<SurfacePiece> cells(kCells * kCells, SurfacePiece{D3DXVECTOR3(FLT_MAX, FLT_MAX, FLT_MAX),
                                                                  D3DXVECTOR3(-FLT_MAX, -FLT_MAX, -FLT_MAX)});
    for (std::size_t face = 0; face + 2 < indices.size(); face += 3) {
        if (indices[face] >= points.size() || indices[face + 1] >= points.size() || indices[face + 2] >= points.size())
            continue;
        const D3DXVECTOR3& a = points[indices[face]];
        const D3DXVECTOR3& b = points[indices[face + 1]];
        const D3DXVECTOR3& c = points[indices[face + 2]];
        SurfacePiece& cell = cells[std::size_t(cellOf((a.x + b.x + c.x) / 3.0f, lo.x, hi.x) * kCells +
                                               cellOf((a.y + b.y + c.y) / 3.0f, lo.y, hi.y))];
        for (const D3DXVECTOR3* p : {&a, &b, &c}) {
            D3DXVec3Minimize(&cell.lo, &cell.lo, p);
            D3DXVec3Maximize(&cell.hi, &cell.hi, p);
        }
    }
    for (const SurfacePiece& cell : cells)
        if (cell.lo.x <= cell.hi.x)
            m_SurfacePieces.push_back(cell);
}

bool CScenePond::IsSurfaceInView()
{
    Mesh* mesh = m_pPondSurfaceObject && m_pPondSurfaceObject->GetNumMeshes() > 0 ? m_pPondSurfaceObject->GetMesh(0)
                                                                                   : nullptr;
    if (!mesh)
        return true;
    const FrustumPlanes& frustum = Camera::GetCurrentFrustum();
    if (!mesh->IsBoxInPlanes(frustum.data()))
        return false;
    // A long river's box reaches into most views; its pieces tell better.
    if (m_pSurfacePiecesOf != mesh)
        BuildSurfacePieces(*mesh);
    if (m_SurfacePieces.empty())
        return true;
    return std::any_of(m_SurfacePieces.begin(), m_SurfacePieces.end(), [&](const SurfacePiece& piece) {
        const std::array<D3DXVECTOR3, 8> corners = BoxCorners(piece.lo, piece.hi);
        return CornersMeetFrustum(corners, frustum);
    });
}

std::optional<CScenePond::ClipRect> CScenePond::NarrowToSurface()
{
    // The passes' textures are read only where the water is on the screen
    // (a surface point maps to the same place in the mirrored view), so what
    // lies wholly outside the water's screen rectangle, with a margin for
    // the ripples' displacement and the smoothing, is never seen.
    if (m_SurfacePieces.empty())
        return std::nullopt;
    const D3DXMATRIX* view = CResourceManager::GetInstance()->GetTransform(D3DTS_VIEW);
    const D3DXMATRIX* projection = CResourceManager::GetInstance()->GetTransform(D3DTS_PROJECTION);
    D3DXMATRIX m;
    D3DXMatrixMultiply(&m, view, projection);
    const FrustumPlanes& frustum = Camera::GetCurrentFrustum();
    float lo[2] = {1.0f, 1.0f}, hi[2] = {-1.0f, -1.0f};
    bool any = false;
    for (const SurfacePiece& piece : m_SurfacePieces) {
        const std::array<D3DXVECTOR3, 8> corners = BoxCorners(piece.lo, piece.hi);
        const bool seen = CornersMeetFrustum(corners, frustum);
        if (!seen)
            continue;
        for (const D3DXVECTOR3& c : corners) {
            D3DXVECTOR4 clip;
            D3DXVec3Transform(&clip, &c, &m);
            // A piece reaching behind the eye has no rectangle: the whole view stays.
            if (!(clip.w > 1e-4f))
                return std::nullopt;
            const float x = clip.x / clip.w, y = clip.y / clip.w;
            lo[0] = std::min(lo[0], x);
            hi[0] = std::max(hi[0], x);
            lo[1] = std::min(lo[1], y);
            hi[1] = std::max(hi[1], y);
            any = true;
        }
    }
    if (!any)
        return std::nullopt;
    for (int axis = 0; axis < 2; ++axis) {
        lo[axis] = std::max(lo[axis] - kReadMargin, -1.0f);
        hi[axis] = std::min(hi[axis] + kReadMargin, 1.0f);
    }
    // Clip x >= lo * w, x <= hi * w, and the same for y, from the matrix's
    // columns; near and far stay.
    const auto column = [&](int c) { return D3DXVECTOR4(m(0, c), m(1, c), m(2, c), m(3, c)); };
    const D3DXVECTOR4 cx = column(0), cy = column(1), cw = column(3);
    const auto plane = [](const D3DXVECTOR4& v) { return D3DXPLANE(v.x, v.y, v.z, v.w); };
    FrustumPlanes narrowed = frustum;
    narrowed[kFrustumLeft] = plane(cx - cw * lo[0]);
    narrowed[kFrustumRight] = plane(cw * hi[0] - cx);
    narrowed[kFrustumBottom] = plane(cy - cw * lo[1]);
    narrowed[kFrustumTop] = plane(cw * hi[1] - cy);
    Camera::NarrowCurrentFrustum(narrowed);
    return ClipRect{lo[0], lo[1], hi[0], hi[1]};
}

RECT CScenePond::PixelRect(const ClipRect& rect, int width, int height)
{
    // Clip y runs up, pixel rows down; a pixel more each way for the
    // bilinear read.
    const float w = float(width), h = float(height);
    const RECT pixels = {LONG(std::floor((rect.left * 0.5f + 0.5f) * w)) - 1,
                         LONG(std::floor((0.5f - rect.top * 0.5f) * h)) - 1,
                         LONG(std::ceil((rect.right * 0.5f + 0.5f) * w)) + 1,
                         LONG(std::ceil((0.5f - rect.bottom * 0.5f) * h)) + 1};
    return {std::clamp<LONG>(pixels.left, 0, width), std::clamp<LONG>(pixels.top, 0, height),
            std::clamp<LONG>(pixels.right, 0, width), std::clamp<LONG>(pixels.bottom, 0, height)};
}

void CScenePond::Render(const ObjectListRenderer& renderList, const SkyRenderer& renderSky)
{
    if (!m_pPondSurfaceObject || !m_Host.m_pMainScene || !m_Host.m_pMainScene->GetCurrentCamera())
        return;
    // The passes only fill textures the surface samples, and the surface is
    // drawn from this camera: with none of it in view they are not needed
    // (each pass resubmits its whole list, the largest share of the frame's
    // geometry). The water's motion keeps going.
    ApplyCamera();
    if (!IsSurfaceInView()) {
        CullForCurrentView();
        m_Pond.AdvanceBumpOffsets();
        return;
    }
    {
        D3DPERF_ScopedEvent event("Refraction");
        RenderRefraction(renderList);
    }
    {
        D3DPERF_ScopedEvent event("Reflection");
        RenderReflection(renderList, renderSky);
    }
    {
        D3DPERF_ScopedEvent event("Specular");
        RenderSpecular(renderList);
    }
    // The surface's depth pass draws from the camera itself.
    ApplyCamera();
    CullForCurrentView();
    {
        D3DPERF_ScopedEvent event("Surface");
        RenderSurface();
    }
    // The depth pass narrowed the published frustum; the scene's own drawing
    // starts from the whole view.
    ApplyCamera();
}

void CScenePond::RenderTextureMixer()
{
    // After a device reset the mixer needs a new target.
    if (m_pTextureMixer && m_pMixerMap && !m_pMixerTexture)
        CreateMixerTarget();
    if (m_pTextureMixer && m_pMixerTexture)
        m_pTextureMixer->Render(m_Host.m_pDevice);
    if (m_pMixerSurfaceObject)
        for (unsigned part = 0; part < m_pMixerSurfaceObject->GetNumMeshes(); ++part)
            m_pMixerSurfaceObject->RenderPart(m_Host.m_pDevice, part);
}
