// Vertex declarations, FVF codes, vertex input bindings, the scene bracket,
// Clear and the draw calls. What a draw sends to GL before drawing lives in
// GLDrawState.cpp.
//
// [SECTION] Declarations and FVF codes
// [SECTION] Device: vertex input
// [SECTION] Device: scene and clear
// [SECTION] Device: draw calls
#include "Platform/GL/GLDraw.h"

#include "Platform/GL/GLAdapter.h"
#include "Platform/GL/GLBuffers.h"
#include "Platform/GL/GLDevice.h"
#include "Platform/GL/GLFormat.h"
#include "Platform/GL/GLSurfaces.h"
#include "Platform/PlatformLog.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <set>

namespace Platform::GL {

//-----------------------------------------------------------------------------
// [SECTION] Declarations and FVF codes
//-----------------------------------------------------------------------------

namespace {

// Drawing from a locked buffer is refused, and said once per run.
void ReportLockedDraw()
{
    static bool s_reported = false;
    if (!s_reported)
        LogMessage("D3D: a draw from a locked buffer is refused\n");
    s_reported = true;
}

// Components a declaration type gives the program (D3DCOLOR and UBYTE4N: 4).
int ComponentCount(const GLVertexType& type)
{
    return type.size == GL_BGRA ? 4 : type.size;
}

D3DVERTEXELEMENT9 Element(WORD offset, BYTE type, BYTE usage, BYTE usageIndex = 0)
{
    return D3DVERTEXELEMENT9{0, offset, type, D3DDECLMETHOD_DEFAULT, usage, usageIndex};
}

} // namespace

CGLVertexDeclaration::CGLVertexDeclaration(CGLDevice* device, std::vector<D3DVERTEXELEMENT9> elements)
    : CGLObject(device, false), m_declaration(std::move(elements))
{
    for (const D3DVERTEXELEMENT9& e : m_declaration) {
        if (e.Stream == 0xFF)
            break;
        Element element{e, {}};
        GLVertexTypeOf(e.Type, element.type);
        m_elements.push_back(element);
        m_streamMask |= 1u << e.Stream;
        const int components = ComponentCount(element.type);
        switch (e.Usage) {
        case D3DDECLUSAGE_POSITIONT: m_inputs.positionT = true; break;
        case D3DDECLUSAGE_NORMAL: m_inputs.normal |= e.UsageIndex == 0; break;
        case D3DDECLUSAGE_COLOR:
            m_inputs.diffuse |= e.UsageIndex == 0;
            m_inputs.specular |= e.UsageIndex == 1;
            break;
        case D3DDECLUSAGE_PSIZE: m_inputs.pointSize = true; break;
        case D3DDECLUSAGE_BLENDWEIGHT: m_inputs.blendWeights = std::min(components, 3); break;
        case D3DDECLUSAGE_BLENDINDICES: m_inputs.blendIndices = true; break;
        case D3DDECLUSAGE_TEXCOORD:
            if (e.UsageIndex < 8)
                m_inputs.texCoordSize[e.UsageIndex] = components;
            break;
        default: break;
        }
    }
    while (m_inputs.texCoordCount < 8 && m_inputs.texCoordSize[m_inputs.texCoordCount] > 0)
        ++m_inputs.texCoordCount;
}

HRESULT CGLVertexDeclaration::GetDeclaration(D3DVERTEXELEMENT9* pElement, UINT* pNumElements)
{
    if (!pNumElements)
        return D3DERR_INVALIDCALL;
    if (pElement)
        std::copy(m_declaration.begin(), m_declaration.end(), pElement);
    *pNumElements = UINT(m_declaration.size());
    return D3D_OK;
}

bool CheckDeclaration(const D3DVERTEXELEMENT9* elements, std::vector<D3DVERTEXELEMENT9>& out)
{
    if (!elements)
        return false;
    out.clear();
    std::set<std::pair<BYTE, BYTE>> semantics;
    for (UINT i = 0;; ++i) {
        const D3DVERTEXELEMENT9& e = elements[i];
        if (e.Stream == 0xFF)
            break;
        GLVertexType type;
        if (i >= MAXD3DDECLLENGTH || e.Stream >= kD3DMaxStreams || !GLVertexTypeOf(e.Type, type) ||
            e.Method != D3DDECLMETHOD_DEFAULT || e.Usage > D3DDECLUSAGE_SAMPLE ||
            !semantics.insert({e.Usage, e.UsageIndex}).second)
            return false;
        out.push_back(e);
    }
    out.push_back(D3DDECL_END);
    return true;
}

bool DeclarationFromFvf(DWORD fvf, std::vector<D3DVERTEXELEMENT9>& out)
{
    out.clear();
    WORD offset = 0;
    const DWORD position = fvf & D3DFVF_POSITION_MASK;
    if (position == D3DFVF_XYZRHW) {
        out.push_back(Element(offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITIONT));
        offset += 16;
    } else if (position == D3DFVF_XYZW) {
        out.push_back(Element(offset, D3DDECLTYPE_FLOAT4, D3DDECLUSAGE_POSITION));
        offset += 16;
    } else if (position >= D3DFVF_XYZ && position <= D3DFVF_XYZB5 && !(position & 1)) {
        out.push_back(Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_POSITION));
        offset += 12;
        // XYZB1..XYZB5 carry 1..5 blend values; with a LASTBETA flag the last
        // of them holds the matrix indices.
        int betas = position == D3DFVF_XYZ ? 0 : int(position - D3DFVF_XYZRHW) / 2;
        const DWORD lastBeta = fvf & (D3DFVF_LASTBETA_UBYTE4 | D3DFVF_LASTBETA_D3DCOLOR);
        const int weights = lastBeta && betas > 0 ? betas - 1 : betas;
        if (weights > 4)
            return false;
        if (weights > 0)
            out.push_back(Element(offset, BYTE(D3DDECLTYPE_FLOAT1 + weights - 1), D3DDECLUSAGE_BLENDWEIGHT));
        offset += WORD(weights * 4);
        if (lastBeta && betas > 0) {
            const BYTE type = (fvf & D3DFVF_LASTBETA_UBYTE4) ? D3DDECLTYPE_UBYTE4 : D3DDECLTYPE_D3DCOLOR;
            out.push_back(Element(offset, type, D3DDECLUSAGE_BLENDINDICES));
            offset += 4;
        }
    } else if (position != 0) {
        return false;
    }
    if (fvf & D3DFVF_NORMAL) {
        out.push_back(Element(offset, D3DDECLTYPE_FLOAT3, D3DDECLUSAGE_NORMAL));
        offset += 12;
    }
    if (fvf & D3DFVF_PSIZE) {
        out.push_back(Element(offset, D3DDECLTYPE_FLOAT1, D3DDECLUSAGE_PSIZE));
        offset += 4;
    }
    if (fvf & D3DFVF_DIFFUSE) {
        out.push_back(Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 0));
        offset += 4;
    }
    if (fvf & D3DFVF_SPECULAR) {
        out.push_back(Element(offset, D3DDECLTYPE_D3DCOLOR, D3DDECLUSAGE_COLOR, 1));
        offset += 4;
    }
    const DWORD sets = (fvf & D3DFVF_TEXCOUNT_MASK) >> D3DFVF_TEXCOUNT_SHIFT;
    if (sets > 8)
        return false;
    for (DWORD set = 0; set < sets; ++set) {
        // Size codes: 0 two floats, 1 three, 2 four, 3 one.
        static constexpr BYTE kTypes[4] = {D3DDECLTYPE_FLOAT2, D3DDECLTYPE_FLOAT3, D3DDECLTYPE_FLOAT4,
                                           D3DDECLTYPE_FLOAT1};
        static constexpr WORD kBytes[4] = {8, 12, 16, 4};
        const DWORD code = (fvf >> (16 + set * 2)) & 3;
        out.push_back(Element(offset, kTypes[code], D3DDECLUSAGE_TEXCOORD, BYTE(set)));
        offset += kBytes[code];
    }
    out.push_back(D3DDECL_END);
    return out.size() > 1;
}

//-----------------------------------------------------------------------------
// [SECTION] Device: vertex input
//-----------------------------------------------------------------------------

HRESULT CGLDevice::CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                           IDirect3DVertexDeclaration9** ppDecl)
{
    std::vector<D3DVERTEXELEMENT9> elements;
    if (!ppDecl || !CheckDeclaration(pVertexElements, elements))
        return D3DERR_INVALIDCALL;
    *ppDecl = new CGLVertexDeclaration(this, std::move(elements));
    return D3D_OK;
}

HRESULT CGLDevice::SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl)
{
    if (pDecl && !dynamic_cast<CGLVertexDeclaration*>(pDecl))
        return D3DERR_INVALIDCALL;
    if (pDecl != m_declaration || m_fvf) {
        m_dirty |= kDirtyVertexInput | kDirtyProgram;
        ++m_fixedFunctionVersion;
    }
    BindRef(m_declaration, pDecl);
    m_fvf = 0;
    return D3D_OK;
}

HRESULT CGLDevice::GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl)
{
    return HandOut(m_declaration, ppDecl);
}

HRESULT CGLDevice::SetFVF(DWORD fvf)
{
    if (fvf != m_fvf || m_declaration) {
        m_dirty |= kDirtyVertexInput | kDirtyProgram;
        ++m_fixedFunctionVersion;
    }
    BindRef<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    m_fvf = fvf;
    return D3D_OK;
}

HRESULT CGLDevice::GetFVF(DWORD* pFVF)
{
    if (!pFVF)
        return D3DERR_INVALIDCALL;
    *pFVF = m_fvf;
    return D3D_OK;
}

HRESULT CGLDevice::SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData, UINT offsetInBytes,
                                   UINT stride)
{
    if (streamNumber >= kD3DMaxStreams || (pStreamData && !dynamic_cast<CGLVertexBuffer*>(pStreamData)) ||
        stride > UINT(std::max(Adapter().maxVertexAttribStride, 255)))
        return D3DERR_INVALIDCALL;
    BindRef(m_streams[streamNumber].buffer, pStreamData);
    m_streams[streamNumber].offset = offsetInBytes;
    m_streams[streamNumber].stride = stride;
    return D3D_OK;
}

HRESULT CGLDevice::GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                                   UINT* pStride)
{
    if (streamNumber >= kD3DMaxStreams || !ppStreamData || !pOffsetInBytes || !pStride)
        return D3DERR_INVALIDCALL;
    *pOffsetInBytes = m_streams[streamNumber].offset;
    *pStride = m_streams[streamNumber].stride;
    return HandOut(m_streams[streamNumber].buffer, ppStreamData);
}

HRESULT CGLDevice::SetIndices(IDirect3DIndexBuffer9* pIndexData)
{
    if (pIndexData && !dynamic_cast<CGLIndexBuffer*>(pIndexData))
        return D3DERR_INVALIDCALL;
    BindRef(m_indices, pIndexData);
    return D3D_OK;
}

HRESULT CGLDevice::GetIndices(IDirect3DIndexBuffer9** ppIndexData)
{
    return HandOut(m_indices, ppIndexData);
}

CGLVertexDeclaration* CGLDevice::CurrentDeclaration()
{
    if (m_declaration)
        return static_cast<CGLVertexDeclaration*>(m_declaration);
    if (!m_fvf)
        return nullptr;
    auto it = m_fvfDeclarations.find(m_fvf);
    if (it == m_fvfDeclarations.end()) {
        std::vector<D3DVERTEXELEMENT9> elements;
        if (!DeclarationFromFvf(m_fvf, elements))
            return nullptr;
        it = m_fvfDeclarations.emplace(m_fvf, new CGLVertexDeclaration(this, std::move(elements))).first;
    }
    return static_cast<CGLVertexDeclaration*>(it->second);
}

HRESULT CGLDevice::CheckStreams(UINT firstVertex, UINT vertexCount) const
{
    auto* declaration = m_declaration ? static_cast<CGLVertexDeclaration*>(m_declaration) : nullptr;
    const std::uint32_t used = declaration ? declaration->StreamMask() : 1u;
    for (UINT stream = 0; stream < kD3DMaxStreams; ++stream) {
        if (!(used & (1u << stream)) || (m_upDraw && stream == 0))
            continue;
        const Stream& s = m_streams[stream];
        if (!s.buffer || s.stride == 0)
            return D3DERR_INVALIDCALL;
        const CGLBufferStore& store = static_cast<CGLVertexBuffer*>(s.buffer)->Store();
        // The lock holds GL's mapping of the buffer, which GL cannot draw from.
        if (store.Locked()) {
            ReportLockedDraw();
            return D3DERR_INVALIDCALL;
        }
        const std::size_t size = store.Size();
        const std::size_t capacity = size > s.offset ? (size - s.offset) / s.stride : 0;
        if (std::size_t(firstVertex) + vertexCount > capacity)
            return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

void CGLDevice::UnbindStreamZero(bool alsoIndices)
{
    BindRef<IDirect3DVertexBuffer9>(m_streams[0].buffer, nullptr);
    m_streams[0] = Stream();
    if (alsoIndices)
        BindRef<IDirect3DIndexBuffer9>(m_indices, nullptr);
}

//-----------------------------------------------------------------------------
// [SECTION] Device: scene and clear
//-----------------------------------------------------------------------------

HRESULT CGLDevice::BeginScene()
{
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = true;
    return D3D_OK;
}

HRESULT CGLDevice::EndScene()
{
    if (!m_inScene)
        return D3DERR_INVALIDCALL;
    m_inScene = false;
    return D3D_OK;
}

HRESULT CGLDevice::Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z, DWORD stencil)
{
    const DWORD known = D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL;
    if (flags == 0 || (flags & ~known) || (count && !pRects) || z < 0.0f || z > 1.0f)
        return D3DERR_INVALIDCALL;
    CGLSurface* depth = DepthSurface();
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) &&
        (!depth || ((flags & D3DCLEAR_STENCIL) && !depth->FormatInfo().Has(kFormatStencil))))
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    ApplyFramebuffer();
    if (!m_framebufferComplete)
        return D3DERR_INVALIDCALL;

    // Clear writes whatever the write masks say; the next draw restores them.
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
        if (m_renderTargets[i])
            m_cache.ColorMask(int(i), 0xF);
    m_cache.DepthMask(true);
    m_cache.StencilWriteMask(0, 0xFF);
    m_cache.StencilWriteMask(1, 0xFF);
    m_cache.Enable(GLCap::ScissorTest, true);
    m_dirty |= kDirtyRenderStates | kDirtyViewport;

    // Everything is limited to the viewport, and to the scissor rectangle
    // when the scissor test is on.
    RECT limit{LONG(m_viewport.X), LONG(m_viewport.Y), LONG(m_viewport.X + m_viewport.Width),
               LONG(m_viewport.Y + m_viewport.Height)};
    if (m_renderStates[D3DRS_SCISSORTESTENABLE]) {
        limit.left = std::max(limit.left, m_scissorRect.left);
        limit.top = std::max(limit.top, m_scissorRect.top);
        limit.right = std::min(limit.right, m_scissorRect.right);
        limit.bottom = std::min(limit.bottom, m_scissorRect.bottom);
    }
    const GLfloat rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                             float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
    const GLint stencilValue = GLint(stencil & 0xFF);
    const DWORD rectCount = count ? count : 1;
    for (DWORD i = 0; i < rectCount; ++i) {
        RECT r = limit;
        if (count) {
            r.left = std::max(r.left, pRects[i].x1);
            r.top = std::max(r.top, pRects[i].y1);
            r.right = std::min(r.right, pRects[i].x2);
            r.bottom = std::min(r.bottom, pRects[i].y2);
        }
        if (r.left >= r.right || r.top >= r.bottom)
            continue;
        m_cache.Scissor(r.left, r.top, r.right - r.left, r.bottom - r.top);
        if (flags & D3DCLEAR_TARGET)
            for (UINT target = 0; target < kMaxRenderTargets; ++target)
                if (m_renderTargets[target])
                    glClearBufferfv(GL_COLOR, GLint(target), rgba);
        if ((flags & D3DCLEAR_ZBUFFER) && (flags & D3DCLEAR_STENCIL))
            glClearBufferfi(GL_DEPTH_STENCIL, 0, z, stencilValue);
        else if (flags & D3DCLEAR_ZBUFFER)
            glClearBufferfv(GL_DEPTH, 0, &z);
        else if (flags & D3DCLEAR_STENCIL)
            glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    }
    if (flags & D3DCLEAR_TARGET)
        RenderTargetsWritten();
    return D3D_OK;
}

//-----------------------------------------------------------------------------
// [SECTION] Device: draw calls
//-----------------------------------------------------------------------------

HRESULT CGLDevice::CheckDraw(UINT primitiveCount) const
{
    if (!m_inScene || primitiveCount == 0 || (m_fvf == 0 && !m_declaration))
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

HRESULT CGLDevice::DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount)
{
    const UINT vertexCount = D3DPrimitiveVertexCount(primitiveType, primitiveCount);
    if (FAILED(CheckDraw(primitiveCount)) || vertexCount == 0 || FAILED(CheckStreams(startVertex, vertexCount)))
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    if (PrepareDraw(primitiveType, primitiveCount)) {
        glDrawArrays(GLPrimitive(primitiveType), GLint(startVertex), GLsizei(vertexCount));
        RenderTargetsWritten();
    }
    return D3D_OK;
}

HRESULT CGLDevice::DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                        UINT numVertices, UINT startIndex, UINT primitiveCount)
{
    const UINT indexCount = D3DPrimitiveVertexCount(primitiveType, primitiveCount);
    auto* indices = static_cast<CGLIndexBuffer*>(m_indices);
    if (indices && indices->Store().Locked())
        ReportLockedDraw();
    if (FAILED(CheckDraw(primitiveCount)) || indexCount == 0 || !indices || indices->Store().Locked() ||
        numVertices == 0 ||
        std::int64_t(baseVertexIndex) + minVertexIndex < 0 ||
        (std::size_t(startIndex) + indexCount) * indices->IndexSize() > indices->Store().Size() ||
        FAILED(CheckStreams(UINT(baseVertexIndex + INT(minVertexIndex)), numVertices)))
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    if (PrepareDraw(primitiveType, primitiveCount)) {
        m_cache.ElementBuffer(indices->Store().Buffer());
        const UINT size = indices->IndexSize();
        glDrawElementsBaseVertex(GLPrimitive(primitiveType), GLsizei(indexCount),
                                 size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(std::uintptr_t(startIndex) * size), baseVertexIndex);
        RenderTargetsWritten();
    }
    return D3D_OK;
}

HRESULT CGLDevice::DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount,
                                   const void* pVertexStreamZeroData, UINT vertexStreamZeroStride)
{
    const UINT vertexCount = D3DPrimitiveVertexCount(primitiveType, primitiveCount);
    if (FAILED(CheckDraw(primitiveCount)) || vertexCount == 0 || !pVertexStreamZeroData || vertexStreamZeroStride == 0)
        return D3DERR_INVALIDCALL;
    m_upDraw = true;
    if (FAILED(CheckStreams(0, vertexCount))) {
        m_upDraw = false;
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        m_upDraw = false;
        return D3DERR_DEVICELOST;
    }
    m_upOffset = m_upVertices->Push(pVertexStreamZeroData, std::size_t(vertexCount) * vertexStreamZeroStride, 16);
    m_upStride = vertexStreamZeroStride;
    if (PrepareDraw(primitiveType, primitiveCount)) {
        glDrawArrays(GLPrimitive(primitiveType), 0, GLsizei(vertexCount));
        RenderTargetsWritten();
    }
    m_upDraw = false;
    // Direct3D leaves stream 0 unbound after a draw from caller memory.
    UnbindStreamZero(false);
    return D3D_OK;
}

HRESULT CGLDevice::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                          UINT primitiveCount, const void* pIndexData, D3DFORMAT indexDataFormat,
                                          const void* pVertexStreamZeroData, UINT vertexStreamZeroStride)
{
    const UINT indexCount = D3DPrimitiveVertexCount(primitiveType, primitiveCount);
    if (FAILED(CheckDraw(primitiveCount)) || indexCount == 0 || !pIndexData || !pVertexStreamZeroData ||
        vertexStreamZeroStride == 0 || numVertices == 0 ||
        (indexDataFormat != D3DFMT_INDEX16 && indexDataFormat != D3DFMT_INDEX32))
        return D3DERR_INVALIDCALL;
    m_upDraw = true;
    if (FAILED(CheckStreams(0, numVertices))) {
        m_upDraw = false;
        return D3DERR_INVALIDCALL;
    }
    if (!MakeCurrent()) {
        m_upDraw = false;
        return D3DERR_DEVICELOST;
    }
    // Only the announced vertex range travels; the base vertex takes the
    // indices back to it.
    const auto* vertices = static_cast<const std::uint8_t*>(pVertexStreamZeroData);
    m_upOffset = m_upVertices->Push(vertices + std::size_t(minVertexIndex) * vertexStreamZeroStride,
                                    std::size_t(numVertices) * vertexStreamZeroStride, 16);
    m_upStride = vertexStreamZeroStride;
    const UINT indexSize = indexDataFormat == D3DFMT_INDEX32 ? 4 : 2;
    const std::intptr_t indexOffset = m_upIndices->Push(pIndexData, std::size_t(indexCount) * indexSize, 4);
    if (PrepareDraw(primitiveType, primitiveCount)) {
        m_cache.ElementBuffer(m_upIndices->Buffer());
        glDrawElementsBaseVertex(GLPrimitive(primitiveType), GLsizei(indexCount),
                                 indexSize == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                 reinterpret_cast<const void*>(indexOffset), -GLint(minVertexIndex));
        RenderTargetsWritten();
    }
    m_upDraw = false;
    UnbindStreamZero(true);
    return D3D_OK;
}

} // namespace Platform::GL
