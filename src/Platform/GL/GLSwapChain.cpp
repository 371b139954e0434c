// Swap chains and presentation.
#include "Platform/GL/GLSwapChain.h"

#include "Platform/GL/GLDevice.h"
#include "Platform/GL/GLDirect3D9.h"
#include "Platform/GL/GLFormat.h"
#include "Platform/GL/GLShaders.h"
#include "Platform/GL/GLSurfaces.h"
#include "Platform/GLContext.h"
#include "Platform/PlatformLog.h"
#include "Platform/Window.h"

#include <epoxy/gl.h>

#include <vector>

namespace Platform::GL {

// Only stores the parameters; the back buffer and front texture are made by Create, which is the
// only caller shown.
CGLSwapChain::CGLSwapChain(CGLDevice* device, const D3DPRESENT_PARAMETERS& pp, bool additional, HWND window)
    : CGLObject(device, additional), m_pp(pp), m_window(window), m_additional(additional)
{
}

// Builds the chain in order: the back buffer surface first, then a one-level front texture of the
// back buffer's internal format, cleared to opaque black so GetFrontBufferData before the first
// Present reads black. Any failure deletes the half-built chain directly.
HRESULT CGLSwapChain::Create(CGLDevice* device, const D3DPRESENT_PARAMETERS& pp, bool additional, HWND window,
                             CGLSwapChain** out)
{
    auto* chain = new CGLSwapChain(device, pp, additional, window);
    // A chain that is not additional is the device's own and is made implicit; Held then reports
    // whether anything besides the device still holds it.
    if (!additional)
        chain->MakeImplicit();
    const DWORD lockable = pp.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    const D3DSURFACE_DESC desc{pp.BackBufferFormat, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT,
                               pp.MultiSampleType, pp.MultiSampleQuality, pp.BackBufferWidth, pp.BackBufferHeight};
    // The Direct3D multisample type and quality become a GL sample count; above one, the back
    // buffer's GL texture is multisampled.
    const int samples = GLSampleCount(device->Adapter(), pp.MultiSampleType, pp.MultiSampleQuality);
    // The chain is passed as the back buffer's container, so the surface lends the chain its
    // count.
    HRESULT hr = CGLSurface::Create(device, desc, samples, lockable != 0, static_cast<IDirect3DSwapChain9*>(chain),
                                    &chain->m_backBuffer);
    if (SUCCEEDED(hr)) {
        const GLFormatInfo& info = chain->m_backBuffer->FormatInfo();
        // The front texture is single-sampled with one level, matching what MakeFront either swaps
        // in (a single-sampled back buffer texture) or blits and resolves into.
        glCreateTextures(GL_TEXTURE_2D, 1, &chain->m_front);
        glTextureStorage2D(chain->m_front, 1, info.internalFormat, GLsizei(pp.BackBufferWidth),
                           GLsizei(pp.BackBufferHeight));
        const GLfloat black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
        glClearTexImage(chain->m_front, 0, GL_RGBA, GL_FLOAT, black);
        // A GL error raised by the storage allocation or the clear is reported as
        // D3DERR_OUTOFVIDEOMEMORY.
        if (glGetError() != GL_NO_ERROR)
            hr = D3DERR_OUTOFVIDEOMEMORY;
    }
    if (FAILED(hr)) {
        delete chain;
        return hr;
    }
    *out = chain;
    return D3D_OK;
}

// The back buffer belongs to the chain and lends it its count, so it is deleted here rather than
// released.
CGLSwapChain::~CGLSwapChain()
{
    FreeGL();
    delete m_backBuffer;
}

// GL objects are deleted only when the device can make its context current for freeing, but the
// handles are cleared either way, so a second call does nothing.
void CGLSwapChain::FreeGL()
{
    if (m_frameFence) {
        if (m_device && m_device->MakeCurrentToFree())
            glDeleteSync(static_cast<GLsync>(m_frameFence));
        m_frameFence = nullptr;
    }
    if (!m_front)
        return;
    if (m_device && m_device->MakeCurrentToFree())
        glDeleteTextures(1, &m_front);
    m_front = 0;
}

// A window's swap waits for its frame; without one (capture mode with no
// display, an off-screen chain) nothing did, and a software renderer queued
// frame after frame of binned geometry, growing the process by a hundred MiB
// and more. A frame now waits at its present until the one before it is done,
// as a swap would.
void CGLSwapChain::WaitForPreviousFrame()
{
    // Waits on the fence set at the previous present (flushing so it can signal, for at most two
    // seconds), then sets a fence after this frame's commands. The first present has no fence and
    // does not wait; after a timeout the frame goes on regardless.
    if (m_frameFence) {
        constexpr GLuint64 kLimitNs = 2'000'000'000;
        glClientWaitSync(static_cast<GLsync>(m_frameFence), GL_SYNC_FLUSH_COMMANDS_BIT, kLimitNs);
        glDeleteSync(static_cast<GLsync>(m_frameFence));
    }
    m_frameFence = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    // The flush sends the new fence to the GL queue so that the next present's wait can complete.
    glFlush();
}

// Steps run in order: check the arguments, make the context current, turn the back buffer into the
// front texture, show it (only chains with a window), then fence. StateDisturbed comes last
// because the blits and draws here change GL state behind the device's cache.
HRESULT CGLSwapChain::PresentFrame(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                                   const RGNDATA* pDirtyRegion, DWORD flags)
{
    (void)flags;
    if (!m_device || !m_front)
        return D3DERR_INVALIDCALL;
    // Source and destination rectangles and dirty regions are accepted only with
    // D3DSWAPEFFECT_COPY, e.g. DISCARD with a source rectangle gives D3DERR_INVALIDCALL; a window
    // override must name the device window, so frames still go to m_window.
    const bool discard = m_pp.SwapEffect != D3DSWAPEFFECT_COPY;
    if ((discard && (pSourceRect || pDestRect || pDirtyRegion)) ||
        (hDestWindowOverride && hDestWindowOverride != m_pp.hDeviceWindow))
        return D3DERR_INVALIDCALL;
    // A context that cannot be made current is reported as a lost device.
    if (!m_device->MakeCurrent())
        return D3DERR_DEVICELOST;
    MakeFront();
    if (m_window)
        ShowInWindow(pSourceRect, pDestRect);
    WaitForPreviousFrame();
    m_device->StateDisturbed();
    return D3D_OK;
}

// With a swap effect other than COPY and a single-sampled back buffer, the two textures just trade
// names and the back buffer then holds an older frame. Otherwise the back buffer is blitted into
// the front texture through the device's copy framebuffers, which resolves a multisampled source
// and leaves the back buffer's contents in place.
void CGLSwapChain::MakeFront()
{
    GLImage back;
    m_backBuffer->GetGLImage(back);
    if (m_pp.SwapEffect != D3DSWAPEFFECT_COPY && !back.samples) {
        m_backBuffer->SwapTexture(m_front);
        return;
    }
    const GLint width = GLint(m_pp.BackBufferWidth), height = GLint(m_pp.BackBufferHeight);
    CGLStateCache& cache = m_device->Cache();
    // Scissoring applies to blits, so it is turned off, and through the cache so the cache stays
    // in step with GL.
    cache.Enable(GLCap::ScissorTest, false);
    glNamedFramebufferTexture(m_device->CopyReadFramebuffer(), GL_COLOR_ATTACHMENT0, back.texture, 0);
    glNamedFramebufferTexture(m_device->CopyDrawFramebuffer(), GL_COLOR_ATTACHMENT0, m_front, 0);
    glBlitNamedFramebuffer(m_device->CopyReadFramebuffer(), m_device->CopyDrawFramebuffer(), 0, 0, width, height, 0, 0,
                           width, height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    // Detaching both attachments leaves the copy framebuffers holding neither texture once the
    // copy is done.
    glNamedFramebufferTexture(m_device->CopyReadFramebuffer(), GL_COLOR_ATTACHMENT0, 0, 0);
    glNamedFramebufferTexture(m_device->CopyDrawFramebuffer(), GL_COLOR_ATTACHMENT0, 0, 0);
}

// The context's own window uses its drawable size; any other window needs the context made current
// there and its client size read. If either fails, nothing is shown, a warning is logged once per
// chain, and the context returns to its own window.
void CGLSwapChain::ShowInWindow(const RECT* pSourceRect, const RECT* pDestRect)
{
    GLContext* context = m_device->Context();
    const bool own = m_window == context->GetWindow();
    int windowWidth = 0, windowHeight = 0;
    if (own) {
        context->GetDrawableSize(windowWidth, windowHeight);
    } else if (!context->MakeCurrentOn(m_window) || !GetClientSize(m_window, windowWidth, windowHeight)) {
        if (!m_warnedWindow)
            LogMessage("D3D: a swap chain cannot show its frames in window %p\n", static_cast<void*>(m_window));
        m_warnedWindow = true;
        context->MakeCurrent();
        return;
    }
    // A window with no visible area gets no draw and no buffer swap.
    if (windowWidth > 0 && windowHeight > 0) {
        // The default source is the whole back buffer and the default destination the whole client
        // area, so a 640x480 frame in a 1280x960 window is drawn scaled by two.
        const RECT from = pSourceRect ? *pSourceRect
                                      : RECT{0, 0, LONG(m_pp.BackBufferWidth), LONG(m_pp.BackBufferHeight)};
        const RECT to = pDestRect ? *pDestRect : RECT{0, 0, windowWidth, windowHeight};
        // Only the chain that is not additional asks for the gamma ramp, so additional chains show
        // their frames without it.
        m_device->ShowFrame(m_front, from, to, windowWidth, windowHeight, !m_additional);
        if (own)
            context->SwapBuffers();
        else
            context->SwapBuffersOn(m_window);
    }
    // The context goes back to its own window for the device's next call.
    if (!own)
        context->MakeCurrent();
}

HRESULT CGLSwapChain::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                              const RGNDATA* pDirtyRegion, DWORD flags)
{
    return PresentFrame(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, flags);
}

// Reads the front texture as A8R8G8B8 straight into the destination's CPU bits. The destination
// must be an unlocked SYSTEMMEM A8R8G8B8 surface with CPU memory and exactly the back buffer's
// size; CpuBitsChanged then lets a texture level pass the new bits on to GL.
HRESULT CGLSwapChain::GetFrontBufferData(IDirect3DSurface9* pDestSurface)
{
    auto* dest = dynamic_cast<CGLSurface*>(pDestSurface);
    UINT pitch = 0;
    std::uint8_t* bits = dest ? dest->CpuBits(pitch) : nullptr;
    const GLFormatInfo* argb = FindGLFormat(D3DFMT_A8R8G8B8);
    if (!m_device || !dest || !bits || dest->Desc().Format != D3DFMT_A8R8G8B8 ||
        dest->Desc().Pool != D3DPOOL_SYSTEMMEM || dest->Desc().Width != m_pp.BackBufferWidth ||
        dest->Desc().Height != m_pp.BackBufferHeight || dest->IsLocked())
        return D3DERR_INVALIDCALL;
    // The front texture is single-sampled level 0 of a 2D texture, with no layer.
    const GLImage front{m_front, GL_TEXTURE_2D, 0, -1, 0};
    if (!ReadGLImage(*m_device, front, *argb, m_pp.BackBufferWidth, m_pp.BackBufferHeight, bits))
        return D3DERR_INVALIDCALL;
    dest->CpuBitsChanged();
    return D3D_OK;
}

HRESULT CGLSwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** ppBackBuffer)
{
    // A chain has one mono back buffer, so index 0 is the only one accepted.
    if (index != 0 || type != D3DBACKBUFFER_TYPE_MONO)
        return D3DERR_INVALIDCALL;
    return HandOut<IDirect3DSurface9>(m_backBuffer, ppBackBuffer);
}

HRESULT CGLSwapChain::GetDisplayMode(D3DDISPLAYMODE* pMode)
{
    // Asks the device for the mode of swap chain 0, whichever chain this is.
    return m_device ? m_device->GetDisplayMode(0, pMode) : D3DERR_INVALIDCALL;
}

HRESULT CGLSwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    *pPresentationParameters = m_pp;
    return D3D_OK;
}


//-----------------------------------------------------------------------------
// Device: showing a frame in the window
//-----------------------------------------------------------------------------

namespace {

// A triangle covering the viewport. With the upper-left clip origin, clip y
// -1 is the top of the viewport even in the window's bottom-up framebuffer,
// so the frame's rows (top-down) land the right way up.
constexpr const char* kGammaVertex = R"(#version 450 core
uniform vec4 u_source;  // left, top, right, bottom of the frame rectangle, 0..1
out vec2 v_coord;
void main()
{
    vec2 corner = vec2(float((gl_VertexID & 1) << 1), float(gl_VertexID & 2));
    v_coord = mix(u_source.xy, u_source.zw, corner);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// The ramp maps each 8-bit channel value to a 16-bit output, as the display
// hardware would.
constexpr const char* kGammaFragment = R"(#version 450 core
layout(binding = 0) uniform sampler2D u_frame;
layout(binding = 1) uniform sampler2D u_ramp;
in vec2 v_coord;
out vec4 o_colour;
void main()
{
    vec3 c = clamp(texture(u_frame, v_coord).rgb, 0.0, 1.0);
    ivec3 i = ivec3(c * 255.0 + 0.5);
    o_colour = vec4(texelFetch(u_ramp, ivec2(i.r, 0), 0).r, texelFetch(u_ramp, ivec2(i.g, 0), 0).g,
                    texelFetch(u_ramp, ivec2(i.b, 0), 0).b, 1.0);
}
)";

} // namespace

// Draws the frame through the gamma ramp into the bound draw framebuffer and viewport. The program
// and a 256x1 RGB16 ramp texture are made on first use; if a shader fails to compile, the error is
// logged, m_gammaIdentity stops ShowFrame from trying again, and false makes it fall back to a
// plain blit.
bool CGLDevice::DrawGammaPass(unsigned int frameTexture, const RECT& from)
{
    if (!m_gammaProgram) {
        std::string error;
        GLuint vertex = CompileGLShader(GL_VERTEX_SHADER, kGammaVertex, error);
        GLuint fragment = vertex ? CompileGLShader(GL_FRAGMENT_SHADER, kGammaFragment, error) : 0;
        if (!fragment) {
            LogMessage("D3D: the gamma ramp cannot be applied: %s\n", error.c_str());
            if (vertex)
                glDeleteShader(vertex);
            m_gammaIdentity = true;
            return false;
        }
        m_gammaProgram = glCreateProgram();
        glAttachShader(m_gammaProgram, vertex);
        glAttachShader(m_gammaProgram, fragment);
        glLinkProgram(m_gammaProgram);
        glDeleteShader(vertex);
        glDeleteShader(fragment);
        glCreateTextures(GL_TEXTURE_2D, 1, &m_gammaTexture);
        glTextureStorage2D(m_gammaTexture, 1, GL_RGB16, 256, 1);
        glTextureParameteri(m_gammaTexture, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTextureParameteri(m_gammaTexture, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }
    // The ramp is uploaded only after it changed, as 256 interleaved red, green and blue 16-bit
    // entries that the fragment shader indexes by 8-bit channel value, e.g. red 0.5 becomes index
    // 128 and outputs red[128] / 65535.
    if (m_gammaDirty) {
        std::vector<GLushort> rgb(256 * 3);
        for (int i = 0; i < 256; ++i) {
            rgb[i * 3 + 0] = m_gamma.red[i];
            rgb[i * 3 + 1] = m_gamma.green[i];
            rgb[i * 3 + 2] = m_gamma.blue[i];
        }
        glTextureSubImage2D(m_gammaTexture, 0, 0, 0, 256, 1, GL_RGB, GL_UNSIGNED_SHORT, rgb.data());
        m_gammaDirty = false;
    }
    // u_source is the source rectangle as fractions of the back buffer, e.g. from = {0, 0, 320,
    // 240} in a 640x480 buffer gives 0, 0, 0.5, 0.5.
    const float width = float(m_swapChain->Parameters().BackBufferWidth);
    const float height = float(m_swapChain->Parameters().BackBufferHeight);
    glProgramUniform4f(m_gammaProgram, glGetUniformLocation(m_gammaProgram, "u_source"), float(from.left) / width,
                       float(from.top) / height, float(from.right) / width, float(from.bottom) / height);
    // Each stage that could change or drop the fullscreen triangle's fragments is turned off
    // through the cache, including all eight clip distances, and all four colour channels are
    // written.
    for (GLCap cap : {GLCap::DepthTest, GLCap::Blend, GLCap::CullFace, GLCap::StencilTest, GLCap::ScissorTest,
                      GLCap::AlphaTest, GLCap::PolygonOffsetFill})
        m_cache.Enable(cap, false);
    for (int plane = 0; plane < 8; ++plane)
        m_cache.Enable(GLCap(int(GLCap::ClipDistance0) + plane), false);
    m_cache.ColorMask(0, 0xF);
    m_cache.PolygonMode(GL_FILL);
    m_cache.UseProgram(m_gammaProgram);
    m_cache.BindTexture(0, frameTexture);
    m_cache.BindSampler(0, 0);
    m_cache.BindTexture(1, m_gammaTexture);
    m_cache.BindSampler(1, 0);
    // No vertex attributes are used because the vertex shader builds the triangle from
    // gl_VertexID; the device's vertex input is marked dirty because its attribute state changed
    // here.
    m_cache.EnableAttribs(0);
    glDrawArrays(GL_TRIANGLES, 0, 3);
    m_dirty |= kDirtyVertexInput;
    return true;
}

// Shows frameTexture in the default framebuffer, which is width x height. Filtering is linear only
// when the source and destination rectangles differ in size. With gamma asked for and a usable
// ramp, the gamma pass draws into a viewport covering the destination; otherwise, or when that
// pass fails, the frame is blitted with y flipped.
void CGLDevice::ShowFrame(unsigned int frameTexture, const RECT& from, const RECT& to, int width, int height,
                          bool gamma)
{
    const bool scaled = from.right - from.left != to.right - to.left || from.bottom - from.top != to.bottom - to.top;
    // The frame texture changes names with the back buffer; both have one level.
    glTextureParameteri(frameTexture, GL_TEXTURE_MIN_FILTER, scaled ? GL_LINEAR : GL_NEAREST);
    glTextureParameteri(frameTexture, GL_TEXTURE_MAG_FILTER, scaled ? GL_LINEAR : GL_NEAREST);
    m_cache.BindDrawFramebuffer(0);
    if (gamma && !m_gammaIdentity) {
        // GL viewports count from the bottom: a destination from top 0 to bottom 480 in a 600-high
        // window starts at y 120.
        m_cache.Viewport(to.left, height - to.bottom, to.right - to.left, to.bottom - to.top);
        m_cache.DepthRange(0.0f, 1.0f);
        if (DrawGammaPass(frameTexture, from)) {
            StateDisturbed();
            return;
        }
    }
    m_cache.Enable(GLCap::ScissorTest, false);
    // The blit sends source rows top to bottom into window rows height - top down to height -
    // bottom; with height 600 and to = {0, 0, 800, 600}, the frame's first row lands at the
    // window's top.
    glNamedFramebufferTexture(m_copyReadFbo, GL_COLOR_ATTACHMENT0, frameTexture, 0);
    // The window's rows run bottom-up: its top edge is row `height`.
    glBlitNamedFramebuffer(m_copyReadFbo, 0, from.left, from.top, from.right, from.bottom, to.left, height - to.top,
                           to.right, height - to.bottom, GL_COLOR_BUFFER_BIT, scaled ? GL_LINEAR : GL_NEAREST);
    glNamedFramebufferTexture(m_copyReadFbo, GL_COLOR_ATTACHMENT0, 0, 0);
    StateDisturbed();
}

} // namespace Platform::GL
