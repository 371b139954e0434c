// LensFlaresSystem: the lens flares of the sun, a row of LensFlare elements
// placed on the line from the sun's screen position through the screen
// centre to the opposite side, turned to follow that line, added over the
// frame.
//
// Visibility: each frame one occlusion query draws the sun point (changing
// no pixel) and waits for the answer, so the flares react in the same frame;
// a hidden sun fades the flares out over the hide time, a visible one in
// over the show time, and a change halfway through a fade reverses it from
// the same level. The flares also fade out as the camera looks almost
// straight at the sun (between the hide angles). A sun behind the camera
// counts as hidden: its projection would land on a mirrored screen point.
//
// Life: created while the scene loads with the sun object's world matrix
// (the sun does not move), flares added, tuned values linked, then Render
// as the very last step of every frame.
//
// Thread: main rendering thread only.
#pragma once

#include "SpecialEffects/BillBoard.h"
#include "SpecialEffects/LensFlare.h"
#include "Platform/D3D9/D3D9.h"
#include "Platform/D3DX/D3DXMath.h"
#include "Utils/Timer.h"
#include "Utils/TuningControl.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

class Camera;

class LensFlaresSystem
{
public:
    // Times in seconds. Reads the viewport for the screen centre.
    LensFlaresSystem(IDirect3DDevice9* device, const D3DXMATRIX& lightMatrix, float hideTime, float showTime);
    ~LensFlaresSystem();
    LensFlaresSystem(const LensFlaresSystem&) = delete;
    LensFlaresSystem& operator=(const LensFlaresSystem&) = delete;

    // A new element at the position on the line; answers its index.
    int AddFlare(const std::string& textureName, int size, float position);
    // "ShowTime", "HideTime", "HideAngleMin", "HideAngleMax", per element
    // "Flare%02i.Size" / ".Position" / ".Alpha" and "ShowDebugInfo" under
    // prefix; a size is sizeScale x the tuned value, truncated.
    void LinkParameters(const std::string& prefix, TuningControl& tuning, float sizeScale);
    // After the back buffer changed size (the device reset to it): the
    // screen centre from the device's viewport as it is now, and every
    // linked size again as sizeScale x its tuned value. Flares whose size
    // was never tuned keep theirs.
    void OnBackBufferResized(float sizeScale);
    void Render(Camera* camera);

    void SetTimes(float hideTime, float showTime);
    // Degrees.
    void SetHideAngles(float minimum, float maximum);
    void SetShowDebugInfo(bool show) { m_bDebugInfo = show; }

    // The sun point in render-target pixels; false when the sun is behind
    // the camera (w <= 0).
    bool ProjectLightToScreen(BillBoard::Vertex& out) const;
    // One step of the show / hide fade for this frame's occlusion answer;
    // answers the visibility 0..1.
    float UpdateVisibility(bool visible);
    // The occlusion query for the point: true when a sample passed; false
    // (with created = false) when no query could be made.
    bool QueryVisible(const BillBoard::Vertex& point, bool& created);
    // atan2(-d.x, d.y) of the direction from the screen centre to (x, y).
    float FlareRotation(float x, float y) const;
    // 0 within the minimum angle, 1 beyond the maximum, linear between.
    float AngleFactor(float angle) const;

    const std::vector<LensFlare*>& GetFlares() const { return m_Flares; }
    float GetVisibility() const { return m_Visibility; }
    float GetHideTime() const { return m_HideTime; }
    float GetShowTime() const { return m_ShowTime; }
    float GetHideAngleMin() const { return m_HideAngleMin; }
    float GetHideAngleMax() const { return m_HideAngleMax; }
    // The screen centre the flare line passes through, pixels.
    unsigned GetHalfWidth() const { return m_HalfWidth; }
    unsigned GetHalfHeight() const { return m_HalfHeight; }
    bool IsFadingIn() const { return m_bFadingIn; }
    bool IsFadingOut() const { return m_bFadingOut; }
    CLocalTimer& GetTimer() { return m_Timer; }

private:
    D3DXVECTOR3 LightPosition() const { return {m_LightMatrix._41, m_LightMatrix._42, m_LightMatrix._43}; }
    void ReadScreenCentre();
    void ApplyTunedSize(std::size_t flare, float tunedSize);

    D3DXMATRIX m_LightMatrix;
    float m_HideTime = 0.0f;
    float m_ShowTime = 0.0f;
    unsigned m_HalfWidth = 0;
    unsigned m_HalfHeight = 0;
    std::vector<LensFlare*> m_Flares;
    // Kept so a new back-buffer height can rescale the flares: the factor
    // and, per flare, the last tuned size (none until the value came).
    float m_SizeScale = 1.0f;
    std::vector<std::optional<float>> m_TunedSizes;
    CLocalTimer m_Timer;
    bool m_bFirstTest = true;
    bool m_bFadingOut = false;
    bool m_bFadingIn = false;
    float m_Visibility = 1.0f;
    bool m_bAlphaFromLuminance = true;
    IDirect3DDevice9* m_pDevice = nullptr;
    float m_HideAngleMin = 0.05235988f;
    float m_HideAngleMax = 0.17453294f;
    bool m_bDebugInfo = false;

    std::shared_ptr<LensFlaresSystem*> m_pAlive;
    TuningControl* m_pTuning = nullptr;
    std::vector<TuningControl::Binding> m_Bindings;
};
