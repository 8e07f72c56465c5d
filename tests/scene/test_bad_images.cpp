// Whatever the bitmap holds, loading it ends with the message and a non-zero status, or works.
#include "support/bmp_writer.hpp"
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"
#include <kelpa/platform/image/image_file.hpp>
#include <kelpa/scene/v_tex.hpp>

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
    std::string reason; // of the last refusal
    // Loads and returns the exit status the load ended with (0 when it loaded).
    int load(const std::string& path) {
        box.texts.clear();
        box.details.clear();
        V_Tex t;
        try {
            t.setTex(core.tarn, path);
        } catch (const EndProgram& e) {
            EXPECT_EQ(box.texts, std::vector<std::string>{"Unfound: " + path});
            // stderr also says why; the box keeps the system's text.
            EXPECT_EQ(box.details.size(), 1u);
            reason = box.details.empty() ? "" : box.details[0];
            EXPECT_FALSE(reason.empty());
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
        // Targa has no signature, but its header is read as its decoder reads it: the 17 GB it
        // would take is refused from there.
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
}

// Files whose header promises more than the body holds, or more than a texture can be, are
// refused from the header, before anything is made for their pixels, and the reason says which.
TEST_F(BadImageTest, FilesThatLieAboutTheirSizeAreRefusedFromTheirHeader) {
    auto cutBmp = goodBmp();
    cutBmp.resize(60);
    const std::vector<uint8_t> png = {
        0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48, 0x44,
        0x52, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x02, 0x08, 0x02, 0x00, 0x00, 0x00, 0xfd,
        0xd4, 0x9a, 0x73, 0x00, 0x00, 0x00, 0x10, 0x49, 0x44, 0x41, 0x54, 0x78, 0x9c, 0x63, 0xf8,
        0xcf, 0x00, 0x05, 0xff, 0x05, 0x14, 0x0c, 0x00, 0x11, 0x9d, 0x02, 0x5f, 0xac, 0x1c, 0x23,
        0x3a, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};
    const std::vector<uint8_t> cutPng(png.begin(), png.end() - 12); // no IEND
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    } cases[] = {
        // Found in use: 20 bytes gave a whole 4096 x 4096 texture of zeros.
        {"cut.tga", tgaBytes(2, 4096, 4096, 32, 2), "Targa pixels cut short"},
        {"cut-rle.tga", tgaBytes(10, 4096, 4096, 32, 2), "Targa pixels cut short"},
        // 20 bytes that took seconds and 100 MB before their size was seen.
        {"wide-rle.tga", tgaBytes(10, 59904, 808, 16, 2), "59904 x 808"},
        {"rle-packet-past-the-end.tga", tgaBytes(10, 2, 1, 32, 3), "Targa pixels cut short"},
        {"cut.bmp", cutBmp, "BMP pixels cut short"},
        {"cut.png", cutPng, "PNG cut short"},
    };
    const long before = peakKilobytes();
    for (const auto& c : cases) {
        const std::string path = dir.file(c.name);
        writeFile(path, c.bytes);
        EXPECT_NE(load(path), 0) << c.name;
        EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
    }
    EXPECT_LT(peakKilobytes() - before, 64 * 1024) << "grew by more than 64 MB";

    // The same bodies whole load.
    const std::string whole = dir.file("whole.tga");
    auto rle = tgaBytes(10, 4, 4, 32, 0);
    rle.insert(rle.end(), {0x8F, 1, 2, 3, 255}); // one packet: 16 copies of one texel
    writeFile(whole, rle);
    EXPECT_EQ(load(whole), 0);
    const std::string wholePng = dir.file("whole.png");
    writeFile(wholePng, png);
    EXPECT_EQ(load(wholePng), 0);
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
