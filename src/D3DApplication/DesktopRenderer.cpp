#include "D3DApplication/DesktopRenderer.h"

#include "Utils/Log.h"

namespace {

struct Yuv
{
    int y, u, v;
};

// Integer BT.601 with each product shifted on its own, as the overlay
// conversion was tuned.
Yuv ToYuv(std::uint32_t pixel)
{
    const int r = static_cast<int>((pixel >> 16) & 0xFF);
    const int g = static_cast<int>((pixel >> 8) & 0xFF);
    const int b = static_cast<int>(pixel & 0xFF);
    Yuv out;
    out.y = ((32 * r) >> 7) + ((13 * b) >> 7) + ((65 * g) >> 7) + 16;
    out.u = ((56 * b) >> 7) - ((19 * r) >> 7) - ((37 * g) >> 7) + 128;
    out.v = ((56 * r) >> 7) - ((47 * g) >> 7) - ((9 * b) >> 7) + 128;
    return out;
}

std::uint8_t Byte(int value)
{
    return static_cast<std::uint8_t>(value);
}

} // namespace

void PackOverlayFrame(const void* pixels, int width, int height, bool preconverted, OverlayFormat format,
                      std::uint8_t* out, int pitch)
{
    const std::uint32_t* source = static_cast<const std::uint32_t*>(pixels);
    for (int y = 0; y < height; ++y) {
        const std::uint32_t* row = source + static_cast<std::size_t>(y) * width;
        std::uint8_t* target = out + static_cast<std::ptrdiff_t>(y) * pitch;
        for (int x = 0; x < width / 2; ++x) {
            const std::uint32_t p0 = row[2 * x];
            const std::uint32_t p1 = row[2 * x + 1];
            int y0, y1, u, v;
            if (preconverted) {
                y0 = static_cast<int>((p0 >> 16) & 0xFF);
                y1 = static_cast<int>((p1 >> 16) & 0xFF);
                u = (static_cast<int>(p0 & 0xFF) + static_cast<int>(p1 & 0xFF)) >> 1;
                v = (static_cast<int>((p0 >> 8) & 0xFF) + static_cast<int>((p1 >> 8) & 0xFF)) >> 1;
            } else {
                const Yuv a = ToYuv(p0);
                const Yuv b = ToYuv(p1);
                y0 = a.y;
                y1 = b.y;
                u = (a.u + b.u) >> 1;
                v = (a.v + b.v) >> 1;
            }
            std::uint8_t* pair = target + 4 * x;
            if (format == OverlayFormat::UYVY) {
                pair[0] = Byte(u);
                pair[1] = Byte(y0);
                pair[2] = Byte(v);
                pair[3] = Byte(y1);
            } else {
                pair[0] = Byte(y0);
                pair[1] = Byte(u);
                pair[2] = Byte(y1);
                pair[3] = Byte(v);
            }
        }
    }
}

HRESULT OverlayRenderer::Init(int width, int height)
{
    LogPrintf(&g_Log, "Initializing overlay desktop renderer.\n");
    m_Width = width;
    m_Height = height;
    m_bReady = false;
    // X11 with Mesa offers no video overlay with a destination colour key.
    LogPrintf(&g_Log, "Bad overlay caps.\n");
    LogPrintf(&g_Log, "Overlay.Enabled (%s).\n", "false");
    LogPrintf(&g_Log, "Overlay.Stretch(%s).\n", "false");
    LogPrintf(&g_Log, "Overlay.DestCKey(%s).\n", "false");
    return E_FAIL;
}

HRESULT OverlayRenderer::Render(const void* pixels)
{
    return m_bReady && pixels ? S_OK : E_FAIL;
}
