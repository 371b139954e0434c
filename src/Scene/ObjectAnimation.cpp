// Object: the key-frame matrix animation (key frames from the package, the
// slot map, starting, sampling and events).
#include "Scene/Object.h"

#include "Scene/Scene.pb.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
// Slot width of content authored at 30 frames per second, milliseconds.
constexpr float kThirtyHzStep = 33.333332f;
// A slot map beyond this many entries comes from a broken time line (a
// frame hours after a 1 ms step), not from an animation.
constexpr std::int64_t kMaxSlots = std::int64_t{1} << 20;
// Timer steps this small do not count as a move (a paused or stopped clock).
constexpr float kTimerEpsilon = 1e-5f;

// Copies the sixteen package values in order into _11 through _44. Any other count is logged and
// gives the identity. frame is used only in the log message.
D3DXMATRIX MatrixFromValues(const ScenePack::Matrix& values, const std::string& name, int frame)
{
    D3DXMATRIX m;
    if (values.values_size() != 16)
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\" frame %d has %d matrix values instead of 16; identity used\n",
                  name.c_str(), frame, values.values_size());
        D3DXMatrixIdentity(&m);
        return m;
    }
    // D3DXMATRIX stores _11.._44 as sixteen contiguous floats in row order, so one index runs over
    // all elements.
    float* out = &m._11;
    for (int k = 0; k < 16; ++k)
        out[k] = values.values(k);
    return m;
}

// Element-wise a × (1 − u) + b × u over all sixteen elements.
void BlendMatrices(D3DXMATRIX* out, const D3DXMATRIX& a, const D3DXMATRIX& b, float u)
{
    // u = 0 gives a and u = 1 gives b. For example, with u = 0.25, elements 2 and 6 blend to 3.
    const float* pa = &a._11;
    const float* pb = &b._11;
    float* po = &out->_11;
    for (int k = 0; k < 16; ++k)
        po[k] = pa[k] * (1.0f - u) + pb[k] * u;
}

// One record is shared by every object. Each GetFirstMatrixFrame call overwrites it, so a pointer
// taken earlier shows the latest caller's frame.
MatrixFrameRecord s_FirstFrame;  // GetFirstMatrixFrame's answer
}  // namespace

//--- Key frames from the package -----------------------------------------------------------

void Object::BuildKeyFrames(const ScenePack::ObjectProperties& properties)
{
    // The map is reset to a single slot that points at frame 0 before anything else, so the early
    // returns below still leave a usable map.
    m_SlotMap.assign(1, 0);
    int n = properties.matrixframe_size();
    if (n == 0)
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\" has no matrix frames; it stays at the identity\n", m_Name.c_str());
        return;
    }

    std::vector<D3DXMATRIX> matrices;
    std::vector<std::int32_t> timesMs;
    matrices.reserve(n);
    timesMs.reserve(n);
    for (int i = 0; i < n; ++i)
    {
        const ScenePack::MatrixFrame& frame = properties.matrixframe(i);
        matrices.push_back(MatrixFromValues(frame.matrix(), m_Name, i));
        timesMs.push_back(frame.time());
    }
    // The local matrix takes the first key frame even when BuildSlotMap later drops the time line.
    m_LocalMatrix = matrices.front();
    BuildSlotMap(timesMs, matrices);
}

// Time is cut into slots of equal width. Key frame i owns slot s_i, the running sum of its rounded
// gaps divided by the step. Slots between two key frames point at the earlier one. Key frame times
// are then re-derived from their slots, in seconds. The arrays are written through the shared
// pointers, so every object that shares them sees the result.
void Object::BuildSlotMap(const std::vector<std::int32_t>& timesMs, const std::vector<D3DXMATRIX>& matrices)
{
    std::size_t n = matrices.size();
    // Until the time line proves sound, the node keeps its first frame only.
    m_pFrameMatrices->assign(1, matrices.front());
    m_pFrameTimes->assign(1, 0.0f);
    if (n < 2)
        return;

    // The differences are taken in 64 bits so two extreme int32 times cannot overflow. A zero or
    // negative gap means duplicate or unordered times.
    std::int64_t minDelta = INT64_MAX;
    for (std::size_t i = 1; i < n; ++i)
        minDelta = std::min(minDelta, std::int64_t{timesMs[i]} - timesMs[i - 1]);
    if (minDelta <= 0)
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\": key frame times do not increase; the animation is dropped\n",
                  m_Name.c_str());
        return;
    }

    // Gaps of 32, 33 or 34 ms count as 30 Hz content. For example, times 0, 33, 67 and 100 have a
    // smallest gap of 33 and a step of 33.333332. Their gaps round to 1 each, giving slots 0, 1, 2
    // and 3.
    float step = std::llabs(minDelta - 33) <= 1 ? kThirtyHzStep : static_cast<float>(minDelta);
    std::vector<std::int64_t> slotEnds(n, 0);  // s_i
    for (std::size_t i = 1; i < n; ++i)
    {
        float delta = static_cast<float>(std::int64_t{timesMs[i]} - timesMs[i - 1]);
        slotEnds[i] = slotEnds[i - 1] + static_cast<std::int64_t>(std::round(delta / step));
        // This returns with m_SlotMap still at one slot and one key frame, as set above.
        if (slotEnds[i] + 1 > kMaxSlots)
        {
            LogPrintf(&g_Log, "SCENE: object \"%s\": key frame times span too many slots; the animation is dropped\n",
                      m_Name.c_str());
            return;
        }
    }
    std::int64_t slotCount = slotEnds.back() + 1;

    // Only a smallest gap of exactly 33 uses the 30 Hz width. Otherwise the width spreads
    // m_AnimationTimeEnd (ms) over the slots so that the last slot starts at the end. For example,
    // times 0, 50 and 150 with an end of 150 give slots 0, 1 and 3, four slots, and 150 / 3 = 50
    // ms per slot.
    if (minDelta == 33)
        m_SlotLength = kThirtyHzStep;
    else if (slotCount > 1)
        m_SlotLength = static_cast<float>(m_AnimationTimeEnd) / static_cast<float>(slotCount - 1);
    else
        m_SlotLength = 0.0f;

    m_SlotMap.assign(static_cast<std::size_t>(slotCount), 0);
    m_pFrameMatrices->assign(matrices.begin(), matrices.end());
    m_pFrameTimes->assign(n, 0.0f);
    // Slot 0 keeps frame 0 from the assign. A frame's time becomes its slot times the slot width,
    // rounded to whole ms and then turned into seconds. For example, slot 3 × 50 ms gives 0.15 s,
    // which can differ from the package time.
    for (std::size_t i = 1; i < n; ++i)
    {
        for (std::int64_t s = slotEnds[i - 1] + 1; s < slotEnds[i]; ++s)
            m_SlotMap[static_cast<std::size_t>(s)] = static_cast<std::int32_t>(i - 1);
        m_SlotMap[static_cast<std::size_t>(slotEnds[i])] = static_cast<std::int32_t>(i);
        (*m_pFrameTimes)[i] = std::round(static_cast<float>(slotEnds[i]) * m_SlotLength) / 1000.0f;
    }
}

//--- Starting and stopping -------------------------------------------------------------------

void Object::BeginMatrixAnimation(std::uint32_t startMs, std::uint32_t endMs, float offsetMs, float speed,
                                  std::int32_t loops, bool rewindAtEnd, float blendSeconds)
{
    // Times are in ms. When start is above end the range wraps. For example, a last frame at 2.0 s
    // with start 1500 and end 500 gives 2.0 − 1.0 = 1.0 s. A rejected call leaves any running
    // animation as it was.
    if (GetFrameCount() < 2 || startMs == endMs)
        return;
    float duration;
    if (startMs < endMs)
        duration = static_cast<float>(endMs - startMs) / 1000.0f;
    else
        duration = m_pFrameTimes->back() - static_cast<float>(startMs - endMs) / 1000.0f;
    // A wrapped range longer than the key frames has no length left; sampling
    // it would divide by zero or run backwards.
    if (!(duration > 0.0f) || !std::isfinite(duration))
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\": animation range %u..%u ms is empty; not started\n",
                  m_Name.c_str(), startMs, endMs);
        return;
    }
    // The timer's offset is set in seconds. m_PreviousAnimationTime starts at the range start, so
    // the first event check covers the range from its beginning.
    m_LoopCount = loops;
    m_Start = static_cast<float>(startMs) / 1000.0f;
    m_Duration = duration;
    m_AnimationTimer.SetSpeed(speed);
    m_bPlaying = true;
    m_AnimationTimer.SetTime(offsetMs / 1000.0f);
    m_bRewindAtEnd = rewindAtEnd;
    m_PreviousAnimationTime = m_Start;
    m_bBlending = false;
    m_BlendDuration = 0.0f;
    // The current local matrix is captured as the blend source. SampleMatrixAnimation runs the
    // blend on the timer and then shifts the timer back by m_BlendDuration.
    if (blendSeconds > 0.0f)
    {
        m_BlendFromMatrix = m_LocalMatrix;
        m_bBlending = true;
        m_BlendDuration = blendSeconds;
    }
}

void Object::StartMatrixAnimation(std::uint32_t startMs, std::uint32_t endMs, float offsetMs, float speed,
                                  std::int32_t loops, bool recursive, bool rewindAtEnd)
{
    // Recursion only enters children whose m_bStartWithParent is set. An unflagged child's whole
    // subtree is skipped.
    BeginMatrixAnimation(startMs, endMs, offsetMs, speed, loops, rewindAtEnd, 0.0f);
    if (recursive)
        for (std::size_t k = 0; k < m_Children.size(); ++k)
            if (m_Children[k]->m_bStartWithParent)
                m_Children[k]->StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, true, rewindAtEnd);
    if (m_bTransformFrozen)
        InvalidateTransform();
}

void Object::StartMatrixAnimationBlended(std::uint32_t startMs, std::uint32_t endMs, float offsetMs, float speed,
                                         float blendSeconds, std::int32_t loops, bool recursive, bool rewindAtEnd)
{
    // Blends under 5 ms, and NaN, which fails the comparison, fall back to an unblended start.
    if (!(blendSeconds >= 0.005f))
    {
        StartMatrixAnimation(startMs, endMs, offsetMs, speed, loops, recursive, rewindAtEnd);
        return;
    }
    BeginMatrixAnimation(startMs, endMs, offsetMs, speed, loops, rewindAtEnd, blendSeconds);
    if (recursive)
        for (std::size_t k = 0; k < m_Children.size(); ++k)
            if (m_Children[k]->m_bStartWithParent)
                m_Children[k]->StartMatrixAnimationBlended(startMs, endMs, offsetMs, speed, blendSeconds, loops, true,
                                                           rewindAtEnd);
    if (m_bTransformFrozen)
        InvalidateTransform();
}

// Only objects with at least two frames change. Unlike starting, recursion reaches every child
// whatever its m_bStartWithParent.
void Object::StopMatrixAnimation(bool recursive, bool resetToFirstFrame)
{
    if (GetFrameCount() >= 2)
    {
        if (resetToFirstFrame)
        {
            m_LocalMatrix = m_pFrameMatrices->front();
            if (m_bTransformFrozen)
                InvalidateTransform();
        }
        m_bPlaying = false;
    }
    if (recursive)
        for (std::size_t k = 0; k < m_Children.size(); ++k)
            m_Children[k]->StopMatrixAnimation(true, resetToFirstFrame);
}

void Object::SetAnimationSpeed(float speed)
{
    m_AnimationTimer.SetSpeed(speed);
    // The speed reaches every descendant, whether or not it starts with its parent.
    ForEachDescendant([speed](Object* node) { node->m_AnimationTimer.SetSpeed(speed); });
}

bool Object::IsAnimationPlaying(bool recursive) const
{
    if (m_bPlaying)
        return true;
    if (recursive)
        for (const Object* child : m_Children)
            if (child->IsAnimationPlaying(true))
                return true;
    return false;
}

void Object::SetStartAnimationFromParent(bool flag, bool recursive)
{
    m_bStartWithParent = flag;
    if (recursive)
        ForEachDescendant([flag](Object* node) { node->m_bStartWithParent = flag; });
}

float Object::GetMatrixAnimationTime() const
{
    if (!m_bPlaying)
        return 0.0f;
    float t = static_cast<float>(m_AnimationTimer.GetTime());
    return (std::fmod(t, m_Duration) + m_Start) * 1000.0f;
}

float Object::GetAnimationProgress() const
{
    // This guards against a zero or NaN duration before dividing. A stopped object uses time 0,
    // which clamps to progress 0.
    if (!(m_Duration > 0.0f))
        return 0.0f;
    float time = 0.0f;
    if (m_bPlaying)
        time = std::fmod(static_cast<float>(m_AnimationTimer.GetTime()), m_Duration) + m_Start;
    return std::clamp((time - m_Start) / m_Duration, 0.0f, 1.0f);
}

const MatrixFrameRecord* Object::GetFirstMatrixFrame() const
{
    if (GetFrameCount() == 0)
    {
        s_FirstFrame.time = 0.0f;
        D3DXMatrixIdentity(&s_FirstFrame.matrix);
    }
    else
    {
        s_FirstFrame.time = m_pFrameTimes->front();
        s_FirstFrame.matrix = m_pFrameMatrices->front();
    }
    return &s_FirstFrame;
}

// Event times are in seconds of key-frame time. FireEvents ignores events outside the current
// run's range, so an event can stay silent in one run and fire in another.
void Object::AddMatrixAnimationEvent(float timeSeconds, MatrixAnimationCallback callback, void* user)
{
    // An empty callback would throw out of the frame when it fires.
    if (!callback)
    {
        LogPrintf(&g_Log, "SCENE: object \"%s\": animation event at %g s has no callback; ignored\n",
                  m_Name.c_str(), static_cast<double>(timeSeconds));
        return;
    }
    m_Events.push_back({timeSeconds, std::move(callback), user});
}

void Object::AddFrameCallback(std::int32_t frameIndex, void (*callback)())
{
    // A null callback is dropped silently. frameIndex is matched against the key frame index that
    // SampleMatrixAnimation picks.
    if (callback)
        m_FrameCallbacks.push_back({frameIndex, callback});
}

//--- Key-frame edits that no scene path uses ----------------------------------------------

void Object::SetAnimationReversed(bool reversed)
{
    if (reversed == m_bReversed)
        return;
    // Order is reversed and times are mirrored around the last one. For example, 0, 0.5 and 2
    // become 0, 1.5 and 2. The shared arrays are edited in place.
    if (!m_pFrameTimes->empty())
    {
        float last = m_pFrameTimes->back();
        std::reverse(m_pFrameMatrices->begin(), m_pFrameMatrices->end());
        std::reverse(m_pFrameTimes->begin(), m_pFrameTimes->end());
        for (float& t : *m_pFrameTimes)
            t = last - t;
    }
    m_bReversed = reversed;
}

void Object::AddMatrixFrame(std::uint32_t timeMs, const D3DXMATRIX& matrix)
{
    // The frame is appended to the shared arrays, with its time turned from ms to seconds.
    m_pFrameMatrices->push_back(matrix);
    m_pFrameTimes->push_back(static_cast<float>(timeMs) / 1000.0f);
}

void Object::MakeAnimationUnique()
{
    // This object gets its own copies, so later edits through the key-frame edit methods no longer
    // reach objects that shared the arrays.
    m_pFrameMatrices = std::make_shared<MatrixArray>(*m_pFrameMatrices);
    m_pFrameTimes = std::make_shared<TimeArray>(*m_pFrameTimes);
}

//--- Sampling ---------------------------------------------------------------------------------

void Object::FireEvents(float animationTime)
{
    float prev = m_PreviousAnimationTime;
    float a = animationTime;
    // By index: a callback may add events.
    for (std::size_t k = 0; k < m_Events.size(); ++k)
    {
        float e = m_Events[k].time;
        if (e < m_Start || e > m_Start + m_Duration)
            continue;
        // A forward step fires events in (prev, a]. A backward step, from wrapping, fires events
        // above prev or at most a. For example, in range 1..2 s, prev 1.9 and a 1.1 fire events in
        // (1.9, 2] and [1, 1.1]. An event exactly at a always fires.
        bool fire = (prev < a && prev < e && e <= a) || (prev > a && (e > prev || e <= a)) || e == a;
        if (!fire || !m_Events[k].callback)
            continue;
        // The callback is copied first because one that adds events can reallocate m_Events and
        // leave a reference into it dangling.
        MatrixAnimationCallback callback = m_Events[k].callback;
        callback(m_Events[k].user, this, a);
    }
}

// The steps run in order: timer change, blend end, phase, loop end, events, and then the matrix.
void Object::SampleMatrixAnimation()
{
    if (!m_bPlaying)
        return;
    float t = static_cast<float>(m_AnimationTimer.GetTime());
    // A timer that moved no more than kTimerEpsilon since the last sample does no work and refires
    // nothing.
    if (std::fabs(m_LastTimerValue - t) <= kTimerEpsilon)
        return;
    m_LastTimerValue = t;

    // The blend ends once the timer passes its duration. The overshoot becomes the new timer
    // value. For example, a blend of 0.5 with timer 0.52 continues at 0.02.
    if (m_bBlending && t > m_BlendDuration)
    {
        m_AnimationTimer.SetTime(t - m_BlendDuration);
        m_bBlending = false;
        m_BlendDuration = 0.0f;
        D3DXMatrixIdentity(&m_BlendFromMatrix);
        m_LastTimerValue = static_cast<float>(m_AnimationTimer.GetTime());
        t = m_LastTimerValue;
    }

    // During the blend p stays 0, so the key-frame time is held at the range start. The negative
    // fix covers a timer running backwards.
    float p = 0.0f;
    if (!m_bBlending)
    {
        p = std::fmod(t, m_Duration);
        if (p < 0.0f)
            p += m_Duration;
    }
    // loops of −1 plays endlessly. Otherwise playback stops after that many whole durations. For
    // example, loops 2, duration 1 and timer 2.01 give floor 2 ≥ 2, so it stops. loops 0 stops on
    // the first sample.
    if (m_LoopCount != -1 && std::floor(t / m_Duration) >= static_cast<float>(m_LoopCount))
    {
        m_bPlaying = false;
        p = m_bRewindAtEnd ? 0.0f : m_Duration;
    }

    float a = m_Start + p;
    FireEvents(a);
    m_PreviousAnimationTime = a;

    const MatrixArray& frames = *m_pFrameMatrices;
    const TimeArray& times = *m_pFrameTimes;
    if (frames.empty())
        return;
    // m_AnimationTimeEnd is in ms and a is in seconds. At or past the end, the last frame is held.
    if (a >= static_cast<float>(m_AnimationTimeEnd) / 1000.0f)
    {
        m_LocalMatrix = frames.back();
        return;
    }

    // Packages whose animation end lies beyond their last key frame reach
    // past the slot map; the nearest slot stands in.
    std::int64_t slot = m_SlotLength > 0.0f ? static_cast<std::int64_t>(a / m_SlotLength * 1000.0f) : 0;
    // a is in seconds and m_SlotLength is in ms. For example, 0.12 s with 50 ms slots gives slot
    // 2.4, truncated to 2.
    slot = std::clamp<std::int64_t>(slot, 0, static_cast<std::int64_t>(m_SlotMap.size()) - 1);
    std::size_t i = m_SlotMap.empty() ? 0 : static_cast<std::size_t>(m_SlotMap[static_cast<std::size_t>(slot)]);
    i = std::min(i, frames.size() - 1);

    // The last frame is held. Otherwise u runs linearly between the derived times. For example,
    // times 0.10 and 0.15 with a = 0.12 give u = 0.4.
    if (i + 1 >= frames.size())
        m_LocalMatrix = frames[i];
    else if (!m_bBlending)
    {
        float span = times[i + 1] - times[i];
        float u = span != 0.0f ? (a - times[i]) / span : 0.0f;
        BlendMatrices(&m_LocalMatrix, frames[i], frames[i + 1], u);
    }
    else
    {
        // While blending, a sits at m_Start, so the blend runs from the captured matrix towards
        // the key frame after the start slot's frame.
        float g = std::clamp(static_cast<float>(m_AnimationTimer.GetTime()) / m_BlendDuration, 0.0f, 1.0f);
        BlendMatrices(&m_LocalMatrix, m_BlendFromMatrix, frames[i + 1], g);
    }

    // These fire on every sample that reaches here while the frame index matches, not once per
    // entry into the frame.
    for (std::size_t k = 0; k < m_FrameCallbacks.size(); ++k)
        if (m_FrameCallbacks[k].frameIndex == static_cast<std::int32_t>(i))
            m_FrameCallbacks[k].callback();
}
