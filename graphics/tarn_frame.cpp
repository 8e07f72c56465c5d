/*
 * Carries a frame from clearing to presenting, with the flip paced by the clock. Drawing totals
 * restart with each scene, while the frame rate is counted over whole clock seconds and keeps its
 * state between frames.
 */
#include "graphics/tarn.hpp"

#include "platform/os/services.hpp"

#include <cmath>

namespace kelpa {

void Tarn::DisplayClear(Color color) {
    device().Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, color, 1.0f, 0);
}

void Tarn::SceneBegin() {
    // These totals stay readable after SceneEnd, until the next scene begins.
    numDrawVertex = 0;
    numDrawFace = 0;
    alphaCount = 0;
    numDrawLight = 0;
    device().BeginScene();
}

void Tarn::SceneEnd() {
    device().EndScene();
}

void Tarn::SpriteBegin() {
    if (!sprite) raise(errObjectMissing);
    sprite->Begin();
}

void Tarn::SpriteEnd() {
    if (!sprite) raise(errObjectMissing);
    sprite->End();
}

void Tarn::Flip() {
    platform::Clock& clock = platform::clock();
    constexpr float kInterval = 0.01f;
    auto elapsedSince = [&](float last) {
        return f32(static_cast<double>(clock.secondsSinceMidnight()) - last);
    };
    float elapsed = elapsedSince(lastFlip);
    // A negative difference means the clock restarted at midnight: the interval has passed.
    while (elapsed >= 0.0f && elapsed < kInterval) {
        // Wait for events at most as long as is left, rather than holding a core.
        if (form) form->waitEvents(static_cast<double>(kInterval) - elapsed);
        // An event may end the wait early, so time is measured again: 4 ms gone leaves 6.
        elapsed = elapsedSince(lastFlip);
    }
    // Taken before Present, so the time that takes counts towards the next interval.
    lastFlip = clock.secondsSinceMidnight();
    device().Present();
}

i16 countFrame(FrameRate& rate, float t) {
    // From 41.2 to 41.9 adds a frame; 41.9 to 42.1 publishes the count. Testing for inequality
    // also covers midnight.
    if (std::floor(t) == std::floor(rate.lastSecond)) {
        rate.frameCount = add16(rate.frameCount, 1);
    } else {
        const i32 nextRunTime = add32(rate.runTime, 1); // checked before anything changes
        rate.runTime = nextRunTime;
        rate.lastSecond = t;
        rate.fps = rate.frameCount;
        rate.frameCount = 0;
    }
    return rate.fps;
}

i16 Tarn::checkFPS() {
    return countFrame(frameRate, platform::clock().secondsSinceMidnight());
}

i16 Tarn::getFPS() {
    // The 1 is stored too, so callers never get 0.
    if (frameRate.fps == 0) frameRate.fps = 1;
    return frameRate.fps;
}

i16 Tarn::getRunTime() {
    return to16(frameRate.runTime);
}

} // namespace kelpa
