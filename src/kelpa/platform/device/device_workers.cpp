// The device's drawing threads: runs of jobs, each thread taking its own first.
#include <kelpa/platform/device/device_workers.hpp>

#include <kelpa/common/errors.hpp>

#include <algorithm>
#include <chrono>
#include <utility>

#if defined(__linux__)
#include <sched.h>
#endif

namespace kelpa::d3d {
namespace {

// How long a worker that has done its jobs stays awake for the next run before it sleeps:
// about what waking it from sleep costs (a median of 20 to 60 microseconds measured on the
// AMD EPYC virtual machine), so that waiting never costs more than twice the better choice.
constexpr auto kStayAwake = std::chrono::microseconds(60);

// A hint to the processor that this is a wait loop, which also gives way to a sibling thread
// sharing its core.
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits until `value` differs from `old` and returns it: a while awake, then asleep. Awake, it
// gives way to any other thread ready to run on its processor, which may be the very one it
// waits for.
uint32_t awaitChange(const std::atomic<uint32_t>& value, uint32_t old) {
    uint32_t now = value.load(std::memory_order_acquire);
    if (now != old) return now;
    const auto until = std::chrono::steady_clock::now() + kStayAwake;
    do {
        for (int i = 0; i < 32; ++i)
            relax();
        std::this_thread::yield();
        now = value.load(std::memory_order_acquire);
    } while (now == old && std::chrono::steady_clock::now() < until);
    while (now == old) {
        value.wait(old, std::memory_order_acquire);
        now = value.load(std::memory_order_acquire);
    }
    return now;
}

// The processors the calling thread may run on, the one it runs on first.
std::vector<int> processorsByNearness() {
    std::vector<int> out;
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
    const int here = sched_getcpu();
    if (here >= 0 && CPU_ISSET(here, &set)) out.push_back(here);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &set) && cpu != here) out.push_back(cpu);
#endif
    return out;
}

// Keeps the calling thread on `cpu`.
void pinTo(int cpu) {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    sched_setaffinity(0, sizeof set, &set); // a refusal leaves the thread where it may run
#else
    (void)cpu;
#endif
}

} // namespace

uint32_t processorsAllowed() {
#if defined(__linux__)
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) return uint32_t(std::max(1, CPU_COUNT(&set)));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

WorkerPool::WorkerPool(uint32_t threads)
    : threads_(std::max(threads, 1u)), shares_(new Share[threads_]) {}

WorkerPool::~WorkerPool() {
    stop_.store(true);
    run_.fetch_add(1, std::memory_order_release);
    run_.notify_all();
    for (std::thread& t : workers_)
        t.join();
}

void WorkerPool::run(const uint32_t* jobs, const uint32_t* firsts, Job job, void* context) {
    start(jobs, firsts, job, context);
    finish();
}

void WorkerPool::start(const uint32_t* jobs, const uint32_t* firsts, Job job, void* context) {
    // Its jobs would be lost among the other run's, and its callers wait for ever.
    if (started_)
        raisePlatform(hrInvalidCall, "a run of the drawing threads began before the last ended");
    const uint32_t total = firsts[threads_] - firsts[0];
    if (total == 0) return;
    jobs_ = jobs;
    job_ = job;
    context_ = context;
    for (uint32_t t = 0; t < threads_; ++t) {
        shares_[t].first.store(firsts[t], std::memory_order_relaxed);
        shares_[t].count.store(firsts[t + 1] - firsts[t], std::memory_order_relaxed);
    }
    // The workers start with the first run, each on a processor of its own where there are
    // enough of them, not the caller's: the scheduler would otherwise wake a worker where the
    // thread waking it runs, and leave the two to share that processor while another idles.
    if (workers_.size() + 1 < threads_) {
        const std::vector<int> cpus = processorsByNearness();
        const bool pin = cpus.size() >= threads_;
        while (workers_.size() + 1 < threads_) {
            const auto self = uint32_t(workers_.size() + 1);
            const int cpu = pin ? cpus[self] : -1;
            workers_.emplace_back([this, self, cpu] {
                if (cpu >= 0) pinTo(cpu);
                serve(self);
            });
        }
    }
    const uint32_t run = run_.load(std::memory_order_relaxed) + 1;
    total_.store(total, std::memory_order_relaxed);
    finished_.store(0, std::memory_order_relaxed);
    for (uint32_t t = 0; t < threads_; ++t)
        shares_[t].claim.store(uint64_t{run} << 32, std::memory_order_release);
    run_.store(run, std::memory_order_release);
    run_.notify_all(); // a system call only where a worker sleeps
    started_ = true;
}

uint32_t WorkerPool::finish() {
    if (!std::exchange(started_, false)) return 0; // nothing to do was started
    const uint32_t run = run_.load(std::memory_order_relaxed);
    const uint32_t mine = take(run, 0);
    // Only jobs others are still doing are waited for, not workers yet to wake.
    const uint32_t total = total_.load(std::memory_order_relaxed);
    for (uint32_t done = finished_.load(std::memory_order_acquire); done != total;)
        done = awaitChange(finished_, done);
    // Retired: a worker still taking jobs of this run, which may yet read the next run's
    // counts, can no longer claim one of them.
    for (uint32_t t = 0; t < threads_; ++t)
        shares_[t].claim.store((uint64_t{run} << 32) | kRetired, std::memory_order_release);
    return mine;
}

void WorkerPool::serve(uint32_t self) {
    uint32_t seen = 0;
    for (;;) {
        seen = awaitChange(run_, seen);
        if (stop_.load()) return;
        take(seen, self);
    }
}

uint32_t WorkerPool::take(uint32_t run, uint32_t self) {
    uint32_t done = 0;
    // Its own share first, then what the others have left.
    for (uint32_t k = 0; k < threads_; ++k) {
        Share& share = shares_[(self + k) % threads_];
        for (;;) {
            uint64_t c = share.claim.load(std::memory_order_acquire);
            bool taken = false;
            while (!taken && c >> 32 == run &&
                   uint32_t(c) < share.count.load(std::memory_order_acquire))
                taken = share.claim.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel,
                                                          std::memory_order_acquire);
            if (!taken) break;
            // Until finished_ counts this job, the run's data stays as it is.
            job_(context_, jobs_[share.first.load(std::memory_order_relaxed) + uint32_t(c)], self);
            ++done;
        }
    }
    if (done == 0) return 0;
    if (finished_.fetch_add(done, std::memory_order_acq_rel) + done ==
        total_.load(std::memory_order_relaxed))
        finished_.notify_all();
    return done;
}

} // namespace kelpa::d3d
