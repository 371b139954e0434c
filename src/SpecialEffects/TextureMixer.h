// TextureMixer: renders two scrolling copies of textures into a render-target
// texture with fixed-function stages only, so that a surface whose diffuse
// map shows the target seems to flow (the pond when the full water effect
// is not available).
//
// Techniques (chosen once per mix mode by the first recipe the device
// validates; mode 2 asks for 5, mode 1 for 4, others for 1 then 2):
//   1     one pass: texture 1 x texture 2, alpha = mix alpha
//   2, 4  two passes: texture 2 x a + texture 1 x (1 - a), a = mix alpha
//   5     two passes: texture 2 x (1 - a) + texture 1 x a
// Without texture 2 every validation passes and only texture 1 is drawn.
//
// Coordinates scroll by the move speeds (texture units per second) of the
// mixer's own clock; each set is moved back by whole repeats of 5 once it
// leaves -5..5, which the wrapping samplers do not show.
//
// Lifetime: the mixer keeps a reference to texture 1, texture 2 and the
// target while it holds them, so an owner that drops its own (the pond's
// diffuse map drops its textures) leaves no dangling pointer. It is a device
// object: on device loss it lets go of the target (a default-pool texture),
// and Render fails until the owner hands it a new one with SetTargetTexture.
//
// A device that validates no recipe is told once per mix mode: the choice
// is tried again on every Render, silently, so a screensaver running for
// hours does not fill its log with the same lines.
//
// Failing render-target, surface or viewport calls log "Error in
// TextureMixer, line <n>" and Render answers E_FAIL.
//
// Thread: main rendering thread only.
#pragma once

#include "Graphics/DeviceObject.h"
#include "Platform/D3D9/D3D9.h"
#include "Utils/Timer.h"

#include <cstdint>
#include <vector>

class TextureMixer : public CDeviceObject
{
public:
    struct Vertex
    {
        float x, y, z, rhw;
        D3DCOLOR diffuse;
        D3DCOLOR specular;
        float tu1, tv1;
        float tu2, tv2;
    };
    static constexpr DWORD kFVF = D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_SPECULAR | D3DFVF_TEX2;  // 0x2C4

    // texture2 may be null; without a target no quad is made and Render fails.
    TextureMixer(IDirect3DTexture9* texture1, IDirect3DTexture9* texture2, IDirect3DTexture9* target, float scale1,
                 float scale2);
    ~TextureMixer() override;

    // Stores the mode; the next Render chooses the technique again.
    void SetMixMode(int mode);
    int GetMixMode() const { return m_MixMode; }
    // Stores the target; a new size (or no quad yet) rebuilds viewport and quad.
    void SetTargetTexture(IDirect3DTexture9* target);
    // That coordinate set back to its starting values plus the offsets.
    void ResetTexCoords1(float u, float v);
    void ResetTexCoords2(float u, float v);

    // Scrolls and draws into the target; E_FAIL without a quad, without a
    // technique the device validates, or when a target call fails.
    HRESULT Render(IDirect3DDevice9* device);
    // Moves both coordinate sets by dt seconds of their speeds (Render does
    // this with the mixer clock's frame time), with the wrap shifts.
    void Scroll(float dt);
    // The target at twice its size at x 600, y 0 of the current render target.
    void DrawDebug(IDirect3DDevice9* device);

    bool ValidateTechnique1();
    bool ValidateTechnique2();
    bool ValidateTechnique4();
    bool ValidateTechnique5();

    void OnDeviceLost() override;

    int GetTechnique() const { return m_Technique; }
    bool IsSelectPending() const { return m_bSelect; }
    const std::vector<Vertex>& GetVertices() const { return m_Vertices; }
    const D3DVIEWPORT9& GetViewport() const { return m_Viewport; }
    CLocalTimer& GetTimer() { return m_Timer; }

    // Plain fields the owner writes directly.
    float m_MoveSpeed1[2] = {0.0f, 0.0f};
    float m_MoveSpeed2[2] = {0.0f, 0.0f};

private:
    void BuildQuad(UINT width, UINT height);
    bool ChooseTechnique();
    DWORD MixFactor() const { return DWORD(m_MixAlpha) << 24; }
    void DrawQuad(IDirect3DDevice9* device);
    void SetFirstPass(IDirect3DDevice9* device);
    void SetSecondPass(IDirect3DDevice9* device, bool inverted);
    // Validates the states set inside a push; logs message with the result.
    bool Validate(const char* message, bool withResult);
    IDirect3DDevice9* ValidationDevice();
    static void Hold(IDirect3DTexture9*& slot, IDirect3DTexture9* texture);

    CLocalTimer m_Timer;
    IDirect3DTexture9* m_pTexture1 = nullptr;
    IDirect3DTexture9* m_pTexture2 = nullptr;
    IDirect3DTexture9* m_pTarget = nullptr;
    D3DVIEWPORT9 m_Viewport{};
    std::vector<Vertex> m_Vertices;
    std::vector<std::uint16_t> m_Indices;
    float m_Scale1 = 1.0f;
    float m_Scale2 = 1.0f;
    BYTE m_MixAlpha = 128;
    bool m_bSelect = true;
    // The validation messages of this mode were logged already.
    bool m_bValidationReported = false;
    int m_Technique = 0;
    int m_MixMode = 0;
};
