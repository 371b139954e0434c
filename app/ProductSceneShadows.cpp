// The town's projection shadows and shadow boxes (see SceneShadows.h).
#include "SceneShadows.h"

#include "ProductScene.h"
#include "ColourBytes.h"

#include "SpecialEffects/BlurRender.h"
#include "Graphics/Mesh.h"
#include "SpecialEffects/ProjectionShadows.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/ShadowVolumesControl.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/Scene.h"
#include "Scene/ObjectNameIterator.h"
#include "Units/Unit.h"
#include "Utils/FormatString.h"
#include "Utils/Log.h"
#include "Utils/StringsFile.h"
#include "Platform/D3D9/D3D9PerfScope.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

constexpr const char* kBridgeVolumePattern = "Bridge_volume.*";
constexpr const char* kShadowBoxPattern = "Shadow_[bB]ox\\d+";
constexpr const char* kHatPattern = "Unit_hat.*";
constexpr const char* kShadowCameraName = "Cam_shadow01";
constexpr const char* kReceiverList = "shadowed.txt";
constexpr const char* kReceiverSuffix = "ShadowedObject";
// A face this close to horizontal is a floor or roof and bounds nothing.
constexpr float kUprightLimit = 0.1f;
// The silhouette colour's neutral level: the clear grey, so a faded-out
// unit leaves the projected texture as it was.
constexpr float kNeutralGrey = 0.499f;

// Visible flag of the object and of its geometry children (and below them).
void ShowWithChildren(GeomObject* object, bool visible)
{
    object->SetVisible(visible, false);
    for (Object* child : object->GetChildren())
        if (child->GetType() == Object::kTypeGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

// The receiver copies are drawn by the projection only; the scene's own
// pass already drew the originals.
void RemoveFromRenderQueue(Scene& scene, GeomObject* object)
{
    scene.GetRenderQueue().Remove(object);
    for (Object* child : object->GetChildren())
        if (child->GetType() == Object::kTypeGeomObject)
            RemoveFromRenderQueue(scene, static_cast<GeomObject*>(child));
}

// The plane of one face mesh: through its first vertex, facing into the
// volume. False for a floor, a roof or a mesh without position and normal.
bool FacePlane(const GeomObject& object, const Mesh& mesh, D3DXPLANE& plane, bool& badFormat)
{
    badFormat = false;
    const DWORD fvf = mesh.GetFVF();
    const std::vector<BYTE>& data = mesh.GetVertexData();
    // Position then normal, 24 bytes: only a plain XYZ position is followed
    // directly by the normal.
    if ((fvf & D3DFVF_POSITION_MASK) != D3DFVF_XYZ || (fvf & D3DFVF_NORMAL) == 0 || mesh.GetStride() < 24 ||
        data.size() < 24) {
        badFormat = true;
        return false;
    }
    float floats[6];
    std::memcpy(floats, data.data(), sizeof floats);
    const D3DXVECTOR3 position(floats[0], floats[1], floats[2]);
    const D3DXVECTOR3 normal(floats[3], floats[4], floats[5]);
    D3DXVECTOR3 worldPosition, worldNormal;
    D3DXVec3TransformCoord(&worldPosition, &position, &object.GetWorldMatrix());
    D3DXVec3TransformNormal(&worldNormal, &normal, &object.GetWorldMatrix());
    D3DXVec3Normalize(&worldNormal, &worldNormal);
    if (!(std::fabs(worldNormal.z) < kUprightLimit))
        return false;
    const D3DXVECTOR3 inward = -worldNormal;
    D3DXPlaneFromPointNormal(&plane, &worldPosition, &inward);
    return true;
}

} // namespace

CSceneShadows::CSceneShadows(ProductSceneHost& host, QualitySwitches& quality) : m_Host(host), m_Quality(quality)
{
}

CSceneShadows::~CSceneShadows()
{
    RemoveCameraCallbacks();
}

void CSceneShadows::RemoveCameraCallbacks()
{
    if (m_Host.m_pTuning)
        for (const auto& callback : m_CameraCallbacks)
            m_Host.m_pTuning->RemoveCallback(callback);
    m_CameraCallbacks.clear();
}

//--- Rules ---------------------------------------------------------------------------------

bool CSceneShadows::BridgeDistanceTest(const D3DXVECTOR3& p, const std::vector<D3DXPLANE>& planes, float& minDistance)
{
    // A volume without side faces would otherwise hold every point and take
    // every unit's shadow.
    if (planes.empty())
        return false;
    const std::size_t count = std::min<std::size_t>(planes.size(), 4);
    int negatives = 0;
    float d1 = 0.0f, d2 = 0.0f;
    for (std::size_t i = 0; i < count && negatives < 2; ++i) {
        const D3DXPLANE& plane = planes[i];
        const float d = plane.a * p.x + plane.b * p.y + plane.c * p.z + plane.d;
        if (d < 0.0f) {
            (negatives == 0 ? d1 : d2) = d;
            ++negatives;
        }
    }
    if (negatives == 0)
        return true;
    const float distance = negatives == 2 ? std::sqrt(d1 * d1 + d2 * d2) : std::fabs(d1);
    minDistance = std::min({minDistance, kFarDistance, distance});
    return false;
}

float CSceneShadows::BridgeFactor(const D3DXVECTOR3& p, float fadeDistance) const
{
    float minDistance = kFarDistance;
    for (const std::vector<D3DXPLANE>& volume : m_BridgeVolumes)
        if (BridgeDistanceTest(p, volume, minDistance))
            return 0.0f;
    if (fadeDistance > minDistance)
        return minDistance / fadeDistance;
    return 1.0f;
}

D3DCOLOR CSceneShadows::SilhouetteColour(float f, float r, float g, float b)
{
    const float rest = (1.0f - f) * kNeutralGrey;
    const DWORD alpha = RoundedByte((1.0f - f) + f);
    return (alpha << 24) | (RoundedByte(f * r + rest) << 16) | (RoundedByte(f * g + rest) << 8) |
           RoundedByte(f * b + rest);
}

//--- Load ----------------------------------------------------------------------------------

void CSceneShadows::InitBridgeVolumes()
{
    // A new load brings a new scene: nothing of the last one stays.
    m_BridgeVolumes.clear();
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    for (GeomObjectNameIterator it(scene->QueryObjects(kBridgeVolumePattern)); !it.IsEnd(); it.Next()) {
        GeomObject* object = it.GetGeomObject();
        std::vector<D3DXPLANE> planes;
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
            const Mesh* mesh = object->GetMesh(i);
            if (!mesh)
                continue;
            D3DXPLANE plane;
            bool badFormat = false;
            if (FacePlane(*object, *mesh, plane, badFormat))
                planes.push_back(plane);
            else if (badFormat)
                LogPrintf(&g_Log, "SCENE: bridge volume \"%s\" mesh %u has no position and normal; face skipped.\n",
                          object->GetName().c_str(), i);
        }
        if (planes.empty())
            LogPrintf(&g_Log, "SCENE: bridge volume \"%s\" has no upright faces and fades no shadow.\n",
                      object->GetName().c_str());
        m_BridgeVolumes.push_back(std::move(planes));
        ShowWithChildren(object, false);
    }
}

void CSceneShadows::InitProjectionShadows(const std::vector<UnitCaster>& units)
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    // A new load brings a new scene: a set-up that stops early must not
    // leave the last scene's copies and camera to the frames.
    m_ShadowedObjects.clear();
    m_pProjectionShadows.reset();
    m_pShadowBlur.reset();
    RemoveCameraCallbacks();
    m_pShadowCamera = nullptr;
    if (!scene || !tuning)
        return;
    try {
        float width = tuning->GetValue("Shadow.Texture.Width");
        float height = tuning->GetValue("Shadow.Texture.Height");
        if (m_Quality.m_bFullSizeShadowTexture == 0) {
            width *= 0.5f;
            height *= 0.5f;
        }
        // Sizes no device could make are not worth a request.
        const auto size = [](float value) { return value >= 1.0f && value <= 16384.0f ? UINT(value) : 0u; };
        const UINT w = size(width), h = size(height);
        if (w == 0 || h == 0) {
            LogPrintf(&g_Log, "SCENE: shadow texture size %g x %g is unusable; no projection shadows.\n", width,
                      height);
            return;
        }
        HRESULT hr = m_ShadowTarget.Init(m_Host.m_pDevice, false, w, h);
        if (FAILED(hr) && m_Quality.m_bFullSizeShadowTexture == 1)
            m_ShadowTarget.Init(m_Host.m_pDevice, false, w / 2, h / 2);
        if (!m_ShadowTarget.IsInitialised())
            return;

        m_pShadowCamera = scene->GetCamera(kShadowCameraName);
        if (!m_pShadowCamera) {
            LogPrintf(&g_Log, "SCENE: no camera \"%s\"; projection shadows off.\n", kShadowCameraName);
            m_Quality.m_bUseProjectionShadows = false;
            return;
        }
        Camera* camera = m_pShadowCamera;
        m_CameraCallbacks.push_back(
            tuning->RegisterCallback("Shadow.CameraFov", [camera](float value) { camera->SetFieldOfView(value); }));
        m_CameraCallbacks.push_back(
            tuning->RegisterCallback("Shadow.AspectRatio", [camera](float value) { camera->SetAspect(value); }));

        // Drawn with it, a silhouette takes the ambient render state's colour.
        m_pShadowMaterial.reset(CreateDefaultMaterial());
        m_pShadowMaterial->SetName("ShadowMaterial");
        D3DMATERIAL9& colours = m_pShadowMaterial->GetD3DMaterial();
        colours.Diffuse = {0.0f, 0.0f, 0.0f, 1.0f};
        colours.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
        colours.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
        colours.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
        colours.Power = 0.0f;

        // The smoothing targets are never larger than the shadow texture
        // they smooth: at the halved texture the tuned size would only
        // multiply the smoothing's pixels (its spread is in texture units).
        const float blurSize = tuning->GetValue("Shadow.Blur.ResultTextureSize");
        const int tunedBlur = blurSize >= 0.0f && blurSize <= 16384.0f ? int(blurSize) : 0;
        m_pShadowBlur = std::make_unique<CRandomBlur>(
            m_Host.m_pDevice, m_ShadowTarget.GetTexture(), std::min(tunedBlur, int(m_ShadowTarget.GetHeight())),
            std::min(tunedBlur, int(m_ShadowTarget.GetWidth())), false);

        m_pProjectionShadows = std::make_unique<ProjectionShadows>(scene);
        m_pProjectionShadows->SetCamera(scene->GetCurrentCamera());
        m_pProjectionShadows->SetProjectionCamera(m_pShadowCamera);

        IDirect3DTexture9* texture = m_pShadowBlur->Render();
        if (!texture) {
            m_Quality.m_bUseProjectionShadows = false;
            return;
        }
        m_pProjectionShadows->SetTexture(texture);
        m_pProjectionShadows->ValidateDevice();

        AddReceivers();
        AddUnitSilhouettes(units);
    } catch (...) {
        m_Quality.m_bUseProjectionShadows = false;
        LogPrintf(&g_Log, "EXCEPTION: Shadow projection initialization failed\n");
    }
}

void CSceneShadows::AddReceivers()
{
    Scene& scene = *m_Host.m_pMainScene;
    std::vector<std::string> names;
    LoadStringsFile(kReceiverList, names);
    for (const std::string& name : names) {
        // A CR LF list reads as blank lines between the names; names the
        // scene does not have shade nothing.
        GeomObject* source = name.empty() ? nullptr : scene.GetGeomObject(name);
        if (!source)
            continue;
        GeomObject* copy = source->Clone(kReceiverSuffix, &scene, nullptr, nullptr, false, true, true);
        if (!copy)
            continue;
        for (unsigned i = 0; i < copy->GetNumMeshes(); ++i) {
            Mesh* mesh = copy->GetMesh(i);
            if (auto* material = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr) {
                material->SetMapEnabled(kMapKindLight, false);
                material->SetMapEnabled(kMapKindAlpha, false);
            }
        }
        RemoveFromRenderQueue(scene, copy);
        m_pProjectionShadows->AddShadowedObject(copy);
    }
}

void CSceneShadows::AddUnitSilhouettes(const std::vector<UnitCaster>& units)
{
    for (const UnitCaster& unit : units) {
        if (!unit.m_pUnit || !unit.m_pObject)
            continue;
        ShowWithChildren(unit.m_pObject, true);
        m_ShadowedObjects.push_back({unit.m_pUnit, unit.m_pObject, nullptr});
    }
}

void CSceneShadows::InitShadowBoxes(const std::vector<UnitCaster>& units)
{
    Scene* scene = m_Host.m_pMainScene;
    if (!scene)
        return;
    // The camera set-up, which the load runs between the projection set-up
    // and this step, gives every camera the screen's aspect; the light
    // camera takes its tuned one back.
    if (m_pShadowCamera && m_Host.m_pTuning)
        m_pShadowCamera->SetAspect(m_Host.m_pTuning->GetValue("Shadow.AspectRatio"));
    // A second load replaces the control; its destructor drops its boxes,
    // targets and tuned-value bindings.
    m_pShadowVolumes.reset();
    m_pShadowVolumes = std::make_unique<ShadowVolumesControl>(scene);
    m_pShadowVolumes->AddVolumesMatching(kShadowBoxPattern);

    for (const UnitCaster& unit : units) {
        if (!unit.m_pObject)
            continue;
        const std::string& name = unit.m_pObject->GetName();
        m_pShadowVolumes->AddShadowedObject(name, unit.m_PositionObjectName);
        for (ShadowedUnit& entry : m_ShadowedObjects)
            if (entry.m_pUnit == unit.m_pUnit) {
                entry.m_pShadowBoxRecord = m_pShadowVolumes->FindTarget(name);
                break;
            }
    }
    std::vector<std::string> hats;
    for (GeomObjectNameIterator it(scene->QueryObjects(kHatPattern)); !it.IsEnd(); it.Next())
        hats.push_back(it.GetName());
    for (const std::string& hat : hats)
        m_pShadowVolumes->AddShadowedObject(hat, hat);

    if (m_Host.m_pTuning)
        m_pShadowVolumes->LinkParameters(*m_Host.m_pTuning);
    m_pShadowVolumes->Update(true);
}

//--- Frame ---------------------------------------------------------------------------------

void CSceneShadows::UpdateShadowVolumes()
{
    if (m_pShadowVolumes)
        m_pShadowVolumes->Update(false);
}

void CSceneShadows::DrawSilhouette(IDirect3DDevice9* device, const ShadowedUnit& entry, D3DCOLOR colour)
{
    GeomObject* object = entry.m_pObject;
    const bool wasVisible = object->IsVisible();
    ShowWithChildren(object, true);
    // The object's own ambient override comes back as it was: other parts
    // of the scene light some objects through it.
    const D3DCOLOR ownAmbient = object->GetAmbientColour();
    const bool ownOverride = object->IsAmbientEnabled();
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
        Mesh* mesh = object->GetMesh(i);
        if (!mesh)
            continue;
        IMeshMaterial* material = mesh->GetMaterial();
        mesh->SetMaterial(m_pShadowMaterial.get());
        device->SetPixelShader(nullptr);
        object->SetAmbientColour(colour);
        object->RenderPart(device, i);
        object->SetAmbientColour(ownAmbient);
        object->EnableAmbient(ownOverride, false);
        mesh->SetMaterial(material);
    }
    ShowWithChildren(object, wasVisible);
}

bool CSceneShadows::AddSilhouetteRect(const ShadowedUnit& entry, std::vector<RECT>& rects) const
{
    GeomObject* object = entry.m_pObject;
    if (!object || !m_pShadowCamera)
        return false;
    if (object->GetNumMeshes() == 0)
        return true;
    // A figure is skinned: its mesh rests at the origin and the model's
    // matrix places it, as the unit's own frustum test does.
    Object* model = entry.m_pUnit ? entry.m_pUnit->GetModel() : nullptr;
    if (!model)
        return false;
    const D3DXVECTOR3 lo = object->GetLocalBoundsMin(), hi = object->GetLocalBoundsMax();
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        return true;
    D3DXVECTOR3 worldLo(FLT_MAX, FLT_MAX, FLT_MAX), worldHi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (int corner = 0; corner < 8; ++corner) {
        const D3DXVECTOR3 p((corner & 1) ? hi.x : lo.x, (corner & 2) ? hi.y : lo.y, (corner & 4) ? hi.z : lo.z);
        D3DXVECTOR3 world;
        D3DXVec3TransformCoord(&world, &p, &model->GetWorldMatrix());
        D3DXVec3Minimize(&worldLo, &worldLo, &world);
        D3DXVec3Maximize(&worldHi, &worldHi, &world);
    }
    const D3DXMATRIX m = m_pShadowCamera->GetViewMatrix() * m_pShadowCamera->GetProjectionMatrix();
    return AddProjectedBoxRect(worldLo, worldHi, m, float(m_ShadowTarget.GetWidth()),
                               float(m_ShadowTarget.GetHeight()), rects, true);
}

void CSceneShadows::RenderProjectionShadows()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    IDirect3DDevice9* device = m_Host.m_pDevice;
    if (!scene || !tuning || !device || !m_ShadowTarget.IsInitialised() || !m_pShadowBlur || !m_pProjectionShadows)
        return;

    m_LastColours.clear();
    m_pShadowBlur->ClearContentRects();
    if (SUCCEEDED(m_ShadowTarget.Begin(false))) {
        if (m_pShadowCamera)
            m_pShadowCamera->Apply(device);
        const float r = tuning->GetValue("Shadow.Color.R");
        const float g = tuning->GetValue("Shadow.Color.G");
        const float b = tuning->GetValue("Shadow.Color.B");
        device->Clear(0, nullptr, D3DCLEAR_TARGET, kClearColour, 1.0f, 0);
        const float fadeDistance = tuning->GetValue("Shadow.BridgeFadeDistance");
        // The smoothing draws only near the silhouettes: the rest of the
        // target is the clear colour.
        std::vector<RECT> silhouettes;
        bool bounded = true;
        for (const ShadowedUnit& entry : m_ShadowedObjects)
            bounded = bounded && AddSilhouetteRect(entry, silhouettes);
        if (bounded)
            m_pShadowBlur->SetContentRects(std::move(silhouettes), kClearColour);
        else
            m_pShadowBlur->ClearContentRects();
        for (const ShadowedUnit& entry : m_ShadowedObjects) {
            float f = BridgeFactor(entry.m_pUnit->GetPosition(), fadeDistance);
            // The box's level (its tuned minimum factor once faded in) scales
            // the shadow, so a unit under a roof casts a fainter one; the
            // diffuse factor would always fade to nothing inside any box.
            if (entry.m_pShadowBoxRecord)
                f *= entry.m_pShadowBoxRecord->GetAmbientFactor();
            const D3DCOLOR colour = SilhouetteColour(f, r, g, b);
            m_LastColours.push_back(colour);
            CResourceManager::GetInstance()->SetRenderState(D3DRS_AMBIENT, colour);
            DrawSilhouette(device, entry, colour);
        }
        m_ShadowTarget.End();
    }

    const float totalBlur = tuning->GetValue("Shadow.Blur.TotalBlur");
    // A device reset makes the silhouette target a new texture.
    m_pShadowBlur->SetSourceTexture(m_ShadowTarget.GetTexture());
    m_pShadowBlur->SetTotalBlur(totalBlur > -1.0e6f && totalBlur < 1.0e6f ? int(totalBlur) : 0);
    Camera* camera = scene->GetCurrentCamera();
    if (camera)
        camera->Apply(device);
    // The blur answers a different target from frame to frame; without one
    // an untextured projection would brighten the ground.
    IDirect3DTexture9* texture = nullptr;
    {
        D3DPERF_ScopedEvent event("Smoothing");
        texture = m_pShadowBlur->Render();
    }
    if (!texture)
        return;
    m_pProjectionShadows->SetTexture(texture);
    m_pProjectionShadows->SetCamera(camera);
    if (m_pProjectionShadows->IsEnabled() && camera && m_pShadowCamera)
        m_pProjectionShadows->UpdateMatrices();
    D3DPERF_ScopedEvent event("Receivers");
    m_pProjectionShadows->RenderShadowedObjects(camera);
}
