#include "Platform/Image/ImageFilter.h"

#include "Platform/Image/PixelFormat.h"

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>
#include <vector>

namespace Platform {

namespace {

// Runs work(first, last) over [0, count) in slices on the cores this process
// may use, when the job is large enough to repay starting threads: a large
// texture's levels are the bulk of a scene load, and that load is otherwise
// one core's work.
template <class Work>
void ForRows(UINT count, std::size_t pixels, const Work& work)
{
    constexpr std::size_t kPixelsPerThread = 1u << 17;
    static const unsigned cores = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        const int n = sched_getaffinity(0, sizeof(set), &set) == 0 ? CPU_COUNT(&set) : 1;
        return unsigned(std::clamp(n, 1, 16));
    }();
    const unsigned threads =
        unsigned(std::min<std::size_t>({cores, std::size_t(count), std::max<std::size_t>(1, pixels / kPixelsPerThread)}));
    if (threads <= 1) {
        work(0u, count);
        return;
    }
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    const auto sliceStart = [&](unsigned i) { return UINT(std::uint64_t(count) * i / threads); };
    for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back([&work, first = sliceStart(i), last = sliceStart(i + 1)] { work(first, last); });
    work(0u, sliceStart(1));
    for (std::thread& helper : helpers)
        helper.join();
}

struct Tap
{
    UINT index;
    float weight;
};

// The source taps of every destination position along one axis. Every filter
// is separable, so a 2D resample is one pass per axis with these lists.
using AxisTaps = std::vector<std::vector<Tap>>;

void AddTap(std::vector<Tap>& taps, long long index, UINT size, float weight)
{
    if (weight <= 0.0f)
        return;
    taps.push_back({UINT(std::clamp<long long>(index, 0, size - 1)), weight});
}

AxisTaps BuildTaps(UINT sourceSize, UINT destSize, ImageFilter filter)
{
    const double scale = double(sourceSize) / destSize;
    AxisTaps axis(destSize);
    for (UINT o = 0; o < destSize; ++o) {
        std::vector<Tap>& taps = axis[o];
        const double centre = (o + 0.5) * scale;
        switch (filter) {
        case ImageFilter::Point: AddTap(taps, (long long)std::floor(centre), sourceSize, 1.0f); break;
        case ImageFilter::Linear: {
            const double c = centre - 0.5;
            const double first = std::floor(c);
            const float f = float(c - first);
            AddTap(taps, (long long)first, sourceSize, 1.0f - f);
            AddTap(taps, (long long)first + 1, sourceSize, f);
            break;
        }
        case ImageFilter::Triangle: {
            const double radius = std::max(1.0, scale);
            for (long long i = (long long)std::floor(centre - radius); i <= (long long)std::ceil(centre + radius); ++i)
                AddTap(taps, i, sourceSize, float(1.0 - std::fabs(i + 0.5 - centre) / radius));
            break;
        }
        case ImageFilter::Box: {
            const double lo = o * scale, hi = (o + 1) * scale;
            for (long long i = (long long)std::floor(lo); i < (long long)std::ceil(hi); ++i)
                AddTap(taps, i, sourceSize, float(std::min(hi, i + 1.0) - std::max(lo, double(i))));
            break;
        }
        }
        if (taps.empty())
            AddTap(taps, (long long)std::floor(centre), sourceSize, 1.0f);
        float total = 0.0f;
        for (const Tap& t : taps)
            total += t.weight;
        for (Tap& t : taps)
            t.weight /= total;
    }
    return axis;
}

// The area average of a 2:1 (or 1:1 on an axis of one pixel) reduction,
// in integers. For these sizes the box filter's weights are halves, so the
// float path below computes exactly (sum + n/2) / n; this gives the same
// values without its float buffer, which for a large level was several times
// the level's own size and most of a texture load's time.
bool IsBoxHalving(UINT sw, UINT sh, UINT dw, UINT dh, ImageFilter filter)
{
    const auto axis = [](UINT s, UINT d) { return s == 2 * d || (s == 1 && d == 1); };
    return filter == ImageFilter::Box && axis(sw, dw) && axis(sh, dh);
}

void HalveArgbBox(const std::uint32_t* source, UINT sw, UINT sh, std::uint32_t* dest, UINT dw, UINT dh)
{
    const UINT stepX = sw / dw, stepY = sh / dh;
    const UINT shift = (stepX - 1) + (stepY - 1);  // log2 of the pixels averaged
    const std::uint32_t round = (1u << shift) >> 1;
    ForRows(dh, std::size_t(sw) * sh, [&](UINT firstRow, UINT lastRow) {
        for (UINT y = firstRow; y < lastRow; ++y) {
            const std::uint32_t* top = source + std::size_t(y) * stepY * sw;
            const std::uint32_t* bottom = top + std::size_t(stepY - 1) * sw;
            for (UINT x = 0; x < dw; ++x) {
                const UINT left = x * stepX, right = left + stepX - 1;
                const std::uint32_t p[4] = {top[left], top[right], bottom[left], bottom[right]};
                const UINT count = stepX * stepY;  // 1, 2 or 4 distinct pixels
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c) {
                    std::uint32_t sum = 0;
                    if (count == 4)
                        sum = ((p[0] >> (8 * c)) & 0xFF) + ((p[1] >> (8 * c)) & 0xFF) + ((p[2] >> (8 * c)) & 0xFF) +
                              ((p[3] >> (8 * c)) & 0xFF);
                    else if (count == 2)
                        sum = ((p[0] >> (8 * c)) & 0xFF) + ((p[3] >> (8 * c)) & 0xFF);
                    else
                        sum = (p[0] >> (8 * c)) & 0xFF;
                    out |= ((sum + round) >> shift) << (8 * c);
                }
                dest[std::size_t(y) * dw + x] = out;
            }
        }
    });
}

// Resamples A8R8G8B8 pixels: rows first into a float buffer, then columns.
void ResampleArgb(const std::uint32_t* source, UINT sw, UINT sh, std::uint32_t* dest, UINT dw, UINT dh, ImageFilter filter)
{
    if (IsBoxHalving(sw, sh, dw, dh, filter)) {
        HalveArgbBox(source, sw, sh, dest, dw, dh);
        return;
    }
    const AxisTaps across = BuildTaps(sw, dw, filter);
    const AxisTaps down = BuildTaps(sh, dh, filter);
    // Left unset here: each slice clears its own rows, so the clearing (and
    // the first touch of the memory) is spread over the threads too.
    const std::unique_ptr<float[]> rows(new float[std::size_t(dw) * sh * 4]);
    ForRows(sh, std::size_t(dw) * sh, [&](UINT firstRow, UINT lastRow) {
        std::fill(rows.get() + std::size_t(firstRow) * dw * 4, rows.get() + std::size_t(lastRow) * dw * 4, 0.0f);
        for (UINT y = firstRow; y < lastRow; ++y)
            for (UINT x = 0; x < dw; ++x) {
                float* acc = &rows[(std::size_t(y) * dw + x) * 4];
                for (const Tap& t : across[x]) {
                    const std::uint32_t p = source[std::size_t(y) * sw + t.index];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += t.weight * float((p >> (8 * c)) & 0xFF);
                }
            }
    });
    ForRows(dh, std::size_t(dw) * dh, [&](UINT firstRow, UINT lastRow) {
        for (UINT y = firstRow; y < lastRow; ++y)
            for (UINT x = 0; x < dw; ++x) {
                float acc[4] = {};
                for (const Tap& t : down[y]) {
                    const float* p = &rows[(std::size_t(t.index) * dw + x) * 4];
                    for (int c = 0; c < 4; ++c)
                        acc[c] += t.weight * p[c];
                }
                std::uint32_t out = 0;
                for (int c = 0; c < 4; ++c)
                    out |= std::uint32_t(std::clamp(acc[c] + 0.5f, 0.0f, 255.0f)) << (8 * c);
                dest[std::size_t(y) * dw + x] = out;
            }
    });
}

std::vector<std::uint32_t> LevelToArgb(D3DFORMAT format, const ImageLevel& level)
{
    std::vector<std::uint32_t> argb(std::size_t(level.width) * level.height);
    if (IsBlockCompressed(format)) {
        DecodeDxtLevel(format, level, argb.data());
    } else {
        for (UINT y = 0; y < level.height; ++y)
            ConvertRowToArgb(format, level.Row(y), argb.data() + std::size_t(y) * level.width, level.width);
    }
    return argb;
}

void ArgbToLevel(const std::vector<std::uint32_t>& argb, D3DFORMAT format, ImageLevel& level)
{
    for (UINT y = 0; y < level.height; ++y)
        ConvertRowFromArgb(format, argb.data() + std::size_t(y) * level.width, level.Row(y), level.width);
}

} // namespace

bool ResizeImage(const Image& source, UINT width, UINT height, ImageFilter filter, Image& out, std::string& error)
{
    if (source.Empty() || !IsKnownPixelFormat(source.format)) {
        error = "Image: cannot resize an empty image or an unknown format";
        return false;
    }
    if (width < 1 || height < 1 || width > kMaxImageDimension || height > kMaxImageDimension) {
        error = "Image: requested size out of range";
        return false;
    }
    const D3DFORMAT format = IsBlockCompressed(source.format) ? D3DFMT_A8R8G8B8 : source.format;
    Image result = Image::Create(format, width, height, 1, source.faces);
    std::vector<std::uint32_t> scaled(std::size_t(width) * height);
    for (UINT f = 0; f < source.faces; ++f) {
        const ImageLevel& top = source.Level(f, 0);
        const std::vector<std::uint32_t> argb = LevelToArgb(source.format, top);
        ResampleArgb(argb.data(), top.width, top.height, scaled.data(), width, height, filter);
        ArgbToLevel(scaled, format, result.Level(f, 0));
    }
    out = std::move(result);
    return true;
}

bool GenerateMipLevels(Image& image, UINT levels, ImageFilter filter, std::string& error)
{
    if (image.Empty() || !IsKnownPixelFormat(image.format) || IsBlockCompressed(image.format)) {
        error = "Image: mip levels can only be built for uncompressed images";
        return false;
    }
    const UINT maxLevels = MaxMipLevels(image.width, image.height);
    if (levels == 0)
        levels = maxLevels;
    if (levels > maxLevels) {
        error = "Image: more mip levels requested than the size allows";
        return false;
    }
    // Level 0 moves over rather than being copied: the image is replaced anyway.
    Image result = Image::Layout(image.format, image.width, image.height, levels, image.faces);
    for (UINT f = 0; f < image.faces; ++f) {
        result.Level(f, 0).bytes = std::move(image.Level(f, 0).bytes);
        for (UINT l = 1; l < levels; ++l) {
            ImageLevel& level = result.Level(f, l);
            level.bytes.resize(std::size_t(level.pitch) * level.rows);
        }
        std::vector<std::uint32_t> above = LevelToArgb(image.format, result.Level(f, 0));
        for (UINT l = 1; l < levels; ++l) {
            const ImageLevel& upper = result.Level(f, l - 1);
            ImageLevel& level = result.Level(f, l);
            std::vector<std::uint32_t> scaled(std::size_t(level.width) * level.height);
            ResampleArgb(above.data(), upper.width, upper.height, scaled.data(), level.width, level.height, filter);
            ArgbToLevel(scaled, image.format, level);
            // Keep filtering at 8-bit precision from the unrounded-to-format
            // values, so 16-bit formats do not lose a little more at each level.
            above = std::move(scaled);
        }
    }
    image = std::move(result);
    return true;
}

} // namespace Platform
