// TextureMixer: technique choice, scrolling and the recipes (see the header).
#include "SpecialEffects/TextureMixer.h"

#include "SpecialEffects/BlurRender.h"
#include "Graphics/ResourceManager.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Utils/Log.h"

#include <cmath>

namespace {

constexpr const char* kMixerUnit = "TextureMixer";
constexpr float kWrap = 5.0f;

// Logs the failing line and returns E_FAIL, so callers can return the result directly.
HRESULT LogFailure(unsigned line)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kMixerUnit, line);
    return E_FAIL;
}

// The shift that brings a coordinate set back inside -5..5.
float WrapShift(float largest, float smallest)
{
    // Used with wrap addressing, a shift of a whole 5 repeats leaves the sampled image unchanged.
    // Example: coordinates 4.3..5.3 give a shift of -5 and become -0.7..0.3. A set spanning more
    // than 10 trips both tests, so the shift comes out 0.
    float shift = 0.0f;
    if (largest > kWrap)
        shift -= kWrap;
    if (smallest < -kWrap)
        shift += kWrap;
    return shift;
}

void SetStage(CResourceManager* cache, DWORD stage, DWORD colourOp, DWORD colourArg1, DWORD colourArg2, DWORD alphaOp,
              DWORD alphaArg1, DWORD alphaArg2 = D3DTA_CURRENT)
{
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, colourOp);
    cache->SetTextureStageState(stage, D3DTSS_COLORARG1, colourArg1);
    cache->SetTextureStageState(stage, D3DTSS_COLORARG2, colourArg2);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, alphaOp);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAARG1, alphaArg1);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAARG2, alphaArg2);
}

void Disable(CResourceManager* cache, DWORD stage)
{
    cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
}

// Chooses the vertex coordinate set for the stage and turns off its texture transform, so the
// quad's coordinates are used as they are.
void Coordinates(CResourceManager* cache, DWORD stage, DWORD set)
{
    cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, set);
    cache->SetTextureStageState(stage, D3DTSS_TEXTURETRANSFORMFLAGS, D3DTTFF_DISABLE);
}

void Wrap(CResourceManager* cache, DWORD sampler)
{
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_WRAP);
    cache->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_WRAP);
}

// Runs a validation probe with the cache's states saved, then unbinds the
// textures the probe bound to the first boundStages stages and restores the
// states, so probing leaves the device as it found it.
template <class Probe>
bool ProbeStages(IDirect3DDevice9* device, DWORD boundStages, Probe probe)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    const bool ok = probe(cache);
    // The probe binds textures on the device itself rather than through the cache, so they are
    // unbound here explicitly before the cache states are popped.
    for (DWORD stage = 0; stage < boundStages; ++stage)
        device->SetTexture(stage, nullptr);
    cache->PopStates();
    return ok;
}

} // namespace

// The indices split the quad into triangles 0-1-2 and 2-3-0 over corners in the order top-left,
// top-right, bottom-right, bottom-left. SetTargetTexture then builds the vertices.
TextureMixer::TextureMixer(IDirect3DTexture9* texture1, IDirect3DTexture9* texture2, IDirect3DTexture9* target,
                           float scale1, float scale2)
    : m_Timer(1.0f, 0.0, nullptr), m_Scale1(scale1), m_Scale2(scale2)
{
    Hold(m_pTexture1, texture1);
    Hold(m_pTexture2, texture2);
    m_Indices = {0, 1, 2, 2, 3, 0};
    SetTargetTexture(target);
}

TextureMixer::~TextureMixer()
{
    Hold(m_pTexture1, nullptr);
    Hold(m_pTexture2, nullptr);
    Hold(m_pTarget, nullptr);
}

// The new texture is AddRef'd before the old one is released, so passing the texture already held
// never drops its count to zero. Null is accepted on either side.
void TextureMixer::Hold(IDirect3DTexture9*& slot, IDirect3DTexture9* texture)
{
    if (texture)
        texture->AddRef();
    if (slot)
        slot->Release();
    slot = texture;
}

// Until SetTargetTexture supplies a new target, Render returns E_FAIL.
void TextureMixer::OnDeviceLost()
{
    // The target lives in the default pool: a reset needs it gone.
    Hold(m_pTarget, nullptr);
}

// Forces the next Render to choose a technique again and lets a validation failure be logged once
// more. Mode 2 maps to technique 5 and mode 1 to technique 4; any other mode tries technique 1,
// then 2.
void TextureMixer::SetMixMode(int mode)
{
    m_MixMode = mode;
    m_bSelect = true;
    m_bValidationReported = false;
}

// A null target only releases the old one. The quad is rebuilt, which also resets any scrolling,
// only the first time or when the size changes. Example: a 256 x 256 target gives corners (0,0),
// (256,0), (256,256), (0,256).
void TextureMixer::SetTargetTexture(IDirect3DTexture9* target)
{
    Hold(m_pTarget, target);
    if (!target)
        return;
    D3DSURFACE_DESC desc{};
    target->GetLevelDesc(0, &desc);
    if (m_Vertices.empty() || desc.Width != m_Viewport.Width || desc.Height != m_Viewport.Height) {
        m_Viewport = {0, 0, desc.Width, desc.Height, 0.0f, 1.0f};
        BuildQuad(desc.Width, desc.Height);
    }
}

// Builds pre-transformed screen positions (w = 1) with a white diffuse colour, then sets both
// coordinate sets to their unscrolled spans.
void TextureMixer::BuildQuad(UINT width, UINT height)
{
    const float w = float(width), h = float(height);
    m_Vertices.assign(4, Vertex{});
    const float xs[4] = {0.0f, w, w, 0.0f}, ys[4] = {0.0f, 0.0f, h, h};
    for (int i = 0; i < 4; ++i) {
        m_Vertices[std::size_t(i)] = {xs[i], ys[i], 0.0f, 1.0f, 0xFFFFFFFF, 0, 0, 0, 0, 0};
    }
    ResetTexCoords1(0.0f, 0.0f);
    ResetTexCoords2(0.0f, 0.0f);
}

// Coordinate set 1 spans m_Scale1 repeats from (u, v). Example: scale 2 and u = 0.5 give u from
// 0.5 at the left corners to 2.5 at the right.
void TextureMixer::ResetTexCoords1(float u, float v)
{
    const float su[4] = {0.0f, m_Scale1, m_Scale1, 0.0f}, sv[4] = {0.0f, 0.0f, m_Scale1, m_Scale1};
    for (std::size_t i = 0; i < m_Vertices.size() && i < 4; ++i) {
        m_Vertices[i].tu1 = su[i] + u;
        m_Vertices[i].tv1 = sv[i] + v;
    }
}

void TextureMixer::ResetTexCoords2(float u, float v)
{
    const float su[4] = {0.0f, m_Scale2, m_Scale2, 0.0f}, sv[4] = {0.0f, 0.0f, m_Scale2, m_Scale2};
    for (std::size_t i = 0; i < m_Vertices.size() && i < 4; ++i) {
        m_Vertices[i].tu2 = su[i] + u;
        m_Vertices[i].tv2 = sv[i] + v;
    }
}

// The wrap shifts come from the spans before this frame's move: vertex 1 minus vertex 0 for u,
// vertex 3 minus vertex 0 for v. Every vertex then gets the same offset, so the spans keep their
// width. Example: tu1 4.8..5.8, speed 0.5, dt 0.1 gives -0.15..0.85.
void TextureMixer::Scroll(float dt)
{
    if (m_Vertices.size() < 4)
        return;
    const float shiftU1 = WrapShift(m_Vertices[1].tu1, m_Vertices[0].tu1);
    const float shiftV1 = WrapShift(m_Vertices[3].tv1, m_Vertices[0].tv1);
    const float shiftU2 = WrapShift(m_Vertices[1].tu2, m_Vertices[0].tu2);
    const float shiftV2 = WrapShift(m_Vertices[3].tv2, m_Vertices[0].tv2);
    for (Vertex& v : m_Vertices) {
        v.tu1 += dt * m_MoveSpeed1[0] + shiftU1;
        v.tv1 += dt * m_MoveSpeed1[1] + shiftV1;
        v.tu2 += dt * m_MoveSpeed2[0] + shiftU2;
        v.tv2 += dt * m_MoveSpeed2[1] + shiftV2;
    }
}

//--- Technique choice -------------------------------------------------------------------

bool TextureMixer::ChooseTechnique()
{
    // Modes 1 and 2 have no fallback technique. On failure m_bSelect stays set, so Render tries
    // again every frame, while the reported flag stops the same failure from being logged each
    // time.
    int technique = 0;
    if (m_MixMode == 2)
        technique = ValidateTechnique5() ? 5 : 0;
    else if (m_MixMode == 1)
        technique = ValidateTechnique4() ? 4 : 0;
    else if (ValidateTechnique1())
        technique = 1;
    else if (ValidateTechnique2())
        technique = 2;
    if (technique == 0) {
        m_bValidationReported = true;
        return false;
    }
    m_Technique = technique;
    m_bSelect = false;
    return true;
}

IDirect3DDevice9* TextureMixer::ValidationDevice()
{
    IDirect3DDevice9* device = nullptr;
    if (m_pTexture2 && SUCCEEDED(m_pTexture2->GetDevice(&device)) && device) {
        // The cache's device is the same one; no reference is kept.
        device->Release();
        return device;
    }
    return CResourceManager::GetInstance()->GetDevice();
}

// When withResult is set, message is a format string taking the result's name. Failures are logged
// only until ChooseTechnique sets m_bValidationReported.
bool TextureMixer::Validate(const char* message, bool withResult)
{
    IDirect3DDevice9* device = ValidationDevice();
    DWORD passes = 0;
    const HRESULT hr = device ? device->ValidateDevice(&passes) : E_FAIL;
    if (SUCCEEDED(hr))
        return true;
    if (m_bValidationReported)
        return false;
    if (withResult)
        LogPrintf(&g_Log, message, D3DResultName(hr));
    else
        LogPrintf(&g_Log, "%s", message);
    return false;
}

// Without a second texture every technique passes at once. This probe puts texture 1 with the
// factor alpha on stage 0, then blends texture 1 again on stage 1 by the factor's alpha.
bool TextureMixer::ValidateTechnique1()
{
    if (!m_pTexture2)
        return true;
    IDirect3DDevice9* device = ValidationDevice();
    return ProbeStages(device, 2, [&](CResourceManager* cache) {
        device->SetTexture(0, m_pTexture1);
        Coordinates(cache, 0, 0);
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, MixFactor());
        SetStage(cache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
        device->SetTexture(1, m_pTexture1);
        Coordinates(cache, 1, 1);
        cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDFACTORALPHA);
        cache->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_TEXTURE);
        cache->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_CURRENT);
        cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        Disable(cache, 2);
        return Validate("TextureMixer: ValidateDevice on tech 1 failed(Error: %s)\n", true);
    });
}

// Validates twice: first with stage 1 disabled and no texture on it, then again with texture 2
// bound to stage 1. Each check logs its own message.
bool TextureMixer::ValidateTechnique2()
{
    if (!m_pTexture2)
        return true;
    IDirect3DDevice9* device = ValidationDevice();
    return ProbeStages(device, 2, [&](CResourceManager* cache) {
        device->SetTexture(0, m_pTexture1);
        Coordinates(cache, 0, 0);
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, MixFactor());
        SetStage(cache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_MODULATE, D3DTA_TEXTURE,
                 D3DTA_TFACTOR);
        Disable(cache, 1);
        if (!Validate("TextureMixer: this device doesn't support mix two textures in two stages\n", false))
            return false;
        device->SetTexture(1, m_pTexture2);
        return Validate("TextureMixer: ValidateDevice on tech 2 failed(Error: %s)\n", true);
    });
}

// Unlike the other probes this one uses the cache's device and fails when it has none. Stage 1
// multiplies texture 2 by the stage 0 colour, doubled.
bool TextureMixer::ValidateTechnique4()
{
    if (!m_pTexture2)
        return true;
    IDirect3DDevice9* device = CResourceManager::GetInstance()->GetDevice();
    if (!device)
        return false;
    return ProbeStages(device, 2, [&](CResourceManager* cache) {
        device->SetTexture(0, m_pTexture1);
        Coordinates(cache, 0, 0);
        SetStage(cache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
        device->SetTexture(1, m_pTexture2);
        Coordinates(cache, 1, 1);
        SetStage(cache, 1, D3DTOP_MODULATE2X, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT);
        Disable(cache, 2);
        return Validate("TextureMixer: ValidateDevice on tech 4 failed(Error: %s)\n", true);
    });
}

// Validates each pass of the two-pass recipe in turn; both passes bind only stage 0, so only that
// stage is unbound afterwards.
bool TextureMixer::ValidateTechnique5()
{
    if (!m_pTexture2)
        return true;
    IDirect3DDevice9* device = ValidationDevice();
    return ProbeStages(device, 1, [&](CResourceManager*) {
        SetFirstPass(device);
        if (!Validate("TextureMixer: ValidateDevice on tech 5 failed(Error: %s)\n", true))
            return false;
        SetSecondPass(device, true);
        return Validate("TextureMixer: ValidateDevice on tech 5 failed(Error: %s)\n", true);
    });
}

//--- Recipes ------------------------------------------------------------------------------

void TextureMixer::SetFirstPass(IDirect3DDevice9* device)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    Wrap(cache, 0);
    Wrap(cache, 1);
    cache->SetSamplerState(0, D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP);
    device->SetTexture(0, m_pTexture1);
    Coordinates(cache, 0, 0);
    SetStage(cache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    Disable(cache, 1);
}

// Keeps the first pass's colour selection on stage 0 and takes alpha from the mix factor. With
// factor alpha a, the normal blend weights texture 2 by a and the first pass by 1 - a; the
// inverted blend swaps those weights.
void TextureMixer::SetSecondPass(IDirect3DDevice9* device, bool inverted)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, inverted ? D3DBLEND_INVSRCALPHA : D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, inverted ? D3DBLEND_SRCALPHA : D3DBLEND_INVSRCALPHA);
    device->SetTexture(0, m_pTexture2);
    Coordinates(cache, 0, 1);
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, MixFactor());
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
}

void TextureMixer::DrawQuad(IDirect3DDevice9* device)
{
    // Two triangles over the 4 vertices, drawn from user memory with the shared 16-bit indices.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices.data(), D3DFMT_INDEX16, m_Vertices.data(),
                                   sizeof(Vertex));
}

HRESULT TextureMixer::Render(IDirect3DDevice9* device)
{
    if (m_Vertices.empty() || !m_pTarget || !device)
        return E_FAIL;
    // The technique is chosen lazily, at the first Render after a mode change; a failed choice
    // leaves m_Technique at 0.
    if (m_bSelect) {
        if (!ChooseTechnique())
            return E_FAIL;
    } else if (m_Technique == 0) {
        return E_FAIL;
    }
    // Scrolling happens before any binding, so coordinates advance even on a frame whose binding
    // fails.
    Scroll(float(m_Timer.GetFrameTime()));

    CSavedTargets saved;
    if (!saved.Save(device)) {
        // Without saved targets there is nothing to restore, so the save is only dropped.
        saved.Drop();
        return LogFailure(__LINE__);
    }
    IDirect3DSurface9* surface = nullptr;
    if (FAILED(m_pTarget->GetSurfaceLevel(0, &surface))) {
        saved.Drop();
        return LogFailure(__LINE__);
    }
    // The short circuit stops at the first failed call; the surface is released either way, since
    // the device keeps its own reference while it is bound.
    const bool bound = SUCCEEDED(device->SetRenderTarget(0, surface)) &&
                       SUCCEEDED(device->SetDepthStencilSurface(nullptr)) && SUCCEEDED(device->SetViewport(&m_Viewport));
    surface->Release();
    if (!bound) {
        saved.Restore(device);
        return LogFailure(__LINE__);
    }

    CResourceManager* cache = CResourceManager::GetInstance();
    // Paired with PopStates below. The quad draws fixed-function with no culling, depth or fog.
    cache->PushStates();
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetFVF(kFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);

    // Technique 1 mixes in a single pass: texture 2 multiplied by texture 1, with alpha from the
    // mix factor. Techniques 2, 4 and 5 all use the two-pass path, and only 5 uses the inverted
    // blend.
    if (m_Technique == 1) {
        Wrap(cache, 0);
        Wrap(cache, 1);
        device->SetTexture(0, m_pTexture1);
        Coordinates(cache, 0, 0);
        cache->SetRenderState(D3DRS_TEXTUREFACTOR, MixFactor());
        SetStage(cache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TFACTOR);
        if (m_pTexture2) {
            device->SetTexture(1, m_pTexture2);
            Coordinates(cache, 1, 1);
            SetStage(cache, 1, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_CURRENT);
            Disable(cache, 2);
        } else {
            Disable(cache, 1);
        }
        cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
        DrawQuad(device);
    } else {
        SetFirstPass(device);
        DrawQuad(device);
        if (m_pTexture2) {
            SetSecondPass(device, m_Technique == 5);
            DrawQuad(device);
        }
    }
    // Unbinds both stages so the textures are not left on the device after the draw.
    device->SetTexture(0, nullptr);
    device->SetTexture(1, nullptr);

    // A failed restore is logged, but the cache states are still popped.
    const HRESULT result = FAILED(saved.Restore(device)) ? LogFailure(__LINE__) : S_OK;
    cache->PopStates();
    return result;
}

// Shows the target at twice its size, opaque, with its left edge at x = 600 and using unscrolled
// 0..1 coordinates. Example: a 128 x 128 target covers x 600..856 and y 0..256.
void TextureMixer::DrawDebug(IDirect3DDevice9* device)
{
    if (!device || !m_pTarget)
        return;
    const float w = float(m_Viewport.Width), h = float(m_Viewport.Height);
    const float x0 = 600.0f, x1 = 600.0f + 2.0f * w, y1 = 2.0f * h;
    const Vertex vertices[4] = {
        {x0, 0, 0, 1, 0xFFFFFFFF, 0xFF000000, 0, 0, 0, 0},
        {x1, 0, 0, 1, 0xFFFFFFFF, 0xFF000000, 1, 0, 1, 0},
        {x1, y1, 0, 1, 0xFFFFFFFF, 0xFF000000, 1, 1, 1, 1},
        {x0, y1, 0, 1, 0xFFFFFFFF, 0xFF000000, 0, 1, 0, 1},
    };
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ZERO);
    device->SetTexture(0, m_pTarget);
    Coordinates(cache, 0, 0);
    SetStage(cache, 0, D3DTOP_SELECTARG1, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_SELECTARG1, D3DTA_TEXTURE);
    Disable(cache, 1);
    device->SetFVF(kFVF);
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, m_Indices.data(), D3DFMT_INDEX16, vertices,
                                   sizeof(Vertex));
    device->SetTexture(0, nullptr);
    cache->PopStates();
}
