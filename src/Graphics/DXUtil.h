// Free operations of the framework: the application timer, screen-space quads
// for overlays, fades and the wallpaper output, the gamma ramp, textures from
// the main storage and the projection of a world point to the screen, plus a
// few small device helpers, settings-store values, text conversions and a
// trace line for tools.
//
// Every drawing operation sets render, texture-stage and sampler states
// through the device state cache (CResourceManager) and makes the device
// calls the cache does not cover (texture, vertex format, shaders, draws)
// directly. Drawing operations look at no result and report nothing.
//
// The mouse-driven rotation and the view holder have files of their own
// (ArcBallController.h, ViewCamera.h); colour-keying a texture is with the
// texel operations (TextureUtils.h).
// The frustum box test needs a camera and lives with it (Scene/BoxInFrustum.h).
//
// Thread: main thread only. The timer, the saved gamma ramp and the
// rectangle's buffers are process-wide.
#pragma once

#include "Platform/D3DX/D3DXTexture.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Platform/Registry.h"
#include "Platform/Unknown.h"

#include <string>

class TuningControl;

namespace DXUtil {

//--- Application timer --------------------------------------------------------

// Commands of TimerCommand.
inline constexpr int kTimerStart = 1;
inline constexpr int kTimerStop = 2;
inline constexpr int kTimerGetAppTime = 5;

// The one process-wide application timer, in seconds.
// - kTimerStart: the first start makes the application time count from now;
//   a start after a stop moves the start by the length of the pause; a start
//   while running changes nothing. Returns 0.
// - kTimerStop: freezes the application time; a second stop changes nothing
//   (the pause counts from the first). Returns 0.
// - kTimerGetAppTime: seconds since the first start, pauses left out; before
//   the first start, seconds since the timer's first use.
// - Any other command returns -1.
// Reads the raw clock of Utils/Timer.h, so debug-time mode and test clocks
// apply.
float TimerCommand(int command);

//--- Screen quads ---------------------------------------------------------------

// Draws the texture over rect (render-target pixels; right and bottom are the
// far edges) with depth test, depth writes, fog and alpha test off, the given
// blending and the vertex colour, between a push and a pop of the state cache
// (so every state it changes is back afterwards; the texture, vertex format
// and shaders stay bound). alpha: 0-255, goes into the texture factor. The
// pair D3DBLEND_DESTCOLOR / D3DBLEND_SRCCOLOR multiplies the frame by twice
// the quad's colour, faded toward grey by alpha (alpha 0 leaves the frame
// nearly unchanged); any other pair draws texture colour with texture alpha
// times alpha. Null device: nothing.
void DrawScreenQuad(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                    DWORD sourceBlend, DWORD destinationBlend, bool alphaBlend, D3DCOLOR color);
// The same with source alpha blending: additive (destination ONE) or over
// (destination INVSRCALPHA).
void DrawScreenQuadAlpha(IDirect3DDevice9* device, const RECT& rect, IDirect3DBaseTexture9* texture, BYTE alpha,
                         bool additive, bool alphaBlend, D3DCOLOR color);

// Copies the texture onto the whole width x height render target with alpha
// blending, from buffers made once (and again after a device loss). Sets its
// states through the cache without a push, so they stay set. Null device:
// nothing.
void DrwaRect(IDirect3DDevice9* device, UINT width, UINT height, IDirect3DBaseTexture9* texture);

//--- Gamma ---------------------------------------------------------------------------

// A gamma curve: the new 16-bit entry for a saved entry and a parameter,
// clamped to 0..65535.
using GammaCurve = WORD (*)(WORD entry, double parameter);
// entry × k, truncated.
WORD GammaLinear(WORD entry, double k);
// (entry / 65535)^(1 / g) × 65535, truncated.
WORD GammaPower(WORD entry, double g);

// Sets the gamma ramp of swap chain 0 to the curve of the saved ramp; entries
// 0 and 1 of each channel keep the saved values. The first call in the process
// saves the device's ramp at 8-bit precision (each entry's high byte, so an
// identity ramp i × 257 is saved as i × 256); later calls reuse it.
void SetGammaRamp(IDirect3DDevice9* device, GammaCurve curve, double parameter);

//--- Textures from the main storage --------------------------------------------------

// A texture from the named file of Storage::GetMainStorage(), made on the
// device state cache's device (usage 0, managed pool, default filters, no
// colour key) and counted as loaded texture memory. D3DX_DEFAULT sizes and
// levels come from the file. Null when the storage has no such file (the
// device is not touched) or the texture cannot be made (logged, "TEXTURE:").
IDirect3DTexture9* LoadTextureFromStorage(const char* name, UINT width = D3DX_DEFAULT, UINT height = D3DX_DEFAULT,
                                          UINT mipLevels = D3DX_DEFAULT, D3DFORMAT format = D3DFMT_UNKNOWN,
                                          D3DXIMAGE_INFO* info = nullptr);
// The same for a cube texture, with all defaults.
IDirect3DCubeTexture9* LoadCubeTextureFromStorage(const char* name);
// "Bump.dds" with all defaults.
IDirect3DTexture9* LoadBumpTexture();

//--- Projection ------------------------------------------------------------------------

// The screen position (pixels from the viewport's corner; the viewport origin
// is not added) of a world point through the cached view and projection and
// the device's viewport; z is the projected z before the division by w. A
// point behind the camera comes out mirrored. Returns out.
D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* world);

//--- Fog and render-target helpers -------------------------------------------------------

struct FogRecord
{
    D3DCOLOR color = 0;
    DWORD mode = D3DFOG_NONE;  // D3DFOGMODE
    BOOL range = FALSE;        // range-based vertex fog
    float density = 0.0f;      // EXP and EXP2
    float start = 0.0f;        // LINEAR
    float end = 0.0f;
};
// Through the cache: fog on, its colour and the table mode; start and end for
// LINEAR, else the density.
void ApplyPixelFog(const FogRecord& fog);
// Fog on unless the mode is NONE, its colour and the vertex mode; start and
// end or density as above; range fog as the record says.
void ApplyVertexFog(const FogRecord& fog);
// The description of render target 0; false when there is none.
bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc);

//--- Settings-store values -----------------------------------------------------------------
// Values of an open key of the settings store (Platform/Registry.h). A read
// that fails for any reason (no key, no value, another type or size) gives
// the default and still answers S_OK; null out pointers answer E_INVALIDARG.
// Writes answer S_OK or E_FAIL.

// A REG_SZ (or REG_EXPAND_SZ) value into buffer, which holds *size bytes. A
// text that does not fit with its terminating zero counts as a failed read.
// The default is cut to fit. Either way the buffer ends in a zero and *size
// becomes the bytes used, the zero included.
HRESULT ReadStringValue(HKEY key, const char* valueName, char* buffer, DWORD* size, const char* defaultText);
// text as REG_SZ with its terminating zero. A null text is E_FAIL.
HRESULT WriteStringValue(HKEY key, const char* valueName, const char* text);
// A REG_DWORD of four bytes.
HRESULT ReadDwordValue(HKEY key, const char* valueName, DWORD* value, DWORD defaultValue);
HRESULT WriteDwordValue(HKEY key, const char* valueName, DWORD value);
// A REG_BINARY of 16 bytes in the GUID's memory layout.
HRESULT ReadGuidValue(HKEY key, const char* valueName, GUID* value, const GUID& defaultValue);
HRESULT WriteGuidValue(HKEY key, const char* valueName, const GUID& value);

//--- Texts -----------------------------------------------------------------------------------
// Wide texts are UTF-16 (char16_t; wchar_t is 32 bits here) and ANSI texts
// are in the process's code page, UTF-8 on this platform. length counts
// destination units including the terminating zero; -1 means the source's
// length plus one (the caller vouches that it fits). A null pointer or a
// length of 0 does nothing. A cut never splits a character: a UTF-16
// surrogate pair or a UTF-8 sequence is kept whole or left out.

// At most length - 1 units of the converted text, then a zero.
void AnsiToWide(const char* ansi, char16_t* wide, int length);
// At most length - 1 bytes of the converted text, then a zero. Returns the
// bytes written, the zero included (0 when nothing was written).
int WideToAnsi(const char16_t* wide, char* ansi, int length);
// At most length - 1 bytes of source, then a zero; with -1 the whole text.
void CopyString(const char* source, char* destination, int length);

//--- Trace -----------------------------------------------------------------------------------

// Writes "<file>(<line>): <message>" to standard error (where a debugger
// or the terminal shows it), then "(hr=<8 hex digits>)\n" when result is a
// failure code, then "\n", as one write. Returns result, so it can wrap a
// failing call's return.
HRESULT Trace(const char* sourceFile, long line, HRESULT result, const char* message);

// A free-running 64-bit tick for profiling: the processor's time-stamp
// counter on x86, a monotonic nanosecond count elsewhere.
unsigned long long ReadTimeStampCounter();

} // namespace DXUtil

// A device cursor from a window icon. The window layer draws the cursor on
// this platform, so this makes nothing: it logs and returns E_FAIL, and
// the caller goes on with the window's cursor.
HRESULT CreateCursorFromIcon(IDirect3DDevice9* device, void* icon);

// A zeroed material whose diffuse and ambient colours are (r, g, b, a).
void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a);
// A zeroed light of the type: white diffuse (alpha 0), position (x, y, z),
// direction (x, y, z) normalised, range 1000.
void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z);
// The left-handed view from the origin along a cube face (D3DCUBEMAP_FACES);
// a zero matrix for any other number. Returns out.
D3DXMATRIX* GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face);

// The rotation that takes the sphere pole (0, 0, radius) to the cursor's
// point on a virtual trackball over the window's client area, where x and y
// run from -1 to 1 across it (x = 2 px / width - 1, y = 2 py / height - 1).
// Inside radius / sqrt(2) of the centre the point is on the sphere, further
// out on a hyperbola, so the rotation grows smoothly towards the edges.
// Identity at the exact centre, and when the cursor or the window is
// unknown or has no area. Returns out.
D3DXQUATERNION* GetRotationFromCursor(D3DXQUATERNION* out, HWND window, float radius);
// The same for a point (px, py) of a client area of width x height pixels.
D3DXQUATERNION* GetRotationFromClientPoint(D3DXQUATERNION* out, float px, float py, float width, float height,
                                           float radius);
// (-x, -y, -z, w). Returns out.
D3DXQUATERNION* QuaternionConjugate(D3DXQUATERNION* out, const D3DXQUATERNION* q);
// The D3DX product of q1 and q2 (q1's rotation followed by q2's) into out;
// out may be either operand. Returns out.
D3DXQUATERNION* QuaternionMultiply(const D3DXQUATERNION* q1, D3DXQUATERNION* out, const D3DXQUATERNION* q2);
// (0, 0, 0, 1). Returns q.
D3DXQUATERNION* QuaternionIdentity(D3DXQUATERNION* q);

// A managed texture of the image file on disk at its own size with a full mip
// chain in format (D3DFMT_UNKNOWN: the file's), filtered with the triangle
// filter, added to TextureMemoryStats under the file name when made. Returns
// the loader's result; *texture is null on failure (which the loader logs).
HRESULT CreateTrackedTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                                     D3DFORMAT format);
// A vertex shader from a shader-assembly text file on disk. Returns the
// first failing result (the assembler's messages are logged, "SHADER:") or
// the device's; *shader is null on failure.
HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName,
                                   IDirect3DVertexShader9** shader);

// When the tuned value prefix + "Enable" is not 0, draws the texture in the
// screen rectangle (X, Y) to (X + Width, Y + Height) with alpha Alpha, over
// blending and white colour, all read from the tuned-value tree under the
// prefix ("." added when missing), created when missing with 200, 10, 300, 300
// and 255. Values outside what a screen can hold are clamped.
void DrawTunedRect(IDirect3DBaseTexture9* texture, TuningControl& tuning, std::string prefix);
