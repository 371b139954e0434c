// Texture post-processors built from fixed-function texture stages and
// pre-transformed screen quads, never from shaders:
//
// - CRandomBlur blurs a texture: each pass adds several copies of the
//   previous pass, each shifted by an offset from a normal distribution,
//   into one of two render targets, alternating between them.
// - CBrillianceSelector keeps the colour of pixels brighter than a threshold
//   and blacks out the rest (an eight-stage cascade).
// - CShiftBlur is a whole-screen glow: capture the frame, bright-pass it,
//   blur it by shifted copies in x and then y, lay it over the frame.
//
// Every state change goes through the device state cache between a push and
// a pop; textures, vertex formats and draws go to the device directly. Every
// screen quad is six pre-transformed vertices (two triangles) at the integer
// rectangle, without a half-pixel shift.
//
// Failure rule shared by all three: a failed bind of a render target, depth
// surface or viewport logs "Error in BlurRender, line <n>" and makes the
// object not valid for the rest of the run; a not-valid object draws nothing
// (CRandomBlur::Render answers null).
//
// Thread: main rendering thread only. The blur's offset table and limits are
// process-wide and unsynchronised.
#pragma once

#include "Graphics/ManagedTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"

#include <memory>
#include <optional>
#include <utility>
#include <vector>

// The bound render target 0, depth surface and viewport, held (with a
// reference each) between a Save and a Restore.
struct CSavedTargets
{
    IDirect3DSurface9* m_pRenderTarget = nullptr;
    IDirect3DSurface9* m_pDepthSurface = nullptr;
    D3DVIEWPORT9 m_Viewport{};

    // False when a read failed; a missing depth surface is no failure.
    bool Save(IDirect3DDevice9* device);
    // Binds render target, depth surface and viewport again, in this order;
    // the first failing result (D3D_OK when all succeeded). Drops the references.
    HRESULT Restore(IDirect3DDevice9* device);
    void Drop();
};

// One standard normal value (the cosine form of Box-Muller): u is drawn
// first from [0.0001, 0.9999], then v from [0, 1], both with
// RandomFloatInRange (the C library generator), and the result is
// cos(2 pi v) sqrt(-2 ln u). The blur's offset table is made of these.
float GaussianRandom();

class CRandomBlur
{
public:
    // Entries of the shared offset table, refilled by every constructor.
    static constexpr int kOffsetCount = 10000;
    // Texture sets a vertex format can carry; a device reporting more
    // simultaneous textures is served with this many.
    static constexpr int kMaxTextureSets = 8;

    struct Limits
    {
        int m_MaxPasses = 5;
        int m_MaxSamples = 4;
        float m_SpreadPerUnit = 0.0001f;
        int m_Threshold = 5;
    };

    // Blurs source into width x height targets of the source's format. Both
    // sizes non-zero: height = |first|, width = |second|; otherwise the
    // source's level-0 size. Null device or source: not valid. Refills the
    // shared offset table and resets the shared limits.
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int height, int width, bool useModulateFactor);
    // One size for both.
    CRandomBlur(IDirect3DDevice9* device, IDirect3DTexture9* source, int size, bool useModulateFactor);
    ~CRandomBlur();
    CRandomBlur(const CRandomBlur&) = delete;
    CRandomBlur& operator=(const CRandomBlur&) = delete;

    // Passes, samples and spread from one amount (see the .cpp for the rule);
    // t <= 0 switches blurring off.
    void SetTotalBlur(int total);
    // Directly; negative counts become 0.
    void SetBlurParameters(int passes, int samples, float spread);
    // Factor on every sample's weight when the modulate factor is in use.
    void SetModulateFactor(float factor) { m_ModulateFactor = factor; }
    void SetSourceTexture(IDirect3DTexture9* texture) { m_pSource = texture; }
    // Where the source differs from one colour: rectangles in the source's
    // texels (none: the source is that colour alone), and the colour
    // everywhere else. The next renders draw only the pixels those
    // rectangles can reach; the rest of each pass is filled with what the
    // blur makes of the even colour, so the result is the same as the whole
    // texture's. The whole texture is drawn after ClearContentRects, and
    // also when the even colour's outcome cannot be told exactly; a pass
    // whose rectangles would cover most of the target draws it whole.
    void SetContentRects(std::vector<RECT> rects, D3DCOLOR background);
    void ClearContentRects()
    {
        m_ContentRects.clear();
        m_bContentKnown = false;
    }
    // Where the output will be read: rectangles in the output's pixels. The
    // next renders draw only what those pixels come from, pass by pass; the
    // rest of the output is left black (or the even colour of the content
    // rectangles). The whole output after ClearNeededRects. With content
    // rectangles too, a pass draws where both reach.
    void SetNeededRects(std::vector<RECT> rects);
    void ClearNeededRects()
    {
        m_NeededRects.clear();
        m_bNeedKnown = false;
    }
    // The rectangles of SetNeededRects; null while the whole output is drawn.
    const std::vector<RECT>* GetNeededRects() const { return m_bNeedKnown ? &m_NeededRects : nullptr; }

    // The blurred texture (owned by the blur), the source itself while
    // blurring is off, or null when not valid or after a failure. Render
    // target 0, depth surface and viewport are as before the call.
    IDirect3DTexture9* Render();

    // Replaces the shared limits of every blur.
    static void SetBlurLimits(int maxPasses, int maxSamples, float spreadPerUnit, int threshold);
    static const Limits& GetBlurLimits();
    static const std::vector<std::pair<float, float>>& GetOffsetTable();

    // D3DFVF_XYZRHW | D3DFVF_TEXcount for 0..8; any other count logs and
    // gives D3DFVF_XYZRHW alone. The twin answers the texture-count bits only.
    static DWORD GetTextureFVF(int count);
    static DWORD GetTextureCountFVF(int count);

    bool IsValid() const { return m_bValid; }
    int GetPasses() const { return m_Passes; }
    int GetSamples() const { return m_Samples; }
    float GetSpread() const { return m_Spread; }
    int GetWidth() const { return m_Width; }
    int GetHeight() const { return m_Height; }
    int GetMaxSimultaneousTextures() const { return m_MaxSimultaneousTextures; }
    // Target 0 or 1's texture (made on first use); null when it cannot be made.
    IDirect3DTexture9* GetTargetTexture(int index);

    // What one pass makes of a source of one even colour (alpha included);
    // nullopt when the device's rounding could tell it apart.
    std::optional<D3DCOLOR> EvenColourAfterPass(D3DCOLOR colour) const;

private:
    // A pass's pixels: the whole target, or the rectangles (cleared to
    // black and drawn) with the rest cleared to the outside colour.
    struct Region
    {
        std::vector<RECT> rects;
        D3DCOLOR outside = 0;
        bool whole = false;
    };
    // Texture coordinates.
    struct Box
    {
        float left, top, right, bottom;
    };
    // The side of the squares the drawn regions are made of, in pixels.
    static constexpr int kTile = 32;
    HRESULT BlurPass(IDirect3DTexture9* source, IDirect3DTexture9* destination, int pass,
                     const Region* region = nullptr);
    HRESULT DrawPassSamples(IDirect3DTexture9* source, int pass);
    // The regions of every pass, or an empty list when the whole targets are drawn.
    std::vector<Region> PlanRegions() const;
    static std::vector<char> TileMask(const std::vector<RECT>& rects, int width, int height);
    static std::vector<RECT> TileStrips(const std::vector<char>& covered, int width, int height);
    void DrawSingleSample(const D3DXVECTOR2& offset, float weight, IDirect3DTexture9* source);
    HRESULT DrawMultiSample(int first, int count, int pass, IDirect3DTexture9* source, float weight);
    HRESULT RestoreTargets();
    D3DXVECTOR2 MeanOffset(int pass) const;
    // Texture-coordinate shift of sample k of pass p.
    D3DXVECTOR2 SampleOffset(int pass, int k, const D3DXVECTOR2& mean) const;
    HRESULT Fail(unsigned line, HRESULT hr);

    RECT m_TargetRect{};
    bool m_bValid = true;
    int m_Passes = 1;
    int m_Samples = 1;
    float m_Spread = 0.0f;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    // Owned alone: the blur is their only holder.
    std::unique_ptr<CManagedTexture> m_pTargets[2];
    CSavedTargets m_Saved;
    D3DVIEWPORT9 m_Viewport{};
    bool m_bUseModulateFactor = false;
    float m_ModulateFactor = 1.0f;
    int m_MaxSimultaneousTextures = 1;
    int m_Width = 0;
    int m_Height = 0;
    std::vector<float> m_VertexScratch;
    std::vector<RECT> m_ContentRects;
    bool m_bContentKnown = false;
    D3DCOLOR m_Background = 0;
    std::vector<RECT> m_NeededRects;
    bool m_bNeedKnown = false;
};

class CBrillianceSelector
{
public:
    CBrillianceSelector(IDirect3DDevice9* device, IDirect3DTexture9* source, IDirect3DTexture9* target);
    ~CBrillianceSelector();
    CBrillianceSelector(const CBrillianceSelector&) = delete;
    CBrillianceSelector& operator=(const CBrillianceSelector&) = delete;

    // colour: added to the source before the threshold (RGBA, 0..1);
    // threshold: per channel; the texel written is max(threshold - 0.5, 0).
    void SetParameters(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold);
    void SetTextures(IDirect3DTexture9* source, IDirect3DTexture9* target);
    // Bright-passes the source into the target; E_FAIL when not valid.
    HRESULT Render();
    // Whether the device runs the stage cascade; asked once per process.
    bool ValidateDevice();
    bool IsValid() const { return m_bValid; }
    IDirect3DTexture9* GetThresholdTexture();

private:
    void ApplyCascade(IDirect3DTexture9* source, IDirect3DTexture9* threshold);
    void Draw(UINT width, UINT height);

    bool m_bValid = true;
    IDirect3DDevice9* m_pDevice = nullptr;
    IDirect3DTexture9* m_pSource = nullptr;
    IDirect3DTexture9* m_pTarget = nullptr;
    D3DXCOLOR m_Colour{0.0f, 0.0f, 0.0f, 1.0f};
    std::unique_ptr<CManagedTexture> m_pThreshold;
};

class CShiftBlur
{
public:
    // captureSize 0: the back buffer's size.
    CShiftBlur(IDirect3DDevice9* device, bool additive, bool brightPass, UINT captureSize);
    ~CShiftBlur();
    CShiftBlur(const CShiftBlur&) = delete;
    CShiftBlur& operator=(const CShiftBlur&) = delete;

    // Ignored while not valid; steps below 1 become 1. Alphas 0..255, step in pixels.
    void SetParameters(int startAlpha, int endAlpha, int steps, int step, int finalAlpha);
    void SetBrightPassParameters(const D3DXCOLOR& colour, const D3DXVECTOR3& threshold);
    // Redirects the following scene drawing into the capture texture.
    HRESULT BeginCapture();
    // Builds the glow and draws it over the frame; the colour (0..1 per
    // channel) tints the blur copies.
    HRESULT Render(float r, float g, float b, float a);
    IDirect3DTexture9* GetCaptureTexture();
    IDirect3DTexture9* GetResultTexture();
    bool IsValid() const { return m_bValid; }

private:
    HRESULT BindWork(int index);
    void ShiftPass(IDirect3DTexture9* source, bool vertical, D3DCOLOR colour);
    HRESULT Fail(unsigned line, HRESULT hr);

    bool m_bAdditive;
    bool m_bBrightPass;
    bool m_bValid = true;
    IDirect3DDevice9* m_pDevice = nullptr;
    CSavedTargets m_Saved;
    D3DFORMAT m_BackBufferFormat = D3DFMT_UNKNOWN;
    UINT m_BackBufferWidth = 0;
    UINT m_BackBufferHeight = 0;
    std::unique_ptr<CManagedTexture> m_pCapture;
    std::unique_ptr<CManagedTexture> m_pWork[4];
    std::unique_ptr<CBrillianceSelector> m_pSelector;
    D3DVIEWPORT9 m_Viewport{0, 0, 512, 512, 0.0f, 1.0f};
    int m_StartAlpha = 5;
    int m_EndAlpha = 50;
    int m_Steps = 5;
    int m_FinalAlpha = 100;
    int m_Step = 2;
};

// Where a box (world space) can show in a width x height picture seen
// through viewProjection, as a content rectangle for CRandomBlur. Turning:
// the rectangle of the cube round the box's bounding sphere, so the geometry
// may also turn about the box's centre (swinging limbs); otherwise the box's
// own. False when that cannot be told; no rectangle is added when the box
// lies wholly outside the picture or behind the near plane.
bool AddProjectedBoxRect(const D3DXVECTOR3& lo, const D3DXVECTOR3& hi, const D3DXMATRIX& viewProjection, float width,
                         float height, std::vector<RECT>& rects, bool turning);

// 255 for x >= 1, 0 for x <= 0, else the integer part of x * 255 + 0.5.
BYTE BlurColourByte(float x);
