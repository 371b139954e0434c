// The render queue: the per-scene list of everything the main pass draws.
//
// Anything drawable joins as a RenderQueueObject that hands out one or more
// RenderQueueObjectParts. Every frame the queue asks each part for a fresh
// sort key, sorts the parts by (group, key) and lets each part draw itself.
// Groups in use: 100000 + n for opaque geometry (n: the ordinal of the pooled
// vertex buffer the mesh lives in, GeomObjectPart.h), 200000 for transparent
// geometry and for single-part effect renderers drawn among it. Keys are
// distances from the current camera: opaque parts sort nearest first,
// transparent ones carry the negated distance and so draw farthest first.
//
// The queue does not own its parts; their objects do. An object must be
// removed (Remove) before it is destroyed.
//
// Thread: render thread only.
#pragma once

#include <cstdint>
#include <vector>

// One drawable unit of the queue. Implementers keep the group and key in the
// two members below: the queue's comparison reads them directly.
class RenderQueueObjectPart
{
public:
    virtual ~RenderQueueObjectPart() = default;

    // Draws the part; called once per frame in sorted order.
    virtual void Render() = 0;
    // Updates m_Group and m_Key; called once per frame for every part,
    // before the sort.
    virtual void UpdateSortKey() = 0;

    std::int32_t m_Group = 0;
    float m_Key = 0.0f;
};

// Something that contributes parts to the queue.
class RenderQueueObject
{
public:
    // Number of parts the object contributes.
    virtual unsigned GetPartCount() = 0;
    // Part index, 0 <= index < GetPartCount(), asked in ascending order; the
    // pointer stays valid while the object lives.
    virtual RenderQueueObjectPart* GetPart(unsigned index) = 0;

protected:
    // Objects are never deleted through this interface.
    ~RenderQueueObject() = default;
};

class RenderQueue
{
public:
    // Opaque group base; the vertex-buffer ordinal is added to it.
    static constexpr std::int32_t kOpaqueGroup = 100000;
    static constexpr std::int32_t kTransparentGroup = 200000;

    // Appends GetPart(i) for i = 0 .. GetPartCount() - 1 (the count is asked
    // again after every part). Null is ignored.
    void Add(RenderQueueObject* object);
    // Removes the first occurrence of each of the object's parts, keeping the
    // order of the rest; parts not in the queue are skipped. Null is ignored.
    void Remove(RenderQueueObject* object);
    // Every part's UpdateSortKey in queue order, one sort with CompareParts,
    // then every part's Render in sorted order. The argument is not read.
    void Render(void* unused = nullptr);

    // True when a comes before b: the lower group (signed); within a group
    // the lower key, a NaN key counting as 0. Parts equal in both come out
    // in any order.
    static bool CompareParts(const RenderQueueObjectPart* a, const RenderQueueObjectPart* b);

    // The parts in queue order (sorted order after a Render).
    const std::vector<RenderQueueObjectPart*>& GetParts() const { return m_Parts; }
    std::vector<RenderQueueObjectPart*>& GetParts() { return m_Parts; }
    bool IsEmpty() const { return m_Parts.empty(); }
    std::size_t GetSize() const { return m_Parts.size(); }
    void Clear() { m_Parts.clear(); }

private:
    std::vector<RenderQueueObjectPart*> m_Parts;  // not owned
};
