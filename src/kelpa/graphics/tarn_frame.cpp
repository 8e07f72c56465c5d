#include <kelpa/graphics/tarn.hpp>

#include <kelpa/platform/os/services.hpp>

#include <cmath>
#include <limits>

namespace kelpa {

void Tarn::DisplayClear(Color color) {
    device().Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, color, 1.0f, 0);
}

void Tarn::SceneBegin() {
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

namespace {

constexpr float kFlipInterval = 0.01f;

float elapsedSince(float now, float last) {
    return f32(static_cast<double>(now) - last);
}

// Whether a present that long after the last must still wait. A negative difference means the
// clock restarted at midnight: the interval has passed.
bool mustWait(float elapsed) {
    return elapsed >= 0.0f && elapsed < kFlipInterval;
}

// The first clock reading at which the interval since `last` has passed: a whole number of the
// clock's steps, which grow from 2^-24 s after midnight to 2^-7 s in the evening.
float firstReadingDue(float last) {
    constexpr float up = std::numeric_limits<float>::infinity();
    float due = f32(static_cast<double>(last) + kFlipInterval);
    while (elapsedSince(due, last) < kFlipInterval)
        due = std::nextafter(due, up);
    for (float below = std::nextafter(due, -up); elapsedSince(below, last) >= kFlipInterval;
         below = std::nextafter(due, -up))
        due = below;
    return due;
}

} // namespace

void Tarn::Flip() {
    platform::Clock& clock = platform::clock();
    const float due = firstReadingDue(lastFlip);
    float elapsed = elapsedSince(clock.secondsSinceMidnight(), lastFlip);
    // What waits to be drawn is drawn before the wait, while the frame's work is still in
    // cache, not after it, when the present is due.
    if (mustWait(elapsed)) device().backBuffer();
    while (mustWait(elapsed)) {
        // Sleep, running window events as they come, until the clock can first read `due`;
        // then the reading decides, as it would for a loop that read the clock without pause.
        if (form) form->waitEvents(clock.secondsUntil(due));
        elapsed = elapsedSince(clock.secondsSinceMidnight(), lastFlip);
    }
    lastFlip = clock.secondsSinceMidnight();
    device().Present();
}

bool Tarn::flipDue() {
    return !mustWait(elapsedSince(platform::clock().secondsSinceMidnight(), lastFlip));
}

i16 countFrame(FrameRate& rate, float t) {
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
    if (frameRate.fps == 0) frameRate.fps = 1;
    return frameRate.fps;
}

i16 Tarn::getRunTime() {
    return to16(frameRate.runTime);
}

} // namespace kelpa
