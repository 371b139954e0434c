/*
 * Loads PackedFont from hand-built block font files and shipped resources, checking glyph metrics,
 * texture coordinates, kerning, code-page mapping, rejection of damaged data and the texture's
 * lifetime. The fixture supplies a fake device and the cache, so texture creation and release show
 * up as live device objects and as loaded texture memory. A load either replaces the whole font or
 * logs a reason under "PackedFont: memory: " and keeps the previous glyphs and texture.
 */
#include "Graphics/PackedFont.h"
#include "Graphics/ProcessCacheTest.h"
#include "support/FontFixtures.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace packed_font_test {

using namespace TestSupport;

namespace {

using PackedFontTest = ProcessCacheTest;
using Bytes = std::vector<unsigned char>;

bool Load(PackedFont& font, const Bytes& data, unsigned codePage = Platform::kCodePageWestern)
{
    return font.LoadFromMemory(data.data(), data.size(), codePage);
}

// Little-endian, so 1000 at offset 24 becomes the bytes E8 03 00 00.
void PutU32(Bytes& data, std::size_t at, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        data[at + std::size_t(i)] = static_cast<unsigned char>(v >> (8 * i));
}

std::size_t LiveTextures(const CFakeDevice& device)
{
    std::size_t n = 0;
    for (const std::string& label : device.LiveObjects())
        n += label.rfind("Texture", 0) == 0;
    return n;
}

} // namespace

TEST(PackedFontColor, ChannelsBecomeBytes)
{
    // Channels are scaled by 255 and rounded: 0.5 gives 127.5, stored as 0x80; bytes are packed
    // alpha, red, green, blue.
    EXPECT_EQ(ColorToD3DColor(D3DXCOLOR(1.0f, 0.5f, 0.0f, 1.0f)), 0xFFFF8000u);
    // Out-of-range channels clamp, 2 to FF and -1 to 00, while 0.2 gives 51, 0x33.
    EXPECT_EQ(ColorToD3DColor(D3DXCOLOR(2.0f, -1.0f, 0.2f, 0.0f)), 0x00FF0033u);
    EXPECT_EQ(ColorToD3DColor(D3DXCOLOR(std::numeric_limits<float>::quiet_NaN(), 0, 0, 1)), 0xFF000000u);
}

TEST_F(PackedFontTest, LoadsGlyphsKerningAndTexture)
{
    PackedFont font;
    EXPECT_FALSE(font.GetGlyph('A').m_bValid);
    EXPECT_EQ(font.GetTexture(), nullptr);

    const UINT loadedBefore = m_pCache->GetLoadedTextureMemory();
    ASSERT_TRUE(Load(font, BlockFontFile(SampleBlockFont())));
    EXPECT_EQ(font.GetLineHeight(), 16);
    const PackedFont::Glyph& a = font.GetGlyph('A');
    ASSERT_TRUE(a.m_bValid);
    EXPECT_EQ(a.m_Width, 8.0f);
    EXPECT_EQ(a.m_Height, 12.0f);
    EXPECT_EQ(a.m_XOffset, 1.0f);
    EXPECT_EQ(a.m_YOffset, 2.0f);
    EXPECT_EQ(a.m_XAdvance, 10.0f);
    // Texture-space size is the glyph size over the 64 by 32 image: 8/64 and 12/32.
    EXPECT_FLOAT_EQ(a.m_DU, 8.0f / 64.0f);
    EXPECT_FLOAT_EQ(a.m_DV, 12.0f / 32.0f);
    const PackedFont::Glyph& b = font.GetGlyph('B');
    // Corners 0 and 3 share B's left edge at x 12/64; corner 2 is the far corner at (18/64,
    // 12/32).
    EXPECT_FLOAT_EQ(b.m_TexCoords[0].x, 12.0f / 64.0f);
    EXPECT_FLOAT_EQ(b.m_TexCoords[2].x, 18.0f / 64.0f);
    EXPECT_FLOAT_EQ(b.m_TexCoords[2].y, 12.0f / 32.0f);
    EXPECT_FLOAT_EQ(b.m_TexCoords[3].x, 12.0f / 64.0f);
    EXPECT_EQ(a.m_Kerning.at('B'), -2);
    EXPECT_EQ(a.m_Kerning.at('C'), 3);
    EXPECT_FALSE(font.GetGlyph('D').m_bValid);
    EXPECT_EQ(font.GetKerningRecords().size(), 2u);
    ASSERT_NE(font.GetTexture(), nullptr);
    // The 64 by 32 image at 4 bytes per pixel adds 8192 bytes.
    EXPECT_EQ(m_pCache->GetLoadedTextureMemory(), loadedBefore + 64 * 32 * 4);

    // A second load replaces the font and gives the first texture back.
    Fnt0Font other = SampleBlockFont();
    other.glyphs.resize(1);
    other.kernings.clear();
    ASSERT_TRUE(Load(font, BlockFontFile(other)));
    EXPECT_FALSE(font.GetGlyph('B').m_bValid);
    EXPECT_TRUE(font.GetGlyph('A').m_Kerning.empty());
    // One live texture and an unchanged memory count show the first texture was released.
    EXPECT_EQ(LiveTextures(m_Device), 1u);
    EXPECT_EQ(m_pCache->GetLoadedTextureMemory(), loadedBefore + 64 * 32 * 4);
}

TEST_F(PackedFontTest, CodesBecomeBytesOfTheFontsCodePage)
{
    Fnt0Font font = SampleBlockFont();
    font.encoding = kFnt0EncodingUtf16;
    font.glyphs[0].code = 0x00E9;  // é
    font.glyphs[1].code = 0x0416;  // Ж
    font.glyphs[2].code = 0x4E00;  // in neither code page
    font.kernings = {{u'é', u'Ж', 5}};

    PackedFont western;
    LogCapture log;
    ASSERT_TRUE(Load(western, BlockFontFile(font), Platform::kCodePageWestern));
    EXPECT_TRUE(western.GetGlyph(0xE9).m_bValid);
    EXPECT_FALSE(western.GetGlyph('?').m_bValid);  // unmappable codes do not land on "?"
    // Three codes fail in 1252: the glyphs Ж and 0x4E00, and Ж again as the second code of the
    // kerning pair.
    EXPECT_NE(log.Text().find("PackedFont: memory: 3 glyph or kerning codes have no character in code page 1252"),
              std::string::npos)
        << log.Text();

    PackedFont cyrillic;
    ASSERT_TRUE(Load(cyrillic, BlockFontFile(font), Platform::kCodePageCyrillic));
    EXPECT_TRUE(cyrillic.GetGlyph(0xC6).m_bValid);
    // In 1251 Ж maps to byte 0xC6, while é has no byte there.
    EXPECT_FALSE(cyrillic.GetGlyph(0xE9).m_bValid);

    // Byte codes use the low byte only; kerning codes are UTF-16 whatever the encoding.
    font.encoding = kFnt0EncodingBytes;
    // Byte encoding keeps only the low byte 0x41, the code of 'A'.
    font.glyphs[0].code = 0x141;
    font.kernings = {{u'é', u'A', 4}};
    PackedFont bytes;
    ASSERT_TRUE(Load(bytes, BlockFontFile(font)));
    EXPECT_TRUE(bytes.GetGlyph('A').m_bValid);
    EXPECT_EQ(bytes.GetGlyph(0xE9).m_Kerning.at('A'), 4);
}

TEST_F(PackedFontTest, DuplicateCodesAndEmptyFonts)
{
    Fnt0Font font = SampleBlockFont();
    font.glyphs[1].code = 'A';
    PackedFont twice;
    ASSERT_TRUE(Load(twice, BlockFontFile(font)));
    // The later record wins whole: its size and its own cell.
    EXPECT_EQ(twice.GetGlyph('A').m_Width, 6.0f);
    EXPECT_FLOAT_EQ(twice.GetGlyph('A').m_TexCoords[0].x, 12.0f / 64.0f);

    font.glyphs.clear();
    font.kernings.clear();
    PackedFont empty;
    ASSERT_TRUE(Load(empty, BlockFontFile(font)));
    EXPECT_TRUE(empty.IsLoaded());
    for (int c = 0; c < 256; ++c)
        EXPECT_FALSE(empty.GetGlyph(static_cast<unsigned char>(c)).m_bValid);
    EXPECT_NE(empty.GetTexture(), nullptr);
}

TEST_F(PackedFontTest, BrokenDataIsLoggedAndLeavesTheFontAsItWas)
{
    const Bytes good = BlockFontFile(SampleBlockFont());
    // A 32-byte header and three 32-byte glyph records put the kernings at 128; two 8-byte kerning
    // records put the image at 144.
    const std::size_t kerningsAt = 32 + 3 * 32;
    const std::size_t imageAt = kerningsAt + 2 * 8;
    struct Case
    {
        const char* what;
        Bytes data;
        const char* reason;
    };
    auto patched = [&](std::size_t at, std::uint32_t value) {
        Bytes data = good;
        PutU32(data, at, value);
        return data;
    };
    Bytes garbageImage = good;
    garbageImage[imageAt + 2] = 77;  // not an image type any reader knows
    // Patched header offsets: 0 magic, 12 width, 20 image size, 24 glyph count, 28 kerning count.
    // 0xFFFFFFFF records of 32 bytes do not fit in 32 bits, and an image size equal to the whole
    // file exceeds what follows the header.
    const Case cases[] = {
        {"short header", Bytes(good.begin(), good.begin() + 31), "shorter than the 32-byte header"},
        {"magic", patched(0, 0x31746E66), "does not start with"},
        {"glyph count", patched(24, 1000), "glyph records"},
        {"huge glyph count", patched(24, 0xFFFFFFFF), "glyph records"},
        {"kerning count", patched(28, 0x10000000), "kerning records"},
        {"cut kernings", Bytes(good.begin(), good.begin() + std::ptrdiff_t(kerningsAt + 4)), "kerning records"},
        {"image size", patched(20, std::uint32_t(good.size())), "image bytes"},
        {"zero width", patched(12, 0), "not positive"},
        {"garbage image", garbageImage, "cannot be read"},
    };
    PackedFont font;
    // Every failing case must leave this load untouched: glyph C stays valid and the texture
    // pointer stays the same.
    ASSERT_TRUE(Load(font, good));
    IDirect3DTexture9* texture = font.GetTexture();
    for (const Case& c : cases) {
        LogCapture log;
        EXPECT_FALSE(Load(font, c.data)) << c.what;
        EXPECT_NE(log.Text().find("PackedFont: memory: "), std::string::npos) << c.what << ": " << log.Text();
        EXPECT_NE(log.Text().find(c.reason), std::string::npos) << c.what << ": " << log.Text();
        EXPECT_TRUE(font.GetGlyph('C').m_bValid) << c.what;
        EXPECT_EQ(font.GetTexture(), texture) << c.what;
    }
    LogCapture log;
    EXPECT_FALSE(font.LoadFromMemory(nullptr, 100));
    EXPECT_NE(log.Text().find("PackedFont: memory: no data"), std::string::npos);
}

TEST_F(PackedFontTest, FilesAndResourcesAreFoundWithoutRegardToCase)
{
    TempDir dir;
    const Bytes data = BlockFontFile(SampleBlockFont());
    dir.Write("fonts/smallfont.fnt", std::string(data.begin(), data.end()));
    PackedFont font;
    // The file was written in lower case under "fonts"; the mixed-case name with a backslash
    // separator still finds it.
    EXPECT_TRUE(font.LoadFromFile((dir.Path() / "Fonts\\SmallFont.fnt").string()));
    EXPECT_TRUE(font.GetGlyph('B').m_bValid);

    LogCapture log;
    EXPECT_FALSE(font.LoadFromFile((dir.Path() / "NewFont.fnt").string()));
    // A missing file returns false without logging.
    EXPECT_EQ(log.Text(), "");  // a missing file is the caller's to report

    PackedFont shipped;
    ASSERT_TRUE(shipped.LoadFromResource("newfont.fnt"));
    EXPECT_EQ(shipped.GetLineHeight(), 43);
    EXPECT_TRUE(shipped.GetGlyph('W').m_bValid);
    PackedFont russian;
    ASSERT_TRUE(russian.LoadFromResource("RusFont.fnt", Platform::kCodePageCyrillic));
    EXPECT_TRUE(russian.GetGlyph(0xC6).m_bValid);  // Ж
    EXPECT_FALSE(shipped.LoadFromResource("nosuchfont.fnt"));
}

TEST(PackedFontWithoutDevice, TheTextureWaitsForADevice)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    // No fixture here, so the cache must start without a device.
    ASSERT_EQ(cache->GetDevice(), nullptr);
    PackedFont font;
    const Bytes data = BlockFontFile(SampleBlockFont());
    ASSERT_TRUE(font.LoadFromMemory(data.data(), data.size()));
    EXPECT_TRUE(font.GetGlyph('A').m_bValid);
    EXPECT_EQ(font.GetTexture(), nullptr);

    CFakeDevice device;
    cache->SetDevice(&device);
    // Attaching a device is enough for the texture to appear on the next GetTexture.
    EXPECT_NE(font.GetTexture(), nullptr);
    font.LoadFromMemory(data.data(), 10);  // refused; keeps the texture
    EXPECT_NE(font.GetTexture(), nullptr);
    // The temporary's texture is released when it is destroyed, leaving only the font's own.
    PackedFont().LoadFromMemory(data.data(), data.size());  // made and released at once
    EXPECT_EQ(LiveTextures(device), 1u);
    // Detaching the device leaves the singleton as the test found it.
    cache->SetDevice(nullptr);
}

} // namespace packed_font_test
