#pragma once
// Private to the device: the threads that share out a draw's jobs (the bands of its triangles),
// the calling thread among them.
#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kelpa::d3d {

// What costs most when threads share a frame is moving its pixels between the processors'
// caches: on a virtual machine whose processors may sit on different dies, a cache line
// written by another processor takes several hundred nanoseconds to come over. So each thread
// has jobs of its own that it keeps from run to run (a caller gives the same job numbers to the
// same thread), so that their pixels stay in its caches; a thread that runs out of its own
// takes what the others have left; and the threads touch shared counters once per run, not
// once per job. Workers stay awake a little after a run for the next one, as waking one from
// sleep costs tens of microseconds here, then sleep.
class WorkerPool {
  public:
    explicit WorkerPool(uint32_t threads); // threads including the calling one
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;
    uint32_t threads() const { return threads_; }

    // Calls job(context, j, thread) for every job number j of `jobs`, on the calling thread
    // (thread 0) and the workers, and returns when all are done. Thread t's own jobs are
    // jobs[firsts[t], firsts[t + 1]); `firsts` has threads() + 1 entries. Both, and whatever the
    // jobs read, stay as they are until run returns.
    using Job = void (*)(void* context, uint32_t job, uint32_t thread);
    void run(const uint32_t* jobs, const uint32_t* firsts, Job job, void* context);
    template <class F>
    void run(const std::vector<uint32_t>& jobs, const std::vector<uint32_t>& firsts, F& f) {
        run(
            jobs.data(), firsts.data(),
            [](void* c, uint32_t j, uint32_t t) { (*static_cast<F*>(c))(j, t); }, &f);
    }

    // The same run in two halves, for a caller with other work meanwhile: start returns at
    // once, the workers taking the jobs (thread 0's too, once done with their own); finish
    // takes what is left on the calling thread and returns when all are done, with how many
    // jobs the calling thread did. Nothing else may run on the pool in between, and what the
    // jobs read stays as it is until finish returns.
    void start(const uint32_t* jobs, const uint32_t* firsts, Job job, void* context);
    uint32_t finish();

    // Calls f(j, thread) for every j < count, thread t's own jobs being the t-th of threads()
    // runs of them.
    template <class F> void runEach(uint32_t count, F& f) {
        eachJobs_.resize(count);
        for (uint32_t j = 0; j < count; ++j)
            eachJobs_[j] = j;
        eachFirsts_.resize(threads_ + 1);
        for (uint32_t t = 0; t <= threads_; ++t)
            eachFirsts_[t] = uint32_t(uint64_t{t} * count / threads_);
        run(eachJobs_, eachFirsts_, f);
    }

  private:
    std::vector<uint32_t> eachJobs_, eachFirsts_; // runEach's

    // A thread's jobs of a run. They are claimed by raising the low half of `claim` while its
    // high half is the run's number, so that a worker that wakes late cannot take a job of
    // another run; a finished run's low half is kRetired, beyond any count. A cache line
    // each, as each is written by its own thread.
    struct alignas(64) Share {
        std::atomic<uint64_t> claim{0};
        std::atomic<uint32_t> first{0}, count{0};
    };
    static constexpr uint32_t kRetired = 0xFFFFFFFFu;

    void serve(uint32_t self);                  // a worker's loop
    uint32_t take(uint32_t run, uint32_t self); // takes jobs of that run until none is left

    uint32_t threads_;
    std::unique_ptr<Share[]> shares_;
    const uint32_t* jobs_ = nullptr;
    Job job_ = nullptr;
    void* context_ = nullptr;
    bool started_ = false;                     // a run that start began and finish has yet to end
    alignas(64) std::atomic<uint32_t> run_{0}; // read by waiting workers: a line of its own
    alignas(64) std::atomic<uint32_t> total_{0}, finished_{0};
    std::atomic<bool> stop_{false};
    std::vector<std::thread> workers_; // started by the first run
};

// The processors this process may run on, at least one.
uint32_t processorsAllowed();

} // namespace kelpa::d3d
