// Material passes: what MaterialEffect does at every draw, and the bindings
// it makes once per technique selection.
//
// [SECTION] Process-wide state (multipass depth bias, normalization cube map)
// [SECTION] Map bindings
// [SECTION] Passes
// [SECTION] Binding
// [SECTION] Parameters
// [SECTION] Light parameters
#include "Scene/MaterialEffect.h"

#include "Graphics/ResourceManager.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Scene/Camera.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Scene/Material.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

//-----------------------------------------------------------------------------
// [SECTION] Process-wide state
//-----------------------------------------------------------------------------

namespace {

// Read by ApplyOmniPass for every pass after the first of a per-light material;
// SetMultipassDepthBias replaces it with no range check.
float s_MultipassDepthBias = 0.001f;

// Shared by every material; created on first use by GetNormalizationCubeMap and freed only by
// ReleaseNormalizationCubeMap.
IDirect3DCubeTexture9* s_pNormalizationCube = nullptr;
// Once set, GetNormalizationCubeMap returns null at once and UpdateSemantic stops binding the
// cube, so a failed creation is not retried every draw; only ReleaseNormalizationCubeMap clears
// it.
bool s_bNormalizationCubeFailed = false;

// Edge in texels of each face, and also the divisor that turns a texel index into the -1..1 face
// coordinate.
constexpr UINT kNormalizationCubeEdge = 256;

// Packs one component of a unit vector, -1..1, into a byte: c = 0 gives 0.5 * 255 + 0.5 = 128, c =
// 1 gives 255, c = -1 gives 0; values past either end clamp instead of wrapping.
BYTE ToByte(float c)
{
    const float d = c * 0.5f + 0.5f;
    if (d >= 1.0f)
        return 255;
    if (d <= 0.0f)
        return 0;
    return static_cast<BYTE>(d * 255.0f + 0.5f);
}

// The unit direction through texel (x, y) of a face, as X8R8G8B8. u and v are
// taken at the texel's corner, not its centre.
DWORD NormalizationTexel(int face, UINT x, UINT y)
{
    // With the 256 edge, x = 0 gives u = -1, x = 128 gives 0 and x = 255 gives 0.9921875, so u
    // never reaches +1.
    const float u = static_cast<float>(x) / kNormalizationCubeEdge * 2.0f - 1.0f;
    const float v = static_cast<float>(y) / kNormalizationCubeEdge * 2.0f - 1.0f;
    D3DXVECTOR3 direction;
    // Each face places (u, v) on the plane of that face at distance 1; on +X the texel (128, 128)
    // gives (1, 0, 0), which packs to 0x00FF8080.
    switch (face) {
    case D3DCUBEMAP_FACE_POSITIVE_X: direction = D3DXVECTOR3(1.0f, -v, -u); break;
    case D3DCUBEMAP_FACE_NEGATIVE_X: direction = D3DXVECTOR3(-1.0f, -v, u); break;
    case D3DCUBEMAP_FACE_POSITIVE_Y: direction = D3DXVECTOR3(u, 1.0f, v); break;
    case D3DCUBEMAP_FACE_NEGATIVE_Y: direction = D3DXVECTOR3(u, -1.0f, -v); break;
    case D3DCUBEMAP_FACE_POSITIVE_Z: direction = D3DXVECTOR3(u, -v, 1.0f); break;
    // Negative Z, the only face value left of the six the fill loop passes.
    default: direction = D3DXVECTOR3(-u, -v, -1.0f); break;
    }
    D3DXVec3Normalize(&direction, &direction);
    // The normalized x, y and z go to the red, green and blue bytes; the unused top byte stays 0.
    return (DWORD(ToByte(direction.x)) << 16) | (DWORD(ToByte(direction.y)) << 8) | DWORD(ToByte(direction.z));
}

// Writes every texel of the single level of all six faces; at the first face that cannot be
// fetched or locked it answers false, leaving the earlier faces filled.
bool FillNormalizationCube(IDirect3DCubeTexture9* cube)
{
    for (int face = 0; face < 6; ++face) {
        IDirect3DSurface9* surface = nullptr;
        HRESULT result = cube->GetCubeMapSurface(static_cast<D3DCUBEMAP_FACES>(face), 0, &surface);
        D3DLOCKED_RECT locked{};
        if (SUCCEEDED(result))
            result = surface->LockRect(&locked, nullptr, 0);
        if (FAILED(result)) {
            LogPrintf(&g_Log, "Failed to lock normalization cube map surface: %s\n", D3DResultName(result));
            if (surface)
                surface->Release();
            return false;
        }
        // Rows advance by the locked pitch, which may be wider than 256 texels of 4 bytes.
        auto* row = static_cast<BYTE*>(locked.pBits);
        for (UINT y = 0; y < kNormalizationCubeEdge; ++y, row += locked.Pitch) {
            auto* texels = reinterpret_cast<DWORD*>(row);
            for (UINT x = 0; x < kNormalizationCubeEdge; ++x)
                texels[x] = NormalizationTexel(face, x, y);
        }
        // Unlocked and released on every face, so the fill holds no surface reference afterwards.
        surface->UnlockRect();
        surface->Release();
    }
    return true;
}

} // namespace

void SetMultipassDepthBias(float value)
{
    s_MultipassDepthBias = value;
}

float GetMultipassDepthBias()
{
    return s_MultipassDepthBias;
}

// After the first call this returns the cached cube, or null after a failed creation or fill,
// without touching the device.
IDirect3DCubeTexture9* GetNormalizationCubeMap(CResourceManager* cache)
{
    if (s_pNormalizationCube || s_bNormalizationCubeFailed)
        return s_pNormalizationCube;
    IDirect3DDevice9* device = cache ? cache->GetDevice() : nullptr;
    // Without a cache or device it answers null and leaves the failure flag clear, so a later call
    // with a device still tries.
    if (!device)
        return nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    // One mip level in the managed pool, 32-bit texels with an unused top byte.
    const HRESULT result = device->CreateCubeTexture(kNormalizationCubeEdge, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED,
                                                     &cube, nullptr);
    if (FAILED(result) || !cube) {
        LogPrintf(&g_Log, "Failed to create normalization cube map: %s\n", D3DResultName(result));
        s_bNormalizationCubeFailed = true;
        return nullptr;
    }
    // Counted before the fill so that the removal on a failed fill balances it exactly.
    cache->AddCreatedTextureMemory(GetCubeTextureMemorySize(cube));
    if (!FillNormalizationCube(cube)) {
        cache->RemoveCreatedTextureMemory(GetCubeTextureMemorySize(cube));
        cube->Release();
        s_bNormalizationCubeFailed = true;
        return nullptr;
    }
    s_pNormalizationCube = cube;
    return cube;
}

void ReleaseNormalizationCubeMap()
{
    // The memory is uncounted only while a resource manager instance exists; the texture is
    // released either way.
    if (s_pNormalizationCube) {
        if (CResourceManager* cache = CResourceManager::GetInstance())
            cache->RemoveCreatedTextureMemory(GetCubeTextureMemorySize(s_pNormalizationCube));
        s_pNormalizationCube->Release();
    }
    s_pNormalizationCube = nullptr;
    // Clearing the failure flag lets the next GetNormalizationCubeMap try creation again.
    s_bNormalizationCubeFailed = false;
}

//-----------------------------------------------------------------------------
// [SECTION] Map bindings
//-----------------------------------------------------------------------------

namespace {

// Indexed by the MapBinding variable numbers; the texture's suffix is empty, so slot "Diffuse"
// binds "Diffuse", "DiffuseTexCoordIndex", "DiffuseTransformMatrix" and so on.
const char* const kMapVariableSuffixes[MapBinding::kVariableCount] = {
    "", "TexCoordIndex", "TransformMatrix", "TransformFlags", "AddressU", "AddressV"};

// Indexed by semantic number, so the order must follow MaterialSemantic; the empty entry 19 is
// skipped by BindSemantics and returned as "" by GetSemanticName.
const char* const kSemanticNames[kSemanticCount] = {
    "WorldViewProjectionMatrix", "ViewProjectionMatrix", "WorldViewMatrix", "WorldMatrix",
    "InverseWorldMatrix", "EyePosition", "TextureFactor", "InverseTransposeWorldMatrix",
    "NormalizationCubeMap", "LightPosition", "LightRangeValues", "LightMaterialAmbient",
    "LightMaterialDiffuse", "LightMaterialSpecular", "MaterialDiffuse", "EnvironmentType",
    "InverseTransposeWorldViewMatrix", "SpecularType", "InverseTransposeViewMatrix", "",
    "FogColor", "FogDensity", "FogLinearParameters", "Ambient",
    "AmbientColor", "LightRange", "LightDirection", "ShaderLightParameters",
    "Time", "ProjectionMatrix", "ViewMatrix", "DepthBias",
    "ClipPlane"};

// Indexed by MaterialEffect::LightVariable; BindLightVariables fetches the variables in this
// order.
const char* const kLightVariableNames[MaterialEffect::kLightVariableCount] = {
    "LightPosition",     "LightMaterialDiffuse", "LightMaterialAmbient", "LightMaterialSpecular",
    "LightRangeValues",  "LightAttenuations",    "LightRange",           "ShaderLightParameters"};

} // namespace

const char* GetSemanticName(int semantic)
{
    return semantic >= 0 && semantic < kSemanticCount ? kSemanticNames[semantic] : "";
}

void MapBinding::Bind(Technique& technique, const std::string& prefix)
{
    // Reset first, so a rebind against another technique keeps no bit from the previous one.
    m_Flags = 0;
    for (unsigned i = 0; i < kVariableCount; ++i) {
        const EffectVariablePtr variable = technique.FindVariable(prefix + kMapVariableSuffixes[i]);
        // A variable that is not found leaves a null pointer and a clear bit; Update tests the
        // bit, not the pointer.
        m_pVariables[i] = variable.get();
        if (variable)
            m_Flags = static_cast<unsigned char>(m_Flags | (1u << i));
    }
}

void MapBinding::Update(Map& map, bool force)
{
    // Asked every time: the question clears the map's changed flag.
    const bool changed = map.HasChanged();
    if (!changed && !force)
        return;
    // Only variables the technique declares are written; a technique declaring none of them gets
    // nothing, even when forced.
    auto has = [this](unsigned i) { return (m_Flags & (1u << i)) != 0; };
    if (has(kTexture)) {
        IDirect3DBaseTexture9* const texture = map.GetCurrentTexture();
        m_pVariables[kTexture]->SetTexture(texture);
    }
    if (has(kTexCoordIndex))
        m_pVariables[kTexCoordIndex]->SetDWORD(map.GetTexCoordIndex());
    if (has(kTransformMatrix))
        m_pVariables[kTransformMatrix]->SetMatrix(&map.GetTextureMatrix());
    if (has(kTransformFlags))
        m_pVariables[kTransformFlags]->SetDWORD(map.GetTextureTransformFlags());
    if (has(kAddressU))
        m_pVariables[kAddressU]->SetDWORD(map.GetAddressU());
    if (has(kAddressV))
        m_pVariables[kAddressV]->SetDWORD(map.GetAddressV());
}

//-----------------------------------------------------------------------------
// [SECTION] Passes
//-----------------------------------------------------------------------------

void MaterialEffect::ApplyPass(int pass)
{
    // Refreshes each stored index from its map: a difference sets m_bTexCoordsChanged, which stays
    // set until ClearTexCoordsChanged, and the stored value is what the meta variables from
    // BindTexCoordVariable read; keys index m_pMaps unchecked, so they must be slot numbers.
    for (auto& [slot, last] : m_TexCoordTable) {
        const int now = static_cast<int>(m_pMaps[slot]->GetTexCoordIndex());
        if (now != last)
            m_bTexCoordsChanged = true;
        last = now;
    }
    // Maps and semantic parameters are written before the pass is applied; the light index picks
    // the light for the range, direction and shader-parameter semantics.
    UpdateMaps(LightIndexForPass(pass));
    // Per-light techniques number their passes differently, so the plain ApplyPass below is
    // skipped for them.
    if (m_bPerLight) {
        ApplyOmniPass(pass);
        return;
    }
    // Without a technique the updates above still run, but no pass is applied.
    if (m_pTechnique)
        m_pTechnique->ApplyPass(pass);
}

void MaterialEffect::ApplyOmniPass(int pass)
{
    // Per-light numbering puts the ambient passes first, then the technique's passes once for each
    // enabled device light; with 1 ambient pass, 2 technique passes and lights in slots 0 and 3,
    // pass 0 is ambient, passes 1-2 draw slot 0 and passes 3-4 draw slot 3.
    const int ambientPasses = m_AmbientTechnique.GetPassCount();
    if (pass < ambientPasses) {
        ApplyAmbientPass(m_pStateCache, pass);
    } else {
        const int slot = LightIndexForPass(pass);
        if (slot >= 0) {
            SetLightParameters(slot);
        } else {
            // No enabled light for this pass: the failure is logged and the pass still runs with
            // the light variables left from an earlier pass.
            const std::string owner = m_pOwner ? m_pOwner->GetNameRef() : std::string();
            LogPrintf(&g_Log,
                      "FAILED to setup advanced lighting technique: can't find any light source for material %s.\n",
                      LogSafeText(owner).c_str());
        }
        // The technique's own pass number; pass 4 in the example above becomes local pass 1.
        m_pTechnique->ApplyPass(LocalPassIndex(pass));
    }
    // After the pass, so they override what the pass set: only the first
    // pass lays down depth; the light passes add on top of it, pulled
    // slightly forward so they win the depth test against it.
    float bias = s_MultipassDepthBias;
    // D3DRS_DEPTHBIAS takes the float's bit pattern in a DWORD; memcpy copies the bits instead of
    // converting the value.
    DWORD biasBits = 0;
    std::memcpy(&biasBits, &bias, sizeof biasBits);
    m_pStateCache->SetRenderState(D3DRS_ZWRITEENABLE, pass == 0 ? TRUE : FALSE);
    m_pStateCache->SetRenderState(D3DRS_DEPTHBIAS, pass == 0 ? 0 : biasBits);
}

// The ambient technique reads the same maps through its own bindings; every write is forced
// because UpdateMaps, run first by ApplyPass, has already asked the enabled maps whether they
// changed, which clears the flag.
void MaterialEffect::ApplyAmbientPass(CResourceManager* cache, int pass)
{
    // The diffuse-alpha map wins when it has textures, else the diffuse map with textures; with
    // neither, the diffuse binding keeps its previous values.
    if (!GetDiffuseAlphaMap()->GetTextures().empty())
        m_AmbientBindings[kAmbientDiffuse].Update(*GetDiffuseAlphaMap(), true);
    else if (!GetDiffuseMap()->GetTextures().empty())
        m_AmbientBindings[kAmbientDiffuse].Update(*GetDiffuseMap(), true);
    if (m_Slots[kMapKindLight].m_bEnabled)
        m_AmbientBindings[kAmbientLight].Update(*GetLightMap(), true);
    // Bump and environment-alpha are fed only together with the environment map, the same nesting
    // BindAmbientVariables binds them with.
    if (m_Slots[kMapKindEnvironment].m_bEnabled) {
        m_AmbientBindings[kAmbientEnvironment].Update(*GetEnvironmentMap(), true);
        if (m_Slots[kMapKindBump].m_bEnabled)
            m_AmbientBindings[kAmbientBump].Update(*GetBumpMap(), true);
        if (m_Slots[kMapKindEnvAlpha].m_bEnabled)
            m_AmbientBindings[kAmbientEnvironmentAlpha].Update(*GetEnvironmentAlphaMap(), true);
    }
    // The texture factor receives the ambient colour the state cache holds.
    if (m_pAmbientTextureFactor)
        m_pAmbientTextureFactor->SetDWORD(cache->GetRenderState(D3DRS_AMBIENT));
    m_AmbientTechnique.ApplyPass(pass);
    // Set after the pass so they override it: stage 0's second colour argument becomes the texture
    // factor, and fixed-function lighting is off.
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    cache->SetRenderState(D3DRS_LIGHTING, FALSE);
}

int MaterialEffect::LightIndexForPass(int pass) const
{
    const int ambientPasses = m_bPerLight ? m_AmbientTechnique.GetPassCount() : 0;
    const int techniquePasses = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    // Ambient passes, and a technique without passes, have no light.
    if (techniquePasses <= 0 || pass < ambientPasses)
        return -1;
    // n counts the full technique runs before this pass, and the loop counts down to the nth
    // enabled slot; for a plain technique with 2 passes, passes 0-1 give the first enabled slot
    // and 2-3 the second, and too few enabled lights give -1.
    int n = (pass - ambientPasses) / techniquePasses;
    for (DWORD slot = 0; slot < CResourceManager::kLightCount; ++slot)
        if (m_pStateCache->IsLightEnabled(slot) && n-- == 0)
            return static_cast<int>(slot);
    return -1;
}

int MaterialEffect::LocalPassIndex(int pass) const
{
    const int ambientPasses = m_AmbientTechnique.GetPassCount();
    const int techniquePasses = m_pTechnique ? m_pTechnique->GetPassCount() : 0;
    // Plain techniques and the ambient passes keep the global number; light passes wrap by the
    // technique's pass count.
    if (!m_bPerLight || pass < ambientPasses || techniquePasses <= 0)
        return pass;
    return (pass - ambientPasses) % techniquePasses;
}

//-----------------------------------------------------------------------------
// [SECTION] Binding
//-----------------------------------------------------------------------------

void MaterialEffect::BindMapVariables()
{
    // Discards every earlier binding, so none keeps pointers into a previous technique; one
    // binding per slot, at the same index, and m_pTechnique must be set.
    m_MapBindings.assign(m_Slots.size(), MapBinding{});
    for (std::size_t i = 0; i < m_Slots.size(); ++i) {
        m_MapBindings[i].Bind(*m_pTechnique, m_Slots[i].m_Name);
        // Every slot is bound, but only enabled slots are written, forced so that a new technique
        // starts with all values of the map, not only those changed since the last draw.
        if (m_Slots[i].m_bEnabled) {
            // The transform is recomputed first, so the matrix written is current.
            m_Slots[i].m_pMap->UpdateTextureTransform();
            m_MapBindings[i].Update(*m_Slots[i].m_pMap, true);
        }
    }
}

void MaterialEffect::UpdateMaps(int lightIndex)
{
    // Bounded by both sizes: before the first BindMapVariables there are no bindings, and only the
    // parameters are written.
    for (std::size_t i = 0; i < m_Slots.size() && i < m_MapBindings.size(); ++i) {
        if (!m_Slots[i].m_bEnabled)
            continue;
        m_Slots[i].m_pMap->UpdateTextureTransform();
        // Unforced: each draw rewrites only maps that report a change.
        m_MapBindings[i].Update(*m_Slots[i].m_pMap, false);
    }
    // Runs after the map writes because it overrides the index variables they have just written.
    LimitTexCoordIndices();
    UpdateParameters(lightIndex);
}

void MaterialEffect::LimitTexCoordIndices()
{
    bool limiting = false;
    for (std::size_t i = 0; i < m_Slots.size() && i < m_MapBindings.size(); ++i) {
        const MapBinding& binding = m_MapBindings[i];
        if (!m_Slots[i].m_bEnabled || (binding.m_Flags & (1u << MapBinding::kTexCoordIndex)) == 0)
            continue;
        const DWORD index = m_Slots[i].m_pMap->GetTexCoordIndex();
        // Generated coordinates (environment maps) carry a mode above 0xFFFF
        // and need no set of the mesh.
        const bool cut = index < 0x10000 && index >= m_TexCoordSetLimit;
        // While any slot was cut on the previous call, every bound index is rewritten, so an index
        // that stops being cut gets its real value back although its map reports no change.
        if (cut || m_bTexCoordsLimited)
            binding.m_pVariables[MapBinding::kTexCoordIndex]->SetDWORD(cut ? 0 : index);
        limiting = limiting || cut;
    }
    // Records whether this call cut anything; the default limit of UINT max cuts nothing.
    m_bTexCoordsLimited = limiting;
}

void MaterialEffect::BindSemantics(Technique& technique, std::vector<SemanticBinding>& bindings)
{
    // The name table is rebuilt on each call; std::map orders by name, so bindings come out
    // alphabetically, not by semantic number.
    m_SemanticNames.clear();
    for (int semantic = 0; semantic < kSemanticCount; ++semantic)
        if (kSemanticNames[semantic][0] != '\0')
            m_SemanticNames[kSemanticNames[semantic]] = semantic;
    // Appends without clearing: BindAmbientVariables adds the ambient technique's variables to the
    // same list that UpdateParameters walks.
    for (const auto& [name, semantic] : m_SemanticNames)
        if (EffectVariablePtr variable = technique.FindVariable(name))
            bindings.push_back(SemanticBinding{std::move(variable), semantic});
}

void MaterialEffect::BindLightVariables()
{
    // One variable per LightVariable entry, taken by the names of kLightVariableNames.
    for (int i = 0; i < kLightVariableCount; ++i)
        m_LightVariables[i] = m_pTechnique->GetVariable(kLightVariableNames[i]);
}

void MaterialEffect::BindAmbientVariables()
{
    // Cleared first, so slots that are disabled now keep bindings with no flags, and those write
    // nothing.
    m_AmbientBindings = {};
    m_pAmbientTextureFactor.reset();
    // Either diffuse map feeds the single "Diffuse" binding, matching the choice ApplyAmbientPass
    // makes.
    if (m_Slots[kMapKindDiffuse].m_bEnabled || m_Slots[kMapKindDiffuseAlpha].m_bEnabled)
        m_AmbientBindings[kAmbientDiffuse].Bind(m_AmbientTechnique, "Diffuse");
    if (m_Slots[kMapKindLight].m_bEnabled)
        m_AmbientBindings[kAmbientLight].Bind(m_AmbientTechnique, "Light");
    // Looked up whichever maps are enabled; null when the ambient technique declares no such
    // variable, and ApplyAmbientPass then skips it.
    m_pAmbientTextureFactor = m_AmbientTechnique.FindVariable("TextureFactor");
    if (m_Slots[kMapKindEnvironment].m_bEnabled) {
        m_AmbientBindings[kAmbientEnvironment].Bind(m_AmbientTechnique, "Environment");
        if (m_Slots[kMapKindBump].m_bEnabled)
            m_AmbientBindings[kAmbientBump].Bind(m_AmbientTechnique, "Bump");
        if (m_Slots[kMapKindEnvAlpha].m_bEnabled)
            m_AmbientBindings[kAmbientEnvironmentAlpha].Bind(m_AmbientTechnique, "EnvironmentAlpha");
    }
    BindSemantics(m_AmbientTechnique, m_SemanticBindings);
}

bool MaterialEffect::HasActiveLights() const
{
    // False without a state cache or without an active light system.
    const LightSystem* lights = m_pStateCache ? m_pStateCache->GetActiveLightSystem() : nullptr;
    return lights && !lights->GetActiveLights().empty();
}

//-----------------------------------------------------------------------------
// [SECTION] Parameters
//-----------------------------------------------------------------------------

namespace {

// Every plain matrix semantic is written transposed; the inverse-transpose semantics write their
// inverse without this step.
void SetTransposed(EffectVariable& variable, const D3DXMATRIX& matrix)
{
    D3DXMATRIX transposed;
    D3DXMatrixTranspose(&transposed, &matrix);
    variable.SetMatrix(&transposed);
}

// A singular matrix, such as a world with zero scale, falls back to identity instead of an
// undefined result.
D3DXMATRIX Inverse(const D3DXMATRIX& matrix)
{
    D3DXMATRIX inverse;
    if (!D3DXMatrixInverse(&inverse, nullptr, &matrix))
        D3DXMatrixIdentity(&inverse);
    return inverse;
}

D3DXVECTOR4 ColourOf(DWORD colour)
{
    // Splits an A8R8G8B8 DWORD into (r, g, b, a) in 0..1: 0x80FF0000 gives (1, 0, 0, 128/255,
    // about 0.502).
    return D3DXVECTOR4(static_cast<float>((colour >> 16) & 0xFF) / 255.0f,
                       static_cast<float>((colour >> 8) & 0xFF) / 255.0f, static_cast<float>(colour & 0xFF) / 255.0f,
                       static_cast<float>((colour >> 24) & 0xFF) / 255.0f);
}

float FloatOf(DWORD bits)
{
    // Float render states such as fog density keep the float's bits in the DWORD; this reads them
    // back bit for bit.
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

} // namespace

void MaterialEffect::UpdateParameters(int lightIndex)
{
    // Bindings without a variable are skipped.
    for (const SemanticBinding& binding : m_SemanticBindings)
        if (binding.m_pVariable)
            UpdateSemantic(binding, lightIndex);
}

void MaterialEffect::UpdateSemantic(const SemanticBinding& binding, int lightIndex)
{
    EffectVariable& variable = *binding.m_pVariable;
    CResourceManager& cache = *m_pStateCache;
    // Fetched from the state cache for each binding, before the switch; every semantic reads the
    // transforms the cache holds at the time.
    const D3DXMATRIX& world = *cache.GetTransform(D3DTS_WORLD);
    const D3DXMATRIX& view = *cache.GetTransform(D3DTS_VIEW);
    const D3DXMATRIX& projection = *cache.GetTransform(D3DTS_PROJECTION);
    switch (binding.m_Semantic) {
    // D3DX row-vector order: world first, then view, then projection.
    case kSemWorldViewProjectionMatrix: SetTransposed(variable, world * view * projection); break;
    case kSemViewProjectionMatrix: SetTransposed(variable, view * projection); break;
    case kSemWorldViewMatrix: SetTransposed(variable, world * view); break;
    case kSemWorldMatrix: SetTransposed(variable, world); break;
    case kSemInverseWorldMatrix: SetTransposed(variable, Inverse(world)); break;
    // Written without SetTransposed, so it reaches the shader transposed relative to the plain
    // matrices, which makes it the inverse transpose the name describes.
    case kSemInverseTransposeWorldMatrix: {
        const D3DXMATRIX inverse = Inverse(world);
        variable.SetMatrix(&inverse);
        break;
    }
    case kSemInverseTransposeWorldViewMatrix: {
        const D3DXMATRIX inverse = Inverse(world * view);
        variable.SetMatrix(&inverse);
        break;
    }
    case kSemInverseTransposeViewMatrix: {
        const D3DXMATRIX inverse = Inverse(view);
        variable.SetMatrix(&inverse);
        break;
    }
    case kSemProjectionMatrix: SetTransposed(variable, projection); break;
    case kSemViewMatrix: SetTransposed(variable, view); break;
    case kSemEyePosition: {
        D3DXVECTOR4 eye(0.0f, 0.0f, 0.0f, 0.0f);
        // The world position itself, not the camera's swizzled report.
        if (const Camera* camera = Camera::GetCurrentCamera()) {
            const D3DXVECTOR3* position = camera->Object::GetPosition();
            // Taken from the object position with w 0.
            eye = D3DXVECTOR4(position->x, position->y, position->z, 0.0f);
        }
        variable.SetVector(&eye.x);
        break;
    }
    case kSemTextureFactor: {
        // The diffuse map when enabled, else the projection map when enabled, else the
        // diffuse-alpha map whatever its state.
        DiffuseMap* source = m_Slots[kMapKindDiffuse].m_bEnabled      ? GetDiffuseMap()
                             : m_Slots[kMapKindProjection].m_bEnabled ? static_cast<DiffuseMap*>(GetProjectionMap())
                                                                      : GetDiffuseAlphaMap();
        // The option goes to the top byte: an option of 128 gives 0x80000000.
        variable.SetDWORD(static_cast<DWORD>(source->GetOption()) << 24);
        break;
    }
    case kSemNormalizationCubeMap:
        // After a failed creation the variable keeps whatever texture it held; otherwise the first
        // bound draw creates the cube.
        if (!s_bNormalizationCubeFailed) {
            IDirect3DBaseTexture9* const cube = GetNormalizationCubeMap(m_pStateCache);
            variable.SetTexture(cube);
        }
        break;
    case kSemMaterialDiffuse: {
        const D3DCOLORVALUE& diffuse = m_pOwner->GetD3DMaterial().Diffuse;
        const D3DXVECTOR4 value(diffuse.r, diffuse.g, diffuse.b, diffuse.a);
        variable.SetVector(&value.x);
        break;
    }
    case kSemEnvironmentType: variable.SetDWORD(GetEnvironmentMap()->GetCubeTexture() ? 3 : 2); break;
    case kSemSpecularType: variable.SetDWORD(GetSpecularMap()->GetCubeTexture() ? 3 : 2); break;
    case kSemFogColor: {
        const D3DXVECTOR4 colour = ColourOf(cache.GetRenderState(D3DRS_FOGCOLOR));
        variable.SetVector(&colour.x);
        break;
    }
    case kSemFogDensity: {
        const float density = FloatOf(cache.GetRenderState(D3DRS_FOGDENSITY));
        // The density is repeated in all four components.
        const D3DXVECTOR4 value(density, density, density, density);
        variable.SetVector(&value.x);
        break;
    }
    case kSemFogLinearParameters: {
        // Start 10 and end 110 give (1 / 100, 110, 0, 0) = (0.01, 110, 0, 0).
        const float start = FloatOf(cache.GetRenderState(D3DRS_FOGSTART));
        const float end = FloatOf(cache.GetRenderState(D3DRS_FOGEND));
        // Equal ends would give the shader an infinite slope.
        const D3DXVECTOR4 value(end != start ? 1.0f / (end - start) : 0.0f, end, 0.0f, 0.0f);
        variable.SetVector(&value.x);
        break;
    }
    case kSemAmbient: variable.SetDWORD(cache.GetRenderState(D3DRS_AMBIENT)); break;
    case kSemAmbientColor: {
        const D3DXVECTOR4 colour = ColourOf(cache.GetRenderState(D3DRS_AMBIENT));
        variable.SetVector(&colour.x);
        break;
    }
    case kSemTime: {
        // Seconds of this material's own clock, repeated in all four components.
        const float t = static_cast<float>(m_Clock.GetTime());
        const D3DXVECTOR4 value(t, t, t, t);
        variable.SetVector(&value.x);
        break;
    }
    case kSemDepthBias: {
        // Read before ApplyOmniPass sets this pass's bias, so a per-light pass sees the bias the
        // state cache held from the pass before.
        const D3DXVECTOR4 value(FloatOf(cache.GetRenderState(D3DRS_DEPTHBIAS)), 0.0f, 0.0f, 0.0f);
        variable.SetVector(&value.x);
        break;
    }
    case kSemClipPlane: {
        // With clip plane 0 off, this plane's dot product with any (x, y, z, 1) is 1, positive for
        // every point.
        D3DXVECTOR4 plane(0.0f, 0.0f, 0.0f, 1.0f);
        // Only plane 0 is read, and only when its bit of D3DRS_CLIPPLANEENABLE is set.
        if ((cache.GetRenderState(D3DRS_CLIPPLANEENABLE) & 1) != 0) {
            if (IDirect3DDevice9* device = cache.GetDevice())
                device->GetClipPlane(0, &plane.x);
        }
        variable.SetVector(&plane.x);
        break;
    }
    // The light semantics 9-13 and 25-27, and numbers this switch has no case for, go to
    // UpdateLightSemantic.
    default: UpdateLightSemantic(binding, lightIndex); break;
    }
}

//-----------------------------------------------------------------------------
// [SECTION] Light parameters
//-----------------------------------------------------------------------------

namespace {

// Attenuation factors can be zero (a light without linear falloff, an
// unsmoothed shader range); their quotients then read 0 instead of reaching
// the shaders as infinities.
float SafeQuotient(float numerator, float denominator)
{
    return denominator != 0.0f ? numerator / denominator : 0.0f;
}

D3DXVECTOR4 RangeValues(const D3DLIGHT9& light)
{
    // w is 0.04 / Attenuation1: an Attenuation1 of 0.02 gives 2, and 0 gives 0.
    return D3DXVECTOR4(light.Attenuation0, light.Attenuation1, light.Attenuation2,
                       SafeQuotient(0.04f, light.Attenuation1));
}

D3DXVECTOR4 ShaderLightParameters(const Light& light)
{
    const float range = light.GetShaderRange();
    const float smooth = light.GetShaderAttenuationSmooth();
    // Range 10 and smooth 2 give a ratio of 10 / 2 + 1 = 6 and (-0.1, -0.5, 6, 1/6); smooth 0
    // gives a ratio of 1 and (-0.1, 0, 1, 1).
    const float ratio = SafeQuotient(range, smooth) + 1.0f;
    return D3DXVECTOR4(-SafeQuotient(1.0f, range), -SafeQuotient(1.0f, smooth), ratio, 1.0f / ratio);
}

D3DXVECTOR4 Product(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b, float w)
{
    // Channel products of the colour with a chosen w; Product4 also multiplies the alphas.
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, w);
}

D3DXVECTOR4 Product4(const D3DCOLORVALUE& a, const D3DCOLORVALUE& b)
{
    return D3DXVECTOR4(a.r * b.r, a.g * b.g, a.b * b.b, a.a * b.a);
}

// The scratch array of each array-valued light semantic.
int ScratchIndex(int semantic)
{
    // Each array semantic has its own buffer because the variable borrows the data until the next
    // update, and a shared buffer would be overwritten by the next semantic of the same update.
    switch (semantic) {
    case kSemLightRange: return 0;
    case kSemLightDirection: return 1;
    case kSemShaderLightParameters: return 2;
    case kSemLightPosition: return 3;
    case kSemLightMaterialDiffuse: return 4;
    case kSemLightMaterialSpecular: return 5;
    case kSemLightMaterialAmbient: return 6;
    default: return 7;  // LightRangeValues
    }
}

} // namespace

void MaterialEffect::SetLightParameters(int lightSlot)
{
    // Without a bound position variable, none of the light variables is written.
    if (!m_LightVariables[kLightPosition])
        return;
    D3DLIGHT9 light{};
    // The device light of the slot, as the state cache holds it.
    m_pStateCache->GetLight(static_cast<DWORD>(lightSlot), &light);
    const D3DMATERIAL9& material = m_pOwner->GetD3DMaterial();
    const D3DXVECTOR4 position(light.Position.x, light.Position.y, light.Position.z, 0.0f);
    // Material and light colours are combined channel by channel, alpha included; range and shader
    // parameters are left to the semantic bindings.
    const D3DXVECTOR4 ambient = Product4(material.Ambient, light.Ambient);
    const D3DXVECTOR4 diffuse = Product4(material.Diffuse, light.Diffuse);
    const D3DXVECTOR4 specular = Product4(material.Specular, light.Specular);
    const D3DXVECTOR4 rangeValues = RangeValues(light);
    const D3DXVECTOR4 attenuations(light.Attenuation0, light.Attenuation1, light.Attenuation2, 0.0f);
    m_LightVariables[kLightPosition]->SetVector(&position.x);
    m_LightVariables[kLightMaterialAmbient]->SetVector(&ambient.x);
    m_LightVariables[kLightMaterialDiffuse]->SetVector(&diffuse.x);
    m_LightVariables[kLightMaterialSpecular]->SetVector(&specular.x);
    m_LightVariables[kLightRangeValues]->SetVector(&rangeValues.x);
    m_LightVariables[kLightAttenuations]->SetVector(&attenuations.x);
}

void MaterialEffect::UpdateLightSemantic(const SemanticBinding& binding, int lightIndex)
{
    EffectVariable& variable = *binding.m_pVariable;
    const int semantic = binding.m_Semantic;
    const LightSystem* system = m_pStateCache->GetActiveLightSystem();
    const std::vector<Light*> none;
    const std::vector<Light*>& active = system ? system->GetActiveLights() : none;
    const D3DMATERIAL9& material = m_pOwner->GetD3DMaterial();
    const D3DXVECTOR4 globalAmbient = ColourOf(m_pStateCache->GetRenderState(D3DRS_AMBIENT));
    // Material ambient times the light's ambient plus the global ambient: material 0.5, light 0.2
    // and global 0.4 give 0.5 * 0.6 = 0.3, with w 0.
    auto ambientOf = [&](const D3DCOLORVALUE& light) {
        return D3DXVECTOR4(material.Ambient.r * (light.r + globalAmbient.x),
                           material.Ambient.g * (light.g + globalAmbient.y),
                           material.Ambient.b * (light.b + globalAmbient.z), 0.0f);
    };

    // Array variables describe all active lights of the light system at once; with no active light
    // system nothing is written.
    if (variable.GetKind() == EffectVariable::TVVectorArray) {
        if (!system)
            return;
        const std::size_t declared = variable.GetMaxArraySize();
        const std::size_t count = active.size();
        // Range values and material ambient take exactly the active count, specular and shader
        // parameters the smaller of count and declared size, and the rest the declared size padded
        // past the active list.
        std::size_t length = declared;
        switch (semantic) {
        case kSemLightRangeValues:
        case kSemLightMaterialAmbient: length = count; break;
        case kSemLightMaterialSpecular:
        case kSemShaderLightParameters: length = std::min(declared, count); break;
        default: break;
        }
        // With no active lights the range values keep the array they had.
        if (semantic == kSemLightRangeValues && count == 0)
            return;
        std::vector<D3DXVECTOR4>& out = m_Scratch[ScratchIndex(semantic)];
        // Zero-filled first, so padded entries of diffuse, range and direction read 0.
        out.assign(length, D3DXVECTOR4(0.0f, 0.0f, 0.0f, 0.0f));
        for (std::size_t i = 0; i < length; ++i) {
            const Light* light = i < count ? active[i] : nullptr;
            const D3DLIGHT9* d3d = light ? &light->GetLight() : nullptr;
            switch (semantic) {
            case kSemLightPosition:
                if (light) {
                    const D3DXMATRIX& w = light->GetWorldMatrix();
                    // The translation row of the light's world matrix, with its fourth value as w.
                    out[i] = D3DXVECTOR4(w._41, w._42, w._43, w._44);
                } else {
                    // Padding positions sit at FLT_MAX: a 4-entry array with 2 active lights gets
                    // FLT_MAX in entries 2 and 3.
                    out[i] = D3DXVECTOR4(FLT_MAX, FLT_MAX, FLT_MAX, 0.0f);
                }
                break;
            case kSemLightRangeValues: out[i] = RangeValues(*d3d); break;
            case kSemLightMaterialAmbient: out[i] = ambientOf(d3d->Ambient); break;
            case kSemLightMaterialDiffuse:
                if (d3d)
                    out[i] = Product(material.Diffuse, d3d->Diffuse, 1.0f);
                break;
            case kSemLightMaterialSpecular: out[i] = Product4(material.Specular, d3d->Specular); break;
            case kSemLightRange:
                if (light) {
                    const float r = light->GetShaderRange();
                    out[i] = D3DXVECTOR4(r, r, r, 0.0f);
                }
                break;
            case kSemLightDirection:
                if (light) {
                    const D3DXVECTOR3 direction = light->GetDirection();
                    out[i] = D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f);
                }
                break;
            case kSemShaderLightParameters: out[i] = ShaderLightParameters(*light); break;
            default: break;
            }
        }
        // Hands over the scratch buffer, which stays alive in m_Scratch until this semantic
        // updates again.
        variable.SetVectorArray(out.data(), static_cast<unsigned>(length));
        return;
    }

    // Single values. Per-light techniques get the first five from
    // SetLightParameters, for the light of the pass.
    if (m_bPerLight && semantic >= kSemLightPosition && semantic <= kSemLightMaterialSpecular)
        return;
    D3DLIGHT9 first{};
    bool found = false;
    // The first enabled device slot whose light can be read; the loop stops there.
    for (DWORD slot = 0; slot < CResourceManager::kLightCount && !found; ++slot)
        if (m_pStateCache->IsLightEnabled(slot))
            found = SUCCEEDED(m_pStateCache->GetLight(slot, &first));
    // Not found: a zeroed light; position and range values are then skipped, while ambient,
    // diffuse and specular are still written from zero colours, so ambient reflects the global
    // ambient alone.
    if (!found)
        first = D3DLIGHT9{};
    // The entry of the active list that a light index names; none outside it.
    const Light* indexed = lightIndex >= 0 && static_cast<std::size_t>(lightIndex) < active.size()
                               ? active[static_cast<std::size_t>(lightIndex)]
                               : nullptr;
    D3DXVECTOR4 value;
    switch (semantic) {
    case kSemLightPosition:
        if (!found)
            return;
        value = D3DXVECTOR4(first.Position.x, first.Position.y, first.Position.z, 0.0f);
        break;
    case kSemLightRangeValues:
        if (!found)
            return;
        value = RangeValues(first);
        break;
    case kSemLightMaterialAmbient: value = ambientOf(first.Ambient); break;
    case kSemLightMaterialDiffuse: value = Product(material.Diffuse, first.Diffuse, 1.0f); break;
    case kSemLightMaterialSpecular: value = Product4(material.Specular, first.Specular) * 3.3f; break;
    case kSemLightRange: {
        // Range, direction and shader parameters come from the active-list entry the light index
        // names, not from the first device light; without one the variable keeps its value.
        if (!system || !indexed)
            return;
        const float r = indexed->GetShaderRange();
        value = D3DXVECTOR4(r, r, r, r);
        break;
    }
    case kSemLightDirection: {
        if (!system || !indexed)
            return;
        const D3DXVECTOR3 direction = indexed->GetDirection();
        value = D3DXVECTOR4(direction.x, direction.y, direction.z, 0.0f);
        break;
    }
    case kSemShaderLightParameters:
        if (!system || !indexed)
            return;
        value = ShaderLightParameters(*indexed);
        break;
    default: return;
    }
    // Each single value is written as one 4-vector.
    variable.SetVector(&value.x);
}
