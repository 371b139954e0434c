// LensFlaresSystem: projection of the sun, occlusion fade, hide angles and
// the flare row (see the header).
#include "SpecialEffects/LensFlaresSystem.h"

#include "Graphics/ResourceManager.h"
#include "Scene/Camera.h"
#include "Utils/FormatString.h"

#include <algorithm>
#include <cmath>
#include <thread>

namespace {

// Projects the sun's fixed world position to the screen each frame and tests it with an occlusion
// query that blocks until answered. The answer drives a timed fade to a visibility from 0 to 1,
// which is scaled by the angle between the view direction and the sun before every flare is drawn
// on the line through the screen centre. LinkParameters binds tuned values to the setters, and
// each binding checks through a weak pointer to m_pAlive that the system still exists. Tuned sizes
// are kept per flare so OnBackBufferResized can rescale them.
constexpr float kPi = 3.14159265358979f;
// Used by SetHideAngles; for example, 6 degrees becomes about 0.105 radians.
constexpr float kDegreesToRadians = 0.0174532924f;
constexpr D3DCOLOR kSunPointColour = 0xFF787878;
// A device that never answers must not hang the frame: after this many
// polls the sun counts as hidden.
constexpr int kMaxPolls = 1000000;

} // namespace

LensFlaresSystem::LensFlaresSystem(IDirect3DDevice9* device, const D3DXMATRIX& lightMatrix, float hideTime,
                                   float showTime)
    : m_LightMatrix(lightMatrix), m_HideTime(hideTime), m_ShowTime(showTime), m_Timer(1.0f, 0.0, nullptr),
      m_pDevice(device), m_pAlive(std::make_shared<LensFlaresSystem*>(this))
{
    ReadScreenCentre();
}

void LensFlaresSystem::ReadScreenCentre()
{
    D3DVIEWPORT9 viewport{};
    if (m_pDevice && SUCCEEDED(m_pDevice->GetViewport(&viewport))) {
        // Integer halving: a width of 801 gives a centre of 400. A failed viewport read keeps the
        // previous centre.
        m_HalfWidth = viewport.Width / 2;
        m_HalfHeight = viewport.Height / 2;
    }
}

void LensFlaresSystem::ApplyTunedSize(std::size_t flare, float tunedSize)
{
    if (flare >= m_Flares.size())
        return;
    // The store of remembered sizes grows to the flare count; a new slot stays empty until its
    // value arrives.
    if (m_TunedSizes.size() < m_Flares.size())
        m_TunedSizes.resize(m_Flares.size());
    m_TunedSizes[flare] = tunedSize;
    // Truncated: sizeScale 1.5 and a tuned value of 201 give 301.5, which becomes 301.
    m_Flares[flare]->SetSize(int(m_SizeScale * tunedSize));
}

void LensFlaresSystem::OnBackBufferResized(float sizeScale)
{
    ReadScreenCentre();
    m_SizeScale = sizeScale;
    // Only flares with a remembered tuned size change; the others keep the size they were added
    // with.
    for (std::size_t i = 0; i < m_TunedSizes.size() && i < m_Flares.size(); ++i)
        if (m_TunedSizes[i])
            m_Flares[i]->SetSize(int(m_SizeScale * *m_TunedSizes[i]));
}

LensFlaresSystem::~LensFlaresSystem()
{
    // Removes only the bindings this system registered; the flares are held by raw pointers and
    // deleted here.
    if (m_pTuning)
        for (const auto& binding : m_Bindings)
            m_pTuning->RemoveCallback(binding);
    for (LensFlare* flare : m_Flares)
        delete flare;
}

int LensFlaresSystem::AddFlare(const std::string& textureName, int size, float position)
{
    m_Flares.push_back(new LensFlare(m_pDevice, textureName, size, position, m_bAlphaFromLuminance));
    return int(m_Flares.size()) - 1;
}

void LensFlaresSystem::SetTimes(float hideTime, float showTime)
{
    m_HideTime = hideTime;
    m_ShowTime = showTime;
}

void LensFlaresSystem::SetHideAngles(float minimum, float maximum)
{
    m_HideAngleMin = minimum * kDegreesToRadians;
    m_HideAngleMax = maximum * kDegreesToRadians;
}

void LensFlaresSystem::LinkParameters(const std::string& prefix, TuningControl& tuning, float sizeScale)
{
    m_pTuning = &tuning;
    m_SizeScale = sizeScale;
    // The callbacks capture this weak pointer instead of this, so a callback that fires after the
    // system is gone does nothing.
    const std::weak_ptr<LensFlaresSystem*> alive = m_pAlive;
    tuning.GetValueOrDefault(prefix + "ShowTime", 1.0f);
    tuning.GetValueOrDefault(prefix + "HideTime", 1.0f);
    m_Bindings.push_back(tuning.RegisterCallback2(prefix + "HideTime", prefix + "ShowTime",
                                                  [alive](float hide, float show) {
        if (auto self = alive.lock())
            (*self)->SetTimes(hide, show);
    }));
    tuning.GetValueOrDefault(prefix + "HideAngleMin", 0.5f);
    tuning.GetValueOrDefault(prefix + "HideAngleMax", 7.0f);
    m_Bindings.push_back(tuning.RegisterCallback2(prefix + "HideAngleMin", prefix + "HideAngleMax",
                                                  [alive](float minimum, float maximum) {
        if (auto self = alive.lock())
            (*self)->SetHideAngles(minimum, maximum);
    }));
    // Only flares that were already added get bindings, so call AddFlare first.
    for (std::size_t i = 0; i < m_Flares.size(); ++i) {
        // "%.02i" gives at least two digits, so flare 3 reads prefix + "Flare03.Size".
        const std::string element = prefix + FormatString("Flare%.02i.", int(i));
        tuning.GetValueOrDefault(element + "Size", 200.0f);
        // The default positions step by 0.1 along the line: flare 0 at 0.1, flare 2 at 0.3.
        tuning.GetValueOrDefault(element + "Position", float(i + 1) * 0.1f);
        tuning.GetValueOrDefault(element + "Alpha", 1.0f);
        auto bind = [&](const char* name, std::function<void(LensFlare&, float)> apply) {
            m_Bindings.push_back(tuning.RegisterCallback(element + name, [alive, i, apply](float value) {
                if (auto self = alive.lock())
                    if (i < (*self)->m_Flares.size())
                        apply(*(*self)->m_Flares[i], value);
            }));
        };
        // Size goes through ApplyTunedSize rather than the helper, so its tuned value is
        // remembered for later rescaling.
        m_Bindings.push_back(tuning.RegisterCallback(element + "Size", [alive, i](float value) {
            if (auto self = alive.lock())
                (*self)->ApplyTunedSize(i, value);
        }));
        bind("Position", [](LensFlare& flare, float value) { flare.SetPosition(value); });
        bind("Alpha", [](LensFlare& flare, float value) { flare.SetAlpha(value); });
    }
    m_Bindings.push_back(tuning.RegisterCallback(prefix + "ShowDebugInfo", [alive](float value) {
        if (auto self = alive.lock())
            (*self)->SetShowDebugInfo(value != 0.0f);
    }));
}

//--- Sun point --------------------------------------------------------------------------

bool LensFlaresSystem::ProjectLightToScreen(BillBoard::Vertex& out) const
{
    CResourceManager* cache = CResourceManager::GetInstance();
    const D3DXMATRIX m = *cache->GetTransform(D3DTS_VIEW) * *cache->GetTransform(D3DTS_PROJECTION);
    const D3DXVECTOR3 light = LightPosition();
    D3DXVECTOR4 clip;
    const D3DXVECTOR4 point(light.x, light.y, light.z, 1.0f);
    D3DXVec4Transform(&clip, &point, &m);
    D3DVIEWPORT9 viewport{};
    if (m_pDevice)
        m_pDevice->GetViewport(&viewport);
    out = BillBoard::Vertex{};
    out.diffuse = out.specular = kSunPointColour;
    // w <= 0 puts the sun at or behind the camera plane, where dividing by w would mirror it onto
    // the screen; the vertex has already been reset, with its colour set.
    if (clip.w <= 0.0f)
        return false;
    const float h = 1.0f / clip.w;
    // With an 800-wide viewport at X 0, x/w = 0 maps to 400 and x/w = -1 maps to 0; y is flipped,
    // so y/w = 1 lands on the top row.
    out.x = (clip.x * h + 1.0f) * (float(viewport.Width) / 2.0f) + float(viewport.X);
    out.y = (1.0f - clip.y * h) * (float(viewport.Height) / 2.0f) + float(viewport.Y);
    out.z = std::min(clip.z * h, viewport.MaxZ);
    out.rhw = h;
    return true;
}

bool LensFlaresSystem::QueryVisible(const BillBoard::Vertex& point, bool& created)
{
    // created is cleared first, so each early return reports that no query existed.
    created = false;
    IDirect3DQuery9* query = nullptr;
    if (!m_pDevice || FAILED(m_pDevice->CreateQuery(D3DQUERYTYPE_OCCLUSION, &query)) || !query)
        return false;
    created = true;
    query->Issue(D3DISSUE_BEGIN);
    CResourceManager* cache = CResourceManager::GetInstance();
    // States are pushed so the settings below stay out of later drawing; they are popped before
    // the query ends.
    cache->PushStates();
    m_pDevice->SetFVF(BillBoard::kFVF);
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetTexture(0, nullptr);
    m_pDevice->SetTexture(1, nullptr);
    cache->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    cache->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
    cache->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    cache->SetRenderState(D3DRS_FOGENABLE, FALSE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    // The point only counts samples: the blend leaves every pixel as it is,
    // and the depth test stays as the scene left it.
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
    m_pDevice->DrawPrimitiveUP(D3DPT_POINTLIST, 1, &point, sizeof(BillBoard::Vertex));
    cache->PopStates();
    query->Issue(D3DISSUE_END);

    DWORD samples = 0;
    HRESULT hr = S_FALSE;
    // S_FALSE means the answer is not ready yet. If it is still S_FALSE after kMaxPolls polls, the
    // check below counts the sun as hidden.
    for (int polls = 0; polls < kMaxPolls; ++polls) {
        hr = query->GetData(&samples, sizeof(samples), D3DGETDATA_FLUSH);
        if (hr != S_FALSE)
            break;
        std::this_thread::yield();
    }
    query->Release();
    // A device error and a zero sample count both give false; the query is released in either
    // case.
    return hr == S_OK && samples != 0;
}

float LensFlaresSystem::UpdateVisibility(bool visible)
{
    // The first call jumps to the end of the matching fade, so the flares start fully shown or
    // fully hidden without fading in.
    if (m_bFirstTest) {
        if (visible) {
            m_Timer.SetTime(m_ShowTime);
        } else {
            m_Timer.SetTime(m_HideTime);
            m_Visibility = 0.0f;
        }
        m_bFirstTest = false;
    }
    const float t = float(m_Timer.GetTime());
    // A fade time of 0 means an instant change (and no division by it).
    const float showPart = m_ShowTime > 0.0f ? t / m_ShowTime : 1.0f;
    const float hidePart = m_HideTime > 0.0f ? t / m_HideTime : 1.0f;
    if (visible) {
        // A reversal keeps the current level. With show time 2 and hide time 1, a fade-out at
        // hidePart 0.75 (visibility 0.25) restarts the fade-in with the timer at 0.25 x 2 = 0.5,
        // where showPart is 0.25 again.
        if (m_bFadingOut) {
            m_bFadingOut = false;
            m_bFadingIn = true;
            m_Timer.SetTime((1.0f - std::min(hidePart, 1.0f)) * m_ShowTime);
        } else if (!m_bFadingIn && m_Visibility < 0.01f) {
            m_bFadingIn = true;
            m_Timer.SetTime(0.0f);
        } else if (t <= m_ShowTime && m_ShowTime > 0.0f) {
            m_Visibility = showPart;
        } else {
            m_Visibility = 1.0f;
            m_bFadingIn = false;
        }
    } else {
        // The mirror of the visible case: a fade-in at showPart 0.6 with hide time 1 restarts the
        // fade-out at 0.4, which again gives 0.6.
        if (m_bFadingIn) {
            m_bFadingIn = false;
            m_bFadingOut = true;
            m_Timer.SetTime((1.0f - std::min(showPart, 1.0f)) * m_HideTime);
        } else if (!m_bFadingOut && m_Visibility > 0.01f) {
            m_bFadingOut = true;
            m_Timer.SetTime(0.0f);
        } else if (t <= m_HideTime && m_HideTime > 0.0f) {
            m_Visibility = 1.0f - hidePart;
        } else {
            m_Visibility = 0.0f;
            m_bFadingOut = false;
        }
    }
    return m_Visibility;
}

float LensFlaresSystem::FlareRotation(float x, float y) const
{
    D3DXVECTOR2 d(x - float(m_HalfWidth), y - float(m_HalfHeight));
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // At zero length (the sun exactly at the centre) normalising is skipped and the result is 0.
    if (length > 0.0f)
        d /= length;
    float a = std::asin(std::clamp(-d.x, -1.0f, 1.0f));
    // asin alone covers only -pi/2 to pi/2, so a direction with d.y < 0 is folded into the other
    // half; for example, d = (-0.6, -0.8) gives pi - 0.64, about 2.50.
    if (d.y < 0.0f)
        a = a > 0.0f ? kPi - a : -kPi - a;
    return a;
}

float LensFlaresSystem::AngleFactor(float angle) const
{
    const float range = m_HideAngleMax - m_HideAngleMin;
    // When the hide angles are equal or reversed, the ramp becomes a step at the maximum.
    if (range <= 0.0f)
        return angle >= m_HideAngleMax ? 1.0f : 0.0f;
    // With hide angles of 2 and 6 degrees, 4 degrees gives 0.5 and anything under 2 gives 0.
    return std::clamp((angle - m_HideAngleMin) / range, 0.0f, 1.0f);
}

void LensFlaresSystem::Render(Camera* camera)
{
    BillBoard::Vertex sun;
    const bool inFront = ProjectLightToScreen(sun);
    const float x = sun.x, y = sun.y;
    // The sun point mirrored through the screen centre: with a half width of 400, x = 100 gives
    // 700.
    const float oppositeX = 2.0f * float(m_HalfWidth) - x;
    const float oppositeY = 2.0f * float(m_HalfHeight) - y;
    const float rotation = FlareRotation(x, y);

    // created starts true so that a sun behind the camera, which skips the query, still feeds a
    // hidden answer to the fade. A failed query creation leaves the fade untouched and v at 0, so
    // nothing is drawn.
    bool created = true;
    const bool visible = inFront && QueryVisible(sun, created);
    float v = 0.0f;
    // The fade steps before the camera check, so it keeps its timing on frames that draw nothing.
    if (created)
        v = UpdateVisibility(visible);
    if (!camera)
        return;

    camera->UpdateViewMatrix();
    const D3DXMATRIX& view = camera->GetViewMatrix();
    // The third column of the view matrix is the camera's forward axis in world space.
    D3DXVECTOR3 viewDirection(view._13, view._23, view._33);
    D3DXVec3Normalize(&viewDirection, &viewDirection);
    const D3DXVECTOR3* eye = camera->GetPosition();
    D3DXVECTOR3 lightDirection = LightPosition() - (eye ? *eye : D3DXVECTOR3(0.0f, 0.0f, 0.0f));
    D3DXVec3Normalize(&lightDirection, &lightDirection);
    // The clamp stops rounding just past plus or minus 1 from giving acos a NaN.
    const float angle = std::acos(std::clamp(D3DXVec3Dot(&viewDirection, &lightDirection), -1.0f, 1.0f));

    const float amount = AngleFactor(angle) * v;
    // The negated test also skips drawing when amount is NaN.
    if (!(amount > 0.01f))
        return;
    for (LensFlare* flare : m_Flares) {
        BillBoard* billBoard = flare->GetBillBoard();
        if (!billBoard)
            continue;
        const float p = flare->GetPosition();
        // p blends the sun point and the opposite point: 0.5 puts the flare at the screen centre,
        // and 1 puts it at the opposite point.
        billBoard->m_Placement._41 = (1.0f - p) * x + p * oppositeX;
        billBoard->m_Placement._42 = (1.0f - p) * y + p * oppositeY;
        // For example, amount 0.5 and flare alpha 0.8 give 0.4 x 255 = 102.
        billBoard->m_Alpha = BYTE(std::clamp(amount * flare->GetAlpha(), 0.0f, 1.0f) * 255.0f);
        billBoard->SetRotation(rotation);
        billBoard->Render2D();
    }
}
