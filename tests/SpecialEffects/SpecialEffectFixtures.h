// Small helpers shared by the special-effect tests.
#pragma once

#include <cstdint>
#include <string>

namespace SpecialEffectTest {

// An uncompressed 24-bit BMP of one colour (rows bottom-up; widths that are
// multiples of 4 need no row padding).
inline std::string MakeBmp(int width, int height, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    std::string bytes;
    auto put = [&bytes](std::uint32_t value, int count) {
        for (int i = 0; i < count; ++i)
            bytes.push_back(char((value >> (8 * i)) & 0xFF));
    };
    const std::uint32_t pixelBytes = std::uint32_t(width * height * 3);
    bytes += "BM";
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);
    put(40, 4);
    put(std::uint32_t(width), 4);
    put(std::uint32_t(height), 4);
    put(1, 2);
    put(24, 2);
    put(0, 4);
    put(pixelBytes, 4);
    put(2835, 4);
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    for (int i = 0; i < width * height; ++i) {
        bytes.push_back(char(b));
        bytes.push_back(char(g));
        bytes.push_back(char(r));
    }
    return bytes;
}

} // namespace SpecialEffectTest
