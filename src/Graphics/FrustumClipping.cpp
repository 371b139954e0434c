#include "Graphics/FrustumClipping.h"

#include "Utils/FvfLayout.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace {

constexpr std::uint32_t kPositionBytes = 12;
constexpr std::uint32_t kNormalBytes = 12;
constexpr std::uint32_t kMaxAddressableVertex = 0xFFFF;

// Vertex data is raw bytes of any stride, so floats are read and written
// through memcpy rather than through float pointers.
float ReadFloat(const std::byte* at)
{
    float value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

void WriteFloat(std::byte* at, float value) { std::memcpy(at, &value, sizeof value); }

const std::byte* VertexAt(const ClipVertexData& data, std::uint32_t index)
{
    return data.m_Bytes.data() + std::size_t(index) * data.m_Format.m_Stride;
}

float SignedValue(const D3DXPLANE& plane, const std::byte* vertex)
{
    float position[3];
    std::memcpy(position, vertex, sizeof position);
    return PlaneDotPoint(plane, position);
}

bool IsInsideAll(const FrustumPlanes& planes, const std::byte* vertex)
{
    for (const D3DXPLANE& plane : planes) {
        if (!(SignedValue(plane, vertex) >= 0.0f))
            return false;
    }
    return true;
}

int Sign(float value) { return value < 0.0f ? -1 : value > 0.0f ? 1 : 0; }

void Lerp(std::byte* out, const std::byte* from, const std::byte* to, std::uint32_t offset, std::uint32_t floats,
          float t)
{
    for (std::uint32_t i = 0; i < floats; ++i) {
        const std::uint32_t at = offset + i * 4;
        const float a = ReadFloat(from + at);
        WriteFloat(out + at, a + (ReadFloat(to + at) - a) * t);
    }
}

// Appends the vertex a fraction t of the way from `from` to `to`; false when
// it would not fit or could not be addressed.
bool AppendIntersection(ClipVertexData* data, std::uint32_t from, std::uint32_t to, float t,
                        std::uint16_t* index)
{
    const ClipVertexFormat& format = data->m_Format;
    const std::uint32_t slot = data->m_Count;
    if (slot > kMaxAddressableVertex || std::size_t(slot + 1) * format.m_Stride > data->m_Bytes.size())
        return false;
    std::byte* out = data->m_Bytes.data() + std::size_t(slot) * format.m_Stride;
    const std::byte* a = VertexAt(*data, from);
    const std::byte* b = VertexAt(*data, to);
    // Whatever is not interpolated (colours, padding) follows the corner the edge leaves.
    std::memcpy(out, a, format.m_Stride);
    Lerp(out, a, b, 0, 3, t);
    if (format.m_NormalOffset != 0)
        Lerp(out, a, b, format.m_NormalOffset, 3, t);
    Lerp(out, a, b, format.m_TexOffset, format.m_TexFloatCount, t);
    data->m_Count = slot + 1;
    *index = static_cast<std::uint16_t>(slot);
    return true;
}

// Every attribute the clip touches lies inside one vertex.
bool IsUsable(const ClipVertexFormat& format)
{
    if (format.m_Stride < kPositionBytes)
        return false;
    if (format.m_NormalOffset != 0 && std::uint64_t(format.m_NormalOffset) + kNormalBytes > format.m_Stride)
        return false;
    return std::uint64_t(format.m_TexOffset) + std::uint64_t(format.m_TexFloatCount) * 4 <= format.m_Stride;
}

} // namespace

ClipVertexFormat MakeClipVertexFormat(std::uint32_t fvf, std::uint32_t stride)
{
    ClipVertexFormat format;
    if (stride < kPositionBytes)
        return format;
    FvfLayout layout;
    DecodeFvf(&layout, fvf);
    format.m_Stride = stride;
    if (layout.m_HasNormal && layout.m_NormalOffset + kNormalBytes <= stride)
        format.m_NormalOffset = layout.m_NormalOffset;
    if (layout.m_TexCount != 0 && layout.m_TexOffset < stride) {
        format.m_TexOffset = layout.m_TexOffset;
        format.m_TexFloatCount = (stride - layout.m_TexOffset) / 4;
    }
    return format;
}

std::uint32_t ClipPolygon(std::uint16_t (&out)[kClipPolygonCapacity], const std::uint16_t (&triangle)[3],
                          const FrustumPlanes& planes, ClipVertexData* data, bool* noRoom)
{
    bool unused;
    if (!noRoom)
        noRoom = &unused;
    *noRoom = false;
    const std::uint32_t countBefore = data->m_Count;
    if (!IsUsable(data->m_Format) || std::size_t(countBefore) * data->m_Format.m_Stride > data->m_Bytes.size())
        return 0;
    if (triangle[0] >= countBefore || triangle[1] >= countBefore || triangle[2] >= countBefore)
        return 0;
    // Two working polygons, each plane's output becoming the next one's input.
    std::uint16_t polygons[2][kClipPolygonCapacity];
    std::uint16_t* in = polygons[0];
    std::uint16_t* next = polygons[1];
    std::uint32_t n = 3;
    std::memcpy(in, triangle, sizeof triangle);

    auto fail = [&]() {
        data->m_Count = countBefore;
        *noRoom = true;
        return 0u;
    };

    for (const D3DXPLANE& plane : planes) {
        std::uint32_t m = 0;
        for (std::uint32_t i = 0; i < n; ++i) {
            const std::uint16_t cur = in[i];
            const std::uint16_t nxt = in[(i + 1) % n];
            const float dCur = SignedValue(plane, VertexAt(*data, cur));
            const float dNext = SignedValue(plane, VertexAt(*data, nxt));
            const bool curInside = Sign(dCur) == 1;
            const bool nextInside = Sign(dNext) == 1;
            // Rounding in the cut vertices could in principle make a polygon
            // gain more than one corner per plane; two slots are kept free.
            if (m + 2 > kClipPolygonCapacity)
                return fail();
            if (curInside)
                next[m++] = cur;
            if (curInside != nextInside) {
                // With a corner exactly on the plane this is 0 or 1, never 0/0:
                // exactly one of the two values is positive.
                const float t = 1.0f / (1.0f + std::fabs(dNext / dCur));
                std::uint16_t index;
                if (!AppendIntersection(data, cur, nxt, t, &index))
                    return fail();
                next[m++] = index;
            }
        }
        std::swap(in, next);
        n = m;
        if (n == 0)
            break;
    }
    std::memcpy(out, in, n * sizeof(std::uint16_t));
    return n;
}

ClipCounts ClipTriangleList(const FrustumPlanes& planes, const ClipVertexFormat& format,
                            std::span<const std::byte> sourceVertices, std::span<const std::uint16_t> sourceIndices,
                            std::span<std::byte> clippedVertices, std::span<std::uint16_t> clippedIndices)
{
    ClipCounts counts;
    if (!IsUsable(format))
        return counts;
    const std::uint32_t sourceCount = static_cast<std::uint32_t>(sourceVertices.size() / format.m_Stride);
    const std::size_t sourceBytes = std::size_t(sourceCount) * format.m_Stride;
    if (sourceBytes > clippedVertices.size())
        return counts;
    std::memcpy(clippedVertices.data(), sourceVertices.data(), sourceBytes);

    ClipVertexData data{clippedVertices, format, sourceCount};
    std::uint32_t written = 0;
    const std::size_t triangleIndices = sourceIndices.size() - sourceIndices.size() % 3;
    for (std::size_t i = 0; i < triangleIndices; i += 3) {
        const std::uint16_t triangle[3] = {sourceIndices[i], sourceIndices[i + 1], sourceIndices[i + 2]};
        if (triangle[0] >= sourceCount || triangle[1] >= sourceCount || triangle[2] >= sourceCount) {
            ++counts.m_DroppedTriangles;
            continue;
        }
        if (IsInsideAll(planes, VertexAt(data, triangle[0])) && IsInsideAll(planes, VertexAt(data, triangle[1]))
            && IsInsideAll(planes, VertexAt(data, triangle[2]))) {
            if (written + 3 > clippedIndices.size()) {
                ++counts.m_DroppedTriangles;
                continue;
            }
            std::memcpy(clippedIndices.data() + written, triangle, sizeof triangle);
            written += 3;
            continue;
        }

        const std::uint32_t countBefore = data.m_Count;
        std::uint16_t polygon[kClipPolygonCapacity];
        bool noRoom = false;
        const std::uint32_t corners = ClipPolygon(polygon, triangle, planes, &data, &noRoom);
        if (noRoom) {
            ++counts.m_DroppedTriangles;
            continue;
        }
        if (corners < 3) {
            // A polygon that only touches the frustum draws nothing; its cut
            // vertices would only use up room.
            data.m_Count = countBefore;
            continue;
        }
        const std::uint32_t fanIndices = (corners - 2) * 3;
        if (written + fanIndices > clippedIndices.size()) {
            data.m_Count = countBefore;
            ++counts.m_DroppedTriangles;
            continue;
        }
        for (std::uint32_t k = 0; k + 2 < corners; ++k) {
            clippedIndices[written++] = polygon[0];
            clippedIndices[written++] = polygon[k + 1];
            clippedIndices[written++] = polygon[k + 2];
        }
    }
    counts.m_VertexCount = data.m_Count;
    counts.m_IndexCount = written;
    return counts;
}

namespace {

const char kClippedBufferName[] = "FrustumClipping";

// count x 1.5, rounded toward zero, without overflowing.
std::uint32_t OneAndAHalf(std::uint32_t count) { return static_cast<std::uint32_t>(std::uint64_t(count) * 3 / 2); }

} // namespace

FrustumClipping::FrustumClipping(ManagedVertexBufferPtr sourceVertices, ManagedIndexBufferPtr sourceIndices)
{
    if (!sourceVertices || !sourceIndices) {
        LogPrintf(&g_Log, "FrustumClipping: no source buffers, nothing will be clipped\n");
        return;
    }
    const DWORD fvf = sourceVertices->GetFormat();
    m_VertexSize = sourceVertices->GetStride();
    m_Layout = MakeClipVertexFormat(fvf, m_VertexSize);
    m_SourceVertexCount = sourceVertices->GetCount();
    m_SourceIndexCount = sourceIndices->GetCount();
    m_MaxVertexCount = OneAndAHalf(m_SourceVertexCount);
    m_MaxIndexCount = OneAndAHalf(m_SourceIndexCount);
    m_pSourceVertexBuffer = std::move(sourceVertices);
    m_pClippedVertexBuffer = CVertexBufferManager::GetInstance()->Create(
        static_cast<UINT>(std::uint64_t(m_MaxVertexCount) * m_VertexSize), fvf, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM,
        true, kClippedBufferName);
    m_pClippedIndexBuffer = CIndexBufferManager::GetInstance()->Create(
        m_MaxIndexCount * 2, D3DFMT_INDEX16, D3DUSAGE_DYNAMIC, D3DPOOL_SYSTEMMEM, true, kClippedBufferName);

    // The clipped indices are 16-bit, and so must the source's be.
    if (sourceIndices->GetFormat() != D3DFMT_INDEX16) {
        LogPrintf(&g_Log, "FrustumClipping: %s has 32-bit indices, nothing will be clipped\n",
                  sourceIndices->GetName().c_str());
        return;
    }
    const BYTE* shadow = sourceIndices->GetData();
    if (!shadow)
        return;
    const std::uint32_t count = std::min<std::uint32_t>(m_SourceIndexCount, sourceIndices->GetSize() / 2);
    m_SourceIndices.resize(count);
    std::memcpy(m_SourceIndices.data(), shadow, count * sizeof(std::uint16_t));
}

void FrustumClipping::Clip(const D3DXMATRIX* world)
{
    if (!m_pCamera) {
        m_ClippedVertexCount = 0;
        m_ClippedIndexCount = 0;
        if (!m_bNoCameraLogged)
            LogPrintf(&g_Log, "FrustumClipping: Clip without a camera, nothing is drawn\n");
        m_bNoCameraLogged = true;
        return;
    }
    D3DXMATRIX view, projection;
    m_pReadCamera(m_pCamera, &view, &projection);
    Clip(world, &view, &projection);
}

void FrustumClipping::Clip(const D3DXMATRIX* world, const D3DXMATRIX* view, const D3DXMATRIX* projection)
{
    m_ClippedVertexCount = 0;
    m_ClippedIndexCount = 0;
    if (!world || !view || !projection || !m_pSourceVertexBuffer)
        return;
    D3DXMATRIX worldView, all;
    D3DXMatrixMultiply(&worldView, world, view);
    D3DXMatrixMultiply(&all, &worldView, projection);
    FrustumPlanes planes;
    ExtractFrustumPlanes(&planes, all);

    // Reading the source's shadow copy leaves the source marked uploaded.
    const BYTE* source = m_pSourceVertexBuffer->GetData();
    if (!source)
        return;
    BYTE* indices = m_pClippedIndexBuffer->Lock(true);
    BYTE* vertices = m_pClippedVertexBuffer->Lock(true);
    if (!indices || !vertices)
        return;
    const std::size_t sourceBytes = std::min<std::size_t>(std::size_t(m_SourceVertexCount) * m_VertexSize,
                                                          m_pSourceVertexBuffer->GetSize());
    const ClipCounts counts = ClipTriangleList(
        planes, m_Layout, std::as_bytes(std::span(source, sourceBytes)), m_SourceIndices,
        std::as_writable_bytes(std::span(vertices, m_pClippedVertexBuffer->GetSize())),
        std::span(reinterpret_cast<std::uint16_t*>(indices), m_pClippedIndexBuffer->GetSize() / 2));
    m_ClippedVertexCount = counts.m_VertexCount;
    m_ClippedIndexCount = counts.m_IndexCount;
}
