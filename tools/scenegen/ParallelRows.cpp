#include "ParallelRows.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include <sched.h>

namespace SceneGen {

namespace {

// Set on a thread while it runs rows, so a nested call runs them itself.
thread_local bool t_InRows = false;

// Workers started once and kept: the generator fills hundreds of pictures,
// and starting threads for each cost more than some of the pictures (fresh
// 8 MiB stacks to fault in and unmap, and each unmapping flushes the
// address translations of every processor the program runs on).
class CRowPool
{
public:
    explicit CRowPool(unsigned workers)
    {
        for (unsigned i = 0; i < workers; ++i)
            m_Workers.emplace_back([this] { Work(); });
    }

    ~CRowPool()
    {
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Stop = true;
        }
        m_Wake.notify_all();
        for (std::thread& t : m_Workers)
            t.join();
    }

    unsigned Threads() const { return unsigned(m_Workers.size()) + 1; }

    void Run(int rows, const std::function<void(int row)>& f)
    {
        std::lock_guard<std::mutex> one(m_RunMutex);
        {
            std::lock_guard<std::mutex> lock(m_Mutex);
            m_Job = &f;
            m_Rows = rows;
            // Runs of neighbouring rows, a few per thread: a thread then
            // meets again the noise cells it met on the row before.
            m_Chunk = std::max(1, rows / int(Threads() * 4));
            m_Next = 0;
            m_Busy = unsigned(m_Workers.size());
            ++m_Generation;
        }
        m_Wake.notify_all();
        Rows(f, rows);
        std::unique_lock<std::mutex> lock(m_Mutex);
        m_Done.wait(lock, [this] { return m_Busy == 0; });
        m_Job = nullptr;
    }

private:
    void Rows(const std::function<void(int row)>& f, int rows)
    {
        t_InRows = true;
        const int chunk = m_Chunk;
        for (int y0 = m_Next.fetch_add(chunk); y0 < rows; y0 = m_Next.fetch_add(chunk))
            for (int y = y0; y < std::min(rows, y0 + chunk); ++y)
                f(y);
        t_InRows = false;
    }

    void Work()
    {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(int row)>* job;
            int rows;
            {
                std::unique_lock<std::mutex> lock(m_Mutex);
                m_Wake.wait(lock, [&] { return m_Stop || m_Generation != seen; });
                if (m_Stop)
                    return;
                seen = m_Generation;
                job = m_Job;
                rows = m_Rows;
            }
            Rows(*job, rows);
            std::lock_guard<std::mutex> lock(m_Mutex);
            if (--m_Busy == 0)
                m_Done.notify_one();
        }
    }

    std::mutex m_RunMutex;   // one job at a time
    std::mutex m_Mutex;
    std::condition_variable m_Wake, m_Done;
    const std::function<void(int row)>* m_Job = nullptr;
    int m_Rows = 0;
    int m_Chunk = 1;
    std::atomic<int> m_Next{0};
    unsigned m_Busy = 0;
    std::uint64_t m_Generation = 0;
    bool m_Stop = false;
    std::vector<std::thread> m_Workers;
};

// The processors this process may run on (a build pinned to two of them
// gets two threads, not one per processor of the machine).
unsigned UsableProcessors()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0)
        return unsigned(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace

void ParallelRows(int rows, const std::function<void(int row)>& f)
{
    static const unsigned threads = std::min(16u, UsableProcessors());
    if (rows < 16 || threads == 1 || t_InRows) {
        for (int y = 0; y < rows; ++y)
            f(y);
        return;
    }
    // The calling thread takes rows too.
    static CRowPool pool(threads - 1);
    pool.Run(rows, f);
}

} // namespace SceneGen
