// The scene's frame: per-frame device states, cameras, animators, fog, the
// sky, the main scene and the effects drawn after it, in a fixed order.
#include "ColourBytes.h"
#include "ProductScene.h"

#include "Graphics/DebugInfo.h"
#include "Graphics/ResourceManager.h"
#include "Scene/GeomObject.h"
#include "Utils/TuningControl.h"
#include "Platform/D3D9/D3D9PerfScope.h"

#include <cstring>

namespace {

// These enumerators index both kFrameTunedPaths and m_FrameTuned, so their order must match the
// path list; kFrameTunedCount is the array size.
enum FrameTuned {
    kLodBias,
    kAmbientR,
    kAmbientG,
    kAmbientB,
    kFogMode,
    kFogColorR,
    kFogColorG,
    kFogColorB,
    kFogLinearStart,
    kFogLinearEnd,
    kFogDensity,
    kFrameTunedCount
};

constexpr const char* kFrameTunedPaths[kFrameTunedCount] = {
    "MipMapLODBias", "Ambient.r", "Ambient.g", "Ambient.b", "Fog.Mode", "Fog.ColorR", "Fog.ColorG", "Fog.ColorB",
    "Fog.LinearStart", "Fog.LinearEnd", "Fog.Density"};

// Device states take floats as their raw bits in a DWORD; memcpy copies the bits without numeric
// conversion, so 1.0f becomes 0x3F800000.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

} // namespace

DWORD CProductScene::AmbientColour(float r, float g, float b)
{
    // The colour is packed as D3DCOLOR ARGB: alpha is forced to 0xFF, red goes in bits 16–23,
    // green in 8–15 and blue in 0–7.
    return 0xFF000000u | (RoundedByte(r) << 16) | (RoundedByte(g) << 8) | RoundedByte(b);
}

DWORD CProductScene::FogColour(float r, float g, float b)
{
    return 0xFF000000u | (TruncatedByte(r) << 16) | (TruncatedByte(g) << 8) | TruncatedByte(b);
}

void CProductScene::DrawFrame()
{
    Scene* scene = m_Host.m_pMainScene;
    TuningControl* tuning = m_Host.m_pTuning;
    if (!scene || !tuning)
        return;
    CResourceManager* states = CResourceManager::GetInstance();

    CDebugInfo::Instance()->Clear();

    static_assert(kFrameTunedCount == std::tuple_size_v<decltype(m_FrameTuned)>);
    // Pointers to the tuned values are fetched once per tuning store; later edits are read through
    // the returned references without lookups. A different store triggers a rebind.
    if (m_pFrameTuningStore != tuning) {
        for (int i = 0; i < kFrameTunedCount; ++i)
            m_FrameTuned[static_cast<std::size_t>(i)] = &tuning->GetValue(kFrameTunedPaths[i]);
        m_pFrameTuningStore = tuning;
    }
    auto tuned = [this](FrameTuned which) { return *m_FrameTuned[static_cast<std::size_t>(which)]; };

    const DWORD lodBias = FloatBits(tuned(kLodBias));
    states->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, lodBias);
    states->SetSamplerState(1, D3DSAMP_MIPMAPLODBIAS, lodBias);
    states->SetRenderState(D3DRS_AMBIENT, AmbientColour(tuned(kAmbientR), tuned(kAmbientG),
                                                        tuned(kAmbientB)));

    // The current camera is chosen and applied to the device before any drawing below.
    UpdateCameras();
    UpdateShadowVolumes();
    m_RavenAnimator.Update();
    UpdateUnits();
    if (m_Quality.m_bUseBoids)
        UpdateBoids();

    // Fog: the vertex fog mode of the tuned value; the table mode stays.
    const float modeValue = tuned(kFogMode);
    // 3.5 gives 3, D3DFOG_LINEAR, which uses start and end; 1.2 gives 1, which uses density. Zero,
    // negatives, NaN and values of 4 or more give 0, which turns fog off.
    const int mode = modeValue > 0.0f && modeValue < 4.0f ? static_cast<int>(modeValue) : 0;
    states->SetRenderState(D3DRS_FOGENABLE, mode != 0 ? TRUE : FALSE);
    states->SetRenderState(D3DRS_FOGCOLOR, FogColour(tuned(kFogColorR), tuned(kFogColorG),
                                                     tuned(kFogColorB)));
    states->SetRenderState(D3DRS_FOGVERTEXMODE, static_cast<DWORD>(mode));
    if (mode == D3DFOG_LINEAR) {
        states->SetRenderState(D3DRS_FOGSTART, FloatBits(tuned(kFogLinearStart)));
        states->SetRenderState(D3DRS_FOGEND, FloatBits(tuned(kFogLinearEnd)));
    } else {
        // Density is set whenever the mode is not linear, including when fog is off.
        states->SetRenderState(D3DRS_FOGDENSITY, FloatBits(tuned(kFogDensity)));
    }

    // The skybox scene's transforms are refreshed here, before RenderSkybox draws it.
    if (m_pSkyboxScene && m_pSkyboxScene->GetRoot())
        m_pSkyboxScene->GetRoot()->UpdateTransforms();
    m_SkyboxRotation.Update();
    {
        D3DPERF_ScopedEvent event("Skybox");
        RenderSkybox();
    }

    // The pond is drawn only when the water mode is non-zero; mode 0 uses RenderTextureMixer after
    // the units instead.
    if (m_Quality.m_nWaterMode != 0) {
        D3DPERF_ScopedEvent event("Pond");
        RenderPond();
    }

    // Scene::Render updates the main scene's transforms from its root first.
    HideUnits(false);
    {
        D3DPERF_ScopedEvent event("Scene");
        scene->Render();
    }
    {
        D3DPERF_ScopedEvent event("Grass");
        RenderGrass();
    }
    if (m_Quality.m_bUseLeaves) {
        D3DPERF_ScopedEvent event("Leaves");
        RenderLeaves();
    }
    // The main scene, grass and leaves are drawn between the two HideUnits calls. Units and smoke
    // are drawn after; RenderObjectList shows the smoke billboards, hidden at init, only for this
    // draw.
    HideUnits(true);
    {
        D3DPERF_ScopedEvent event("Units");
        RenderUnits();
        RenderObjectList(m_SmokeBillboards);
    }
    if (m_Quality.m_nWaterMode == 0)
        RenderTextureMixer();
    if (m_Quality.m_bUseBoids)
        RenderBoids();

    // Fog is turned off before shadows, glow and flares, and turned on again next frame from the
    // tuned mode.
    states->SetRenderState(D3DRS_FOGENABLE, FALSE);
    if (m_Quality.m_bUseProjectionShadows) {
        D3DPERF_ScopedEvent event("ProjectionShadows");
        RenderProjectionShadows();
    }
    if (m_Quality.m_bUseGlow)
        RenderGlow();
    RenderLensFlares();
}
