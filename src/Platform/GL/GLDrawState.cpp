// What a draw sends to GL before drawing: framebuffer attachments, viewport
// and scissor, render states, textures and samplers, the program (fixed
// function or shaders) and the vertex input. Each step runs only when the
// shadow state it reads changed (the m_dirty bits) and sets GL through the
// state cache, which drops values GL already has.
//
// [SECTION] Framebuffer, viewport, render states
// [SECTION] Textures and samplers
// [SECTION] Program
// [SECTION] Vertex input
#include "Platform/GL/GLAdapter.h"
#include "Platform/GL/GLBuffers.h"
#include "Platform/GL/GLDevice.h"
#include "Platform/GL/GLDraw.h"
#include "Platform/GL/GLFormat.h"
#include "Platform/GL/GLShaders.h"
#include "Platform/GL/GLStateTables.h"
#include "Platform/GL/GLSurfaces.h"
#include "Platform/GL/GLTextures.h"
#include "Platform/PlatformLog.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>

namespace Platform::GL {

namespace {

// With glClipControl(GL_UPPER_LEFT, ...) GL negates the area it tests, so a
// triangle clockwise on the screen is GL_CW.
constexpr GLenum kScreenClockwise = GL_CW;

GLenum DepthAttachmentOf(const GLFormatInfo& info)
{
    return info.Has(kFormatStencil) ? GL_DEPTH_STENCIL_ATTACHMENT : GL_DEPTH_ATTACHMENT;
}

void AttachImage(GLuint framebuffer, GLenum attachment, const GLImage& image)
{
    if (image.texture && image.layer >= 0)
        glNamedFramebufferTextureLayer(framebuffer, attachment, image.texture, image.level, image.layer);
    else
        glNamedFramebufferTexture(framebuffer, attachment, image.texture, image.level);
}

// Depth-buffer steps per unit of Direct3D depth bias: the bias is in depth
// units, GL's offset in steps of the buffer's resolution.
float DepthBiasScale(const CGLSurface* depth)
{
    if (!depth)
        return 0.0f;
    switch (depth->Desc().Format) {
    case D3DFMT_D16:
    case D3DFMT_D16_LOCKABLE: return 65535.0f;
    case D3DFMT_D32: return 4294967295.0f;
    default: return 16777215.0f;
    }
}

} // namespace

bool CGLDevice::PrepareDraw(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount)
{
    // Point drawing switches point sizes and sprites and changes the
    // fixed-function program's inputs.
    if ((primitiveType == D3DPT_POINTLIST) != m_drawingPoints) {
        m_drawingPoints = primitiveType == D3DPT_POINTLIST;
        m_dirty |= kDirtyRenderStates;
        ++m_fixedFunctionVersion;
    }
    if (m_dirty & kDirtyFramebuffer)
        ApplyFramebuffer();
    if (!m_framebufferComplete)
        return false;
    if (m_dirty & kDirtyViewport)
        ApplyViewport();
    if (m_dirty & kDirtyRenderStates)
        ApplyRenderStates();
    ApplyTextures();
    ProgramChoice choice;
    if (!ChooseProgram(choice) || !ApplyVertexInput(choice))
        return false;
    ++m_draws;
    m_primitives += primitiveCount;
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Framebuffer, viewport, render states
//-----------------------------------------------------------------------------

void CGLDevice::ApplyFramebuffer()
{
    m_dirty &= ~kDirtyFramebuffer;
    m_cache.BindDrawFramebuffer(m_drawFbo);
    bool changed = false;
    unsigned int drawBuffers = 0;
    for (UINT i = 0; i < kMaxRenderTargets; ++i) {
        GLImage image;
        if (CGLSurface* target = RenderTarget(i)) {
            target->GetGLImage(image);
            drawBuffers |= 1u << i;
        }
        if (image == m_attached[i])
            continue;
        AttachImage(m_drawFbo, GL_COLOR_ATTACHMENT0 + i, image);
        m_attached[i] = image;
        changed = true;
    }
    GLImage depthImage;
    CGLSurface* depth = DepthSurface();
    if (depth)
        depth->GetGLImage(depthImage);
    if (!(depthImage == m_attached[kMaxRenderTargets])) {
        // Clearing both points first drops a stencil left by the previous surface.
        glNamedFramebufferTexture(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
        if (depth)
            AttachImage(m_drawFbo, DepthAttachmentOf(depth->FormatInfo()), depthImage);
        m_attached[kMaxRenderTargets] = depthImage;
        changed = true;
    }
    if (drawBuffers != m_drawBuffersMask) {
        GLenum buffers[kMaxRenderTargets];
        for (UINT i = 0; i < kMaxRenderTargets; ++i)
            buffers[i] = (drawBuffers & (1u << i)) ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
        glNamedFramebufferDrawBuffers(m_drawFbo, kMaxRenderTargets, buffers);
        m_drawBuffersMask = drawBuffers;
        changed = true;
    }
    if (changed) {
        ++m_targetSwitches;
        m_framebufferComplete = glCheckNamedFramebufferStatus(m_drawFbo, GL_DRAW_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
        if (!m_framebufferComplete && !m_warnedIncomplete) {
            LogMessage("D3D: the bound render targets and depth surface do not fit together; drawing skipped\n");
            m_warnedIncomplete = true;
        }
        // Depth testing depends on whether a depth surface is bound.
        m_dirty |= kDirtyRenderStates;
    }
}

void CGLDevice::ApplyViewport()
{
    m_dirty &= ~kDirtyViewport;
    // Rows of every render target are Direct3D's rows, so the rectangles go
    // to GL unchanged.
    m_cache.Viewport(GLint(m_viewport.X), GLint(m_viewport.Y), GLsizei(m_viewport.Width), GLsizei(m_viewport.Height));
    m_cache.DepthRange(m_viewport.MinZ, m_viewport.MaxZ);
    m_cache.Scissor(m_scissorRect.left, m_scissorRect.top, m_scissorRect.right - m_scissorRect.left,
                    m_scissorRect.bottom - m_scissorRect.top);
}

void CGLDevice::ApplyRenderStates()
{
    m_dirty &= ~kDirtyRenderStates;
    const auto& rs = m_renderStates;
    CGLSurface* depth = DepthSurface();

    m_cache.Enable(GLCap::DepthTest, depth && rs[D3DRS_ZENABLE] != D3DZB_FALSE);
    m_cache.DepthFunc(GLCompareFunc(rs[D3DRS_ZFUNC]));
    m_cache.DepthMask(rs[D3DRS_ZWRITEENABLE] != 0);

    const DWORD cull = rs[D3DRS_CULLMODE];
    m_cache.Enable(GLCap::CullFace, cull == D3DCULL_CW || cull == D3DCULL_CCW);
    m_cache.FrontFace(kScreenClockwise);
    m_cache.CullFace(cull == D3DCULL_CW ? GL_FRONT : GL_BACK);
    m_cache.PolygonMode(GLPolygonMode(rs[D3DRS_FILLMODE]));
    m_cache.ShadeModel(rs[D3DRS_SHADEMODE] == D3DSHADE_FLAT ? GL_FLAT : GL_SMOOTH);

    // BOTHSRCALPHA and BOTHINVSRCALPHA set both factors from the source one.
    const auto blendPair = [](DWORD src, DWORD dst, GLenum& glSrc, GLenum& glDst) {
        glSrc = GLBlendFactor(src);
        glDst = GLBlendFactor(dst);
        if (src == D3DBLEND_BOTHSRCALPHA)
            glDst = GL_ONE_MINUS_SRC_ALPHA;
        else if (src == D3DBLEND_BOTHINVSRCALPHA)
            glDst = GL_SRC_ALPHA;
    };
    GLenum src, dst, srcAlpha, dstAlpha;
    blendPair(rs[D3DRS_SRCBLEND], rs[D3DRS_DESTBLEND], src, dst);
    const bool separate = rs[D3DRS_SEPARATEALPHABLENDENABLE] != 0;
    if (separate)
        blendPair(rs[D3DRS_SRCBLENDALPHA], rs[D3DRS_DESTBLENDALPHA], srcAlpha, dstAlpha);
    else
        srcAlpha = src, dstAlpha = dst;
    m_cache.Enable(GLCap::Blend, rs[D3DRS_ALPHABLENDENABLE] != 0);
    m_cache.BlendFunc(src, dst, srcAlpha, dstAlpha);
    m_cache.BlendEquation(GLBlendEquation(rs[D3DRS_BLENDOP]),
                          GLBlendEquation(separate ? rs[D3DRS_BLENDOPALPHA] : rs[D3DRS_BLENDOP]));
    m_cache.BlendColor(rs[D3DRS_BLENDFACTOR]);

    // The fixed-function programs test alpha themselves; shaders rely on GL's test.
    m_cache.Enable(GLCap::AlphaTest, m_pixelShader && rs[D3DRS_ALPHATESTENABLE]);
    m_cache.AlphaFunc(GLCompareFunc(rs[D3DRS_ALPHAFUNC]), float(rs[D3DRS_ALPHAREF] & 0xFF) / 255.0f);

    // Front faces are the screen-clockwise ones, which Direct3D's plain
    // stencil operations serve; the CCW_ ones serve back faces.
    const bool twoSided = rs[D3DRS_TWOSIDEDSTENCILMODE] != 0;
    const int ref = int(rs[D3DRS_STENCILREF] & 0xFF);
    m_cache.Enable(GLCap::StencilTest, rs[D3DRS_STENCILENABLE] != 0);
    m_cache.StencilFunc(0, GLCompareFunc(rs[D3DRS_STENCILFUNC]), ref, rs[D3DRS_STENCILMASK]);
    m_cache.StencilOp(0, GLStencilOp(rs[D3DRS_STENCILFAIL]), GLStencilOp(rs[D3DRS_STENCILZFAIL]),
                      GLStencilOp(rs[D3DRS_STENCILPASS]));
    m_cache.StencilFunc(1, GLCompareFunc(rs[twoSided ? D3DRS_CCW_STENCILFUNC : D3DRS_STENCILFUNC]), ref,
                        rs[D3DRS_STENCILMASK]);
    m_cache.StencilOp(1, GLStencilOp(rs[twoSided ? D3DRS_CCW_STENCILFAIL : D3DRS_STENCILFAIL]),
                      GLStencilOp(rs[twoSided ? D3DRS_CCW_STENCILZFAIL : D3DRS_STENCILZFAIL]),
                      GLStencilOp(rs[twoSided ? D3DRS_CCW_STENCILPASS : D3DRS_STENCILPASS]));
    m_cache.StencilWriteMask(0, rs[D3DRS_STENCILWRITEMASK]);
    m_cache.StencilWriteMask(1, rs[D3DRS_STENCILWRITEMASK]);

    // COLORWRITEENABLE bits (red 1, green 2, blue 4, alpha 8) are the cache's order.
    static constexpr D3DRENDERSTATETYPE kWriteMasks[kMaxRenderTargets] = {
        D3DRS_COLORWRITEENABLE, D3DRS_COLORWRITEENABLE1, D3DRS_COLORWRITEENABLE2, D3DRS_COLORWRITEENABLE3};
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
        m_cache.ColorMask(int(i), std::uint8_t(rs[kWriteMasks[i]] & 0xF));

    const float bias = DwordToFloat(rs[D3DRS_DEPTHBIAS]);
    const float slope = DwordToFloat(rs[D3DRS_SLOPESCALEDEPTHBIAS]);
    const bool offset = bias != 0.0f || slope != 0.0f;
    m_cache.Enable(GLCap::PolygonOffsetFill, offset);
    m_cache.Enable(GLCap::PolygonOffsetLine, offset);
    m_cache.Enable(GLCap::PolygonOffsetPoint, offset);
    if (offset)
        m_cache.PolygonOffset(slope, bias * DepthBiasScale(depth));

    const float minSize = std::max(DwordToFloat(rs[D3DRS_POINTSIZE_MIN]), 1.0f);
    const float maxSize = std::min(DwordToFloat(rs[D3DRS_POINTSIZE_MAX]), Adapter().maxPointSize);
    m_cache.PointSize(std::clamp(DwordToFloat(rs[D3DRS_POINTSIZE]), minSize, std::max(minSize, maxSize)));
    // Generated programs write the point size of point lists; translated
    // vertex stages may write it themselves.
    const auto* vertex = static_cast<const CGLVertexShader*>(m_vertexShader);
    m_cache.Enable(GLCap::ProgramPointSize, vertex ? vertex->WritesPointSize() : m_drawingPoints);
    m_cache.Enable(GLCap::PointSprite, m_drawingPoints);

    m_cache.Enable(GLCap::Multisample, rs[D3DRS_MULTISAMPLEANTIALIAS] != 0);
    m_cache.Enable(GLCap::Dither, rs[D3DRS_DITHERENABLE] != 0);
    m_cache.Enable(GLCap::LineSmooth, rs[D3DRS_ANTIALIASEDLINEENABLE] != 0);
    m_cache.Enable(GLCap::ScissorTest, rs[D3DRS_SCISSORTESTENABLE] != 0);
    // Generated and translated vertex stages both write a clip distance per
    // user plane (world space for the former, clip space for the latter).
    for (UINT plane = 0; plane < kMaxClipPlanes; ++plane)
        m_cache.Enable(GLCap(int(GLCap::ClipDistance0) + int(plane)), (rs[D3DRS_CLIPPLANEENABLE] & (1u << plane)) != 0);
}

void CGLDevice::RenderTargetsWritten()
{
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
        if (CGLSurface* target = RenderTarget(i))
            target->MarkRendered();
}

//-----------------------------------------------------------------------------
// [SECTION] Textures and samplers
//-----------------------------------------------------------------------------

void CGLDevice::ApplyTextures()
{
    for (UINT unit = 0; unit < kD3DMaxSamplers; ++unit) {
        CGLTextureStore* store = m_textureStores[unit];
        if (store)
            store->PrepareForSampling();
        if (m_dirtyTextures & (1u << unit))
            m_cache.BindTexture(int(unit), store ? store->Texture() : 0);
        if (m_dirtySamplers & (1u << unit)) {
            ApplySampler(unit);
            m_cache.BindSampler(int(unit), m_samplers[unit]);
        }
    }
    m_dirtyTextures = 0;
    m_dirtySamplers = 0;
}

void CGLDevice::ApplySampler(UINT sampler)
{
    const DWORD* want = m_samplerStates[sampler];
    DWORD* have = m_appliedSamplers[sampler];
    const bool known = (m_samplersKnown & (1u << sampler)) != 0;
    const GLuint object = m_samplers[sampler];
    const auto changed = [&](std::initializer_list<D3DSAMPLERSTATETYPE> types) {
        bool any = !known;
        for (D3DSAMPLERSTATETYPE type : types)
            any |= have[type] != want[type];
        return any;
    };
    if (changed({D3DSAMP_ADDRESSU}))
        glSamplerParameteri(object, GL_TEXTURE_WRAP_S, GLint(GLTextureWrap(want[D3DSAMP_ADDRESSU])));
    if (changed({D3DSAMP_ADDRESSV}))
        glSamplerParameteri(object, GL_TEXTURE_WRAP_T, GLint(GLTextureWrap(want[D3DSAMP_ADDRESSV])));
    if (changed({D3DSAMP_ADDRESSW}))
        glSamplerParameteri(object, GL_TEXTURE_WRAP_R, GLint(GLTextureWrap(want[D3DSAMP_ADDRESSW])));
    if (changed({D3DSAMP_BORDERCOLOR})) {
        const DWORD c = want[D3DSAMP_BORDERCOLOR];
        const GLfloat rgba[4] = {float((c >> 16) & 0xFF) / 255.0f, float((c >> 8) & 0xFF) / 255.0f,
                                 float(c & 0xFF) / 255.0f, float(c >> 24) / 255.0f};
        glSamplerParameterfv(object, GL_TEXTURE_BORDER_COLOR, rgba);
    }
    if (changed({D3DSAMP_MAGFILTER}))
        glSamplerParameteri(object, GL_TEXTURE_MAG_FILTER, GLint(GLMagFilter(want[D3DSAMP_MAGFILTER])));
    if (changed({D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER}))
        glSamplerParameteri(object, GL_TEXTURE_MIN_FILTER,
                            GLint(GLMinFilter(want[D3DSAMP_MINFILTER], want[D3DSAMP_MIPFILTER])));
    if (changed({D3DSAMP_MIPMAPLODBIAS}))
        glSamplerParameterf(object, GL_TEXTURE_LOD_BIAS, DwordToFloat(want[D3DSAMP_MIPMAPLODBIAS]));
    // MAXMIPLEVEL names the largest level used: the finest level index.
    if (changed({D3DSAMP_MAXMIPLEVEL}))
        glSamplerParameterf(object, GL_TEXTURE_MIN_LOD, float(want[D3DSAMP_MAXMIPLEVEL]));
    if (changed({D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MAXANISOTROPY}) && Adapter().maxAnisotropy > 1.0f) {
        const bool anisotropic =
            want[D3DSAMP_MINFILTER] == D3DTEXF_ANISOTROPIC || want[D3DSAMP_MAGFILTER] == D3DTEXF_ANISOTROPIC;
        const float amount = anisotropic ? std::clamp(float(want[D3DSAMP_MAXANISOTROPY]), 1.0f, Adapter().maxAnisotropy)
                                         : 1.0f;
        glSamplerParameterf(object, GL_TEXTURE_MAX_ANISOTROPY, amount);
    }
    std::copy(want, want + kD3DSamplerStateCount, have);
    m_samplersKnown |= 1u << sampler;
}

//-----------------------------------------------------------------------------
// [SECTION] Program
//-----------------------------------------------------------------------------

void CGLDevice::BuildLightList()
{
    m_dirty &= ~kDirtyLights;
    UINT count = 0;
    for (const auto& [index, light] : m_lights) {
        if (count == kMaxLights)
            break;
        if (!light.enabled)
            continue;
        m_activeLights[count] = light.light;
        m_activeEnabled[count] = true;
        ++count;
    }
    for (; count < kMaxLights; ++count) {
        m_activeLights[count] = D3DLIGHT9{};
        m_activeEnabled[count] = false;
    }
}

void CGLDevice::FillFixedFunctionState(FixedFunctionState& state)
{
    if (m_dirty & kDirtyLights)
        BuildLightList();
    state.renderStates = m_renderStates.data();
    state.textureStageStates = m_stageStates;
    state.world = m_world.data();
    state.view = &m_view;
    state.projection = &m_projection;
    state.textureTransforms = m_textureTransforms;
    state.lights = m_activeLights;
    state.lightEnabled = m_activeEnabled;
    state.material = &m_material;
    state.clipPlanes = m_clipPlanes;
    state.viewport = m_viewport;
    for (UINT stage = 0; stage < kD3DMaxTextureStages; ++stage)
        state.textureKind[stage] = m_textureStores[stage] ? m_textureStores[stage]->Kind() : TextureKind::None;
    state.drawingPoints = m_drawingPoints;
}

void CGLDevice::UploadFixedFunction(const FixedFunctionProgram& program, const FixedFunctionState& state)
{
    std::uint64_t& uploaded = m_uploadedVersion[&program];
    if (uploaded != m_fixedFunctionVersion) {
        m_pipeline.Upload(program, state);
        uploaded = m_fixedFunctionVersion;
    }
}

bool CGLDevice::ChooseProgram(ProgramChoice& choice)
{
    CGLVertexDeclaration* declaration = CurrentDeclaration();
    if (!declaration)
        return false;
    FixedFunctionState state;
    FillFixedFunctionState(state);
    m_dirty &= ~kDirtyProgram;
    if (!m_vertexShader && !m_pixelShader) {
        const FixedFunctionProgram* program = m_pipeline.Select(state, declaration->Inputs());
        if (!program)
            return false;
        choice = ProgramChoice{program->program, program, nullptr};
        m_cache.UseProgram(program->program);
        UploadFixedFunction(*program, state);
        return true;
    }
    // A translated stage, paired with the other translated stage or with a
    // generated half of the fixed-function pipeline.
    const auto* vertex = static_cast<const CGLVertexShader*>(m_vertexShader);
    const auto* pixel = static_cast<const CGLPixelShader*>(m_pixelShader);
    CGLShaderPrograms::Half vertexHalf{vertex, vertex ? vertex->Shader() : 0};
    CGLShaderPrograms::Half pixelHalf{pixel, pixel ? pixel->Shader() : 0};
    if (!vertex)
        vertexHalf.shader = m_pipeline.SelectVertexShader(state, declaration->Inputs());
    if (!pixel)
        pixelHalf.shader = m_pipeline.SelectFragmentShader(state);
    if (!vertexHalf.shader || !pixelHalf.shader)
        return false;
    const CGLShaderPrograms::Linked& linked = m_shaderPrograms->Get(vertexHalf, pixelHalf);
    if (!linked.program)
        return false;
    choice = ProgramChoice{linked.program, linked.fixedFunction, vertex};
    m_cache.UseProgram(linked.program);
    UploadShaderConstants();
    UploadDeviceState(pixel);
    if (linked.fixedFunction)
        UploadFixedFunction(*linked.fixedFunction, state);
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Vertex input
//-----------------------------------------------------------------------------

int CGLDevice::AttributeLocation(const ProgramChoice& choice, BYTE usage, BYTE usageIndex) const
{
    if (choice.vertexShader) {
        for (const Shader::ShaderInterfaceItem& input : choice.vertexShader->Reflection().inputs)
            if (BYTE(input.semantic.usage) == usage && input.semantic.index == usageIndex)
                return input.location;
        return -1;
    }
    const FixedFunctionProgram& p = *choice.fixedFunction;
    switch (usage) {
    case D3DDECLUSAGE_POSITION:
    case D3DDECLUSAGE_POSITIONT: return usageIndex == 0 ? p.locationPosition : -1;
    case D3DDECLUSAGE_NORMAL: return usageIndex == 0 ? p.locationNormal : -1;
    case D3DDECLUSAGE_COLOR:
        return usageIndex == 0 ? p.locationDiffuse : usageIndex == 1 ? p.locationSpecular : -1;
    case D3DDECLUSAGE_PSIZE: return p.locationPointSize;
    case D3DDECLUSAGE_BLENDWEIGHT: return usageIndex == 0 ? p.locationBlendWeight : -1;
    case D3DDECLUSAGE_BLENDINDICES: return usageIndex == 0 ? p.locationBlendIndices : -1;
    case D3DDECLUSAGE_TEXCOORD: return usageIndex < 8 ? p.locationTexCoord[usageIndex] : -1;
    default: return -1;
    }
}

bool CGLDevice::ApplyVertexInput(const ProgramChoice& choice)
{
    CGLVertexDeclaration* declaration = CurrentDeclaration();
    if (!declaration)
        return false;
    if ((m_dirty & kDirtyVertexInput) || m_vertexInputKey != declaration || m_vertexInputProgram != choice.program) {
        m_dirty &= ~kDirtyVertexInput;
        m_vertexInputKey = declaration;
        m_vertexInputProgram = choice.program;
        std::uint32_t enabled = 0;
        for (const CGLVertexDeclaration::Element& e : declaration->Elements()) {
            const int location = AttributeLocation(choice, e.element.Usage, e.element.UsageIndex);
            if (location < 0 || location >= CGLStateCache::kVertexAttribs || (enabled & (1u << location)))
                continue;
            m_cache.AttribFormat(location, GLVertexAttribFormat{e.type.size, e.type.type, e.type.normalized,
                                                                 e.element.Offset, e.element.Stream});
            enabled |= 1u << location;
        }
        m_cache.EnableAttribs(enabled);
        // A fixed-function program reading a colour the vertices lack sees
        // Direct3D's defaults: white diffuse, black specular.
        if (!choice.vertexShader) {
            const int diffuse = choice.fixedFunction->locationDiffuse;
            const int specular = choice.fixedFunction->locationSpecular;
            if (diffuse >= 0 && !(enabled & (1u << diffuse)))
                glVertexAttrib4f(GLuint(diffuse), 1.0f, 1.0f, 1.0f, 1.0f);
            if (specular >= 0 && !(enabled & (1u << specular)))
                glVertexAttrib4f(GLuint(specular), 0.0f, 0.0f, 0.0f, 0.0f);
        }
    }
    const std::uint32_t streams = declaration->StreamMask();
    for (UINT stream = 0; stream < kD3DMaxStreams; ++stream) {
        if (!(streams & (1u << stream)))
            continue;
        if (stream == 0 && m_upDraw) {
            m_cache.VertexBinding(0, GLVertexBinding{m_upVertices->Buffer(), m_upOffset, int(m_upStride)});
            continue;
        }
        const Stream& s = m_streams[stream];
        const auto* buffer = static_cast<CGLVertexBuffer*>(s.buffer);
        m_cache.VertexBinding(int(stream), GLVertexBinding{buffer ? const_cast<CGLVertexBuffer*>(buffer)->Store().Buffer() : 0u,
                                                           std::intptr_t(s.offset), int(s.stride)});
    }
    return true;
}

} // namespace Platform::GL
