// Texture creation for the maps: format choice, creation with the half-size
// retry, DDS mip-level dropping, alpha from colour, colour combination and
// environment cubes.
#include "Scene/TexMap.h"

#include "Graphics/ResourceManager.h"
#include "Graphics/TextureMemoryStats.h"
#include "TextureMapRig.h"
#include "support/ImageFixtures.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

namespace tex_map_test {

using namespace TestSupport;

namespace {

D3DFORMAT TopFormat(IDirect3DBaseTexture9* texture)
{
    D3DSURFACE_DESC desc{};
    // The cast assumes a plain 2D texture, so this is only called on non-cube textures. It reports
    // the format of level 0.
    static_cast<IDirect3DTexture9*>(texture)->GetLevelDesc(0, &desc);
    return desc.Format;
}

// A DXT DDS file: header plus a recognisable byte pattern as image data.
Bytes DxtDds(std::uint32_t width, std::uint32_t height, std::uint32_t mips, D3DFORMAT format, std::size_t dataBytes)
{
    Bytes file = DdsHeader(width, height, mips, DdsPixelFormat::FourCC(std::uint32_t(format)));
    // The byte values change with position, so a copy taken from a wrong offset fails the byte
    // comparisons in the DDS tests.
    for (std::size_t i = 0; i < dataBytes; ++i)
        file.push_back(std::uint8_t(i * 7 + i / 251));
    return file;
}

std::uint32_t ReadU32(const std::uint8_t* bytes, std::size_t offset)
{
    std::uint32_t value;
    // The value is copied rather than read through a cast, because DDS header fields need not be
    // aligned in the byte buffer.
    std::memcpy(&value, bytes + offset, 4);
    return value;
}

// A 2x2 texture of the format with the given texels (row by row).
IDirect3DTexture9* SmallTexture(IDirect3DDevice9* device, D3DFORMAT format, const std::uint32_t (&texels)[4])
{
    IDirect3DTexture9* texture = nullptr;
    // The lock result is not checked. Callers pass only A8R8G8B8 or 16-bit formats, which is what
    // the 4-or-2 byte width below relies on.
    EXPECT_EQ(device->CreateTexture(2, 2, 1, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    D3DLOCKED_RECT locked{};
    texture->LockRect(0, &locked, nullptr, 0);
    const std::size_t bytes = format == D3DFMT_A8R8G8B8 ? 4 : 2;
    // Texel i lies at row i / 2 and column i % 2, so index 3 is bottom right. Rows advance by the
    // locked pitch, not by the width.
    for (int i = 0; i < 4; ++i)
        std::memcpy(static_cast<std::uint8_t*>(locked.pBits) + (i / 2) * locked.Pitch + (i % 2) * bytes, &texels[i],
                    bytes);
    texture->UnlockRect(0);
    return texture;
}

std::uint32_t Texel(IDirect3DTexture9* texture, int index, UINT level = 0)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    // Only the 32-bit ARGB and XRGB formats read 4 bytes. Every other format reads 2 bytes into
    // the low half, and the high half stays zero.
    const std::size_t bytes = desc.Format == D3DFMT_A8R8G8B8 || desc.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
    D3DLOCKED_RECT locked{};
    texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY);
    std::uint32_t value = 0;
    std::memcpy(&value,
                static_cast<const std::uint8_t*>(locked.pBits) + (index / 2) * locked.Pitch + (index % 2) * bytes,
                bytes);
    texture->UnlockRect(level);
    return value;
}

std::uint32_t CubeTexel(IDirect3DCubeTexture9* cube, int face)
{
    D3DLOCKED_RECT locked{};
    cube->LockRect(D3DCUBEMAP_FACES(face), 0, &locked, nullptr, D3DLOCK_READONLY);
    std::uint32_t value = 0;
    // Reads the first texel of level 0 as 4 bytes, so the cube must have a 32-bit format.
    std::memcpy(&value, locked.pBits, 4);
    cube->UnlockRect(D3DCUBEMAP_FACES(face), 0);
    return value;
}

// The log without the image layer's own "TEXTURE:" lines.
std::string WithoutImageLayerLines(const std::string& text)
{
    std::string result;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        // Each kept line keeps its newline. A last line without one runs to the end of the text.
        end = end == std::string::npos ? text.size() : end + 1;
        // The comparison looks at up to 9 characters, so a shorter line never matches and is kept.
        if (text.compare(start, 9, "TEXTURE: ") != 0)
            result += text.substr(start, end - start);
        start = end;
    }
    return result;
}

TextureLoadRequest Request(const std::string& name, std::uint32_t width, std::uint32_t height)
{
    TextureLoadRequest request;
    request.name = name;
    request.width = width;
    request.height = height;
    request.count = 1;
    return request;
}

} // namespace

//-----------------------------------------------------------------------------
// Format choice
//-----------------------------------------------------------------------------

TEST(TexMapFormats, ChoosersWalkTheListOfTheDisplayDepth)
{
    using Chooser = D3DFORMAT (*)(IDirect3DDevice9*);
    struct Case
    {
        const char* what;
        D3DFORMAT display;
        std::set<D3DFORMAT> supported;
        Chooser chooser;
        D3DFORMAT expected;
    };
    const std::set<D3DFORMAT> common = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A4R4G4B4, D3DFMT_R5G6B5,
                                        D3DFMT_X1R5G5B5};
    // Each case sets a display format, a supported set and a chooser. For example, the alpha
    // chooser on a 16-bit display picks A4R4G4B4 from the common set. With only A8R3G3B2 and
    // A8R8G8B8 supported it picks A8R3G3B2, so that display's list tries A8R3G3B2 first. The
    // opaque chooser prefers X8R8G8B8 even on a 16-bit display.
    const Case cases[] = {
        {"alpha, 32-bit", D3DFMT_X8R8G8B8, common, ChooseAlphaFormat, D3DFMT_A8R8G8B8},
        {"alpha, 16-bit", D3DFMT_R5G6B5, common, ChooseAlphaFormat, D3DFMT_A4R4G4B4},
        {"alpha, 16-bit, only 8-bit alpha", D3DFMT_R5G6B5, {D3DFMT_A8R3G3B2, D3DFMT_A8R8G8B8}, ChooseAlphaFormat,
         D3DFMT_A8R3G3B2},
        {"diffuse alpha, 32-bit", D3DFMT_X8R8G8B8, common, ChooseDiffuseAlphaFormat, D3DFMT_A8R8G8B8},
        {"diffuse alpha, 16-bit without its list", D3DFMT_R5G6B5, {D3DFMT_A8R8G8B8}, ChooseDiffuseAlphaFormat,
         D3DFMT_UNKNOWN},
        {"opaque, 32-bit", D3DFMT_X8R8G8B8, common, ChooseOpaqueFormat, D3DFMT_X8R8G8B8},
        {"opaque, 16-bit", D3DFMT_R5G6B5, common, ChooseOpaqueFormat, D3DFMT_X8R8G8B8},
        {"opaque, 16-bit, no 32-bit", D3DFMT_R5G6B5, {D3DFMT_R5G6B5}, ChooseOpaqueFormat, D3DFMT_R5G6B5},
        {"opaque, 32-bit, 24-bit next", D3DFMT_X8R8G8B8, {D3DFMT_R8G8B8, D3DFMT_R5G6B5}, ChooseOpaqueFormat,
         D3DFMT_R8G8B8},
        {"light map, 32-bit", D3DFMT_X8R8G8B8, {D3DFMT_X8R8G8B8}, ChooseLightMapFormat, D3DFMT_X8R8G8B8},
        {"light map, 16-bit", D3DFMT_R5G6B5, {D3DFMT_A4R4G4B4, D3DFMT_R5G6B5}, ChooseLightMapFormat,
         D3DFMT_A4R4G4B4},
        {"nothing supported", D3DFMT_X8R8G8B8, {}, ChooseOpaqueFormat, D3DFMT_UNKNOWN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh rig for each case keeps the display mode cached by an earlier case from reaching
        // this one.
        TextureRig rig(c.display);
        // Apart from answering from the case's set, the callback checks that every query asks
        // about usage 0 and a plain texture.
        rig.d3d.SetFormatSupport([&](DWORD usage, D3DRESOURCETYPE type, D3DFORMAT format) {
            EXPECT_EQ(usage, 0u);
            EXPECT_EQ(type, D3DRTYPE_TEXTURE);
            return c.supported.count(format) != 0;
        });
        EXPECT_EQ(c.chooser(rig.device), c.expected);
        // Adapter 0, the HAL, the display's format, usage 0, a plain texture.
        const std::string prefix = "CheckDeviceFormat(0, 1, " + std::to_string(int(c.display)) + ", 0, 3, ";
        for (const CFakeCall& call : rig.d3d.CallsTo("CheckDeviceFormat"))
            EXPECT_EQ(call.Text().rfind(prefix, 0), 0u) << call.Text();
    }
    // A null device yields D3DFMT_UNKNOWN rather than a query.
    EXPECT_EQ(ChooseOpaqueFormat(nullptr), D3DFMT_UNKNOWN);
}

TEST(TexMapFormats, DisplayModeIsKeptUntilARefresh)
{
    TextureRig rig(D3DFMT_X8R8G8B8);
    EXPECT_TRUE(IsTextureFormatSupported(rig.device, D3DFMT_A8R8G8B8, false));
    EXPECT_TRUE(IsTextureFormatSupported(rig.device, D3DFMT_X8R8G8B8, false));
    // Two checks without a refresh query the display mode once. The third check, with refresh set,
    // queries it again.
    EXPECT_EQ(rig.d3d.CountCalls("GetAdapterDisplayMode"), 1u);
    EXPECT_TRUE(IsTextureFormatSupported(rig.device, D3DFMT_X8R8G8B8, true));
    EXPECT_EQ(rig.d3d.CountCalls("GetAdapterDisplayMode"), 2u);
}

TEST(TexMapFormats, PixelLayouts)
{
    const PixelLayout argb = GetPixelFormatInfo(D3DFMT_X8R8G8B8);
    EXPECT_EQ(argb.bitsPerPixel, 32u);
    EXPECT_EQ(argb.alphaMask, 0xFF000000u);
    const PixelLayout a8r3g3b2 = GetPixelFormatInfo(D3DFMT_A8R3G3B2);
    // In A8R3G3B2, green takes bits 2 to 4, mask 0x1C and shift 2.
    EXPECT_EQ(a8r3g3b2.greenMask, 0x1Cu);
    EXPECT_EQ(a8r3g3b2.greenShift, 2u);
    // A compressed format reports 0 bits per pixel, because it has no per-pixel layout.
    EXPECT_EQ(GetPixelFormatInfo(D3DFMT_DXT1).bitsPerPixel, 0u);
}

//-----------------------------------------------------------------------------
// Load of each class and creation
//-----------------------------------------------------------------------------

TEST(TexMapLoad, FormatFollowsTheNameOnA32BitDisplay)
{
    TextureRig rig;
    const Bytes png = GreyPng();
    const Bytes dds = DxtDds(4, 4, 1, D3DFMT_DXT1, 8);
    struct Case
    {
        const char* name;
        bool alphaMap;
        D3DFORMAT expected;
    };
    // The extension sets the format. .png and .tga get A8R8G8B8, while .jpg and no extension get
    // X8R8G8B8. For a diffuse map only lowercase .dds keeps DXT1, and .DDS becomes X8R8G8B8. An
    // alpha map keeps DXT1 for .DDS and gives A8R8G8B8 even to a .jpg.
    const Case cases[] = {
        {"a.png", false, D3DFMT_A8R8G8B8}, {"a.tga", false, D3DFMT_A8R8G8B8}, {"a.jpg", false, D3DFMT_X8R8G8B8},
        {"noextension", false, D3DFMT_X8R8G8B8}, {"a.dds", false, D3DFMT_DXT1}, {"a.DDS", false, D3DFMT_X8R8G8B8},
        {"a.DDS", true, D3DFMT_DXT1}, {"a.jpg", true, D3DFMT_A8R8G8B8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = c.name;
        // The test matches the extension in either case, so both .dds and .DDS get real DDS bytes.
        // The difference in format then comes from the map alone.
        const bool isDds = name.size() >= 4 && (name.substr(name.size() - 4) == ".dds" || name.substr(name.size() - 4) == ".DDS");
        const Bytes& bytes = isDds ? dds : png;
        DiffuseMap diffuse;
        AlphaMap alpha;
        // Both maps are built on every iteration, and the case picks one through the base class
        // reference.
        Map& map = c.alphaMap ? static_cast<Map&>(alpha) : static_cast<Map&>(diffuse);
        LogCapture log;
        IDirect3DBaseTexture9* texture =
            map.Load(rig.device, {bytes.data(), std::uint32_t(bytes.size())}, Request(c.name, 4, 4));
        ASSERT_NE(texture, nullptr);
        EXPECT_EQ(TopFormat(texture), c.expected);
        EXPECT_EQ(log.Text(), "");
        texture->Release();
    }
}

TEST(TexMapLoad, CreationCountsMemoryAndRetriesLargeTexturesAtHalfSize)
{
    TextureRig rig;
    const Bytes png = GreyPng();
    const TextureImageData image{png.data(), std::uint32_t(png.size())};
    CResourceManager* cache = CResourceManager::GetInstance();

    struct Case
    {
        const char* what;
        std::uint32_t width, height;
        int failures;
        UINT expectedWidth;  // 0: nothing made
        const char* log;
    };
    // A 1024-wide failure is not retried, but failures at 4096 wide or 2048 tall are retried at
    // half size on both sides. That is how 8 x 2048 ends up 4 wide. With two scripted failures the
    // retry fails too, and an extra error line follows.
    const Case cases[] = {
        {"fits", 64, 8, 0, 64, ""},
        {"small failure: no retry", 1024, 8, 1, 0, "Error loading texture t.png: D3DERR_OUTOFVIDEOMEMORY\n"},
        {"large failure: half size", 4096, 8, 1, 2048,
         "Error loading texture t.png: D3DERR_OUTOFVIDEOMEMORY\nTrying to load half sized texture: SUCCEEDED\n"},
        {"tall failure: half size", 8, 2048, 1, 4,
         "Error loading texture t.png: D3DERR_OUTOFVIDEOMEMORY\nTrying to load half sized texture: SUCCEEDED\n"},
        {"retry fails too", 4096, 8, 2, 0,
         "Error loading texture t.png: D3DERR_OUTOFVIDEOMEMORY\nTrying to load half sized texture: FAILED\n"
         "Error: D3DERR_OUTOFVIDEOMEMORY\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Scripts are cleared first, so failures left unused by the previous case cannot hit this
        // one.
        rig.fake->ClearScripts();
        if (c.failures)
            rig.fake->ScriptResult("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, c.failures);
        // The cache and the stats are process-wide and keep growing across cases, so each case
        // measures only its own difference.
        const UINT loadedBefore = cache->GetLoadedTextureMemory();
        const std::uint64_t statsBefore = TextureMemoryStats::GetInstance()->GetTotal();
        LogCapture log;
        IDirect3DTexture9* texture = CreateTextureFromMemory(rig.device, image, Request("t.png", c.width, c.height), 1,
                                                             D3DFMT_A8R8G8B8);
        EXPECT_EQ(WithoutImageLayerLines(log.Text()), c.log);
        if (!c.expectedWidth) {
            EXPECT_EQ(texture, nullptr);
            // A load that makes nothing adds nothing to the loaded memory.
            EXPECT_EQ(cache->GetLoadedTextureMemory(), loadedBefore);
            continue;
        }
        ASSERT_NE(texture, nullptr);
        D3DSURFACE_DESC desc{};
        texture->GetLevelDesc(0, &desc);
        EXPECT_EQ(desc.Width, c.expectedWidth);
        const UINT bytes = GetTextureMemorySize(texture);
        // A success adds exactly the texture's memory size to both the cache count and the stats
        // total.
        EXPECT_EQ(cache->GetLoadedTextureMemory() - loadedBefore, bytes);
        EXPECT_EQ(TextureMemoryStats::GetInstance()->GetTotal() - statsBefore, bytes);
        texture->Release();
    }
}

TEST(TexMapLoad, SizesBeyondTheLargestTextureFallBackToTheImagesOwnSize)
{
    TextureRig rig;
    const Bytes png = GreyPng(2, 2);
    PackageImages package;
    package.Add("tiny.png", png);
    const TextureImageData image{png.data(), std::uint32_t(png.size())};
    CTestTextureCache cache(rig.device);

    LogCapture log;
    // Both sides are beyond the 8192 limit named in the log, so the texture is made at the 2 x 2
    // size of the PNG itself.
    IDirect3DTexture9* texture = CreateTextureFromMemory(rig.device, image, Request("tiny.png", 2147483647, 65536), 1,
                                                         D3DFMT_A8R8G8B8);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Width, 2u);
    EXPECT_EQ(desc.Height, 2u);
    texture->Release();

    // An environment map's cube takes its edge from the same size.
    EnvironmentMap environment;
    environment.LoadFromMessage(MakeTextureMapMessage({"tiny.png"}, 2147483647, 65536), package.lookup, &cache, "");
    ASSERT_NE(environment.GetCubeTexture(), nullptr);
    D3DSURFACE_DESC face{};
    environment.GetCubeTexture()->GetLevelDesc(0, &face);
    EXPECT_EQ(face.Width, 2u);

    const std::string line = "SCENE: texture \"tiny.png\" is asked for at 2147483647 x 65536, beyond the largest "
                             "texture of 8192 x 8192; it is made at 2 x 2\n";
    // The same line is logged once for the plain texture and once for the environment map, hence
    // two copies.
    EXPECT_EQ(WithoutImageLayerLines(log.Text()), line + line);
}

TEST(TexMapLoad, AlphaMapsTakeTheirAlphaFromColourImages)
{
    TextureRig rig;
    // Brightness (30 + 60 + 90) / 3 = 60, and one dark texel of mean 3.
    const Bytes png = PngBytes(2, 1, [](UINT x, UINT) { return x == 0 ? 0xFF1E3C5Au : 0xFF030303u; });
    struct Case
    {
        const char* name;
        bool diffuseAlpha;
        int addressModes;
        std::uint32_t alpha0, alpha1;
    };
    // In binary mode the brightness 60 becomes 255 and 3 becomes 0. A .png keeps its own opaque
    // alpha instead of taking one from brightness.
    const Case cases[] = {
        {"a.jpg", false, 0, 60, 3},
        {"a.jpg", true, 0, 60, 3},
        {"a.jpg", true, 1, 255, 0},   // binary alpha
        {"a.png", false, 0, 255, 255},  // keeps its own alpha
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + (c.diffuseAlpha ? " diffuse alpha" : " alpha"));
        PackageImages package;
        package.Add(c.name, png);
        CTestTextureCache cache(rig.device);
        DiffuseAlphaMap diffuseAlpha;
        AlphaMap alpha;
        Map& map = c.diffuseAlpha ? static_cast<Map&>(diffuseAlpha) : static_cast<Map&>(alpha);
        map.LoadFromMessage(MakeTextureMapMessage({c.name}, 2, 1, c.addressModes), package.lookup, &cache, "");
        ASSERT_EQ(map.GetTextures().size(), 1u);
        auto* texture = static_cast<IDirect3DTexture9*>(map.GetFirstTexture());
        EXPECT_EQ(TopFormat(texture), D3DFMT_A8R8G8B8);
        EXPECT_EQ(Texel(texture, 0) >> 24, c.alpha0);
        EXPECT_EQ(Texel(texture, 1) >> 24, c.alpha1);
        // Only alpha changes, and texel 0 keeps its colour bits.
        EXPECT_EQ(Texel(texture, 0) & 0xFFFFFFu, 0x1E3C5Au);
    }
}

//-----------------------------------------------------------------------------
// DDS mip levels
//-----------------------------------------------------------------------------

TEST(TexMapDds, TopLevelsAreCutFromCompressedImages)
{
    struct Case
    {
        const char* what;
        D3DFORMAT format;
        std::uint32_t size, mips;
        int skip;
        std::uint32_t dropped, width, levels;
    };
    // Full chains: DXT5 1024^2 with 11 levels, DXT1 512 x 256 with 10.
    const Case cases[] = {
        {"DXT5, two levels", D3DFMT_DXT5, 1024, 11, 2, 1048576 + 262144, 256, 9},
        {"DXT1, one level", D3DFMT_DXT1, 512, 10, 1, 512 * 256 / 2, 256, 9},
        {"DXT1, more than the chain", D3DFMT_DXT1, 512, 3, 5, 512 * 256 / 2 + 256 * 128 / 2, 128, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // DXT1 cases use half the height, which makes them 512 x 256.
        const std::uint32_t height = c.format == D3DFMT_DXT1 ? c.size / 2 : c.size;
        std::size_t data = 0;
        for (std::uint32_t w = c.size, h = height, i = 0; i < c.mips; ++i, w = std::max(1u, w / 2), h = std::max(1u, h / 2))
            data += std::size_t(std::max(1u, (w + 3) / 4)) * std::max(1u, (h + 3) / 4) * (c.format == D3DFMT_DXT1 ? 8 : 16);
        const Bytes file = DxtDds(c.size, height, c.mips, c.format, data);
        std::vector<std::uint8_t> storage;
        const TextureImageData result = SkipDdsMipLevels(file.data(), std::uint32_t(file.size()), c.skip, &storage);
        ASSERT_EQ(result.size, file.size() - c.dropped);
        const auto* bytes = static_cast<const std::uint8_t*>(result.data);
        // Header offset 16 holds the width, 12 the height and 28 the mip count, all counted from
        // the start of the file including its 4-byte magic.
        EXPECT_EQ(ReadU32(bytes, 16), c.width);
        EXPECT_EQ(ReadU32(bytes, 12), c.format == D3DFMT_DXT1 ? c.width / 2 : c.width);
        EXPECT_EQ(ReadU32(bytes, 28), c.levels);
        EXPECT_EQ(std::memcmp(bytes + 84, file.data() + 84, 44), 0);  // pixel format and caps
        // Past the 128-byte header the output is the input shifted by the dropped bytes, so the
        // surviving levels are copied intact.
        EXPECT_EQ(std::memcmp(bytes + 128, file.data() + 128 + c.dropped, result.size - 128), 0);
    }
}

TEST(TexMapDds, OtherImagesAndBrokenHeadersPassUnchanged)
{
    const Bytes single = DxtDds(64, 64, 1, D3DFMT_DXT1, 64 * 64 / 2);
    const Bytes uncompressed = [] {
        Bytes file = DdsHeader(4, 4, 3, DdsPixelFormat::Argb32());
        // 84 bytes is the whole uncompressed chain: 4 x 4 x 4 + 2 x 2 x 4 + 1 x 1 x 4.
        file.resize(file.size() + 84);
        return file;
    }();
    const Bytes png = GreyPng();
    const Bytes truncated(single.begin(), single.begin() + 100);
    // The header promises a 1024 x 1024 chain; the file holds 200 bytes of it.
    const Bytes lying = DxtDds(1024, 1024, 11, D3DFMT_DXT5, 200);
    const Bytes zeroSize = DxtDds(0, 64, 4, D3DFMT_DXT1, 4096);
    struct Case
    {
        const char* what;
        const Bytes& file;
        int skip;
        bool logged;
    };
    // Only the three damaged files log a line. Valid files with nothing to cut, non-DXT files and
    // non-DDS files pass through silently.
    const Case cases[] = {
        {"single level", single, 1, false}, {"no levels to skip", single, 0, false},
        {"not DXT", uncompressed, 1, false}, {"not DDS", png, 2, false},
        {"truncated header", truncated, 1, true}, {"header claims more than the file", lying, 2, true},
        {"zero width", zeroSize, 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::uint8_t> storage;
        LogCapture log;
        const TextureImageData result = SkipDdsMipLevels(c.file.data(), std::uint32_t(c.file.size()), c.skip, &storage);
        // Passing through returns the caller's own buffer and size, with nothing copied into
        // storage.
        EXPECT_EQ(result.data, c.file.data());
        EXPECT_EQ(result.size, c.file.size());
        EXPECT_EQ(log.Text().find("TEXTURE: DDS image") != std::string::npos, c.logged) << log.Text();
    }
}

TEST(TexMapDds, CubeFilesLoseTheTopLevelsOfEveryFace)
{
    // DXT1 16 x 16, five levels: 128 + 32 + 8 + 8 + 8 bytes a face; every
    // byte tells its face and level.
    const std::uint32_t levelBytes[] = {128, 32, 8, 8, 8};
    Bytes cube = DdsHeader(16, 16, 5, DdsPixelFormat::FourCC(std::uint32_t(D3DFMT_DXT1)), true);
    for (std::uint8_t face = 0; face < 6; ++face)
        for (std::uint8_t level = 0; level < 5; ++level)
            cube.insert(cube.end(), levelBytes[level], std::uint8_t(face * 16 + level));
    // The per-face chain is 128 + 32 + 8 + 8 + 8 = 184 bytes. Two skipped levels cut 160, leaving
    // 24 bytes a face, so the result is 128 + 6 x 24 = 272.
    const std::size_t chain = 184, cut = 128 + 32;

    std::vector<std::uint8_t> storage;
    const TextureImageData result = SkipDdsMipLevels(cube.data(), std::uint32_t(cube.size()), 2, &storage);
    ASSERT_EQ(result.size, 128 + 6 * (chain - cut));
    const auto* bytes = static_cast<const std::uint8_t*>(result.data);
    EXPECT_EQ(ReadU32(bytes, 16), 4u);
    EXPECT_EQ(ReadU32(bytes, 28), 3u);
    EXPECT_EQ(ReadU32(bytes, 112), ReadU32(cube.data(), 112));  // still a cube
    for (std::size_t face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const std::uint8_t* faceData = bytes + 128 + face * (chain - cut);
        // Each face now starts with its level 2 byte and ends with its level 4 byte. The faces
        // were cut one by one, not as a single block.
        EXPECT_EQ(faceData[0], face * 16 + 2);
        EXPECT_EQ(faceData[chain - cut - 1], face * 16 + 4);
    }

    // A cube short of its last face keeps its levels (and is refused whole
    // when it is loaded).
    const Bytes shortCube(cube.begin(), cube.end() - 100);
    LogCapture log;
    const TextureImageData kept = SkipDdsMipLevels(shortCube.data(), std::uint32_t(shortCube.size()), 2, &storage);
    EXPECT_EQ(kept.data, shortCube.data());
    EXPECT_EQ(kept.size, shortCube.size());
    EXPECT_EQ(log.Text(), "TEXTURE: DDS image of 1132 bytes holds less data than its header claims; mip levels kept\n");
}

TEST(TexMapDds, SkippedLevelsReachTheDevice)
{
    TextureRig rig;
    // 16 x 16 DXT1 with three levels, 128 + 32 + 8 bytes of data.
    const Bytes file = DxtDds(16, 16, 3, D3DFMT_DXT1, 128 + 32 + 8);
    TextureLoadRequest request = Request("s.dds", 8, 8);
    request.skipLevels = 1;
    IDirect3DTexture9* texture = CreateTextureFromMemory(
        rig.device, {file.data(), std::uint32_t(file.size())}, request, 0, D3DFMT_UNKNOWN);
    ASSERT_NE(texture, nullptr);
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(0, &desc);
    EXPECT_EQ(desc.Format, D3DFMT_DXT1);
    EXPECT_EQ(desc.Width, 8u);
    // One skipped level leaves an 8 x 8 top and two levels on the device.
    EXPECT_EQ(texture->GetLevelCount(), 2u);
    texture->Release();
}

//-----------------------------------------------------------------------------
// Alpha conversion and combination
//-----------------------------------------------------------------------------

TEST(TexMapAlpha, ConvertColorToAlphaOnSmallTextures)
{
    TextureRig rig;
    struct Case
    {
        const char* what;
        D3DFORMAT format;
        std::uint32_t texels[4];
        bool binary;
        std::uint32_t expected[4];
    };
    // Alpha becomes the mean of the colour channels. 0x11102030 gives (0x10 + 0x20 + 0x30) / 3 =
    // 0x20, and 0x80040506 gives 5. Binary mode turns these nonzero means into 0xFF. In A4R4G4B4,
    // the mean 4 of 0xA444 and the mean 2 of 0x0123 both become 0. The old alpha is always
    // discarded.
    const Case cases[] = {
        {"A8R8G8B8", D3DFMT_A8R8G8B8, {0x00FFFFFF, 0x11102030, 0xFF000000, 0x80040506}, false,
         {0xFFFFFFFF, 0x20102030, 0x00000000, 0x05040506}},
        {"A8R8G8B8 binary", D3DFMT_A8R8G8B8, {0x00FFFFFF, 0x11102030, 0xFF000000, 0x80040506}, true,
         {0xFFFFFFFF, 0xFF102030, 0x00000000, 0xFF040506}},
        // Channels in their own width: (15 + 6 + 3) / 3 = 8.
        {"A4R4G4B4", D3DFMT_A4R4G4B4, {0x0FFF, 0xAF63, 0x1000, 0x0123}, false, {0xFFFF, 0x8F63, 0x0000, 0x2123}},
        {"A4R4G4B4 binary", D3DFMT_A4R4G4B4, {0x0FFF, 0xA444, 0x1000, 0x0123}, true,
         {0xFFFF, 0x0444, 0x0000, 0x0123}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* texture = SmallTexture(rig.device, c.format, c.texels);
        ConvertColorToAlpha(texture, c.binary);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Texel(texture, i), c.expected[i]) << "texel " << i;
        texture->Release();
    }
}

TEST(TexMapAlpha, UnknownFormatsAndFailedLocksAreLogged)
{
    TextureRig rig;
    IDirect3DTexture9* texture = nullptr;
    ASSERT_EQ(rig.device->CreateTexture(4, 4, 1, 0, D3DFMT_DXT1, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    LogCapture log;
    // A compressed format cannot be converted. The call logs an error and leaves the texture as it
    // was.
    ConvertColorToAlpha(texture, false);
    EXPECT_EQ(log.Text(), "Error in src/Scene/TexMap.cpp, line 482\n");
    texture->Release();

    IDirect3DTexture9* plain = nullptr;
    ASSERT_EQ(rig.device->CreateTexture(4, 4, 2, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &plain, nullptr), D3D_OK);
    // Only the next LockRect fails, so the conversion of this two-level texture hits the failure
    // on its first lock.
    rig.fake->ScriptResult("Texture.LockRect", D3DERR_INVALIDCALL, 1);
    LogCapture lockLog;
    ConvertColorToAlpha(plain, false);
    EXPECT_EQ(lockLog.Text(), "Error in src/Scene/TexMap.cpp, line 540\n");
    plain->Release();
    // A null texture has no expectations; the call only has to return.
    ConvertColorToAlpha(nullptr, true);
}

TEST(TexMapAlpha, DiffuseMergesIntoAlphaInTheAlphaTexturesOwnChannelWidths)
{
    TextureRig rig;
    struct Case
    {
        const char* what;
        D3DFORMAT alphaFormat;
        std::uint32_t alpha[4];
        D3DFORMAT diffuseFormat;
        std::uint32_t diffuse[4];
        std::uint32_t expected[4];
    };
    // In each case the alpha texture keeps its alpha and takes the diffuse colour converted into
    // its own channel widths.
    const Case cases[] = {
        // Equal layouts: the colour bits as they are, the alpha kept.
        {"same layout", D3DFMT_A8R8G8B8, {0x11AABBCC, 0x22000000, 0x33FFFFFF, 0x44123456}, D3DFMT_A8R8G8B8,
         {0xFF102030, 0x00405060, 0x80708090, 0x01A0B0C0}, {0x11102030, 0x22405060, 0x33708090, 0x44A0B0C0}},
        // 8-bit channels into 4-bit ones, rounded: 0x80 -> 8, 0x11 -> 1, 0x22 -> 2, 0x33 -> 3.
        {"8 to 4 bits", D3DFMT_A4R4G4B4, {0x5123, 0xA000, 0xFFFF, 0x0000}, D3DFMT_A8R8G8B8,
         {0xFFFF8000, 0x00112233, 0x00000000, 0x00FFFFFF}, {0x5F80, 0xA123, 0xF000, 0x0FFF}},
        // 5- and 6-bit channels widened: 16/31 -> 0x84, 32/63 -> 0x82.
        {"5-6-5 to 8 bits", D3DFMT_A8R8G8B8, {0x7F000000, 0x00FFFFFF, 0x80FFFFFF, 0xFF000000}, D3DFMT_R5G6B5,
         {0x8410, 0xF800, 0x07E0, 0x001F}, {0x7F848284, 0x00FF0000, 0x8000FF00, 0xFF0000FF}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* alpha = SmallTexture(rig.device, c.alphaFormat, c.alpha);
        IDirect3DTexture9* diffuse = SmallTexture(rig.device, c.diffuseFormat, c.diffuse);
        LogCapture log;
        EXPECT_TRUE(MergeDiffuseIntoAlpha(alpha, "a.jpg", diffuse, "d.png"));
        EXPECT_EQ(log.Text(), "");
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Texel(alpha, i), c.expected[i]) << "texel " << i;
        // The diffuse texture is left as it was.
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ(Texel(diffuse, i), c.diffuse[i]) << "diffuse texel " << i;
        alpha->Release();
        diffuse->Release();
    }
}

TEST(TexMapAlpha, DiffuseIntoAlphaMergeRefusesWhatItCannotMatch)
{
    TextureRig rig;
    auto make = [&](UINT size, UINT levels, D3DFORMAT format) {
        IDirect3DTexture9* texture = nullptr;
        EXPECT_EQ(rig.device->CreateTexture(size, size, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
        return texture;
    };
    const std::string sizeLines =
        "Error: Diffuse and alpha surfaces has not equal size!\n\tAlpha: a.jpg\n\tDiffuse: d.png\n";
    struct Case
    {
        const char* what;
        UINT alphaSize, alphaLevels;
        D3DFORMAT alphaFormat;
        UINT diffuseSize, diffuseLevels;
        D3DFORMAT diffuseFormat;
        std::string log;
    };
    // A difference in level count is reported with the same size message as a difference in size.
    // A compressed diffuse and a compressed alpha each give their own error line.
    const Case cases[] = {
        {"sizes differ", 2, 1, D3DFMT_A8R8G8B8, 4, 1, D3DFMT_A8R8G8B8, sizeLines},
        {"alpha has fewer levels", 4, 1, D3DFMT_A8R8G8B8, 4, 2, D3DFMT_A8R8G8B8, sizeLines},
        {"compressed diffuse", 4, 1, D3DFMT_A8R8G8B8, 4, 1, D3DFMT_DXT1, "Error in src/Scene/TexMap.cpp, line 573\n"},
        {"compressed alpha", 4, 1, D3DFMT_DXT5, 4, 1, D3DFMT_A8R8G8B8, "Error in src/Scene/TexMap.cpp, line 580\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        IDirect3DTexture9* alpha = make(c.alphaSize, c.alphaLevels, c.alphaFormat);
        IDirect3DTexture9* diffuse = make(c.diffuseSize, c.diffuseLevels, c.diffuseFormat);
        LogCapture log;
        EXPECT_FALSE(MergeDiffuseIntoAlpha(alpha, "a.jpg", diffuse, "d.png"));
        EXPECT_EQ(log.Text(), c.log);
        alpha->Release();
        diffuse->Release();
    }

    // A level that cannot be locked is skipped; the next one is merged.
    IDirect3DTexture9* alpha = make(2, 2, D3DFMT_A8R8G8B8);
    IDirect3DTexture9* diffuse = make(2, 2, D3DFMT_A8R8G8B8);
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(diffuse->LockRect(1, &locked, nullptr, 0), D3D_OK);
    std::uint32_t red = 0xFFFF0000u;
    std::memcpy(locked.pBits, &red, 4);
    diffuse->UnlockRect(1);
    // The next lock fails and that level is skipped. The red written to level 1 of the diffuse
    // still reaches level 1 of the alpha, yet the merge as a whole reports false.
    rig.fake->ScriptResult("Texture.LockRect", D3DERR_INVALIDCALL, 1);
    LogCapture log;
    EXPECT_FALSE(MergeDiffuseIntoAlpha(alpha, "a.jpg", diffuse, "d.png"));
    EXPECT_EQ(log.Text(), "Error in src/Scene/TexMap.cpp, line 694\n");
    EXPECT_EQ(Texel(alpha, 0, 1) & 0x00FFFFFFu, 0x00FF0000u);
    // A null alpha texture is refused with false.
    EXPECT_FALSE(MergeDiffuseIntoAlpha(nullptr, "a.jpg", diffuse, "d.png"));
    alpha->Release();
    diffuse->Release();
}

TEST(TexMapAlpha, CombinedMapTakesTheDiffuseColourAndReportsMismatches)
{
    TextureRig rig;
    PackageImages package;
    package.Add("d.png", PngBytes(2, 2, [](UINT, UINT) { return 0xFFFF0000u; }));
    package.Add("a.jpg", PngBytes(2, 2, [](UINT, UINT) { return 0xFF606060u; }));
    CTestTextureCache cache(rig.device);
    DiffuseMap diffuse;
    diffuse.LoadFromMessage(MakeTextureMapMessage({"d.png"}, 2, 2), package.lookup, &cache, "");

    // The mip level count is static, so it is raised only around this load and put back to 1 right
    // after.
    DiffuseAlphaMap::SetMipLevels(2);
    DiffuseAlphaMap combined;
    LogCapture log;
    combined.LoadCombined(MakeTextureMapMessage({"a.jpg"}, 2, 2), package.lookup, &cache, &diffuse);
    DiffuseAlphaMap::SetMipLevels(1);

    // The combined map is named and cached under the diffuse name followed by the alpha name, with
    // the diffuse-alpha kind.
    EXPECT_EQ(combined.GetName(), "d.pnga.jpg");
    EXPECT_NE(cache.FindTexture("d.pnga.jpg", kMapKindDiffuseAlpha), nullptr);
    // The diffuse map was loaded with one level and the combined one with two, so the merge
    // reports the mismatch.
    EXPECT_EQ(log.Text(), "Can't combine two textures: 'd.pnga.jpg' and 'd.png'. "
                          "There are have different mipmap levels: 2 and 1. \n");
    // The level both have was copied: diffuse colour, the alpha's own alpha.
    EXPECT_EQ(Texel(static_cast<IDirect3DTexture9*>(combined.GetFirstTexture()), 3), 0x60FF0000u);

    // Found in the cache the second time: already combined, nothing logged.
    DiffuseAlphaMap again;
    LogCapture quiet;
    again.LoadCombined(MakeTextureMapMessage({"a.jpg"}, 2, 2), package.lookup, &cache, &diffuse);
    // The second load finds the combined texture in the cache, so it neither merges again nor logs
    // the mismatch.
    EXPECT_FALSE(again.IsLoadedFresh());
    EXPECT_EQ(quiet.Text(), "");
}

//-----------------------------------------------------------------------------
// Environment cubes
//-----------------------------------------------------------------------------

TEST(TexMapCube, SixFacesMakeARegisteredCubeThatAnotherMapReuses)
{
    TextureRig rig;
    PackageImages package;
    const char* names[] = {"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"};
    for (int face = 0; face < 6; ++face)
        package.Add(names[face], PngBytes(4, 4, [face](UINT, UINT) { return 0xFF000000u | 0x10u * std::uint32_t(face + 1); }));
    const ScenePack::TextureMap message =
        MakeTextureMapMessage({"px.png", "nx.png", "py.png", "ny.png", "pz.png", "nz.png"}, 4, 4);
    CTestTextureCache cache(rig.device);
    const UINT createdBefore = CResourceManager::GetInstance()->GetCreatedTextureMemory();

    EnvironmentMap first;
    first.LoadFromMessage(message, package.lookup, &cache, "");
    IDirect3DCubeTexture9* cube = first.GetCubeTexture();
    ASSERT_NE(cube, nullptr);
    EXPECT_TRUE(first.IsCubeDone());
    EXPECT_EQ(EnvironmentCubeRegistry::Find("px.png"), cube);
    EXPECT_EQ(first.GetTextures().size(), 1u);  // the first face also serves as a 2D texture
    EXPECT_EQ(CubeTexel(cube, 0) & 0xFFFFFFu, 0x10u);
    EXPECT_EQ(CubeTexel(cube, 5) & 0xFFFFFFu, 0x60u);
    // The created-memory count grows by exactly the cube's size.
    EXPECT_EQ(CResourceManager::GetInstance()->GetCreatedTextureMemory() - createdBefore,
              GetCubeTextureMemorySize(cube));

    EnvironmentMap second;
    second.LoadFromMessage(message, package.lookup, &cache, "");
    EXPECT_EQ(second.GetCubeTexture(), cube);
    EXPECT_EQ(second.GetFirstTexture(), first.GetFirstTexture());
    // The second map takes the cube from the registry, so only one cube is ever created.
    EXPECT_EQ(rig.fake->CountCalls("CreateCubeTexture"), 1u);
}

TEST(TexMapCube, OneFaceGivesAnUnregisteredCubeAndSevenNamesASphereFirst)
{
    TextureRig rig;
    PackageImages package;
    for (const char* name : {"s.png", "f0.png", "f1.png", "f2.png", "f3.png", "f4.png", "f5.png", "f6.png"})
        package.Add(name, GreyPng());
    CTestTextureCache cache(rig.device);

    EnvironmentMap single;
    // The prefix becomes part of the registry key, but a single face image makes a cube that is
    // never registered and never marked done.
    single.LoadFromMessage(MakeTextureMapMessage({"s.png"}, 4, 4), package.lookup, &cache, "one_");
    EXPECT_NE(single.GetCubeTexture(), nullptr);
    EXPECT_FALSE(single.IsCubeDone());
    EXPECT_EQ(single.GetTextures().size(), 1u);
    EXPECT_EQ(EnvironmentCubeRegistry::Find("one_s.png"), nullptr);

    // Seven names: the sphere map, then six faces; an eighth has no face.
    EnvironmentMap seven;
    LogCapture log;
    seven.LoadFromMessage(
        MakeTextureMapMessage({"s.png", "f0.png", "f1.png", "f2.png", "f3.png", "f4.png", "f5.png", "f6.png"}, 4, 4),
        package.lookup, &cache, "seven_");
    EXPECT_EQ(seven.GetTextures().size(), 1u);
    EXPECT_TRUE(seven.IsCubeDone());
    // With seven or more names, the first is the sphere map, kept as the one 2D texture and used,
    // with the prefix, as the registry key. The next six are the faces.
    EXPECT_EQ(EnvironmentCubeRegistry::Find("seven_s.png"), seven.GetCubeTexture());
    EXPECT_EQ(log.Text(), "TEXTURE: environment map seven_s.png has more than six face images; f6.png ignored\n");
}

TEST(TexMapCube, DdsCubeFileAndFailures)
{
    TextureRig rig;
    Bytes cubeFile = DdsHeader(4, 4, 1, DdsPixelFormat::Argb32(), true);
    // An uncompressed 4 x 4 cube with one level: 6 faces x 4 x 4 texels x 4 bytes, every byte
    // 0x40.
    cubeFile.resize(cubeFile.size() + 6 * 4 * 4 * 4, 0x40);
    PackageImages package;
    package.Add("sky.dds", cubeFile);
    package.Add("flat.dds", DxtDds(4, 4, 1, D3DFMT_DXT1, 8));
    package.Add("face.png", GreyPng());
    CTestTextureCache cache(rig.device);

    EnvironmentMap sky;
    sky.LoadFromMessage(MakeTextureMapMessage({"sky.dds"}), package.lookup, &cache, "");
    ASSERT_NE(sky.GetCubeTexture(), nullptr);
    // A DDS cube gives no 2D texture, and the cube itself serves as the current texture.
    EXPECT_TRUE(sky.GetTextures().empty());
    EXPECT_EQ(EnvironmentCubeRegistry::Find("sky.dds"), sky.GetCubeTexture());
    EXPECT_EQ(sky.GetCurrentTexture(), sky.GetCubeTexture());

    // A 2D DDS is no cube: recorded as failed, found by nobody.
    EnvironmentMap flat;
    flat.LoadFromMessage(MakeTextureMapMessage({"flat.dds"}), package.lookup, &cache, "");
    EXPECT_EQ(flat.GetCubeTexture(), nullptr);
    EXPECT_EQ(EnvironmentCubeRegistry::Find("flat.dds"), nullptr);

    // No cube can be made: the map gives up on it but keeps its 2D texture.
    rig.fake->ScriptResult("CreateCubeTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
    EnvironmentMap starved;
    LogCapture starvedLog;
    starved.LoadFromMessage(MakeTextureMapMessage({"face.png"}, 4, 4), package.lookup, &cache, "");
    EXPECT_EQ(starvedLog.Text(), "Warning: Can't create cube environment map!\n");
    // The cube is marked done even though it failed, so the map does not try to make it again.
    EXPECT_TRUE(starved.IsCubeDone());
    EXPECT_EQ(starved.GetCubeTexture(), nullptr);
    EXPECT_EQ(starved.GetTextures().size(), 1u);
}

} // namespace tex_map_test
