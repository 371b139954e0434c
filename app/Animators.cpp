/*
 * Two per-frame animators driven by local clocks. CRavenAnimator alternates a random wait with one
 * clip of the raven's mesh animation: AddAnimation turns frame ranges into millisecond ranges and
 * files each clip's index in a least-used selector, and Update picks from it once the wait clock
 * drops below zero. CRotationAnimator rebuilds an object's local matrix each frame from the matrix
 * captured at SetObject and a Z turn proportional to its clock's time. SetRavenObject must come
 * before AddAnimation.
 */
#include "Animators.h"

#include "Platform/Random.h"
#include "Scene/GeomObject.h"
#include "Scene/Object.h"
#include "Utils/Log.h"

#include <cstdlib>

//-----------------------------------------------------------------------------
// CRavenAnimator
//-----------------------------------------------------------------------------

CRavenAnimator::CRavenAnimator(CTimer* clockParent) : m_Clock(-1.0f, 0.0, clockParent) {}

void CRavenAnimator::AddAnimation(int firstFrame, int lastFrame)
{
    if (!m_pRaven) {
        LogPrintf(&g_Log, "Error: Before AddAnimation need to call SetRavenObject\n");
        return;
    }
    // The clip's selector item is its index into m_Ranges, pushed just before the range so the two
    // stay in step.
    m_Clips.AddItem(static_cast<int>(m_Ranges.size()));
    // Whole milliseconds per frame, as the clip tables were measured.
    const unsigned lastMs = static_cast<unsigned>(m_pRaven->GetMeshAnimationEnd());
    // Unsigned division drops the remainder: a mesh ending at 6000 ms gives 6000 / 180 = 33 ms per
    // frame, so frames 10..40 become 330..1320 ms.
    const float msPerFrame = static_cast<float>(lastMs / kFrameCount);
    m_Ranges.emplace_back(static_cast<float>(firstFrame) * msPerFrame, static_cast<float>(lastFrame) * msPerFrame);
}

void CRavenAnimator::StartRandomWait()
{
    // Maps Rand's 0..32767 onto [from, to]: with 2..6 and Rand 16383 the wait is about 4.
    const float wait = static_cast<float>(Platform::Rand() / 32767.0 * (m_fWaitTo - m_fWaitFrom) + m_fWaitFrom);
    m_Clock.SetTime(wait);
}

void CRavenAnimator::SetWaitRange(float from, float to)
{
    m_fWaitFrom = from;
    m_fWaitTo = to;
    StartRandomWait();
}

void CRavenAnimator::Update()
{
    if (!m_pRaven)
        return;
    // A clip that is still playing is left to finish before the next wait begins.
    if (!m_bWaiting) {
        if (m_pRaven->IsMeshAnimationPlaying())
            return;
        StartRandomWait();
        m_bWaiting = true;
    }
    if (m_bWaiting && m_Clock.GetTime() < 0.0) {
        const int clip = m_Clips.Pick();
        m_nLastClip = clip;
        float begin = 0.0f;
        float end = 0.0f;
        // A pick outside m_Ranges plays the range 0..0.
        if (clip >= 0 && clip < static_cast<int>(m_Ranges.size())) {
            begin = m_Ranges[static_cast<std::size_t>(clip)].first;
            end = m_Ranges[static_cast<std::size_t>(clip)].second;
        }
        m_pRaven->StartMeshAnimation(static_cast<std::uint32_t>(begin), static_cast<std::uint32_t>(end), 0, 1.0f, 1,
                                     true);
        m_bWaiting = false;
    }
}

//-----------------------------------------------------------------------------
// CRotationAnimator
//-----------------------------------------------------------------------------

CRotationAnimator::CRotationAnimator(CTimer* clockParent) : m_Clock(1.0f, 0.0, clockParent)
{
    D3DXMatrixIdentity(&m_Base);
}

void CRotationAnimator::SetRange(float minAngle, float maxAngle, float speed)
{
    m_fMinAngle = minAngle;
    m_fMaxAngle = maxAngle;
    m_fSpeed = speed;
}

void CRotationAnimator::SetObject(Object* object)
{
    m_pObject = object;
    if (!object)
        return;
    m_bEnabled = true;
    m_Base = object->GetLocalMatrix();
}

void CRotationAnimator::Update()
{
    if (!m_bEnabled || !m_pObject)
        return;
    // The elapsed time, not the frame interval: a steady turn from the base
    // orientation, the same at every frame rate.
    const float angle = static_cast<float>(m_Clock.GetTime()) * m_fSpeed;
    D3DXMATRIX rotation;
    D3DXMatrixRotationZ(&rotation, angle);
    D3DXMATRIX local;
    // Rotation comes first in the product, so the object turns about its own Z axis before the
    // base matrix places it.
    D3DXMatrixMultiply(&local, &rotation, &m_Base);
    m_pObject->SetLocalMatrix(local);
    if (m_pObject->IsTransformFrozen())
        m_pObject->InvalidateTransform();
}
