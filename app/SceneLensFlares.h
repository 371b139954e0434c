// CSceneLensFlares: the chain of flare sprites the sun "bb_Sun01" throws
// across the screen while it is in view.
//
// Life: Init once during the load, right after the suns get their blend
// states, when the quality switch allows lens flares; Render as the very
// last step of every frame with the main scene's current camera;
// OnBackBufferResized after the device was reset to a new size (a host's
// window was resized). Without a sun in the scene there is no flare system
// and Render and OnBackBufferResized do nothing.
//
// Tuned values under "LensFlares." (bound by the flare system): a flare's
// tuned size is in pixels of a 1080-row picture and scales with the back
// buffer's height.
//
// Thread: main thread only.
#pragma once

#include "Platform/D3D9/D3D9.h"

#include <memory>

class Camera;
class LensFlaresSystem;
class Scene;
class TuningControl;

class CSceneLensFlares
{
public:
    static constexpr int kFlareCount = 9;
    // The size argument every flare is made with, pixels.
    static constexpr int kFlareSize = 256;

    CSceneLensFlares();
    ~CSceneLensFlares();
    CSceneLensFlares(const CSceneLensFlares&) = delete;
    CSceneLensFlares& operator=(const CSceneLensFlares&) = delete;

    // Flares "Flare01.jpg".."Flare09.jpg" at 0.1 .. 0.9 along the line
    // through the screen centre, on the world matrix of the scene's
    // "bb_Sun01" (any kind of object). No sun: nothing, no flares.
    void Init(Scene& scene, IDirect3DDevice9* device, TuningControl& tuning, UINT backBufferHeight);
    // Nothing without a flare system.
    void Render(Camera* camera);
    // The flares scaled for the new height and centred in the device's
    // viewport as it is now; nothing without a flare system.
    void OnBackBufferResized(UINT backBufferHeight);

    // The flare size factor for a back buffer of that many rows.
    static float SizeScale(UINT backBufferHeight) { return float(backBufferHeight) / 1080.0f; }
    LensFlaresSystem* GetLensFlares() const { return m_pLensFlares.get(); }

private:
    std::unique_ptr<LensFlaresSystem> m_pLensFlares;
};
