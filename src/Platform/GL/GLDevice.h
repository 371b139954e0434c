// The Direct3D 9-shaped device on OpenGL 4.5 (compatibility profile), internal
// to the GL backend. Everything above the platform layer sees it only as
// IDirect3DDevice9 from GLDirect3D9's CreateDevice.
//
// Implemented:
// - Direct3D conventions: glClipControl(GL_UPPER_LEFT, GL_ZERO_TO_ONE) so
//   that clip depth runs 0..1 and row 0 of every render target and texture is
//   Direct3D's top row; the back buffer is a texture of its own, shown with a
//   y-flipping blit at Present. Screen-clockwise triangles are front faces.
// - State: every render, texture-stage and sampler state, transform, light,
//   material, clip plane, viewport and scissor rectangle is kept in a shadow
//   copy (answering every Get...) and reaches GL at the next draw or clear,
//   through CGLStateCache, which only touches GL for values that differ.
//   Invalidate forgets what GL holds after Reset.
// - Drawing from vertex/index buffers and from caller memory, every primitive
//   type, FVF codes and declarations (GLDraw.cpp); fixed-function drawing
//   through FixedFunctionPipeline (programs generated per state, cached);
//   shaders from the translations the D3DX-shaped compilers put into their
//   token streams, bound as Platform/Shader/ShaderBinding.h lays down, a lone
//   shader paired with the generated half of the other stage (GLShaders.cpp).
// - Resources: buffers (GLBuffers), textures and cube textures in every
//   format of GLFormat.cpp (GLTextures), surfaces, render targets, depth
//   surfaces and the copies between them (GLSurfaces), swap chains and
//   Present (GLSwapChain), queries (GLQuery).
// - The device is never lost: TestCooperativeLevel answers D3D_OK; Reset
//   rebuilds the back buffer at the new size and returns to starting states.
//
// - D3DPERF_BeginEvent / EndEvent markers become GL debug groups of the
//   device created last, for graphics debuggers.
//
// Not implemented: vertex textures and the integer and boolean shader
// registers (the interface has no setters for them), volume textures, the
// hardware cursor image (ShowCursor shows or hides the system cursor).
//
// Call flow of a draw: Draw... -> CheckDraw -> PrepareDraw (framebuffer,
// viewport/scissor, render states, program, textures and samplers, vertex
// input) -> glDraw....
//
// Thread: the thread that created the device; its GL context is made current
// on entry whenever another device's context was current.
//
// BRINDLECOURT_GL_DEBUG=1 in the environment logs the driver's own messages
// ("GL: ...") of devices created afterwards.
//
// [SECTION] Statistics and test switches
// [SECTION] Device class
#pragma once

#include "Platform/D3D9/D3D9.h"
#include "Platform/GL/FixedFunction.h"
#include "Platform/GL/GLStateCache.h"
#include "Platform/GL/GLSurfaces.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <unordered_map>
#include <vector>

namespace Platform {
class GLContext;
}

namespace Platform::GL {

class CGLChild;
class CGLDirect3D9;
class CGLSurface;
class CGLSwapChain;
class CGLTextureStore;
class CGLVertexDeclaration;
class CGLStreamBuffer;
class CGLShaderPrograms;
template <class Interface>
class CGLShader;
struct GLAdapterInfo;

//-----------------------------------------------------------------------------
// [SECTION] Statistics and test switches
//-----------------------------------------------------------------------------

// Counters of one device since its creation.
struct GLDeviceStatistics
{
    std::uint64_t draws = 0;
    std::uint64_t primitives = 0;           // triangles, lines or points of those draws
    std::uint64_t stateChanges = 0;         // render, stage and sampler values that changed
    std::uint64_t textureChanges = 0;       // texture bindings that changed
    std::uint64_t stateTouches = 0;         // GL state calls the cache let through
    std::uint64_t targetSwitches = 0;       // render-target or depth-surface attachments changed
    std::uint64_t fixedFunctionHits = 0;    // program found in the pipeline's cache
    std::uint64_t fixedFunctionMisses = 0;  // program generated
    std::uint64_t fixedFunctionPrograms = 0;
    std::int64_t cpuCopyBytes = 0;          // CPU copies of texture levels held now
    std::int64_t cpuCopyPeakBytes = 0;      // the most such copies held at once
};

// False when the device is not a GL device.
bool GetGLDeviceStatistics(IDirect3DDevice9* device, GLDeviceStatistics& out);

// Devices created afterwards decode DXTn on the CPU even when the driver has
// S3TC (for tests of that path). Thread: the render thread.
void SetForceCpuDxtDecode(bool force);

//-----------------------------------------------------------------------------
// [SECTION] Device class
//-----------------------------------------------------------------------------

class CGLDevice final : public IDirect3DDevice9, private ID3DPerfEventSink
{
public:
    static constexpr UINT kMaxRenderTargets = 4;
    static constexpr UINT kMaxClipPlanes = 6;
    static constexpr UINT kVertexConstants = 256;
    static constexpr UINT kPixelConstants = 224;
    static constexpr UINT kMaxLights = 8;

    // Makes the context and the device; pp is completed as creation does.
    // window may be null (headless). Failures are logged with "D3D:".
    static HRESULT Create(CGLDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviorFlags,
                          D3DPRESENT_PARAMETERS& pp, CGLDevice** out);

    // --- For the device's own objects ---------------------------------------

    // Makes the device's context current if another one is. False once the
    // context cannot be made current any more (its window was closed): the
    // caller then leaves GL alone, and the device answers D3DERR_DEVICELOST.
    bool MakeCurrent();
    // The same, for letting GL objects go. After the program closed the
    // device's window that is the ordinary end of a run: the objects go with
    // the context, and no loss is reported.
    bool MakeCurrentToFree();
    void RegisterChild(CGLChild* child);
    void UnregisterChild(CGLChild* child);
    CGLStateCache& Cache() { return m_cache; }
    const GLAdapterInfo& Adapter() const { return *m_adapterInfo; }
    // Whether DXTn textures are stored compressed (else decoded on the CPU).
    bool UsesS3tc() const { return m_useS3tc; }
    // Internal framebuffers for copies; their attachments are the caller's to set.
    unsigned int CopyReadFramebuffer() const { return m_copyReadFbo; }
    unsigned int CopyDrawFramebuffer() const { return m_copyDrawFbo; }
    // Texture bytes allocated in GL, for GetAvailableTextureMem.
    void AddTextureMemory(std::int64_t bytes) { m_textureBytes += bytes; }
    // CPU copies of texture levels, for Statistics.
    void AddCpuCopyMemory(std::int64_t bytes)
    {
        m_cpuCopyBytes += bytes;
        m_cpuCopyPeakBytes = std::max(m_cpuCopyPeakBytes, m_cpuCopyBytes);
    }
    // A shader is going away: forget the linked programs that use it.
    void ForgetShader(const void* shader);
    // Copy operations leave scissor and masks as the copy needs them; this
    // restores what drawing expects at the next draw.
    void StateDisturbed();
    GLDeviceStatistics Statistics() const;
    GLContext* Context() const { return m_context.get(); }
    // Shows a frame texture in the current window's default framebuffer: the
    // rectangle `from` of the frame (its rows top-down) into `to` (client
    // pixels, y down) of a width x height drawable, through the gamma ramp
    // when `gamma` (the device's own swap chain).
    void ShowFrame(unsigned int frameTexture, const RECT& from, const RECT& to, int width, int height, bool gamma);

    // --- IUnknown ------------------------------------------------------------

    HRESULT QueryInterface(REFIID riid, void** ppvObject) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // --- IDirect3DDevice9 ------------------------------------------------------

    HRESULT TestCooperativeLevel() override;
    UINT GetAvailableTextureMem() override;
    HRESULT GetDirect3D(IDirect3D9** ppD3D9) override;
    HRESULT GetDeviceCaps(D3DCAPS9* pCaps) override;
    HRESULT GetDisplayMode(UINT iSwapChain, D3DDISPLAYMODE* pMode) override;
    HRESULT SetCursorProperties(UINT xHotSpot, UINT yHotSpot, IDirect3DSurface9* pCursorBitmap) override;
    BOOL ShowCursor(BOOL show) override;
    HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* pPresentationParameters,
                                      IDirect3DSwapChain9** ppSwapChain) override;
    HRESULT GetSwapChain(UINT iSwapChain, IDirect3DSwapChain9** ppSwapChain) override;
    UINT GetNumberOfSwapChains() override;
    HRESULT Reset(D3DPRESENT_PARAMETERS* pPresentationParameters) override;
    HRESULT Present(const RECT* pSourceRect, const RECT* pDestRect, HWND hDestWindowOverride,
                    const RGNDATA* pDirtyRegion) override;
    HRESULT GetBackBuffer(UINT iSwapChain, UINT index, D3DBACKBUFFER_TYPE type,
                          IDirect3DSurface9** ppBackBuffer) override;
    void SetGammaRamp(UINT iSwapChain, DWORD flags, const D3DGAMMARAMP* pRamp) override;
    void GetGammaRamp(UINT iSwapChain, D3DGAMMARAMP* pRamp) override;

    HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                          IDirect3DTexture9** ppTexture, void** pSharedHandle) override;
    HRESULT CreateCubeTexture(UINT edgeLength, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DCubeTexture9** ppCubeTexture, void** pSharedHandle) override;
    HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                               IDirect3DVertexBuffer9** ppVertexBuffer, void** pSharedHandle) override;
    HRESULT CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                              IDirect3DIndexBuffer9** ppIndexBuffer, void** pSharedHandle) override;
    HRESULT CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE multiSample,
                                      DWORD multisampleQuality, BOOL discard, IDirect3DSurface9** ppSurface,
                                      void** pSharedHandle) override;
    HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                        IDirect3DSurface9** ppSurface, void** pSharedHandle) override;

    HRESULT GetRenderTargetData(IDirect3DSurface9* pRenderTarget, IDirect3DSurface9* pDestSurface) override;
    HRESULT GetFrontBufferData(UINT iSwapChain, IDirect3DSurface9* pDestSurface) override;
    HRESULT StretchRect(IDirect3DSurface9* pSourceSurface, const RECT* pSourceRect, IDirect3DSurface9* pDestSurface,
                        const RECT* pDestRect, D3DTEXTUREFILTERTYPE filter) override;
    HRESULT ColorFill(IDirect3DSurface9* pSurface, const RECT* pRect, D3DCOLOR color) override;

    HRESULT SetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9* pRenderTarget) override;
    HRESULT GetRenderTarget(DWORD renderTargetIndex, IDirect3DSurface9** ppRenderTarget) override;
    HRESULT SetDepthStencilSurface(IDirect3DSurface9* pNewZStencil) override;
    HRESULT GetDepthStencilSurface(IDirect3DSurface9** ppZStencilSurface) override;

    HRESULT BeginScene() override;
    HRESULT EndScene() override;
    HRESULT Clear(DWORD count, const D3DRECT* pRects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;

    HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* pMatrix) override;
    HRESULT GetTransform(D3DTRANSFORMSTATETYPE state, D3DMATRIX* pMatrix) override;
    HRESULT SetViewport(const D3DVIEWPORT9* pViewport) override;
    HRESULT GetViewport(D3DVIEWPORT9* pViewport) override;
    HRESULT SetScissorRect(const RECT* pRect) override;
    HRESULT GetScissorRect(RECT* pRect) override;
    HRESULT SetMaterial(const D3DMATERIAL9* pMaterial) override;
    HRESULT GetMaterial(D3DMATERIAL9* pMaterial) override;
    HRESULT SetLight(DWORD index, const D3DLIGHT9* pLight) override;
    HRESULT GetLight(DWORD index, D3DLIGHT9* pLight) override;
    HRESULT LightEnable(DWORD index, BOOL enable) override;
    HRESULT GetLightEnable(DWORD index, BOOL* pEnable) override;
    HRESULT SetClipPlane(DWORD index, const float* pPlane) override;
    HRESULT GetClipPlane(DWORD index, float* pPlane) override;
    HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
    HRESULT GetRenderState(D3DRENDERSTATETYPE state, DWORD* pValue) override;
    HRESULT SetClipStatus(const D3DCLIPSTATUS9* pClipStatus) override;
    HRESULT GetClipStatus(D3DCLIPSTATUS9* pClipStatus) override;

    HRESULT GetTexture(DWORD stage, IDirect3DBaseTexture9** ppTexture) override;
    HRESULT SetTexture(DWORD stage, IDirect3DBaseTexture9* pTexture) override;
    HRESULT GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* pValue) override;
    HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
    HRESULT GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* pValue) override;
    HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
    HRESULT ValidateDevice(DWORD* pNumPasses) override;

    HRESULT DrawPrimitive(D3DPRIMITIVETYPE primitiveType, UINT startVertex, UINT primitiveCount) override;
    HRESULT DrawIndexedPrimitive(D3DPRIMITIVETYPE primitiveType, INT baseVertexIndex, UINT minVertexIndex,
                                 UINT numVertices, UINT startIndex, UINT primitiveCount) override;
    HRESULT DrawPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount, const void* pVertexStreamZeroData,
                            UINT vertexStreamZeroStride) override;
    HRESULT DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE primitiveType, UINT minVertexIndex, UINT numVertices,
                                   UINT primitiveCount, const void* pIndexData, D3DFORMAT indexDataFormat,
                                   const void* pVertexStreamZeroData, UINT vertexStreamZeroStride) override;

    HRESULT CreateVertexDeclaration(const D3DVERTEXELEMENT9* pVertexElements,
                                    IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetVertexDeclaration(IDirect3DVertexDeclaration9* pDecl) override;
    HRESULT GetVertexDeclaration(IDirect3DVertexDeclaration9** ppDecl) override;
    HRESULT SetFVF(DWORD fvf) override;
    HRESULT GetFVF(DWORD* pFVF) override;
    HRESULT SetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9* pStreamData, UINT offsetInBytes,
                            UINT stride) override;
    HRESULT GetStreamSource(UINT streamNumber, IDirect3DVertexBuffer9** ppStreamData, UINT* pOffsetInBytes,
                            UINT* pStride) override;
    HRESULT SetIndices(IDirect3DIndexBuffer9* pIndexData) override;
    HRESULT GetIndices(IDirect3DIndexBuffer9** ppIndexData) override;

    HRESULT CreateVertexShader(const DWORD* pFunction, IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShader(IDirect3DVertexShader9* pShader) override;
    HRESULT GetVertexShader(IDirect3DVertexShader9** ppShader) override;
    HRESULT SetVertexShaderConstantF(UINT startRegister, const float* pConstantData, UINT vector4fCount) override;
    HRESULT GetVertexShaderConstantF(UINT startRegister, float* pConstantData, UINT vector4fCount) override;
    HRESULT CreatePixelShader(const DWORD* pFunction, IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShader(IDirect3DPixelShader9* pShader) override;
    HRESULT GetPixelShader(IDirect3DPixelShader9** ppShader) override;
    HRESULT SetPixelShaderConstantF(UINT startRegister, const float* pConstantData, UINT vector4fCount) override;
    HRESULT GetPixelShaderConstantF(UINT startRegister, float* pConstantData, UINT vector4fCount) override;

    HRESULT CreateQuery(D3DQUERYTYPE type, IDirect3DQuery9** ppQuery) override;

private:
    struct Light
    {
        D3DLIGHT9 light{};
        bool enabled = false;
    };
    struct Stream
    {
        IDirect3DVertexBuffer9* buffer = nullptr;
        UINT offset = 0;
        UINT stride = 0;
    };
    // What changed since the last draw (bits of m_dirty).
    enum Dirty : std::uint32_t
    {
        kDirtyRenderStates = 1u << 0,  // depth, blend, stencil, raster state
        kDirtyFramebuffer = 1u << 1,   // render targets or depth surface
        kDirtyViewport = 1u << 2,      // viewport or scissor rectangle
        kDirtyProgram = 1u << 3,       // anything that selects the program
        kDirtyVertexInput = 1u << 4,   // declaration, program inputs
        kDirtyVsConstants = 1u << 5,
        kDirtyPsConstants = 1u << 6,
        kDirtyLights = 1u << 7,        // the compact light list
        kDirtyAll = 0xFFFFFFFFu,
    };
    // Draw-time data of the chosen program.
    struct ProgramChoice
    {
        unsigned int program = 0;
        // The pipeline's record when a half is generated (uniforms to upload).
        const FixedFunctionProgram* fixedFunction = nullptr;
        // The translated vertex shader whose reflection places the
        // attributes; null when the vertex half is generated.
        const CGLShader<IDirect3DVertexShader9>* vertexShader = nullptr;
    };

    CGLDevice(CGLDirect3D9* d3d, UINT adapter, D3DDEVTYPE type, HWND window, DWORD behaviorFlags);
    ~CGLDevice();

    // ID3DPerfEventSink: markers as GL debug groups.
    void BeginEvent(D3DCOLOR color, const char* name) override;
    void EndEvent() override;

    // GLDevice.cpp
    HRESULT Initialize(std::unique_ptr<GLContext> context, const D3DPRESENT_PARAMETERS& pp);
    HRESULT CompleteParameters(D3DPRESENT_PARAMETERS& pp) const;
    HRESULT BuildSwapChain(const D3DPRESENT_PARAMETERS& pp);
    void ResetStates();
    void ReleaseBindings();
    // Behind MakeCurrent and MakeCurrentToFree: letting objects go after the
    // program closed the window is no loss to report.
    bool MakeCurrentFor(bool drawing);
    bool ResetBlocked() const;
    void Invalidate();
    CGLSurface* RenderTarget(UINT index) const;
    CGLSurface* DepthSurface() const;
    void RenderTargetsWritten();

    // GLDraw.cpp
    HRESULT CheckDraw(UINT primitiveCount) const;
    bool PrepareDraw(D3DPRIMITIVETYPE primitiveType, UINT primitiveCount);
    void ApplyFramebuffer();
    void ApplyViewport();
    void ApplyRenderStates();
    void ApplyTextures();
    bool ChooseProgram(ProgramChoice& choice);
    void UploadFixedFunction(const FixedFunctionProgram& program, const FixedFunctionState& state);
    bool ApplyVertexInput(const ProgramChoice& choice);
    void FillFixedFunctionState(FixedFunctionState& state);
    void BuildLightList();
    CGLVertexDeclaration* CurrentDeclaration();
    int AttributeLocation(const ProgramChoice& choice, BYTE usage, BYTE usageIndex) const;
    void ApplySampler(UINT sampler);
    void UploadShaderConstants();
    void UploadDeviceState(const CGLShader<IDirect3DPixelShader9>* pixel);
    bool DrawGammaPass(unsigned int frameTexture, const RECT& from);
    HRESULT CheckStreams(UINT firstVertex, UINT vertexCount) const;
    void UnbindStreamZero(bool alsoIndices);

    // --- Identity and context ---
    ULONG m_refs = 1;
    CGLDirect3D9* m_d3d;
    UINT m_adapter;
    D3DDEVTYPE m_deviceType;
    HWND m_window;
    DWORD m_behaviorFlags;
    std::unique_ptr<GLContext> m_context;
    const GLAdapterInfo* m_adapterInfo = nullptr;
    bool m_useS3tc = false;
    std::set<CGLChild*> m_children;
    std::int64_t m_textureBytes = 0;
    std::int64_t m_cpuCopyBytes = 0;
    std::int64_t m_cpuCopyPeakBytes = 0;
    bool m_inScene = false;
    bool m_contextLost = false;  // the context's window went away
    bool m_lossReported = false;  // the line that says drawing stops was logged
    BOOL m_cursorVisible = TRUE;
    D3DGAMMARAMP m_gamma{};
    bool m_gammaIdentity = true;
    bool m_gammaDirty = true;
    unsigned int m_gammaProgram = 0;
    unsigned int m_gammaTexture = 0;

    // --- GL objects of the device ---
    CGLStateCache m_cache;
    unsigned int m_vao = 0;
    unsigned int m_drawFbo = 0;
    unsigned int m_copyReadFbo = 0;
    unsigned int m_copyDrawFbo = 0;
    std::array<unsigned int, kD3DMaxSamplers> m_samplers{};
    std::array<unsigned int, 2> m_constantBuffers{};  // vertex, pixel register files
    unsigned int m_deviceStateBuffer = 0;             // what translated stages read beside their registers
    float m_deviceState[36] = {};                     // its last upload
    bool m_deviceStateKnown = false;
    bool m_drawingPoints = false;                     // the last draw was a point list
    std::unique_ptr<CGLStreamBuffer> m_upVertices;
    std::unique_ptr<CGLStreamBuffer> m_upIndices;
    FixedFunctionPipeline m_pipeline;
    std::unique_ptr<CGLShaderPrograms> m_shaderPrograms;
    std::unordered_map<const FixedFunctionProgram*, std::uint64_t> m_uploadedVersion;

    // --- Swap chain and implicit surfaces ---
    CGLSwapChain* m_swapChain = nullptr;
    CGLSurface* m_autoDepth = nullptr;

    // --- Shadow state (what the caller set) ---
    std::array<DWORD, 256> m_renderStates{};
    DWORD m_stageStates[kD3DMaxTextureStages][kD3DTextureStageStateCount] = {};
    DWORD m_samplerStates[kD3DMaxSamplers][kD3DSamplerStateCount] = {};
    D3DMATRIX m_view{}, m_projection{};
    D3DMATRIX m_textureTransforms[kD3DMaxTextureStages] = {};
    std::vector<D3DMATRIX> m_world;  // 256 world matrices
    std::map<DWORD, Light> m_lights;
    D3DLIGHT9 m_activeLights[kMaxLights] = {};  // the first enabled lights, in index order
    bool m_activeEnabled[kMaxLights] = {};
    D3DMATERIAL9 m_material{};
    float m_clipPlanes[kMaxClipPlanes][4] = {};
    D3DCLIPSTATUS9 m_clipStatus{};
    D3DVIEWPORT9 m_viewport{};
    RECT m_scissorRect{};
    std::array<IDirect3DBaseTexture9*, kD3DMaxSamplers> m_textures{};
    std::array<CGLTextureStore*, kD3DMaxSamplers> m_textureStores{};
    std::array<Stream, kD3DMaxStreams> m_streams{};
    IDirect3DIndexBuffer9* m_indices = nullptr;
    DWORD m_fvf = 0;
    IDirect3DVertexDeclaration9* m_declaration = nullptr;
    IDirect3DVertexShader9* m_vertexShader = nullptr;
    IDirect3DPixelShader9* m_pixelShader = nullptr;
    std::vector<float> m_vsConstants;
    std::vector<float> m_psConstants;
    std::array<IDirect3DSurface9*, kMaxRenderTargets> m_renderTargets{};
    IDirect3DSurface9* m_depthStencil = nullptr;
    std::unordered_map<DWORD, IDirect3DVertexDeclaration9*> m_fvfDeclarations;

    // --- Draw-time bookkeeping ---
    std::uint32_t m_dirty = kDirtyAll;
    std::uint32_t m_dirtySamplers = 0xFFFF;
    std::uint32_t m_dirtyTextures = 0xFFFF;
    std::uint64_t m_fixedFunctionVersion = 1;  // bumps with every uniform-relevant change
    ProgramChoice m_program;
    const void* m_vertexInputKey = nullptr;
    unsigned int m_vertexInputProgram = 0;
    std::array<GLImage, kMaxRenderTargets + 1> m_attached{};  // colour 0-3, then depth
    unsigned int m_drawBuffersMask = 0;
    bool m_framebufferComplete = false;
    bool m_warnedIncomplete = false;
    // Stream 0 of a draw from caller memory: the stream buffer at an offset.
    bool m_upDraw = false;
    std::intptr_t m_upOffset = 0;
    UINT m_upStride = 0;
    DWORD m_appliedSamplers[kD3DMaxSamplers][kD3DSamplerStateCount] = {};
    std::uint32_t m_samplersKnown = 0;  // bit per sampler whose GL copy is known
    UINT m_vsDirtyFirst = 0, m_vsDirtyEnd = 0;
    UINT m_psDirtyFirst = 0, m_psDirtyEnd = 0;
    // Counters for Statistics(): one add on paths that already do work, so
    // they stay on in every build.
    std::uint64_t m_draws = 0;
    std::uint64_t m_primitives = 0;
    std::uint64_t m_stateChanges = 0;
    std::uint64_t m_textureChanges = 0;
    std::uint64_t m_targetSwitches = 0;
    int m_debugGroups = 0;  // debug groups pushed by BeginEvent and not popped yet
};

} // namespace Platform::GL
