/*
 * Generates random bird flights and moves a pool of cloned models along them. A BirdPath picks
 * control points one random turn at a time from the rim of a vertical cylinder. It backtracks or
 * restarts when a step leaves the height band or crosses a box, until the path leaves the radius.
 * Positions come from Hermite curves through those points, timed by cumulative lengths. BirdFlock
 * spawns paths on a birth schedule and keeps m_Birds, m_Scales and m_Alphas parallel by index with
 * m_Pool. Update sets each model's matrix, animation and fade alpha. Render draws the birds
 * alpha-blended with the fog dimmed by that fade.
 */
#include "Units/BirdFlock.h"
#include "Units/VectorHelpers.h"

#include "Graphics/DebugInfo.h"
#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Map.h"
#include "Scene/Material.h"
#include "Graphics/Mesh.h"
#include "Graphics/ResourceManager.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr float kPi = 3.1415927f;

// Platform::Rand scaled by 1/32767.
float R()
{
    return static_cast<float>(Platform::Rand()) / 32767.0f;
}

float Sign()
{
    return (Platform::Rand() & 1) ? 1.0f : -1.0f;
}

float Length(const D3DXVECTOR3& v)
{
    return D3DXVec3Length(&v);
}

} // namespace

// Cubic Hermite basis. s = 0 gives p0 and s = 1 gives p1, while t0 and t1 set the leaving and
// arriving slopes.
D3DXVECTOR3 HermitePoint(const D3DXVECTOR3& p0, const D3DXVECTOR3& t0, const D3DXVECTOR3& p1, const D3DXVECTOR3& t1,
                         float s)
{
    const float s2 = s * s, s3 = s2 * s;
    const float h00 = 2 * s3 - 3 * s2 + 1, h01 = 3 * s2 - 2 * s3, h10 = s3 - 2 * s2 + s, h11 = s3 - s2;
    return p0 * h00 + t0 * h10 + p1 * h01 + t1 * h11;
}

//=============================================================================================
// [SECTION] BirdPath
//=============================================================================================

BirdPath::BirdPath(float speed, float tangentScale, float stepLength)
    : m_fSpeed(speed), m_fTangentScale(tangentScale), m_fStepLength(stepLength)
{
}

void BirdPath::SetArea(const D3DXVECTOR3& centre, float radius, float height)
{
    m_vCentre = centre;
    m_fRadius = radius;
    m_fHeight = height;
}

D3DXVECTOR3 BirdPath::GetRandomStartPoint() const
{
    // The start sits 0.01 inside the radius, so IsLastPointOutside is false for a fresh path and
    // the Build loop runs. Height is uniform over the band of plus or minus m_fHeight / 2.
    const float a = 2.0f * kPi * R();
    const float z = m_fHeight * R() - m_fHeight / 2.0f;
    return D3DXVECTOR3(m_vCentre.x + std::cos(a) * (m_fRadius - 0.01f), m_vCentre.y + std::sin(a) * (m_fRadius - 0.01f),
                       m_vCentre.z + z);
}

bool BirdPath::IsLastPointOutside() const
{
    if (m_Points.empty())
        return false;
    const D3DXVECTOR3& p = m_Points.back();
    const float dx = p.x - m_vCentre.x, dy = p.y - m_vCentre.y;
    // Only the horizontal distance counts, so height never makes a point outside.
    return std::sqrt(dx * dx + dy * dy) > m_fRadius;
}

D3DXVECTOR3 BirdPath::GetNextPoint(const D3DXVECTOR3& point, const D3DXVECTOR3& tangent) const
{
    const float r1 = R(), r2 = R(), r3 = R();
    // A product of uniforms leans toward small values, so most turns are slight. Yaw stays within
    // plus or minus pi/2, and pitch, as a product of four, within plus or minus pi/4.
    const float yaw = r1 * r2 * r3 * kPi / 2.0f * Sign();
    const float r4 = R(), r5 = R(), r6 = R(), r7 = R();
    const float pitch = r4 * r5 * r6 * r7 * kPi / 4.0f * Sign();
    // The pitch axis is horizontal and perpendicular to the tangent. A vertical tangent gives a
    // zero axis, so no pitch is applied.
    D3DXVECTOR3 axis(tangent.y, -tangent.x, 0.0f);
    D3DXMATRIX pitchRotation, yawRotation;
    if (Length(axis) > 0.0f)
        D3DXMatrixRotationAxis(&pitchRotation, &axis, pitch);
    else
        D3DXMatrixIdentity(&pitchRotation);
    D3DXMatrixRotationZ(&yawRotation, yaw);
    const D3DXMATRIX m = pitchRotation * yawRotation;
    D3DXVECTOR3 d;
    D3DXVec3TransformNormal(&d, &tangent, &m);
    return point + NormalizedOrZero(d) * m_fStepLength;
}

D3DXVECTOR3 BirdPath::GetReflectedTangent(const D3DXVECTOR3& from, const D3DXVECTOR3& tangent,
                                          const D3DXVECTOR3& to) const
{
    const D3DXVECTOR3 n = NormalizedOrZero(to - from);
    // Mirrors the tangent about the chord direction n, as 2(t·n)n − t, then rescales it to
    // m_fTangentScale.
    return NormalizedOrZero(n * (2.0f * D3DXVec3Dot(&tangent, &n)) - tangent) * m_fTangentScale;
}

bool BirdPath::IsSegmentClear(const D3DXVECTOR3& p0, const D3DXVECTOR3& t0, const D3DXVECTOR3& p1,
                              const D3DXVECTOR3& t1) const
{
    // Samples the curve in steps of 0.1 from 0. A sample on a box face does not count, since the
    // test is strict.
    for (float s = 0.0f; s <= 1.0f; s += 0.1f) {
        const D3DXVECTOR3 p = HermitePoint(p0, t0, p1, t1, s);
        for (const BirdBox& box : m_Boxes)
            if (p.x > box.m_Min.x && p.x < box.m_Max.x && p.y > box.m_Min.y && p.y < box.m_Max.y &&
                p.z > box.m_Min.z && p.z < box.m_Max.z)
                return false;
    }
    return true;
}

bool BirdPath::AddNextControlPoint()
{
    // Up to ten random steps are tried from the last point. One that leaves the height band, or
    // whose curve enters a box, is discarded.
    for (int attempt = 0; attempt < 10; ++attempt) {
        const D3DXVECTOR3 p = m_Points.back();
        const D3DXVECTOR3 t = m_Tangents.back();
        const D3DXVECTOR3 c = GetNextPoint(p, t);
        const D3DXVECTOR3 tc = GetReflectedTangent(p, t, c);
        const float dz = c.z - m_vCentre.z;
        if (dz < -m_fHeight / 2.0f || dz > m_fHeight / 2.0f)
            continue;
        if (!m_Boxes.empty() && !IsSegmentClear(p, t, c, tc))
            continue;
        m_Points.push_back(c);
        m_Tangents.push_back(tc);
        float length = 0.0f;
        D3DXVECTOR3 previous = p;
        // Arc length by 100 chords. m_Lengths[k] holds the distance from the start to control
        // point k.
        for (float s = 0.0f; s < 1.0f; s += 0.01f) {
            const D3DXVECTOR3 q = HermitePoint(p, t, c, tc, s);
            length += Length(q - previous);
            previous = q;
        }
        m_Lengths.push_back(m_Lengths.back() + length);
        return true;
    }
    return false;
}

void BirdPath::Start()
{
    m_Points.clear();
    m_Tangents.clear();
    m_Lengths.clear();
    const D3DXVECTOR3 s = GetRandomStartPoint();
    m_Lengths.push_back(0.0f);
    m_Points.push_back(s);
    // The first tangent points at the centre, so the flight heads inward before turning.
    m_Tangents.push_back(NormalizedOrZero(m_vCentre - s) * m_fTangentScale);
}

bool BirdPath::Build()
{
    // Clears the segment cache so a rebuilt path never reuses the old path's segment.
    m_fCacheStart = m_fCacheEnd = 0.0f;
    m_iCacheIndex = 0;
    Start();
    int failures = 0;
    int restarts = 0;
    // A degenerate area (no height, no radius or step, boxes closing every
    // way out) would keep a build restarting for ever; after enough
    // restarts the bird gets a one-point path that counts as flown.
    auto restart = [&]() {
        ++restarts;
        failures = 0;
        Start();
        return restarts <= kMaxRestarts;
    };
    while (!IsLastPointOutside()) {
        // Paths that grow past 500 points restart from a new rim point.
        if (m_Points.size() > 500) {
            if (!restart())
                break;
            continue;
        }
        if (AddNextControlPoint())
            continue;
        // failures is reset only by a restart. Successive failures therefore pop 1, then 2, then 3
        // points, and so on, backing off further each time.
        ++failures;
        for (int i = 0; i < failures && !m_Points.empty(); ++i) {
            m_Points.pop_back();
            m_Tangents.pop_back();
            m_Lengths.pop_back();
        }
        if (m_Points.empty() && !restart())
            break;
    }
    // Keeps the single start point that the last restart left and marks the path finished, so
    // Update deletes this bird.
    if (restarts > kMaxRestarts) {
        LogPrintf(&g_Log, "Error: no bird path leaves the area (radius %f, height %f, step %f); the bird is skipped.\n",
                  m_fRadius, m_fHeight, m_fStepLength);
        m_Points.resize(1);
        m_Tangents.resize(1);
        m_Lengths.assign(1, 0.0f);
        m_bReachedEnd = true;
        return false;
    }
    return true;
}

int BirdPath::FindSegment(float t, bool markEnd)
{
    // A time inside the cached segment's span returns at once, without marking the end.
    // m_fCacheEnd > 0 rules out the empty cache.
    if (t >= m_fCacheStart && t <= m_fCacheEnd && m_fCacheEnd > 0.0f)
        return m_iCacheIndex;
    const float d = m_fSpeed * t;
    int i = 0;
    // Counts the entries, apart from the last, that lie at or below d. For example, lengths {0, 4,
    // 9} with speed 1 and t = 5 give i = 2, so segment 1 and a cache of times 4 to 9.
    for (std::size_t k = 0; k + 1 < m_Lengths.size(); ++k) {
        if (m_Lengths[k] <= d)
            ++i;
        else
            break;
    }
    int segment = std::max(0, i - 1);
    // Only calls with markEnd set flag the path as finished.
    if (d > TotalLength() && markEnd)
        m_bReachedEnd = true;
    if (m_Lengths.size() >= 2) {
        segment = std::min(segment, static_cast<int>(m_Lengths.size()) - 2);
        m_fCacheStart = m_Lengths[static_cast<std::size_t>(segment)] / m_fSpeed;
        m_fCacheEnd = m_Lengths[static_cast<std::size_t>(segment) + 1] / m_fSpeed;
    }
    m_iCacheIndex = segment;
    return segment;
}

D3DXVECTOR3 BirdPath::GetPositionAtTime(float t, bool markEnd)
{
    if (m_Points.size() < 2) {
        if (markEnd)
            m_bReachedEnd = true;
        return m_Points.empty() ? m_vCentre : m_Points.front();
    }
    const int k = FindSegment(t, markEnd);
    const std::size_t i = static_cast<std::size_t>(k);
    const float span = m_Lengths[i + 1] - m_Lengths[i];
    // The distance is capped at TotalLength(), so past the end the bird stays at the end of the
    // last segment.
    const float s = span > 0.0f ? (std::min(TotalLength(), m_fSpeed * t) - m_Lengths[i]) / span : 0.0f;
    return HermitePoint(m_Points[i], m_Tangents[i], m_Points[i + 1], m_Tangents[i + 1], s);
}

void BirdPath::GetPositionAndDirection(float t, bool markEnd, D3DXVECTOR3* position, D3DXVECTOR3* direction)
{
    if (m_Points.empty())
        Build();
    *position = GetPositionAtTime(t, markEnd);
    *direction = NormalizedOrZero(GetPositionAtTime(t + 0.1f, false) - *position);
}

D3DXMATRIX BirdPath::GetMatrix(float t)
{
    D3DXVECTOR3 p, d;
    GetPositionAndDirection(t, true, &p, &d);
    // The right vector is horizontal, and up is right × direction. The rows make the model's y
    // axis follow the flight direction.
    const D3DXVECTOR3 r = NormalizedOrZero(D3DXVECTOR3(d.y, -d.x, 0.0f));
    D3DXVECTOR3 u;
    D3DXVec3Cross(&u, &r, &d);
    u = NormalizedOrZero(u);
    const D3DXMATRIX rotation(r.x, r.y, r.z, 0, d.x, d.y, d.z, 0, u.x, u.y, u.z, 0, 0, 0, 0, 1);

    D3DXVECTOR3 p2, d2;
    // Bank is three times the horizontal heading change over the next 0.3 s, capped at 1.0471976
    // rad (60 degrees), with the sign from the turn side. A 10 degree change gives 30 degrees of
    // bank. Nearly vertical motion keeps the previous bank.
    GetPositionAndDirection(t + 0.3f, false, &p2, &d2);
    float bank = m_fLastBank;
    const float horizontal2 = std::sqrt(d2.x * d2.x + d2.y * d2.y);
    const float horizontal = std::sqrt(d.x * d.x + d.y * d.y);
    if (horizontal2 >= 1e-6f && horizontal > 0.0f) {
        const float c = std::clamp((d.x * d2.x + d.y * d2.y) / (horizontal * horizontal2), -1.0f, 1.0f);
        bank = std::min(3.0f * std::acos(c), 1.0471976f);
        if (d.y * d2.x - d.x * d2.y < 0.0f)
            bank = -bank;
        m_fLastBank = bank;
    }
    D3DXMATRIX bankRotation, translation;
    D3DXMatrixRotationY(&bankRotation, bank);
    D3DXMatrixTranslation(&translation, p.x, p.y, p.z);
    // The bank turns the model about its own y (flight) axis before orientation and translation
    // are applied.
    return bankRotation * rotation * translation;
}

float BirdPath::GetDuration() const
{
    return m_fSpeed > 0.0f ? TotalLength() / m_fSpeed : 0.0f;
}

// Ramps in over the first fadeTime and out over the last. For example, with a duration of 10 and a
// fade of 2, t = 1 and t = 9 both give 0.5, and t of 10 or more gives 0.
float BirdPath::GetFadeFactor(float t, float fadeTime) const
{
    const float duration = GetDuration();
    if (t <= fadeTime)
        return fadeTime > 0.0f ? t / fadeTime : 1.0f;
    if (t >= duration)
        return 0.0f;
    if (t >= duration - fadeTime)
        return (duration - t) / fadeTime;
    return 1.0f;
}

void BirdPath::Draw(const D3DXCOLOR& colour)
{
    if (m_Points.empty())
        Build();
    CDebugInfo* debug = CDebugInfo::Instance();
    D3DXVECTOR3 previous = m_Points.front();
    // Draws 100 chords per segment, joined end to end.
    for (std::size_t k = 0; k + 1 < m_Points.size(); ++k)
        for (float s = 0.0f; s < 1.0f; s += 0.01f) {
            const D3DXVECTOR3 q = HermitePoint(m_Points[k], m_Tangents[k], m_Points[k + 1], m_Tangents[k + 1], s);
            debug->AddLine(previous, q, colour);
            previous = q;
        }
}

void BirdPath::Print(const std::string& prefix) const
{
    LogPrintf(&g_Log, "%s%u control points, length %f\n", prefix.c_str(), static_cast<unsigned>(m_Points.size()),
              TotalLength());
    for (const D3DXVECTOR3& p : m_Points)
        LogPrintf(&g_Log, "%s%f %f %f\n", prefix.c_str(), p.x, p.y, p.z);
}

//=============================================================================================
// [SECTION] BirdFlock
//=============================================================================================

BirdFlock::~BirdFlock()
{
    // Only the paths are deleted here. The pooled models are not freed by this destructor.
    for (auto& bird : m_Birds)
        delete bird.first;
}

void BirdFlock::CreateBirds(GeomObject* bird, void*, Scene* scene)
{
    // The cap of 20 is set even without a template. The pool is topped up to 20 clones named by
    // index, and failed clones are skipped, so the pool can end up smaller.
    m_iMaxBirds = 20;
    if (!bird)
        return;
    for (std::size_t i = m_Pool.size(); i < 20; ++i) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, "Bird%zu", i);
        if (GeomObject* clone = bird->Clone(suffix, scene, nullptr, nullptr, true, true, true))
            m_Pool.push_back(clone);
    }
}

void BirdFlock::SetArea(const D3DXVECTOR3& centre, float radius, float height)
{
    m_vCentre = centre;
    m_fRadius = radius;
    m_fHeight = height;
}

void BirdFlock::SetBirdParameters(float scaleMin, float scaleMax, float pathSpeed, float stepLength,
                                  float tangentScale)
{
    m_fScaleMin = scaleMin;
    m_fScaleMax = scaleMax;
    m_fPathSpeed = pathSpeed;
    m_fStepLength = stepLength;
    m_fTangentScale = tangentScale;
}

void BirdFlock::SetAnimationRanges(int flapFirst, int flapLast, int glideFirst, int glideLast)
{
    m_iFlapFirst = flapFirst;
    m_iFlapLast = flapLast;
    m_iGlideFirst = glideFirst;
    m_iGlideLast = glideLast;
    m_bRangesSet = true;
}

void BirdFlock::SetAnimationSpeeds(float flap, float glide)
{
    m_fFlapSpeed = flap;
    m_fGlideSpeed = glide;
}

void BirdFlock::Update(float time)
{
    // Rebuilt each update to match m_Birds index for index.
    m_Alphas.assign(m_Birds.size(), 0);
    for (std::size_t i = 0; i < m_Birds.size(); ++i) {
        BirdPath* path = m_Birds[i].first;
        // t is the bird's age since its birth time.
        const float t = time - m_Birds[i].second;
        const float b = m_Scales[i];
        D3DXMATRIX scaling;
        D3DXMatrixScaling(&scaling, b, b, b);
        const D3DXMATRIX world = scaling * path->GetMatrix(t);
        const int alpha = static_cast<int>(path->GetFadeFactor(t, m_fFadeTime) * 255.0f);
        m_Alphas[i] = std::clamp(alpha, 0, 255);
        // Bird i drives pool model i. Birds beyond the pool move without a model.
        GeomObject* model = i < m_Pool.size() ? m_Pool[i] : nullptr;
        if (model) {
            // A new animation starts only when none is playing, so the flap-or-glide choice is
            // made again each time one ends. A positive _32 picks flapping. The speed falls as the
            // scale b grows.
            if (!model->IsMeshAnimationPlaying()) {
                if (world._32 > 0.0f) {
                    if (m_bRangesSet)
                        model->StartMeshAnimation(std::uint32_t(m_iFlapFirst), std::uint32_t(m_iFlapLast), 0,
                                                  (3.0f - b) * m_fFlapSpeed, 10, true);
                    else
                        model->StartMeshAnimation(0, 999, 0, (2.0f - b) * m_fFlapSpeed, 1, true);
                } else if (m_bRangesSet) {
                    model->StartMeshAnimation(std::uint32_t(m_iGlideFirst), std::uint32_t(m_iGlideLast), 0,
                                              (2.5f - b) * m_fGlideSpeed, 1, true);
                } else {
                    model->StartMeshAnimation(999, 2679, 0, (2.0f - b) * m_fGlideSpeed, 1, true);
                }
            }
            if (model->IsTransformFrozen())
                model->InvalidateTransform();
            model->SetLocalMatrix(world);
            model->UpdateAnimation();
            D3DXMATRIX identity;
            D3DXMatrixIdentity(&identity);
            model->UpdateWorldMatrix(&identity);
            if (model->GetNumMeshes() > 0 && model->GetMesh(0))
                if (auto* material = dynamic_cast<Material*>(model->GetMesh(0)->GetMaterial())) {
                    // The fade is written into the material's maps, and Render reads it back from
                    // the diffuse-alpha map.
                    const auto alphaByte = static_cast<std::uint8_t>(m_Alphas[i]);
                    if (auto* diffuse = dynamic_cast<DiffuseMap*>(material->GetMap(0)))
                        diffuse->SetOption(alphaByte);
                    if (DiffuseMap* diffuseAlpha = material->GetDiffuseAlphaMap())
                        diffuseAlpha->SetOption(alphaByte);
                }
        }
        // The finished bird's model moves to the back of the pool, while later models shift down
        // with their birds, so each remaining bird keeps its model. The break removes at most one
        // bird per update and skips the rest this frame.
        if (path->HasReachedEnd()) {
            delete path;
            m_Birds.erase(m_Birds.begin() + static_cast<std::ptrdiff_t>(i));
            m_Scales.erase(m_Scales.begin() + static_cast<std::ptrdiff_t>(i));
            m_Alphas.erase(m_Alphas.begin() + static_cast<std::ptrdiff_t>(i));
            if (i < m_Pool.size()) {
                GeomObject* done = m_Pool[i];
                m_Pool.erase(m_Pool.begin() + static_cast<std::ptrdiff_t>(i));
                m_Pool.push_back(done);
            }
            break;
        }
    }
    const int n = static_cast<int>(m_Birds.size());
    // At capacity the birth clock is pinned one interval back, so a new bird is born on the first
    // update after a slot frees.
    if (n >= m_iMaxBirds) {
        m_fLastBirthTime = time - m_fBirthInterval;
        return;
    }
    // At most one birth happens per update. Birth times follow the schedule (last + interval), not
    // the current time, so after a long gap births come once per update until the schedule catches
    // up.
    if (time - m_fLastBirthTime >= m_fBirthInterval) {
        const float scale = (m_fScaleMax - m_fScaleMin) * R() + m_fScaleMin;
        auto* path = new BirdPath(m_fPathSpeed, m_fTangentScale, m_fStepLength);
        path->SetArea(m_vCentre, m_fRadius, m_fHeight);
        for (const BirdBox& box : m_Boxes)
            path->AddBox(box.m_Min, box.m_Max);
        const float birth = m_fLastBirthTime + m_fBirthInterval;
        m_fLastBirthTime = birth;
        m_Birds.emplace_back(path, birth);
        m_Scales.push_back(scale);
    }
}

//--- Drawing ----------------------------------------------------------------------------------

namespace {

// Clamps to 0..1 and rounds to a byte. For example, 0.5 gives 128.
BYTE FogChannel(float x)
{
    if (x >= 1.0f)
        return 255;
    if (x <= 0.0f)
        return 0;
    return static_cast<BYTE>(x * 255.0f + 0.5f);
}

// Sets visibility on the model and on its direct children that are GeomObjects.
void ShowBird(GeomObject* model, bool visible)
{
    model->SetVisible(visible, false);
    for (Object* child : model->GetChildren())
        if (child->GetType() == Object::kTypeGeomObject)
            static_cast<GeomObject*>(child)->SetVisible(visible, true);
}

} // namespace

void BirdFlock::Render(IDirect3DDevice9* device)
{
    if (!device)
        return;
    CResourceManager* cache = CResourceManager::GetInstance();
    // The blend states are pushed here and popped after the loop, so they affect only the birds.
    cache->PushStates();
    cache->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    cache->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    cache->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    cache->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const DWORD fog = cache->GetRenderState(D3DRS_FOGCOLOR);
    // 1/255, unpacking the fog colour's four bytes to 0..1.
    const float scale = 0.003921569f;
    const float fogA = float((fog >> 24) & 0xFF) * scale;
    const float fogR = float((fog >> 16) & 0xFF) * scale;
    const float fogG = float((fog >> 8) & 0xFF) * scale;
    const float fogB = float(fog & 0xFF) * scale;
    for (std::size_t i = 0; i < m_Birds.size() && i < m_Pool.size(); ++i) {
        GeomObject* model = m_Pool[i];
        if (!model)
            continue;
        // The fade the update wrote into the material; a model without a
        // diffuse-alpha map falls back to the fade the update computed.
        int alpha = i < m_Alphas.size() ? m_Alphas[i] : 255;
        if (model->GetNumMeshes() > 0 && model->GetMesh(0))
            if (auto* material = dynamic_cast<Material*>(model->GetMesh(0)->GetMaterial()))
                if (DiffuseMap* diffuseAlpha = material->GetDiffuseAlphaMap())
                    alpha = diffuseAlpha->GetOption();
        if (alpha <= 0) {
            ShowBird(model, false);
            continue;
        }
        ShowBird(model, true);
        // A partly faded bird gets its fog colour scaled by the fade. For example, an alpha of 128
        // roughly halves each channel. At full alpha the model's fog colour is left as it was.
        if (alpha < 255) {
            const float a = float(alpha) / 255.0f;
            model->SetFogColour(DWORD(FogChannel(fogA * a)) << 24 | DWORD(FogChannel(fogR * a)) << 16 |
                                DWORD(FogChannel(fogG * a)) << 8 | DWORD(FogChannel(fogB * a)));
        }
        model->RenderPart(device, 0);
        // Each bird is shown only for the duration of its own RenderPart call.
        ShowBird(model, false);
    }
    cache->PopStates();
}
