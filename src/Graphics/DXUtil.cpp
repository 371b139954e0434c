// Framework utilities that do not draw: the application timer, gamma, texture
// loading, projection, fog and the small device helpers. The drawing ones are
// in DXUtilDraw.cpp.
#include "Graphics/DXUtil.h"

#include "Graphics/ResourceManager.h"
#include "Graphics/TextureMemoryStats.h"
#include "Platform/D3DX/D3DXShader.h"
#include "Utils/Log.h"
#include "Utils/Storage.h"
#include "Utils/Timer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace {

WORD ClampEntry(double value)
{
    if (!(value > 0.0))  // also NaN
        return 0;
    if (value >= 65535.0)
        return 65535;
    return WORD(value);
}

// The whole named file of the main storage; false when the storage has no
// such file or it cannot be read (logged).
bool ReadStorageFile(const char* name, std::vector<unsigned char>& bytes)
{
    if (!name)
        return false;
    Storage::CMainStorage* storage = Storage::GetMainStorage();
    Storage::IStorageFile* file = storage->Open(name);
    if (!file)
        return false;
    const int size = file->GetSize();
    bool ok = size > 0;
    if (ok) {
        bytes.resize(std::size_t(size));
        ok = file->Read(bytes.data(), size) != 0;
    }
    storage->Close(file);
    if (!ok)
        LogPrintf(&g_Log, "TEXTURE: cannot read \"%s\" from the storage\n", name);
    return ok;
}

} // namespace

namespace DXUtil {

//-----------------------------------------------------------------------------
// Application timer
//-----------------------------------------------------------------------------

float TimerCommand(int command)
{
    static CQueryPerformanceTimer s_Clock;
    static bool s_bStarted = false;
    static bool s_bStopped = false;
    static double s_Base = 0.0;  // clock seconds at which application time 0 lies
    static double s_Stop = 0.0;  // clock seconds of the running stop

    const double now = s_Clock.GetTime();
    switch (command) {
    case kTimerStart:
        // A start while running must not move the base: that would throw the
        // application time back by the whole clock reading.
        if (!s_bStarted) {
            s_bStarted = true;
            s_Base = now;
        } else if (s_bStopped) {
            s_Base += now - s_Stop;
        }
        s_bStopped = false;
        return 0.0f;
    case kTimerStop:
        // A second stop keeps the first, so the whole pause is left out.
        if (!s_bStopped) {
            s_bStopped = true;
            s_Stop = now;
        }
        return 0.0f;
    case kTimerGetAppTime: return float((s_bStopped ? s_Stop : now) - s_Base);
    default: return -1.0f;
    }
}

//-----------------------------------------------------------------------------
// Gamma
//-----------------------------------------------------------------------------

WORD GammaLinear(WORD entry, double k)
{
    return ClampEntry(std::trunc(double(entry) * k));
}

WORD GammaPower(WORD entry, double g)
{
    return ClampEntry(std::trunc(std::pow(double(entry) / 65535.0, 1.0 / g) * 65535.0));
}

void SetGammaRamp(IDirect3DDevice9* device, GammaCurve curve, double parameter)
{
    static bool s_bSaved = false;
    static D3DGAMMARAMP s_Saved{};
    if (!device || !curve)
        return;
    if (!s_bSaved) {
        // Kept at 8-bit precision: the high byte of each entry, so an identity
        // ramp comes back as i × 256 and a calibrated one keeps its shape.
        device->GetGammaRamp(0, &s_Saved);
        for (WORD* channel : {s_Saved.red, s_Saved.green, s_Saved.blue})
            for (int i = 0; i < 256; ++i)
                channel[i] &= 0xFF00u;
        s_bSaved = true;
    }
    D3DGAMMARAMP ramp = s_Saved;
    const WORD* saved[3] = {s_Saved.red, s_Saved.green, s_Saved.blue};
    WORD* target[3] = {ramp.red, ramp.green, ramp.blue};
    for (int c = 0; c < 3; ++c)
        for (int i = 2; i < 256; ++i)
            target[c][i] = curve(saved[c][i], parameter);
    device->SetGammaRamp(0, D3DSGR_NO_CALIBRATION, &ramp);
}

//-----------------------------------------------------------------------------
// Textures from the main storage
//-----------------------------------------------------------------------------

IDirect3DTexture9* LoadTextureFromStorage(const char* name, UINT width, UINT height, UINT mipLevels,
                                          D3DFORMAT format, D3DXIMAGE_INFO* info)
{
    std::vector<unsigned char> bytes;
    if (!ReadStorageFile(name, bytes))
        return nullptr;
    IDirect3DTexture9* texture = nullptr;
    const HRESULT hr = CResourceManager::GetInstance()->CreateTextureFromFileInMemoryEx(
        bytes.data(), UINT(bytes.size()), width, height, mipLevels, format, D3DX_DEFAULT, D3DX_DEFAULT, info,
        &texture);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "TEXTURE: cannot make a texture of \"%s\" (%s)\n", name, D3DResultName(hr));
        return nullptr;
    }
    return texture;
}

IDirect3DCubeTexture9* LoadCubeTextureFromStorage(const char* name)
{
    std::vector<unsigned char> bytes;
    if (!ReadStorageFile(name, bytes))
        return nullptr;
    IDirect3DCubeTexture9* cube = nullptr;
    const HRESULT hr =
        CResourceManager::GetInstance()->CreateCubeTextureFromFileInMemory(bytes.data(), UINT(bytes.size()), &cube);
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "TEXTURE: cannot make a cube texture of \"%s\" (%s)\n", name, D3DResultName(hr));
        return nullptr;
    }
    return cube;
}

IDirect3DTexture9* LoadBumpTexture()
{
    return LoadTextureFromStorage("Bump.dds");
}

//-----------------------------------------------------------------------------
// Projection
//-----------------------------------------------------------------------------

D3DXVECTOR3* ProjectToScreen(D3DXVECTOR3* out, const D3DXVECTOR3* world)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    D3DVIEWPORT9 viewport{};
    if (IDirect3DDevice9* device = cache->GetDevice())
        device->GetViewport(&viewport);
    const D3DXMATRIX viewProjection = *cache->GetTransform(D3DTS_VIEW) * *cache->GetTransform(D3DTS_PROJECTION);
    D3DXVECTOR4 projected;
    D3DXVec3Transform(&projected, world, &viewProjection);
    out->x = (projected.x / projected.w * 0.5f + 0.5f) * float(viewport.Width);
    out->y = (0.5f - projected.y / projected.w * 0.5f) * float(viewport.Height);
    out->z = projected.z;
    return out;
}

//-----------------------------------------------------------------------------
// Fog and render-target helpers
//-----------------------------------------------------------------------------

namespace {

void ApplyFogDistances(CResourceManager* cache, const FogRecord& fog)
{
    if (fog.mode == D3DFOG_LINEAR) {
        cache->SetRenderState(D3DRS_FOGSTART, FloatToDword(fog.start));
        cache->SetRenderState(D3DRS_FOGEND, FloatToDword(fog.end));
    } else {
        cache->SetRenderState(D3DRS_FOGDENSITY, FloatToDword(fog.density));
    }
}

} // namespace

void ApplyPixelFog(const FogRecord& fog)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->SetRenderState(D3DRS_FOGENABLE, TRUE);
    cache->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    cache->SetRenderState(D3DRS_FOGTABLEMODE, fog.mode);
    ApplyFogDistances(cache, fog);
}

void ApplyVertexFog(const FogRecord& fog)
{
    CResourceManager* cache = CResourceManager::GetInstance();
    cache->SetRenderState(D3DRS_FOGENABLE, fog.mode != D3DFOG_NONE);
    cache->SetRenderState(D3DRS_FOGCOLOR, fog.color);
    cache->SetRenderState(D3DRS_FOGVERTEXMODE, fog.mode);
    ApplyFogDistances(cache, fog);
    cache->SetRenderState(D3DRS_RANGEFOGENABLE, fog.range ? TRUE : FALSE);
}

bool GetRenderTargetDesc(IDirect3DDevice9* device, D3DSURFACE_DESC* desc)
{
    IDirect3DSurface9* target = nullptr;
    if (!device || !desc || FAILED(device->GetRenderTarget(0, &target)) || !target)
        return false;
    const bool ok = SUCCEEDED(target->GetDesc(desc));
    target->Release();
    return ok;
}

} // namespace DXUtil

//-----------------------------------------------------------------------------
// Device helpers without the prefix
//-----------------------------------------------------------------------------

HRESULT CreateCursorFromIcon(IDirect3DDevice9* device, void* icon)
{
    LogPrintf(&g_Log, "CreateCursorFromIcon: no device cursor from icons here; the window's cursor is used\n");
    return E_FAIL;
}

void InitMaterial(D3DMATERIAL9& material, float r, float g, float b, float a)
{
    material = D3DMATERIAL9{};
    material.Diffuse = material.Ambient = D3DCOLORVALUE{r, g, b, a};
}

void InitLight(D3DLIGHT9& light, D3DLIGHTTYPE type, float x, float y, float z)
{
    light = D3DLIGHT9{};
    light.Type = type;
    light.Diffuse = D3DCOLORVALUE{1.0f, 1.0f, 1.0f, 0.0f};
    light.Position = D3DVECTOR{x, y, z};
    const D3DXVECTOR3 direction(x, y, z);
    D3DXVECTOR3 normalised;
    D3DXVec3Normalize(&normalised, &direction);
    light.Direction = normalised;
    light.Range = 1000.0f;
}

D3DXMATRIX* GetCubeMapViewMatrix(D3DXMATRIX* out, DWORD face)
{
    struct FaceView
    {
        D3DXVECTOR3 look, up;
    };
    static const FaceView kFaces[6] = {
        {{1, 0, 0}, {0, 1, 0}},  {{-1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, 0, -1}},
        {{0, -1, 0}, {0, 0, 1}}, {{0, 0, 1}, {0, 1, 0}},  {{0, 0, -1}, {0, 1, 0}},
    };
    if (face >= 6) {
        *out = D3DXMATRIX();
        return out;
    }
    const D3DXVECTOR3 eye(0, 0, 0);
    return D3DXMatrixLookAtLH(out, &eye, &kFaces[face].look, &kFaces[face].up);
}

HRESULT CreateTrackedTextureFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DTexture9** texture,
                                     D3DFORMAT format)
{
    if (!texture)
        return D3DERR_INVALIDCALL;
    *texture = nullptr;
    const HRESULT hr =
        D3DXCreateTextureFromFileExA(device, fileName, D3DX_DEFAULT, D3DX_DEFAULT, D3DX_DEFAULT, 0, format,
                                     D3DPOOL_MANAGED, D3DX_FILTER_TRIANGLE, D3DX_FILTER_TRIANGLE, 0, nullptr,
                                     nullptr, texture);
    if (SUCCEEDED(hr) && *texture)
        TextureMemoryStats::GetInstance()->Add(fileName, *texture);
    return hr;
}

HRESULT CreateVertexShaderFromFile(IDirect3DDevice9* device, const char* fileName, IDirect3DVertexShader9** shader)
{
    if (!device || !fileName || !shader)
        return D3DERR_INVALIDCALL;
    *shader = nullptr;
    ID3DXBuffer* code = nullptr;
    ID3DXBuffer* messages = nullptr;
    HRESULT hr = D3DXAssembleShaderFromFileA(fileName, nullptr, nullptr, 0, &code, &messages);
    if (messages) {
        std::string text(static_cast<const char*>(messages->GetBufferPointer()),
                         strnlen(static_cast<const char*>(messages->GetBufferPointer()), messages->GetBufferSize()));
        while (!text.empty() && text.back() == '\n')
            text.pop_back();
        if (FAILED(hr))
            LogPrintf(&g_Log, "SHADER: cannot assemble \"%s\": %s\n", fileName, text.c_str());
        messages->Release();
    }
    if (FAILED(hr))
        return hr;
    hr = device->CreateVertexShader(static_cast<const DWORD*>(code->GetBufferPointer()), shader);
    code->Release();
    if (FAILED(hr)) {
        LogPrintf(&g_Log, "SHADER: the device refused the vertex shader of \"%s\" (%s)\n", fileName,
                  D3DResultName(hr));
        *shader = nullptr;
    }
    return hr;
}
