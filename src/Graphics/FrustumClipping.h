// Clips an indexed triangle list to a view frustum on the processor.
//
// Triangles wholly inside all six planes keep their own vertices; a triangle
// that crosses a plane is cut against each plane in turn (Sutherland-Hodgman),
// the vertices the cut creates are appended behind the source vertices, and
// the cut polygon is written as a triangle fan. The result is a triangle list
// over the source vertices followed by the new ones.
//
// The clip never writes past the buffers it is given: a cut triangle whose new
// vertices or fan indices do not fit, or whose new vertices could not be
// addressed by 16-bit indices, is dropped whole (with any vertices it made),
// and a triangle that names a vertex the source does not have is dropped too.
// Dropped triangles are counted in the result.
//
// ClipTriangleList and ClipPolygon work over plain arrays: they are pure,
// re-entrant and may run on any thread. FrustumClipping applies them to a
// mesh's pooled buffers and belongs to the main (render) thread.
#pragma once

#include "Graphics/BufferManager.h"
#include "Graphics/FrustumPlanes.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// Where the clipper finds, in one vertex, what it interpolates for a new
// vertex: the position (three floats at byte 0), the normal (three floats) and
// the texture coordinates (floats from the first texture set on). Everything
// else of a new vertex (colours) is copied from the corner the cut edge leaves.
struct ClipVertexFormat
{
    std::uint32_t m_Stride = 0;        // bytes per vertex, at least 12
    std::uint32_t m_NormalOffset = 0;  // byte offset of the normal; 0 when there is none
    std::uint32_t m_TexOffset = 0;     // byte offset of the first texture set
    std::uint32_t m_TexFloatCount = 0; // floats interpolated from m_TexOffset
};

// The format for vertices of FVF `fvf` that are `stride` bytes apart. Only
// attributes that lie wholly inside the stride are used, and every float from
// the first texture set to the end of the vertex counts as a texture
// coordinate. A stride below 12 gives a format of stride 0, which clips nothing.
ClipVertexFormat MakeClipVertexFormat(std::uint32_t fvf, std::uint32_t stride);

// Corners a cut polygon may hold. A triangle gains at most one corner per
// plane, so nine are ever used.
inline constexpr std::uint32_t kClipPolygonCapacity = 30;

// The clipped vertex data while a clip runs: the source vertices first, then
// the vertices cut so far. m_Count grows with every vertex ClipPolygon adds.
struct ClipVertexData
{
    std::span<std::byte> m_Bytes;
    ClipVertexFormat m_Format;
    std::uint32_t m_Count = 0;
};

// Cuts triangle (three indices into data->m_Bytes) against the six planes and
// writes the corners of what is left to `out`. Returns the corner count; 0
// when nothing is inside every plane, and also 0 with *noRoom set when a new
// vertex would not fit in data->m_Bytes or would need an index above 65535
// (data->m_Count is then back to what it was; noRoom may be null). A corner
// lying exactly on a plane counts as outside and comes back as a new vertex of
// its own. A triangle with an index not below data->m_Count, vertex data
// shorter than m_Count vertices, or a format whose attributes do not lie
// inside its stride give 0.
std::uint32_t ClipPolygon(std::uint16_t (&out)[kClipPolygonCapacity], const std::uint16_t (&triangle)[3],
                          const FrustumPlanes& planes, ClipVertexData* data, bool* noRoom);

struct ClipCounts
{
    std::uint32_t m_VertexCount = 0;      // clipped vertices: the source ones plus the new ones
    std::uint32_t m_IndexCount = 0;       // clipped indices, three per triangle
    std::uint32_t m_DroppedTriangles = 0; // triangles left out for want of room or for a bad index
};

// Clips the triangle list `sourceIndices` over `sourceVertices` (whole
// vertices of format.m_Stride bytes; a trailing partial vertex is ignored)
// into `clippedVertices` and `clippedIndices`. The source vertices are copied
// to the start of `clippedVertices` first; when they do not fit, nothing is
// clipped and the counts are 0. Indices past the last whole triangle are
// ignored. A vertex on a plane counts as inside for the whole-triangle test,
// so such a triangle stays whole. A format whose attributes do not lie inside
// its stride clips nothing.
ClipCounts ClipTriangleList(const FrustumPlanes& planes, const ClipVertexFormat& format,
                            std::span<const std::byte> sourceVertices, std::span<const std::uint16_t> sourceIndices,
                            std::span<std::byte> clippedVertices, std::span<std::uint16_t> clippedIndices);

// A mesh's clipper: each Clip re-clips the mesh's triangles against the frustum
// of a camera, in the mesh's own object space, into a vertex buffer and an
// index buffer of its own (both named "FrustumClipping", dynamic, system
// memory, each in a pool of its own) that the caller draws from.
//
// The clipped vertex buffer holds 1.5 times the source's vertices and the
// clipped index buffer 1.5 times its indices; what does not fit in a frame is
// dropped (see ClipTriangleList). The source indices are copied once here, so
// later changes to the source index buffer are not seen; the source vertices
// are read at every Clip. A source with 32-bit indices (logged here), or an
// index buffer without a shadow copy, leaves nothing to clip.
//
// Thread: main (render) thread only.
class FrustumClipping
{
public:
    FrustumClipping(ManagedVertexBufferPtr sourceVertices, ManagedIndexBufferPtr sourceIndices);
    FrustumClipping(const FrustumClipping&) = delete;
    FrustumClipping& operator=(const FrustumClipping&) = delete;

    // The camera whose view and projection Clip(world) reads at every call:
    // any class with GetViewMatrix() and GetProjectionMatrix() returning
    // matrices (the scene graph's Camera). Not owned; it must outlive the
    // clipper or be replaced first. Null forgets the camera.
    template <class TCamera>
    void SetCamera(const TCamera* camera)
    {
        m_pCamera = camera;
        m_pReadCamera = camera ? &ReadCameraMatrices<TCamera> : nullptr;
    }
    bool HasCamera() const { return m_pCamera != nullptr; }
    // Re-clips for the mesh's world matrix and the camera's current view and
    // projection. Without a camera (a misuse, logged once) the triangle list
    // is left empty.
    void Clip(const D3DXMATRIX* world);
    // Re-clips for the mesh's world matrix and the given view and
    // projection matrices (planes of world x view x projection) and rewrites
    // both clipped buffers from the start. A null matrix, or a source vertex
    // buffer without a shadow copy, leaves an empty triangle list.
    void Clip(const D3DXMATRIX* world, const D3DXMATRIX* view, const D3DXMATRIX* projection);

    // After a Clip: GetClippedIndexCount() / 3 triangles over the first
    // GetClippedVertexCount() vertices of the clipped vertex buffer. The
    // buffers are null for a clipper built without source buffers.
    const ManagedIndexBufferPtr& GetIndexBuffer() const { return m_pClippedIndexBuffer; }
    const ManagedVertexBufferPtr& GetVertexBuffer() const { return m_pClippedVertexBuffer; }
    std::uint32_t GetClippedVertexCount() const { return m_ClippedVertexCount; }
    std::uint32_t GetClippedIndexCount() const { return m_ClippedIndexCount; }

private:
    using CameraReader = void (*)(const void* camera, D3DXMATRIX* view, D3DXMATRIX* projection);
    template <class TCamera>
    static void ReadCameraMatrices(const void* camera, D3DXMATRIX* view, D3DXMATRIX* projection)
    {
        const TCamera* typed = static_cast<const TCamera*>(camera);
        *view = typed->GetViewMatrix();
        *projection = typed->GetProjectionMatrix();
    }

    const void* m_pCamera = nullptr;
    CameraReader m_pReadCamera = nullptr;
    bool m_bNoCameraLogged = false;
    std::uint32_t m_MaxIndexCount = 0;
    std::uint32_t m_MaxVertexCount = 0;
    std::uint32_t m_SourceVertexCount = 0;
    std::uint32_t m_SourceIndexCount = 0;
    // Declared so that destruction releases the clipped vertex buffer, the
    // clipped index buffer, the index copy and then the source vertex buffer.
    ManagedVertexBufferPtr m_pSourceVertexBuffer;
    std::vector<std::uint16_t> m_SourceIndices;
    std::uint32_t m_ClippedVertexCount = 0;
    std::uint32_t m_ClippedIndexCount = 0;
    ManagedIndexBufferPtr m_pClippedIndexBuffer;
    ManagedVertexBufferPtr m_pClippedVertexBuffer;
    ClipVertexFormat m_Layout;
    std::uint32_t m_VertexSize = 0;
};
