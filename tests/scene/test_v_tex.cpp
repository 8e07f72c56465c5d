#include "support/bmp_writer.hpp"
#include "support/core_fixture.hpp"
#include "support/doubles.hpp"
#include "support/load_error.hpp"
#include <kelpa/platform/device/texture.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <gtest/gtest.h>

using namespace kelpa;
using namespace kelpa::testing;

namespace {

// The box is declared first so that it is already installed when the core starts, and outlives it
// on teardown.
struct TexTest : ::testing::Test {
    RecordingMessageBox box;
    CoreFixture core{32, 32};
    TempDir dir;
};

} // namespace

TEST_F(TexTest, NewHolderHoldsNothing) {
    V_Tex t;
    EXPECT_EQ(t.getTex(), nullptr);
    EXPECT_EQ(t.getBackB(), nullptr);
    EXPECT_EQ(t.getStencilB(), nullptr);
}

TEST_F(TexTest, BlackBecomesTransparentAndEverythingElseStaysOpaque) {
    const std::string path = dir.file("key.bmp");
    writeFile(path, bmpBytes(5, 3, [](int x, int y) -> uint32_t {
                  if (x == 0) return 0x000000;
                  // One step from black, in red only: the key matches exact black, not nearly
                  // black.
                  if (x == 1) return 0x010000;
                  return 0x102030 + x + y;
              }));
    V_Tex t;
    t.setTex(core.tarn, path);
    const auto tex = t.getTex();
    ASSERT_NE(tex, nullptr);
    EXPECT_EQ(tex->width(), 5u);
    EXPECT_EQ(tex->height(), 3u);
    const d3d::Surface& l0 = tex->levels[0];
    EXPECT_EQ(l0.at(0, 1), 0x00000000u);
    EXPECT_EQ(l0.at(1, 1), 0xFF010000u);
    // x + y is 4 + 2 here, so the expected texel is 0xFF102036.
    EXPECT_EQ(l0.at(4, 2), 0xFF102030u + 6);
    // The whole chain, down to 1x1: 5x3, 2x1, 1x1.
    ASSERT_EQ(tex->levelCount(), 3u);
    EXPECT_EQ(tex->levels[1].width, 2u);
    EXPECT_EQ(tex->levels[2].height, 1u);
    EXPECT_EQ(t.getTex(), t.getTex());
}

TEST_F(TexTest, BoxFilterAveragesFourTexels) {
    d3d::Surface s(2, 2, d3d::FMT_A8R8G8B8);
    // Alpha averages to 127.5 and rounds up to 0x80; each colour channel is (0 + 4 + 8 + 12) / 4 =
    // 6.
    const uint32_t words[] = {0xFF000000, 0xFF040404, 0x00080808, 0x000C0C0C};
    std::ranges::copy(words, s.words().begin());
    EXPECT_EQ(d3d::boxDownsample(s).at(0, 0), 0x80060606u);
}

TEST_F(TexTest, SecondLoadReplacesTheFirst) {
    const std::string a = dir.file("a.bmp"), b = dir.file("b.bmp");
    writeFile(a, bmpBytes(2, 2, [](int, int) { return 0x112233u; }));
    writeFile(b, bmpBytes(4, 4, [](int, int) { return 0x445566u; }));
    V_Tex t;
    t.setTex(core.tarn, a);
    // A weak pointer adds no owner, so it expires only if the second load drops the holder's
    // reference.
    std::weak_ptr<d3d::Texture> first = t.getTex();
    t.setTex(core.tarn, b);
    EXPECT_EQ(t.getTex()->width(), 4u);
    EXPECT_TRUE(first.expired());
}

TEST_F(TexTest, UnloadableFilesShowUnfoundAndEndTheProgram) {
    const std::string notImage = dir.file("text.bmp");
    writeFile(notImage, {'h', 'e', 'l', 'l', 'o'});
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("missing.bmp"), "No such file or directory"},
        {notImage, "not a BMP, PNG, JPEG or Targa file"},
        {dir.path.string(), "not a regular file"},
    };
    for (const auto& [path, reason] : cases) {
        // The box is shared by all three cases, so old entries would break the count of one below.
        box.texts.clear();
        box.details.clear();
        V_Tex t;
        int status = 0;
        try {
            t.setTex(core.tarn, path);
            ADD_FAILURE() << "returned for " << path;
        } catch (const EndProgram& e) {
            status = e.status;
        }
        EXPECT_NE(status, 0);
        // Fatal on a mismatch, since the next checks index element 0.
        ASSERT_EQ(box.texts.size(), 1u);
        EXPECT_EQ(box.texts[0], "Unfound: " + path);
        // The box keeps the system's text; stderr also says why.
        EXPECT_NE(box.details[0].find(reason), std::string::npos) << box.details[0];
        EXPECT_EQ(t.getTex(), nullptr);
    }
}

// A caller's load fails as an ordinary exception: nothing is shown, nothing ends, and what was
// held before stays held.
TEST_F(TexTest, ACallersFailedLoadIsALoadErrorWithThePathAndTheReason) {
    const std::string good = dir.file("good.bmp"), notImage = dir.file("text.bmp");
    writeFile(good, bmpBytes(2, 2, [](int, int) { return 0x112233u; }));
    writeFile(notImage, {'h', 'e', 'l', 'l', 'o'});
    const ExpectedLoadError cases[] = {
        {dir.file("missing.bmp"), "No such file or directory", hrFail},
        {notImage, "not a BMP, PNG, JPEG or Targa file", hrInvalidData},
        {dir.path.string(), "not a regular file", hrFail},
    };
    for (const auto& c : cases) {
        V_Tex t;
        t.loadTex(core.tarn, good);
        const d3d::TextureRef before = t.getTex();
        expectLoadError([&] { t.loadTex(core.tarn, c.path); }, c);
        EXPECT_TRUE(box.texts.empty());
        EXPECT_EQ(t.getTex(), before);
    }
    // Without a device the load fails the same way, with the runtime's "object not set".
    Tarn bare;
    V_Tex t;
    expectLoadError([&] { t.loadTex(bare, good); },
                    {good, "Object variable or With block variable not set", errObjectMissing});
}

TEST_F(TexTest, KeepsTheDeviceSurfaces) {
    V_Tex t;
    t.setBackBuffer(core.tarn);
    EXPECT_EQ(t.getBackB(), core.device().GetRenderTarget());
    EXPECT_EQ(t.getStencilB(), core.device().GetDepthStencilSurface());
    EXPECT_EQ(t.getBackB()->width, 32u);
}
