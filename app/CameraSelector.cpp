/*
 * Shows scene cameras one timed shot at a time. AddCamera files valid entries into the firework
 * selector or into numbered group selectors created on demand. Once a camera's display time has
 * passed, Update asks NextCamera for a new entry, restarts the clock and stretches the new
 * camera's path over its display time. GetFadeFactor reads the same clock and duration, and
 * SwitchTo leaves a wanted camera for the next switch.
 */
#include "CameraSelector.h"

#include "Scene/Camera.h"
#include "Utils/Log.h"

#include <algorithm>
#include <cmath>
#include <utility>

CCameraSelector::CCameraSelector(CTimer* clockParent) : m_Clock(1.0f, 0.0, clockParent) {}

CCameraSelector::~CCameraSelector() = default;

void CCameraSelector::AddCamera(const CameraEntry& entry)
{
    const int group = entry.GetGroup();
    const char* name = entry.GetCamera() ? entry.GetCamera()->GetName().c_str() : "(none)";
    if (group <= 0) {
        LogPrintf(&g_Log, "Bad camera %s.\n", name);
        return;
    }
    if (group > kMaxGroup) {
        LogPrintf(&g_Log, "SCENE: camera %s names group %d (at most %d); left out\n", name, group, kMaxGroup);
        return;
    }
    if (!(entry.GetSeconds() > 0.0f)) {
        LogPrintf(&g_Log, "SCENE: camera %s has no display time; left out\n", name);
        return;
    }
    if (group == 1) {
        m_FireworkCameras.AddItem(entry);
        return;
    }
    // Groups are created up to the one named: the first camera of group 4 creates groups 2, 3 and
    // 4 and lands at index 2.
    while (m_Groups.GetCount() < group - 1) {
        m_OwnedGroups.push_back(std::make_unique<Group>());
        m_Groups.AddItem(m_OwnedGroups.back().get());
    }
    m_Groups.GetItems()[static_cast<std::size_t>(group - 2)]->AddItem(entry);
}

CCameraSelector::Group* CCameraSelector::GetGroup(int number)
{
    const int index = number - 2;
    if (index < 0 || index >= m_Groups.GetCount())
        return nullptr;
    return m_Groups.GetItems()[static_cast<std::size_t>(index)];
}

CameraEntry CCameraSelector::NextCamera()
{
    // The exchange clears the wanted camera, so only one call honours it. A camera filed nowhere
    // falls through to the normal rotation, and a found one leaves the change count untouched.
    if (const Camera* wanted = std::exchange(m_pWanted, nullptr)) {
        auto find = [wanted](Group& group) -> const CameraEntry* {
            for (const CameraEntry& entry : group.GetItems())
                if (entry.GetCamera() == wanted)
                    return &entry;
            return nullptr;
        };
        const CameraEntry* entry = find(m_FireworkCameras);
        for (int g = 0; !entry && g < m_Groups.GetCount(); ++g)
            entry = find(*m_Groups.GetItems()[static_cast<std::size_t>(g)]);
        if (entry) {
            m_bLastWasFirework = entry->GetGroup() == 1;
            return *entry;
        }
    }
    ++m_nChangeCount;
    // Calls 5, 10, 15... take a firework camera while any are filed; otherwise that call goes to
    // the groups.
    if (m_nChangeCount % m_nGroupSwitchPeriod == 0 && !m_FireworkCameras.IsEmpty()) {
        m_bLastWasFirework = true;
        return m_FireworkCameras.Pick();
    }

    ++m_nGroupIndex;
    if (m_nGroupIndex >= m_Groups.GetCount())
        m_nGroupIndex = 0;
    m_bLastWasFirework = false;

    Group* group = nullptr;
    // Only the first group pick follows m_nGroupIndex: SetInitialGroup(4) stores 1, and the
    // increment makes it 2, which is group 4. Later picks take the least-used group.
    if (m_bFirstPick) {
        m_bFirstPick = false;
        if (m_nGroupIndex < m_Groups.GetCount())
            group = m_Groups.GetItems()[static_cast<std::size_t>(m_nGroupIndex)];
    } else {
        group = m_Groups.Pick();
    }
    if (!group)
        return CameraEntry();
    return group->Pick();
}

Camera* CCameraSelector::Update()
{
    const double t = m_Clock.GetTime();
    // m_fDuration starts at 0 and SwitchTo sets it to 0, so the next Update switches as soon as
    // the clock reads 0 or more.
    if (t < m_fDuration)
        return m_Current.GetCamera();

    // The old camera's path stays where it is while it is off screen.
    Camera* old = m_Current.GetCamera();
    if (old && old->IsAnimationPlaying(true))
        old->SetAnimationSpeed(0.0001f);

    ++m_nSwitchCount;
    m_Clock.SetTime(0.0f);
    m_Current = NextCamera();
    m_fDuration = m_Current.GetSeconds();

    Camera* camera = m_Current.GetCamera();
    if (camera) {
        const int start = static_cast<int>(static_cast<float>(camera->GetAnimationTimeStart()));
        const int end = static_cast<int>(static_cast<float>(camera->GetAnimationTimeEnd()));
        // The recorded path of end - start milliseconds lasts exactly the
        // display time.
        const float speed = static_cast<float>(end - start) / m_fDuration * 0.001f;
        camera->StartMatrixAnimation(static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(end), 0.0f,
                                     speed, -1, true, false);
    }
    return camera;
}

float CCameraSelector::GetFadeFactor()
{
    const float b = m_fBlackTime;
    // A black time edited to 0 or below would divide by zero; show the
    // picture unfaded instead.
    if (!(b > 0.0f))
        return 1.0f;
    const float t = static_cast<float>(m_Clock.GetTime());
    const float d = m_fDuration;
    float a;
    if (t <= b)
        a = t / b;
    else if (t > d - b)
        a = (d - t) / b;
    else
        a = 1.0f;
    // Once the clock passes the duration before the switch, (d - t) / b turns negative and
    // clamping holds the factor at 0.
    a = std::clamp(a, 0.0f, 1.0f);
    const float pi = 3.1415927f;
    const float halfPi = 1.5707964f;
    // Eases the linear ramp: a = 0, 0.5 and 1 give 0, 0.5 and 1, and a = 0.25 gives about 0.146.
    return static_cast<float>((std::sin(static_cast<double>(a * pi - halfPi)) + 1.0) * 0.5);
}

void CCameraSelector::SwitchTo(const Camera* camera)
{
    m_pWanted = camera;
    m_fDuration = 0.0f;
}

void CCameraSelector::SetInitialGroup(int group)
{
    m_nGroupIndex = std::max(group - 3, 0);
}
