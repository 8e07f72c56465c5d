// Whatever the bitmap holds, loading it ends with the message and a non-zero status, or works.
#include "platform/image/image_file.hpp"
#include "scene/v_tex.hpp"
#include "support/bmp_writer.hpp"
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sys/resource.h>
#include <unistd.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

std::vector<uint8_t> goodBmp() {
    return bmpBytes(4, 4, [](int x, int y) { return uint32_t(x * 40 + y); });
}

std::vector<uint8_t> withSize(int32_t w, int32_t h) {
    auto b = goodBmp();
    for (int i = 0; i < 4; ++i) {
        b[18 + i] = (static_cast<uint32_t>(w) >> (8 * i)) & 0xFF;
        b[22 + i] = (static_cast<uint32_t>(h) >> (8 * i)) & 0xFF;
    }
    return b;
}

long peakKilobytes() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

struct BadImageTest : ::testing::Test {
    RecordingMessageBox box;
    CoreFixture core{16, 16};
    TempDir dir;
    // Loads and returns the exit status the load ended with (0 when it loaded).
    int load(const std::string& path) {
        box.texts.clear();
        V_Tex t;
        try {
            t.setTex(core.tarn, path);
        } catch (const EndProgram& e) {
            EXPECT_EQ(box.texts, std::vector<std::string>{"Unfound: " + path});
            EXPECT_EQ(t.getTex(), nullptr);
            return e.status;
        }
        EXPECT_TRUE(box.texts.empty());
        return 0;
    }
};

} // namespace

TEST_F(BadImageTest, RefusedFilesEndWithTheMessage) {
    auto bits = goodBmp();
    bits[28] = 7; // bits per pixel
    auto truncatedPixels = goodBmp();
    truncatedPixels.resize(60);
    auto truncatedHeader = goodBmp();
    truncatedHeader.resize(20);
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"empty", {}},
        {"truncated header", truncatedHeader},
        {"huge claim", withSize(100000, 100000)},
        {"zero width", withSize(0, 4)},
        {"zero height", withSize(4, 0)},
        {"negative width", withSize(-4, 4)},
        {"too wide for the device", withSize(int32_t(image::kMaxTextureSize) + 1, 1)},
        {"unsupported depth", bits},
        {"not an image", {'G', 'I', 'F', '8', '9', 'a', 0, 0}},
        // A format whose header is not read here: the cap on the decoder's allocations stops
        // the 17 GB it would take.
        {"huge.tga",
         {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 32, 8, 1, 2, 3, 4}},
        // Found by fuzzing: GIF is no texture format; its decoder corrupts memory on some files.
        {"gif frame larger than its screen",
         {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x01, 0x00, 0x01, 0x00, 0x80, 0x00,
          0x00, 0xff, 0x00, 0x00, 0x00, 0x00, 0x00, 0x2c, 0x00, 0x00, 0x00, 0x00,
          0x3c, 0x73, 0x76, 0x67, 0x00, 0x02, 0x02, 0x44, 0x01, 0x00, 0x3b}},
    };
    const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100000\" "
                            "height=\"100000\"><rect width=\"10\" height=\"10\"/></svg>";
    // Formats that are not texture formats are refused before decoding (found by fuzzing: some
    // of their decoders leak on malformed files).
    const std::string hugeSvg = dir.file("huge.svg");
    writeFile(hugeSvg, std::vector<uint8_t>(svg.begin(), svg.end()));
    EXPECT_NE(load(hugeSvg), 0);
    const std::string iff = dir.file("picture.lbm");
    writeFile(iff, {'F', 'O', 'R', 'M', 0, 0, 0, 4, 'I', 'L', 'B', 'M'});
    EXPECT_NE(load(iff), 0);
    for (const auto& c : cases) {
        const std::string name = c.name;
        const std::string path =
            dir.file(name.find('.') == std::string::npos ? name + ".bmp" : name);
        writeFile(path, c.bytes);
        EXPECT_NE(load(path), 0) << c.name;
    }
    // The same header with a sane size loads: what refused the large one was its size.
    const std::string smallTga = dir.file("small.tga");
    writeFile(smallTga,
              {0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 1, 0, 32, 8, 1, 2, 3, 255, 5, 6, 7, 255});
    EXPECT_EQ(load(smallTga), 0);

    // A bitmap whose pixel rows are cut short may load or be refused; load() checks that a
    // refusal comes with the message and leaves no texture, and a load with no message.
    const std::string cut = dir.file("cut.bmp");
    writeFile(cut, truncatedPixels);
    load(cut);
}

TEST_F(BadImageTest, PathsThatAreNotReadableFiles) {
    const std::string good = dir.file("good.bmp");
    writeFile(good, goodBmp());
    EXPECT_EQ(load(good), 0);

    std::filesystem::create_directory(dir.file("folder.bmp"));
    EXPECT_NE(load(dir.file("folder.bmp")), 0);

    std::filesystem::create_symlink(dir.file("nowhere.bmp"), dir.file("dangling.bmp"));
    EXPECT_NE(load(dir.file("dangling.bmp")), 0);

    if (geteuid() != 0) { // root reads whatever the permissions say
        const std::string locked = dir.file("locked.bmp");
        writeFile(locked, goodBmp());
        std::filesystem::permissions(locked, std::filesystem::perms::none);
        EXPECT_NE(load(locked), 0);
    }
}

TEST_F(BadImageTest, HugeClaimIsRefusedBeforeDecoding) {
    // 100000 x 100000 x 4 bytes would be 40 GB; the header alone must settle it.
    const std::string path = dir.file("claim.bmp");
    writeFile(path, withSize(100000, 100000));
    const long before = peakKilobytes();
    EXPECT_NE(load(path), 0);
    EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "grew by more than 64 MB";
    EXPECT_EQ(image::readImageSize(withSize(100000, -100000), platform::ImageFormat::bmp).height,
              100000); // top-down rows
}
