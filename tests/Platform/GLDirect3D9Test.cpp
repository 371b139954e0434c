// The GL backend's Direct3D object: adapters, format and multisample checks
// answered from the driver probe, honest caps, device creation refusals.
#include "Platform/D3D9/D3D9.h"
#include "support/VideoSession.h"

#include <gtest/gtest.h>

namespace gl_direct3_d9_test {

using TestSupport::VideoSession;

TEST(GLDirect3D9Test, AdaptersFormatsAndCapsComeFromTheDriver)
{
    // A version argument other than D3D_SDK_VERSION must yield no object at all, and this check
    // runs before any video session exists.
    EXPECT_EQ(Direct3DCreate9(31), nullptr);
    VideoSession video(VideoSession::Want::Offscreen);
    // If the offscreen session cannot start, the test stops here and reports the session's own
    // reason.
    ASSERT_TRUE(video.Started()) << video.SkipReason();
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    // Exactly one adapter is exposed, so adapter index 1 below is out of range and must give
    // D3DERR_INVALIDCALL.
    ASSERT_EQ(d3d->GetAdapterCount(), 1u);
    D3DADAPTER_IDENTIFIER9 identifier{};
    ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &identifier), D3D_OK);
    EXPECT_STRNE(identifier.Description, "");
    EXPECT_EQ(d3d->GetAdapterIdentifier(1, 0, &identifier), D3DERR_INVALIDCALL);
    D3DDISPLAYMODE mode{};
    ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
    EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
    EXPECT_GT(mode.Width, 0u);
    EXPECT_NE(d3d->GetAdapterMonitor(0), nullptr);

    // Each row gives the result CheckDeviceFormat must return for a usage, resource type and
    // format against an X8R8G8B8 display mode. For example, D24S8 passes as a depth surface but
    // not as a depth texture. AUTOGENMIPMAP on DXT5 returns D3DOK_NOAUTOGEN, a success code that
    // allows creation without generated mipmaps.
    struct FormatCase
    {
        DWORD usage;
        D3DRESOURCETYPE type;
        D3DFORMAT format;
        HRESULT expected;
    };
    const FormatCase formats[] = {
        {0, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3D_OK},
        {0, D3DRTYPE_CUBETEXTURE, D3DFMT_R16F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_R32F, D3D_OK},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_DXT1, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE, D3DFMT_L8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24S8, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D16, D3D_OK},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_TEXTURE, D3DFMT_D24S8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_DEPTHSTENCIL, D3DRTYPE_SURFACE, D3DFMT_D24X4S4, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_TEXTURE, D3DFMT_P8, D3DERR_NOTAVAILABLE},
        {0, D3DRTYPE_VOLUMETEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_QUERY_SRGBREAD, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3DERR_NOTAVAILABLE},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_A8R8G8B8, D3D_OK},
        {D3DUSAGE_AUTOGENMIPMAP, D3DRTYPE_TEXTURE, D3DFMT_DXT5, D3DOK_NOAUTOGEN},
    };
    // The failure message prints usage and format as numbers so the failing row can be found.
    for (const FormatCase& c : formats)
        EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, c.usage, c.type, c.format), c.expected)
            << "usage " << c.usage << ", format " << unsigned(c.format);
    // Only X8R8G8B8 is accepted as the display format, and the REF device type is refused whatever
    // the formats.
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3D_OK);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_HAL, D3DFMT_A8R8G8B8, D3DFMT_A8R8G8B8, FALSE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDeviceType(0, D3DDEVTYPE_REF, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, TRUE), D3DERR_NOTAVAILABLE);
    EXPECT_EQ(d3d->CheckDepthStencilMatch(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_D24S8), D3D_OK);
    // With multisampling off, exactly one quality level is reported. A 16-sample request is
    // refused, and that call accepts a null quality pointer.
    DWORD qualities = 0;
    ASSERT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_NONE,
                                              &qualities),
              D3D_OK);
    EXPECT_EQ(qualities, 1u);
    EXPECT_EQ(d3d->CheckDeviceMultiSampleType(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, TRUE, D3DMULTISAMPLE_16_SAMPLES,
                                              nullptr),
              D3DERR_NOTAVAILABLE);

    // Pixel shader 3.0, eight texture stages, stream offsets and no power-of-two texture
    // restriction are required of the HAL caps. Querying the REF type fails.
    D3DCAPS9 caps{};
    ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
    EXPECT_EQ(caps.PixelShaderVersion, D3DPS_VERSION(3, 0));
    EXPECT_GE(caps.MaxTextureWidth, 2048u);
    EXPECT_EQ(caps.MaxSimultaneousTextures, 8u);
    EXPECT_TRUE(caps.DevCaps2 & D3DDEVCAPS2_STREAMOFFSET);
    EXPECT_FALSE(caps.TextureCaps & D3DPTEXTURECAPS_POW2);
    EXPECT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_REF, &caps), D3DERR_NOTAVAILABLE);

    // Devices: one kind of vertex processing, and a size or a window to take it from.
    D3DPRESENT_PARAMETERS pp{};
    // With width and height left at zero and no focus window given, this first CreateDevice is
    // refused.
    pp.Windowed = TRUE;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    IDirect3DDevice9* device = nullptr;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    // Once a size is set, asking for hardware and software vertex processing together is still
    // refused.
    pp.BackBufferWidth = pp.BackBufferHeight = 16;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr,
                                D3DCREATE_HARDWARE_VERTEXPROCESSING | D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    // The 16-sample type reported unavailable above also blocks device creation. After all three
    // refusals the output pointer is still null.
    pp.MultiSampleType = D3DMULTISAMPLE_16_SAMPLES;
    EXPECT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(device, nullptr);
    pp.MultiSampleType = D3DMULTISAMPLE_NONE;
    // This call succeeds and writes the back-buffer format it chose, X8R8G8B8, back into pp
    // because it was left unset.
    ASSERT_EQ(d3d->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_SOFTWARE_VERTEXPROCESSING, &pp, &device), D3D_OK);
    EXPECT_EQ(pp.BackBufferFormat, D3DFMT_X8R8G8B8);
    EXPECT_EQ(device->TestCooperativeLevel(), D3D_OK);
    EXPECT_GT(device->GetAvailableTextureMem(), 0u);
    // GetDirect3D hands back the creating object with a reference added, so that reference is
    // dropped before the final counts.
    IDirect3D9* parent = nullptr;
    ASSERT_EQ(device->GetDirect3D(&parent), D3D_OK);
    EXPECT_EQ(parent, d3d);
    parent->Release();
    // Each Release must return zero: the device first, then the Direct3D object, so neither keeps
    // a reference the test did not release.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(d3d->Release(), 0u);
}

} // namespace gl_direct3_d9_test
