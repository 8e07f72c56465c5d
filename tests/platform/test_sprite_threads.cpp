// Sprite batches drawn on the drawing threads while the calling thread records the next: the
// same words and counts as on one thread, whatever lands them (a read in the middle of a frame,
// a general sprite, triangles, a clear) and whatever the caller lets go meanwhile.
#include "platform/pipeline_support.hpp"
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/device/texture.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

using namespace kelpa;
using namespace kelpa::d3d;

namespace {

constexpr uint32_t kW = 800, kH = 600;

// 16x16 texels of varied colour and alpha, a few of them transparent.
TextureRef rampTexture(uint32_t salt) {
    std::vector<uint32_t> texels(256);
    for (uint32_t i = 0; i < texels.size(); ++i) {
        const uint32_t x = i % 16, y = i / 16;
        const uint32_t alpha = (x + y + salt) % 9 == 0 ? 0 : 80 + (x * 11 + y * 5 + salt) % 176;
        texels[i] =
            alpha << 24 | ((x * 16 + salt) & 0xFF) << 16 | (y * 16) << 8 | (salt * 40 & 0xFF);
    }
    return makeTexture(16, 16, std::move(texels), 1);
}

// `count` unscaled sprites over the whole frame and a little past its edges, of sizes 1 to 16,
// some of them taller than they are wide.
void scatter(Device& dev, const TextureRef& tex, int count, uint32_t seed) {
    auto next = [&](uint32_t n) { return ((seed = seed * 1664525u + 1013904223u) >> 8) % n; };
    for (int i = 0; i < count; ++i) {
        SpriteTransform xf;
        xf.translation = {float(next(8300)) / 10.0f - 12, float(next(6300)) / 10.0f - 12};
        const int32_t w = 1 + int32_t(next(16)), h = 1 + int32_t(next(16));
        const Color c = uint32_t(1 + next(255)) << 24 | next(1u << 24);
        dev.drawSprite(tex, Rect{0, 0, w, h}, xf, c);
    }
}

// An opaque quad over pixels [x0, x1) x [y0, y1).
void quad(Device& dev, float x0, float y0, float x1, float y1, Color c) {
    auto at = [&](float px, float py) {
        MeshVertex v;
        v.position = {px / (kW / 2.0f) - 1.0f, 1.0f - py / (kH / 2.0f), 0.5f};
        v.diffuse = c;
        return v;
    };
    const MeshVertex v[] = {at(x0, y0), at(x1, y0), at(x1, y1), at(x0, y1)};
    const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    dev.drawTriangles(v, 4, idx, 2);
}

struct Frames {
    std::vector<uint32_t> middle, last, next; // as read in the middle, at the end, a frame later
    DeviceStats stats;
};

std::vector<uint32_t> wordsOf(Device& dev) {
    const auto w = dev.backBuffer().words();
    return {w.begin(), w.end()};
}

// Several full batches a frame, with everything that must wait for one on the threads between
// them.
Frames draw(uint32_t threads) {
    Device dev(kelpa::testing::pipelineParameters(kW, kH), CREATE_SOFTWARE_VERTEXPROCESSING,
               nullptr);
    dev.drawThreads = threads;
    dev.SetRenderState(RS_LIGHTING, 0);
    dev.SetRenderState(RS_CULLMODE, CULL_NONE);
    const TextureRef kept = rampTexture(3);
    Frames out;
    dev.Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0x203040, 1, 0); // under the first batch
    dev.spriteBegin();
    scatter(dev, kept, 16384, 1); // a full batch, and the next begun: the first is on the threads
    out.middle = wordsOf(dev);
    scatter(dev, kept, 20000, 2);
    SpriteTransform scaled; // drawn at once, over what came before
    scaled.translation = {300.5f, 200.25f};
    scaled.scaling = {9.5f, 7.0f};
    scaled.rotation = 0.3f;
    dev.drawSprite(kept, Rect{0, 0, 16, 16}, scaled, 0xC0FFA040);
    {
        TextureRef dropped = rampTexture(7);
        scatter(dev, dropped, 20000, 3);
    } // the caller's last reference gone while its sprites are drawn
    scatter(dev, kept, 3000, 4);
    dev.spriteEnd();
    quad(dev, 100, 150, 420, 330, 0xFF10E020);
    dev.spriteBegin();
    scatter(dev, kept, 18000, 5);
    dev.spriteEnd();
    out.last = wordsOf(dev);
    out.stats = dev.stats;
    // The next frame: a clear that drops the batch being recorded while one is on the threads.
    dev.Clear(0, nullptr, CLEAR_TARGET, 0x405060, 1, 0);
    dev.spriteBegin();
    scatter(dev, kept, 17000, 6);
    dev.Clear(0, nullptr, CLEAR_TARGET, 0x102030, 1, 0);
    dev.spriteEnd();
    quad(dev, 500, 20, 780, 580, 0xFFE02010); // lands the clear itself
    dev.spriteBegin();
    scatter(dev, kept, 40000, 7);
    dev.spriteEnd();
    out.next = wordsOf(dev);
    return out;
}

std::string firstDifference(const std::vector<uint32_t>& want, const std::vector<uint32_t>& got) {
    const auto at = std::mismatch(want.begin(), want.end(), got.begin(), got.end());
    if (at.first == want.end()) return "none";
    const size_t i = size_t(at.first - want.begin());
    char text[96];
    std::snprintf(text, sizeof text, "at %zu,%zu: %08X, one thread %08X", i % kW, i / kW,
                  *at.second, *at.first);
    return text;
}

} // namespace

TEST(SpriteThreads, EveryThreadCountDrawsWhatOneThreadDraws) {
    const Frames one = draw(1);
    for (const uint32_t threads : {2u, 3u, 4u, 0u}) {
        const Frames got = draw(threads);
        const std::string name = threads ? std::to_string(threads) + " threads" : "default threads";
        EXPECT_TRUE(got.middle == one.middle)
            << name << ", read in the middle: " << firstDifference(one.middle, got.middle);
        EXPECT_TRUE(got.last == one.last)
            << name << ", at the end: " << firstDifference(one.last, got.last);
        EXPECT_TRUE(got.next == one.next)
            << name << ", the next frame: " << firstDifference(one.next, got.next);
        EXPECT_EQ(got.stats.sprites, one.stats.sprites) << name;
        EXPECT_EQ(got.stats.spritePixels, one.stats.spritePixels) << name;
        EXPECT_EQ(got.stats.trianglePixels, one.stats.trianglePixels) << name;
    }
}

// A device that goes while a batch is on the threads waits for it; what a holder of its target
// keeps is the whole picture.
TEST(SpriteThreads, ADeviceGoingWithABatchOnTheThreadsLeavesTheWholePicture) {
    std::vector<uint32_t> pictures[2];
    for (const uint32_t threads : {1u, 4u}) {
        SurfaceRef held;
        {
            Device dev(kelpa::testing::pipelineParameters(kW, kH), CREATE_SOFTWARE_VERTEXPROCESSING,
                       nullptr);
            dev.drawThreads = threads;
            dev.Clear(0, nullptr, CLEAR_TARGET, 0x203040, 1, 0);
            dev.spriteBegin();
            scatter(dev, rampTexture(5), 17000, 11);
            held = dev.GetRenderTarget();
        }
        const auto w = held->words();
        pictures[threads == 1 ? 0 : 1].assign(w.begin(), w.end());
    }
    EXPECT_TRUE(pictures[0] == pictures[1]) << firstDifference(pictures[0], pictures[1]);
}
