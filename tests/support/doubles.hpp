#pragma once
// Test doubles for the platform services; each installs itself for its own lifetime.
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/device/device_creation.hpp>
#include <kelpa/platform/os/services.hpp>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kelpa::testing {

struct FakeClock final : platform::Clock {
    float now = 0;
    float stepPerRead = 0; // advance after every read, so waits can end
    float lastRead = 0;    // what the latest read returned
    std::function<void()> onRead;
    platform::ScopedService<platform::Clock> scope{*this};
    float secondsSinceMidnight() override {
        if (onRead) onRead();
        lastRead = now;
        now += stepPerRead;
        return lastRead;
    }
};

struct FakeRandom final : platform::Random {
    std::deque<float> values; // handed out in order; 0.5 once they run out
    int reseeds = 0;
    platform::ScopedService<platform::Random> scope{*this};
    void reseed() override { ++reseeds; }
    float next() override {
        if (values.empty()) return 0.5f;
        const float v = values.front();
        values.pop_front();
        return v;
    }
};

struct RecordingMessageBox final : platform::MessageBox {
    std::vector<std::string> texts;
    std::vector<std::string> details; // what went to stderr only, one per text
    platform::ScopedService<platform::MessageBox> scope{*this};
    using platform::MessageBox::show;
    void show(std::string_view text, std::string_view detail) override {
        texts.emplace_back(text);
        details.emplace_back(detail);
    }
};

struct FailingDeviceCreation final : platform::DeviceCreation {
    bool hardware = false, software = false;
    std::function<void(d3d::Device&)> onCreated;
    platform::ScopedService<platform::DeviceCreation> scope{*this};
    bool hardwareFails() override { return hardware; }
    bool softwareFails() override { return software; }
    void created(d3d::Device& d) override {
        if (onCreated) onCreated(d);
    }
};

// Runs f and returns the runtime error number it raised, or 0 when it raised none.
template <class F> int32_t errorOf(F&& f) {
    try {
        f();
    } catch (const RuntimeError& e) {
        return e.number();
    }
    return 0;
}

} // namespace kelpa::testing
