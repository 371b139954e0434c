// Resources of the GL-backed device drawn and read back headless: texture
// formats through LockRect, DXT and cube textures, render targets, dynamic
// buffers, surface copies and Reset.
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/GL/GLDevice.h"
#include "Platform/Image/PixelFormat.h"
#include "support/GLDeviceFixture.h"
#include "support/ImageFixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace gl_device_resource_test {

using namespace TestSupport;

namespace {

// Opaque A8R8G8B8 colours, compared exactly against the pixels read back.
constexpr D3DCOLOR kRed = 0xFFFF0000u, kGreen = 0xFF00FF00u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u;

class GLDeviceResourceTest : public GLDeviceFixture
{
protected:
    // Stage 0 shows texture 0 unchanged, point-sampled.
    void ShowTexture(IDirect3DBaseTexture9* texture)
    {
        // The texture's colour replaces the vertex colour at stage 0. No filter is set here, so
        // sampling stays at the device's starting filter.
        ASSERT_EQ(m_device->SetTexture(0, texture), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1), D3D_OK);
        ASSERT_EQ(m_device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE), D3D_OK);
        // Depth testing is off, so the quad draws whatever the depth buffer holds.
        ASSERT_EQ(m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    }

    // Draws texels 1:1 onto pixels (Direct3D's texel centres sit half a pixel
    // from its pixel centres).
    void DrawTexels(UINT width, UINT height)
    {
        ASSERT_EQ(m_device->BeginScene(), D3D_OK);
        // Pixel centres sit at integer coordinates, so a quad from -0.5 puts pixel 0's centre half
        // a texel in. For width 4, u = 0.5 / 4 = 0.125, the centre of texel 0. The scene is opened
        // here, so callers must not be inside one.
        DrawQuad(-0.5f, -0.5f, float(width) - 0.5f, float(height) - 0.5f, 0.5f, 0xFFFFFFFFu);
        ASSERT_EQ(m_device->EndScene(), D3D_OK);
    }

    // A render-target texture to draw into, bound as render target 0.
    IDirect3DTexture9* BindTargetTexture(UINT size, IDirect3DSurface9** level)
    {
        IDirect3DTexture9* target = nullptr;
        // EXPECT rather than ASSERT, because ASSERT cannot return from a function that returns a
        // value. The caller releases both the texture and *level.
        EXPECT_EQ(m_device->CreateTexture(size, size, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT,
                                          &target, nullptr),
                  D3D_OK);
        EXPECT_EQ(target->GetSurfaceLevel(0, level), D3D_OK);
        // Binding the target also resets the viewport to its size, which
        // RenderTargetDrawnThenSampled relies on.
        EXPECT_EQ(m_device->SetRenderTarget(0, *level), D3D_OK);
        return target;
    }
};

// Fills a locked 32-bit level of width x height pixels with one colour.
void FillLocked(const D3DLOCKED_RECT& locked, UINT width, UINT height, D3DCOLOR colour)
{
    // Assumes 4 bytes per texel. Each row starts Pitch bytes after the last, since rows can be
    // padded.
    for (UINT y = 0; y < height; ++y)
        std::fill_n(reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch), width,
                    colour);
}

// 8x8 DXT1 texture of four solid blocks: red, green, blue, white (RGB565 colour 0).
void FillDxt1Blocks(std::uint8_t* bits, int pitch)
{
    // RGB565 red, green, blue and white. Each 8-byte block holds colour 0, colour 1 and 4 bytes of
    // 2-bit indices; all-zero indices send every texel to colour 0.
    const std::uint16_t colours[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};
    for (int block = 0; block < 4; ++block) {
        // Block b sits at block row b / 2 and block column b % 2. A block row is one Pitch (four
        // pixel rows) and a block across is 8 bytes.
        std::uint8_t* at = bits + (block / 2) * pitch + (block % 2) * 8;
        std::memset(at, 0, 8);
        std::memcpy(at, &colours[block], 2);  // colour 0; colour 1 = 0 keeps the four-colour mode
    }
}

} // namespace

TEST_F(GLDeviceResourceTest, EveryTextureFormatSamplesAsItsCpuConversion)
{
    IDirect3DSurface9* targetLevel = nullptr;
    // The target is 8 wide while the textures are 4 x 4, so read-back rows are 8 apart.
    IDirect3DTexture9* target = BindTargetTexture(8, &targetLevel);
    const D3DFORMAT formats[] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_R5G6B5, D3DFMT_X1R5G5B5, D3DFMT_A1R5G5B5,
                                 D3DFMT_A4R4G4B4, D3DFMT_L8,       D3DFMT_A8,     D3DFMT_A8L8,     D3DFMT_R16F,
                                 D3DFMT_R32F,     D3DFMT_DXT1,     D3DFMT_DXT3,   D3DFMT_DXT5};
    // A fixed seed, so a failing format sees the same bytes on every run.
    std::mt19937 random(7);
    for (D3DFORMAT format : formats) {
        SCOPED_TRACE(unsigned(format));
        IDirect3DTexture9* texture = nullptr;
        // A 4 x 4 level is a single block for the DXT formats.
        ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        Platform::ImageLevel level;
        level.width = level.height = 4;
        // The level is laid out with the pitch the lock must also report, so each row copies
        // straight across.
        level.pitch = Platform::RowPitch(format, 4);
        level.rows = Platform::RowCount(format, 4);
        level.bytes.resize(std::size_t(level.pitch) * level.rows);
        for (std::size_t i = 0; i < level.bytes.size(); ++i)
            level.bytes[i] = std::uint8_t(random());
        // Floats stay within 0..1 so that no NaN reaches the comparison.
        for (UINT i = 0; i < 16; ++i) {
            // Values are 0..999 over 999, so 999 gives exactly 1.0. These overwrite the random
            // bytes of the 16 texels.
            const float value = float(random() % 1000) / 999.0f;
            if (format == D3DFMT_R16F) {
                const std::uint16_t half = Platform::FloatToHalf(value);
                std::memcpy(level.bytes.data() + i * 2, &half, 2);
            } else if (format == D3DFMT_R32F) {
                std::memcpy(level.bytes.data() + i * 4, &value, 4);
            }
        }
        // A mismatch here would shift every row after the first, so the test stops.
        ASSERT_EQ(locked.Pitch, INT(level.pitch));
        for (UINT row = 0; row < level.rows; ++row)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + row * locked.Pitch, level.Row(row), level.pitch);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);

        // The expected texels come from the platform's CPU converters on the same bytes. GL's
        // sampling is checked against them, not against fixed colours.
        std::uint32_t expected[16];
        if (Platform::IsBlockCompressed(format))
            Platform::DecodeDxtLevel(format, level, expected);
        else
            for (UINT row = 0; row < 4; ++row)
                Platform::ConvertRowToArgb(format, level.Row(row), expected + row * 4, 4);

        ShowTexture(texture);
        ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
        DrawTexels(4, 4);
        const std::vector<std::uint32_t> pixels = ReadTarget(targetLevel);
        // Block colours are interpolated with the decoder's own rounding.
        const int tolerance = Platform::IsBlockCompressed(format) ? 3 : 1;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 4; ++x)
                EXPECT_TRUE(ColourNear(pixels[y * 8 + x], expected[y * 4 + x], tolerance)) << x << "," << y;
        // Unbound before release, so stage 0 holds no texture that is being freed.
        ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
        texture->Release();
    }
    targetLevel->Release();
    target->Release();
}

TEST_F(GLDeviceResourceTest, LocksCoverRectanglesAndRefuseWhatCannotBeLocked)
{
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 asks for the whole chain: 8, 4, 2 and 1.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    D3DLOCKED_RECT locked{};
    const RECT rect{2, 3, 6, 5};
    // The rectangle reaches x = 6 and y = 5, past level 1's 4 x 4 size.
    ASSERT_EQ(texture->LockRect(1, &locked, &rect, 0), D3DERR_INVALIDCALL);  // level 1 is 4x4
    // pBits points at the rectangle's corner (2, 3). The whole-level read checks that texel at row
    // 3, column Pitch / 4 * 3 + 2 in 32-bit units.
    ASSERT_EQ(texture->LockRect(0, &locked, &rect, 0), D3D_OK);
    // A second lock of a level that is already locked is refused, and so is an unlock with no lock
    // held.
    EXPECT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);  // already locked
    static_cast<std::uint32_t*>(locked.pBits)[0] = 0xFF102030u;
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    EXPECT_EQ(texture->UnlockRect(0), D3DERR_INVALIDCALL);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(static_cast<const std::uint32_t*>(locked.pBits)[3 * (locked.Pitch / 4) + 2], 0xFF102030u);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    texture->Release();

    // Block formats lock whole blocks; render targets never lock.
    IDirect3DTexture9* dxt = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT5, D3DPOOL_MANAGED, &dxt, nullptr), D3D_OK);
    // x = 1 is not on a 4-pixel block edge; (4, 4)-(8, 8) is exactly one block.
    const RECT unaligned{1, 0, 4, 4}, block{4, 4, 8, 8};
    EXPECT_EQ(dxt->LockRect(0, &locked, &unaligned, 0), D3DERR_INVALIDCALL);
    ASSERT_EQ(dxt->LockRect(0, &locked, &block, 0), D3D_OK);
    // The pitch counts a whole row of blocks: two DXT5 blocks of 16 bytes across an 8-pixel level.
    EXPECT_EQ(locked.Pitch, 32);
    ASSERT_EQ(dxt->UnlockRect(0), D3D_OK);
    dxt->Release();
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    // A render target refuses LockRect; such textures must be made in the default pool and cannot
    // use a block format.
    EXPECT_EQ(target->LockRect(0, &locked, nullptr, 0), D3DERR_INVALIDCALL);
    target->Release();
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &target,
                                      nullptr),
              D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_DXT1, D3DPOOL_DEFAULT, &target, nullptr),
              D3DERR_INVALIDCALL);
}

TEST_F(GLDeviceResourceTest, Dxt1TexturesSampleWithAndWithoutDriverSupport)
{
    for (bool cpuDecode : {false, true}) {
        SCOPED_TRACE(cpuDecode ? "decoded on the CPU" : "S3TC");
        // The flag is reset straight after Recreate, yet the device is still expected to decode on
        // the CPU. So its choice is fixed when it is made, and no later device inherits the forced
        // path.
        Platform::GL::SetForceCpuDxtDecode(cpuDecode);
        Recreate(HeadlessParameters());
        Platform::GL::SetForceCpuDxtDecode(false);
        IDirect3DTexture9* texture = nullptr;
        ASSERT_EQ(m_device->CreateTexture(8, 8, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
        FillDxt1Blocks(static_cast<std::uint8_t*>(locked.pBits), locked.Pitch);
        ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
        ShowTexture(texture);
        // The 8 x 8 texels land in the back buffer's top-left corner. Only those pixels are read,
        // so no Clear is needed.
        DrawTexels(8, 8);
        const std::vector<std::uint32_t> pixels = ReadTarget();
        // One pixel from each block: (1, 1), (6, 2), (1, 6) and (7, 7). Pure RGB565 channels
        // expand exactly to 0 or 255, so the tolerance is 0.
        EXPECT_TRUE(ColourNear(pixels[1 * 64 + 1], kRed, 0));
        EXPECT_TRUE(ColourNear(pixels[2 * 64 + 6], kGreen, 0));
        EXPECT_TRUE(ColourNear(pixels[6 * 64 + 1], kBlue, 0));
        EXPECT_TRUE(ColourNear(pixels[7 * 64 + 7], 0xFFFFFFFFu, 0));
        ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
        texture->Release();
    }
}

TEST_F(GLDeviceResourceTest, CubeFacesAndTheirOrientation)
{
    IDirect3DCubeTexture9* cube = nullptr;
    // Edge 2 and one level, so each face is four texels.
    ASSERT_EQ(m_device->CreateCubeTexture(2, 1, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
    // Face f is a solid colour; +X alone has a distinct top-left texel.
    const D3DCOLOR faceColours[6] = {kRed, kGreen, kBlue, 0xFFFFFF00u, 0xFF00FFFFu, 0xFFFF00FFu};
    for (UINT face = 0; face < 6; ++face) {
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, 0), D3D_OK);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 2; ++x)
                reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch)[x] =
                    face == 0 && x == 0 && y == 0 ? 0xFFFFFFFFu : faceColours[face];
        ASSERT_EQ(cube->UnlockRect(D3DCUBEMAP_FACES(face), 0), D3D_OK);
    }
    ShowTexture(cube);
    struct Vertex
    {
        // Pretransformed positions with a 3-component texture coordinate, used as the lookup
        // direction, as the FVF declares.
        float x, y, z, rhw;
        float u, v, w;
    };
    struct Case
    {
        float u, v, w;
        D3DCOLOR expected;
    };
    // Direction to each face's centre, then the +X face's top-left quarter
    // (+X runs from +z to -z across, +y to -y down).
    const Case cases[] = {{1, 0, 0, kRed},           {-1, 0, 0, kGreen},       {0, 1, 0, kBlue},
                          {0, -1, 0, 0xFFFFFF00u},   {0, 0, 1, 0xFF00FFFFu},   {0, 0, -1, 0xFFFF00FFu},
                          {1, 0.5f, 0.5f, 0xFFFFFFFFu}, {1, -0.5f, -0.5f, kRed}};
    ASSERT_EQ(m_device->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1 | D3DFVF_TEXCOORDSIZE3(0)), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    for (int i = 0; i < int(std::size(cases)); ++i) {
        const Case& c = cases[i];
        // Case i fills its own 8 x 8 square at x = 8i, so the 8 cases span the 64-pixel row.
        const float x0 = float(i * 8);
        const Vertex quad[4] = {{x0, 0, 0.5f, 1, c.u, c.v, c.w},
                                {x0 + 8, 0, 0.5f, 1, c.u, c.v, c.w},
                                {x0, 8, 0.5f, 1, c.u, c.v, c.w},
                                {x0 + 8, 8, 0.5f, 1, c.u, c.v, c.w}};
        ASSERT_EQ(m_device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(Vertex)), D3D_OK);
    }
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    // Each square is read at its centre, pixel (8i + 4, 4).
    for (int i = 0; i < int(std::size(cases)); ++i)
        EXPECT_TRUE(ColourNear(pixels[4 * 64 + i * 8 + 4], cases[i].expected, 0)) << "case " << i;
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    cube->Release();
}

TEST_F(GLDeviceResourceTest, RenderTargetDrawnThenSampled)
{
    IDirect3DSurface9* backBuffer = nullptr;
    // Holds the back buffer, which must be restored as the target before sampling the texture and
    // released at the end.
    ASSERT_EQ(m_device->GetRenderTarget(0, &backBuffer), D3D_OK);
    IDirect3DSurface9* level = nullptr;
    IDirect3DTexture9* target = BindTargetTexture(16, &level);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(m_device->GetViewport(&viewport), D3D_OK);
    EXPECT_EQ(viewport.Width, 16u);  // binding a target resets the viewport to it
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET, kGreen, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Red over the left half (columns 0 to 7) of the green 16 x 16 target.
    DrawQuad(0, 0, 8, 16, 0.5f, kRed);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);

    ASSERT_EQ(m_device->SetRenderTarget(0, backBuffer), D3D_OK);
    ShowTexture(target);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Pixel x shows texel x / 4: pixel 30 reads texel 7 (red) and pixel 33 reads texel 8 (green).
    DrawQuad(-0.5f, -0.5f, 63.5f, 63.5f, 0.5f, 0xFFFFFFFFu);  // 4x magnified, point sampled
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 10], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[50 * 64 + 30], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[10 * 64 + 33], kGreen, 0));
    EXPECT_TRUE(ColourNear(pixels[60 * 64 + 60], kGreen, 0));
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    level->Release();
    target->Release();
    backBuffer->Release();
}

TEST_F(GLDeviceResourceTest, DynamicBufferDiscardAndNoOverwrite)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    // Room for 8 vertices, two quads.
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(RhwVertex) * 8, D3DUSAGE_DYNAMIC | D3DUSAGE_WRITEONLY, kRhwFvf,
                                           D3DPOOL_DEFAULT, &buffer, nullptr),
              D3D_OK);
    // Locks 4 vertices from vertex first and writes a 16-pixel-wide quad at x0.
    const auto write = [&](UINT first, DWORD flags, float x0, D3DCOLOR colour) {
        void* data = nullptr;
        ASSERT_EQ(buffer->Lock(first * sizeof(RhwVertex), 4 * sizeof(RhwVertex), &data, flags), D3D_OK);
        RhwVertex quad[4];
        MakeQuad(quad, x0, 0, x0 + 16, 16, 0.5f, colour);
        std::memcpy(data, quad, sizeof quad);
        ASSERT_EQ(buffer->Unlock(), D3D_OK);
    };
    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(kRhwFvf), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, buffer, 0, sizeof(RhwVertex)), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // Red goes in vertices 0 to 3 and is drawn from there.
    write(0, D3DLOCK_DISCARD, 0, kRed);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Appending behind a queued draw must not disturb it.
    write(4, D3DLOCK_NOOVERWRITE, 16, kGreen);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    // A discard gives fresh memory; the draws already made keep theirs.
    write(0, D3DLOCK_DISCARD, 32, kBlue);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    // Drawing past the end of the buffer is refused.
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 6, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[8 * 64 + 8], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[8 * 64 + 24], kGreen, 0));
    EXPECT_TRUE(ColourNear(pixels[8 * 64 + 40], kBlue, 0));
    // x = 56 lies past the third quad's 32..48, so it keeps the clear colour.
    EXPECT_TRUE(ColourNear(pixels[8 * 64 + 56], kBlack, 0));

    // Discarding is for dynamic buffers only.
    IDirect3DVertexBuffer9* still = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(64, 0, 0, D3DPOOL_MANAGED, &still, nullptr), D3D_OK);
    void* data = nullptr;
    // DISCARD on a non-dynamic buffer is refused. So is a range of 60 + 8 = 68 bytes in a 64-byte
    // buffer.
    EXPECT_EQ(still->Lock(0, 0, &data, D3DLOCK_DISCARD), D3DERR_INVALIDCALL);
    EXPECT_EQ(still->Lock(60, 8, &data, 0), D3DERR_INVALIDCALL);
    still->Release();
    // The stream is unbound before the buffer it points at is released.
    ASSERT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    buffer->Release();
}

TEST_F(GLDeviceResourceTest, StretchRectColorFillAndGetRenderTargetData)
{
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &texture,
                                      nullptr),
              D3D_OK);
    IDirect3DSurface9* source = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &source), D3D_OK);
    const RECT quadrants[4] = {{0, 0, 4, 4}, {4, 0, 8, 4}, {0, 4, 4, 8}, {4, 4, 8, 8}};
    const D3DCOLOR colours[4] = {kRed, kGreen, kBlue, 0xFFFFFFFFu};
    // ColorFill writes a render-target surface directly, with no draw and no scene.
    for (int i = 0; i < 4; ++i)
        ASSERT_EQ(m_device->ColorFill(source, &quadrants[i], colours[i]), D3D_OK);

    // The whole source doubled into the back buffer's top-left, then the
    // green quadrant alone stretched over a strip.
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    ASSERT_EQ(m_device->ColorFill(backBuffer, nullptr, kBlack), D3D_OK);
    const RECT doubled{0, 0, 16, 16}, strip{32, 0, 64, 8};
    // Each source texel becomes 2 x 2 pixels: (7, 7) still reads source (3, 3), red, and (8, 0)
    // reads source (4, 0), green.
    ASSERT_EQ(m_device->StretchRect(source, nullptr, backBuffer, &doubled, D3DTEXF_POINT), D3D_OK);
    // A 4 x 4 green rectangle spread over 32 x 8. The strip's middle, (48, 4), is read, away from
    // the rectangle's edges.
    ASSERT_EQ(m_device->StretchRect(source, &quadrants[1], backBuffer, &strip, D3DTEXF_LINEAR), D3D_OK);
    const std::vector<std::uint32_t> pixels = ReadTarget();
    EXPECT_TRUE(ColourNear(pixels[0 * 64 + 0], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[7 * 64 + 7], kRed, 0));
    EXPECT_TRUE(ColourNear(pixels[0 * 64 + 8], kGreen, 0));
    EXPECT_TRUE(ColourNear(pixels[15 * 64 + 15], 0xFFFFFFFFu, 0));
    // (16, 16) lies outside both copies, so it keeps the black fill.
    EXPECT_TRUE(ColourNear(pixels[16 * 64 + 16], kBlack, 0));
    EXPECT_TRUE(ColourNear(pixels[4 * 64 + 48], kGreen, 0));

    // Read-back copies need a system-memory surface of the same size and format.
    IDirect3DSurface9* small = nullptr;
    ASSERT_EQ(m_device->CreateOffscreenPlainSurface(4, 4, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &small, nullptr),
              D3D_OK);
    // The surface is 4 x 4 against an 8 x 8 source, and a system-memory surface is refused as a
    // StretchRect destination.
    EXPECT_EQ(m_device->GetRenderTargetData(source, small), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->StretchRect(source, nullptr, small, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
    small->Release();
    // Read straight from the 8 x 8 render target: 64 texels, 8 to a row. Texel (1, 5) lies in the
    // blue bottom-left quadrant.
    const std::vector<std::uint32_t> copy = ReadTarget(source);
    ASSERT_EQ(copy.size(), 64u);
    EXPECT_EQ(copy[5 * 8 + 1], kBlue);
    EXPECT_EQ(copy[7 * 8 + 7], 0xFFFFFFFFu);

    backBuffer->Release();
    source->Release();
    texture->Release();
}

TEST_F(GLDeviceResourceTest, ResetWaitsForDefaultPoolAndRestoresStartingStates)
{
    IDirect3DTexture9* target = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &target,
                                      nullptr),
              D3D_OK);
    IDirect3DTexture9* managed = nullptr;
    ASSERT_EQ(m_device->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &managed, nullptr), D3D_OK);
    ASSERT_EQ(m_device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE), D3D_OK);
    ASSERT_EQ(m_device->SetTexture(0, managed), D3D_OK);

    D3DPRESENT_PARAMETERS pp = HeadlessParameters(32, 48);
    // Refused while a default-pool resource still exists. TestCooperativeLevel shows the refusal
    // did not leave the device lost.
    EXPECT_EQ(m_device->Reset(&pp), D3DERR_INVALIDCALL);
    EXPECT_EQ(m_device->TestCooperativeLevel(), D3D_OK);
    target->Release();
    ASSERT_EQ(m_device->Reset(&pp), D3D_OK);

    DWORD cull = 0;
    ASSERT_EQ(m_device->GetRenderState(D3DRS_CULLMODE, &cull), D3D_OK);
    // D3DCULL_CCW is the starting cull mode, so the earlier NONE was undone. The texture binding
    // is cleared too.
    EXPECT_EQ(cull, DWORD(D3DCULL_CCW));
    IDirect3DBaseTexture9* bound = nullptr;
    ASSERT_EQ(m_device->GetTexture(0, &bound), D3D_OK);
    EXPECT_EQ(bound, nullptr);
    D3DVIEWPORT9 viewport{};
    ASSERT_EQ(m_device->GetViewport(&viewport), D3D_OK);
    // The viewport follows the new 32 x 48 back buffer.
    EXPECT_EQ(viewport.Width, 32u);
    EXPECT_EQ(viewport.Height, 48u);
    IDirect3DSurface9* backBuffer = nullptr;
    ASSERT_EQ(m_device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &backBuffer), D3D_OK);
    D3DSURFACE_DESC desc{};
    ASSERT_EQ(backBuffer->GetDesc(&desc), D3D_OK);
    EXPECT_EQ(desc.Width, 32u);
    backBuffer->Release();

    // The managed texture survived and draws.
    D3DLOCKED_RECT locked{};
    // The managed texture is still usable after Reset: it locks, refills and draws.
    ASSERT_EQ(managed->LockRect(0, &locked, nullptr, 0), D3D_OK);
    FillLocked(locked, 4, 4, kGreen);
    ASSERT_EQ(managed->UnlockRect(0), D3D_OK);
    ShowTexture(managed);
    DrawTexels(4, 4);
    EXPECT_TRUE(ColourNear(Pixel(2, 2), kGreen, 0));
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    managed->Release();
}

TEST_F(GLDeviceResourceTest, MipLevelsAndAutomaticMipmaps)
{
    // Each level of an 8x8 chain its own colour; a quad minified four times
    // samples level 2, or level 3 when MAXMIPLEVEL forbids finer ones.
    IDirect3DTexture9* texture = nullptr;
    // A level count of 0 gives four levels: 8, 4, 2 and 1.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    const D3DCOLOR levelColours[4] = {kRed, kGreen, kBlue, 0xFFFFFF00u};
    for (UINT level = 0; level < 4; ++level) {
        D3DSURFACE_DESC desc{};
        ASSERT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
        FillLocked(locked, desc.Width, desc.Height, levelColours[level]);
        ASSERT_EQ(texture->UnlockRect(level), D3D_OK);
    }
    ShowTexture(texture);
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT), D3D_OK);
    // Eight texels onto two pixels per axis is a 4x minification, so level log2(4) = 2, blue. Each
    // draw overwrites pixel (0, 0), so no Clear comes between them.
    DrawTexels(2, 2);
    EXPECT_TRUE(ColourNear(Pixel(0, 0), kBlue, 0));
    // MAXMIPLEVEL names the finest level allowed, so 3 leaves only the 1 x 1 yellow level. Setting
    // it back to 0 re-allows all levels.
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 3), D3D_OK);
    DrawTexels(2, 2);
    EXPECT_TRUE(ColourNear(Pixel(0, 0), 0xFFFFFF00u, 0));
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MAXMIPLEVEL, 0), D3D_OK);
    // Without a mip filter only level 0 is read.
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE), D3D_OK);
    DrawTexels(2, 2);
    EXPECT_TRUE(ColourNear(Pixel(0, 0), kRed, 0));
    texture->Release();

    // Automatic mipmaps: one level to the caller, the rest made from level 0.
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_AUTOGENMIPMAP, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture,
                                      nullptr),
              D3D_OK);
    // Only the level the caller fills is reported.
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), D3D_OK);
    FillLocked(locked, 8, 8, kGreen);
    ASSERT_EQ(texture->UnlockRect(0), D3D_OK);
    ShowTexture(texture);
    ASSERT_EQ(m_device->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_POINT), D3D_OK);
    // An 8x minification reaches the smallest generated level. The tolerance of 1 allows for
    // rounding in generation.
    DrawTexels(1, 1);
    EXPECT_TRUE(ColourNear(Pixel(0, 0), kGreen, 1));
    ASSERT_EQ(m_device->SetTexture(0, nullptr), D3D_OK);
    texture->Release();
}

// A managed texture lives in GL alone once its lock ends: no CPU copy stays
// behind, and a later lock (after a Reset too) reads the level back from GL,
// so partial locks keep what they do not cover.
TEST_F(GLDeviceResourceTest, ManagedTexturesKeepNoCpuCopyAndReadBackOnLock)
{
    struct Case
    {
        D3DFORMAT format;
        bool cube;
        UINT bytesPerRow;  // of the 8x8 level 0: pixel rows, or block rows for DXT
        UINT rows;
    };
    // The rows are 8 texels of 4 bytes, 8 of 1 byte, or two block rows of two blocks at 8 (DXT1)
    // or 16 (DXT5) bytes each.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, false, 32, 8},
        {D3DFMT_L8, false, 8, 8},
        {D3DFMT_DXT1, false, 16, 2},
        {D3DFMT_DXT5, false, 32, 2},
        {D3DFMT_A8R8G8B8, true, 32, 8},
    };
    // Reads the device's count of bytes held in CPU copies.
    const auto heldBytes = [&] {
        Platform::GL::GLDeviceStatistics statistics;
        EXPECT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, statistics));
        return statistics.cpuCopyBytes;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "format " << c.format << (c.cube ? " cube" : ""));
        IDirect3DBaseTexture9* base = nullptr;
        IDirect3DTexture9* flat = nullptr;
        IDirect3DCubeTexture9* cube = nullptr;
        if (c.cube) {
            // Only the -Y face is locked, so a cube must keep the other faces apart from it.
            ASSERT_EQ(m_device->CreateCubeTexture(8, 2, 0, c.format, D3DPOOL_MANAGED, &cube, nullptr), D3D_OK);
            base = cube;
        } else {
            ASSERT_EQ(m_device->CreateTexture(8, 8, 2, 0, c.format, D3DPOOL_MANAGED, &flat, nullptr), D3D_OK);
            base = flat;
        }
        const auto lock = [&](UINT level, const RECT* rect, DWORD flags, D3DLOCKED_RECT& out) {
            return c.cube ? cube->LockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, level, &out, rect, flags)
                          : flat->LockRect(level, &out, rect, flags);
        };
        const auto unlock = [&](UINT level) {
            return c.cube ? cube->UnlockRect(D3DCUBEMAP_FACE_NEGATIVE_Y, level) : flat->UnlockRect(level);
        };
        EXPECT_EQ(heldBytes(), 0);

        // A recognisable pattern in every byte of level 0.
        D3DLOCKED_RECT locked{};
        ASSERT_EQ(lock(0, nullptr, 0, locked), D3D_OK);
        // A lock makes a CPU copy, and the unlock must free it again.
        EXPECT_GT(heldBytes(), 0);
        std::vector<std::uint8_t> pattern(std::size_t(c.bytesPerRow) * c.rows);
        // Byte i holds (i * 7 + 3) mod 256, so neighbouring bytes differ and a shifted row shows.
        for (std::size_t i = 0; i < pattern.size(); ++i)
            pattern[i] = std::uint8_t(i * 7 + 3);
        for (UINT row = 0; row < c.rows; ++row)
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + row * locked.Pitch, &pattern[row * c.bytesPerRow],
                        c.bytesPerRow);
        ASSERT_EQ(unlock(0), D3D_OK);
        EXPECT_EQ(heldBytes(), 0);

        // A Reset in between; then the second half of the rows rewritten
        // through a partial lock, which must keep the first half.
        D3DPRESENT_PARAMETERS pp = HeadlessParameters();
        // After Reset, the next lock has only GL to read from.
        ASSERT_EQ(m_device->Reset(&pp), D3D_OK);
        const UINT halfRows = c.rows / 2;
        // The lower half starts at block row 1 for DXT (pixel row 4 for DXT1 and DXT5) and at
        // pixel row 4 otherwise.
        const UINT blockHeight = c.format == D3DFMT_DXT1 || c.format == D3DFMT_DXT5 ? 4 : 1;
        const RECT lower{0, LONG(halfRows * blockHeight), 8, 8};
        ASSERT_EQ(lock(0, &lower, 0, locked), D3D_OK);
        // pBits points at the rectangle's first row, so row 0 here is level row halfRows.
        for (UINT row = 0; row < c.rows - halfRows; ++row)
            std::memset(static_cast<std::uint8_t*>(locked.pBits) + row * locked.Pitch, 0x5A, c.bytesPerRow);
        ASSERT_EQ(unlock(0), D3D_OK);
        // The expected bytes follow the partial write; the first half keeps the pattern.
        for (std::size_t i = std::size_t(halfRows) * c.bytesPerRow; i < pattern.size(); ++i)
            pattern[i] = 0x5A;

        ASSERT_EQ(lock(0, nullptr, D3DLOCK_READONLY, locked), D3D_OK);
        for (UINT row = 0; row < c.rows; ++row)
            EXPECT_EQ(std::memcmp(static_cast<const std::uint8_t*>(locked.pBits) + row * locked.Pitch,
                                  &pattern[row * c.bytesPerRow], c.bytesPerRow),
                      0)
                << "row " << row;
        ASSERT_EQ(unlock(0), D3D_OK);
        EXPECT_EQ(heldBytes(), 0);
        base->Release();
    }

    // Dynamic textures are locked every frame: their copy stays.
    IDirect3DTexture9* dynamic = nullptr;
    ASSERT_EQ(m_device->CreateTexture(8, 8, 1, D3DUSAGE_DYNAMIC, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT, &dynamic, nullptr),
              D3D_OK);
    // A dynamic texture holds its 8 * 8 * 4 = 256-byte copy from creation and frees it on release.
    EXPECT_EQ(heldBytes(), 8 * 8 * 4);
    dynamic->Release();
    EXPECT_EQ(heldBytes(), 0);
}

// A texture loaded from a file goes to GL level by level without a lock's CPU
// copy in between (for a large texture that copy was as big as the level, and
// cleared before being overwritten), and every level of every face arrives.
// Textures that keep a CPU copy (dynamic ones) still have it filled.
TEST_F(GLDeviceResourceTest, LoadedTexturesGoStraightToGLLevelByLevel)
{
    constexpr UINT kEdge = 8, kLevels = 4;
    const auto texel = [](UINT x, UINT y, UINT level, UINT face) {
        // Built from x, y, level and face. For example, (1, 2) at level 0 of face 1 is 0xFF2B433B.
        return 0xFF000000u | (40u * x + 3 + level) << 16 | (30u * y + 7) << 8 | (50u * face + 9);
    };
    struct Case
    {
        bool cube;
        D3DPOOL pool;
        bool keepsCopy;
    };
    // The managed textures must load without a CPU copy; the default-pool one is expected to keep
    // one.
    const Case cases[] = {{false, D3DPOOL_MANAGED, false}, {true, D3DPOOL_MANAGED, false}, {false, D3DPOOL_DEFAULT, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.cube ? "cube" : "flat") << " pool " << c.pool);
        const UINT faces = c.cube ? 6 : 1;
        // DDS data goes face by face, each face with its full mip chain, rows top-down. The loops
        // append it in that order.
        Bytes dds = DdsHeader(kEdge, kEdge, kLevels, DdsPixelFormat::Argb32(), c.cube);
        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < kLevels; ++level)
                for (UINT y = 0; y < kEdge >> level; ++y)
                    for (UINT x = 0; x < kEdge >> level; ++x)
                        AppendLe32(dds, texel(x, y, level, face));

        Platform::GL::GLDeviceStatistics before, after;
        ASSERT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, before));
        IDirect3DBaseTexture9* base = nullptr;
        IDirect3DTexture9* flat = nullptr;
        IDirect3DCubeTexture9* cube = nullptr;
        if (c.cube) {
            // D3DX_DEFAULT sizes and mip count take the file's, and the requested format matches
            // the file's, so the levels are not converted.
            ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(m_device, dds.data(), UINT(dds.size()), D3DX_DEFAULT,
                                                              D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, c.pool, D3DX_DEFAULT,
                                                              D3DX_DEFAULT, 0, nullptr, nullptr, &cube),
                      D3D_OK);
            base = cube;
        } else {
            ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(m_device, dds.data(), UINT(dds.size()), D3DX_DEFAULT,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_A8R8G8B8, c.pool,
                                                          D3DX_DEFAULT, D3DX_DEFAULT, 0, nullptr, nullptr, &flat),
                      D3D_OK);
            base = flat;
        }
        ASSERT_EQ(base->GetLevelCount(), kLevels);
        ASSERT_TRUE(Platform::GL::GetGLDeviceStatistics(m_device, after));
        if (c.keepsCopy) {
            EXPECT_GT(after.cpuCopyBytes, before.cpuCopyBytes);
        } else {
            // The peak catches a copy made and freed during loading, which the current count alone
            // would miss.
            EXPECT_EQ(after.cpuCopyPeakBytes, before.cpuCopyPeakBytes) << "a level went through a CPU copy";
            EXPECT_EQ(after.cpuCopyBytes, before.cpuCopyBytes);
        }

        for (UINT face = 0; face < faces; ++face)
            for (UINT level = 0; level < kLevels; ++level) {
                D3DLOCKED_RECT locked{};
                const HRESULT hr = c.cube ? cube->LockRect(D3DCUBEMAP_FACES(face), level, &locked, nullptr,
                                                           D3DLOCK_READONLY)
                                          : flat->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
                ASSERT_EQ(hr, D3D_OK);
                const UINT size = kEdge >> level;
                for (UINT y = 0; y < size; ++y)
                    for (UINT x = 0; x < size; ++x) {
                        std::uint32_t v = 0;
                        // Copied out byte-wise, since a row need not be aligned for 32-bit reads.
                        std::memcpy(&v, static_cast<const std::uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
                        ASSERT_EQ(v, texel(x, y, level, face)) << "face " << face << " level " << level << " at "
                                                               << x << "," << y;
                    }
                ASSERT_EQ(c.cube ? cube->UnlockRect(D3DCUBEMAP_FACES(face), level) : flat->UnlockRect(level), D3D_OK);
            }
        base->Release();
    }
}

// A static buffer has no copy of its own beside GL: a partial lock sees what
// earlier locks wrote and keeps what it does not touch, and draws see it all.
TEST_F(GLDeviceResourceTest, StaticBufferPartialLocksKeepTheRest)
{
    IDirect3DVertexBuffer9* buffer = nullptr;
    ASSERT_EQ(m_device->CreateVertexBuffer(sizeof(RhwVertex) * 8, D3DUSAGE_WRITEONLY, kRhwFvf, D3DPOOL_MANAGED,
                                           &buffer, nullptr),
              D3D_OK);
    RhwVertex quads[8];
    MakeQuad(quads, 0, 0, 16, 16, 0.5f, kRed);
    MakeQuad(quads + 4, 16, 0, 32, 16, 0.5f, kGreen);
    void* data = nullptr;
    // A size of 0 locks the whole buffer, which starts as zeros.
    ASSERT_EQ(buffer->Lock(0, 0, &data, 0), D3D_OK);
    EXPECT_TRUE(std::all_of(static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + sizeof quads,
                            [](std::uint8_t b) { return b == 0; }));
    std::memcpy(data, quads, sizeof quads);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);

    // Nested locks share one view; the inner one recolours the second quad.
    void* whole = nullptr;
    void* second = nullptr;
    // Nested locks give views of the same storage, and each lock needs its own unlock: two succeed
    // and a third is refused.
    ASSERT_EQ(buffer->Lock(0, sizeof(RhwVertex) * 4, &whole, D3DLOCK_READONLY), D3D_OK);
    ASSERT_EQ(buffer->Lock(sizeof(RhwVertex) * 4, sizeof(RhwVertex) * 4, &second, 0), D3D_OK);
    EXPECT_EQ(std::memcmp(whole, quads, sizeof(RhwVertex) * 4), 0);
    EXPECT_EQ(std::memcmp(second, quads + 4, sizeof(RhwVertex) * 4), 0);
    for (int i = 0; i < 4; ++i)
        static_cast<RhwVertex*>(second)[i].colour = kBlue;
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    EXPECT_EQ(buffer->Unlock(), D3DERR_INVALIDCALL);

    ASSERT_EQ(m_device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, kBlack, 1.0f, 0), D3D_OK);
    ASSERT_EQ(m_device->SetFVF(kRhwFvf), D3D_OK);
    ASSERT_EQ(m_device->SetStreamSource(0, buffer, 0, sizeof(RhwVertex)), D3D_OK);
    ASSERT_EQ(m_device->BeginScene(), D3D_OK);
    // GL cannot draw from a buffer while a lock holds its mapping.
    ASSERT_EQ(buffer->Lock(0, 0, &data, D3DLOCK_READONLY), D3D_OK);
    EXPECT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
    ASSERT_EQ(buffer->Unlock(), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
    ASSERT_EQ(m_device->DrawPrimitive(D3DPT_TRIANGLESTRIP, 4, 2), D3D_OK);
    ASSERT_EQ(m_device->EndScene(), D3D_OK);
    EXPECT_TRUE(ColourNear(Pixel(8, 8), kRed, 0));
    // The second quad shows the inner lock's blue, not the green first written.
    EXPECT_TRUE(ColourNear(Pixel(24, 8), kBlue, 0));
    ASSERT_EQ(m_device->SetStreamSource(0, nullptr, 0, 0), D3D_OK);
    buffer->Release();
}

} // namespace gl_device_resource_test
