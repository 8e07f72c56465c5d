/*
 * Supplies what the timing loops draw and report with: sprite seeds, the texture corner, argument
 * parsing, clocks, a vector route, a frame hash and a screenshot. The seeds come from a fixed
 * generator, so programs given the same count draw the same sprites. Plain arguments are split by
 * one test: all digits means a sprite count, anything else a path. Environment variables adjust
 * the rest: PEERS_FRAMES, KELPA_VECTOR and PEERS_SHOT_DIR.
 */
#include "bench/peers/harness.hpp"

#include <SDL2/SDL.h>
#include <SDL2/SDL_image.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <thread>

#ifndef PEERS_TEXTURE
// Relative, so it resolves against the working directory unless the build defines another path.
#define PEERS_TEXTURE "assets/Library/Tex_Mis.bmp"
#endif

namespace peers {

std::vector<Seed> makeSeeds(int n) {
    std::vector<Seed> seeds(static_cast<size_t>(n));
    // The fixed start makes a smaller run's sprites the first ones of a larger run.
    uint32_t state = 12345;
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly, so the largest result stays below 1 instead of
        // rounding up to it.
        return static_cast<float>(state >> 8) / 16777216.0f; // [0, 1)
    };
    for (int i = 0; i < n; ++i) {
        Seed& s = seeds[static_cast<size_t>(i)];
        // The order of these four draws is part of the sequence: swapping or adding one changes
        // every later sprite.
        s.x = next() * kSpanX;
        s.y = next() * kSpanY;
        s.dx = next() * 4.0f - 2.0f;
        s.dy = next() * 4.0f - 2.0f;
        // Colours depend on the index alone and wrap at 256: sprite 1 gets 37, 176 and 65.
        s.r = static_cast<uint8_t>((i * 37) & 255);
        s.g = static_cast<uint8_t>((i * 91 + 85) & 255);
        s.b = static_cast<uint8_t>((i * 151 + 170) & 255);
    }
    return seeds;
}

namespace {
bool isCount(const char* a) {
    // An empty argument is no count; neither is "-5" or "1e3", which texturePath would then take
    // as a path.
    if (!*a) return false;
    for (; *a; ++a)
        if (!std::isdigit(static_cast<unsigned char>(*a))) return false;
    return true;
}
} // namespace

bool startVideoOnX11(const char* name) {
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "%s: SDL_Init: %s\n", name, SDL_GetError());
        return false;
    }
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || std::strcmp(driver, "x11") != 0) {
        std::fprintf(stderr, "%s: no X server (SDL chose the %s video driver); set DISPLAY\n", name,
                     driver ? driver : "no");
        return false;
    }
    return true;
}

bool loadCorner(const std::string& path, uint32_t (&argb)[kSize * kSize]) {
    SDL_Surface* raw = SDL_LoadBMP(path.c_str());
    if (!raw) return false;
    SDL_Surface* s = SDL_ConvertSurfaceFormat(raw, SDL_PIXELFORMAT_XRGB8888, 0);
    SDL_FreeSurface(raw);
    if (!s) return false;
    const bool big = s->w >= kSize && s->h >= kSize;
    for (int y = 0; big && y < kSize; ++y)
        for (int x = 0; x < kSize; ++x) {
            // Rows are pitch bytes apart, which may exceed the width times four. The mask drops
            // the unused top byte so that black compares equal to 0.
            const uint32_t p = reinterpret_cast<const uint32_t*>(
                                   static_cast<const uint8_t*>(s->pixels) + y * s->pitch)[x] &
                               0xFFFFFFu;
            // 0x102030 becomes 0xFF102030, while black becomes 0, fully transparent.
            argb[y * kSize + x] = p == 0 ? 0u : 0xFF000000u | p;
        }
    SDL_FreeSurface(s);
    // Set after the surface is freed, so that SDL_GetError gives the caller this reason. The array
    // is left unwritten in this case.
    if (!big) SDL_SetError("smaller than %dx%d", kSize, kSize);
    return big;
}

std::string texturePath(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (!isCount(argv[i])) return argv[i];
    return PEERS_TEXTURE;
}

std::vector<int> counts(int argc, char** argv) {
    std::vector<int> out;
    for (int i = 1; i < argc; ++i)
        if (isCount(argv[i])) out.push_back(std::atoi(argv[i]));
    if (out.empty()) out = {1000, 10000, 100000};
    return out;
}

int framesFor(int n) {
    // Zero, negative or non-numeric values fall back to the default, so measure never divides by
    // zero frames.
    if (const char* f = std::getenv("PEERS_FRAMES"); f && std::atoi(f) > 0) return std::atoi(f);
    return n > 10000 ? 50 : 200;
}

// pickRoute compares KELPA_VECTOR with these strings, so changing one changes the accepted
// setting.
const char* routeName(Route r) {
    switch (r) {
    case Route::avx512:
        return "avx512";
    case Route::avx2:
        return "avx2";
    case Route::sse2:
        return "sse2";
    case Route::scalar:
        break;
    }
    return "scalar";
}

namespace {
bool available(Route r) {
    __builtin_cpu_init();
    switch (r) {
    case Route::avx512:
        // Both extensions must be present; a processor with only one falls to the next route
        // offered.
        return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl");
    case Route::avx2:
        return __builtin_cpu_supports("avx2");
    case Route::sse2:
    case Route::scalar:
        break;
    }
    return true;
}
} // namespace

Route pickRoute(const char* name, std::initializer_list<Route> offered) {
    const char* forced = std::getenv("KELPA_VECTOR");
    for (const Route r : offered) {
        // An empty KELPA_VECTOR counts as unset. Without a forced name the first available entry
        // wins, so callers must list the widest first.
        const bool wanted = forced && *forced ? std::string(forced) == routeName(r) : available(r);
        if (!wanted) continue;
        // A forced route the processor lacks ends in the error exit, not in a quieter fallback
        // that would time something else.
        if (!available(r)) break;
        std::fprintf(stderr, "%s: route %s\n", name, routeName(r));
        return r;
    }
    std::fprintf(stderr, "%s: no route %s here\n", name, forced ? forced : "at all");
    std::exit(2);
}

void reportChecksum(const char* name, int n, const uint32_t* frame) {
    uint64_t h = 1469598103934665603ull; // FNV-1a over the colour words
    // Expects rows packed without padding, 800 x 600 words in all.
    for (size_t i = 0; i < size_t{kWidth} * kHeight; ++i) {
        h ^= frame[i] & 0xFFFFFFu;
        h *= 1099511628211ull;
    }
    std::fprintf(stderr, "%s %d checksum %016llx\n", name, n, static_cast<unsigned long long>(h));
}

double processSeconds() {
    timespec t{};
    // Sums the time of all threads, so it can exceed the wall time over the same span.
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double wallSeconds() {
    timespec t{};
    // The monotonic clock is not moved by changes to the system date.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void maybeShot(const char* name, int n) {
    const char* dir = std::getenv("PEERS_SHOT_DIR");
    if (!dir || !*dir) return;
    // The program's own connection may still be delivering the frame to the server.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Display* d = XOpenDisplay(nullptr);
    if (!d) {
        std::fprintf(stderr, "%s: no X display for the screenshot\n", name);
        return;
    }
    const Window root = DefaultRootWindow(d);
    XWindowAttributes wa{};
    XGetWindowAttributes(d, root, &wa);
    // Takes the whole root window, so other visible windows appear in the picture too.
    XImage* img = XGetImage(d, root, 0, 0, static_cast<unsigned>(wa.width),
                            static_cast<unsigned>(wa.height), AllPlanes, ZPixmap);
    if (img) {
        SDL_Surface* s =
            SDL_CreateRGBSurfaceWithFormat(0, wa.width, wa.height, 32, SDL_PIXELFORMAT_XRGB8888);
        if (s) {
            for (int y = 0; y < wa.height; ++y) {
                auto* row =
                    reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(s->pixels) + y * s->pitch);
                for (int x = 0; x < wa.width; ++x)
                    row[x] = static_cast<uint32_t>(XGetPixel(img, x, y)) & 0xFFFFFFu;
            }
            const std::string path =
                std::string(dir) + "/" + name + "_" + std::to_string(n) + ".png";
            if (IMG_SavePNG(s, path.c_str()) != 0)
                std::fprintf(stderr, "%s: cannot write %s: %s\n", name, path.c_str(),
                             IMG_GetError());
            SDL_FreeSurface(s);
        }
        XDestroyImage(img);
    }
    XCloseDisplay(d);
}

} // namespace peers
