// The whole-file reader both loaders use, and the reason a loader gives beside its message.
#include "support/bmp_writer.hpp"
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/os/files.hpp>
#include <kelpa/platform/os/services.hpp>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace kelpa::platform {
namespace {

using testing::TempDir;
using testing::writeFile;

// The error a read raises, as number and text.
std::pair<int32_t, std::string> failureOf(const std::string& path, uint64_t limit) {
    try {
        readFileBytes(path, limit);
    } catch (const RuntimeError& e) {
        return {e.number(), e.what()};
    }
    return {0, ""};
}

TEST(Files, ReadsWholeFilesAndSaysWhyItCannot) {
    TempDir dir;
    const std::string path = dir.file("five.bin");
    writeFile(path, {1, 2, 3, 4, 5});
    EXPECT_EQ(readFileBytes(path, 5), (std::vector<uint8_t>{1, 2, 3, 4, 5}));

    const struct {
        std::string path;
        uint64_t limit;
        int32_t number;
        const char* reason;
    } cases[] = {
        {path, 4, hrInvalidData, "has 5 bytes, more than the 4 its loader takes"},
        {dir.file("missing.bin"), 100, hrFail, "No such file or directory"},
        {dir.path.string(), 100, hrFail, "not a regular file"},
        {"/dev/zero", 100, hrFail, "is a character device"},
    };
    for (const auto& c : cases) {
        const auto [number, text] = failureOf(c.path, c.limit);
        EXPECT_EQ(number, c.number) << c.path;
        EXPECT_NE(text.find(c.path), std::string::npos) << text;
        EXPECT_NE(text.find(c.reason), std::string::npos) << text;
    }
}

TEST(Files, ANamedPipeIsRefusedWithoutWaitingForAWriter) {
    TempDir dir;
    const std::string path = dir.file("pipe.bmp");
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    // Should the read wait for a writer, one comes after a generous while, so that the test
    // ends either way and says which.
    std::promise<void> returned;
    std::atomic<bool> unblocked = false;
    std::thread writer([&, done = returned.get_future()] {
        if (done.wait_for(std::chrono::seconds(30)) == std::future_status::ready) return;
        unblocked = true;
        const int fd = open(path.c_str(), O_WRONLY);
        if (fd >= 0) close(fd);
    });
    const auto [number, text] = failureOf(path, 100);
    returned.set_value();
    writer.join();
    EXPECT_FALSE(unblocked) << "the read waited for a writer";
    EXPECT_EQ(number, hrFail);
    EXPECT_NE(text.find("is a named pipe"), std::string::npos) << text;
}

TEST(Files, TheMessageGoesToStderrWithItsReasonOnTheNextLine) {
    // The real box: under the offscreen driver the stderr lines are all it shows.
    ::testing::internal::CaptureStderr();
    EXPECT_THROW(endWithMessage("Unfound: /x/y.bmp", "why it failed"), EndProgram);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Unfound: /x/y.bmp\nwhy it failed\n");
}

} // namespace
} // namespace kelpa::platform
