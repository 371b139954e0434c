// CBrillianceSelector: the bright pass.
//
// With c = saturate(source + colour - threshold texel) the eight stages give
// source * saturate(256 * saturate(2 (c.r + c.g + c.b) - 3)): with a black
// colour and threshold 0.5 a pixel keeps its colour where r + g + b exceeds
// 1.5 and turns black elsewhere, with a ramp 1/512 wide.
//
//   stage 0  ADD (CURRENT = diffuse colour, TEXTURE = source)
//   stage 1  SUBTRACT (CURRENT, TEXTURE = threshold texel)
//   stage 2  DOTPRODUCT3 (CURRENT, TFACTOR white) = 2 (r + g + b) - 3
//   3 .. 6   MODULATE4X (CURRENT, TFACTOR) = x 256 in all
//   stage 7  MODULATE (TEXTURE = source, CURRENT)
#include "SpecialEffects/BlurRender.h"

#include "Graphics/ManagedTexture.h"
#include "Graphics/ResourceManager.h"
#include "Graphics/TextureUtils.h"
#include "Platform/D3D9/D3D9Result.h"
#include "Utils/Log.h"

#include <algorithm>
#include <optional>

namespace {

constexpr const char* kBrillianceUnit = "BlurRender";

// Vertex layout for the pretransformed quad: position with reciprocal w, a packed diffuse colour
// and one texture coordinate pair, matching the D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1
// format that Draw sets.
struct DiffuseVertex
{
    float x, y, z, rhw;
    D3DCOLOR diffuse;
    float u, v;
};
// 4 × 4 + 4 + 2 × 4 = 28 bytes; DrawPrimitiveUP is given this size as the stride, so any padding
// would make it misread the vertices.
static_assert(sizeof(DiffuseVertex) == 28);

// Asked once per process: the cascade does not depend on the textures.
std::optional<bool> s_bCascadeValid;

// Packs m_Colour as ARGB for the quad's diffuse, which stage 0 adds to the source; each channel
// goes through BlurColourByte.
D3DCOLOR ColourToD3D(const D3DXCOLOR& c)
{
    return D3DCOLOR_ARGB(BlurColourByte(c.a), BlurColourByte(c.r), BlurColourByte(c.g), BlurColourByte(c.b));
}

} // namespace

CBrillianceSelector::CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source,
                                         IDirect3DTexture9* target)
    : m_pDevice(device), m_pSource(source), m_pTarget(target)
{
    // Without a device nothing is created: the threshold texture stays null, so
    // GetThresholdTexture returns null and SetParameters only stores the colour.
    if (!device) {
        m_bValid = false;
        return;
    }
    CSavedTargets saved;
    if (!saved.Save(device))
        m_bValid = false;
    saved.Drop();

    // The 1×1 threshold texture takes the back buffer's format; A8R8G8B8 is kept if the back
    // buffer cannot be read, and the selector is then marked invalid.
    D3DFORMAT format = D3DFMT_A8R8G8B8;
    IDirect3DSurface9* backBuffer = nullptr;
    if (SUCCEEDED(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer))) {
        D3DSURFACE_DESC desc{};
        backBuffer->GetDesc(&desc);
        format = desc.Format;
        backBuffer->Release();
    } else {
        m_bValid = false;
    }
    m_pThreshold = std::make_unique<CManagedTexture>(1, 1, format, 0, D3DPOOL_MANAGED);
    if (!m_pThreshold->GetTexture()) {
        LogPrintf(&g_Log, "Error in %s, line %u\n", kBrillianceUnit, unsigned(__LINE__));
        m_bValid = false;
    }
}

CBrillianceSelector::~CBrillianceSelector() = default;

IDirect3DTexture9* CBrillianceSelector::GetThresholdTexture()
{
    return m_pThreshold ? m_pThreshold->GetTexture() : nullptr;
}

void CBrillianceSelector::SetParameters(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold)
{
    m_Colour = colour;
    IDirect3DTexture9* texture = GetThresholdTexture();
    if (!texture)
        return;
    // The texel stores threshold minus 0.5, floored at 0. With a black colour and all channels at
    // t ≥ 0.5, the cut falls where r + g + b exceeds 3t. For t = 0.7 the texel is 0.2, and 2 (r +
    // g + b − 0.6) − 3 > 0 needs r + g + b > 2.1. Below 0.5 the texel stays 0 and the cut stays at
    // 1.5.
    const ColourGrid grid{{D3DXVECTOR3(std::max(threshold.x - 0.5f, 0.0f), std::max(threshold.y - 0.5f, 0.0f),
                                       std::max(threshold.z - 0.5f, 0.0f))}};
    WriteTextureFromColours(texture, grid);
}

void CBrillianceSelector::SetTextures(IDirect3DTexture9* source, IDirect3DTexture9* target)
{
    m_pSource = source;
    m_pTarget = target;
}

void CBrillianceSelector::ApplyCascade(IDirect3DTexture9* source, IDirect3DTexture9* threshold)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // Every one of the eight stages is first reset to disabled; each is then configured below.
    for (DWORD stage = 0; stage < 8; ++stage) {
        cache->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // Samplers 0 and 1 clamp; the threshold is a single texel, so any coordinate reads the same
    // value.
    for (DWORD sampler : {0u, 1u}) {
        cache->SetSamplerState(sampler, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
        cache->SetSamplerState(sampler, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
    }
    // Stages 0, 1, 2 and 7 all read the quad's only texture coordinate set.
    for (DWORD stage : {0u, 1u, 2u, 7u})
        cache->SetTextureStageState(stage, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, source);
    m_pDevice->SetTexture(1, threshold);
    m_pDevice->SetTexture(7, source);
    // White texture factor: with it DOTPRODUCT3 reduces to 2 (r + g + b) − 3 and each MODULATE4X
    // is a plain ×4. Its alpha of 1 is also the output alpha from stage 1 on.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFF);

    // Sets one stage's colour operation and arguments. Alpha only passes ALPHAARG1: the source
    // alpha in stage 0 and the texture factor in the later stages.
    auto stage = [cache](DWORD s, DWORD op, DWORD arg1, DWORD arg2, DWORD alphaArg) {
        cache->SetTextureStageState(s, D3DTSS_COLOROP, op);
        cache->SetTextureStageState(s, D3DTSS_COLORARG1, arg1);
        cache->SetTextureStageState(s, D3DTSS_COLORARG2, arg2);
        cache->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(s, D3DTSS_ALPHAARG1, alphaArg);
    };
    stage(0, D3DTOP_ADD, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TEXTURE);
    stage(1, D3DTOP_SUBTRACT, D3DTA_CURRENT, D3DTA_TEXTURE, D3DTA_TFACTOR);
    stage(2, D3DTOP_DOTPRODUCT3, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_TFACTOR);
    for (DWORD s = 3; s <= 6; ++s)
        stage(s, D3DTOP_MODULATE4X, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTA_TFACTOR);
    stage(7, D3DTOP_MODULATE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTA_TFACTOR);

    // Fog, depth writes and blending are off and both shaders are cleared, so the fixed-function
    // result lands in the target unchanged.
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, FALSE);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
}

bool CBrillianceSelector::ValidateDevice()
{
    // The answer is cached in a process-wide optional. After the first call every instance returns
    // it without touching the device, even an instance built without a device.
    if (s_bCascadeValid)
        return *s_bCascadeValid;
    if (!m_pDevice)
        return false;
    CResourceManager* cache = CResourceManager::GetInstance();
    // The cascade is applied with no textures bound and then validated. PopStates restores the
    // previous states, so validating leaves the cached states as they were.
    cache->PushStates();
    ApplyCascade(nullptr, nullptr);
    DWORD passes = 0;
    s_bCascadeValid = SUCCEEDED(m_pDevice->ValidateDevice(&passes));
    cache->PopStates();
    return *s_bCascadeValid;
}

HRESULT CBrillianceSelector::Render()
{
    // Once any step has failed, m_bValid is cleared and every later call returns E_FAIL here.
    if (!m_bValid || !m_pTarget)
        return E_FAIL;
    auto fail = [this](HRESULT hr) {
        LogPrintf(&g_Log, "Failed to set render target in %s: %s\n", "CBrillianceSelector::Render", D3DResultName(hr));
        m_bValid = false;
        return hr;
    };
    // The current targets are saved so they can be restored after the pass, both on success and
    // when switching target fails.
    CSavedTargets saved;
    if (!saved.Save(m_pDevice)) {
        saved.Drop();
        return fail(E_FAIL);
    }
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = m_pTarget->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return fail(hr);
    // The target's size is read before the surface is released; Draw sizes the quad from it.
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    hr = m_pDevice->SetRenderTarget(0, surface);
    surface->Release();
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr)) {
        saved.Restore(m_pDevice);
        return fail(hr);
    }
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    Draw(desc.Width, desc.Height);
    hr = saved.Restore(m_pDevice);
    if (FAILED(hr))
        return fail(hr);
    return D3D_OK;
}

void CBrillianceSelector::Draw(UINT width, UINT height)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    const D3DCOLOR diffuse = ColourToD3D(m_Colour);
    const float r = float(width), b = float(height);
    // Two triangles cover the target in pixels; texture coordinates 0 to 1 stretch the whole
    // source over it.
    const DiffuseVertex vertices[6] = {
        {0, 0, 0, 1, diffuse, 0, 0}, {r, 0, 0, 1, diffuse, 1, 0}, {r, b, 0, 1, diffuse, 1, 1},
        {0, 0, 0, 1, diffuse, 0, 0}, {r, b, 0, 1, diffuse, 1, 1}, {0, b, 0, 1, diffuse, 0, 1},
    };
    ApplyCascade(m_pSource, GetThresholdTexture());
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(DiffuseVertex));
    // Unbinds the textures so the pass leaves no references on stages 0, 1 and 7.
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    m_pDevice->SetTexture(7, nullptr);
    cache->PopStates();
}
