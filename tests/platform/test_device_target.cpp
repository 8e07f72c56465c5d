// The device's back buffer as every writer leaves it: work put off (sprite batches, clears) lands
// before anyone reads or writes the words, and no writer stores alpha, on any format.
#include "platform/pipeline_support.hpp"
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/device/texture.hpp>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

using namespace kelpa;
using namespace kelpa::d3d;

namespace {

constexpr uint32_t kSize = 16;

DeviceRef makeDevice(Format format) {
    auto dev = std::make_shared<Device>(kelpa::testing::pipelineParameters(kSize, kSize, format),
                                        CREATE_SOFTWARE_VERTEXPROCESSING, nullptr);
    // Lighting is off so that the vertex colour is used as given, and culling is off so that a
    // quad's winding does not matter.
    dev->SetRenderState(RS_LIGHTING, 0);
    dev->SetRenderState(RS_CULLMODE, CULL_NONE);
    return dev;
}

// 8x8 texels of one colour with alpha 0x80.
TextureRef halfTexture() {
    return makeTexture(8, 8, std::vector<uint32_t>(64, 0x80C08040), 1);
}

void sprite(Device& dev, float x, float y, Vec2 scaling = {1, 1}) {
    SpriteTransform xf;
    xf.translation = {x, y};
    xf.scaling = scaling;
    dev.spriteBegin();
    // The tint's alpha scales the texel's: 0x80 * 0xC0 / 255 is about 96, so the sprite blends at
    // 96 / 255.
    dev.drawSprite(halfTexture(), Rect{0, 0, 8, 8}, xf, 0xC0FFFFFF);
    dev.spriteEnd();
}

void text(Device& dev, int32_t x, int32_t y) {
    const std::vector<uint8_t> coverage(16, 200);
    dev.blendCoverage(x, y, 4, 4, coverage.data(), 4, 0x80FFFFFF, Rect{0, 0, 16, 16});
}

// A quad over pixels [x, x + 8) x [y, y + 8), its vertices of colour `c`.
void quad(Device& dev, float x, float y, Color c) {
    auto at = [&](float px, float py) {
        MeshVertex v;
        // Maps pixels to clip space with y turned over: on the 16 pixel target x = 2 gives 2 / 8 -
        // 1 = -0.75, and y = 2 gives 0.75.
        v.position = {px / (kSize / 2.0f) - 1.0f, 1.0f - py / (kSize / 2.0f), 0.5f};
        v.diffuse = c;
        return v;
    };
    const MeshVertex v[] = {at(x, y), at(x + 8, y), at(x + 8, y + 8), at(x, y + 8)};
    const uint32_t idx[] = {0, 1, 2, 0, 2, 3};
    dev.drawTriangles(v, 4, idx, 2);
}

} // namespace

TEST(BackBufferTopByte, EveryWriterStoresItOpaqueOnEveryFormat) {
    struct Writer {
        const char* name;
        std::function<void(Device&)> draw;
    };
    const Writer writers[] = {
        {"whole clear", [](Device& d) { d.Clear(0, nullptr, CLEAR_TARGET, 0x00123456, 1, 0); }},
        {"rectangle clear",
         [](Device& d) {
             const Rect r{2, 2, 10, 10};
             d.Clear(1, &r, CLEAR_TARGET, 0x00123456, 1, 0);
         }},
        {"batched sprite", [](Device& d) { sprite(d, 2, 2); }},
        {"scaled sprite",
         [](Device& d) {
             sprite(d, 2, 2, {1.5f, 1.5f});
         }},
        {"text", [](Device& d) { text(d, 2, 2); }},
        {"triangles", [](Device& d) { quad(d, 2, 2, 0x40FF8000); }},
        {"blended triangles",
         [](Device& d) {
             d.SetRenderState(RS_ALPHABLENDENABLE, 1);
             d.SetRenderState(RS_SRCBLEND, BLEND_SRCALPHA);
             d.SetRenderState(RS_DESTBLEND, BLEND_DESTALPHA);
             quad(d, 2, 2, 0x40FF8000);
         }},
    };
    for (const Format format : {FMT_X8R8G8B8, FMT_A8R8G8B8, FMT_R8G8B8})
        for (const Writer& w : writers) {
            // A new device for each pair keeps the render states and put-off work of one writer
            // away from the next.
            const DeviceRef dev = makeDevice(format);
            // Words with a clear top byte, as a caller writing the surface directly might leave.
            std::ranges::fill(dev->backBuffer().words(), 0x00204060u);
            w.draw(*dev);
            const Surface& out = dev->backBuffer();
            // (3, 3) lies inside what each writer covers. 0xFF204060 is the fill with only its top
            // byte set, so the second check catches a writer that made the word opaque without
            // drawing its colour.
            EXPECT_EQ(out.at(3, 3) >> 24, 0xFFu) << w.name << " format " << format;
            EXPECT_NE(out.at(3, 3), 0xFF204060u) << w.name << " drew nothing, format " << format;
        }
}

TEST(BackBufferTopByte, BlendingReadsTheDestinationAsOpaque) {
    // Destination alpha as the source factor: 1 whatever the stored byte says, so the source
    // colour lands unchanged.
    const DeviceRef dev = makeDevice(FMT_A8R8G8B8);
    // A factor taken from this stored alpha would be 0 and the quad would come out black. Read as
    // opaque it is 1, so FF8000 is kept, and the quad's own alpha 0x40 is not stored.
    std::ranges::fill(dev->backBuffer().words(), 0x00000000u);
    dev->SetRenderState(RS_ALPHABLENDENABLE, 1);
    dev->SetRenderState(RS_SRCBLEND, BLEND_DESTALPHA);
    dev->SetRenderState(RS_DESTBLEND, BLEND_ZERO);
    quad(*dev, 2, 2, 0x40FF8000);
    EXPECT_EQ(dev->backBuffer().at(5, 5), 0xFFFF8000u);
}

// Work put off lands before any other reader or writer of the words, whichever comes first.
TEST(DeferredWork, LandsBeforeEveryOtherUseOfTheTarget) {
    struct Case {
        const char* name;
        std::function<void(Device&)> then;
        uint32_t x, y, expected;
    };
    // Text: coverage 200 of alpha 0x80 is a = 100 of white over the cleared 0x102030.
    constexpr uint32_t kText = 0xFF6E7781u;
    // In kText, red is 16 + (255 - 16) * 100 / 255, about 110, which is 0x6E.
    const Case cases[] = {
        {"text over the clear", [](Device& d) { text(d, 4, 4); }, 5, 5, kText},
        {"untouched pixel", [](Device& d) { text(d, 4, 4); }, 12, 12, 0xFF102030u},
        {"text over a sprite",
         [](Device& d) {
             // The sprite blends first, at alpha 96: red becomes 16 + (192 - 16) * 96 / 255, about
             // 82. The text at 100 then gives 82 + (255 - 82) * 100 / 255, about 150 or 0x96.
             sprite(d, 4, 4);
             text(d, 4, 4);
         },
         5, 5, 0xFF968D85u},
        {"sprite then a rectangle clear",
         [](Device& d) {
             sprite(d, 4, 4);
             const Rect r{0, 0, 6, 6};
             d.Clear(1, &r, CLEAR_TARGET, 0xFF0000FF, 1, 0);
         },
         5, 5, 0xFF0000FFu},
        {"triangles over the clear", [](Device& d) { quad(d, 4, 4, 0xFF00FF00); }, 5, 5,
         0xFF00FF00u},
        {"a clear wipes the sprites before it",
         [](Device& d) {
             // If the batch landed after the clear, the sprite would show over 445566.
             sprite(d, 4, 4);
             d.Clear(0, nullptr, CLEAR_TARGET, 0xFF445566, 1, 0);
         },
         5, 5, 0xFF445566u},
    };
    for (const Case& c : cases) {
        const DeviceRef dev = makeDevice(FMT_X8R8G8B8);
        // The case's own drawing has to land on top of this clear even if it was put off. It also
        // sets depth to 1, which lets the quad at 0.5 pass the depth test.
        dev->Clear(0, nullptr, CLEAR_TARGET | CLEAR_ZBUFFER, 0x102030, 1, 0);
        c.then(*dev);
        EXPECT_EQ(dev->backBuffer().at(c.x, c.y), c.expected) << c.name << std::hex;
        const SurfaceRef held = dev->GetRenderTarget();
        EXPECT_EQ(held->at(c.x, c.y), c.expected) << c.name << " through the render target";
    }
}

// Holding the target is no mode: the same draws give the same words, whether a holder looks
// between them or not, and what a holder writes stays under what is drawn after it.
TEST(DeferredWork, AHolderSeesEveryDrawWhenItLooksAndItsWritesStay) {
    const DeviceRef held = makeDevice(FMT_X8R8G8B8), free = makeDevice(FMT_X8R8G8B8);
    const SurfaceRef target = held->GetRenderTarget();
    for (Device* d : {held.get(), free.get()})
        d->Clear(0, nullptr, CLEAR_TARGET, 0x102030, 1, 0);
    EXPECT_EQ(target->at(5, 5), 0xFF102030u); // the clear has landed for the holder
    for (Device* d : {held.get(), free.get()})
        d->spriteBegin();
    SpriteTransform xf;
    xf.translation = {4, 4};
    for (Device* d : {held.get(), free.get()})
        d->drawSprite(halfTexture(), Rect{0, 0, 8, 8}, xf, 0xC0FFFFFF);
    EXPECT_NE(target->at(5, 5), 0xFF102030u); // and so has the sprite, inside the pass
    // A word the holder writes, then a sprite over it: both held and free end the same.
    target->row(6)[6] = 0xFF0000FF;
    free->backBuffer().row(6)[6] = 0xFF0000FF;
    xf.translation = {2, 2};
    for (Device* d : {held.get(), free.get()}) {
        d->drawSprite(halfTexture(), Rect{0, 0, 8, 8}, xf, 0xC0FFFFFF);
        d->spriteEnd();
        d->Clear(0, nullptr, CLEAR_TARGET, 0x405060, 1, 0);
    }
    EXPECT_EQ(target->at(0, 0), 0xFF405060u);
    for (Device* d : {held.get(), free.get()}) {
        d->Clear(0, nullptr, CLEAR_TARGET, 0x102030, 1, 0);
        d->spriteBegin();
        d->drawSprite(halfTexture(), Rect{0, 0, 8, 8}, xf, 0xC0FFFFFF);
        d->spriteEnd();
    }
    target->row(3)[3] = 0xFF00FF00;
    free->backBuffer().row(3)[3] = 0xFF00FF00;
    const Surface& a = held->backBuffer();
    const Surface& b = free->backBuffer();
    for (uint32_t y = 0; y < kSize; ++y)
        for (uint32_t x = 0; x < kSize; ++x)
            ASSERT_EQ(a.at(x, y), b.at(x, y)) << x << "," << y << std::hex;
    EXPECT_EQ(a.at(3, 3), 0xFF00FF00u);
}

// A holder keeps the words, with everything drawn before, when the device goes.
TEST(DeferredWork, AHolderKeepsTheLastDrawsWhenTheDeviceGoes) {
    SurfaceRef target;
    {
        const DeviceRef dev = makeDevice(FMT_X8R8G8B8);
        target = dev->GetRenderTarget();
        dev->Clear(0, nullptr, CLEAR_TARGET, 0x102030, 1, 0);
        sprite(*dev, 4, 4);
    }
    EXPECT_EQ(target->at(0, 0), 0xFF102030u);
    EXPECT_NE(target->at(5, 5), 0xFF102030u);
}

TEST(DeferredWork, AWholeDepthClearLandsWhenDepthIsRead) {
    const DeviceRef dev = makeDevice(FMT_X8R8G8B8);
    dev->Clear(0, nullptr, CLEAR_ZBUFFER, 0, 0.5f, 0);
    const SurfaceRef depth = dev->GetDepthStencilSurface();
    // Adding 0.5 before the cast rounds the scaled depth to the nearest whole number.
    EXPECT_EQ(depthOf(depth->at(3, 3)), static_cast<uint32_t>(kDepthMax * 0.5f + 0.5f));
}

TEST(DeferredWork, ADeviceWithoutDepthRefusesToHandItOut) {
    PresentParameters p = kelpa::testing::pipelineParameters(kSize, kSize);
    // Without the automatic surface the device has no depth, and both ways of asking for it have
    // to throw.
    p.EnableAutoDepthStencil = 0;
    Device dev(p, CREATE_SOFTWARE_VERTEXPROCESSING, nullptr);
    for (const auto& use : std::vector<std::function<void()>>{
             [&] { dev.depthStencil(); }, [&] { dev.GetDepthStencilSurface(); }}) {
        try {
            use();
            // Reached only when the call returns; an exception of another type is not caught here
            // and fails the test as well.
            ADD_FAILURE() << "a depth surface was handed out";
        } catch (const RuntimeError& e) {
            EXPECT_EQ(e.number(), hrNotAvailable);
        }
    }
}
