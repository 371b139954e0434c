// Leaves: wind, shader constants and drawing of one leaves object.
#include "SpecialEffects/Leaves.h"

#include "SpecialEffects/LeavesController.h"
#include "Graphics/ResourceManager.h"
#include "SpecialEffects/VertexConstantsLocal.h"
#include "SpecialEffects/ShaderFile.h"
#include "Graphics/Mesh.h"
#include "Scene/Camera.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Scene/MaterialEffect.h"
#include "Scene/Scene.h"
#include "Utils/Log.h"
#include "Utils/PerlinNoise.h"

#include "Engine/Effect.h"

#include <cmath>

namespace {

// The Taylor terms of sine after x: x^3, x^5, x^7 and x^9 factors.
const D3DXVECTOR4 kSineSeries(-0.16161616f, 0.0083333f, -0.00019841f, 0.0000027557310f);

using VertexConstants::SetConstant;
using VertexConstants::SetTransposed;

} // namespace

Leaves::Leaves(LeavesController* owner)
    : m_pOwner(owner), m_pCache(CResourceManager::GetInstance()), m_pDevice(m_pCache->GetDevice()),
      m_WaveClock(1.0f, 0.0, nullptr)
{
    m_Group = kRenderGroup;
    // The key starts at the largest float, so until UpdateCameraDistance runs these leaves sort
    // after every measured one; measured keys are negative distances.
    m_Key = 3.4028235e38f;
    // Until SetProjectionMatrix is called, the projection-shadow path uploads an identity matrix
    // to c26-c29.
    D3DXMatrixIdentity(&m_ProjectionMatrix);
}

bool Leaves::Init(Scene* scene, GeomObject* object, IDirect3DVertexShader9* shader,
                  IDirect3DVertexDeclaration9* declaration)
{
    // The check comes before Attach, so a rejected call leaves every stored pointer, the name and
    // the flags as they were.
    if (!object || object->GetNumMeshes() == 0) {
        LogPrintf(&g_Log, "Error while initializing leaves. Leaves object contain 0 meshes. \n");
        return false;
    }
    Attach(scene, object, shader, declaration);
    return true;
}

void Leaves::Attach(Scene* scene, GeomObject* object, IDirect3DVertexShader9* shader,
                    IDirect3DVertexDeclaration9* declaration)
{
    m_pScene = scene;
    m_pObject = object;
    // The name is copied so that FindLeaves can match it; with a null object it is empty.
    m_Name = object ? object->GetName() : std::string();
    m_pVertexShader = shader;
    m_pDeclaration = declaration;
    // Only with a shader are the meshes switched to the shader's vertex format; Render sets this
    // flag again around each part anyway.
    if (shader && object) {
        for (unsigned i = 0; i < object->GetNumMeshes(); ++i)
            if (Mesh* mesh = object->GetMesh(i))
                mesh->SetUseVertexShader(true);
    }
    m_bSetUp = true;
    m_bEnabled = true;
}

void Leaves::SetWaveDistort(float x, float y, float z)
{
    // Each axis value goes into all four wave lanes, so the four waves share one amplitude per
    // axis; per-lane values come only through the WaveSettings setters.
    m_Waves.m_WaveDistortX = D3DXVECTOR4(x, x, x, x);
    m_Waves.m_WaveDistortY = D3DXVECTOR4(y, y, y, y);
    m_Waves.m_WaveDistortZ = D3DXVECTOR4(z, z, z, z);
}

void Leaves::SetLighting(bool on)
{
    m_bLighting = on;
    // Refresh makes the next Render that reaches step 3 set enabled back to true.
    m_bRefresh = true;
}

void Leaves::UpdateCameraDistance()
{
    Camera* camera = m_pScene ? m_pScene->GetCurrentCamera() : nullptr;
    if (!camera || !m_pObject)
        return;
    // Negating the distance makes an ascending sort put the farthest leaves first: at 10 and 3
    // units the keys are -10 and -3, and -10 sorts first.
    const D3DXVECTOR3 d = *camera->GetPosition() - *m_pObject->GetPosition();
    m_Key = -std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
}

void Leaves::UpdateWind()
{
    // The wind is worked out from the clock time on every call, so frames skipped by the early
    // returns in Render lose nothing.
    const float t = static_cast<float>(m_WaveClock.GetTime());
    const float v = t * m_WindChangeFrequency;
    // The noise is sampled along the diagonal (v, v, v); with the default change frequency 0, v
    // stays 0 and the scale never changes.
    const float n = PerlinNoise3(v, v, v);
    // The noise value blends min into max: n = 0.5 with min 0.1 and max 0.5 gives 0.1 + 0.5 * 0.4
    // = 0.3.
    const float scale = n * (m_WindMaxScale - m_WindMinScale) + m_WindMinScale;
    m_CurrentDistortX = m_Waves.m_WaveDistortX * scale;
    m_CurrentDistortY = m_Waves.m_WaveDistortY * scale;
    m_CurrentDistortZ = m_Waves.m_WaveDistortZ * scale;
}

void Leaves::Render()
{
    // Without an object or device not even the world transform is set.
    if (!m_pObject || !m_pDevice)
        return;
    // 1. The world transform, whether or not anything is drawn.
    m_pCache->SetTransform(D3DTS_WORLD, &m_pObject->GetWorldMatrix());

    // 2. Nothing of the object in view.
    bool inView = false;
    // The loop stops at the first mesh in view; one mesh in view is enough to draw them all.
    for (unsigned i = 0; i < m_pObject->GetNumMeshes() && !inView; ++i)
        if (Mesh* mesh = m_pObject->GetMesh(i))
            inView = mesh->IsInFrustum(true);
    if (!inView)
        return;

    // 3. Set-up and the enable flag.
    if (!m_bSetUp)
        return;
    // Refresh turns enabled back on once and then clears itself.
    if (m_bRefresh) {
        m_bEnabled = true;
        m_bRefresh = false;
    }
    if (!m_bEnabled)
        return;

    // 4-5. Wind, then the constants of the path in use. Projection shadows
    // without their shader fall back to the normal shader, so the meshes never
    // draw with whatever shader an earlier draw left bound.
    UpdateWind();
    // Shader stays null in effect mode, which makes the meshes use their own vertex formats.
    IDirect3DVertexShader9* shader = nullptr;
    // Effect mode comes first, then projection shadows, but only when their shader exists, then
    // the normal shader, which may be null.
    if (m_bEffectMode) {
        SetEffectVariables();
    } else if (m_bUseProjectionShadows && m_pProjectionShader) {
        SetProjectionShaderConstants();
        shader = m_pProjectionShader;
    } else {
        SetShaderConstants();
        shader = m_pVertexShader;
    }

    // 6. Every mesh, through the object's own part drawing.
    const bool ownFormat = m_bEffectMode || !shader;
    for (unsigned i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        Mesh* mesh = m_pObject->GetMesh(i);
        if (!mesh)
            continue;
        // With a shader bound, the mesh must not set its own vertex format over the declaration
        // that was just bound.
        mesh->SetUseVertexShader(!ownFormat);
        m_pObject->RenderPart(m_pDevice, i);
        // The flag is reset after each part, so any later drawing of the mesh elsewhere uses its
        // own format.
        mesh->SetUseVertexShader(false);
    }
}

void Leaves::SetCommonConstants(IDirect3DDevice9* device, bool lighting)
{
    const float t = static_cast<float>(m_WaveClock.GetTime());
    const D3DXMATRIX& world = m_pObject->GetWorldMatrix();
    D3DXMATRIX worldView, worldViewProjection;
    // The D3DX row-vector order is world, then view, then projection, all read from the cached
    // transforms.
    D3DXMatrixMultiply(&worldView, &world, m_pCache->GetTransform(D3DTS_VIEW));
    D3DXMatrixMultiply(&worldViewProjection, &worldView, m_pCache->GetTransform(D3DTS_PROJECTION));
    DXUtil::FogRecord fog;
    // Without an owner the fog record keeps its defaults.
    if (m_pOwner)
        fog = m_pOwner->GetFog();
    const float range = fog.end - fog.start;

    SetConstant(device, 0, D3DXVECTOR4(0.0f, 0.5f, 1.0f, 2.0f));
    SetConstant(device, 1, D3DXVECTOR4(t, 0.0f, 0.0f, 0.0f));
    // Matrices go in transposed because a vs.1.1 matrix multiply takes one dp4 per register, so
    // each register has to hold a column of the D3DX matrix.
    SetTransposed(device, 4, worldViewProjection);
    SetConstant(device, 8, kSineSeries);
    SetConstant(device, 10, D3DXVECTOR4(1.07f, 0.0f, 0.0f, 0.0f));
    SetConstant(device, 11, m_CurrentDistortX);
    SetConstant(device, 12, m_CurrentDistortY);
    SetConstant(device, 13, m_CurrentDistortZ);
    SetConstant(device, 14, m_Waves.m_WaveDirX);
    SetConstant(device, 15, m_Waves.m_WaveDirY);
    SetConstant(device, 16, m_Waves.m_WaveSpeed);
    SetConstant(device, 17, D3DXVECTOR4(4.0f, 1.5707964f, 3.1415927f, 6.2831855f));
    // When lighting is false, c18 and c19 keep whatever values were last uploaded.
    if (lighting) {
        SetConstant(device, 18, m_Waves.m_LightingWaveScale);
        SetConstant(device, 19, m_Waves.m_LightingScaleBias);
    }
    // A zero fog range gives an infinite factor in the linear shader; fog is
    // then effectively a step at its end, which the device clamps.
    SetConstant(device, 20, D3DXVECTOR4(fog.start, fog.end, range != 0.0f ? 1.0f / range : 0.0f, fog.density));
    SetTransposed(device, 21, worldView);
    SetConstant(device, 25, D3DXVECTOR4(m_WaveFrequency, 0.01f, 0.001f, 0.0001f));
}

void Leaves::SetShaderConstants()
{
    // Without a shader or object, no constants are set and no shader is bound, but the texture
    // stages and blend states below are still set for the meshes' own drawing.
    if (m_pVertexShader && m_pObject) {
        SetCommonConstants(m_pDevice, m_bLighting);
        SetConstant(m_pDevice, 26, m_Ambient);
        m_pDevice->SetVertexDeclaration(m_pDeclaration);
        m_pDevice->SetVertexShader(m_pVertexShader);
        m_pDevice->SetPixelShader(nullptr);
    }
    // Stage n reads texture coordinate set n.
    for (DWORD stage = 0; stage < 8; ++stage)
        m_pCache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, stage);
    m_pCache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    m_pCache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    m_pCache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void Leaves::SetProjectionShaderConstants()
{
    // The guard matters because this method is public; Render calls it only when a projection
    // shader exists.
    if (!m_pProjectionShader || !m_pObject)
        return;
    // Projection shaders always get the lighting constants, whatever this object's lighting flag
    // is.
    SetCommonConstants(m_pDevice, true);
    SetTransposed(m_pDevice, 26, m_ProjectionMatrix);
    m_pDevice->SetVertexDeclaration(m_pProjectionDeclaration);
    m_pDevice->SetVertexShader(m_pProjectionShader);
    m_pDevice->SetPixelShader(nullptr);
}

void Leaves::SetEffectVariables()
{
    if (!m_pObject)
        return;
    for (unsigned i = 0; i < m_pObject->GetNumMeshes(); ++i) {
        Mesh* mesh = m_pObject->GetMesh(i);
        // Meshes without a material of type Material are skipped.
        Material* material = mesh ? dynamic_cast<Material*>(mesh->GetMaterial()) : nullptr;
        if (!material)
            continue;
        // A pending material is set up first, so its effect has a current technique to look up.
        if (material->IsSetupPending())
            material->Setup();
        Technique* technique = material->GetEffect().GetCurrentTechnique();
        // A technique without a waveDistortx variable is skipped, so none of the six values is set
        // on it.
        if (!technique || !technique->FindVariable("waveDistortx"))
            continue;
        // The directions are scaled by the frequency here, whereas the shader path passes the
        // frequency on its own in c25.x.
        const D3DXVECTOR4 dirX = m_Waves.m_WaveDirX * m_WaveFrequency;
        const D3DXVECTOR4 dirY = m_Waves.m_WaveDirY * m_WaveFrequency;
        technique->SetVector("waveDistortx", &m_CurrentDistortX.x);
        technique->SetVector("waveDistorty", &m_CurrentDistortY.x);
        technique->SetVector("waveDistortz", &m_CurrentDistortZ.x);
        technique->SetVector("waveDirx", &dirX.x);
        technique->SetVector("waveDiry", &dirY.x);
        technique->SetVector("waveSpeed", &m_Waves.m_WaveSpeed.x);
    }
}

//--- Shader creation ----------------------------------------------------------------------

namespace {

// Each offset is the sum of the sizes before it: a float3 takes 12 bytes and a float2 takes 8, so
// 12, 24 and 32.
const D3DVERTEXELEMENT9 kLeavesDeclaration[] = {
    {0, 0, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
    {0, 12, D3DDECLTYPE_FLOAT3, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_NORMAL, 0},
    {0, 24, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
    {0, 32, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 1},
    D3DDECL_END,
};

// The two log texts that differ between the normal and projection-shadow shaders.
struct LeavesShaderMessages
{
    const char* missingFile;
    const char* createFailed;
};

bool CreateShader(const char* fileName, IDirect3DVertexShader9** shader, IDirect3DVertexDeclaration9** declaration,
                  const LeavesShaderMessages& messages)
{
    // The outputs are cleared first, so every false return leaves them null.
    if (shader)
        *shader = nullptr;
    if (declaration)
        *declaration = nullptr;
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!device || !shader || !declaration || !fileName)
        return false;
    D3DCAPS9 caps{};
    // A device below vertex shader 1.1 fails without a log entry.
    if (FAILED(device->GetDeviceCaps(&caps)) || caps.VertexShaderVersion < D3DVS_VERSION(1, 1))
        return false;
    std::string text;
    if (!ReadShaderFile(fileName, text)) {
        LogPrintf(&g_Log, "%s", messages.missingFile);
        return false;
    }
    std::string errors;
    std::vector<DWORD> code;
    if (!AssembleShaderText(text, code, errors)) {
        LogPrintf(&g_Log, "Error while initializing leafs. Failed to assemble shader from file '%s': %s.\n", fileName,
                  errors.c_str());
        return false;
    }
    IDirect3DVertexDeclaration9* decl = nullptr;
    // The declaration is created before the shader, so a shader failure has to release it; the
    // outputs stay null.
    if (FAILED(device->CreateVertexDeclaration(kLeavesDeclaration, &decl)) || !decl) {
        LogPrintf(&g_Log, "%s", messages.createFailed);
        return false;
    }
    IDirect3DVertexShader9* created = nullptr;
    if (FAILED(device->CreateVertexShader(code.data(), &created)) || !created) {
        LogPrintf(&g_Log, "%s", messages.createFailed);
        decl->Release();
        return false;
    }
    *shader = created;
    *declaration = decl;
    // Both objects pass to the caller only on this path.
    return true;
}

} // namespace

bool CreateLeavesVertexShader(const char* fileName, IDirect3DVertexShader9** shader,
                              IDirect3DVertexDeclaration9** declaration)
{
    return CreateShader(fileName, shader, declaration,
                        {"Error while initializing leafs. No file with shader.\n",
                         "Error while initializing leafs. Failed to create vertex shader.\n"});
}

bool CreateLeavesProjectionVertexShader(const char* fileName, IDirect3DVertexShader9** shader,
                                        IDirect3DVertexDeclaration9** declaration)
{
    return CreateShader(fileName, shader, declaration,
                        {"Error while initializing leafs. No file with shader LeavesProjShadows.vsh.\n",
                         "Error while initializing leafs. Failed to create vertex shader with projection shadows.\n"});
}
