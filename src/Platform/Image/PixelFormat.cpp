#include "Platform/Image/PixelFormat.h"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cmath>
#include <cstring>

namespace Platform {

namespace {

struct FormatDesc
{
    D3DFORMAT format;
    UINT bytesPerPixel;   // 0 for block formats
    UINT blockBytes;      // 0 for uncompressed formats
    bool hasAlpha;
};

constexpr FormatDesc kFormats[] = {
    {D3DFMT_A8R8G8B8, 4, 0, true},  {D3DFMT_X8R8G8B8, 4, 0, false}, {D3DFMT_R8G8B8, 3, 0, false},
    {D3DFMT_A8B8G8R8, 4, 0, true},  {D3DFMT_X8B8G8R8, 4, 0, false}, {D3DFMT_R5G6B5, 2, 0, false},
    {D3DFMT_X1R5G5B5, 2, 0, false}, {D3DFMT_A1R5G5B5, 2, 0, true},  {D3DFMT_A4R4G4B4, 2, 0, true},
    {D3DFMT_X4R4G4B4, 2, 0, false}, {D3DFMT_L8, 1, 0, false},       {D3DFMT_A8, 1, 0, true},
    {D3DFMT_A8L8, 2, 0, true},      {D3DFMT_R16F, 2, 0, false},     {D3DFMT_R32F, 4, 0, false},
    {D3DFMT_DXT1, 0, 8, true},      {D3DFMT_DXT2, 0, 16, true},     {D3DFMT_DXT3, 0, 16, true},
    {D3DFMT_DXT4, 0, 16, true},     {D3DFMT_DXT5, 0, 16, true},
};

const FormatDesc* Find(D3DFORMAT format)
{
    for (const FormatDesc& d : kFormats)
        if (d.format == format)
            return &d;
    return nullptr;
}

// Widening an n-bit channel to 8 bits repeats its top bits, so full scale
// stays full scale (31 -> 255, not 248).
inline std::uint32_t Expand5(std::uint32_t v) { return (v << 3) | (v >> 2); }
inline std::uint32_t Expand6(std::uint32_t v) { return (v << 2) | (v >> 4); }
inline std::uint32_t Expand4(std::uint32_t v) { return v * 17; }
inline std::uint32_t Narrow(std::uint32_t v8, std::uint32_t maxValue) { return (v8 * maxValue + 127) / 255; }

inline std::uint32_t Argb(std::uint32_t a, std::uint32_t r, std::uint32_t g, std::uint32_t b)
{
    return (a << 24) | (r << 16) | (g << 8) | b;
}

inline std::uint16_t Load16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
inline std::uint32_t Load32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
inline void Store16(std::uint8_t* p, std::uint32_t v)
{
    p[0] = std::uint8_t(v);
    p[1] = std::uint8_t(v >> 8);
}
inline void Store32(std::uint8_t* p, std::uint32_t v)
{
    Store16(p, v);
    Store16(p + 2, v >> 16);
}

inline std::uint32_t UnitToByte(float v)
{
    if (!(v > 0.0f))   // also catches NaN
        return 0;
    if (v >= 1.0f)
        return 255;
    return std::uint32_t(v * 255.0f + 0.5f);
}

inline std::uint32_t Luminance(std::uint32_t argb)
{
    std::uint32_t r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
    // Rec. 709 weights scaled to 1 << 16 (13933 + 46871 + 4732 = 65536).
    return (r * 13933 + g * 46871 + b * 4732 + 32768) >> 16;
}

} // namespace

bool IsKnownPixelFormat(D3DFORMAT format) { return Find(format) != nullptr; }

bool IsBlockCompressed(D3DFORMAT format)
{
    const FormatDesc* d = Find(format);
    return d && d->blockBytes != 0;
}

UINT BytesPerPixel(D3DFORMAT format)
{
    const FormatDesc* d = Find(format);
    return d ? d->bytesPerPixel : 0;
}

UINT BlockBytes(D3DFORMAT format)
{
    const FormatDesc* d = Find(format);
    return d ? d->blockBytes : 0;
}

bool FormatHasAlpha(D3DFORMAT format)
{
    const FormatDesc* d = Find(format);
    return d && d->hasAlpha;
}

UINT RowPitch(D3DFORMAT format, UINT width)
{
    const FormatDesc* d = Find(format);
    if (!d)
        return 0;
    return d->blockBytes ? ((width + 3) / 4) * d->blockBytes : width * d->bytesPerPixel;
}

UINT RowCount(D3DFORMAT format, UINT height)
{
    const FormatDesc* d = Find(format);
    if (!d)
        return 0;
    return d->blockBytes ? (height + 3) / 4 : height;
}

std::uint64_t LevelByteSize(D3DFORMAT format, UINT width, UINT height)
{
    const FormatDesc* d = Find(format);
    if (!d)
        return 0;
    if (d->blockBytes)
        return std::uint64_t((width + 3ull) / 4) * ((height + 3ull) / 4) * d->blockBytes;
    return std::uint64_t(width) * height * d->bytesPerPixel;
}

void ConvertRowToArgb(D3DFORMAT from, const std::uint8_t* in, std::uint32_t* out, UINT count)
{
    for (UINT i = 0; i < count; ++i) {
        std::uint32_t v;
        switch (from) {
        case D3DFMT_A8R8G8B8: v = Load32(in + 4 * i); break;
        case D3DFMT_X8R8G8B8: v = Load32(in + 4 * i) | 0xFF000000u; break;
        case D3DFMT_R8G8B8: {
            const std::uint8_t* p = in + 3 * i;
            v = Argb(255, p[2], p[1], p[0]);
            break;
        }
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8: {
            const std::uint8_t* p = in + 4 * i;
            v = Argb(from == D3DFMT_A8B8G8R8 ? p[3] : 255, p[0], p[1], p[2]);
            break;
        }
        case D3DFMT_R5G6B5: {
            std::uint32_t p = Load16(in + 2 * i);
            v = Argb(255, Expand5(p >> 11), Expand6((p >> 5) & 63), Expand5(p & 31));
            break;
        }
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            std::uint32_t p = Load16(in + 2 * i);
            std::uint32_t a = (from == D3DFMT_X1R5G5B5 || (p & 0x8000)) ? 255 : 0;
            v = Argb(a, Expand5((p >> 10) & 31), Expand5((p >> 5) & 31), Expand5(p & 31));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            std::uint32_t p = Load16(in + 2 * i);
            std::uint32_t a = from == D3DFMT_A4R4G4B4 ? Expand4(p >> 12) : 255;
            v = Argb(a, Expand4((p >> 8) & 15), Expand4((p >> 4) & 15), Expand4(p & 15));
            break;
        }
        case D3DFMT_L8: v = Argb(255, in[i], in[i], in[i]); break;
        case D3DFMT_A8: v = Argb(in[i], 0, 0, 0); break;
        case D3DFMT_A8L8: {
            const std::uint8_t* p = in + 2 * i;
            v = Argb(p[1], p[0], p[0], p[0]);
            break;
        }
        case D3DFMT_R16F: v = Argb(255, UnitToByte(HalfToFloat(Load16(in + 2 * i))), 255, 255); break;
        case D3DFMT_R32F: v = Argb(255, UnitToByte(std::bit_cast<float>(Load32(in + 4 * i))), 255, 255); break;
        default:
            assert(!"ConvertRowToArgb needs an uncompressed known format");
            v = 0;
            break;
        }
        out[i] = v;
    }
}

void ConvertRowFromArgb(D3DFORMAT to, const std::uint32_t* in, std::uint8_t* out, UINT count)
{
    for (UINT i = 0; i < count; ++i) {
        const std::uint32_t v = in[i];
        const std::uint32_t a = v >> 24, r = (v >> 16) & 0xFF, g = (v >> 8) & 0xFF, b = v & 0xFF;
        switch (to) {
        case D3DFMT_A8R8G8B8: Store32(out + 4 * i, v); break;
        case D3DFMT_X8R8G8B8: Store32(out + 4 * i, v | 0xFF000000u); break;
        case D3DFMT_R8G8B8:
            out[3 * i] = std::uint8_t(b);
            out[3 * i + 1] = std::uint8_t(g);
            out[3 * i + 2] = std::uint8_t(r);
            break;
        case D3DFMT_A8B8G8R8:
        case D3DFMT_X8B8G8R8:
            Store32(out + 4 * i, Argb(to == D3DFMT_A8B8G8R8 ? a : 255, b, g, r));
            break;
        case D3DFMT_R5G6B5: Store16(out + 2 * i, (Narrow(r, 31) << 11) | (Narrow(g, 63) << 5) | Narrow(b, 31)); break;
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5: {
            std::uint32_t top = (to == D3DFMT_X1R5G5B5 || a >= 128) ? 0x8000 : 0;
            Store16(out + 2 * i, top | (Narrow(r, 31) << 10) | (Narrow(g, 31) << 5) | Narrow(b, 31));
            break;
        }
        case D3DFMT_A4R4G4B4:
        case D3DFMT_X4R4G4B4: {
            std::uint32_t top = to == D3DFMT_A4R4G4B4 ? Narrow(a, 15) : 15;
            Store16(out + 2 * i, (top << 12) | (Narrow(r, 15) << 8) | (Narrow(g, 15) << 4) | Narrow(b, 15));
            break;
        }
        case D3DFMT_L8: out[i] = std::uint8_t(Luminance(v)); break;
        case D3DFMT_A8: out[i] = std::uint8_t(a); break;
        case D3DFMT_A8L8:
            out[2 * i] = std::uint8_t(Luminance(v));
            out[2 * i + 1] = std::uint8_t(a);
            break;
        case D3DFMT_R16F: Store16(out + 2 * i, FloatToHalf(float(r) / 255.0f)); break;
        case D3DFMT_R32F: Store32(out + 4 * i, std::bit_cast<std::uint32_t>(float(r) / 255.0f)); break;
        default: assert(!"ConvertRowFromArgb needs an uncompressed known format"); break;
        }
    }
}

bool ConvertImage(const Image& source, D3DFORMAT to, Image& out, std::string& error)
{
    if (!IsKnownPixelFormat(source.format) || !IsKnownPixelFormat(to)) {
        error = "Image: unsupported pixel format conversion";
        return false;
    }
    if (IsBlockCompressed(to)) {
        error = "Image: cannot encode block-compressed formats";
        return false;
    }
    Image result = Image::Create(to, source.width, source.height, source.mipLevels, source.faces);
    std::vector<std::uint32_t> argb;
    for (std::size_t i = 0; i < source.levels.size(); ++i) {
        const ImageLevel& in = source.levels[i];
        ImageLevel& dst = result.levels[i];
        if (IsBlockCompressed(source.format)) {
            argb.resize(std::size_t(in.width) * in.height);
            DecodeDxtLevel(source.format, in, argb.data());
            for (UINT y = 0; y < dst.height; ++y)
                ConvertRowFromArgb(to, argb.data() + std::size_t(y) * dst.width, dst.Row(y), dst.width);
        } else if (source.format == D3DFMT_A8R8G8B8 && to == D3DFMT_A8R8G8B8 && in.bytes.size() == dst.bytes.size()) {
            dst.bytes = in.bytes;  // the conversion would give the same bytes
        } else {
            // Row by row: a whole level in between would be one more copy of it.
            argb.resize(in.width);
            for (UINT y = 0; y < in.height; ++y) {
                ConvertRowToArgb(source.format, in.Row(y), argb.data(), in.width);
                ConvertRowFromArgb(to, argb.data(), dst.Row(y), dst.width);
            }
        }
    }
    out = std::move(result);
    return true;
}

std::uint16_t FloatToHalf(float value)
{
    const std::uint32_t f = std::bit_cast<std::uint32_t>(value);
    const std::uint32_t sign = (f >> 16) & 0x8000;
    const std::uint32_t exponent = (f >> 23) & 0xFF;
    std::uint32_t mantissa = f & 0x7FFFFF;
    if (exponent == 255)
        return std::uint16_t(sign | 0x7C00 | (mantissa ? 0x200 : 0));
    const int e = int(exponent) - 127 + 15;
    if (e >= 31)
        return std::uint16_t(sign | 0x7C00);
    std::uint32_t h;
    std::uint32_t remainder, halfway;
    if (e <= 0) {
        // Subnormal half: shift the full significand down into 10 bits.
        if (e < -10)
            return std::uint16_t(sign);
        mantissa |= 0x800000;
        const int shift = 14 - e;
        h = mantissa >> shift;
        remainder = mantissa & ((1u << shift) - 1);
        halfway = 1u << (shift - 1);
    } else {
        h = (std::uint32_t(e) << 10) | (mantissa >> 13);
        remainder = mantissa & 0x1FFF;
        halfway = 0x1000;
    }
    // A carry out of the mantissa correctly bumps the exponent (up to infinity).
    if (remainder > halfway || (remainder == halfway && (h & 1)))
        ++h;
    return std::uint16_t(sign | h);
}

float HalfToFloat(std::uint16_t value)
{
    const std::uint32_t sign = std::uint32_t(value & 0x8000) << 16;
    const std::uint32_t exponent = (value >> 10) & 0x1F;
    const std::uint32_t mantissa = value & 0x3FF;
    if (exponent == 0) {
        const float magnitude = std::ldexp(float(mantissa), -24);
        return sign ? -magnitude : magnitude;
    }
    const std::uint32_t bits =
        exponent == 31 ? (sign | 0x7F800000u | (mantissa << 13)) : (sign | ((exponent + 112) << 23) | (mantissa << 13));
    return std::bit_cast<float>(bits);
}

} // namespace Platform
