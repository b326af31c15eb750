// SPDX-License-Identifier: LicenseRef-Koralith
// A barrier for the threads of one parallel region that meet many times a second.
#pragma once

#include <atomic>
#include <thread>

namespace reduction {

/// The threads of a team wait here until all of them have arrived. A waiting thread spins for about
/// a millisecond, then yields its processor instead of sleeping: when the system puts two of the
/// team's threads on one core, the one that still has work runs at once rather than a time slice
/// later, and no thread needs waking (a woken thread tends to land on its waker's core, which is
/// how two threads come to share one). Meant for waits of at most a few milliseconds.
///
/// Everything a thread wrote before wait() is visible to every thread after it.
class TeamBarrier {
public:
    /// The number of threads that meet; set before the first wait, by one thread.
    void setTeamSize(int size) { m_teamSize = size; }

    void wait() {
        const unsigned generation = m_generation.load(std::memory_order_acquire);
        if (m_arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == m_teamSize) {
            m_arrived.store(0, std::memory_order_relaxed);
            m_generation.store(generation + 1, std::memory_order_release);
            return;
        }
        for (int spins = 0; m_generation.load(std::memory_order_acquire) == generation; ++spins) {
            if (spins >= kSpinsBeforeYield)
                std::this_thread::yield();
            else
                pause();
        }
    }

private:
    // About a millisecond of spinning: the usual wait (one centre's serial part) ends within it.
    static constexpr int kSpinsBeforeYield = 20000;

    static void pause() {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause(); // lets the core's other hardware thread run meanwhile
#endif
    }

    int m_teamSize = 1;
    std::atomic<int> m_arrived{0};
    std::atomic<unsigned> m_generation{0};
};

} // namespace reduction
