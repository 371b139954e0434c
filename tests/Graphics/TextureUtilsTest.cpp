/*
 * Exercises the texel helpers and texture routines of TextureUtils against a fake device whose new
 * textures read back as zeros and whose row pitch equals the row size. The anonymous helpers
 * create a texture, read or overwrite one level through LockRect, and compare colours within 1e-6.
 * ReadTexel and WriteTexel are checked byte by byte per format. WriteTextureFromColours,
 * FillTextureByFormat, FillSurface, SetAlphaFromLuminance, CopyTextureLevels, CopySurfaceConvert
 * and SetTextureColorKey are then driven through whole textures, with LogCapture catching the
 * lines they log.
 */
#include "Graphics/TextureUtils.h"

#include "support/FakeDevice.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

namespace texture_utils_test {

using namespace TestSupport;

namespace {

using Bytes = std::vector<BYTE>;

// Creates a managed texture with no usage flags. The result is checked with EXPECT, not ASSERT, so
// a failed create still returns, possibly with a null texture. A levels value of 0 asks Direct3D
// for a full mip chain.
IDirect3DTexture9* MakeTexture(CFakeDevice& device, UINT width, UINT height, D3DFORMAT format, UINT levels = 1)
{
    IDirect3DTexture9* texture = nullptr;
    EXPECT_EQ(device.CreateTexture(width, height, levels, 0, format, D3DPOOL_MANAGED, &texture, nullptr), D3D_OK);
    return texture;
}

// Level bytes, rows packed (the fake's pitch is the row size).
Bytes Contents(IDirect3DTexture9* texture, UINT level = 0)
{
    D3DSURFACE_DESC desc{};
    texture->GetLevelDesc(level, &desc);
    D3DLOCKED_RECT locked{};
    EXPECT_EQ(texture->LockRect(level, &locked, nullptr, D3DLOCK_READONLY), D3D_OK);
    const auto* bits = static_cast<const BYTE*>(locked.pBits);
    // Pitch times height, so a 2x1 A8R8G8B8 level gives 8 bytes; this relies on the pitch having
    // no padding.
    Bytes out(bits, bits + std::size_t(locked.Pitch) * desc.Height);
    texture->UnlockRect(level);
    return out;
}

// Copies bytes.size() bytes from the start of the level, so the vector must not be longer than the
// level; a shorter one leaves the remaining bytes as they were. ASSERT here only returns from the
// helper, not from the test.
void SetContents(IDirect3DTexture9* texture, const Bytes& bytes, UINT level = 0)
{
    D3DLOCKED_RECT locked{};
    ASSERT_EQ(texture->LockRect(level, &locked, nullptr, 0), D3D_OK);
    std::memcpy(locked.pBits, bytes.data(), bytes.size());
    texture->UnlockRect(level);
}

void ExpectColour(const D3DXCOLOR& got, float r, float g, float b, float a, const std::string& label)
{
    EXPECT_NEAR(got.r, r, 1e-6f) << label;
    EXPECT_NEAR(got.g, g, 1e-6f) << label;
    EXPECT_NEAR(got.b, b, 1e-6f) << label;
    EXPECT_NEAR(got.a, a, 1e-6f) << label;
}

} // namespace

TEST(TextureUtils, ReadTexelTable)
{
    struct Case
    {
        D3DFORMAT format;
        Bytes texel;
        float r, g, b, a;
    };
    // Each texel is read at index 0 into a colour preset to 0.5, so a field the format lacks shows
    // the value ReadTexel writes rather than the preset; R5G6B5 0xFFFF gives alpha 0. A8R8G8B8 is
    // stored B, G, R, A, so 0x33, 0x66, 0x99, 0xCC reads as b 0.2, g 0.4, r 0.6, a 0.8.
    const Case cases[] = {
        {D3DFMT_R5G6B5, {0xFF, 0xFF}, 1, 1, 1, 0},
        {D3DFMT_A1R5G5B5, {0x00, 0x80}, 0, 0, 0, 1},
        {D3DFMT_A4R4G4B4, {0x00, 0xF0}, 0, 0, 0, 1},
        {D3DFMT_A8R8G8B8, {0x33, 0x66, 0x99, 0xCC}, 0.6f, 0.4f, 0.2f, 0.8f},
        {D3DFMT_R8G8B8, {0x00, 0x33, 0xFF}, 1, 0.2f, 0, 0},
        {D3DFMT_A8R3G3B2, {0xE3, 0x33}, 1, 0, 1, 0.2f},
        {D3DFMT_V8U8, {0x33, 0xFF}, 0.2f, 1, 0, 0},
        {D3DFMT_L6V5U5, {0x1F, 0xFC}, 1, 0, 1, 0},
    };
    for (const Case& c : cases) {
        D3DXCOLOR colour(0.5f, 0.5f, 0.5f, 0.5f);
        ReadTexel(c.texel.data(), c.format, 0, colour);
        ExpectColour(colour, c.r, c.g, c.b, c.a, "format " + std::to_string(c.format));
    }
    // Texel index steps by the texel size; a format not handled leaves the colour alone.
    const Bytes twoTexels = {0, 0, 0, 0xFF, 0xFF, 0xFF};
    D3DXCOLOR colour;
    // Index 1 of a 3-byte format starts at byte 3, the three 0xFF bytes.
    ReadTexel(twoTexels.data(), D3DFMT_R8G8B8, 1, colour);
    ExpectColour(colour, 1, 1, 1, 0, "second R8G8B8 texel");
    colour = D3DXCOLOR(0.25f, 0.25f, 0.25f, 0.25f);
    ReadTexel(twoTexels.data(), D3DFMT_L8, 0, colour);
    ExpectColour(colour, 0.25f, 0.25f, 0.25f, 0.25f, "L8");
}

TEST(TextureUtils, WriteTexelPacksClampsAndKeepsOtherBits)
{
    Bytes texel = {0, 0};
    // (1, 0.5, 0) packs as red 31, green 31 (0.5 * 63 = 31.5, truncated) and blue 0, which is the
    // word 0xFBE0 stored low byte first.
    WriteTexel(texel.data(), D3DFMT_R5G6B5, 0, D3DXCOLOR(1, 0.5f, 0, 1));
    EXPECT_EQ(texel, (Bytes{0xE0, 0xFB}));
    // Out-of-range components saturate instead of spilling into the next field.
    WriteTexel(texel.data(), D3DFMT_R5G6B5, 0, D3DXCOLOR(2.0f, -1.0f, 0.5f, 0));
    // Red 2 clamps to 31, green -1 clamps to 0, and blue 0.5 * 31 truncates to 15, giving the word
    // 0xF80F.
    EXPECT_EQ(texel, (Bytes{0x0F, 0xF8}));

    Bytes argb = {0, 0, 0, 0x5A};
    WriteTexel(argb.data(), D3DFMT_A8R8G8B8, 0, D3DXCOLOR(1, 0, 1, 0));
    EXPECT_EQ(argb, (Bytes{0xFF, 0x00, 0xFF, 0x5A}));  // alpha byte kept

    Bytes rgb(9, 0xEE);
    // Texel 1 covers bytes 3 to 5, written in the order B, G, R; the bytes on either side keep
    // their 0xEE.
    WriteTexel(rgb.data(), D3DFMT_R8G8B8, 1, D3DXCOLOR(1, 0, 0, 0));
    EXPECT_EQ(rgb, (Bytes{0xEE, 0xEE, 0xEE, 0x00, 0x00, 0xFF, 0xEE, 0xEE, 0xEE}));
}

TEST(TextureUtils, WriteTextureFromColoursPerFormat)
{
    // grid[x][y]: (0,0) and (1,1) are A = (1, 0.5, 0), (1,0) and (0,1) are B = (0, 0, 1).
    // Alpha fields take the mean: 0.5 for A, 1/3 for B.
    const D3DXVECTOR3 a(1, 0.5f, 0), b(0, 0, 1);
    const ColourGrid grid = {{a, b}, {b, a}};
    struct Case
    {
        D3DFORMAT format;
        Bytes texelA, texelB;
    };
    // A's alpha mean of 0.5 truncates to 0x7F and B's 1/3 gives 0x55, and X8R8G8B8 gets the same
    // fourth byte. In A4R4G4B4, A packs as alpha 7, red 15, green 7, blue 0, which is 0x7F70.
    const Case cases[] = {
        {D3DFMT_A8R8G8B8, {0x00, 0x7F, 0xFF, 0x7F}, {0xFF, 0x00, 0x00, 0x55}},
        {D3DFMT_X8R8G8B8, {0x00, 0x7F, 0xFF, 0x7F}, {0xFF, 0x00, 0x00, 0x55}},
        {D3DFMT_R8G8B8, {0x00, 0x7F, 0xFF}, {0xFF, 0x00, 0x00}},
        {D3DFMT_R5G6B5, {0xE0, 0xFB}, {0x1F, 0x00}},
        {D3DFMT_A1R5G5B5, {0xE0, 0x7D}, {0x1F, 0x00}},
        {D3DFMT_A4R4G4B4, {0x70, 0x7F}, {0x0F, 0x50}},
        {D3DFMT_A8R3G3B2, {0xEC, 0x7F}, {0x03, 0x55}},
        {D3DFMT_V8U8, {0xFF, 0x7F}, {0x00, 0x00}},
        {D3DFMT_L6V5U5, {0xFF, 0x01}, {0x00, 0xFC}},
    };
    CFakeDevice device;
    for (const Case& c : cases) {
        IDirect3DTexture9* texture = MakeTexture(device, 2, 2, c.format);
        WriteTextureFromColours(texture, grid);
        Bytes want = c.texelA;
        // Texels are stored row by row with x varying fastest: (0,0) is A, (1,0) is B, (0,1) is B,
        // (1,1) is A.
        for (const Bytes* t : {&c.texelB, &c.texelB, &c.texelA})
            want.insert(want.end(), t->begin(), t->end());
        EXPECT_EQ(Contents(texture), want) << "format " << c.format;
        texture->Release();
    }

    // A texture of another format is left untouched; a grid too small covers what it can.
    IDirect3DTexture9* luminance = MakeTexture(device, 2, 2, D3DFMT_L8);
    SetContents(luminance, {1, 2, 3, 4});
    WriteTextureFromColours(luminance, grid);
    EXPECT_EQ(Contents(luminance), (Bytes{1, 2, 3, 4}));
    luminance->Release();
    LogCapture log;
    IDirect3DTexture9* wide = MakeTexture(device, 3, 1, D3DFMT_R5G6B5);
    WriteTextureFromColours(wide, grid);
    // The grid has only two columns, so the third texel of the 3x1 row stays zero and a "does not
    // cover" line is logged.
    EXPECT_EQ(Contents(wide), (Bytes{0xE0, 0xFB, 0x1F, 0x00, 0x00, 0x00}));
    EXPECT_NE(log.Text().find("does not cover"), std::string::npos);
    wide->Release();
}

TEST(TextureUtils, FillFunctionsAndAlphaFromLuminance)
{
    CFakeDevice device;
    IDirect3DTexture9* texture = MakeTexture(device, 2, 1, D3DFMT_A8R8G8B8, 2);
    // The function gets level, x and y. Level 0 gives black at x 0 and pure green at x 1; level 1,
    // a single texel, gives pure red.
    FillTextureByFormat(texture, [](UINT level, UINT x, UINT) { return D3DXCOLOR(level ? 1.0f : 0.0f, x ? 1.0f : 0.0f, 0, 0); });
    // Alpha bytes follow the RGB mean, not the function's alpha of 0: green (0, 1, 0) gets 0x55
    // and black gets 0.
    EXPECT_EQ(Contents(texture, 0), (Bytes{0, 0, 0, 0, 0, 0xFF, 0, 0x55}));
    EXPECT_EQ(Contents(texture, 1), (Bytes{0, 0, 0xFF, 0x55}));
    // An empty function throws; the level is neither left locked nor held.
    EXPECT_THROW(FillTextureByFormat(texture, ColourFunction()), std::bad_function_call);
    D3DLOCKED_RECT relock{};
    // Locking level 0 again succeeds only if the throw left the level unlocked.
    EXPECT_EQ(texture->LockRect(0, &relock, nullptr, 0), D3D_OK);
    texture->UnlockRect(0);
    texture->Release();
    // The fake device reports no remaining objects, so the throw kept no surface reference.
    EXPECT_TRUE(device.LiveObjects().empty());

    IDirect3DSurface9* surface = nullptr;
    ASSERT_EQ(device.CreateOffscreenPlainSurface(1, 1, D3DFMT_A4R4G4B4, D3DPOOL_SYSTEMMEM, &surface, nullptr), D3D_OK);
    // Unlike the texture fills, FillSurface takes alpha from the colour. Alpha 0.5 * 15 truncates
    // to 7 and red is 15, so the A4R4G4B4 word is 0x7F00.
    EXPECT_EQ(FillSurface(surface, D3DXCOLOR(1, 0, 0, 0.5f)), D3D_OK);
    D3DLOCKED_RECT locked{};
    surface->LockRect(&locked, nullptr, 0);
    EXPECT_EQ(*static_cast<const WORD*>(locked.pBits), 0x7F00);
    surface->UnlockRect();
    surface->Release();

    // X8R8G8B8 takes the brightness into its X byte; a 1-bit alpha is set for white only.
    IDirect3DTexture9* opaque = MakeTexture(device, 2, 1, D3DFMT_X8R8G8B8);
    SetContents(opaque, {0xFF, 0xFF, 0xFF, 0x00, 0x30, 0x60, 0x90, 0xFF});
    SetAlphaFromLuminance(opaque);
    // The second texel's X byte becomes 0x60, the mean of 0x30, 0x60 and 0x90; the white texel
    // gets 0xFF.
    EXPECT_EQ(Contents(opaque), (Bytes{0xFF, 0xFF, 0xFF, 0xFF, 0x30, 0x60, 0x90, 0x60}));
    opaque->Release();
    IDirect3DTexture9* oneBit = MakeTexture(device, 2, 1, D3DFMT_A1R5G5B5);
    SetContents(oneBit, {0xFF, 0x7F, 0xEF, 0x7D});
    SetAlphaFromLuminance(oneBit);
    // 0x7FFF is white with the alpha bit clear and gains 0x8000; 0x7DEF is not white and stays
    // unchanged.
    EXPECT_EQ(Contents(oneBit), (Bytes{0xFF, 0xFF, 0xEF, 0x7D}));
    oneBit->Release();
    IDirect3DTexture9* noAlpha = MakeTexture(device, 1, 1, D3DFMT_R5G6B5);
    SetContents(noAlpha, {0x34, 0x12});
    SetAlphaFromLuminance(noAlpha);
    // R5G6B5 has no alpha field, so the texel is unchanged.
    EXPECT_EQ(Contents(noAlpha), (Bytes{0x34, 0x12}));
    noAlpha->Release();
}

TEST(TextureUtils, CopyTextureLevels)
{
    CFakeDevice device;
    // Equal sizes: colour converted, destination alpha kept.
    IDirect3DTexture9* source = MakeTexture(device, 2, 1, D3DFMT_R5G6B5);
    IDirect3DTexture9* dest = MakeTexture(device, 2, 1, D3DFMT_A8R8G8B8);
    SetContents(source, {0x00, 0xF8, 0x1F, 0x00});
    SetContents(dest, {0, 0, 0, 0x11, 0, 0, 0, 0x22});
    EXPECT_TRUE(CopyTextureLevels(dest, source));
    // 0xF800 is pure red in R5G6B5 and becomes bytes 0, 0, 0xFF; 0x001F is pure blue and becomes
    // 0xFF, 0, 0. The alpha bytes 0x11 and 0x22 survive.
    EXPECT_EQ(Contents(dest), (Bytes{0, 0, 0xFF, 0x11, 0xFF, 0, 0, 0x22}));
    source->Release();
    dest->Release();

    // A larger source: the top-left part of each level pair is copied, the answer is false.
    IDirect3DTexture9* big = MakeTexture(device, 8, 8, D3DFMT_X8R8G8B8, 0);
    IDirect3DTexture9* small = MakeTexture(device, 4, 4, D3DFMT_X8R8G8B8, 0);
    Bytes pattern(8 * 8 * 4);
    for (size_t i = 0; i < pattern.size(); ++i)
        pattern[i] = BYTE(i % 4 == 3 ? 0 : i);
    SetContents(big, pattern);
    EXPECT_FALSE(CopyTextureLevels(small, big));
    const Bytes copied = Contents(small);
    // Compares the top-left 4x4 block of the source's level 0 with the whole of the destination's
    // level 0.
    for (UINT y = 0; y < 4; ++y)
        for (UINT x = 0; x < 4; ++x)
            for (UINT c = 0; c < 3; ++c)
                EXPECT_EQ(copied[(y * 4 + x) * 4 + c], pattern[(y * 8 + x) * 4 + c]);
    big->Release();
    small->Release();

    // A DXT source is refused with its log line.
    LogCapture log;
    IDirect3DTexture9* dxt = MakeTexture(device, 4, 4, D3DFMT_DXT5);
    IDirect3DTexture9* target = MakeTexture(device, 4, 4, D3DFMT_A8R8G8B8);
    EXPECT_FALSE(CopyTextureLevels(target, dxt));
    EXPECT_EQ(log.Text(), "FAILED to read info from DXT texture!\n");
    // The destination keeps its zeroed contents: 4x4 texels of 4 bytes each.
    EXPECT_EQ(Contents(target), Bytes(64, 0));
    dxt->Release();

    // A source that fails to lock releases the destination's lock.
    IDirect3DTexture9* other = MakeTexture(device, 4, 4, D3DFMT_A8R8G8B8);
    IDirect3DSurface9* to = nullptr;
    IDirect3DSurface9* from = nullptr;
    target->GetSurfaceLevel(0, &to);
    other->GetSurfaceLevel(0, &from);
    D3DLOCKED_RECT held{};
    // Holding the source surface's lock makes the lock inside CopySurfaceConvert fail.
    ASSERT_EQ(from->LockRect(&held, nullptr, 0), D3D_OK);  // already locked: the copy's lock fails
    LogCapture lockLog;
    EXPECT_FALSE(CopySurfaceConvert(to, from));
    EXPECT_EQ(lockLog.Text(), "FAILED to lock source texture!\n");
    from->UnlockRect();
    D3DLOCKED_RECT again{};
    // This relock succeeds only if CopySurfaceConvert unlocked the destination after the source
    // lock failed.
    EXPECT_EQ(to->LockRect(&again, nullptr, 0), D3D_OK);
    to->UnlockRect();
    to->Release();
    from->Release();
    other->Release();
    target->Release();
}

TEST(TextureUtils, ColourKeyClearsExactlyTheMatchingTexelsOfTheTopLevel)
{
    struct Case
    {
        D3DFORMAT format;
        D3DCOLOR colour;
        std::uint32_t texels[4];  // 2 x 2, rows in order
        std::uint32_t want[4];
        HRESULT result;
    };
    // The key is a 32-bit colour. For 16-bit formats it is cut to each channel's top bits with
    // full alpha, so a texel whose alpha bit or nibble is clear does not match.
    const Case cases[] = {
        // The same colour with another alpha is not the key.
        {D3DFMT_A8R8G8B8, 0xFFFF00FF, {0xFFFF00FF, 0x80FF00FF, 0xFF00FF00, 0xFFFF00FF},
         {0, 0x80FF00FF, 0xFF00FF00, 0}, S_OK},
        // Upper four bits per channel with full alpha: 0xF812F8 -> 0xFF1F.
        {D3DFMT_A4R4G4B4, 0x00F812F8, {0xFF1F, 0x7F1F, 0xFF2F, 0xFF1F},
         {0, 0x7F1F, 0xFF2F, 0}, S_OK},
        // Upper five bits per channel with the alpha bit: 0xF808F8 -> 0xFC3F.
        {D3DFMT_A1R5G5B5, 0x00F808F8, {0xFC3F, 0x7C3F, 0xFC1F, 0xFC3F},
         {0, 0x7C3F, 0xFC1F, 0}, S_OK},
        {D3DFMT_R5G6B5, 0x00000000, {0, 1, 2, 0}, {0, 1, 2, 0}, E_FAIL},
    };
    for (const Case& c : cases) {
        CFakeDevice device;
        IDirect3DTexture9* texture = MakeTexture(device, 2, 2, c.format, 2);
        ASSERT_NE(texture, nullptr);
        // Bytes per texel: 4 for A8R8G8B8 and 2 for the 16-bit formats.
        const UINT bytes = c.format == D3DFMT_A8R8G8B8 ? 4 : 2;
        Bytes level0(4 * bytes), level1(bytes);
        for (UINT i = 0; i < 4; ++i)
            std::memcpy(&level0[i * bytes], &c.texels[i], bytes);
        // Level 1 is 1x1 and gets the first texel, which matches the key in every S_OK case, so
        // unchanged contents show that level was skipped.
        std::memcpy(level1.data(), &c.texels[0], bytes);
        SetContents(texture, level0, 0);
        SetContents(texture, level1, 1);

        EXPECT_EQ(SetTextureColorKey(texture, c.colour), c.result) << c.format;
        const Bytes after = Contents(texture, 0);
        for (UINT i = 0; i < 4; ++i) {
            std::uint32_t texel = 0;
            std::memcpy(&texel, &after[i * bytes], bytes);
            EXPECT_EQ(texel, c.want[i]) << c.format << " texel " << i;
        }
        EXPECT_EQ(Contents(texture, 1), level1) << c.format << ": only the top level is keyed";
        texture->Release();
    }
    // A null texture also gives E_FAIL.
    EXPECT_EQ(SetTextureColorKey(nullptr, 0), E_FAIL);
}

} // namespace texture_utils_test
