// Wallpaper presenters: what puts a finished frame behind the desktop icons
// when the frame cannot be drawn into a desktop window directly.
//
// DesktopRenderer is the presenter interface. OverlayRenderer is the overlay
// presenter: it needs a hardware video overlay with a destination colour key,
// which X11 with Mesa does not offer, so its Init reports the missing caps and
// fails, and the wallpaper runs through its desktop windows instead. The
// frame packing an overlay needs (BGRX to UYVY or YUY2, or already converted
// YUV) is PackOverlayFrame, usable on its own.
//
// Frames: width x height pixels of 32 bits, rows top to bottom, stride
// width * 4, each pixel a little-endian 0xXXRRGGBB word. In preconverted
// frames the red byte holds Y, green V and blue U (BT.601, offsets 16/128).
//
// Main thread.
#pragma once

#include "Platform/WinTypes.h"

#include <cstdint>

enum class OverlayFormat
{
    UYVY,  // U Y0 V Y1
    YUY2,  // Y0 U Y1 V
};

// Packs one frame into pixel pairs of four bytes: row y, pair x goes to
// out + y * pitch + 4x. An odd last column is dropped. Without preconverted
// the bytes come from integer BT.601: each product shifted right by 7 on its
// own, U and V the means of the pair.
void PackOverlayFrame(const void* pixels, int width, int height, bool preconverted, OverlayFormat format,
                      std::uint8_t* out, int pitch);

class DesktopRenderer
{
public:
    // Shows one frame. Not virtual-destructible on purpose: presenters are
    // owned and deleted by RenderToDesktop through their own type.
    virtual HRESULT Render(const void* pixels) = 0;
    // Makes the key colour the visible area; 0 by default.
    virtual HRESULT SetColorKey(UINT key) { return S_OK; }
    virtual bool IsReady() { return m_bReady; }
    virtual void SetPreconverted(bool preconverted) { m_bPreconverted = preconverted; }

protected:
    ~DesktopRenderer() = default;

    bool m_bReady = false;
    bool m_bPreconverted = false;
};

class OverlayRenderer final : public DesktopRenderer
{
public:
    ~OverlayRenderer() = default;

    // Logs "Initializing overlay desktop renderer.", then, as no overlay
    // exists here, "Bad overlay caps." and the three caps lines with "false",
    // and returns E_FAIL.
    HRESULT Init(int width, int height);
    HRESULT Render(const void* pixels) override;

    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }

private:
    int m_Width = 0;
    int m_Height = 0;
};
