// Preloaded into a program (LD_PRELOAD) to count its heap allocations: every malloc, calloc,
// realloc and aligned allocation of every thread, operator new among them. Each SIGUSR1 appends
// the count so far, one number a line, to the file named by COUNT_ALLOCS_FILE.
// Build: g++ -O2 -shared -fPIC count_allocs.cpp -o count_allocs.so
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);
}

namespace {

std::atomic<unsigned long long> allocations{0};
int out = -1;

void report(int) {
    char text[32];
    int n = 0;
    unsigned long long v = allocations.load(std::memory_order_relaxed);
    char digits[24];
    int d = 0;
    do {
        digits[d++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v);
    while (d)
        text[n++] = digits[--d];
    text[n++] = '\n';
    if (out >= 0) [[maybe_unused]]
        const ssize_t w = write(out, text, static_cast<size_t>(n));
}

__attribute__((constructor)) void start() {
    if (const char* path = std::getenv("COUNT_ALLOCS_FILE"))
        out = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    struct sigaction a {};
    a.sa_handler = report;
    a.sa_flags = SA_RESTART;
    sigaction(SIGUSR1, &a, nullptr);
}

void count() {
    allocations.fetch_add(1, std::memory_order_relaxed);
}

} // namespace

extern "C" {
void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t n, size_t size) {
    count();
    return __libc_calloc(n, size);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
void* memalign(size_t align, size_t n) {
    count();
    return __libc_memalign(align, n);
}
void* aligned_alloc(size_t align, size_t n) {
    count();
    return __libc_memalign(align, n);
}
int posix_memalign(void** p, size_t align, size_t n) {
    count();
    *p = __libc_memalign(align, n);
    return *p ? 0 : 12; // ENOMEM
}
}
