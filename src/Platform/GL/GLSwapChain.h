// Swap chains of the GL device: a back buffer texture drawn into through the
// device's framebuffer, a front texture holding the last presented frame, and
// Present, which makes the back buffer the front one and shows it in the
// window with a y-flipping, scaling blit (through the gamma ramp when one is
// set), then swaps the window's buffers.
//
// With D3DSWAPEFFECT_DISCARD and FLIP the back and front textures trade
// places (the new back buffer holds an older frame, as Direct3D allows);
// with COPY, and with multisampling, the back buffer is copied (resolved)
// into the front texture and keeps its contents.
//
// Additional chains show their frames in their own windows with the device's
// context, made current there for the copy. A chain of a headless device
// keeps its front texture for GetFrontBufferData and shows nothing.
//
// Thread: the device's thread.
#pragma once

#include "Platform/GL/GLObject.h"

namespace Platform::GL {

class CGLSurface;

class CGLSwapChain final : public CGLObject<IDirect3DSwapChain9>
{
public:
    // pp must be complete (CGLDevice::CompleteParameters). window: where
    // Present shows the frame, or null (headless).
    static HRESULT Create(CGLDevice* device, const D3DPRESENT_PARAMETERS& pp, bool additional, HWND window,
                          CGLSwapChain** out);
    ~CGLSwapChain() override;

    CGLSurface* BackBuffer() const { return m_backBuffer; }
    const D3DPRESENT_PARAMETERS& Parameters() const { return m_pp; }
    // Whether anything but the device holds the chain or its back buffer.
    bool Held() const { return RefCount() > 0; }
    HRESULT PresentFrame(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                         const RGNDATA* pDirtyRegion, DWORD flags);

    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion, DWORD flags) override;
    HRESULT GetFrontBufferData(IDirect3DSurface9* pDestSurface) override;
    HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** ppBackBuffer) override;
    HRESULT GetDisplayMode(D3DDISPLAYMODE* pMode) override;
    HRESULT GetDevice(IDirect3DDevice9** ppDevice) override { return GetDeviceImpl(ppDevice); }
    HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters) override;

private:
    CGLSwapChain(CGLDevice* device, const D3DPRESENT_PARAMETERS& pp, bool additional, HWND window);
    void FreeGL() override;
    void MakeFront();
    void ShowInWindow(const RECT* pSourceRect, const RECT* pDestRect);
    void WaitForPreviousFrame();

    D3DPRESENT_PARAMETERS m_pp;
    HWND m_window;
    bool m_additional;
    bool m_warnedWindow = false;
    CGLSurface* m_backBuffer = nullptr;
    unsigned int m_front = 0;  // GL texture of the last presented frame
    void* m_frameFence = nullptr;  // GLsync set when the last frame was presented
};

} // namespace Platform::GL
