// GeomObject: the morph (mesh-frame) animation and its events.
#include "Scene/GeomObject.h"

#include "Graphics/Mesh.h"
#include "Graphics/SoftwareMesh.h"
#include "Utils/Log.h"
#include "Utils/LogText.h"

#include <algorithm>
#include <cmath>

void GeomObject::StartMeshAnimation(std::uint32_t startMs, std::uint32_t endMs, std::uint32_t offsetMs, float speed,
                                    std::int32_t loops, bool rewindAtEnd)
{
    // Fewer than two frame times or an empty or reversed range changes nothing, not even the
    // transform or the vertex buffers.
    if (m_MeshAnimation.m_FrameTimes.size() < 2 || startMs >= endMs)
        return;
    const float start = float(startMs) / 1000.0f;
    const float end = float(endMs) / 1000.0f;
    // Two millisecond values above 2^24 can round to the same float; the animation state is then
    // left as it was, though the transform and vertex buffers below are still changed.
    if (end != start) {
        MeshAnimation& animation = m_MeshAnimation;
        animation.m_LoopCount = loops;
        animation.m_Start = start;
        animation.m_Duration = end - start;
        animation.m_Timer.SetSpeed(speed);
        animation.m_bRewindAtEnd = rewindAtEnd;
        animation.m_bPlaying = true;
        // The timer counts from the range start: start 1000, end 3000, offset 500 samples at 1.5 s
        // first.
        animation.m_Timer.SetTime(float(offsetMs) / 1000.0f);
    }
    if (IsTransformFrozen())
        InvalidateTransform();
    // The morph rewrites the vertices every frame.
    for (Mesh* mesh : m_Meshes)
        if (!(mesh->GetVertexBufferUsage() & D3DUSAGE_DYNAMIC))
            mesh->SetVertexBufferUsage(mesh->GetVertexBufferUsage() | D3DUSAGE_DYNAMIC);
}

void GeomObject::SampleMeshAnimation(int* frameIndex, float* blend, float* time)
{
    *frameIndex = 0;
    MeshAnimation& animation = m_MeshAnimation;
    if (!animation.m_bPlaying)
        return;

    const float t = float(animation.m_Timer.GetTime());
    float p = std::fmod(t, animation.m_Duration);
    // Whole passes are floor(t / duration): with duration 2 s and 2 loops, t = 4.1 gives 2 and
    // parks the animation at the range start or end; 0 loops parks it on the first sample.
    if (animation.m_LoopCount != -1 && std::floor(t / animation.m_Duration) >= float(animation.m_LoopCount)) {
        animation.m_bPlaying = false;
        p = animation.m_bRewindAtEnd ? 0.0f : animation.m_Duration;
    }
    const float a = animation.m_Start + p;
    if (time)
        *time = a;

    int frame = 0;
    float weight = 0.0f;
    const std::vector<float>& T = animation.m_FrameTimes;
    const int n = int(T.size());
    if (n >= 2) {
        // The guess is made in double and range-checked before it becomes an
        // index: a far-off time must not overflow the conversion.
        const double guess = std::trunc(double(a - T[0]) * double(n - 1) / double(T[n - 1] - T[0]));
        // A time at the last frame or less than one average spacing past it blends fully into the
        // last frame; times before T[0] or further past the end leave frame 0, weight 0.
        if (guess == double(n - 1)) {
            frame = n - 2;
            weight = 1.0f;
        } else if (guess >= 0.0 && guess < double(n - 1)) {
            int k = int(guess);
            int direction = 1;
            // Below the guessed frame's time, the search walks down from the pair before it.
            // Otherwise it walks up. No matching pair leaves frame 0, weight 0.
            if (a < T[k]) {
                direction = -1;
                --k;
            }
            for (; k >= 0 && k < n - 1; k += direction) {
                if (T[k] <= a && a <= T[k + 1]) {
                    frame = k;
                    weight = (a - T[k]) / (T[k + 1] - T[k]);
                    break;
                }
            }
        }
    }
    *frameIndex = frame;
    if (blend)
        *blend = weight;
}

void GeomObject::UpdateAnimation()
{
    if (IsTransformFrozen() || !m_MeshAnimation.m_bPlaying)
        return;
    int frame = 0;
    float blend = 0.0f;
    float time = 0.0f;
    SampleMeshAnimation(&frame, &blend, &time);
    FireMeshEvents(time);
    m_PrevMeshAnimationTime = time;

    // Events still fire when there is no frame pair to blend, for instance with more frame times
    // than mesh frames; the meshes then keep their vertices.
    if (std::size_t(frame) + 1 >= m_MeshFrames.size())
        return;
    const MeshFrame& from = m_MeshFrames[std::size_t(frame)];
    const MeshFrame& to = m_MeshFrames[std::size_t(frame) + 1];
    // A frame holding fewer software meshes than the object blends only the meshes both frames
    // have.
    const std::size_t count = std::min({to.m_Meshes.size(), from.m_Meshes.size(), m_Meshes.size()});
    for (std::size_t j = 0; j < count; ++j)
        m_Meshes[j]->InterpolateFrames(blend, *from.m_Meshes[j], *to.m_Meshes[j]);
}

void GeomObject::FireMeshEvents(float time)
{
    const float start = m_MeshAnimation.m_Start;
    const float end = start + m_MeshAnimation.m_Duration;
    const float prev = m_PrevMeshAnimationTime;
    // A callback may add events: walk by index over the events present now.
    const std::size_t count = m_MeshEvents.size();
    for (std::size_t i = 0; i < count; ++i) {
        const float e = m_MeshEvents[i].m_Time;
        // Events outside the playing range never fire.
        if (e < start || e > end)
            continue;
        // A forward step fires events in (prev, time]. A step back after a loop (prev 1.9, time
        // 0.1) fires those after prev and those at or before time. An exact hit always fires.
        const bool passed = (prev < time && prev < e && e <= time) || (prev > time && (e > prev || e <= time)) ||
                            e == time;
        // Empty callbacks are refused when added; a copy keeps the call safe
        // should the callback change the event list.
        if (passed && m_MeshEvents[i].m_Callback) {
            const MeshAnimationEvent event = m_MeshEvents[i];
            event.m_Callback(event.m_pUser, this, time);
        }
    }
}

int GeomObject::GetMeshAnimationStart() const
{
    if (m_MeshFrames.empty())
        return 0;
    // Seconds to milliseconds, truncated toward zero.
    return int(m_MeshFrames.front().m_Time * 1000.0f);
}

int GeomObject::GetMeshAnimationEnd() const
{
    if (m_MeshFrames.empty())
        return 0;
    return int(m_MeshFrames.back().m_Time * 1000.0f);
}

void GeomObject::AddMeshAnimationEvent(float timeSeconds, MeshAnimationCallback callback)
{
    if (!callback) {
        LogPrintf(&g_Log, "SCENE: object \"%s\": a mesh animation event at %.3f s has no callback and is ignored.\n",
                  LogSafeText(GetName()).c_str(), double(timeSeconds));
        return;
    }
    // The user pointer is always null here, so callbacks receive null as their first argument.
    m_MeshEvents.push_back(MeshAnimationEvent{timeSeconds, std::move(callback), nullptr});
}

float GeomObject::GetMeshAnimationProgress()
{
    int frame = 0;
    float time = 0.0f;
    // Sampling may park the animation. Once parked, time stays 0 and the progress clamps to 0.
    SampleMeshAnimation(&frame, nullptr, &time);
    if (m_MeshAnimation.m_Duration <= 0.0f)
        return 0.0f;
    // Measured from the range start, so a range that starts late still runs
    // from 0 to 1.
    return std::clamp((time - m_MeshAnimation.m_Start) / m_MeshAnimation.m_Duration, 0.0f, 1.0f);
}
