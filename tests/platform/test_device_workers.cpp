// The device's drawing threads: every job of a run done once, whichever thread its share
// belongs to, run after run; and the processor count taken from the process's affinity.
#include <kelpa/platform/device/device_workers.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <sched.h>

using kelpa::d3d::WorkerPool;

namespace {

struct Layout {
    const char* name;
    uint32_t threads;
    std::vector<uint32_t> shareSizes; // jobs in each thread's share, threads of them
};

const Layout kLayouts[] = {
    {"one thread", 1, {40}},
    {"even shares", 4, {10, 10, 10, 10}},
    {"every job the caller's", 3, {30, 0, 0}},
    {"every job the last worker's", 3, {0, 0, 30}},
    {"uneven, a share empty", 4, {1, 0, 17, 5}},
    {"more threads than processors", 16, std::vector<uint32_t>(16, 2)},
};

TEST(WorkerPool, EveryJobOfEveryRunIsDoneOnceBeforeRunReturns) {
    for (const Layout& layout : kLayouts) {
        WorkerPool pool(layout.threads);
        ASSERT_EQ(pool.threads(), layout.threads) << layout.name;
        std::vector<uint32_t> jobs, firsts;
        for (const uint32_t size : layout.shareSizes) {
            firsts.push_back(uint32_t(jobs.size()));
            for (uint32_t j = 0; j < size; ++j)
                jobs.push_back(uint32_t(jobs.size()) * 7 + 3); // numbers that are not positions
        }
        firsts.push_back(uint32_t(jobs.size()));
        std::vector<std::atomic<uint32_t>> done(jobs.size() * 7 + 3);
        std::atomic<bool> badThread{false};
        for (uint32_t run = 1; run <= 300; ++run) {
            auto job = [&](uint32_t j, uint32_t thread) {
                if (thread >= layout.threads) badThread = true;
                done[j].fetch_add(1, std::memory_order_relaxed);
            };
            pool.run(jobs, firsts, job);
            for (const uint32_t j : jobs)
                ASSERT_EQ(done[j].load(), run) << layout.name << ", job " << j;
        }
        EXPECT_FALSE(badThread) << layout.name;
    }
}

// A run started and finished later: finish returns with every job done once, and meanwhile
// the workers take the calling thread's share too, for a caller away at other work.
TEST(WorkerPool, AStartedRunIsDoneByTheWorkersAndFinishedByTheCaller) {
    for (const Layout& layout : kLayouts) {
        WorkerPool pool(layout.threads);
        std::vector<uint32_t> jobs, firsts;
        for (const uint32_t size : layout.shareSizes) {
            firsts.push_back(uint32_t(jobs.size()));
            for (uint32_t j = 0; j < size; ++j)
                jobs.push_back(uint32_t(jobs.size()));
        }
        firsts.push_back(uint32_t(jobs.size()));
        std::vector<std::atomic<uint32_t>> done(jobs.size());
        std::atomic<uint32_t> total{0};
        uint32_t callers = 0; // jobs run on the calling thread, thread 0
        auto job = [&](uint32_t j, uint32_t t) {
            done[j].fetch_add(1, std::memory_order_relaxed);
            if (t == 0) ++callers;
            total.fetch_add(1, std::memory_order_release);
        };
        WorkerPool::Job call = [](void* c, uint32_t j, uint32_t t) {
            (*static_cast<decltype(job)*>(c))(j, t);
        };
        for (uint32_t run = 1; run <= 100; ++run) {
            pool.start(jobs.data(), firsts.data(), call, &job);
            if (layout.threads > 1 && run == 1) {
                // A generous bound: only a stuck worker leaves the caller's share undone.
                const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (total.load(std::memory_order_acquire) < jobs.size() &&
                       std::chrono::steady_clock::now() < until)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                EXPECT_EQ(total.load(), jobs.size()) << layout.name << ": the workers stopped";
            }
            callers = 0;
            EXPECT_EQ(pool.finish(), callers) << layout.name << ": the caller's count";
            for (uint32_t j = 0; j < jobs.size(); ++j)
                ASSERT_EQ(done[j].load(), run) << layout.name << ", job " << j;
        }
        EXPECT_EQ(pool.finish(), 0u); // nothing started: returns
    }
}

TEST(WorkerPool, ARunWithoutJobsReturnsAndTheNextStillRuns) {
    WorkerPool pool(3);
    const std::vector<uint32_t> none, noFirsts = {0, 0, 0, 0};
    int calls = 0;
    auto count = [&](uint32_t, uint32_t) { ++calls; };
    pool.run(none, noFirsts, count);
    EXPECT_EQ(calls, 0);
    const std::vector<uint32_t> one = {5}, firsts = {0, 0, 1, 1};
    std::atomic<int> seen{0};
    auto mark = [&](uint32_t j, uint32_t) { seen += int(j); };
    pool.run(one, firsts, mark);
    EXPECT_EQ(seen.load(), 5);
}

TEST(WorkerPool, ProcessorsAreThoseTheProcessMayRunOn) {
    cpu_set_t all;
    CPU_ZERO(&all);
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(kelpa::d3d::processorsAllowed(), uint32_t(CPU_COUNT(&all)));
    // Narrowed to the processor it runs on, the count follows, whatever the machine has.
    const int here = sched_getcpu();
    ASSERT_GE(here, 0);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(here, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    const uint32_t narrowed = kelpa::d3d::processorsAllowed();
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
    EXPECT_EQ(narrowed, 1u);
}

} // namespace
