// The pond's set-up, effect compilation, parameter binding and setters.
#include "SpecialEffects/WaterfallPond.h"

#include "Graphics/ResourceManager.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Scene/GeomObject.h"
#include "Scene/Material.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

// Each entry is looked up by semantic at the same index as its Handle value, so the order must
// follow the Handle enumeration exactly; adding a handle means adding its semantic at the same
// place.
const char* const CWaterfallPond::kSemantics[kHandleCount] = {
    "TextureDiffuse",
    "TextureBump",
    "TextureBump1",
    "TextureBump2",
    "TextureEnvironment",
    "TextureSpecular",
    "TextureReflection",
    "TextureRefraction",
    "TextureDepth",
    "TextureReflectionDepth",
    "MatrixWorld",
    "MatrixWorldView",
    "MatrixWorldViewProjection",
    "BumpTexCoordDispl1",
    "BumpTexCoordDispl2",
    "BumpTexCoordDispl3",
    "BumpTexCoordTile",
    "BumpCorrection",
    "RefractExpansionVertex",
    "RefractDisplVertex",
    "RefractIntensityPixel",
    "RefractDepth",
    "RefractFogColor",
    "RefractShadeColor",
    "RefractAttenuation",
    "ReflectIntensityVertex",
    "ReflectIntensityPixel",
    "ReflectShadeColor",
    "ProjectionScale",
    "ProjectionShift",
    "FresnelPow",
    "BumpAttenuationMin",
    "BumpAttenuationMax",
    "EyePosition",
    "FogDensity",
    "FogDensity2",
    "FogColor",
    "LightPosition",
    "LightColor",
    "SpecularPower",
    "SpecularLevel",
    "SpecularIntensityPixel",
    "ReflectionBrightness",
    "ReflectionContrast",
    "PlanarVsCubemapFactor",
};

CWaterfallPond::CWaterfallPond() : m_Timer(1.0f)
{
    // Identity matrices keep the depth links well defined if they are updated before the first
    // frame sets real ones.
    D3DXMatrixIdentity(&m_ViewProjection);
    D3DXMatrixIdentity(&m_World);
    D3DXMatrixIdentity(&m_WorldView);
}

CWaterfallPond::~CWaterfallPond()
{
    // The tree outlives the pond; its bindings must not call into a dead one.
    Unbind();
    // Releasing the effect clears the handles too, so no later call can pass values into it.
    ReleaseEffect();
    for (IDirect3DBaseTexture9** slot : HeldTextures())
        Hold(*slot, nullptr);
}

// The destructor and OnDeviceLost both walk this list; a texture slot held with Hold but not
// listed here would never be released.
std::vector<IDirect3DBaseTexture9**> CWaterfallPond::HeldTextures()
{
    return {&m_pRefractionTexture, &m_pDiffuseTexture,     &m_pBumpTexture[0],     &m_pBumpTexture[1],
            &m_pBumpTexture[2],    &m_pSpecularTexture,    &m_pEnvironmentTexture, &m_pReflectionTexture};
}

// AddRef comes before Release, so holding the texture already in the slot never drops its count to
// zero in between; a null texture only releases.
void CWaterfallPond::Hold(IDirect3DBaseTexture9*& slot, IDirect3DBaseTexture9* texture)
{
    if (texture)
        texture->AddRef();
    if (slot)
        slot->Release();
    slot = texture;
}

namespace {

// Render targets live in the default pool and die with the device; loaded
// textures are managed and survive a reset.
bool InDefaultPool(IDirect3DBaseTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    // Starting from the managed pool makes every type other than a plain or cube texture count as
    // surviving a reset.
    desc.Pool = D3DPOOL_MANAGED;
    if (texture->GetType() == D3DRTYPE_TEXTURE)
        static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    else if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetLevelDesc(0, &desc);
    return desc.Pool == D3DPOOL_DEFAULT;
}

} // namespace

void CWaterfallPond::ReleaseEffect()
{
    if (m_pEffect)
        m_pEffect->Release();
    m_pEffect = nullptr;
    // Handles belong to the released effect and would be stale in the next one.
    std::fill(std::begin(m_Handles), std::end(m_Handles), nullptr);
}

//-----------------------------------------------------------------------------
// Targets, clip plane, set-up
//-----------------------------------------------------------------------------

HRESULT CWaterfallPond::CreateDepthTexture()
{
    // With the depth texture disabled no target is tried; a failed Init also disables it, so later
    // set-ups skip it until the flag is set again.
    if (!m_bUseDepthTexture)
        return E_FAIL;
    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    IDirect3DDevice9* device = m_pResourceManager ? m_pResourceManager->GetDevice() : nullptr;
    const HRESULT hr = device ? m_DepthTarget.Init(device, true, m_DepthWidth, m_DepthHeight, D3DFMT_R16F) : E_FAIL;
    if (FAILED(hr))
        m_bUseDepthTexture = false;
    return hr;
}

// Unlike CreateDepthTexture this does not check its flag; SetUp checks m_bUseReflectionDepth
// before calling it.
HRESULT CWaterfallPond::CreateReflectionDepthTexture()
{
    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    IDirect3DDevice9* device = m_pResourceManager ? m_pResourceManager->GetDevice() : nullptr;
    const HRESULT hr =
        device ? m_ReflectionDepthTarget.Init(device, true, m_DepthWidth, m_DepthHeight, D3DFMT_R16F) : E_FAIL;
    if (FAILED(hr))
        m_bUseReflectionDepth = false;
    return hr;
}

IDirect3DTexture9* CWaterfallPond::GetDepthTexture()
{
    // Null until Init succeeded, so binding it then clears the effect's depth texture.
    return m_DepthTarget.IsInitialised() ? m_DepthTarget.GetTexture() : nullptr;
}

IDirect3DTexture9* CWaterfallPond::GetReflectionDepthTexture()
{
    return m_ReflectionDepthTarget.IsInitialised() ? m_ReflectionDepthTarget.GetTexture() : nullptr;
}

void CWaterfallPond::UpdateClipPlane()
{
    // The plane passes through the water point shifted by s towards the kept side, its normal
    // pointing towards that side: with z 10, s 0.5 and m_bClipSide set, the point is at z 10.5,
    // the normal (0, 0, -1) and the plane (0, 0, -1, 10.5), positive below z 10.5; unset, it is
    // (0, 0, 1, -9.5), positive above z 9.5.
    const float s = m_ClipPlaneShift;
    const D3DXVECTOR3 point(m_WaterPosition.x, m_WaterPosition.y,
                            m_bClipSide ? m_WaterPosition.z + s : m_WaterPosition.z - s);
    const D3DXVECTOR3 normal(0.0f, 0.0f, m_bClipSide ? -1.0f : 1.0f);
    D3DXPLANE plane;
    D3DXPlaneFromPointNormal(&plane, &point, &normal);
    D3DXPlaneNormalize(&m_ClipPlane, &plane);
}

HRESULT CWaterfallPond::SetWaterObject(GeomObject* object)
{
    // The position and clip plane are refreshed even when Create fails; for a null object the
    // surface's previous position is kept.
    const HRESULT hr = m_Surface.Create(object);
    m_WaterPosition = m_Surface.GetPosition();
    UpdateClipPlane();
    return hr;
}

void CWaterfallPond::RemoveDepthObject(GeomObject* object)
{
    // Only the first matching entry is removed.
    const auto it = std::find(m_DepthObjects.begin(), m_DepthObjects.end(), object);
    if (it != m_DepthObjects.end())
        m_DepthObjects.erase(it);
}

void CWaterfallPond::SetUseRefraction(bool use)
{
    // Turning refraction off also turns the depth texture off; turning it on again does not
    // restore it.
    m_bUseRefraction = use;
    if (!use)
        m_bUseDepthTexture = false;
}

// The steps run in this order so that the flags cleared by failed targets or a missing reflection
// texture are already set when CompileEffect picks its macros; the depth effect is loaded only
// when one of the depth targets exists.
HRESULT CWaterfallPond::SetUp()
{
    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    if (!m_DepthTarget.IsInitialised())
        CreateDepthTexture();
    if (m_bUseReflectionDepth && !m_ReflectionDepthTarget.IsInitialised())
        CreateReflectionDepthTexture();
    if (m_DepthTarget.IsInitialised() || m_ReflectionDepthTarget.IsInitialised())
        LoadDepthEffect();
    CreateFrothMaterial();
    if (!m_pReflectionTexture)
        m_bUsePlanarReflection = false;
    if (!m_Prefix.empty() && m_pTuning)
        Init(m_Prefix, m_pTuning, m_bLinkFog);
    // Cleared before compiling, so it stays cleared even when compilation fails.
    m_bNeedsSetUp = false;
    return CompileEffect();
}

// Only default-pool textures are dropped; managed ones such as loaded maps stay held and are bound
// again by the next compile.
void CWaterfallPond::OnDeviceLost()
{
    ReleaseEffect();
    m_bNeedsSetUp = true;
    // The scene's targets make new textures after the reset and hand them
    // over again; the old ones must not outlive the device here.
    for (IDirect3DBaseTexture9** slot : HeldTextures())
        if (*slot && InDefaultPool(*slot))
            Hold(*slot, nullptr);
}

// An expired pointer or any effect other than WaterDepth is ignored.
void CWaterfallPond::OnEffectUpdate(const std::weak_ptr<Effect>& effect)
{
    const std::shared_ptr<Effect> changed = effect.lock();
    if (changed && changed->GetName() == "WaterDepth")
        LoadDepthEffect();
}

//-----------------------------------------------------------------------------
// Effect compilation and binding
//-----------------------------------------------------------------------------

HRESULT CWaterfallPond::CompileEffect()
{
    if (!m_pResourceManager)
        m_pResourceManager = CResourceManager::GetInstance();
    // The device may be null here; that case is logged below as "no device".
    IDirect3DDevice9* device = m_pResourceManager ? m_pResourceManager->GetDevice() : nullptr;

    // A set-up after a light error compiles again while an effect is held.
    ReleaseEffect();

    // Each macro follows a flag, so a flag changed after compiling takes effect only at the next
    // compile; D3DX requires the list to end with the null pair.
    std::vector<D3DXMACRO> macros;
    if (m_bHasSpecularTexture)
        macros.push_back({"USE_SPECULAR_PLANAR_TEXTURE", ""});
    if (m_bUseSpecularLight)
        macros.push_back({"USE_SPECULAR_LIGHTSOURCE", ""});
    if (m_bUseRefraction)
        macros.push_back({"USE_REFRACTION_TEXTURE", ""});
    if (m_bUseReflectionDepth)
        macros.push_back({"USE_REFLECTION_DEPTH_TEXTURE", ""});
    macros.push_back({nullptr, nullptr});

    Storage::IStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage ? storage->Open(m_EffectFileName.c_str()) : nullptr;
    HRESULT hr = E_FAIL;
    std::string messages;
    if (file && device)
    {
        // A negative file size is read as empty; the text needs no terminator because its length
        // is passed along.
        std::string text(static_cast<std::size_t>(std::max(0, file->GetSize())), '\0');
        file->Read(text.data(), static_cast<int>(text.size()));
        storage->Close(file);
        file = nullptr;
        ID3DXBuffer* errors = nullptr;
        hr = D3DXCreateEffect(device, text.data(), static_cast<UINT>(text.size()), macros.data(), nullptr, 0,
                              nullptr, &m_pEffect, &errors);
        // The error buffer can also come with a success; its text is kept only for the failure
        // branch.
        if (errors)
        {
            messages = static_cast<const char*>(errors->GetBufferPointer());
            errors->Release();
        }
    }
    else if (file)
        storage->Close(file);
    else if (device)
        messages = "file not found";
    else
        messages = "no device";

    if (SUCCEEDED(hr))
    {
        m_CompileErrors.clear();
        BindEffectParameters();
    }
    else
    {
        // When this failure produced no messages, m_CompileErrors keeps the previous ones and
        // those are logged again.
        m_pEffect = nullptr;
        if (!messages.empty())
            m_CompileErrors = messages;
        LogPrintf(&g_Log, "FAILED to compile effect %s (%s): %s\n", m_EffectFileName.c_str(), D3DResultName(hr),
                  m_CompileErrors.c_str());
    }
    return hr;
}

void CWaterfallPond::BindEffectParameters()
{
    if (!m_pEffect)
        return;
    // A semantic the effect lacks leaves a null handle, which every Pass method skips.
    for (int i = 0; i < kHandleCount; ++i)
        m_Handles[i] = m_pEffect->GetParameterBySemantic(nullptr, kSemantics[i]);
    // Without a specular texture the handle is nulled so the texture is never passed, even if the
    // effect declares the parameter.
    if (!m_bHasSpecularTexture)
        m_Handles[hTextureSpecular] = nullptr;

    PassTexture(hTextureDiffuse, m_pDiffuseTexture);
    PassTexture(hTextureBump, m_pBumpTexture[0]);
    PassTexture(hTextureBump1, m_pBumpTexture[1]);
    PassTexture(hTextureBump2, m_pBumpTexture[2]);
    PassTexture(hTextureEnvironment, m_pEnvironmentTexture);
    PassTexture(hTextureSpecular, m_pSpecularTexture);
    PassTexture(hTextureReflection, m_pReflectionTexture);
    PassTexture(hTextureRefraction, m_pRefractionTexture);
    if (m_Handles[hTextureDepth])
        PassTexture(hTextureDepth, GetDepthTexture());
    PassFloat(hBumpTexCoordTile, m_BumpTile);
    // The third component is fixed at 0.5 here and in SetBumpCorrection.
    PassVector(hBumpCorrection, m_BumpCorrection[0], m_BumpCorrection[1], 0.5f, 0.0f);
    PassFloat(hRefractExpansionVertex, m_RefractExpansionVertex);
    PassFloat(hRefractDisplVertex, m_RefractDisplVertex);
    PassFloat(hRefractIntensityPixel, m_RefractIntensityPixel);
    PassFloat(hRefractDepth, m_RefractDepth);
    PassVector(hRefractFogColor, m_RefractFogColor);
    PassVector(hRefractShadeColor, m_RefractShadeColor);
    PassFloat(hRefractAttenuation, m_RefractAttenuation);
    PassFloat(hReflectIntensityVertex, m_ReflectIntensityVertex);
    PassFloat(hReflectIntensityPixel, m_ReflectIntensityPixel);
    PassVector(hReflectShadeColor, m_ReflectShadeColor);
    // The stored scale is halved only when passed, with z and w forced to 1: a scale of 2, 4
    // reaches the effect as 1, 2, 1, 1.
    PassVector(hProjectionScale, m_ProjectionScale[0] * 0.5f, m_ProjectionScale[1] * 0.5f, 1.0f, 1.0f);
    // The y shift is passed negated: a shift of 0.1, 0.2 reaches the effect as 0.1, -0.2, 0, 0.
    PassVector(hProjectionShift, m_ProjectionShift[0], -m_ProjectionShift[1], 0.0f, 0.0f);
    PassFloat(hFresnelPow, m_FresnelPow);
    PassFloat(hBumpAttenuationMin, m_BumpAttenuationMin);
    PassFloat(hBumpAttenuationMax, m_BumpAttenuationMax);
    PassFloat(hFogDensity, m_FogDensity);
    // The squared density goes to its own parameter: 0.1 gives 0.01.
    PassFloat(hFogDensity2, m_FogDensity * m_FogDensity);
    PassVector(hFogColor, m_FogColor);
    PassFloat(hSpecularPower, m_SpecularPower);
    PassFloat(hSpecularLevel, m_SpecularLevel);
    PassFloat(hSpecularIntensityPixel, m_SpecularIntensity);
    PassFloat(hReflectionBrightness, m_ReflectionBrightness);
    PassFloat(hReflectionContrast, m_ReflectionContrast);
    PassFloat(hPlanarVsCubemapFactor, m_PlanarVsCubemapFactor);
    // The reflection depth texture is passed only while its use is enabled.
    if (m_bUseReflectionDepth && m_Handles[hTextureReflectionDepth])
        PassTexture(hTextureReflectionDepth, GetReflectionDepthTexture());
}

// Without an effect or handle the Pass methods do nothing, so setters can run before compiling;
// the values stay in the members and BindEffectParameters passes them once an effect exists.
void CWaterfallPond::PassFloat(Handle h, float value)
{
    if (m_pEffect && m_Handles[h])
        m_pEffect->SetFloat(m_Handles[h], value);
}

void CWaterfallPond::PassVector(Handle h, float x, float y, float z, float w)
{
    if (m_pEffect && m_Handles[h])
    {
        const D3DXVECTOR4 v(x, y, z, w);
        m_pEffect->SetVector(m_Handles[h], &v);
    }
}

void CWaterfallPond::PassMatrix(Handle h, const D3DXMATRIX& m)
{
    if (m_pEffect && m_Handles[h])
        m_pEffect->SetMatrix(m_Handles[h], &m);
}

void CWaterfallPond::PassTexture(Handle h, IDirect3DBaseTexture9* texture)
{
    if (m_pEffect && m_Handles[h])
        m_pEffect->SetTexture(m_Handles[h], texture);
}

//-----------------------------------------------------------------------------
// Depth effect
//-----------------------------------------------------------------------------

void CWaterfallPond::LoadDepthEffect()
{
    // An existing manager is preferred; otherwise one is obtained on the main storage.
    EffectManager* manager = EffectManager::GetInstanceIfExists();
    if (!manager)
        manager = EffectManager::GetInstance(Storage::GetMainStorage());
    Effect* effect = manager ? manager->GetWaterDepthEffect() : nullptr;
    if (!effect)
    {
        LogPrintf(&g_Log, "ERROR: Can't find WaterDepth effect\n");
        // Only the depth texture is disabled here; the reflection depth flag is left as it is.
        m_bUseDepthTexture = false;
        return;
    }
    // The technique is taken from the effect assigned here, and the links below point into
    // m_DepthTechnique.
    m_DepthEffect = *effect;
    m_DepthTechnique = m_DepthEffect.GetTechnique(0);
    LinkDepthVariables();
}

void CWaterfallPond::LinkDepthVariables()
{
    // A set-up after a device loss links again; the records are replaced.
    m_DepthVariableLinks.clear();
    // Each link keeps the variable name, the technique to search and a callback; the variable is
    // looked up lazily in UpdateDepthVariables. The callbacks capture this, so the links must not
    // outlive the pond.
    auto add = [this](const char* name, std::function<void(EffectVariable&)> update) {
        DepthVariableLink link;
        link.m_Name = name;
        link.m_pTechnique = &m_DepthTechnique;
        link.m_Update = std::move(update);
        m_DepthVariableLinks.push_back(std::move(link));
    };
    // The matrix is passed transposed.
    add("ViewProjectionMatrix", [this](EffectVariable& v) {
        D3DXMATRIX transposed;
        D3DXMatrixTranspose(&transposed, &m_ViewProjection);
        v.SetMatrix(&transposed);
    });
    add("EyePosition", [this](EffectVariable& v) {
        const float eye[4] = {m_EyePosition.x, m_EyePosition.y, m_EyePosition.z, 0.0f};
        v.SetVector(eye);
    });
    add("DepthFactor", [this](EffectVariable& v) {
        const float factor[4] = {m_DepthFactor, 0.0f, 0.0f, 0.0f};
        v.SetVector(factor);
    });
    add("ClipPlane", [this](EffectVariable& v) {
        const float plane[4] = {m_ClipPlane.a, m_ClipPlane.b, m_ClipPlane.c, m_ClipPlane.d};
        v.SetVector(plane);
    });

    // These two pointers are looked up once per link pass; WaterPosition is written only here, so
    // a later SetWaterObject reaches the depth effect only after the next LinkDepthVariables.
    m_pDepthWorldMatrix = m_DepthTechnique.FindVariable("WorldMatrix");
    m_pDepthDiffuse = m_DepthTechnique.FindVariable("Diffuse");
    if (EffectVariablePtr water = m_DepthTechnique.FindVariable("WaterPosition"))
    {
        const D3DXVECTOR3 position = m_Surface.GetPosition();
        const float value[4] = {position.x, position.y, position.z, 0.0f};
        water->SetVector(value);
    }
    else
        LogPrintf(&g_Log, "Error: Can't find variable \"%s\" in effect \"%s\"\n", "WaterPosition",
                  m_DepthEffect.GetName().c_str());
}

void CWaterfallPond::UpdateDepthVariables()
{
    // Nothing is updated while neither depth texture is in use.
    if (!m_bUseDepthTexture && !m_bUseReflectionDepth)
        return;
    for (DepthVariableLink& link : m_DepthVariableLinks)
    {
        // A lookup is done once per link; a name that is not found is still marked resolved, so it
        // is never searched again and its update is skipped.
        if (!link.m_bResolved)
        {
            link.m_pVariable = link.m_pTechnique ? link.m_pTechnique->FindVariable(link.m_Name) : nullptr;
            link.m_bResolved = true;
        }
        if (link.m_pVariable && link.m_Update)
            link.m_Update(*link.m_pVariable);
    }
}

//-----------------------------------------------------------------------------
// Froth material
//-----------------------------------------------------------------------------

void CWaterfallPond::CreateFrothMaterial()
{
    // Without both texture and projector no new material is made and any previous one is kept.
    if (!m_pFrothTexture || !m_pFrothProjector)
        return;
    m_pFrothMaterial = std::make_shared<Material>();
    m_pFrothMaterial->SetName("FrothProjectionMaterial");
    D3DMATERIAL9& colours = m_pFrothMaterial->GetD3DMaterial();
    // White diffuse and ambient with no specular or emissive light the froth only by its texture
    // and the lights.
    colours.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    colours.Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    colours.Specular = {0.0f, 0.0f, 0.0f, 0.0f};
    colours.Emissive = {0.0f, 0.0f, 0.0f, 0.0f};
    colours.Power = 0.0f;
}

//-----------------------------------------------------------------------------
// Texture setters
//-----------------------------------------------------------------------------

void CWaterfallPond::SetRefractionTexture(IDirect3DBaseTexture9* texture)
{
    // Each setter holds the texture and passes it at once; without an effect the pass is skipped
    // and BindEffectParameters passes the held texture after the next compile.
    Hold(m_pRefractionTexture, texture);
    PassTexture(hTextureRefraction, texture);
}

void CWaterfallPond::SetDiffuseTexture(IDirect3DBaseTexture9* texture)
{
    Hold(m_pDiffuseTexture, texture);
    PassTexture(hTextureDiffuse, texture);
}

void CWaterfallPond::SetBumpTexture(IDirect3DBaseTexture9* texture)
{
    // One texture fills all three bump layers.
    SetBumpTextures(texture, texture, texture);
}

void CWaterfallPond::SetBumpTextures(IDirect3DBaseTexture9* layer1, IDirect3DBaseTexture9* layer2,
                                     IDirect3DBaseTexture9* layer3)
{
    Hold(m_pBumpTexture[0], layer1);
    Hold(m_pBumpTexture[1], layer2);
    Hold(m_pBumpTexture[2], layer3);
    PassTexture(hTextureBump, layer1);
    PassTexture(hTextureBump1, layer2);
    PassTexture(hTextureBump2, layer3);
}

void CWaterfallPond::SetEnvironmentTexture(IDirect3DBaseTexture9* texture)
{
    Hold(m_pEnvironmentTexture, texture);
    PassTexture(hTextureEnvironment, texture);
}

void CWaterfallPond::SetReflectionTexture(IDirect3DBaseTexture9* texture)
{
    Hold(m_pReflectionTexture, texture);
    PassTexture(hTextureReflection, texture);
}

void CWaterfallPond::SetSpecularTexture(IDirect3DBaseTexture9* texture)
{
    Hold(m_pSpecularTexture, texture);
    // The flag is set even for a null texture; an effect compiled without it has a null specular
    // handle, so the texture reaches the shader only after the next compile.
    m_bHasSpecularTexture = true;
    PassTexture(hTextureSpecular, texture);
}

void CWaterfallPond::SetRefractionFogColor(const float* rgba)
{
    // Four floats are read from rgba, alpha included, unlike the r, g, b overload, which forces
    // alpha to 1.
    std::copy(rgba, rgba + 4, m_RefractFogColor);
    PassVector(hRefractFogColor, m_RefractFogColor);
}

//-----------------------------------------------------------------------------
// Value setters
//-----------------------------------------------------------------------------

void CWaterfallPond::SetBumpSpeed(int layer, float x, float y)
{
    // Layers outside 0..2 are ignored.
    if (layer < 0 || layer > 2)
        return;
    m_BumpSpeed[layer][0] = x;
    m_BumpSpeed[layer][1] = y;
}

void CWaterfallPond::SetBumpTile(float tile)
{
    m_BumpTile = tile;
    PassFloat(hBumpTexCoordTile, tile);
}

void CWaterfallPond::SetBumpCorrection(float x, float y)
{
    m_BumpCorrection[0] = x;
    m_BumpCorrection[1] = y;
    PassVector(hBumpCorrection, x, y, 0.5f, 0.0f);
}

void CWaterfallPond::SetBumpAttenuation(float minimum, float maximum)
{
    m_BumpAttenuationMin = minimum;
    m_BumpAttenuationMax = maximum;
    PassFloat(hBumpAttenuationMin, minimum);
    PassFloat(hBumpAttenuationMax, maximum);
}

void CWaterfallPond::SetFogDensity(float density)
{
    m_FogDensity = density;
    PassFloat(hFogDensity, density);
    PassFloat(hFogDensity2, density * density);
}

void CWaterfallPond::SetFogColor(float r, float g, float b)
{
    SetColour(m_FogColor, hFogColor, r, g, b);
}

void CWaterfallPond::SetFrothSize(float width, float height)
{
    // Stored only; nothing is passed to the effect.
    m_FrothWidth = width;
    m_FrothHeight = height;
}

void CWaterfallPond::SetDiffuseTiling(float x, float y)
{
    // Tiling and speed are not passed to the effect; GetDiffuseTextureMatrix reads them.
    m_DiffuseTiling[0] = x;
    m_DiffuseTiling[1] = y;
}

void CWaterfallPond::SetDiffuseSpeed(float x, float y)
{
    m_DiffuseSpeed[0] = x;
    m_DiffuseSpeed[1] = y;
}

void CWaterfallPond::SetRefractionIntensity(float value)
{
    m_RefractIntensityPixel = value;
    PassFloat(hRefractIntensityPixel, value);
}

void CWaterfallPond::SetRefractionFogColor(float r, float g, float b)
{
    SetColour(m_RefractFogColor, hRefractFogColor, r, g, b);
}

void CWaterfallPond::SetColour(float (&kept)[4], Handle h, float r, float g, float b)
{
    kept[0] = r;
    kept[1] = g;
    kept[2] = b;
    // Alpha is always 1 for colours set through this helper.
    kept[3] = 1.0f;
    PassVector(h, kept);
}

void CWaterfallPond::SetRefractionAttenuation(float value)
{
    m_RefractAttenuation = value;
    PassFloat(hRefractAttenuation, value);
}

void CWaterfallPond::SetRefractionShadeColor(float r, float g, float b)
{
    SetColour(m_RefractShadeColor, hRefractShadeColor, r, g, b);
}

void CWaterfallPond::SetReflectionIntensity(float value)
{
    m_ReflectIntensityPixel = value;
    PassFloat(hReflectIntensityPixel, value);
}

void CWaterfallPond::SetFresnelPower(float value)
{
    m_FresnelPow = value;
    PassFloat(hFresnelPow, value);
}

void CWaterfallPond::SetReflectionShadeColor(float r, float g, float b)
{
    SetColour(m_ReflectShadeColor, hReflectShadeColor, r, g, b);
}

void CWaterfallPond::SetReflectionContrast(float value)
{
    m_ReflectionContrast = value;
    PassFloat(hReflectionContrast, value);
}

void CWaterfallPond::SetReflectionBrightness(float value)
{
    m_ReflectionBrightness = value;
    PassFloat(hReflectionBrightness, value);
}

void CWaterfallPond::SetPlanarVsCubemapFactor(float value)
{
    m_PlanarVsCubemapFactor = value;
    PassFloat(hPlanarVsCubemapFactor, value);
}

void CWaterfallPond::SetProjectionScale(float x, float y, float z, float w)
{
    m_ProjectionScale[0] = x;
    m_ProjectionScale[1] = y;
    m_ProjectionScale[2] = z;
    m_ProjectionScale[3] = w;
    // Halved the same way as in BindEffectParameters, while the members keep the unhalved values.
    PassVector(hProjectionScale, x * 0.5f, y * 0.5f, 1.0f, 1.0f);
}

void CWaterfallPond::SetProjectionShift(float x, float y)
{
    m_ProjectionShift[0] = x;
    m_ProjectionShift[1] = y;
    m_ProjectionShift[2] = 0.0f;
    m_ProjectionShift[3] = 0.0f;
    PassVector(hProjectionShift, x, -y, 0.0f, 0.0f);
}

void CWaterfallPond::SetSpecular(float power, float level, float intensity)
{
    m_SpecularPower = power;
    m_SpecularLevel = level;
    m_SpecularIntensity = intensity;
    PassFloat(hSpecularPower, power);
    PassFloat(hSpecularLevel, level);
    PassFloat(hSpecularIntensityPixel, intensity);
}

void CWaterfallPond::SetClipPlaneShift(float shift)
{
    m_ClipPlaneShift = shift;
    // The depth effect sees the new plane at the next UpdateDepthVariables.
    UpdateClipPlane();
}

D3DXMATRIX CWaterfallPond::GetDiffuseTextureMatrix()
{
    const float t = static_cast<float>(m_Timer.GetTime());
    const D3DXVECTOR3 scaling(m_DiffuseTiling[0], m_DiffuseTiling[1], 0.0f);
    // The offset grows with the pond's clock without wrapping: a speed of 0.1 after 20 seconds
    // shifts by 2 units.
    const D3DXVECTOR3 translation(m_DiffuseSpeed[0] * t, m_DiffuseSpeed[1] * t, 0.0f);
    D3DXMATRIX m;
    // Only scaling and translation are given; the null rotation and centres leave them uncombined.
    D3DXMatrixTransformation(&m, nullptr, nullptr, &scaling, nullptr, nullptr, &translation);
    // A texture matrix for two coordinates takes its translation from the third row.
    m._31 = m._41;
    m._32 = m._42;
    return m;
}

D3DCOLOR CWaterfallPond::GetDiffuseColor() const
{
    DWORD alpha = 0;
    // The alpha is clamped and rounded: 1 or more gives 255, 0.5 gives 128 (127.5 plus 0.5), and 0
    // or less gives 0; the colour channels are always 0.
    if (m_DiffuseAlpha >= 1.0f)
        alpha = 255;
    else if (m_DiffuseAlpha > 0.0f)
        alpha = static_cast<DWORD>(m_DiffuseAlpha * 255.0f + 0.5f);
    return alpha << 24;
}
