// libFuzzer target: arbitrary bytes as a packed font, loaded as the program
// loads one (no device yet, so the glyph image is decoded and kept), in the
// Western or the Cyrillic code page, and every glyph and kerning pair read.
#include "FuzzSupport.h"

#include "Graphics/PackedFont.h"

#include <cmath>

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    Fuzz::QuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // The code page comes from the input's length, so that the font bytes
    // stay the file the writer made.
    const unsigned codePage = size % 2 ? Platform::kCodePageCyrillic : Platform::kCodePageWestern;
    PackedFont font;
    if (!font.LoadFromMemory(data, size, codePage, "fuzz.fnt"))
        return 0;
    std::uint64_t sum = 0;
    for (std::size_t c = 0; c < PackedFont::kGlyphCount; ++c) {
        const PackedFont::Glyph& glyph = font.GetGlyph(static_cast<unsigned char>(c));
        if (!glyph.m_bValid)
            continue;
        sum += static_cast<std::uint64_t>(std::isfinite(glyph.m_DU + glyph.m_DV + glyph.m_XAdvance));
        for (const auto& [next, adjustment] : glyph.m_Kerning)
            // Adjustments take any 32-bit value; only their sum is wanted.
            sum += static_cast<std::uint64_t>(next) + static_cast<std::uint64_t>(static_cast<std::int64_t>(adjustment));
    }
    Fuzz::Consume(sum);
    return 0;
}
