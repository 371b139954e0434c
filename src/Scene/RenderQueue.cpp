#include "Scene/RenderQueue.h"

#include <algorithm>
#include <cmath>

void RenderQueue::Add(RenderQueueObject* object)
{
    if (!object)
        return;
    // The count is asked again each time: an object may grow parts on demand.
    for (unsigned i = 0; i < object->GetPartCount(); ++i)
        m_Parts.push_back(object->GetPart(i));
}

void RenderQueue::Remove(RenderQueueObject* object)
{
    if (!object)
        return;
    for (unsigned i = 0; i < object->GetPartCount(); ++i) {
        auto it = std::find(m_Parts.begin(), m_Parts.end(), object->GetPart(i));
        if (it != m_Parts.end())
            m_Parts.erase(it);
    }
}

void RenderQueue::Render(void*)
{
    for (RenderQueueObjectPart* part : m_Parts)
        part->UpdateSortKey();
    std::sort(m_Parts.begin(), m_Parts.end(), &RenderQueue::CompareParts);
    for (RenderQueueObjectPart* part : m_Parts)
        part->Render();
}

bool RenderQueue::CompareParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b)
{
    if (a->m_Group != b->m_Group)
        return a->m_Group < b->m_Group;
    // A NaN key compares false both ways, which breaks the ordering the
    // sort relies on (it may then run past the array): it sorts as 0.
    const auto key = [](float k) { return std::isnan(k) ? 0.0f : k; };
    return key(a->m_Key) < key(b->m_Key);
}
