// The smallest program that shows the Kelpa core's 2D path: three thousand tinted, translucent
// sprites from one colour-keyed sheet, most drawn as they are with drawSprBsc, the stars scaled
// and turning through drawSprAdv.
//   sprite_demo [--frames N] [--shot FILE.png]
#include "example_support.hpp"
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/platform/os/frame_loop.hpp>
#include <kelpa/platform/os/services.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <cmath>
#include <cstdio>
#include <iterator>
#include <memory>
#include <vector>

namespace {

using namespace kelpa;

constexpr i16 kWidth = 800, kHeight = 600;
constexpr int kBeads = 2400, kStars = 600;
constexpr Rect kBead{0, 0, 16, 16}, kStar{16, 0, 32, 16}; // cells of example_data/sprites.bmp
constexpr float kSide = 16;
constexpr Color kPalette[] = {0x4FD1A5, 0x2FA8D8, 0xF2C14E, 0xE86F68, 0xB48EF0};

struct Mote {
    Vec2 place, velocity;
    Color tint;
    float angle, spin, scale; // degrees, degrees a frame, times the cell's size
};

float between(float low, float high) {
    return low + (high - low) * platform::random().next();
}

Mote newMote() {
    const size_t pick = static_cast<size_t>(between(0, std::size(kPalette))) % std::size(kPalette);
    const int alpha = static_cast<int>(between(150, 230));
    return {{between(0, kWidth), between(0, kHeight)},
            {between(-1.5f, 1.5f), between(-1.5f, 1.5f)},
            (static_cast<Color>(alpha) << 24) | kPalette[pick],
            between(0, 360),
            between(-4, 4),
            between(0.5f, 2.5f)};
}

// Moves on, coming back at the other side once wholly out of the window.
void move(Mote& m) {
    auto wrap = [](float v, float size) {
        return v < -2 * kSide         ? v + size + 4 * kSide
               : v > size + 2 * kSide ? v - size - 4 * kSide
                                      : v;
    };
    m.place = {wrap(m.place.x + m.velocity.x, kWidth), wrap(m.place.y + m.velocity.y, kHeight)};
    m.angle = std::fmod(m.angle + m.spin, 360.0f);
}

// What the demo holds while it runs, in the order it is set up (and, backwards, let go).
struct Demo {
    examples::Options options;
    platform::Window form{"Kelpa sprite demo"};
    bool running = true;
    Tarn core;
    V_Tex sheet; // pure black texels become transparent
    platform::Label label;
    std::vector<Mote> motes;
    long frame = 0;

    void drawFrame() {
        ++frame;
        form.doEvents();
        core.DisplayClear(colorXrgb(8, 10, 24));
        core.SpriteBegin();
        core.checkFPS();
        for (int i = 0; i < kBeads; ++i)
            core.drawSprBsc(sheet, motes[i].place, kBead, motes[i].tint);
        for (int i = kBeads; i < kBeads + kStars; ++i) {
            // drawSprAdv writes its adjustments back into the place and the centre it is handed.
            Vec2 place = motes[i].place, centre{kSide / 2, kSide / 2};
            const float s = motes[i].scale;
            core.drawSprAdv(sheet, place, kStar, centre, {s, s}, motes[i].angle, motes[i].tint);
        }
        char text[64];
        std::snprintf(text, sizeof text, "%d sprites   %d fps", kBeads + kStars, core.getFPS());
        core.drawText(text, colorXrgb(230, 235, 245), Rect{10, 8, kWidth - 10, 30});
        core.SpriteEnd();
        core.Flip();
        for (Mote& m : motes)
            move(m);
        if (frame == options.frames) running = false;
    }
};

void demo(int argc, char** argv) {
    // On the heap: in the browser the frames run after this function has returned.
    auto d = std::make_shared<Demo>();
    d->options = examples::parseOptions(argc, argv, {.name = "sprite_demo"});
    d->form.onQueryUnload = [raw = d.get()](i16&, i16) { raw->running = false; };

    d->core.AutoDxInit(d->form, kWidth, kHeight, vbFalse, vbTrue);
    d->core.setSprite();
    d->sheet.loadTex(d->core,
                     platform::appPath() + "/example_data/sprites.bmp"); // LoadError if not
    d->form.show();
    d->label.font->name = "DejaVu Sans";
    d->core.setFont(d->form, d->label, 11);

    platform::random().reseed();
    d->motes.resize(kBeads + kStars);
    for (Mote& m : d->motes)
        m = newMote();

    platform::runFrames({.running = [d] { return d->running; },
                         .due = [d] { return d->core.flipDue(); },
                         .frame = [d] { d->drawFrame(); },
                         .finish =
                             [d] {
                                 if (!d->options.shot.empty())
                                     examples::saveShot(d->core, d->options.shot);
                             }});
}

} // namespace

int main(int argc, char** argv) {
    return kelpa::examples::run("sprite_demo", [&] { demo(argc, argv); });
}
