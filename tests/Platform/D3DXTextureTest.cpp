/*
 * Exercises texture loading and saving against a fake device created through the fake Direct3D
 * object, so requested sizes, device caps and format support all shape the result. Source files
 * are built in memory: PNG through the image writer, TGA and DDS from header helpers plus raw
 * pixels. Each is loaded through a D3DX entry point, then read back level by level with LevelBytes
 * and compared with Argb against the formula that wrote it. Failed loads are checked for their
 * HRESULT, a null texture, the exact log line and no objects left alive. Saved surfaces are reread
 * with the image reader.
 */
#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/Image/ImageFile.h"
#include "Platform/Image/PixelFormat.h"

#include "support/FakeDevice.h"
#include "support/FakeDirect3D.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace d3_dx_texture_test {

using namespace TestSupport;
using Platform::Image;

namespace {

// A fake device created through the fake Direct3D object, so that format
// support (CheckDeviceFormat) takes part.
struct Rig
{
    // Owns the fake devices it creates, and device and fake both refer to the last of them.
    CFakeDirect3D d3d;
    IDirect3DDevice9* device = nullptr;
    CFakeDevice* fake = nullptr;

    Rig()
    {
        // A 64x32 back buffer, large enough for the rectangle saved in SavedSurfacesReadBack.
        D3DPRESENT_PARAMETERS pp = FakePresentParameters(64, 32);
        EXPECT_EQ(d3d.CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &pp, &device),
                  D3D_OK);
        // A raw pointer into the list kept by d3d, giving access to caps and live-object tracking
        // that the COM interface does not expose.
        fake = d3d.Devices().back().get();
    }
};

std::uint32_t TestArgb(UINT x, UINT y, UINT face = 0)
{
    // Packs alpha, red, green and blue from the position. For example x=1, y=2, face 0 gives alpha
    // 0xC0, red 43, green 107 and blue 22. Each face lowers alpha by 16 and adds 30 to blue, so
    // faces differ at the same position.
    return (0xC0u - 16 * face) << 24 | (40u * x + 3) << 16 | (50u * y + 7) << 8 | (11u * x * y + 30 * face);
}

Bytes PngOf(UINT width, UINT height)
{
    // Each pixel is stored as one native 32-bit ARGB word at byte offset 4*x of its row, the same
    // layout Argb reads back.
    Image image = Image::Create(D3DFMT_A8R8G8B8, width, height);
    for (UINT y = 0; y < height; ++y)
        for (UINT x = 0; x < width; ++x) {
            const std::uint32_t v = TestArgb(x, y);
            std::memcpy(image.Level(0, 0).Row(y) + 4 * x, &v, 4);
        }
    Bytes png;
    std::string error;
    // A failed write is recorded by EXPECT_TRUE, and the test goes on with whatever png holds.
    EXPECT_TRUE(Platform::WritePng(image, png, error)) << error;
    return png;
}

// Level `level` of a texture (face `face` of a cube) as raw bytes, rows packed.
Bytes LevelBytes(IDirect3DBaseTexture9* texture, UINT level, UINT face = 0)
{
    IDirect3DSurface9* surface = nullptr;
    // Cube textures are read one face at a time, and flat textures directly by level.
    if (texture->GetType() == D3DRTYPE_CUBETEXTURE)
        static_cast<IDirect3DCubeTexture9*>(texture)->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, &surface);
    else
        static_cast<IDirect3DTexture9*>(texture)->GetSurfaceLevel(level, &surface);
    EXPECT_NE(surface, nullptr);
    if (!surface)
        return {};
    D3DSURFACE_DESC desc{};
    surface->GetDesc(&desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(surface->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    // RowPitch and RowCount come from the format, so block-compressed levels are copied as rows of
    // blocks and not as rows of pixels.
    const UINT pitch = Platform::RowPitch(desc.Format, desc.Width), rows = Platform::RowCount(desc.Format, desc.Height);
    Bytes bytes;
    for (UINT r = 0; r < rows; ++r) {
        // Rows are stepped by the locked pitch but only pitch bytes are copied, which drops the
        // device's padding so results compare against tightly packed data.
        const auto* row = static_cast<const std::uint8_t*>(locked.pBits) + std::size_t(r) * locked.Pitch;
        bytes.insert(bytes.end(), row, row + pitch);
    }
    surface->UnlockRect();
    surface->Release();
    return bytes;
}

std::uint32_t Argb(const Bytes& level, UINT width, UINT x, UINT y)
{
    std::uint32_t v = 0;
    // Assumes 4 bytes per pixel and packed rows. For width 5, pixel (3,2) starts at byte (2*5+3)*4
    // = 52.
    std::memcpy(&v, level.data() + (std::size_t(y) * width + x) * 4, 4);
    return v;
}

D3DSURFACE_DESC Desc(IDirect3DTexture9* texture, UINT level = 0)
{
    D3DSURFACE_DESC desc{};
    EXPECT_EQ(texture->GetLevelDesc(level, &desc), D3D_OK);
    return desc;
}

// A DXT1 block per 4x4: colour 0 red, colour 1 blue, all indices 0 or 1.
Bytes Dxt1Blocks(UINT blocks, std::uint8_t indices)
{
    Bytes out;
    // Each block is 8 bytes: two little-endian 16-bit colours followed by four index bytes, one
    // per row. With 0x55 every 2-bit index is 1, and with 0x00 every index is 0.
    for (UINT i = 0; i < blocks; ++i) {
        AppendLe16(out, 0xF800);
        AppendLe16(out, 0x001F);
        for (int r = 0; r < 4; ++r)
            out.push_back(indices);
    }
    return out;
}

} // namespace

TEST(D3DXTexture, PngLoadsWithItsSizeFormatAndPixels)
{
    Rig rig;
    const Bytes png = PngOf(5, 3);
    IDirect3DTexture9* texture = nullptr;
    D3DXIMAGE_INFO info{};
    // D3DX_DEFAULT_NONPOW2 keeps the file's 5x3, one level is asked for, and D3DFMT_UNKNOWN keeps
    // the file's ARGB format.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, png.data(), UINT(png.size()), D3DX_DEFAULT_NONPOW2,
                                                  D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, &info, nullptr, &texture),
              D3D_OK);
    // info describes the file itself, whatever size the texture ends up with.
    EXPECT_EQ(info.Width, 5u);
    EXPECT_EQ(info.Height, 3u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_PNG);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_TEXTURE);
    const D3DSURFACE_DESC desc = Desc(texture);
    EXPECT_EQ(desc.Width, 5u);
    EXPECT_EQ(desc.Height, 3u);
    EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
    EXPECT_EQ(desc.Pool, D3DPOOL_MANAGED);
    EXPECT_EQ(texture->GetLevelCount(), 1u);
    const Bytes level = LevelBytes(texture, 0);
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 5; ++x)
            EXPECT_EQ(Argb(level, 5, x, y), TestArgb(x, y)) << x << "," << y;
    texture->Release();

    // The short form: D3DX_DEFAULT everywhere rounds the size up to powers of
    // two and builds the whole chain.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(rig.device, png.data(), UINT(png.size()), &texture), D3D_OK);
    // 5x3 rounds up to 8x4, and the full chain 8x4, 4x2, 2x1, 1x1 gives four levels, the last one
    // wide.
    EXPECT_EQ(Desc(texture).Width, 8u);
    EXPECT_EQ(Desc(texture).Height, 4u);
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    EXPECT_EQ(Desc(texture, 3).Width, 1u);
    texture->Release();
    // Every surface and texture made during loading must have been released with the texture.
    EXPECT_TRUE(rig.fake->LiveObjects().empty());
}

TEST(D3DXTexture, SizeRulesFollowRequestAndCaps)
{
    struct Case
    {
        UINT width, height, levels;
        DWORD textureCaps;
        UINT wantWidth, wantHeight;  // 0: the load must fail
    };
    constexpr DWORD kPow2 = D3DPTEXTURECAPS_POW2;
    constexpr DWORD kConditional = D3DPTEXTURECAPS_POW2 | D3DPTEXTURECAPS_NONPOW2CONDITIONAL;
    // Traced for the 5x3 file. DEFAULT and 0 round up to 8x4. NONPOW2 keeps 5x3 unless the caps
    // demand powers of two. The conditional cap allows 5x3 for one level but not for a full chain
    // (levels 0). SQUAREONLY takes the larger side, 5x5. An explicit 6x10 rounds to 8x16 only
    // under POW2. FROM_FILE demands exactly 5x3, so it fails under POW2.
    const Case cases[] = {
        {D3DX_DEFAULT, D3DX_DEFAULT, 1, 0, 8, 4},
        {0, 0, 1, 0, 8, 4},
        {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, 0, 5, 3},
        {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, kPow2, 8, 4},
        {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, kConditional, 5, 3},
        {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 0, kConditional, 8, 4},
        {D3DX_DEFAULT_NONPOW2, D3DX_DEFAULT_NONPOW2, 1, D3DPTEXTURECAPS_SQUAREONLY, 5, 5},
        {6, 10, 1, kPow2, 8, 16},
        {6, 10, 1, 0, 6, 10},
        {D3DX_FROM_FILE, D3DX_FROM_FILE, 1, 0, 5, 3},
        {D3DX_FROM_FILE, D3DX_FROM_FILE, 1, kPow2, 0, 0},
    };
    const Bytes png = PngOf(5, 3);
    for (const Case& c : cases) {
        // A new rig per case, so one case's caps never reach the next.
        Rig rig;
        // Mipmap support is set in every case, so only the listed caps change between cases.
        rig.fake->Caps().TextureCaps = D3DPTEXTURECAPS_MIPMAP | c.textureCaps;
        IDirect3DTexture9* texture = nullptr;
        const HRESULT hr = D3DXCreateTextureFromFileInMemoryEx(
            rig.device, png.data(), UINT(png.size()), c.width, c.height, c.levels, 0, D3DFMT_UNKNOWN,
            D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT, 0, nullptr, nullptr, &texture);
        const std::string label = std::to_string(c.width) + "x" + std::to_string(c.height) + " caps " +
                                  std::to_string(c.textureCaps);
        if (c.wantWidth == 0) {
            // A size the device cannot take is reported as D3DERR_NOTAVAILABLE, and no texture is
            // handed out.
            EXPECT_EQ(hr, D3DERR_NOTAVAILABLE) << label;
            EXPECT_EQ(texture, nullptr) << label;
            continue;
        }
        ASSERT_EQ(hr, D3D_OK) << label;
        EXPECT_EQ(Desc(texture).Width, c.wantWidth) << label;
        EXPECT_EQ(Desc(texture).Height, c.wantHeight) << label;
        texture->Release();
    }
}

TEST(D3DXTexture, ResamplingAndFilterNone)
{
    Rig rig;
    const Bytes png = PngOf(2, 2);
    IDirect3DTexture9* texture = nullptr;
    // Point filtering to 4x4 repeats each pixel twice in each direction.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, png.data(), UINT(png.size()), 4, 4, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_POINT, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, &texture),
              D3D_OK);
    Bytes level = LevelBytes(texture, 0);
    // With doubling, target (3,2) maps to source (1,1) and target (1,0) to source (0,0).
    EXPECT_EQ(Argb(level, 4, 3, 2), TestArgb(1, 1));
    EXPECT_EQ(Argb(level, 4, 1, 0), TestArgb(0, 0));
    texture->Release();
    // FILTER_NONE keeps the picture at the top left and pads with transparent black.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, png.data(), UINT(png.size()), 4, 4, 1, 0,
                                                  D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, D3DX_FILTER_NONE, D3DX_DEFAULT,
                                                  0, nullptr, nullptr, &texture),
              D3D_OK);
    level = LevelBytes(texture, 0);
    EXPECT_EQ(Argb(level, 4, 1, 1), TestArgb(1, 1));
    // Pixel (2,1) lies right of the 2x2 picture and must read as zero.
    EXPECT_EQ(Argb(level, 4, 2, 1), 0u);
    texture->Release();
    // A colour key turns matching pixels into transparent black.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, png.data(), UINT(png.size()), D3DX_DEFAULT_NONPOW2,
                                                  D3DX_DEFAULT_NONPOW2, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, TestArgb(1, 0), nullptr, nullptr,
                                                  &texture),
              D3D_OK);
    level = LevelBytes(texture, 0);
    EXPECT_EQ(Argb(level, 2, 1, 0), 0u);
    EXPECT_EQ(Argb(level, 2, 0, 1), TestArgb(0, 1));
    texture->Release();
}

TEST(D3DXTexture, TgaConvertsToTheRequestedFormat)
{
    Rig rig;
    // 2x2, 32 bits, 8 alpha bits, top-left origin; pixels stored B, G, R, A.
    Bytes tga = TgaHeader(2, 2, 2, 32, 0x28);
    // The words are ARGB, and AppendLe32 writes each as B, G, R, A, the order the header declares.
    const std::uint32_t pixels[4] = {0xFFFF0000, 0x8000FF00, 0x400000FF, 0xFFFFFFFF};
    for (std::uint32_t p : pixels)
        AppendLe32(tga, p);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, tga.data(), UINT(tga.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    Bytes level = LevelBytes(texture, 0);
    // Index i lies at column i%2, row i/2, so the top-left origin flag keeps file order as row
    // order.
    for (UINT i = 0; i < 4; ++i)
        EXPECT_EQ(Argb(level, 2, i % 2, i / 2), pixels[i]);
    texture->Release();

    // Asking for R5G6B5 converts the pixels and drops alpha.
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, tga.data(), UINT(tga.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 1, 0, D3DFMT_R5G6B5, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                  D3DX_DEFAULT, 0, nullptr, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_R5G6B5);
    level = LevelBytes(texture, 0);
    // Two bytes per pixel, little-endian: opaque red packs to 0xF800, stored as 00 F8. White,
    // whatever its alpha, becomes FF FF.
    EXPECT_EQ(level, (Bytes{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF}));
    texture->Release();
}

TEST(D3DXTexture, DxtGoesUpAsDxtWhenSupportedElseDecoded)
{
    // An 8x8 DXT1 file with two levels: four blocks cover 8x8 and one block covers 4x4.
    Bytes dds = DdsHeader(8, 8, 2, DdsPixelFormat::FourCC(MakeFourCC('D', 'X', 'T', '1')));
    const Bytes top = Dxt1Blocks(4, 0x00), small = Dxt1Blocks(1, 0x55);
    dds.insert(dds.end(), top.begin(), top.end());
    dds.insert(dds.end(), small.begin(), small.end());

    Rig rig;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(rig.device, dds.data(), UINT(dds.size()), &texture), D3D_OK);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_DXT1);
    EXPECT_EQ(texture->GetLevelCount(), 2u);  // the file's chain, not a longer one
    EXPECT_EQ(LevelBytes(texture, 0), top);
    EXPECT_EQ(LevelBytes(texture, 1), small);
    texture->Release();

    // A device without DXT1 gets decoded pixels and a generated chain.
    rig.d3d.SetFormatSupport([](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
        return format != D3DFMT_DXT1 && CFakeDirect3D::DefaultFormatSupport(usage, type, format);
    });
    ASSERT_EQ(D3DXCreateTextureFromFileInMemory(rig.device, dds.data(), UINT(dds.size()), &texture), D3D_OK);
    EXPECT_EQ(Desc(texture).Format, D3DFMT_A8R8G8B8);
    // Decoded data gets the full 8, 4, 2, 1 chain instead of the file's two levels.
    EXPECT_EQ(texture->GetLevelCount(), 4u);
    const Bytes level0 = LevelBytes(texture, 0), level1 = LevelBytes(texture, 1);
    EXPECT_EQ(Argb(level0, 8, 7, 7), 0xFFFF0000u);  // index 0: colour 0, red
    // Level 1 is blue while level 0 is red, so level 1 comes from the file and was not filtered
    // down from level 0.
    EXPECT_EQ(Argb(level1, 4, 0, 0), 0xFF0000FFu);  // the file's level 1, index 1: blue
    texture->Release();
}

TEST(D3DXTexture, CubeDdsFillsEveryFace)
{
    constexpr UINT kEdge = 4, kLevels = 3;
    // The final true marks the file as a cube map, and its data runs face by face with each face's
    // levels in order.
    Bytes dds = DdsHeader(kEdge, kEdge, kLevels, DdsPixelFormat::Argb32(), true);
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < kLevels; ++level) {
            // Level sizes are 4, 2 and 1 for the three levels.
            const UINT size = kEdge >> level;
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                    AppendLe32(dds, TestArgb(x, y, face));
        }
    Rig rig;
    IDirect3DCubeTexture9* cube = nullptr;
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXCreateCubeTextureFromFileInMemoryEx(rig.device, dds.data(), UINT(dds.size()), D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED, D3DX_DEFAULT,
                                                      D3DX_DEFAULT, 0, &info, nullptr, &cube),
              D3D_OK);
    EXPECT_EQ(info.ResourceType, D3DRTYPE_CUBETEXTURE);
    EXPECT_EQ(cube->GetLevelCount(), kLevels);
    for (UINT face = 0; face < 6; ++face) {
        // Pixel (3,2) of level 0 and the single pixel of level 2 are checked on each face, so
        // faces and levels cannot be mixed up.
        EXPECT_EQ(Argb(LevelBytes(cube, 0, face), kEdge, 3, 2), TestArgb(3, 2, face)) << face;
        EXPECT_EQ(Argb(LevelBytes(cube, 2, face), 1, 0, 0), TestArgb(0, 0, face)) << face;
    }
    cube->Release();

    // A flat picture is no cube map.
    LogCapture log;
    const Bytes png = PngOf(4, 4);
    // A flat PNG is refused as invalid data and logged as not a cube map, instead of being copied
    // onto six faces.
    EXPECT_EQ(D3DXCreateCubeTextureFromFileInMemory(rig.device, png.data(), UINT(png.size()), &cube),
              D3DXERR_INVALIDDATA);
    EXPECT_NE(log.Text().find("not a cube map"), std::string::npos) << log.Text();
}

// Levels skipped at load (the low-quality texture rule) start the texture at
// the file's next level, and a cube-map file read as a flat texture gives its
// first face, each with its own pixels.
TEST(D3DXTexture, SkippedDdsLevelsAndTheCubesFirstFaceKeepTheirPixels)
{
    constexpr UINT kEdge = 8, kLevels = 4;
    Bytes cubeDds = DdsHeader(kEdge, kEdge, kLevels, DdsPixelFormat::Argb32(), true);
    for (UINT face = 0; face < 6; ++face)
        for (UINT level = 0; level < kLevels; ++level) {
            const UINT size = kEdge >> level;
            for (UINT y = 0; y < size; ++y)
                for (UINT x = 0; x < size; ++x)
                    AppendLe32(cubeDds, TestArgb(x + level, y, face));
        }
    Rig rig;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileInMemoryEx(rig.device, cubeDds.data(), UINT(cubeDds.size()), D3DX_DEFAULT,
                                                  D3DX_DEFAULT, D3DX_DEFAULT, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED,
                                                  D3DX_DEFAULT, D3DX_SKIP_DDS_MIP_LEVELS(1, D3DX_FILTER_BOX),
                                                  0, nullptr, nullptr, &texture),
              D3D_OK);
    EXPECT_EQ(Desc(texture).Width, kEdge / 2);
    EXPECT_EQ(texture->GetLevelCount(), kLevels - 1);
    for (UINT level = 0; level + 1 < kLevels; ++level) {
        const UINT size = kEdge >> (level + 1);
        // Texture level L is file level L+1 of face 0. For L=0, the size is 4 and pixel (3,0) must
        // be TestArgb(3+1, 0, 0) = TestArgb(4, 0, 0).
        EXPECT_EQ(Argb(LevelBytes(texture, level), size, size - 1, 0), TestArgb(size - 1 + level + 1, 0, 0)) << level;
    }
    texture->Release();
}

TEST(D3DXTexture, BrokenOrMissingFilesGiveErrorAndLogLine)
{
    Rig rig;
    Bytes dds = DdsHeader(8, 8, 1, DdsPixelFormat::FourCC(MakeFourCC('D', 'X', 'T', '1')));
    const Bytes blocks = Dxt1Blocks(3, 0);  // one block short
    dds.insert(dds.end(), blocks.begin(), blocks.end());
    TempDir temp;
    // This path is never written, so opening it must fail.
    const std::string missing = (temp.Path() / "nothing.png").string();
    // The same truncated bytes are written under a subdirectory, so the file path and the
    // in-memory path report the same parse error.
    const std::string truncated = temp.Write("Sub/Broken.DDS", std::string(dds.begin(), dds.end())).string();

    struct Case
    {
        std::function<HRESULT(IDirect3DTexture9**)> load;
        std::string message;
    };
    // Each message is the whole log output expected: prefix, source, parser reason and newline.
    const Case cases[] = {
        {[&](IDirect3DTexture9** t) { return D3DXCreateTextureFromFileInMemory(rig.device, dds.data(), UINT(dds.size()), t); },
         "TEXTURE: cannot read image in memory (" + std::to_string(dds.size()) + " bytes): DDS: truncated pixel data\n"},
        {[&](IDirect3DTexture9** t) { return D3DXCreateTextureFromFileA(rig.device, truncated.c_str(), t); },
         "TEXTURE: cannot read \"" + truncated + "\": DDS: truncated pixel data\n"},
        {[&](IDirect3DTexture9** t) { return D3DXCreateTextureFromFileA(rig.device, missing.c_str(), t); },
         "TEXTURE: cannot open \"" + missing + "\": no such file\n"},
        {[&](IDirect3DTexture9** t) {
             return D3DXCreateTextureFromResourceA(rig.device, nullptr, "NO_SUCH_PICTURE.PNG", t);
         },
         "TEXTURE: no resource \"NO_SUCH_PICTURE.PNG\"\n"},
        {[&](IDirect3DTexture9** t) { return D3DXCreateTextureFromFileInMemory(rig.device, dds.data(), 20, t); },
         "TEXTURE: cannot read image in memory (20 bytes): DDS: truncated header\n"},
    };
    for (const Case& c : cases) {
        LogCapture log;
        IDirect3DTexture9* texture = nullptr;
        // Every failure maps to D3DXERR_INVALIDDATA, even a missing file or resource.
        EXPECT_EQ(c.load(&texture), D3DXERR_INVALIDDATA) << c.message;
        EXPECT_EQ(texture, nullptr);
        EXPECT_EQ(log.Text(), c.message);
    }
    // None of the failed loads may leave objects alive on the device.
    EXPECT_TRUE(rig.fake->LiveObjects().empty());

    // The same file through a path spelt with Windows habits loads once it is whole.
    const Bytes png = PngOf(2, 2);
    temp.Write("Sub/Good.png", std::string(png.begin(), png.end()));
    IDirect3DTexture9* texture = nullptr;
    // Directory and file name differ in case and use a backslash, and the test expects the file
    // "Sub/Good.png" to be found anyway.
    const std::string windowsStyle = (temp.Path() / "SUB").string() + "\\good.PNG";
    ASSERT_EQ(D3DXCreateTextureFromFileA(rig.device, windowsStyle.c_str(), &texture), D3D_OK);
    texture->Release();
}

TEST(D3DXTexture, SavedSurfacesReadBack)
{
    Rig rig;
    TempDir temp;
    IDirect3DSurface9* surface = nullptr;
    // A system-memory offscreen surface can be locked and filled directly.
    ASSERT_EQ(rig.device->CreateOffscreenPlainSurface(16, 8, D3DFMT_A8R8G8B8, D3DPOOL_SYSTEMMEM, &surface, nullptr),
              D3D_OK);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(surface->LockRect(&locked, nullptr, 0), D3D_OK);
    // Every channel stays within a byte: red peaks at 16*15 = 240, green at 30*7 = 210 and blue at
    // 8*22 = 176.
    const auto smooth = [](UINT x, UINT y) { return 0xFF000000u | (16u * x) << 16 | (30u * y) << 8 | (8u * (x + y)); };
    for (UINT y = 0; y < 8; ++y)
        for (UINT x = 0; x < 16; ++x) {
            const std::uint32_t v = smooth(x, y);
            std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + y * locked.Pitch + 4 * x, &v, 4);
        }
    surface->UnlockRect();

    struct Case
    {
        D3DXIMAGE_FILEFORMAT format;
        const char* name;
        int tolerance;
    };
    // JPG is lossy, so each channel may be off by up to 20. BMP and PNG must reproduce the pixels
    // exactly.
    for (const Case& c : {Case{D3DXIFF_JPG, "shot.jpg", 20}, Case{D3DXIFF_BMP, "shot.bmp", 0},
                          Case{D3DXIFF_PNG, "shot.png", 0}}) {
        const std::string path = (temp.Path() / c.name).string();
        ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), c.format, surface, nullptr, nullptr), D3D_OK) << c.name;
        const std::string file = TempDir::Read(path);
        Image image;
        std::string error;
        ASSERT_TRUE(Platform::ReadImage(file.data(), file.size(), image, nullptr, error)) << error;
        ASSERT_EQ(image.width, 16u);
        ASSERT_EQ(image.height, 8u);
        int worst = 0;
        for (UINT y = 0; y < 8; ++y)
            for (UINT x = 0; x < 16; ++x) {
                std::uint32_t got = 0;
                Platform::ConvertRowToArgb(image.format, image.Level(0, 0).Row(y) + 4 * x, &got, 1);
                // Only blue, green and red are compared; alpha is ignored.
                for (int shift = 0; shift < 24; shift += 8)
                    worst = std::max(worst, std::abs(int((got >> shift) & 0xFF) - int((smooth(x, y) >> shift) & 0xFF)));
            }
        EXPECT_LE(worst, c.tolerance) << c.name;
    }
    // Saving as DDS is refused.
    EXPECT_EQ(D3DXSaveSurfaceToFileA((temp.Path() / "x.dds").c_str(), D3DXIFF_DDS, surface, nullptr, nullptr),
              D3DERR_INVALIDCALL);
    surface->Release();

    // A back buffer cannot be locked: it is read through GetRenderTargetData.
    rig.device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF204060, 1.0f, 0);
    IDirect3DSurface9* back = nullptr;
    ASSERT_EQ(rig.device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
    const std::string path = (temp.Path() / "back.bmp").string();
    // Saves the 4x2 part from (2,3) to (6,5) of the back buffer.
    const RECT part{2, 3, 6, 5};
    ASSERT_EQ(D3DXSaveSurfaceToFileA(path.c_str(), D3DXIFF_BMP, back, nullptr, &part), D3D_OK);
    back->Release();
    const std::string file = TempDir::Read(path);
    D3DXIMAGE_INFO info{};
    ASSERT_EQ(D3DXGetImageInfoFromFileInMemory(file.data(), UINT(file.size()), &info), D3D_OK);
    EXPECT_EQ(info.Width, 4u);
    EXPECT_EQ(info.Height, 2u);
    EXPECT_EQ(info.ImageFileFormat, D3DXIFF_BMP);
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(D3DXCreateTextureFromFileA(rig.device, path.c_str(), &texture), D3D_OK);
    // Every pixel of the back buffer holds the clear colour, so any pixel of the saved part must
    // match it.
    EXPECT_EQ(Argb(LevelBytes(texture, 0), 4, 3, 1), 0xFF204060u);
    texture->Release();
}

TEST(D3DXTexture, SurfaceLoadsFillAndFilter)
{
    Rig rig;
    IDirect3DTexture9* texture = nullptr;
    // Levels 0 asks for the full chain 4, 2, 1, which is three levels.
    ASSERT_EQ(D3DXCreateTexture(rig.device, 4, 4, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_MANAGED, &texture), D3D_OK);
    EXPECT_EQ(texture->GetLevelCount(), 3u);

    // Left half red, right half blue; the box filter averages them below.
    const auto fill = [](D3DXVECTOR4* out, const D3DXVECTOR2* uv, const D3DXVECTOR2*, LPVOID) {
        *out = uv->x < 0.5f ? D3DXVECTOR4(1, 0, 0, 1) : D3DXVECTOR4(0, 0, 1, 1);
    };
    // D3DXFillTexture calls the callback per texel with its uv, and the test expects it to fill
    // level 0.
    ASSERT_EQ(D3DXFillTexture(texture, fill, nullptr), D3D_OK);
    // Pixel (3,3) is in the right half, so it is blue.
    EXPECT_EQ(Argb(LevelBytes(texture, 0), 4, 3, 3), 0xFF0000FFu);
    ASSERT_EQ(D3DXFilterTexture(texture, nullptr, 0, D3DX_DEFAULT), D3D_OK);
    // The 1x1 level averages red and blue, so both channels land near 128.
    const std::uint32_t mixed = Argb(LevelBytes(texture, 2), 1, 0, 0);
    EXPECT_NEAR(int((mixed >> 16) & 0xFF), 128, 1);
    EXPECT_NEAR(int(mixed & 0xFF), 128, 1);

    // Loading a 2x1 memory picture into a 2x2 rectangle of level 0, point-sampled.
    const std::uint32_t source[2] = {0xFF112233, 0xFF445566};
    // Source is 2x1 and target 2x2 at (2,2)-(4,4), so point sampling copies each source pixel down
    // its own column.
    const RECT from{0, 0, 2, 1}, to{2, 2, 4, 4};
    IDirect3DSurface9* level = nullptr;
    ASSERT_EQ(texture->GetSurfaceLevel(0, &level), D3D_OK);
    // Pitch 8 is two 4-byte pixels per source row.
    ASSERT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, &to, source, D3DFMT_A8R8G8B8, 8, nullptr, &from,
                                        D3DX_FILTER_POINT, 0),
              D3D_OK);
    const Bytes loaded = LevelBytes(texture, 0);
    EXPECT_EQ(Argb(loaded, 4, 2, 3), 0xFF112233u);
    EXPECT_EQ(Argb(loaded, 4, 3, 2), 0xFF445566u);
    // Pixel (0,0) keeps the red written by the fill.
    EXPECT_EQ(Argb(loaded, 4, 0, 0), 0xFFFF0000u);  // outside the rectangle: untouched
    // Right edge 5 is past the level's width of 4, so the load is refused.
    const RECT outside{2, 2, 5, 4};
    EXPECT_EQ(D3DXLoadSurfaceFromMemory(level, nullptr, &outside, source, D3DFMT_A8R8G8B8, 8, nullptr, &from,
                                        D3DX_DEFAULT, 0),
              D3DERR_INVALIDCALL);
    level->Release();
    texture->Release();
}

} // namespace d3_dx_texture_test
