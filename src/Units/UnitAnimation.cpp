// CUnit animation control: starts through the unit (remembering the last
// one), the collision animation, walk speeds scaled by the move speed, and
// the animation set with its seamless hand-over.
#include "Units/Unit.h"

#include "Graphics/DebugInfo.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace {

// Reports whether the object behind a record is playing. Mesh records ask the GeomObject's mesh
// animation and ignore the descendants flag. A record without an object, or a mesh record whose
// object is not a GeomObject, counts as stopped.
bool IsRecordPlaying(const AnimationRecord& record, bool descendants)
{
    if (!record.m_pObject)
        return false;
    if (record.m_Kind == AnimationRecord::kMesh) {
        const auto* geometry = dynamic_cast<const GeomObject*>(record.m_pObject);
        return geometry && geometry->IsMeshAnimationPlaying();
    }
    return record.m_pObject->IsAnimationPlaying(descendants);
}

} // namespace

// Starts the named animation with no blend and a zero start offset. Only a successful start is
// remembered in m_LastAnimation, which UpdateCollisionAnimation replays when a collision ends;
// after a failed start the previous animation is the one restored.
bool CUnit::StartUnblockedAnimation(const std::string& name, int cycles, bool startForChildren, bool resetOnEnd)
{
    if (!m_pAnimationController->Start(name, cycles, 0.0f, startForChildren, resetOnEnd)) {
        LogPrintf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_sName.c_str());
        return false;
    }
    m_LastAnimation = MakeAnimationParams(name, cycles, 0.0f, 0.0f, startForChildren, resetOnEnd);
    return true;
}

// Works like StartUnblockedAnimation but blends over blendTime. The blend time is kept in
// m_LastAnimation, so a later restore replays the blend as well.
bool CUnit::StartUnblockedAnimationBlending(const std::string& name, int cycles, float blendTime,
                                            bool startForChildren, bool resetOnEnd)
{
    if (!m_pAnimationController->StartBlended(name, cycles, blendTime, 0.0f, startForChildren, resetOnEnd)) {
        LogPrintf(&g_Log, "\tFailed to start animation \"%s\" for unit \"%s\"\n", name.c_str(), m_sName.c_str());
        return false;
    }
    m_LastAnimation = MakeAnimationParams(name, cycles, blendTime, 0.0f, startForChildren, resetOnEnd);
    return true;
}

// Registers an animation whose playback rate follows the unit's move speed; referenceSpeed is the
// move speed that plays it at rate 1. Calling again for the same animation only replaces its
// reference speed, so each record appears at most once in the list.
void CUnit::AddSpeedDependentAnimation(const std::string& name, float referenceSpeed)
{
    if (referenceSpeed <= 0.0f) {
        LogPrintf(&g_Log, "Failed to add speed dependent animation, unit speed must be > 0.\n");
        return;
    }
    referenceSpeed = std::max(referenceSpeed, 0.001f);
    AnimationRecord* record = m_pAnimationController->FindAnimation(name);
    if (!record) {
        LogPrintf(&g_Log, "Failed to add speed dependent animation, no animation with name %s at unit %s.\n",
                  name.c_str(), m_sName.c_str());
        return;
    }
    for (SpeedDependentAnimation& entry : m_SpeedDependentAnimations)
        if (entry.m_pAnimation == record) {
            entry.m_fReferenceSpeed = referenceSpeed;
            return;
        }
    m_SpeedDependentAnimations.push_back({record, referenceSpeed});
}

// For each registered animation the rate is the move speed over the reference speed, divided by
// the unit scale when that is positive; m_fSpeed 3, reference 1.5 and scale 2 give 1.0. The rate
// is always stored on the record, but it reaches the playing object only when that record is the
// controller's current one and is playing, with skeletal records counting their descendants.
void CUnit::UpdateSpeedDependentAnimations()
{
    for (const SpeedDependentAnimation& entry : m_SpeedDependentAnimations) {
        AnimationRecord* record = entry.m_pAnimation;
        float speed = m_fSpeed / entry.m_fReferenceSpeed;
        if (m_fScale > 0.0f)
            speed /= m_fScale;
        record->m_Speed = speed;
        if (m_pAnimationController->GetCurrent() != record ||
            !IsRecordPlaying(*record, record->m_Kind == AnimationRecord::kSkeletal))
            continue;
        if (record->m_Kind == AnimationRecord::kMesh) {
            if (auto* geometry = dynamic_cast<GeomObject*>(record->m_pObject))
                geometry->SetMeshAnimationSpeed(speed);
        } else {
            record->m_pObject->SetAnimationSpeed(speed);
        }
    }
}

// Stores the animation to play while colliding and enables it; SetUseAnimationSet(true) disables
// it again.
void CUnit::SetCollisionExternalAnimation(const AnimationParams& params)
{
    m_CollisionAnimation = params;
    m_bCollisionAnimationEnabled = true;
}

// Runs only while the collision animation is enabled and either a collision is active or a restore
// is pending. A pending restore wins: it replays m_LastAnimation once and clears the flag, even if
// a collision is active in the same frame.
void CUnit::UpdateCollisionAnimation()
{
    if (!(m_bCollisionAnimationActive || m_bRestoreLastAnimation) || !m_bCollisionAnimationEnabled)
        return;
    if (m_bRestoreLastAnimation) {
        m_pAnimationController->StartFromParams(m_LastAnimation);
        m_bRestoreLastAnimation = false;
        return;
    }
    // The collision animation is restarted only when it is not the current record or has stopped,
    // so calling this every frame does not restart it each time.
    AnimationRecord* record = m_pAnimationController->FindAnimation(m_CollisionAnimation.m_Name);
    const bool started = record && m_pAnimationController->GetCurrent() == record && IsRecordPlaying(*record, true);
    if (!started)
        m_pAnimationController->StartFromParams(m_CollisionAnimation);
}

// Returns false while the controller has no current animation. Otherwise it returns true if any
// record is playing, not only the current one.
bool CUnit::IsAnyAnimationPlaying() const
{
    if (!m_pAnimationController->GetCurrent())
        return false;
    for (const auto& record : m_pAnimationController->GetAnimations())
        if (IsRecordPlaying(*record, record->m_Kind == AnimationRecord::kSkeletal))
            return true;
    return false;
}

//=============================================================================================
// [SECTION] Animation set
//=============================================================================================

void CUnit::SetUseAnimationSet(bool on)
{
    // The set and the collision animation exclude each other: turning the set on disables the
    // collision animation, and turning it off leaves that flag as it is.
    m_bUseAnimationSet = on;
    if (on)
        m_bCollisionAnimationEnabled = false;
}

// Only names the controller already knows are appended. Every successful add, like clearing or
// changing the loop mode, rewinds the current index to the first entry.
void CUnit::AddAnimationToSet(const std::string& name)
{
    if (!m_pAnimationController->FindAnimation(name)) {
        LogPrintf(&g_Log, "Error at CUnit::AddAnimationToSet failed to add animation %s to set,\n", name.c_str());
        LogPrintf(&g_Log, " animation with given name was not added to controller\n");
        return;
    }
    m_AnimationSet.push_back(name);
    m_itSetAnimation = 0;
}

void CUnit::ClearAnimationSet()
{
    m_AnimationSet.clear();
    m_itSetAnimation = 0;
}

void CUnit::SetAnimationSetLoop(bool loop)
{
    m_bAnimationSetLoop = loop;
    m_itSetAnimation = 0;
}

// Stores the progress-mapped move speeds for one set animation: UpdateAnimationSet sets m_fSpeed
// from startSpeed at progress 0 to endSpeed at progress 1. A second call for the same name
// replaces the pair.
void CUnit::AddSetAnimationParameters(const std::string& name, float startSpeed, float endSpeed)
{
    m_SetAnimationSpeeds[name] = {startSpeed, endSpeed};
}

std::string CUnit::GetCurrentSetAnimation() const
{
    // Yields an empty string when the index is past the end, which includes an empty set.
    return m_itSetAnimation < m_AnimationSet.size() ? m_AnimationSet[m_itSetAnimation] : std::string();
}

// When looping, the index wraps back to 0 after the last entry. Without looping, the played entry
// is erased from the front, so the set shrinks by one per call and returns empty once its last
// entry is consumed.
std::string CUnit::NextSetAnimation()
{
    if (m_AnimationSet.empty())
        return std::string();
    if (m_bAnimationSetLoop) {
        ++m_itSetAnimation;
        if (m_itSetAnimation >= m_AnimationSet.size())
            m_itSetAnimation = 0;
    } else {
        m_AnimationSet.erase(m_AnimationSet.begin());
        m_itSetAnimation = 0;
    }
    return GetCurrentSetAnimation();
}

int CUnit::GetNumAnimationsInSetName(const std::string& name) const
{
    // Counts the run of entries equal to name starting at the current index and stops at the first
    // different name; for the set A, A, B, A at index 0, "A" gives 2.
    int count = 0;
    for (std::size_t i = m_itSetAnimation; i < m_AnimationSet.size() && m_AnimationSet[i] == name; ++i)
        ++count;
    return count;
}

// Plays the set one animation after another, each once. The time that runs past the end of one
// animation becomes the start offset of the next, so the hand-over leaves no gap. A name unknown
// to the controller stops the update without advancing.
void CUnit::UpdateAnimationSet()
{
    if (!m_bUseAnimationSet || m_AnimationSet.empty())
        return;
    std::string name = GetCurrentSetAnimation();
    AnimationRecord* record = m_pAnimationController->FindAnimation(name);
    if (!record)
        return;
    const float frame = FrameStep();
    auto speedOf = [this](const std::string& n) {
        const AnimationRecord* r = m_pAnimationController->FindAnimation(n);
        return r ? r->m_Speed : 1.0f;
    };

    // While the current set animation plays, the time left is length times (1 - progress). For
    // length 2.0 and progress 0.9 that is 0.2, so a frame step of 0.3 overshoots by 0.1, and the
    // next animation starts 0.1 times its own speed in.
    if (m_pAnimationController->GetCurrent() && IsRecordPlaying(*record, false)) {
        const float length = m_pAnimationController->GetAnimationLength(name);
        const float progress = m_pAnimationController->GetAnimationProgress(name);
        const float remaining = length - progress * length;
        if (frame > remaining) {
            const float over = frame - remaining;
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
            m_SetAnimation = MakeAnimationParams(name, 1, 0.0f, over * speedOf(name), true, false);
            m_pAnimationController->StartFromParams(m_SetAnimation);
            m_bSetAnimationStarted = true;
        }
    } else {
        // When nothing is playing and a set animation had been started, it has ended. The time
        // since its end plus this frame's step, scaled by speed, becomes the next animation's
        // offset. If none had been started, the current entry starts at offset 0.
        float offset = 0.0f;
        if (m_bSetAnimationStarted) {
            const float over = m_pAnimationController->GetTime() - m_SetAnimation.m_StartedAt -
                               m_pAnimationController->GetAnimationLength(name);
            offset = over * speedOf(name) + frame * record->m_Speed;
            m_bSetAnimationStarted = false;
            name = NextSetAnimation();
            if (name.empty())
                return;
        }
        m_SetAnimation = MakeAnimationParams(name, 1, 0.0f, offset, true, false);
        m_pAnimationController->StartFromParams(m_SetAnimation);
        m_bSetAnimationStarted = true;
    }

    // For a name with no parameters, operator[] inserts an entry with default values. The move
    // speed is interpolated by progress and never goes negative: start 2 and end 4 at progress
    // 0.25 give 2.5.
    const auto [s0, s1] = m_SetAnimationSpeeds[name];
    const float p = m_pAnimationController->GetAnimationProgress(name);
    m_fSpeed = std::max(0.0f, (1.0f - p) * s0 + p * s1);

    if (!m_bOutputDebugInfo)
        return;
    // Each unit that shows debug text gets a fixed column the first time it draws, in order of
    // first appearance: the first at x 310, the next at 640, and so on.
    static std::map<const CUnit*, unsigned> s_Columns;
    auto column = s_Columns.find(this);
    if (column == s_Columns.end())
        column = s_Columns.emplace(this, 310u + 330u * static_cast<unsigned>(s_Columns.size())).first;
    const unsigned x = column->second;
    CDebugInfo* debug = CDebugInfo::Instance();
    const D3DXCOLOR white(1.0f, 1.0f, 1.0f, 1.0f);
    debug->AddText(x, 90, m_sName, white);
    char line[512];
    std::snprintf(line, sizeof line, "Num animations in set: %zd", m_AnimationSet.size());
    debug->AddText(x, 100, line, white);
    std::string bar = "[[[";
    // The bar has 100 cells, and those at or below the progress percent are filled, so progress
    // 0.5 fills 51 cells.
    const int filled = static_cast<int>(p * 100.0f);
    for (int i = 0; i < 100; ++i)
        bar += i <= filled ? "|" : " ";
    bar += "]]]";
    std::snprintf(line, sizeof line, "%s, progress: %s", name.c_str(), bar.c_str());
    debug->AddText(x, 110, line, white);
    unsigned y = 130;
    // Lists every entry left in the set with its record's speed, ten pixels apart; names the
    // controller does not know show speed 1.
    for (const std::string& entry : m_AnimationSet) {
        std::snprintf(line, sizeof line, "%s (%f)", entry.c_str(), speedOf(entry));
        debug->AddText(x, y, line, white);
        y += 10;
    }
}
