// CShiftBlur: a whole-screen glow. BeginCapture redirects the scene into the
// capture texture; Render copies it into a 512 x 512 work texture,
// bright-passes it (optional), adds copies shifted left and right into a
// third work texture, copies of that shifted up and down into a fourth,
// and lays capture and glow over the back buffer.
#include "SpecialEffects/BlurRender.h"

#include "Graphics/DXUtil.h"
#include "Graphics/ManagedTexture.h"
#include "Graphics/RenderToTexture.h"
#include "Graphics/ResourceManager.h"
#include "Utils/Log.h"

#include <algorithm>

namespace {

// Appears as the unit name in every "Error in %s, line %u" log line of this file.
constexpr const char* kUnit = "BlurRender";
// All four work textures are 512 x 512 whatever the back buffer size, so every blur pass draws
// into the same 0..511 rectangle.
constexpr UINT kWorkSize = 512;

std::unique_ptr<CManagedTexture> MakeTarget(UINT width, UINT height, D3DFORMAT format)
{
    return std::make_unique<CManagedTexture>(width, height, format, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
}

} // namespace

CShiftBlur::CShiftBlur(IDirect3DDevice9* device, bool additive, bool brightPass, UINT captureSize)
    : m_bAdditive(additive), m_bBrightPass(brightPass), m_pDevice(device)
{
    CResourceManager::GetInstance();
    // Without a device the effect is invalid from the start and no texture is made; every later
    // call then returns early on m_bValid.
    if (!device) {
        m_bValid = false;
        return;
    }
    // The current targets are saved here only to read the back buffer's format and size; a failed
    // save marks the effect invalid but set-up continues.
    if (!m_Saved.Save(device))
        m_bValid = false;
    if (m_Saved.m_pRenderTarget) {
        D3DSURFACE_DESC desc{};
        m_Saved.m_pRenderTarget->GetDesc(&desc);
        m_BackBufferFormat = desc.Format;
        m_BackBufferWidth = desc.Width;
        m_BackBufferHeight = desc.Height;
    }
    m_Saved.Drop();

    // Work textures 2 and 3 use the device's preferred render-target format, or the back buffer
    // format when that is unknown.
    D3DFORMAT workFormat = GetRenderTargetFormat(device);
    if (workFormat == D3DFMT_UNKNOWN)
        workFormat = m_BackBufferFormat;
    // A captureSize of 0 means "match the back buffer": a 1024 x 768 back buffer gives a 1024 x
    // 768 capture, while captureSize 256 gives 256 x 256.
    const UINT captureWidth = captureSize ? captureSize : m_BackBufferWidth;
    const UINT captureHeight = captureSize ? captureSize : m_BackBufferHeight;
    m_pCapture = MakeTarget(captureWidth, captureHeight, m_BackBufferFormat);
    // Work 0 (the plain copy) and work 1 (the bright-pass output) share the capture's format; work
    // 2 and 3 hold the blur passes.
    for (int i = 0; i < 4; ++i)
        m_pWork[i] = MakeTarget(kWorkSize, kWorkSize, i < 2 ? m_BackBufferFormat : workFormat);
    // Each texture that failed to be created is logged on its own, and any one of them makes the
    // effect invalid.
    for (CManagedTexture* texture :
         {m_pCapture.get(), m_pWork[0].get(), m_pWork[1].get(), m_pWork[2].get(), m_pWork[3].get()})
        if (!texture->GetTexture()) {
            LogPrintf(&g_Log, "Error in %s, line %u\n", kUnit, unsigned(__LINE__));
            m_bValid = false;
        }
    // The selector reads work 0 and writes work 1; it starts with a black colour and a 0.5
    // threshold on each channel.
    if (m_bBrightPass) {
        m_pSelector = std::make_unique<CBrillianceSelector>(device, m_pWork[0]->GetTexture(), m_pWork[1]->GetTexture());
        m_pSelector->SetParameters(D3DXCOLOR(0.0f, 0.0f, 0.0f, 1.0f), D3DXVECTOR3(0.5f, 0.5f, 0.5f));
    }
}

CShiftBlur::~CShiftBlur() = default;

void CShiftBlur::SetParameters(int startAlpha, int endAlpha, int steps, int step, int finalAlpha)
{
    if (!m_bValid)
        return;
    m_StartAlpha = startAlpha;
    m_EndAlpha = endAlpha;
    // Clamping steps to at least 1 keeps ShiftPass's division by m_Steps defined.
    m_Steps = std::max(steps, 1);
    m_Step = step;
    m_FinalAlpha = finalAlpha;
}

void CShiftBlur::SetBrightPassParameters(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold)
{
    if (m_bValid && m_pSelector)
        m_pSelector->SetParameters(colour, threshold);
}

IDirect3DTexture9* CShiftBlur::GetCaptureTexture()
{
    return m_pCapture ? m_pCapture->GetTexture() : nullptr;
}

IDirect3DTexture9* CShiftBlur::GetResultTexture()
{
    return m_pWork[3] ? m_pWork[3]->GetTexture() : nullptr;
}

// After any failure the effect stays invalid, so every later call returns E_FAIL; a success code
// passed in is turned into E_FAIL so the caller always sees a failure.
HRESULT CShiftBlur::Fail(unsigned line, HRESULT hr)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kUnit, line);
    m_bValid = false;
    return FAILED(hr) ? hr : E_FAIL;
}

// Must run before Render in the same frame, because Render restores the targets saved here. The
// scene keeps the saved depth surface, so depth testing still works while drawing into the
// capture.
HRESULT CShiftBlur::BeginCapture()
{
    if (!m_bValid)
        return E_FAIL;
    if (!m_Saved.Save(m_pDevice))
        return Fail(__LINE__, E_FAIL);
    IDirect3DTexture9* capture = GetCaptureTexture();
    if (!capture)
        return Fail(__LINE__, E_FAIL);
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = capture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetRenderTarget(0, surface);
    // The device holds its own reference to a bound render target, so the surface reference from
    // GetSurfaceLevel can be released at once.
    surface->Release();
    if (SUCCEEDED(hr))
        hr = m_pDevice->SetDepthStencilSurface(m_Saved.m_pDepthSurface);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    return D3D_OK;
}

// Each work pass has no depth buffer and is cleared to transparent black, because ShiftPass adds
// onto the target and would otherwise keep the previous frame's contents.
HRESULT CShiftBlur::BindWork(int index)
{
    IDirect3DTexture9* texture = m_pWork[index]->GetTexture();
    if (!texture)
        return Fail(__LINE__, E_FAIL);
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = texture->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetRenderTarget(0, surface);
    surface->Release();
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    return D3D_OK;
}

// Draws additive pairs of copies of source for s = m_Steps down to 1, offset by plus and minus s *
// m_Step pixels, with alpha rising from start towards end. It finishes with one unshifted copy at
// end alpha. Example: steps 4, start 0, end 128, step 2 gives shifts 8, 6, 4, 2 at alphas 0, 32,
// 64, 96, then the centre at 128.
void CShiftBlur::ShiftPass(IDirect3DTexture9* source, bool vertical, D3DCOLOR colour)
{
    const RECT full = {0, 0, LONG(kWorkSize - 1), LONG(kWorkSize - 1)};
    for (int s = m_Steps; s >= 1; --s) {
        const int alpha = (m_Steps - s) * (m_EndAlpha - m_StartAlpha) / m_Steps + m_StartAlpha;
        const LONG shift = LONG(s * m_Step);
        for (const LONG sign : {1L, -1L}) {
            RECT moved = full;
            if (vertical) {
                moved.top += sign * shift;
                moved.bottom += sign * shift;
            } else {
                moved.left += sign * shift;
                moved.right += sign * shift;
            }
            // The alphas may lie outside 0..255, so they are clamped before the byte conversion.
            DXUtil::DrawScreenQuad(m_pDevice, moved, source, BYTE(std::clamp(alpha, 0, 255)), D3DBLEND_SRCALPHA,
                                   D3DBLEND_ONE, true, colour);
        }
    }
    DXUtil::DrawScreenQuad(m_pDevice, full, source, BYTE(std::clamp(m_EndAlpha, 0, 255)), D3DBLEND_SRCALPHA,
                           D3DBLEND_ONE, true, colour);
}

HRESULT CShiftBlur::Render(float r, float g, float b, float a)
{
    if (!m_bValid)
        return E_FAIL;
    const D3DCOLOR colour =
        D3DCOLOR_ARGB(BlurColourByte(a), BlurColourByte(r), BlurColourByte(g), BlurColourByte(b));
    const RECT work = {0, 0, LONG(kWorkSize - 1), LONG(kWorkSize - 1)};

    // Copies the capture into work 0 at full opacity, the size of the source that the blur then
    // reads.
    HRESULT hr = BindWork(0);
    if (FAILED(hr))
        return hr;
    DXUtil::DrawScreenQuad(m_pDevice, work, GetCaptureTexture(), 255, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, false,
                           0xFFFFFFFF);
    IDirect3DTexture9* blurSource = m_pWork[0]->GetTexture();
    if (m_bBrightPass && m_pSelector) {
        m_pSelector->SetTextures(m_pWork[0]->GetTexture(), m_pWork[1]->GetTexture());
        m_pSelector->Render();
        blurSource = m_pWork[1]->GetTexture();
    }
    // The horizontal pass into work 2, then the vertical pass of work 2 into work 3, spread each
    // pixel along both axes.
    if (FAILED(hr = BindWork(2)))
        return hr;
    ShiftPass(blurSource, false, colour);
    if (FAILED(hr = BindWork(3)))
        return hr;
    ShiftPass(m_pWork[2]->GetTexture(), true, colour);

    // Returns to the targets that BeginCapture saved before the final composite.
    hr = m_Saved.Restore(m_pDevice);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    const RECT screen = {0, 0, LONG(m_BackBufferWidth), LONG(m_BackBufferHeight)};
    // In additive mode both layers are added onto the back buffer; otherwise each is blended over
    // it by its alpha.
    const DWORD destination = m_bAdditive ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA;
    DXUtil::DrawScreenQuad(m_pDevice, screen, GetCaptureTexture(), 255, D3DBLEND_SRCALPHA, destination, m_bAdditive,
                           0xFFFFFFFF);
    DXUtil::DrawScreenQuad(m_pDevice, screen, GetResultTexture(), BYTE(std::clamp(m_FinalAlpha, 0, 255)),
                           D3DBLEND_SRCALPHA, destination, true, 0xFFFFFFFF);
    return D3D_OK;
}
