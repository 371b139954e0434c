// The shadow state of the GL device behind every Set.../Get... pair, and
// ValidateDevice. Setters only record values and mark what changed; the next
// draw sends it to GL (GLDrawState.cpp).
//
// [SECTION] Transforms, viewport, material, lights, clip planes
// [SECTION] Render, texture-stage and sampler states
// [SECTION] ValidateDevice
#include "Platform/GL/GLDevice.h"

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/GL/GLDraw.h"
#include "Platform/GL/GLShaders.h"
#include "Platform/GL/GLStateTables.h"
#include "Platform/GL/GLTextures.h"

#include <algorithm>
#include <cstdint>

namespace Platform::GL {

namespace {

bool IsTransform(DWORD state)
{
    return state == D3DTS_VIEW || state == D3DTS_PROJECTION ||
           (state >= D3DTS_TEXTURE0 && state <= D3DTS_TEXTURE7) || (state >= D3DTS_WORLD && state < D3DTS_WORLD + 256);
}

} // namespace

//-----------------------------------------------------------------------------
// [SECTION] Transforms, viewport, material, lights, clip planes
//-----------------------------------------------------------------------------

HRESULT CGLDevice::SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix)
{
    if (!pMatrix || !IsTransform(state))
        return D3DERR_INVALIDCALL;
    if (state == D3DTS_VIEW)
        m_view = *pMatrix;
    else if (state == D3DTS_PROJECTION)
        m_projection = *pMatrix;
    else if (state >= D3DTS_WORLD)
        m_world[state - D3DTS_WORLD] = *pMatrix;
    else
        m_textureTransforms[state - D3DTS_TEXTURE0] = *pMatrix;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix)
{
    if (!pMatrix || !IsTransform(state))
        return D3DERR_INVALIDCALL;
    if (state == D3DTS_VIEW)
        *pMatrix = m_view;
    else if (state == D3DTS_PROJECTION)
        *pMatrix = m_projection;
    else if (state >= D3DTS_WORLD)
        *pMatrix = m_world[state - D3DTS_WORLD];
    else
        *pMatrix = m_textureTransforms[state - D3DTS_TEXTURE0];
    return D3D_OK;
}

HRESULT CGLDevice::SetViewport(const D3DVIEWPORT9* pViewport)
{
    CGLSurface* target = RenderTarget(0);
    if (!pViewport || !target || !(pViewport->MinZ >= 0.0f) || !(pViewport->MaxZ <= 1.0f) ||
        pViewport->MinZ > pViewport->MaxZ ||
        std::uint64_t(pViewport->X) + pViewport->Width > target->Desc().Width ||
        std::uint64_t(pViewport->Y) + pViewport->Height > target->Desc().Height)
        return D3DERR_INVALIDCALL;
    m_viewport = *pViewport;
    m_dirty |= kDirtyViewport;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetViewport(D3DVIEWPORT9* pViewport)
{
    if (!pViewport)
        return D3DERR_INVALIDCALL;
    *pViewport = m_viewport;
    return D3D_OK;
}

HRESULT CGLDevice::SetScissorRect(const RECT* pRect)
{
    if (!pRect || pRect->left < 0 || pRect->top < 0 || pRect->left >= pRect->right || pRect->top >= pRect->bottom)
        return D3DERR_INVALIDCALL;
    m_scissorRect = *pRect;
    m_dirty |= kDirtyViewport;
    return D3D_OK;
}

HRESULT CGLDevice::GetScissorRect(RECT* pRect)
{
    if (!pRect)
        return D3DERR_INVALIDCALL;
    *pRect = m_scissorRect;
    return D3D_OK;
}

HRESULT CGLDevice::SetMaterial(const D3DMATERIAL9* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    m_material = *pMaterial;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetMaterial(D3DMATERIAL9* pMaterial)
{
    if (!pMaterial)
        return D3DERR_INVALIDCALL;
    *pMaterial = m_material;
    return D3D_OK;
}

HRESULT CGLDevice::SetLight(DWORD index, const D3DLIGHT9* pLight)
{
    if (!pLight || pLight->Type < D3DLIGHT_POINT || pLight->Type > D3DLIGHT_DIRECTIONAL)
        return D3DERR_INVALIDCALL;
    m_lights[index].light = *pLight;
    m_dirty |= kDirtyLights | kDirtyProgram;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetLight(DWORD index, D3DLIGHT9* pLight)
{
    auto it = m_lights.find(index);
    if (!pLight || it == m_lights.end())
        return D3DERR_INVALIDCALL;
    *pLight = it->second.light;
    return D3D_OK;
}

HRESULT CGLDevice::LightEnable(DWORD index, BOOL enable)
{
    auto [it, created] = m_lights.try_emplace(index);
    if (created) {
        it->second.light.Type = D3DLIGHT_DIRECTIONAL;
        it->second.light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
        it->second.light.Direction = D3DVECTOR{0.0f, 0.0f, 1.0f};
    }
    it->second.enabled = enable != FALSE;
    m_dirty |= kDirtyLights | kDirtyProgram;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetLightEnable(DWORD index, BOOL* pEnable)
{
    auto it = m_lights.find(index);
    if (!pEnable || it == m_lights.end())
        return D3DERR_INVALIDCALL;
    *pEnable = it->second.enabled ? TRUE : FALSE;
    return D3D_OK;
}

HRESULT CGLDevice::SetClipPlane(DWORD index, const float* pPlane)
{
    if (!pPlane || index >= kMaxClipPlanes)
        return D3DERR_INVALIDCALL;
    std::copy(pPlane, pPlane + 4, m_clipPlanes[index]);
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetClipPlane(DWORD index, float* pPlane)
{
    if (!pPlane || index >= kMaxClipPlanes)
        return D3DERR_INVALIDCALL;
    std::copy(m_clipPlanes[index], m_clipPlanes[index] + 4, pPlane);
    return D3D_OK;
}

HRESULT CGLDevice::SetClipStatus(const D3DCLIPSTATUS9* pClipStatus)
{
    if (!pClipStatus)
        return D3DERR_INVALIDCALL;
    m_clipStatus = *pClipStatus;
    return D3D_OK;
}

HRESULT CGLDevice::GetClipStatus(D3DCLIPSTATUS9* pClipStatus)
{
    if (!pClipStatus)
        return D3DERR_INVALIDCALL;
    *pClipStatus = m_clipStatus;
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// [SECTION] Render, texture-stage and sampler states
//-----------------------------------------------------------------------------

HRESULT CGLDevice::SetRenderState(D3DRENDERSTATETYPE state, DWORD value)
{
    if (!D3DIsRenderState(state))
        return D3DERR_INVALIDCALL;
    if (m_renderStates[state] == value)
        return D3D_OK;
    m_renderStates[state] = value;
    ++m_stateChanges;
    m_dirty |= kDirtyRenderStates | kDirtyProgram;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue)
{
    if (!pValue || !D3DIsRenderState(state))
        return D3DERR_INVALIDCALL;
    *pValue = m_renderStates[state];
    return D3D_OK;
}

HRESULT CGLDevice::GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture)
{
    if (stage >= kD3DMaxSamplers)
        return D3DERR_INVALIDCALL;
    return HandOut(m_textures[stage], ppTexture);
}

HRESULT CGLDevice::SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture)
{
    if (stage >= kD3DMaxSamplers)
        return D3DERR_INVALIDCALL;
    auto* store = dynamic_cast<CGLTextureStore*>(pTexture);
    // Textures in CPU memory cannot be drawn with.
    if (pTexture && (!store || !store->Texture()))
        return D3DERR_INVALIDCALL;
    if (pTexture == m_textures[stage])
        return D3D_OK;
    const TextureKind before = m_textureStores[stage] ? m_textureStores[stage]->Kind() : TextureKind::None;
    BindRef(m_textures[stage], pTexture);
    ++m_textureChanges;
    m_textureStores[stage] = store;
    m_dirtyTextures |= 1u << stage;
    if (stage < kD3DMaxTextureStages && before != (store ? store->Kind() : TextureKind::None)) {
        m_dirty |= kDirtyProgram;
        ++m_fixedFunctionVersion;
    }
    return D3D_OK;
}

HRESULT CGLDevice::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue)
{
    if (!pValue || stage >= kD3DMaxTextureStages || !D3DIsTextureStageState(type))
        return D3DERR_INVALIDCALL;
    *pValue = m_stageStates[stage][type];
    return D3D_OK;
}

HRESULT CGLDevice::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value)
{
    if (stage >= kD3DMaxTextureStages || !D3DIsTextureStageState(type))
        return D3DERR_INVALIDCALL;
    if (m_stageStates[stage][type] == value)
        return D3D_OK;
    m_stageStates[stage][type] = value;
    ++m_stateChanges;
    m_dirty |= kDirtyProgram;
    ++m_fixedFunctionVersion;
    return D3D_OK;
}

HRESULT CGLDevice::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* pValue)
{
    if (!pValue || sampler >= kD3DMaxSamplers || !D3DIsSamplerState(type))
        return D3DERR_INVALIDCALL;
    *pValue = m_samplerStates[sampler][type];
    return D3D_OK;
}

HRESULT CGLDevice::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value)
{
    if (sampler >= kD3DMaxSamplers || !D3DIsSamplerState(type))
        return D3DERR_INVALIDCALL;
    if (m_samplerStates[sampler][type] != value) {
        m_samplerStates[sampler][type] = value;
        ++m_stateChanges;
        m_dirtySamplers |= 1u << sampler;
    }
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// [SECTION] ValidateDevice
//-----------------------------------------------------------------------------

HRESULT CGLDevice::ValidateDevice(DWORD* pNumPasses)
{
    if (!pNumPasses)
        return D3DERR_INVALIDCALL;
    // Stage operations and arguments the generated programs do not know.
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage) {
        const DWORD* s = m_stageStates[stage];
        if (s[D3DTSS_COLOROP] == D3DTOP_DISABLE)
            break;
        if (!IsValidTextureOp(s[D3DTSS_COLOROP]))
            return D3DERR_UNSUPPORTEDCOLOROPERATION;
        if (!IsValidTextureOp(s[D3DTSS_ALPHAOP]))
            return D3DERR_UNSUPPORTEDALPHAOPERATION;
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_COLORARG0, D3DTSS_COLORARG1, D3DTSS_COLORARG2})
            if ((s[arg] & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDCOLORARG;
        for (D3DTEXTURESTAGESTATETYPE arg : {D3DTSS_ALPHAARG0, D3DTSS_ALPHAARG1, D3DTSS_ALPHAARG2})
            if ((s[arg] & D3DTA_SELECTMASK) > D3DTA_CONSTANT)
                return D3DERR_UNSUPPORTEDALPHAARG;
    }
    for (DWORD sampler = 0; sampler < kD3DMaxSamplers; ++sampler)
        for (D3DSAMPLERSTATETYPE type : {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER})
            if (m_samplerStates[sampler][type] > D3DTEXF_ANISOTROPIC)
                return D3DERR_UNSUPPORTEDTEXTUREFILTER;
    const auto& rs = m_renderStates;
    if (!IsValidBlend(rs[D3DRS_SRCBLEND]) || !IsValidBlend(rs[D3DRS_DESTBLEND]) || !IsValidCompare(rs[D3DRS_ZFUNC]) ||
        !IsValidCompare(rs[D3DRS_ALPHAFUNC]) || !IsValidCompare(rs[D3DRS_STENCILFUNC]) ||
        !IsValidStencilOp(rs[D3DRS_STENCILFAIL]) || !IsValidStencilOp(rs[D3DRS_STENCILZFAIL]) ||
        !IsValidStencilOp(rs[D3DRS_STENCILPASS]))
        return D3DERR_CONFLICTINGRENDERSTATE;
    // Finally the program itself: what cannot be built cannot draw.
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    // Without a vertex format there is no program to build yet.
    ProgramChoice choice;
    if (CurrentDeclaration() && !ChooseProgram(choice))
        return D3DERR_TOOMANYOPERATIONS;
    *pNumPasses = 1;
    return D3D_OK;
}

} // namespace Platform::GL
