// The sun's lens flares (see SceneLensFlares.h).
#include "SceneLensFlares.h"

#include "SpecialEffects/LensFlaresSystem.h"
#include "Scene/Object.h"
#include "Scene/Scene.h"
#include "Utils/FormatString.h"
#include "Utils/TuningControl.h"

namespace {

constexpr const char* kSunName = "bb_Sun01";

} // namespace

CSceneLensFlares::CSceneLensFlares() = default;
CSceneLensFlares::~CSceneLensFlares() = default;

void CSceneLensFlares::Init(Scene& scene, IDirect3DDevice9* device, TuningControl& tuning, UINT backBufferHeight)
{
    // Without an object named bb_Sun01, no flare system is built, and Render and
    // OnBackBufferResized do nothing.
    Object* sun = scene.FindObject(kSunName, kObjectTypeAny);
    if (!sun)
        return;
    // The sun does not move: its matrix at load time places the light.
    m_pLensFlares = std::make_unique<LensFlaresSystem>(device, sun->GetWorldMatrix(), 0.0f, 0.0f);
    // Flares load Flare01.jpg up to kFlareCount. The third argument is n × 0.1, so flare 3 gets
    // 0.3.
    for (int n = 1; n <= kFlareCount; ++n)
        m_pLensFlares->AddFlare(FormatString("Flare%02i.jpg", n), kFlareSize, float(n) * 0.1f);
    // SizeScale of the back-buffer height is used both here and on resize, so flare sizes follow
    // the same rule after a resize.
    m_pLensFlares->LinkParameters("LensFlares.", tuning, SizeScale(backBufferHeight));
}

void CSceneLensFlares::Render(Camera* camera)
{
    // Nothing is drawn without a camera.
    if (m_pLensFlares && camera)
        m_pLensFlares->Render(camera);
}

void CSceneLensFlares::OnBackBufferResized(UINT backBufferHeight)
{
    if (m_pLensFlares)
        m_pLensFlares->OnBackBufferResized(SizeScale(backBufferHeight));
}
