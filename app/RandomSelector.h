// CRandomSelector: a least-used random choice over a small list of items.
//
// Pick chooses at random among the items that were picked least often so
// far, never the item it picked last time unless that is the only one. The
// camera director, the raven's clips and the scene's sound sets pick with it
// so that every camera, clip or sound comes up about equally often without a
// fixed order.
//
// Randomness: the project-wide generator (Platform/Random.h), which the
// start-up seeds from the clock once; tests fix it with Platform::SRand. The
// C library's rand() is never seeded, so picking with it would show the same
// cameras in the same order on every run.
//
// Each instantiation shares one default item (returned when a pick has no
// valid index: a value-initialised T, so null for pointers and 0 for
// integers; item types choose their own through their default constructor)
// and one scratch vector for GetLeastUsed, so a least-used result must be
// used before the next search over the same item type.
//
// Thread: main thread only; nothing here is reentrant.
#pragma once

#include "Platform/Random.h"

#include <climits>
#include <cstdlib>
#include <vector>

template <class T>
class CRandomSelector
{
public:
    // Appends an item with a use count of 0. The next pick may then return
    // any least-used item, the last pick included.
    void AddItem(const T& item)
    {
        m_Items.push_back(item);
        m_UseCounts.push_back(0);
        m_Current = -1;
    }

    // The candidate indexes of the next pick: the least-used items other than
    // the last pick, or the last pick alone when nothing else is left. A
    // reference to the instantiation's shared scratch vector.
    std::vector<int>& GetLeastUsed()
    {
        std::vector<int>& result = Scratch();
        m_Excluded.push_back(m_Current);
        result.clear();
        int least = INT_MAX;
        for (int i = 0; i < static_cast<int>(m_UseCounts.size()); ++i) {
            if (IsExcluded(i))
                continue;
            const int count = m_UseCounts[static_cast<std::size_t>(i)];
            if (count < least) {
                least = count;
                result.assign(1, i);
            } else if (count == least) {
                result.push_back(i);
            }
        }
        if (result.empty() && m_Current >= 0)
            result.assign(1, m_Current);
        m_Excluded.pop_back();
        return result;
    }

    // Chooses, counts and returns an item; the shared default item when the
    // selector is empty.
    T& Pick()
    {
        if (!m_Items.empty()) {
            const std::vector<int>& candidates = GetLeastUsed();
            if (candidates.empty())
                m_Current = Platform::Rand() % static_cast<int>(m_Items.size());
            else
                m_Current = candidates[static_cast<std::size_t>(Platform::Rand()) % candidates.size()];
        }
        if (m_Current >= 0 && m_Current < static_cast<int>(m_UseCounts.size()))
            ++m_UseCounts[static_cast<std::size_t>(m_Current)];
        if (m_Current >= 0 && m_Current < static_cast<int>(m_Items.size()))
            return m_Items[static_cast<std::size_t>(m_Current)];
        return DefaultItem();
    }

    // Empties the items and their counts; the last pick index stays.
    void Clear()
    {
        m_Items.clear();
        m_UseCounts.clear();
    }

    bool IsEmpty() const { return m_Items.empty(); }
    int GetCount() const { return static_cast<int>(m_Items.size()); }
    std::vector<T>& GetItems() { return m_Items; }
    const std::vector<T>& GetItems() const { return m_Items; }
    const std::vector<int>& GetUseCounts() const { return m_UseCounts; }
    // Index of the last pick: 0 in a new selector, -1 after AddItem.
    int GetCurrent() const { return m_Current; }

    // Puts the selector into a given history (tests and restored state).
    void SetUseCount(int index, int count) { m_UseCounts.at(static_cast<std::size_t>(index)) = count; }
    void SetCurrent(int index) { m_Current = index; }

    static T& DefaultItem()
    {
        static T s_Default{};
        return s_Default;
    }

private:
    bool IsExcluded(int index) const
    {
        for (int excluded : m_Excluded)
            if (excluded == index)
                return true;
        return false;
    }

    static std::vector<int>& Scratch()
    {
        static std::vector<int> s_Scratch;
        return s_Scratch;
    }

    std::vector<T> m_Items;
    std::vector<int> m_UseCounts;
    int m_Current = 0;
    std::vector<int> m_Excluded;  // holds the last pick only during GetLeastUsed
};
