// GeomObject: drawing one part with the object's states, the lights of a
// part, and debug drawing.
#include "Scene/GeomObject.h"

#include "Graphics/DXUtil.h"
#include "Graphics/DebugInfo.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Scene/Light.h"
#include "Scene/LightSystem.h"
#include "Utils/MathUtils.h"

#include <algorithm>
#include <cstring>

namespace {

// The technique name that makes a material draw once per enabled light.
constexpr const char* kPerLightTechnique = "OmniPass";

// A float render state takes the float's bit pattern as a DWORD; memcpy copies those bits
// unchanged.
DWORD FloatBits(float value)
{
    DWORD bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// The overlay's line list as the mesh's diagnostics draw into it.
class CDebugInfoLines final : public IMeshDebugLines
{
public:
    // Passes each mesh diagnostic line to the overlay, turning the x, y, z, w vector into r, g, b,
    // a.
    void AddLine(const D3DXVECTOR3& from, const D3DXVECTOR3& to, const D3DXVECTOR4& colour) override
    {
        CDebugInfo::Instance()->AddLine(from, to, D3DXCOLOR(colour.x, colour.y, colour.z, colour.w));
    }
};

// Device light slots run from 0 to kLightCount - 1; -1 and any other out-of-range index is
// rejected before any LightEnable call.
bool IsValidSlot(int index)
{
    return index >= 0 && index < int(CResourceManager::kLightCount);
}

} // namespace

void GeomObject::RenderPart(IDirect3DDevice9* device, unsigned meshIndex, void*)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // An empty, hidden or culled object draws no mesh, but its debug overlay still runs. The world
    // transform is set between PushStates and PopStates so that the change does not outlast the
    // call.
    if (m_Meshes.empty() || !m_bVisible || m_bCulled) {
        if (m_DebugFlags != 0) {
            cache->PushStates();
            cache->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
            RenderDebugInfo(meshIndex);
            cache->PopStates();
        }
        return;
    }
    // The index is checked after the debug path, which guards its own mesh access.
    if (meshIndex >= m_Meshes.size())
        return;

    cache->SetTransform(D3DTS_WORLD, &GetWorldMatrix());
    Mesh* mesh = m_Meshes[meshIndex];
    // Frustum and occlusion tests run only for meshes with culling on. They come before
    // PushStates, so a rejected mesh changes no state beyond the world transform.
    if (mesh->IsCullingEnabled()) {
        if (!mesh->IsInFrustum(true))
            return;
        if (mesh->IsOccluded(device))
            return;
    }

    cache->PushStates();
    ApplyObjectRenderStates();
    // Lights switched off for this part are remembered. After drawing, each one that is still
    // enabled and has a valid slot is switched back on before PopStates.
    std::vector<Light*> switchedOff;
    DisableUnusedLights(switchedOff);
    mesh->Render(device);
    if (m_DebugFlags != 0)
        RenderDebugInfo(meshIndex);
    for (Light* light : switchedOff)
        if (light->IsEnabled() && IsValidSlot(light->GetDeviceIndex()))
            cache->LightEnable(DWORD(light->GetDeviceIndex()), TRUE);
    cache->PopStates();
}

void GeomObject::ApplyObjectRenderStates()
{
    // In this order: Z write always, then each raised override, then the
    // further states by ascending state number.
    const struct
    {
        bool m_bOn;
        D3DRENDERSTATETYPE m_State;
        DWORD m_Value;
    } overrides[] = {
        {true, D3DRS_ZWRITEENABLE, m_ZWrite},
        {m_bAmbientOverride, D3DRS_AMBIENT, m_AmbientColour},
        {m_bSrcBlendOverride, D3DRS_SRCBLEND, m_SrcBlend},
        {m_bDestBlendOverride, D3DRS_DESTBLEND, m_DestBlend},
        {m_bFogColourOverride, D3DRS_FOGCOLOR, m_FogColour},
        {m_bAlphaTestOverride, D3DRS_ALPHATESTENABLE, m_AlphaTest},
        {m_bFogEnableOverride, D3DRS_FOGENABLE, DWORD(m_bFogEnable ? TRUE : FALSE)},
        {m_bDepthBiasOverride, D3DRS_DEPTHBIAS, FloatBits(m_DepthBias)},
        {m_bAlphaBlendOverride, D3DRS_ALPHABLENDENABLE, DWORD(m_bAlphaBlend ? TRUE : FALSE)},
        {m_bFogDensityOverride, D3DRS_FOGDENSITY, FloatBits(m_FogDensity)},
    };
    // Entries whose flag is down are skipped, leaving that state as it was. m_ExtraRenderStates is
    // applied last, so it wins over an override of the same state.
    CResourceManager* cache = CResourceManager::GetInstance();
    for (const auto& item : overrides)
        if (item.m_bOn)
            cache->SetRenderState(item.m_State, item.m_Value);
    for (const auto& [state, value] : m_ExtraRenderStates)
        cache->SetRenderState(state, value);
}

bool GeomObject::AllMaterialsPerLight() const
{
    // A mesh without a material does not count against the result, so an object with no meshes or
    // no materials counts as all per-light.
    for (const Mesh* mesh : m_Meshes)
        if (const IMeshMaterial* material = mesh->GetMaterial())
            if (material->GetTechniqueName() != kPerLightTechnique)
                return false;
    return true;
}

void GeomObject::DisableUnusedLights(std::vector<Light*>& off)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // Only a slot that is on is switched off (and so switched on again after
    // the part): a part never turns on a light that was off before it.
    auto switchOff = [&](Light* light) {
        if (std::find(off.begin(), off.end(), light) != off.end())
            return;
        const int slot = light->GetDeviceIndex();
        if (!IsValidSlot(slot) || !cache->IsLightEnabled(DWORD(slot)))
            return;
        cache->LightEnable(DWORD(slot), FALSE);
        off.push_back(light);
    };

    // Excluded lights are switched off first, whether or not range culling is on.
    if (m_bHasExcludedLights)
        for (Light* light : m_ExcludedLights)
            if (light->IsEnabled())
                switchOff(light);

    // Range culling applies only when every material uses the per-light technique and an active
    // light system exists.
    if (!m_bLightRangeCulling || !AllMaterialsPerLight())
        return;
    const LightSystem* lights = cache->GetActiveLightSystem();
    if (!lights)
        return;
    for (Light* light : lights->GetLights()) {
        if (!light->IsEnabled())
            continue;
        // A light is switched off when PointInTransformedBox returns false for the cached local
        // bounds, the light's shader range, the world matrix and the light position.
        if (!PointInTransformedBox(&m_LocalBoundsMin, &m_LocalBoundsMax, light->GetShaderRange(), &GetWorldMatrix(),
                                   light->GetPosition()))
            switchOff(light);
    }
}

//--- Debug drawing --------------------------------------------------------------------------

void GeomObject::RenderDebugInfo(unsigned meshIndex)
{
    CDebugInfo* overlay = CDebugInfo::Instance();
    const D3DXMATRIX& world = GetWorldMatrix();
    const D3DXVECTOR3 position = *GetPosition();

    if ((m_DebugFlags & kDebugNormals) && meshIndex < m_Meshes.size()) {
        CDebugInfoLines lines;
        m_Meshes[meshIndex]->RenderDebugNormals(CResourceManager::GetInstance()->GetDevice(), &lines);
    }

    if (m_DebugFlags & kDebugAxes) {
        const D3DXCOLOR colours[3] = {{1, 0, 0, 1}, {0, 1, 0, 1}, {0, 0, 1, 1}};
        for (int axis = 0; axis < 3; ++axis) {
            // Rows 0–2 of the world matrix are the object's axes. Normalising them makes each
            // drawn axis s_DebugAxisLength long whatever the scale, drawn in red, green and blue
            // for x, y and z.
            D3DXVECTOR3 direction(world.m[axis][0], world.m[axis][1], world.m[axis][2]);
            D3DXVec3Normalize(&direction, &direction);
            overlay->AddLine(position, position + direction * s_DebugAxisLength, colours[axis]);
        }
    }

    // Only mesh 0 draws the name, so a multi-mesh object gets one label rather than one per mesh.
    if ((m_DebugFlags & (kDebugName | kDebugNamePinned)) && meshIndex == 0)
        DrawDebugName(position);

    if (m_DebugFlags & kDebugBoundingBox) {
        const D3DXVECTOR3& lo = m_LocalBoundsMin;
        const D3DXVECTOR3& hi = m_LocalBoundsMax;
        // The local box corners are listed in the order AddBoxCorners is given: 0–3 round the lo.z
        // face, 4–7 round the hi.z face. Each is then taken to world space.
        D3DXVECTOR3 corners[8] = {{lo.x, lo.y, lo.z}, {hi.x, lo.y, lo.z}, {hi.x, hi.y, lo.z}, {lo.x, hi.y, lo.z},
                                  {lo.x, lo.y, hi.z}, {hi.x, lo.y, hi.z}, {hi.x, hi.y, hi.z}, {lo.x, hi.y, hi.z}};
        for (D3DXVECTOR3& corner : corners)
            D3DXVec3TransformCoord(&corner, &corner, &world);
        overlay->AddBoxCorners(corners, D3DXCOLOR(1, 1, 1, 1));
    }
}

void GeomObject::DrawDebugName(const D3DXVECTOR3& position)
{
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!device)
        return;
    D3DVIEWPORT9 viewport{};
    device->GetViewport(&viewport);
    const float width = float(viewport.Width), height = float(viewport.Height);
    D3DXVECTOR3 screen;
    DXUtil::ProjectToScreen(&screen, &position);

    CDebugInfo* overlay = CDebugInfo::Instance();
    // screen.z > 0 is also required, so a point behind the camera never counts as on screen.
    const bool onScreen = screen.x >= 0 && screen.x < width && screen.y >= 0 && screen.y < height && screen.z > 0;
    if (onScreen) {
        if (m_DebugFlags & kDebugName)
            overlay->AddText(unsigned(screen.x), unsigned(screen.y), GetName(), D3DXCOLOR(1, 1, 1, 1));
        return;
    }
    // Off screen, only a pinned name is drawn, and never for a point behind the camera.
    if (!(m_DebugFlags & kDebugNamePinned) || screen.z <= 0)
        return;
    const float x = std::clamp(screen.x, 0.0f, width);
    const float y = std::clamp(screen.y, 0.0f, height);
    // The label sits at the clamped edge point and switches to right or bottom alignment when it
    // would overflow. For example, width 800, x clamped to 750 and text width 100 give 850 > 800,
    // so alignX is 1.
    const float alignX = width < float(overlay->GetTextWidth(GetName())) + x ? 1.0f : 0.0f;
    const float alignY = height < y + float(overlay->GetLineHeight()) ? 1.0f : 0.0f;
    overlay->AddTextAligned(unsigned(x), unsigned(y), alignX, alignY, GetName(), D3DXCOLOR(1, 0.7f, 0.7f, 1));
}
