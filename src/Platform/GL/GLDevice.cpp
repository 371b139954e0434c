// The GL device: creation and teardown, status and presentation, Reset and
// resource creation. The shadow state behind the Set.../Get... pairs lives in
// GLDeviceState.cpp, drawing in GLDraw.cpp and GLDrawState.cpp, surfaces and
// copies in GLSurfaces.cpp, shaders in GLShaders.cpp.
//
// [SECTION] Creation and teardown
// [SECTION] Context, children, invalidation
// [SECTION] Status, presentation, swap chains
// [SECTION] Resource creation
#include "Platform/GL/GLDevice.h"

#include "Platform/D3D9/D3D9Defaults.h"
#include "Platform/GL/GLAdapter.h"
#include "Platform/GL/GLBuffers.h"
#include "Platform/GL/GLDirect3D9.h"
#include "Platform/GL/GLFormat.h"
#include "Platform/GL/GLQuery.h"
#include "Platform/GL/GLShaders.h"
#include "Platform/GL/GLSwapChain.h"
#include "Platform/GL/GLTextures.h"
#include "Platform/GLContext.h"
#include "Platform/PlatformLog.h"
#include "Platform/Shader/ShaderBinding.h"
#include "Platform/Video.h"
#include "Platform/Window.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cstdlib>
#include <unistd.h>

namespace Platform::GL {

namespace {

// The device whose context is current on this thread, so that entry points
// switch contexts only when two devices take turns.
thread_local CGLDevice* t_currentDevice = nullptr;

// See SetForceCpuDxtDecode.
bool s_forceCpuDxt = false;

void GLAPIENTRY ReportGLMessage(GLenum source, GLenum type, GLuint id, GLenum severity, GLsizei length,
                                const GLchar* message, const void* user)
{
    if (severity != GL_DEBUG_SEVERITY_NOTIFICATION)
        LogMessage("GL: %s\n", message);
}

constexpr D3DMATRIX kIdentity = {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};

bool IsDepthFormatForAuto(D3DFORMAT format)
{
    const GLFormatInfo* info = FindGLFormat(format);
    return info && info->Has(kFormatDepth);
}

} // namespace

void ForgetCurrentDevice()
{
    t_currentDevice = nullptr;
}

void SetForceCpuDxtDecode(bool force)
{
    s_forceCpuDxt = force;
}

bool GetGLDeviceStatistics(IDirect3DDevice9* device, GLDeviceStatistics& out)
{
    auto* gl = dynamic_cast<CGLDevice*>(device);
    if (!gl)
        return false;
    out = gl->Statistics();
    return true;
}

//-----------------------------------------------------------------------------
// [SECTION] Creation and teardown
//-----------------------------------------------------------------------------

CGLDevice::CGLDevice(CGLDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviorFlags)
    : m_d3d(d3d), m_adapter(adapter), m_deviceType(type), m_window(window), m_behaviorFlags(behaviorFlags),
      m_world(256, kIdentity), m_vsConstants(kVertexConstants * 4, 0.0f), m_psConstants(kPixelConstants * 4, 0.0f)
{
    m_d3d->AddRef();
    m_adapterInfo = &d3d->Driver();
    for (int i = 0; i < 256; ++i) {
        const WORD value = WORD(i * 257);
        m_gamma.red[i] = m_gamma.green[i] = m_gamma.blue[i] = value;
    }
}

HRESULT CGLDevice::Create(CGLDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviorFlags,
                          D3DPRESENT_PARAMETERS& pp, CGLDevice** out)
{
    if (window && !IsWindow(window)) {
        LogMessage("D3D: CreateDevice: the device window %p does not exist\n", static_cast<void*>(window));
        return D3DERR_INVALIDCALL;
    }
    auto* device = new CGLDevice(d3d, adapter, type, window, behaviorFlags);
    D3DPRESENT_PARAMETERS completed = pp;
    completed.hDeviceWindow = window;
    if (HRESULT hr = device->CompleteParameters(completed); FAILED(hr)) {
        device->Release();
        return hr;
    }
    // Without a window, or when nothing can show one, draw into a headless
    // context: every frame lives in the device's own framebuffers anyway.
    std::unique_ptr<GLContext> context = window && !IsHeadless()
                                             ? GLContext::CreateForWindow(window)
                                             : GLContext::CreateHeadless(16, 16);
    if (!context) {
        LogMessage("D3D: CreateDevice: no OpenGL 4.5 compatibility context\n");
        device->Release();
        return D3DERR_NOTAVAILABLE;
    }
    t_currentDevice = device;
    if (HRESULT hr = device->Initialize(std::move(context), completed); FAILED(hr)) {
        device->Release();
        return hr;
    }
    pp = completed;
    D3DPERF_SetEventSink(device);
    LogMessage("D3D: device %u x %u, format %u, %s\n", completed.BackBufferWidth, completed.BackBufferHeight,
               unsigned(completed.BackBufferFormat), window && !IsHeadless() ? "in its window" : "headless");
    *out = device;
    return D3D_OK;
}

HRESULT CGLDevice::CompleteParameters(D3DPRESENT_PARAMETERS& pp) const
{
    if (pp.Windowed && (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)) {
        int width = 0, height = 0;
        if (!pp.hDeviceWindow || !GetClientSize(pp.hDeviceWindow, width, height) || width <= 0 || height <= 0)
            return D3DERR_INVALIDCALL;
        if (pp.BackBufferWidth == 0)
            pp.BackBufferWidth = UINT(width);
        if (pp.BackBufferHeight == 0)
            pp.BackBufferHeight = UINT(height);
    }
    if (pp.Windowed && pp.BackBufferFormat == D3DFMT_UNKNOWN)
        pp.BackBufferFormat = m_d3d->CurrentMode(m_adapter).Format;
    if (pp.BackBufferFormat == D3DFMT_UNKNOWN)
        pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    // One back buffer is what this device makes, whatever was asked.
    if (pp.BackBufferCount > 3)
        return D3DERR_INVALIDCALL;
    pp.BackBufferCount = 1;
    const std::uint16_t support = Adapter().Support(pp.BackBufferFormat);
    if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0 ||
        pp.BackBufferWidth > UINT(Adapter().maxTextureSize) || pp.BackBufferHeight > UINT(Adapter().maxTextureSize) ||
        !(support & kFormatRenderTarget) || !(support & kFormatDisplay))
        return D3DERR_INVALIDCALL;
    if (pp.SwapEffect < D3DSWAPEFFECT_DISCARD || pp.SwapEffect > D3DSWAPEFFECT_COPY)
        return D3DERR_INVALIDCALL;
    // Multisampling needs the discard swap effect and a sample count the driver has.
    if (pp.MultiSampleType != D3DMULTISAMPLE_NONE &&
        (pp.SwapEffect != D3DSWAPEFFECT_DISCARD ||
         GLSampleCount(Adapter(), pp.MultiSampleType, pp.MultiSampleQuality) == 0))
        return D3DERR_INVALIDCALL;
    if (pp.EnableAutoDepthStencil &&
        (!IsDepthFormatForAuto(pp.AutoDepthStencilFormat) || !Adapter().Supports(pp.AutoDepthStencilFormat, kFormatDepth)))
        return D3DERR_INVALIDCALL;
    switch (pp.PresentationInterval) {
    case D3DPRESENT_INTERVAL_DEFAULT:
    case D3DPRESENT_INTERVAL_ONE:
    case D3DPRESENT_INTERVAL_TWO:
    case D3DPRESENT_INTERVAL_THREE:
    case D3DPRESENT_INTERVAL_FOUR:
    case D3DPRESENT_INTERVAL_IMMEDIATE: break;
    default: return D3DERR_INVALIDCALL;
    }
    return D3D_OK;
}

HRESULT CGLDevice::Initialize(std::unique_ptr<GLContext> context, const D3DPRESENT_PARAMETERS& pp)
{
    m_context = std::move(context);
    m_useS3tc = Adapter().s3tc && !s_forceCpuDxt;
    // Driver messages in the log, for chasing rendering faults.
    if (const char* debug = std::getenv("BRINDLECOURT_GL_DEBUG"); debug && *debug == '1') {
        glEnable(GL_DEBUG_OUTPUT);
        glEnable(GL_DEBUG_OUTPUT_SYNCHRONOUS);
        glDebugMessageCallback(ReportGLMessage, nullptr);
    }
    // Direct3D's clip space: depth 0..1, and row 0 of every target at the top.
    glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Flat shading takes the colour of a triangle's first vertex, as Direct3D does.
    glProvokingVertex(GL_FIRST_VERTEX_CONVENTION);
    glCreateVertexArrays(1, &m_vao);
    glBindVertexArray(m_vao);
    m_cache.SetVertexArray(m_vao);
    glCreateFramebuffers(1, &m_drawFbo);
    glCreateFramebuffers(1, &m_copyReadFbo);
    glCreateFramebuffers(1, &m_copyDrawFbo);
    glCreateSamplers(GLsizei(m_samplers.size()), m_samplers.data());
    // Register files and the device state block of translated shaders,
    // zero until written (integer and boolean registers stay so).
    const std::vector<std::uint8_t> zeros(Shader::kConstantFileBytes, 0);
    glCreateBuffers(GLsizei(m_constantBuffers.size()), m_constantBuffers.data());
    for (GLuint buffer : m_constantBuffers)
        glNamedBufferData(buffer, GLsizeiptr(zeros.size()), zeros.data(), GL_DYNAMIC_DRAW);
    glCreateBuffers(1, &m_deviceStateBuffer);
    glNamedBufferData(m_deviceStateBuffer, sizeof(Shader::DeviceStateBlock), zeros.data(), GL_DYNAMIC_DRAW);
    // Point sprites: with the flipped clip origin, a lower-left coordinate
    // origin puts (0, 0) at the sprite's top-left, as Direct3D does.
    glPointParameteri(GL_POINT_SPRITE_COORD_ORIGIN, GL_LOWER_LEFT);
    m_vsDirtyEnd = kVertexConstants;
    m_psDirtyEnd = kPixelConstants;
    m_upVertices = std::make_unique<CGLStreamBuffer>(4u << 20);
    m_upIndices = std::make_unique<CGLStreamBuffer>(1u << 20);
    m_shaderPrograms = std::make_unique<CGLShaderPrograms>(m_pipeline);
    if (HRESULT hr = BuildSwapChain(pp); FAILED(hr))
        return hr;
    return glGetError() == GL_NO_ERROR ? D3D_OK : D3DERR_NOTAVAILABLE;
}

HRESULT CGLDevice::BuildSwapChain(const D3DPRESENT_PARAMETERS& pp)
{
    const bool inWindow = m_window && !IsHeadless();
    if (inWindow)
        m_context->SetSwapInterval(pp.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1);
    if (HRESULT hr = CGLSwapChain::Create(this, pp, false, inWindow ? m_window : nullptr, &m_swapChain); FAILED(hr))
        return hr;
    if (pp.EnableAutoDepthStencil) {
        const D3DSURFACE_DESC desc{pp.AutoDepthStencilFormat, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL,
                                   D3DPOOL_DEFAULT, pp.MultiSampleType, pp.MultiSampleQuality, pp.BackBufferWidth,
                                   pp.BackBufferHeight};
        const int samples = GLSampleCount(Adapter(), pp.MultiSampleType, pp.MultiSampleQuality);
        const bool lockable = Adapter().Supports(desc.Format, kFormatLockableDepth);
        if (HRESULT hr = CGLSurface::Create(this, desc, samples, lockable, nullptr, &m_autoDepth); FAILED(hr))
            return hr;
        m_autoDepth->MakeImplicit();
    }
    // Starting states, render target 0 the back buffer, the automatic depth
    // surface bound, the viewport and scissor rectangle over the back buffer.
    ResetStates();
    BindRef<IDirect3DSurface9>(m_renderTargets[0], m_swapChain->BackBuffer());
    BindRef<IDirect3DSurface9>(m_depthStencil, m_autoDepth);
    m_viewport = D3DVIEWPORT9{0, 0, pp.BackBufferWidth, pp.BackBufferHeight, 0.0f, 1.0f};
    m_scissorRect = RECT{0, 0, LONG(pp.BackBufferWidth), LONG(pp.BackBufferHeight)};
    Invalidate();
    return D3D_OK;
}

CGLDevice::~CGLDevice()
{
    // Without a usable context (its window was closed) GL objects are left to
    // the context's own destruction; everything else goes as usual.
    const bool gl = MakeCurrentToFree();
    ReleaseBindings();
    for (auto& [fvf, declaration] : m_fvfDeclarations)
        declaration->Release();
    m_fvfDeclarations.clear();
    delete m_swapChain;
    delete m_autoDepth;
    // What the program still holds outlives the device: free its GL objects
    // while the context exists and cut it loose.
    for (CGLChild* child : std::vector<CGLChild*>(m_children.begin(), m_children.end()))
        child->Detach();
    m_children.clear();
    if (!gl) {
        if (m_shaderPrograms)
            m_shaderPrograms->Abandon();
        for (CGLStreamBuffer* stream : {m_upVertices.get(), m_upIndices.get()})
            if (stream)
                stream->Abandon();
    }
    m_shaderPrograms.reset();
    m_upVertices.reset();
    m_upIndices.reset();
    if (gl) {
        m_pipeline.Invalidate();
        glDeleteSamplers(GLsizei(m_samplers.size()), m_samplers.data());
        glDeleteBuffers(GLsizei(m_constantBuffers.size()), m_constantBuffers.data());
        glDeleteBuffers(1, &m_deviceStateBuffer);
        for (GLuint framebuffer : {m_drawFbo, m_copyReadFbo, m_copyDrawFbo})
            glDeleteFramebuffers(1, &framebuffer);
        glDeleteVertexArrays(1, &m_vao);
        if (m_gammaProgram)
            glDeleteProgram(m_gammaProgram);
        if (m_gammaTexture)
            glDeleteTextures(1, &m_gammaTexture);
    }
    m_context.reset();
    if (t_currentDevice == this)
        t_currentDevice = nullptr;
    // The sink is the device created last, or none: never a device that is
    // gone. Markers only count their depth until the next device is made.
    D3DPERF_SetEventSink(nullptr);
    m_d3d->Release();
}

void CGLDevice::BeginEvent(D3DCOLOR color, const char* name)
{
    (void)color;
    // GL's group stack is shallow (64 levels at least); deeper markers are dropped.
    if (m_debugGroups >= 60 || !MakeCurrent())
        return;
    glPushDebugGroup(GL_DEBUG_SOURCE_APPLICATION, 0, -1, name);
    ++m_debugGroups;
}

void CGLDevice::EndEvent()
{
    if (m_debugGroups == 0 || !MakeCurrent())
        return;
    glPopDebugGroup();
    --m_debugGroups;
}

void CGLDevice::ResetStates()
{
    const bool autoDepth = m_autoDepth != nullptr;
    for (DWORD state = 0; state < m_renderStates.size(); ++state)
        m_renderStates[state] = D3DDefaultRenderState(state, autoDepth);
    for (DWORD stage = 0; stage < kD3DMaxTextureStages; ++stage)
        for (DWORD type = 0; type < kD3DTextureStageStateCount; ++type)
            m_stageStates[stage][type] = D3DDefaultTextureStageState(stage, type);
    for (auto& sampler : m_samplerStates)
        for (DWORD type = 0; type < kD3DSamplerStateCount; ++type)
            sampler[type] = D3DDefaultSamplerState(type);
    m_view = m_projection = kIdentity;
    std::fill(std::begin(m_textureTransforms), std::end(m_textureTransforms), kIdentity);
    std::fill(m_world.begin(), m_world.end(), kIdentity);
    m_lights.clear();
    m_material = D3DMATERIAL9{};
    std::fill(&m_clipPlanes[0][0], &m_clipPlanes[0][0] + kMaxClipPlanes * 4, 0.0f);
    m_clipStatus = D3DCLIPSTATUS9{};
    std::fill(m_vsConstants.begin(), m_vsConstants.end(), 0.0f);
    std::fill(m_psConstants.begin(), m_psConstants.end(), 0.0f);
    m_vsDirtyFirst = 0;
    m_vsDirtyEnd = kVertexConstants;
    m_psDirtyFirst = 0;
    m_psDirtyEnd = kPixelConstants;
    m_fvf = 0;
    m_inScene = false;
}

void CGLDevice::ReleaseBindings()
{
    for (UINT slot = 0; slot < kD3DMaxSamplers; ++slot) {
        BindRef<IDirect3DBaseTexture9>(m_textures[slot], nullptr);
        m_textureStores[slot] = nullptr;
    }
    for (Stream& stream : m_streams) {
        BindRef<IDirect3DVertexBuffer9>(stream.buffer, nullptr);
        stream = Stream();
    }
    BindRef<IDirect3DIndexBuffer9>(m_indices, nullptr);
    BindRef<IDirect3DVertexDeclaration9>(m_declaration, nullptr);
    BindRef<IDirect3DVertexShader9>(m_vertexShader, nullptr);
    BindRef<IDirect3DPixelShader9>(m_pixelShader, nullptr);
    for (auto& target : m_renderTargets)
        BindRef<IDirect3DSurface9>(target, nullptr);
    BindRef<IDirect3DSurface9>(m_depthStencil, nullptr);
}

//-----------------------------------------------------------------------------
// [SECTION] Context, children, invalidation
//-----------------------------------------------------------------------------

bool CGLDevice::MakeCurrent()
{
    return MakeCurrentFor(true);
}

bool CGLDevice::MakeCurrentToFree()
{
    return MakeCurrentFor(false);
}

bool CGLDevice::MakeCurrentFor(bool drawing)
{
    if (!m_context)
        return false;
    if (!m_contextLost) {
        // Other code on this thread may have made its own context current since.
        if (t_currentDevice == this && m_context->IsCurrent())
            return true;
        if (m_context->MakeCurrent()) {
            t_currentDevice = this;
            return true;
        }
        m_contextLost = true;
        t_currentDevice = nullptr;
    }
    // The objects a run lets go after the program closed its window go with
    // the context: only drawing there, or a window that went otherwise, is
    // a loss to tell of.
    if (!m_lossReported && (drawing || !m_context->IsWindowClosed())) {
        LogMessage("D3D: the device's GL context cannot be made current (its window is gone); drawing stops\n");
        m_lossReported = true;
    }
    return false;
}

void CGLDevice::RegisterChild(CGLChild* child)
{
    m_children.insert(child);
}

void CGLDevice::UnregisterChild(CGLChild* child)
{
    m_children.erase(child);
}

void CGLDevice::Invalidate()
{
    m_cache.Invalidate();
    m_cache.SetVertexArray(m_vao);
    m_attached = {};
    // Detach whatever GL has, so the cache's empty copy is true.
    for (UINT i = 0; i < kMaxRenderTargets; ++i)
        glNamedFramebufferTexture(m_drawFbo, GL_COLOR_ATTACHMENT0 + i, 0, 0);
    glNamedFramebufferTexture(m_drawFbo, GL_DEPTH_STENCIL_ATTACHMENT, 0, 0);
    m_drawBuffersMask = ~0u;
    m_samplersKnown = 0;
    m_uploadedVersion.clear();
    m_vertexInputKey = nullptr;
    m_vertexInputProgram = 0;
    m_dirty = kDirtyAll;
    m_dirtySamplers = m_dirtyTextures = 0xFFFF;
    ++m_fixedFunctionVersion;
}

void CGLDevice::StateDisturbed()
{
    m_dirty |= kDirtyRenderStates | kDirtyViewport | kDirtyFramebuffer;
    m_dirtyTextures = m_dirtySamplers = 0xFFFF;
}

GLDeviceStatistics CGLDevice::Statistics() const
{
    GLDeviceStatistics statistics;
    statistics.draws = m_draws;
    statistics.primitives = m_primitives;
    statistics.stateChanges = m_stateChanges;
    statistics.textureChanges = m_textureChanges;
    statistics.stateTouches = m_cache.Touches();
    statistics.targetSwitches = m_targetSwitches;
    statistics.cpuCopyBytes = m_cpuCopyBytes;
    statistics.cpuCopyPeakBytes = m_cpuCopyPeakBytes;
    statistics.fixedFunctionHits = m_pipeline.GetCacheHits();
    statistics.fixedFunctionMisses = m_pipeline.GetCacheMisses();
    statistics.fixedFunctionPrograms = m_pipeline.GetProgramCount();
    return statistics;
}

HRESULT CGLDevice::QueryInterface(REFIID riid, void** ppvObject)
{
    if (!ppvObject)
        return E_POINTER;
    if (!(riid == IID_IUnknown)) {
        *ppvObject = nullptr;
        return E_NOINTERFACE;
    }
    *ppvObject = static_cast<IUnknown*>(this);
    AddRef();
    return S_OK;
}

ULONG CGLDevice::AddRef()
{
    return ++m_refs;
}

ULONG CGLDevice::Release()
{
    assert(m_refs > 0 && "released a device without references");
    if (m_refs == 0)
        return 0;
    if (--m_refs == 0) {
        delete this;
        return 0;
    }
    return m_refs;
}

//-----------------------------------------------------------------------------
// [SECTION] Status, presentation, swap chains
//-----------------------------------------------------------------------------

HRESULT CGLDevice::TestCooperativeLevel()
{
    // GL keeps its resources through mode changes and screen locks; only a
    // Reset that could not build its back buffer leaves the device waiting
    // for another one.
    if (m_contextLost)
        return D3DERR_DEVICELOST;
    return m_swapChain ? D3D_OK : D3DERR_DEVICENOTRESET;
}

UINT CGLDevice::GetAvailableTextureMem()
{
    std::uint64_t total = Adapter().videoMemoryBytes;
    if (total == 0) {
        // A driver that does not say (a CPU renderer) shares system memory.
        const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGESIZE);
        total = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) / 2 : 256u << 20;
    }
    const std::int64_t used = std::max<std::int64_t>(m_textureBytes, 0);
    const std::uint64_t free = total > std::uint64_t(used) ? total - std::uint64_t(used) : 0;
    const std::uint64_t megabytes = (free + (1u << 19)) >> 20;
    return UINT(std::min<std::uint64_t>(megabytes << 20, 0xFFF00000u));
}

HRESULT CGLDevice::GetDirect3D(IDirect3D9** ppD3D9)
{
    return HandOut<IDirect3D9>(m_d3d, ppD3D9);
}

HRESULT CGLDevice::GetDeviceCaps(D3DCAPS9* pCaps)
{
    if (!pCaps)
        return D3DERR_INVALIDCALL;
    *pCaps = MakeGLCaps(Adapter(), m_adapter);
    pCaps->DeviceType = m_deviceType;
    return D3D_OK;
}

HRESULT CGLDevice::GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode)
{
    if (!pMode || iSwapChain != 0)
        return D3DERR_INVALIDCALL;
    *pMode = m_d3d->CurrentMode(m_adapter);
    return D3D_OK;
}

HRESULT CGLDevice::SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* pCursorBitmap)
{
    auto* surface = dynamic_cast<CGLSurface*>(pCursorBitmap);
    if (!surface || surface->Desc().Format != D3DFMT_A8R8G8B8 || surface->Desc().Width > 32 ||
        surface->Desc().Height > 32 || xHotSpot >= surface->Desc().Width || yHotSpot >= surface->Desc().Height)
        return D3DERR_INVALIDCALL;
    return D3D_OK;
}

BOOL CGLDevice::ShowCursor(BOOL show)
{
    const BOOL previous = m_cursorVisible;
    m_cursorVisible = show ? TRUE : FALSE;
    SetCursorVisible(m_cursorVisible != FALSE);
    return previous;
}

HRESULT CGLDevice::CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                             IDirect3DSwapChain9** ppSwapChain)
{
    if (!pPresentationParameters || !ppSwapChain)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    if (HRESULT hr = CompleteParameters(pp); FAILED(hr))
        return hr;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    // A device drawing into a window can show frames in the chain's window
    // too; a headless one shows nothing anywhere.
    const bool toWindow = pp.hDeviceWindow && m_window && !IsHeadless();
    CGLSwapChain* chain = nullptr;
    if (HRESULT hr = CGLSwapChain::Create(this, pp, true, toWindow ? pp.hDeviceWindow : nullptr, &chain); FAILED(hr))
        return hr;
    *pPresentationParameters = pp;
    *ppSwapChain = chain;
    return D3D_OK;
}

HRESULT CGLDevice::GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain)
{
    if (iSwapChain != 0 || !m_swapChain)
        return D3DERR_INVALIDCALL;
    return HandOut<IDirect3DSwapChain9>(m_swapChain, ppSwapChain);
}

UINT CGLDevice::GetNumberOfSwapChains()
{
    return 1;
}

bool CGLDevice::ResetBlocked() const
{
    if ((m_swapChain && m_swapChain->Held()) || (m_autoDepth && m_autoDepth->RefCount() > 0))
        return true;
    const CGLSurface* backBuffer = m_swapChain ? m_swapChain->BackBuffer() : nullptr;
    return std::any_of(m_children.begin(), m_children.end(), [&](const CGLChild* child) {
        return child->BlocksReset() && child != backBuffer && child != m_autoDepth;
    });
}

HRESULT CGLDevice::Reset(D3DPRESENT_PARAMETERS* pPresentationParameters)
{
    if (!pPresentationParameters)
        return D3DERR_INVALIDCALL;
    D3DPRESENT_PARAMETERS pp = *pPresentationParameters;
    pp.hDeviceWindow = pp.hDeviceWindow ? pp.hDeviceWindow : m_window;
    if (HRESULT hr = CompleteParameters(pp); FAILED(hr))
        return hr;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    // The device's own references go first; whatever of the default pool is
    // still alive after that was left behind by the caller.
    ReleaseBindings();
    if (ResetBlocked()) {
        LogMessage("D3D: Reset refused: default-pool resources or swap chains are still held\n");
        BindRef<IDirect3DSurface9>(m_renderTargets[0], m_swapChain ? m_swapChain->BackBuffer() : nullptr);
        BindRef<IDirect3DSurface9>(m_depthStencil, m_autoDepth);
        return D3DERR_INVALIDCALL;
    }
    delete m_swapChain;
    m_swapChain = nullptr;
    delete m_autoDepth;
    m_autoDepth = nullptr;
    pp.hDeviceWindow = m_window;
    if (HRESULT hr = BuildSwapChain(pp); FAILED(hr))
        return hr;
    *pPresentationParameters = pp;
    // What outlives a reset is what a long run could pile up; the count lets
    // a soak run see it grow.
    LogMessage("D3D: device reset to %u x %u; %zu device objects live\n", pp.BackBufferWidth, pp.BackBufferHeight,
               m_children.size());
    return D3D_OK;
}

HRESULT CGLDevice::Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                           const RGNDATA* pDirtyRegion)
{
    if (!m_swapChain || !MakeCurrent())
        return D3DERR_DEVICELOST;
    if (m_inScene)
        return D3DERR_INVALIDCALL;
    return m_swapChain->PresentFrame(pSourceRect, pDestRect, hDestWindowOverride, pDirtyRegion, 0);
}

HRESULT CGLDevice::GetBackBuffer(UINT iSwapChain, UINT index, D3DBACKBUFFER_TYPE type,
                                 IDirect3DSurface9** ppBackBuffer)
{
    if (iSwapChain != 0 || !m_swapChain)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetBackBuffer(index, type, ppBackBuffer);
}

HRESULT CGLDevice::GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface)
{
    if (iSwapChain != 0 || !m_swapChain)
        return D3DERR_INVALIDCALL;
    return m_swapChain->GetFrontBufferData(pDestSurface);
}

void CGLDevice::SetGammaRamp(UINT iSwapChain, DWORD flags, const D3DGAMMARAMP* pRamp)
{
    if (iSwapChain != 0 || !pRamp)
        return;
    m_gamma = *pRamp;
    m_gammaIdentity = true;
    for (int i = 0; i < 256; ++i) {
        // Within one step of 8-bit output the ramp changes nothing visible.
        const int expected = i * 257;
        for (const WORD* channel : {m_gamma.red, m_gamma.green, m_gamma.blue})
            m_gammaIdentity &= std::abs(int(channel[i]) - expected) < 128;
    }
    m_gammaDirty = true;
}

void CGLDevice::GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp)
{
    if (iSwapChain == 0 && pRamp)
        *pRamp = m_gamma;
}

//-----------------------------------------------------------------------------
// [SECTION] Resource creation
//-----------------------------------------------------------------------------

HRESULT CGLDevice::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                 IDirect3DTexture9** ppTexture, void** pSharedHandle)
{
    if (!ppTexture || pSharedHandle)
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    CGLTexture* texture = nullptr;
    HRESULT hr = CGLTexture::Create(this, width, height, levels, usage, format, pool, &texture);
    if (SUCCEEDED(hr))
        *ppTexture = texture;
    return hr;
}

HRESULT CGLDevice::CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DCubeTexture9** ppCubeTexture, void** pSharedHandle)
{
    if (!ppCubeTexture || pSharedHandle)
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    CGLCubeTexture* texture = nullptr;
    HRESULT hr = CGLCubeTexture::Create(this, edgeLength, levels, usage, format, pool, &texture);
    if (SUCCEEDED(hr))
        *ppCubeTexture = texture;
    return hr;
}

HRESULT CGLDevice::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                      IDirect3DVertexBuffer9** ppVertexBuffer, void** pSharedHandle)
{
    if (!ppVertexBuffer || pSharedHandle || length == 0 || pool > D3DPOOL_SCRATCH ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    auto* buffer = new CGLVertexBuffer(this, usage, fvf, pool);
    if (!buffer->Store().Create(this, length, usage, pool)) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    AddTextureMemory(length);
    *ppVertexBuffer = buffer;
    return D3D_OK;
}

HRESULT CGLDevice::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                     IDirect3DIndexBuffer9** ppIndexBuffer, void** pSharedHandle)
{
    if (!ppIndexBuffer || pSharedHandle || length == 0 || pool > D3DPOOL_SCRATCH ||
        (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) ||
        (usage & (D3DUSAGE_RENDERTARGET | D3DUSAGE_DEPTHSTENCIL)) ||
        ((usage & D3DUSAGE_DYNAMIC) && pool == D3DPOOL_MANAGED))
        return D3DERR_INVALIDCALL;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    auto* buffer = new CGLIndexBuffer(this, usage, format, pool);
    if (!buffer->Store().Create(this, length, usage, pool)) {
        buffer->Release();
        return D3DERR_OUTOFVIDEOMEMORY;
    }
    AddTextureMemory(length);
    *ppIndexBuffer = buffer;
    return D3D_OK;
}

HRESULT CGLDevice::CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery)
{
    if (!CGLQuery::Supported(type))
        return D3DERR_NOTAVAILABLE;
    if (!ppQuery)
        return D3D_OK;
    if (!MakeCurrent())
        return D3DERR_DEVICELOST;
    *ppQuery = new CGLQuery(this, type);
    return D3D_OK;
}

} // namespace Platform::GL
