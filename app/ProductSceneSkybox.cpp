// The sky: "Skybox01" of its own package, drawn first in every frame without
// fog, depth writes or far clipping, and turned slowly about its Z axis.
#include "ProductScene.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Utils/Log.h"
#include "Utils/TuningControl.h"

namespace {

constexpr const char* kSkyboxObject = "Skybox01";
constexpr float kDegreesToRadians = 0.017453292f;

} // namespace

D3DXMATRIX CProductScene::SkyboxProjection(const D3DXMATRIX& projection)
{
    // With _33 = 0 and _43 just below 1 every vertex gets the depth
    // 0.999999 / view depth: inside the depth range for anything farther
    // than about one unit, so the far plane never cuts the sky.
    D3DXMATRIX patched = projection;
    patched._33 = 0.0f;
    patched._43 = 0.99999899f;
    return patched;
}

void CProductScene::LoadSkybox()
{
    if (!m_pSkyboxScene)
        return;
    // The sky's textures keep their full size and get no mip chain: they
    // are seen close to one texel per pixel and never minified.
    const std::int32_t mipLevels = DiffuseMap::GetMipLevels();
    DiffuseMap::SetMipLevels(1);
    Map::CTextureSizeModifier* sizeModifier = Map::GetTextureSizeModifier();
    Map::SetTextureSizeModifier(nullptr);

    const char* package = m_Quality.m_bUseSkybox2048 ? "Skybox2048.sss" : "Skybox1024.sss";
    m_pSkyboxScene->Load(package, m_Host.m_pProgress);
    LogPrintf(&g_Log, "Loading %s\n", package);

    DiffuseMap::SetMipLevels(mipLevels);
    Map::SetTextureSizeModifier(m_Host.m_pTextureSizeModifier ? m_Host.m_pTextureSizeModifier : sizeModifier);

    if (GeomObject* sky = m_pSkyboxScene->GetGeomObject(kSkyboxObject)) {
        sky->SetZWrite(FALSE);
        for (unsigned i = 0; i < sky->GetNumMeshes(); ++i)
            if (Mesh* mesh = sky->GetMesh(i))
                mesh->SetEnableCulling(false);
    }
}

void CProductScene::InitSkyboxRotation()
{
    if (m_pSkyboxScene)
        m_SkyboxRotation.SetObject(m_pSkyboxScene->GetGeomObject(kSkyboxObject));
    if (!m_Host.m_pTuning)
        return;
    CRotationAnimator* rotation = &m_SkyboxRotation;
    m_Host.m_pTuning->RegisterCallback3("SkyBoxRotation.PositiveAngle", "SkyBoxRotation.NegativeAngle",
                                        "SkyBoxRotation.RotationSpeed",
                                        [rotation](float positive, float negative, float speed) {
                                            rotation->SetRange(positive * kDegreesToRadians,
                                                               negative * kDegreesToRadians,
                                                               speed * kDegreesToRadians);
                                        });
}

void CProductScene::RenderSkybox()
{
    if (!m_bSkyboxLookedUp) {
        m_bSkyboxLookedUp = true;
        m_pSkyboxObject = m_pSkyboxScene ? m_pSkyboxScene->GetGeomObject(kSkyboxObject) : nullptr;
    }
    Scene* scene = m_Host.m_pMainScene;
    Camera* camera = scene ? scene->GetCurrentCamera() : nullptr;
    if (!camera)
        return;

    CResourceManager* states = CResourceManager::GetInstance();
    states->PushStates();
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    camera->Apply(m_Host.m_pDevice);

    const D3DXMATRIX projection = SkyboxProjection(camera->GetProjectionMatrix());
    D3DXMATRIX kept;
    D3DXMatrixIdentity(&kept);
    if (const D3DXMATRIX* current = states->GetTransform(D3DTS_PROJECTION))
        kept = *current;
    states->SetTransform(D3DTS_PROJECTION, &projection);
    DrawSkyboxObject(m_Host.m_pDevice);
    states->SetTransform(D3DTS_PROJECTION, &kept);
    states->PopStates();
}

void CProductScene::DrawSkyboxObject(IDirect3DDevice9* device)
{
    GeomObject* sky = m_pSkyboxObject;
    if (!sky)
        return;
    // The sky is hidden at all other times, so no other render draws it.
    sky->SetVisible(true, true);
    for (unsigned i = 0; i < sky->GetNumMeshes(); ++i)
        sky->RenderPart(device, i);
    sky->SetVisible(false, true);
}
