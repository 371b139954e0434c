// CRandomBlur and the helpers the three post-processors share.
//
// Total blur t to passes, samples and spread (P, S, U, T the shared limits;
// single precision, truncated toward zero):
//   t <= 0      passes 0, samples 0, spread 0 (off)
//   0 < t < T   passes (P t)(1/T), samples (S t)(1/T), spread 0.000001
//   t >= T      passes P, samples S, spread (t - T) U + 0.000001
// The tiny spread below the threshold keeps the blur on (a spread under
// 1e-7 switches it off) while the copies stay in place.
#include "SpecialEffects/BlurRender.h"

#include "Graphics/ManagedTexture.h"
#include "Graphics/ResourceManager.h"
#include "Utils/Log.h"
#include "Utils/MathUtils.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdlib>

namespace {

// The unit name written into the log lines of Fail and the constructor.
constexpr const char* kUnit = "BlurRender";

// This table is shared by every CRandomBlur. Each constructor refills it, so all blurs use the
// pattern drawn by the newest one.
std::vector<std::pair<float, float>> s_OffsetTable;
// These limits are shared and are read by SetTotalBlur. Each constructor resets them to Limits(),
// so SetBlurLimits lasts only until the next blur is built.
CRandomBlur::Limits s_Limits;

// Position and one texture set.
struct SingleVertex
{
    float x, y, z, rhw;
    float u, v;
};
// The size must match the stride given to DrawPrimitiveUP for XYZRHW with one texture set: four
// position floats and one (u, v) pair.
static_assert(sizeof(SingleVertex) == 24);

// The six corners of a screen quad in drawing order, as (0 or 1) pairs.
constexpr float kCorners[6][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 0}, {1, 1}, {0, 1}};

// Replaces the shared table with kOffsetCount Gaussian pairs. MeanOffset and SampleOffset index it
// modulo that count.
void FillOffsetTable()
{
    s_OffsetTable.clear();
    s_OffsetTable.reserve(CRandomBlur::kOffsetCount);
    for (int i = 0; i < CRandomBlur::kOffsetCount; ++i) {
        // The draw order is part of the pattern: y takes the first two
        // uniform numbers, x the next two.
        const float y = GaussianRandom();
        const float x = GaussianRandom();
        s_OffsetTable.emplace_back(x, y);
    }
}

} // namespace

// Box–Muller: two uniform numbers give one normal value with mean 0 and deviation 1. u stays
// within [0.0001, 0.9999] so the logarithm is finite. At u = 0.0001 the radius is sqrt(18.42),
// about 4.29.
float GaussianRandom()
{
    // Drawn apart, not inside one expression: the order of the two draws is
    // part of every pattern made from them.
    const float u = RandomFloatInRange(0.0001f, 0.9999f);
    const float v = RandomFloatInRange(0.0f, 1.0f);
    return std::cos(kTwoPi * v) * std::sqrt(-2.0f * std::log(u));
}

// Maps a weight to a colour byte, rounded to nearest and saturated at both ends. For example,
// 0.125 gives int(31.875 + 0.5) = 32.
BYTE BlurColourByte(float x)
{
    if (x >= 1.0f)
        return 255;
    if (x <= 0.0f)
        return 0;
    return BYTE(x * 255.0f + 0.5f);
}

// Projects an axis-aligned box through viewProjection and appends its pixel rectangle on a width
// by height target. When turning is set, the cube around the box's bounding sphere is used, so any
// rotation of the contents stays inside. The result is true whenever the answer is known: a
// rectangle was added, or the box was empty, behind the near plane or off the target. It is false
// when the bound cannot be computed.
bool AddProjectedBoxRect(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXMATRIX& viewProjection, float width,
                         float height, std::vector<RECT>& rects, bool turning)
{
    if (!(lo.x <= hi.x && lo.y <= hi.y && lo.z <= hi.z))
        return true;  // no vertices
    const D3DXVECTOR3 centre = (lo + hi) * 0.5f;
    const D3DXVECTOR3 half = (hi - lo) * 0.5f;
    const float radius = D3DXVec3Length(&half);
    const D3DXVECTOR3 extent = turning ? D3DXVECTOR3(radius, radius, radius) : half;
    D3DXVECTOR4 clip[8];
    for (int corner = 0; corner < 8; ++corner) {
        // The corner's bits choose its sides: bit 0 for x, bit 1 for y, bit 2 for z. Corners that
        // differ in one bit share an edge.
        const D3DXVECTOR4 p(centre.x + ((corner & 1) ? extent.x : -extent.x),
                            centre.y + ((corner & 2) ? extent.y : -extent.y),
                            centre.z + ((corner & 4) ? extent.z : -extent.z), 1.0f);
        D3DXVec4Transform(&clip[corner], &p, &viewProjection);
    }
    float left = FLT_MAX, top = FLT_MAX, right = -FLT_MAX, bottom = -FLT_MAX;
    bool any = false;
    auto include = [&](const D3DXVECTOR4& c) {
        // Clip space to pixels: x runs from −1..1 to 0..width, and y is flipped so +1 is the top
        // row. For example, x/w = 0 and y/w = 0.5 land at (width / 2, height / 4).
        const float x = (c.x / c.w * 0.5f + 0.5f) * width;
        const float y = (0.5f - c.y / c.w * 0.5f) * height;
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
        any = true;
    };
    // What lies before the near plane (0 <= z) is drawn; an edge through the
    // plane adds its crossing.
    auto inFront = [](const D3DXVECTOR4& c) { return c.z >= 0.0f; };
    for (int corner = 0; corner < 8; ++corner) {
        if (!inFront(clip[corner]))
            continue;
        // A front corner whose w is this small or negative cannot be divided through, so no bound
        // is given.
        if (!(clip[corner].w > 1e-6f))
            return false;  // not a projection this can bound
        include(clip[corner]);
    }
    // Each of the twelve edges is taken once, from the corner without the bit to the corner with
    // it. Only edges whose ends lie on opposite sides of z = 0 add a point.
    for (int a = 0; a < 8; ++a)
        for (int bit = 1; bit < 8; bit <<= 1) {
            const int b = a | bit;
            if (b == a || inFront(clip[a]) == inFront(clip[b]))
                continue;
            // t is where z reaches 0 along the edge. For example, z = 2 at a and −2 at b gives t =
            // 0.5, the midpoint.
            const float t = clip[a].z / (clip[a].z - clip[b].z);
            const D3DXVECTOR4 crossing = clip[a] + (clip[b] - clip[a]) * t;
            if (!(crossing.w > 1e-6f))
                return false;
            include(crossing);
        }
    if (!any)
        return true;  // wholly behind the near plane
    if (!std::isfinite(left) || !std::isfinite(right) || !std::isfinite(top) || !std::isfinite(bottom))
        return false;
    // A box wholly off the target is a known answer with nothing to add.
    if (right < 0.0f || bottom < 0.0f || left > width || top > height)
        return true;
    // Two pixels for rasterising rules and rounding.
    rects.push_back({LONG(std::max(-2.0f, std::floor(left) - 2.0f)), LONG(std::max(-2.0f, std::floor(top) - 2.0f)),
                     LONG(std::min(width + 2.0f, std::ceil(right) + 2.0f)),
                     LONG(std::min(height + 2.0f, std::ceil(bottom) + 2.0f))});
    return true;
}

//--- CSavedTargets -----------------------------------------------------------------

bool CSavedTargets::Save(IDirect3DDevice9* device)
{
    // Releases any earlier capture first, so at most one reference to each surface is held.
    Drop();
    bool ok = SUCCEEDED(device->GetRenderTarget(0, &m_pRenderTarget));
    // Without a bound depth surface, m_pDepthSurface stays null, and Restore then unbinds depth.
    const HRESULT depth = device->GetDepthStencilSurface(&m_pDepthSurface);
    // No depth surface bound is a state like any other; it is restored as none.
    if (FAILED(depth) && depth != D3DERR_NOTFOUND)
        ok = false;
    if (FAILED(device->GetViewport(&m_Viewport)))
        ok = false;
    // False when any capture failed. Surfaces that were obtained stay held until Restore or Drop.
    return ok;
}

HRESULT CSavedTargets::Restore(IDirect3DDevice9* device)
{
    HRESULT result = D3D_OK;
    // Without a captured render target, that step is skipped. The depth surface and viewport are
    // set regardless.
    if (m_pRenderTarget) {
        const HRESULT hr = device->SetRenderTarget(0, m_pRenderTarget);
        if (FAILED(hr))
            result = hr;
    }
    HRESULT hr = device->SetDepthStencilSurface(m_pDepthSurface);
    // The first failure is the one reported. Later steps still run, so as much state as possible
    // is put back.
    if (FAILED(hr) && SUCCEEDED(result))
        result = hr;
    hr = device->SetViewport(&m_Viewport);
    if (FAILED(hr) && SUCCEEDED(result))
        result = hr;
    // Restore always gives up its references, so a second Restore has no render target to set.
    Drop();
    return result;
}

void CSavedTargets::Drop()
{
    if (m_pRenderTarget)
        m_pRenderTarget->Release();
    if (m_pDepthSurface)
        m_pDepthSurface->Release();
    m_pRenderTarget = nullptr;
    m_pDepthSurface = nullptr;
}

//--- Construction ---------------------------------------------------------------------

CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, bool useModulateFactor)
    : CRandomBlur(device, source, size, size, useModulateFactor)
{
}

// The targets take the size of the source's top level by default. A height and width that are both
// nonzero replace that size, by absolute value. Both targets use the source's format.
CRandomBlur::CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width,
                         bool useModulateFactor)
    : m_pDevice(device), m_pSource(source), m_bUseModulateFactor(useModulateFactor)
{
    CResourceManager::GetInstance();
    if (!device || !source) {
        m_bValid = false;
        return;
    }
    // This capture only checks that the device answers, and it is dropped at once. If it fails,
    // the blur is invalid and Render returns null.
    if (!m_Saved.Save(device)) {
        LogPrintf(&g_Log, "Error in %s, line %u\n", kUnit, unsigned(__LINE__));
        m_bValid = false;
    }
    m_Saved.Drop();

    D3DSURFACE_DESC desc{};
    source->GetLevelDesc(0, &desc);
    m_Width = int(desc.Width);
    m_Height = int(desc.Height);
    auto reportZero = [this] {
        if (m_Width == 0 || m_Height == 0)
            LogPrintf(&g_Log, "CRandomBlur constructor. Width: %u; Height: %u\n", unsigned(m_Width),
                      unsigned(m_Height));
    };
    reportZero();
    if (height != 0 && width != 0) {
        m_Height = std::abs(height);
        m_Width = std::abs(width);
        reportZero();
    }

    // Two render targets, which the passes write in turn.
    for (auto& target : m_pTargets)
        target = std::make_unique<CManagedTexture>(UINT(m_Width), UINT(m_Height), desc.Format,
                                                   D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT);
    m_TargetRect = {0, 0, m_Width, m_Height};
    m_Viewport = {0, 0, DWORD(m_Width), DWORD(m_Height), 0.0f, 1.0f};
    reportZero();

    // Redraws the shared offset table and resets the shared limits, which changes them for every
    // existing blur as well.
    FillOffsetTable();
    m_ModulateFactor = 1.0f;
    s_Limits = Limits();

    D3DCAPS9 caps{};
    if (SUCCEEDED(device->GetDeviceCaps(&caps)))
        m_MaxSimultaneousTextures = int(caps.MaxSimultaneousTextures);
    // The vertex format carries at most eight texture sets, so the walk over
    // the samples must not count on more.
    m_MaxSimultaneousTextures = std::clamp(m_MaxSimultaneousTextures, 1, kMaxTextureSets);
    // Scratch space for DrawMultiSample: six vertices of four position floats plus one (u, v) per
    // texture set. With eight sets that is 6 × 20 = 120 floats.
    m_VertexScratch.assign(std::size_t(6 * (4 + 2 * m_MaxSimultaneousTextures)), 0.0f);
}

CRandomBlur::~CRandomBlur() = default;

//--- Parameters -------------------------------------------------------------------------

void CRandomBlur::SetTotalBlur(int total)
{
    // Example with limits P 4, S 8 and T 10: a total of 5 gives int(20 × 0.1) = 2 passes and
    // int(40 × 0.1) = 4 samples. A total of 13 gives 4 passes, 8 samples and a spread of 3U +
    // 0.000001.
    const Limits& l = s_Limits;
    if (total <= 0) {
        m_Passes = 0;
        m_Samples = 0;
        m_Spread = 0.0f;
    } else if (total < l.m_Threshold) {
        const float inverse = 1.0f / float(l.m_Threshold);
        m_Passes = int((float(l.m_MaxPasses) * float(total)) * inverse);
        m_Samples = int((float(l.m_MaxSamples) * float(total)) * inverse);
        m_Spread = 0.000001f;
    } else {
        m_Passes = l.m_MaxPasses;
        m_Samples = l.m_MaxSamples;
        m_Spread = float(total - l.m_Threshold) * l.m_SpreadPerUnit + 0.000001f;
    }
}

void CRandomBlur::SetBlurParameters(int passes, int samples, float spread)
{
    // Negative counts become 0, which makes Render return the source unblurred. The spread is kept
    // exactly as given.
    m_Passes = std::max(passes, 0);
    m_Samples = std::max(samples, 0);
    m_Spread = spread;
}

void CRandomBlur::SetBlurLimits(int maxPasses, int maxSamples, float spreadPerUnit, int threshold)
{
    // Changes the limits for every blur, until the next constructor resets them.
    s_Limits = {maxPasses, maxSamples, spreadPerUnit, threshold};
}

const CRandomBlur::Limits& CRandomBlur::GetBlurLimits()
{
    return s_Limits;
}

const std::vector<std::pair<float, float>>& CRandomBlur::GetOffsetTable()
{
    return s_OffsetTable;
}

DWORD CRandomBlur::GetTextureCountFVF(int count)
{
    if (count < 0 || count > kMaxTextureSets) {
        LogPrintf(&g_Log, "CRandomBlur::GetTextureFVF bad texture count %d.\n", count);
        return 0;
    }
    // The texture-set count sits in bits 8 to 11 of an FVF code, so 3 gives 0x300. Out-of-range
    // counts give 0 and a log line.
    return DWORD(count) << 8;
}

DWORD CRandomBlur::GetTextureFVF(int count)
{
    // The result is the pre-transformed position plus count texture sets. A bad count leaves only
    // the position.
    return D3DFVF_XYZRHW | GetTextureCountFVF(count);
}

IDirect3DTexture9* CRandomBlur::GetTargetTexture(int index)
{
    // index & 1 picks one of the two targets, so any integer is accepted. A target without a
    // texture gives null.
    CManagedTexture* target = m_pTargets[index & 1].get();
    return target ? target->GetTexture() : nullptr;
}

//--- Rendering ----------------------------------------------------------------------------

HRESULT CRandomBlur::Fail(unsigned line, HRESULT hr)
{
    LogPrintf(&g_Log, "Error in %s, line %u\n", kUnit, line);
    m_bValid = false;
    // Marks the blur invalid for all later Render calls. A success code passed in becomes E_FAIL,
    // so the caller always sees a failure.
    return FAILED(hr) ? hr : E_FAIL;
}

HRESULT CRandomBlur::RestoreTargets()
{
    const HRESULT hr = m_Saved.Restore(m_pDevice);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    return D3D_OK;
}

IDirect3DTexture9* CRandomBlur::Render()
{
    if (!m_bValid)
        return nullptr;
    // The current target, depth surface and viewport are captured here so that Render can put them
    // back before it returns.
    if (!m_Saved.Save(m_pDevice))
        m_bValid = false;

    // Nothing to blur: the captured state is restored and the caller gets the source texture
    // itself.
    if (m_Samples == 0 || m_Passes == 0 || std::fabs(m_Spread) < 0.0000001f) {
        RestoreTargets();
        return m_pSource;
    }

    // Both targets are needed for the ping-pong; a missing one fails like a pass.
    IDirect3DTexture9* targets[2] = {GetTargetTexture(0), GetTargetTexture(1)};
    // A single pass writes only targets[0], so the second target is needed only for two or more
    // passes.
    bool failed = !m_pSource || !targets[0] || (m_Passes > 1 && !targets[1]);
    if (failed)
        Fail(__LINE__, E_FAIL);
    // An empty plan, or a region marked whole, draws the pass's full quad.
    const std::vector<Region> regions = failed ? std::vector<Region>() : PlanRegions();
    for (int pass = 0; pass < m_Passes && !failed; ++pass) {
        // Pass p writes targets[p % 2] and, after the first pass, reads the target the previous
        // pass wrote. With 3 passes the order is source→0, 0→1, 1→0.
        IDirect3DTexture9* source = pass == 0 ? m_pSource : targets[(pass + 1) % 2];
        const Region* region = regions.empty() || regions[std::size_t(pass)].whole ? nullptr
                                                                                    : &regions[std::size_t(pass)];
        failed = FAILED(BlurPass(source, targets[pass % 2], pass, region));
    }
    if (failed) {
        m_bValid = false;
        m_Saved.Restore(m_pDevice);
        return nullptr;
    }
    if (FAILED(RestoreTargets()))
        return nullptr;
    // The last pass, m_Passes − 1, wrote targets[(m_Passes − 1) % 2], which is the same as
    // (m_Passes + 1) % 2. The returned texture belongs to this blur.
    return targets[(m_Passes + 1) % 2];
}

D3DXVECTOR2 CRandomBlur::MeanOffset(int pass) const
{
    D3DXVECTOR2 sum(0.0f, 0.0f);
    const int n = m_Samples;
    for (int k = 0; k < n; ++k) {
        // Each pass uses its own run of n table entries. For example, with 8 samples, pass 2
        // averages entries 16 to 23, wrapping at kOffsetCount.
        const auto& offset = s_OffsetTable[std::size_t((n * pass + k) % kOffsetCount)];
        sum.x += offset.first;
        sum.y += offset.second;
    }
    // SampleOffset subtracts this mean, so a pass's copies are centred on the unshifted picture.
    return n > 0 ? D3DXVECTOR2(sum.x / float(n), sum.y / float(n)) : sum;
}

D3DXVECTOR2 CRandomBlur::SampleOffset(int pass, int k, const D3DXVECTOR2& mean) const
{
    // Uses the same index as MeanOffset. The added half texel is 0.5 / 512 ≈ 0.00098 on a 512-wide
    // target.
    const auto& offset = s_OffsetTable[std::size_t((m_Samples * pass + k) % kOffsetCount)];
    // Subtracting the mean keeps each pass centred; the half texel lines
    // texels up with pixels.
    return {(offset.first - mean.x) * m_Spread + 0.5f / float(m_Width),
            (offset.second - mean.y) * m_Spread + 0.5f / float(m_Height)};
}

//--- Drawing only where the content reaches ---------------------------------------------

void CRandomBlur::SetContentRects(std::vector<RECT> rects, D3DCOLOR background)
{
    // Pixels outside these rectangles are taken to hold background. PlanRegions follows that
    // colour forwards through the passes.
    m_ContentRects = std::move(rects);
    m_Background = background;
    m_bContentKnown = true;
}

void CRandomBlur::SetNeededRects(std::vector<RECT> rects)
{
    // Only these pixels of the final target must come out right. PlanRegions works backwards from
    // them.
    m_NeededRects = std::move(rects);
    m_bNeedKnown = true;
}

// Predicts, channel by channel, what one pass makes of an area of one even colour. It copies
// DrawPassSamples' grouping into single draws and stage groups, rounds each draw to a byte, and
// adds the bytes to the cleared black with saturation. For example, eight single draws with factor
// 32/255 over a texel of 255 give 32 each, and the sum of 256 saturates to 255. The result is
// nullopt when a rounding lands within 0.001 of a half.
std::optional<D3DCOLOR> CRandomBlur::EvenColourAfterPass(D3DCOLOR colour) const
{
    const int n = m_Samples;
    if (n <= 0)
        return colour;
    float weight = 1.0f / float(n);
    if (m_bUseModulateFactor)
        weight *= m_ModulateFactor;
    // The factor goes through the same byte as the texture factor DrawSingleSample and
    // DrawMultiSample set, so rounding matches the draw.
    const float factor = float(BlurColourByte(weight)) / 255.0f;
    const bool select = std::fabs(1.0f - weight) < 0.00001f;
    // The target is written in bytes rounded to the nearest; a sum too close
    // to a half could round either way on another device.
    bool exact = true;
    auto toByte = [&exact](float value) {
        const float scaled = std::clamp(value, 0.0f, 1.0f) * 255.0f;
        if (std::fabs(scaled - std::floor(scaled) - 0.5f) < 0.001f)
            exact = false;
        return int(std::lrint(scaled));
    };
    D3DCOLOR result = 0xFF000000u;  // the pass's clear alpha, and every addition saturates
    for (int shift = 0; shift <= 16; shift += 8) {
        const float texel = float((colour >> shift) & 0xFF) / 255.0f;
        int sum = 0;  // the clear's black
        for (int k = 0; k < n;) {
            const int remain = n - k;
            int drawn = 0;
            if (remain < 2 || m_MaxSimultaneousTextures < 2) {
                // A full weight selects the texel unchanged, as DrawSingleSample does, so no
                // rounding happens here.
                drawn = select ? int((colour >> shift) & 0xFF) : toByte(texel * factor);
                k += 1;
            } else {
                const int count = std::min(remain, m_MaxSimultaneousTextures);
                float value = texel * factor;
                for (int stage = 1; stage < count; ++stage)
                    value = value + factor * texel;
                drawn = toByte(value);
                k += count;
            }
            sum = std::min(255, sum + drawn);
        }
        result |= D3DCOLOR(sum) << shift;
    }
    if (!exact)
        return std::nullopt;
    return result;
}

// Which kTile x kTile tiles of a width x height target the rectangles touch.
std::vector<char> CRandomBlur::TileMask(const std::vector<RECT>& rects, int width, int height)
{
    // Counts round up, so a partial tile at the right or bottom edge still counts. A 100-wide
    // target with 32-pixel tiles has 4 columns.
    const int columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    std::vector<char> covered(std::size_t(columns) * std::size_t(rows), 0);
    for (const RECT& r : rects) {
        // A rectangle marks every tile it touches. With 32-pixel tiles, left 40 and right 70 mark
        // columns 1 and 2 (x1 = 101 / 32 = 3, exclusive).
        const int x0 = std::max(0, int(r.left) / kTile), x1 = std::min(columns, (int(r.right) + kTile - 1) / kTile);
        const int y0 = std::max(0, int(r.top) / kTile), y1 = std::min(rows, (int(r.bottom) + kTile - 1) / kTile);
        for (int y = y0; y < y1; ++y)
            for (int x = x0; x < x1; ++x)
                covered[std::size_t(y) * std::size_t(columns) + std::size_t(x)] = 1;
    }
    return covered;
}

// Disjoint rectangles made of the tiles marked: runs of tiles along each
// row, rows with the same run joined.
std::vector<RECT> CRandomBlur::TileStrips(const std::vector<char>& covered, int width, int height)
{
    const int columns = (width + kTile - 1) / kTile, rows = (height + kTile - 1) / kTile;
    std::vector<RECT> strips;
    std::vector<std::size_t> open;  // strips ending at the row above
    for (int y = 0; y < rows; ++y) {
        std::vector<std::size_t> now;
        for (int x = 0; x < columns;) {
            if (!covered[std::size_t(y) * std::size_t(columns) + std::size_t(x)]) {
                ++x;
                continue;
            }
            int end = x;
            while (end < columns && covered[std::size_t(y) * std::size_t(columns) + std::size_t(end)])
                ++end;
            // Strip edges are clipped to the target, so a strip in the last column or row can be
            // narrower than a tile.
            const LONG left = x * kTile, right = std::min(width, end * kTile);
            const LONG top = y * kTile, bottom = std::min(height, (y + 1) * kTile);
            // A run with the same left and right as a strip that reached the row above extends
            // that strip down. Any other run starts a new strip. For example, two rows each
            // covering columns 0 to 2 give one strip three tiles wide and two high.
            auto above = std::find_if(open.begin(), open.end(), [&](std::size_t i) {
                return strips[i].left == left && strips[i].right == right;
            });
            if (above != open.end()) {
                strips[*above].bottom = bottom;
                now.push_back(*above);
            } else {
                strips.push_back({left, top, right, bottom});
                now.push_back(strips.size() - 1);
            }
            x = end;
        }
        // Only strips that reached this row can grow into the next, so a row without the run
        // closes them.
        open = std::move(now);
    }
    return strips;
}

// Plans, pass by pass, which pixels have to be drawn. It works backwards from the needed
// rectangles and forwards from the content rectangles. Each step widens the rectangles by that
// pass's reach and rounds them out to whole tiles. An empty result draws every pass whole. A
// region with whole set draws its own pass whole.
std::vector<CRandomBlur::Region> CRandomBlur::PlanRegions() const
{
    // With neither kind of rectangle set, or with no size or passes, there is nothing to plan.
    if ((!m_bContentKnown && !m_bNeedKnown) || !m_pSource || m_Width <= 0 || m_Height <= 0 || m_Passes <= 0)
        return {};
    D3DSURFACE_DESC desc{};
    if (FAILED(m_pSource->GetLevelDesc(0, &desc)) || desc.Width == 0 || desc.Height == 0)
        return {};

    // How far each pass's samples reach, plus the bilinear footprint of
    // what it reads, in texture units.
    std::vector<D3DXVECTOR2> reach(static_cast<std::size_t>(m_Passes));
    for (int pass = 0; pass < m_Passes; ++pass) {
        const D3DXVECTOR2 mean = MeanOffset(pass);
        D3DXVECTOR2& r = reach[std::size_t(pass)];
        r = D3DXVECTOR2(0.0f, 0.0f);
        for (int k = 0; k < m_Samples; ++k) {
            const D3DXVECTOR2 offset = SampleOffset(pass, k, mean);
            r.x = std::max(r.x, std::fabs(offset.x));
            r.y = std::max(r.y, std::fabs(offset.y));
        }
        // The first pass reads the source, which can differ in size from the targets, so its
        // bilinear texel is measured in the source's size.
        r.x += pass == 0 ? 1.0f / float(desc.Width) : 1.0f / float(m_Width);
        r.y += pass == 0 ? 1.0f / float(desc.Height) : 1.0f / float(m_Height);
    }
    // A box (texture units) widened by a reach, as the target's pixels
    // whose centres lie within it, a pixel more for rounding.
    const auto widen = [&](const Box& box, const D3DXVECTOR2& by) {
        // Example on a 100-pixel axis: a box left of 0.5 with a reach of 0.01 gives floor(48.5) −
        // 1 = 47. A right of 0.6 gives ceil(61.5) + 1 = 63.
        RECT rect = {LONG(std::floor((box.left - by.x) * float(m_Width) - 0.5f)) - 1,
                     LONG(std::floor((box.top - by.y) * float(m_Height) - 0.5f)) - 1,
                     LONG(std::ceil((box.right + by.x) * float(m_Width) + 0.5f)) + 1,
                     LONG(std::ceil((box.bottom + by.y) * float(m_Height) + 0.5f)) + 1};
        rect.left = std::clamp<LONG>(rect.left, 0, m_Width);
        rect.top = std::clamp<LONG>(rect.top, 0, m_Height);
        rect.right = std::clamp<LONG>(rect.right, 0, m_Width);
        rect.bottom = std::clamp<LONG>(rect.bottom, 0, m_Height);
        return rect;
    };
    const auto boxOf = [](const RECT& r, float width, float height) {
        return Box{float(r.left) / width, float(r.top) / height, float(r.right) / width, float(r.bottom) / height};
    };

    // Backwards from the pixels read: each pass draws what the next one reads.
    std::vector<std::vector<char>> needed(static_cast<std::size_t>(m_Passes));
    if (m_bNeedKnown) {
        std::vector<RECT> rects;
        for (const RECT& r : m_NeededRects) {
            const RECT clamped = {std::clamp<LONG>(r.left, 0, m_Width), std::clamp<LONG>(r.top, 0, m_Height),
                                  std::clamp<LONG>(r.right, 0, m_Width), std::clamp<LONG>(r.bottom, 0, m_Height)};
            if (clamped.left < clamped.right && clamped.top < clamped.bottom)
                rects.push_back(clamped);
        }
        // Working from the last pass down: pass p must draw the tiles its output is read at. The
        // rectangles it reads, widened by its reach, are what pass p − 1 must draw.
        for (int pass = m_Passes - 1; pass >= 0; --pass) {
            needed[std::size_t(pass)] = TileMask(rects, m_Width, m_Height);
            std::vector<RECT> reads;
            for (const RECT& r : rects) {
                const RECT wide = widen(boxOf(r, float(m_Width), float(m_Height)), reach[std::size_t(pass)]);
                if (wide.left < wide.right && wide.top < wide.bottom)
                    reads.push_back(wide);
            }
            rects = std::move(reads);
        }
    }

    // Forwards from the content: what each pass's samples can carry it to.
    bool content = m_bContentKnown;
    std::vector<Box> boxes;
    for (const RECT& r : m_ContentRects) {
        const LONG left = std::max<LONG>(r.left, 0), top = std::max<LONG>(r.top, 0);
        // Content rectangles describe the source's pixels, so they are clipped and scaled by the
        // source's size, not the targets'.
        const LONG right = std::min<LONG>(r.right, LONG(desc.Width)), bottom = std::min<LONG>(r.bottom, LONG(desc.Height));
        if (left < right && top < bottom)
            boxes.push_back(boxOf({left, top, right, bottom}, float(desc.Width), float(desc.Height)));
    }
    std::vector<Region> regions;
    // The colour outside the content, followed from pass to pass.
    D3DCOLOR outside = m_Background;
    for (int pass = 0; pass < m_Passes; ++pass) {
        Region region;
        region.outside = 0xFF000000u;  // the whole pass's clear
        std::vector<char> mask = m_bNeedKnown ? needed[std::size_t(pass)] : std::vector<char>();
        if (content) {
            const std::optional<D3DCOLOR> next = EvenColourAfterPass(outside);
            // If the even colour cannot be predicted exactly, the content bound is given up. With
            // no needed rectangles left to use, the whole plan is dropped and every pass draws
            // whole.
            if (!next) {
                if (!m_bNeedKnown)
                    return {};
                content = false;
            }
        }
        if (content) {
            // The same prediction again, now known to succeed. The next pass starts from its
            // result.
            outside = *EvenColourAfterPass(outside);
            region.outside = outside;
            std::vector<RECT> reached;
            for (const Box& box : boxes) {
                const RECT rect = widen(box, reach[std::size_t(pass)]);
                if (rect.left < rect.right && rect.top < rect.bottom)
                    reached.push_back(rect);
            }
            // The next pass grows from these.
            boxes.clear();
            for (const RECT& r : reached)
                boxes.push_back(boxOf(r, float(m_Width), float(m_Height)));
            std::vector<char> near = TileMask(reached, m_Width, m_Height);
            // When both bounds are known, a tile is drawn only if it is both needed and within the
            // content's reach.
            if (mask.empty())
                mask = std::move(near);
            else
                for (std::size_t i = 0; i < mask.size(); ++i)
                    mask[i] = char(mask[i] && near[i]);
        }
        if (mask.empty()) {
            region.whole = true;
        } else {
            // Disjoint strips of whole tiles, so no pixel is added to twice.
            region.rects = TileStrips(mask, m_Width, m_Height);
            LONG area = 0;
            for (const RECT& r : region.rects)
                area += (r.right - r.left) * (r.bottom - r.top);
            // Drawing most of the target in pieces saves little over drawing it whole.
            region.whole = area * 4 > LONG(m_Width) * LONG(m_Height) * 3;
        }
        regions.push_back(std::move(region));
    }
    return regions;
}

// Binds destination as the render target with no depth surface and the blur's viewport, clears it,
// and adds the pass's samples with ONE/ONE blending, so each weighted copy adds onto the cleared
// black.
HRESULT CRandomBlur::BlurPass(IDirect3DTexture9* source, IDirect3DTexture9* destination, int pass,
                              const Region* region)
{
    IDirect3DSurface9* surface = nullptr;
    HRESULT hr = destination->GetSurfaceLevel(0, &surface);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetRenderTarget(0, surface);
    // The device holds its own reference to the bound surface, so this one can be released at
    // once.
    surface->Release();
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetDepthStencilSurface(nullptr);
    if (FAILED(hr))
        return Fail(__LINE__, hr);
    hr = m_pDevice->SetViewport(&m_Viewport);
    if (FAILED(hr)) {
        D3DSURFACE_DESC desc{};
        if (m_pSource)
            m_pSource->GetLevelDesc(0, &desc);
        LogPrintf(&g_Log, "ViewPort.W = %i, ViewPort.H = %i \n", int(m_Viewport.Width), int(m_Viewport.Height));
        LogPrintf(&g_Log, " Texture.W = %i,  Texture.H = %i \n", int(desc.Width), int(desc.Height));
        return Fail(__LINE__, hr);
    }
    if (!region) {
        // Black with full alpha: every weighted copy is added onto it.
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    } else {
        // Out of reach of the content the pass gives the even colour; within
        // it the samples add up over black as everywhere else.
        m_pDevice->Clear(0, nullptr, D3DCLEAR_TARGET, region->outside, 1.0f, 0);
        std::vector<D3DRECT> rects;
        for (const RECT& r : region->rects)
            rects.push_back({r.left, r.top, r.right, r.bottom});
        // Inside the strips the target is cleared to black again, so the samples add up from zero
        // there.
        if (!rects.empty())
            m_pDevice->Clear(DWORD(rects.size()), rects.data(), D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    }

    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);

    HRESULT result = D3D_OK;
    if (!region) {
        result = DrawPassSamples(source, pass);
    } else {
        // The same whole-target quads, cut by the scissor: every drawn pixel
        // interpolates exactly as in the whole pass.
        RECT saved{};
        // The scissor rectangle is put back by hand after the loop. The enable flag goes back
        // through the cache's PopStates.
        m_pDevice->GetScissorRect(&saved);
        cache->SetRenderState(D3DRS_SCISSORTESTENABLE, TRUE);
        for (const RECT& r : region->rects) {
            m_pDevice->SetScissorRect(&r);
            const HRESULT drawn = DrawPassSamples(source, pass);
            if (FAILED(drawn))
                result = drawn;
        }
        m_pDevice->SetScissorRect(&saved);
    }
    cache->PopStates();
    return result;
}

HRESULT CRandomBlur::DrawPassSamples(IDirect3DTexture9* source, int pass)
{
    const int n = m_Samples;
    // n is at least 1 here, because Render returns early when m_Samples is 0. A modulate factor
    // scales the whole sum. For example, 8 samples with a factor of 0.5 give a weight of 0.0625.
    float weight = 1.0f / float(n);
    if (m_bUseModulateFactor)
        weight *= m_ModulateFactor;
    const D3DXVECTOR2 mean = MeanOffset(pass);
    HRESULT result = D3D_OK;
    for (int k = 0; k < n;) {
        const int remain = n - k;
        // Groups fill as many stages as the device has. A single leftover sample, or a one-stage
        // device, draws alone. For example, 10 samples on 4 stages draw as groups of 4, 4 and 2.
        if (remain < 2 || m_MaxSimultaneousTextures < 2) {
            DrawSingleSample(SampleOffset(pass, k, mean), weight, source);
            k += 1;
        } else {
            const int count = std::min(remain, m_MaxSimultaneousTextures);
            const HRESULT drawn = DrawMultiSample(k, count, pass, source, weight);
            if (FAILED(drawn))
                result = Fail(__LINE__, drawn);
            k += count;
        }
    }
    return result;
}

void CRandomBlur::DrawSingleSample(const D3DXVECTOR2& offset, float weight, IDirect3DTexture9* source)
{
    SingleVertex vertices[6];
    for (int i = 0; i < 6; ++i) {
        const float cx = kCorners[i][0], cy = kCorners[i][1];
        // The quad always covers the target rectangle. Only the texture coordinates move, by the
        // sample's offset, so each copy is the source shifted.
        vertices[i] = {cx ? float(m_TargetRect.right) : float(m_TargetRect.left),
                       cy ? float(m_TargetRect.bottom) : float(m_TargetRect.top),
                       0.0f,
                       1.0f,
                       cx + offset.x,
                       cy + offset.y};
    }
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    // Mirroring reflects reads that fall past an edge back into the picture instead of wrapping
    // them to the far side.
    cache->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
    cache->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
    cache->SetTextureStageState(0, D3DTSS_TEXCOORDINDEX, 0);
    m_pDevice->SetTexture(0, source);

    const DWORD b = BlurColourByte(weight);
    // The weight rides in the texture factor, so modulating gives each copy texel × b / 255. For
    // example, a weight of 0.125 gives b = 32.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(255, b, b, b));
    // A full weight selects the texture, so a single copy is exact.
    const bool select = std::fabs(1.0f - weight) < 0.00001f;
    cache->SetTextureStageState(0, D3DTSS_COLOROP, select ? D3DTOP_SELECTARG1 : D3DTOP_MODULATE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(0, D3DTSS_COLORARG2, D3DTA_TFACTOR);
    cache->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
    cache->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);

    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    m_pDevice->SetFVF(D3DFVF_XYZRHW | D3DFVF_TEX1);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, vertices, sizeof(SingleVertex));
    m_pDevice->SetTexture(0, nullptr);
    cache->PopStates();
}

HRESULT CRandomBlur::DrawMultiSample(int first, int count, int pass, IDirect3DTexture9* source, float weight)
{
    // DrawPassSamples passes count = min(remain, stages) with both at least 2, so a call from
    // there always gets through this check.
    if (count < 2 || count > m_MaxSimultaneousTextures)
        return E_FAIL;
    const D3DXVECTOR2 mean = MeanOffset(pass);
    // The vertex stride is fixed by the device's stage count even for a smaller group, to match
    // the FVF set below. Coordinate slots past count are not read, because the stage after the
    // group is disabled.
    const int floats = 4 + 2 * m_MaxSimultaneousTextures;
    for (int i = 0; i < 6; ++i) {
        float* v = &m_VertexScratch[std::size_t(i * floats)];
        const float cx = kCorners[i][0], cy = kCorners[i][1];
        v[0] = cx ? float(m_TargetRect.right) : float(m_TargetRect.left);
        v[1] = cy ? float(m_TargetRect.bottom) : float(m_TargetRect.top);
        v[2] = 0.0f;
        v[3] = 1.0f;
        for (int j = 0; j < count; ++j) {
            const D3DXVECTOR2 offset = SampleOffset(pass, first + j, mean);
            v[4 + 2 * j] = cx + offset.x;
            v[5 + 2 * j] = cy + offset.y;
        }
    }

    CResourceManager* cache = CResourceManager::GetInstance();
    cache->PushStates();
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_ZENABLE, FALSE);
    cache->SetRenderState(D3DRS_DEPTHBIAS, 0);
    const DWORD b = BlurColourByte(weight);
    // The weight byte goes in all four channels. RGB weights stage 0, and alpha carries the same
    // weight to the later stages.
    cache->SetRenderState(D3DRS_TEXTUREFACTOR, D3DCOLOR_ARGB(b, b, b, b));

    // Stage 0 weights the first copy; every further stage adds one more
    // copy times the weight it finds in the current alpha.
    for (int stage = 0; stage < count; ++stage) {
        const DWORD s = DWORD(stage);
        if (stage == 0) {
            cache->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
            cache->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
            cache->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TFACTOR);
        } else {
            // MODULATEALPHA_ADDCOLOR gives current + current alpha × texture. Each stage's alpha
            // selects the factor, so every stage adds b × its own shifted copy. For example, 3
            // stages give b/255 × (t0 + t1 + t2).
            cache->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATEALPHA_ADDCOLOR);
            cache->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_CURRENT);
            cache->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_TEXTURE);
        }
        cache->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        cache->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        cache->SetSamplerState(s, D3DSAMP_ADDRESSU, D3DTADDRESS_MIRROR);
        cache->SetSamplerState(s, D3DSAMP_ADDRESSV, D3DTADDRESS_MIRROR);
        cache->SetTextureStageState(s, D3DTSS_TEXCOORDINDEX, s);
        m_pDevice->SetTexture(s, source);
    }
    // Turning off the stage after the group ends the cascade. When count reaches kMaxTextureSets,
    // no further stage exists to turn off.
    if (count < kMaxTextureSets) {
        cache->SetTextureStageState(DWORD(count), D3DTSS_COLOROP, D3DTOP_DISABLE);
        cache->SetTextureStageState(DWORD(count), D3DTSS_ALPHAOP, D3DTOP_DISABLE);
    }
    // The FVF always declares m_MaxSimultaneousTextures texture sets, so it matches the stride of
    // m_VertexScratch whatever the group size.
    m_pDevice->SetFVF(GetTextureFVF(m_MaxSimultaneousTextures));
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    const HRESULT hr = m_pDevice->DrawPrimitiveUP(D3DPT_TRIANGLELIST, 2, m_VertexScratch.data(),
                                                  UINT(sizeof(float) * std::size_t(floats)));
    // Unbinding every stage used leaves no source bound once the draw is done.
    for (int stage = 0; stage < count; ++stage)
        m_pDevice->SetTexture(DWORD(stage), nullptr);
    cache->PopStates();
    return hr;
}
