// ProjectionShadows: texture matrix, receiver recipes, validation and the
// receiver pass (see the header).
//
// The stage that samples the projected texture generates its coordinates
// from the camera-space position with COUNT4 | PROJECTED: the inverse view
// in the texture matrix takes each drawn point back to world space, and the
// projective divide yields (u, v) in the projector's texture.
#include "SpecialEffects/ProjectionShadows.h"

#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <vector>

namespace {

// Each vertex's camera-space position is the source of the projected coordinates. That is why
// UpdateMatrices starts the texture matrix with the inverse of the viewing camera's view.
constexpr DWORD kProjectedCoordinates = D3DTSS_TCI_CAMERASPACEPOSITION;
// All four coordinates pass through the texture matrix, and the projected flag divides by the
// fourth, so the sampled point is (x/w, y/w) after the bias.
constexpr DWORD kProjectedFlags = D3DTTFF_COUNT4 | D3DTTFF_PROJECTED;

// Clip space to texture space: x and y from -1..1 to 0..1 with v downwards.
const D3DXMATRIX kBias(0.5f, 0.0f, 0.0f, 0.0f, 0.0f, -0.5f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f,
                       1.0f);

// The alpha op is always SELECTARG1 with the given argument. Every state goes through the cache,
// so a surrounding PushStates/PopStates restores it.
void SetStageOps(CResourceManager* cache, DWORD stage, DWORD colourOp, DWORD colourArg1, DWORD colourArg2,
                 DWORD alphaArg1)
{
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    cache->SetTextureStageState(stage, D3DTSS_COLORARG1, colourArg1);
    cache->SetTextureStageState(stage, D3DTSS_COLORARG2, colourArg2);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
}

// Disabling a stage ends the cascade for all later stages, so each recipe disables the stage after
// its last used one.
void DisableStage(CResourceManager* cache, DWORD stage)
{
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// A map's texture, coordinates and addressing on a stage.
void SetMapStage(CResourceManager* cache, IDirect3DDevice9* device, DWORD stage, Map* map)
{
    // The texture goes to the device directly and is cleared when map is null. Only the coordinate
    // and addressing states need a map.
    device->SetTexture(stage, map ? map->GetCurrentTexture() : nullptr);
    if (!map)
        return;
    cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, map->GetTexCoordIndex());
    cache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, map->GetTextureTransformFlags());
    cache->SetSamplerState(stage, D3DSAMP_ADDRESSU, map->GetAddressU());
    cache->SetSamplerState(stage, D3DSAMP_ADDRESSV, map->GetAddressV());
}

Material* MeshMaterial(const Mesh* mesh)
{
    // Both a null mesh and a material that is not a Material give null.
    return mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr;
}

} // namespace

ProjectionShadows::ProjectionShadows(Scene* scene) : m_pCache(CResourceManager::GetInstance()), m_pScene(scene)
{
    // Identity until UpdateMatrices runs with both cameras, so GetTextureMatrix never returns an
    // undefined matrix.
    D3DXMatrixIdentity(&m_TextureMatrix);
}

ProjectionShadows::~ProjectionShadows()
{
    // Only a texture made by LoadTexture is released here.
    ReleaseOwnedTexture();
}

void ProjectionShadows::ReleaseOwnedTexture()
{
    // Pointer and flag are cleared in every case. A borrowed texture is dropped without Release,
    // and a second call does nothing.
    if (m_bOwnsTexture && m_pTexture)
        m_pTexture->Release();
    m_pTexture = nullptr;
    m_bOwnsTexture = false;
}

void ProjectionShadows::SetCamera(Camera* camera)
{
    // A null camera is stored anyway. UpdateMatrices, ValidateDevice and RenderShadowedObjects
    // then return early.
    if (!camera)
        LogPrintf(&g_Log, "ERROR: Trying to add NULL as camera for projection shadows\n");
    m_pCamera = camera;
}

void ProjectionShadows::SetProjectionCamera(Camera* camera)
{
    if (!camera)
        LogPrintf(&g_Log, "ERROR: Trying to add NULL as proj camera for projection shadows\n");
    m_pProjectionCamera = camera;
}

void ProjectionShadows::SetTexture(IDirect3DTexture9* texture)
{
    // A texture of our own would leak if simply overwritten.
    if (texture != m_pTexture)
        ReleaseOwnedTexture();
    // Null is accepted; the recipes then bind no texture on the projected stage.
    m_pTexture = texture;
    m_bOwnsTexture = false;
}

void ProjectionShadows::LoadTexture(const std::string& fileName)
{
    ReleaseOwnedTexture();
    // Ownership is claimed before the open. If the open or the load fails, m_pTexture stays null,
    // and ReleaseOwnedTexture tests the pointer before any Release.
    m_bOwnsTexture = true;
    Storage::IStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(fileName.c_str());
    if (!file) {
        LogPrintf(&g_Log, "Error: Failed to open projection texture file name \"%s\".\n", fileName.c_str());
        return;
    }
    const int size = file->GetSize();
    // The buffer holds at least one zero byte, so data() is usable even for an empty or negative
    // size. Only size bytes are read and handed to the loader.
    std::vector<BYTE> bytes(std::size_t(size > 0 ? size : 0) + 1, 0);
    if (size > 0)
        file->Read(bytes.data(), size);
    storage->Close(file);
    IDirect3DTexture9* texture = nullptr;
    // An empty file makes no creation call and leaves no texture. D3DX_DEFAULT takes the width and
    // height from the image, with one mip level.
    if (size > 0)
        m_pCache->CreateTextureFromFileInMemoryEx(bytes.data(), UINT(size), D3DX_DEFAULT, D3DX_DEFAULT, 1,
                                                  D3DFMT_A8R8G8B8, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, nullptr,
                                                  &texture);
    m_pTexture = texture;
}

void ProjectionShadows::AddShadowedObject(const std::string& name)
{
    // A CR LF list gives an empty piece per line: no name, nothing to report.
    if (name.empty())
        return;
    // Without a scene every name fails the lookup and is logged. A name added twice is appended
    // twice, so that receiver is drawn twice per frame.
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "ERROR: Trying to add NULL to shadowed objects. Object name: \"%s\"\n", name.c_str());
        return;
    }
    m_ShadowedObjects.push_back(object);
}

void ProjectionShadows::AddAlphaShadowedObject(const std::string& name)
{
    // A CR LF list gives an empty piece per line: no name, nothing to report.
    if (name.empty())
        return;
    GeomObject* object = m_pScene ? m_pScene->GetGeomObject(name) : nullptr;
    if (!object) {
        LogPrintf(&g_Log, "ERROR: Trying to add NULL to alpha shadowed objects. Object name: \"%s\"\n", name.c_str());
        return;
    }
    m_AlphaShadowedObjects.push_back(object);
}

void ProjectionShadows::AddShadowedObject(GeomObject* object)
{
    // There is no scene lookup and no duplicate check. Because every Add rejects null, the lists
    // never hold null.
    if (object)
        m_ShadowedObjects.push_back(object);
}

bool ProjectionShadows::IsAlphaShadowed(const GeomObject* object) const
{
    // Compares pointers, not names, and costs one pass over the alpha list.
    for (const GeomObject* entry : m_AlphaShadowedObjects)
        if (entry == object)
            return true;
    return false;
}

//--- Matrix -------------------------------------------------------------------------------

void ProjectionShadows::UpdateMatrices()
{
    // Without both cameras the matrix keeps its last value, or identity before the first build.
    if (!m_pCamera || !m_pProjectionCamera)
        return;
    // Both view matrices are refreshed first, so the cameras' current positions go into the
    // product.
    m_pProjectionCamera->UpdateViewMatrix();
    m_pCamera->UpdateViewMatrix();
    D3DXMATRIX inverseView;
    // The inverse takes a camera-space point back to world space. With an identity camera view,
    // the chain reduces to projector view x projection x bias.
    D3DXMatrixInverse(&inverseView, nullptr, &m_pCamera->GetViewMatrix());
    D3DXMATRIX m;
    // D3DX uses row vectors, so the left factor applies first: world space, then projector view
    // space, then projector clip space.
    D3DXMatrixMultiply(&m, &inverseView, &m_pProjectionCamera->GetViewMatrix());
    D3DXMatrixMultiply(&m, &m, &m_pProjectionCamera->GetProjectionMatrix());
    // The bias gives u = 0.5 x/w + 0.5 and v = 0.5 - 0.5 y/w after the divide. For example, a clip
    // point with x/w = 0.5 and y/w = 0.5 samples (0.75, 0.25).
    D3DXMatrixMultiply(&m_TextureMatrix, &m, &kBias);
}

void ProjectionShadows::SetCameraAndUpdate(Camera* camera)
{
    // While disabled the camera is not stored either, which differs from SetCamera.
    if (!m_bEnabled)
        return;
    m_pCamera = camera;
    if (m_pCamera && m_pProjectionCamera)
        UpdateMatrices();
}

//--- Recipes ----------------------------------------------------------------------------------

void ProjectionShadows::SetBlendStates()
{
    // 2 x source x destination: mid-grey keeps the surface, darker darkens.
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // The result is dest x src + src x dest. A texel of 64/255 (about 0.25) halves the surface,
    // and 127/255 leaves it at 0.996.
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_DESTCOLOR);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
}

void ProjectionShadows::SetProjectedStage(DWORD stage, D3DCOLOR border)
{
    // Outside the projector's 0..1 range the sampler returns the border colour. Each recipe
    // chooses a border that ends up neutral.
    m_pCache->SetSamplerState(stage, D3DSAMP_ADDRESSU, D3DTADDRESS_BORDER);
    m_pCache->SetSamplerState(stage, D3DSAMP_ADDRESSV, D3DTADDRESS_BORDER);
    m_pCache->SetSamplerState(stage, D3DSAMP_BORDERCOLOR, border);
    m_pCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, kProjectedCoordinates);
    m_pCache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, kProjectedFlags);
    // D3DTS_TEXTURE0 to D3DTS_TEXTURE7 are consecutive values, so adding the stage picks that
    // stage's texture transform.
    m_pCache->SetTransform(D3DTS_TEXTURE0 + stage, &m_TextureMatrix);
}

void ProjectionShadows::SetReceiverStates()
{
    IDirect3DDevice9* device = m_pCache->GetDevice();
    // Without a device, only the cached states are set.
    if (device)
        device->SetTexture(0, m_pTexture);
    // Stage 0 outputs the projected texel alone in both colour and alpha. The surface itself
    // enters only through the blend with the destination.
    SetStageOps(m_pCache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEXTURE);
    SetProjectedStage(0, kPlainBorder);
    DisableStage(m_pCache, 1);
    SetBlendStates();
    // No alpha test and no depth bias for the plain second draw over the same geometry.
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_pCache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    // Depth writes are off, so the overlay leaves the depth buffer as the scene pass left it.
    m_pCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

void ProjectionShadows::SetAlphaReceiverStates(Material* material)
{
    IDirect3DDevice9* device = m_pCache->GetDevice();
    if (device)
        device->SetTexture(0, m_pTexture);
    SetStageOps(m_pCache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEXTURE);
    SetProjectedStage(0, kClampedBorder);
    // Add 0x7F, saturate, subtract 0x7F: the projected colour is held to at
    // most 128/255, so the pass never brightens (the white border included).
    SetStageOps(m_pCache, 1, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_CURRENT);
    // One texture factor serves both stages. A texel of 0x40 becomes 0xBF, then 0x40 again. The
    // white border saturates at 0xFF and comes out as 0x80.
    m_pCache->SetRenderState(D3DRS_TEXTUREFACTOR, 0x7F7F7F);
    SetStageOps(m_pCache, 2, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_CURRENT);
    // The cut-out's alpha comes from the material's diffuse-alpha map.
    Map* map = material ? material->GetDiffuseAlphaMap() : nullptr;
    // Stage 3 passes the colour through unchanged and takes its alpha from the cut-out map. The
    // alpha test then uses that alpha.
    if (device)
        device->SetTexture(3, map ? map->GetCurrentTexture() : nullptr);
    SetStageOps(m_pCache, 3, D3DTOP_SELECTARG1, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TEXTURE);
    if (map)
        m_pCache->SetTextureStageState(3, D3DTSS_TEXCOORDINDEX, map->GetTexCoordIndex());
    // The texture transform is disabled on stage 3, so no matrix moves the map's own coordinates.
    // The index is set only when a map exists.
    m_pCache->SetTextureStageState(3, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
    DisableStage(m_pCache, 4);
    SetBlendStates();
    // Without a material the reference is 0.
    m_pCache->SetRenderState(D3DRS_ALPHAREF, material ? DWORD(material->GetAlphaRef()) : 0);
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
}

void ProjectionShadows::SetLightMappedReceiverStates(Material* material)
{
    IDirect3DDevice9* device = m_pCache->GetDevice();
    // Unlike the other two recipes, this one sets nothing at all without a device.
    if (!device)
        return;
    Map* lightMap = material ? material->GetLightMap() : nullptr;
    // min(light map, projected colour) per channel, in three stages.
    SetMapStage(m_pCache, device, 0, lightMap);
    SetStageOps(m_pCache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEXTURE);
    device->SetTexture(1, m_pTexture);
    // Stage 1 gives L - P, floored at 0, and stage 2 gives L - (L - P) = min(L, P). For L = 0.8
    // and P = 0.5: 0.3, then 0.5. For L = 0.4 and P = 0.5: 0, then 0.4.
    SetStageOps(m_pCache, 1, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TEXTURE);
    // For the white border, L - 1 floors to 0 and stage 2 gives L, so outside the projector the
    // light map passes unchanged.
    SetProjectedStage(1, kClampedBorder);
    SetMapStage(m_pCache, device, 2, lightMap);
    SetStageOps(m_pCache, 2, D3DTOP_SUBTRACT, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TEXTURE);
    DisableStage(m_pCache, 3);
    SetBlendStates();
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    m_pCache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m_pCache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
}

//--- Validation and drawing ---------------------------------------------------------------------

bool ProjectionShadows::ValidateObject(GeomObject* object, bool alpha)
{
    IDirect3DDevice9* device = m_pCache->GetDevice();
    // A null object counts as valid.
    if (!object)
        return true;
    // The trial states are pushed and popped, the failure path included, so they do not carry into
    // later draws.
    m_pCache->PushStates();
    // The alpha recipe depends on each mesh's material (its map and alpha reference), so every
    // mesh is validated with its own states.
    for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
        if (alpha)
            SetAlphaReceiverStates(MeshMaterial(object->GetMesh(i)));
        else
            SetReceiverStates();
        DWORD passes = 0;
        // A missing device counts as a failure. The pass count is not used.
        if (!device || FAILED(device->ValidateDevice(&passes))) {
            m_pCache->PopStates();
            return false;
        }
    }
    m_pCache->PopStates();
    return true;
}

bool ProjectionShadows::ValidateDevice()
{
    if (!m_pCamera || !m_pProjectionCamera)
        return false;
    // Enabled is set before the checks and cleared at the first failing receiver. Receivers after
    // that one go unchecked.
    m_bEnabled = true;
    for (GeomObject* object : m_ShadowedObjects)
        if (!ValidateObject(object, false)) {
            m_bEnabled = false;
            return false;
        }
    for (GeomObject* object : m_AlphaShadowedObjects)
        if (!ValidateObject(object, true)) {
            m_bEnabled = false;
            return false;
        }
    // The receivers' second draw multiplies over the scene pass, which then
    // needs no light map of its own under the shadow.
    for (GeomObject* object : m_ShadowedObjects)
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            if (Material* material = MeshMaterial(object->GetMesh(i)))
                material->SetMapEnabled(kMapKindLight, false);
    // Light maps are switched off only after every receiver passed, and only on the plain
    // receivers' materials.
    return true;
}

void ProjectionShadows::RenderShadowedObjects(Camera* camera)
{
    if (!m_bEnabled)
        return;
    // The camera is stored but the matrix is not rebuilt here. SetCameraAndUpdate must run first
    // for the matrix to match this camera.
    m_pCamera = camera;
    if (!m_pCamera || !m_pProjectionCamera)
        return;
    if (!m_pCache)
        m_pCache = CResourceManager::GetInstance();
    IDirect3DDevice9* device = m_pCache->GetDevice();
    if (!device)
        return;
    m_pCache->PushStates();
    for (GeomObject* object : m_ShadowedObjects) {
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i) {
            Mesh* mesh = object->GetMesh(i);
            if (!mesh)
                continue;
            // Without its material the mesh draws once with the states set
            // here and no effect; its own vertex format and no shaders, so a
            // declaration or shader left bound by an earlier draw plays no part.
            IMeshMaterial* material = mesh->GetMaterial();
            mesh->SetMaterial(nullptr);
            // The recipe is set again before each mesh, inside the one push.
            SetReceiverStates();
            device->SetVertexShader(nullptr);
            device->SetPixelShader(nullptr);
            device->SetFVF(mesh->GetFVF());
            object->RenderPart(device, i);
            // The material goes back right after its part is drawn, so the next scene pass draws
            // the mesh as before.
            mesh->SetMaterial(material);
        }
    }
    // The projected texture was bound on the device directly rather than through the cache, so it
    // is unbound here by hand.
    device->SetTexture(0, nullptr);
    m_pCache->PopStates();
}
