// Per-pixel stages of the triangle pipeline: depth, alpha test, blending, texture stage 0, fog.
#include "platform/pipeline_support.hpp"
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <gtest/gtest.h>

#include <bit>
#include <cmath>

using namespace kelpa;
using namespace kelpa::testing;
using d3d::MeshVertex;

namespace {

struct PixelTest : ::testing::Test, PipelineFixture {
    void set(uint32_t rs, uint32_t v) { dev->SetRenderState(rs, v); }
    void setF(uint32_t rs, float f) { dev->SetRenderState(rs, std::bit_cast<uint32_t>(f)); }
    void stage(uint32_t type, uint32_t v) { dev->SetTextureStageState(0, type, v); }
};

d3d::TextureRef textureOf(uint32_t w, uint32_t h, std::vector<uint32_t> texels) {
    auto t = std::make_shared<d3d::Texture>();
    t->levels.emplace_back(w, h, d3d::FMT_A8R8G8B8);
    std::ranges::copy(texels, t->levels[0].words().begin());
    return t;
}

constexpr uint32_t depthOfZ(double z) {
    return static_cast<uint32_t>(z * d3d::kDepthMax + 0.5);
}

} // namespace

TEST_F(PixelTest, DepthFunctionsCompareTheNewDepthWithTheStoredOne) {
    struct Case {
        uint32_t func;
        bool nearer, equal, farther; // whether the second draw wins
    } cases[] = {
        {d3d::CMP_NEVER, false, false, false},      {d3d::CMP_LESS, true, false, false},
        {d3d::CMP_EQUAL, false, true, false},       {d3d::CMP_LESSEQUAL, true, true, false},
        {d3d::CMP_GREATER, false, false, true},     {d3d::CMP_NOTEQUAL, true, false, true},
        {d3d::CMP_GREATEREQUAL, false, true, true}, {d3d::CMP_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        const std::pair<float, bool> seconds[] = {
            {0.25f, c.nearer}, {0.5f, c.equal}, {0.75f, c.farther}};
        for (const auto& [z, wins] : seconds) {
            clear(0);
            set(d3d::RS_ZFUNC, d3d::CMP_LESSEQUAL);
            rect(8, 8, 24, 24, 0xFFFF0000, 0.5f);
            set(d3d::RS_ZFUNC, c.func);
            rect(8, 8, 24, 24, 0xFF00FF00, z);
            EXPECT_EQ(rgb(16, 16), wins ? 0x00FF00u : 0xFF0000u) << "func " << c.func << " z " << z;
            EXPECT_EQ(d3d::depthOf(depthWord(16, 16)), depthOfZ(wins ? z : 0.5)) << c.func;
        }
    }
}

TEST_F(PixelTest, DepthWritesKeepTheStencilAndFollowTheStates) {
    dev->Clear(0, nullptr, d3d::CLEAR_STENCIL, 0, 1.0f, 0x5A);
    rect(0, 0, 8, 8, 0xFFFFFFFF, 0.25f);
    EXPECT_EQ(depthWord(3, 3), depthOfZ(0.25) << 8 | 0x5A);

    set(d3d::RS_ZWRITEENABLE, 0); // tested, not written
    rect(0, 0, 8, 8, 0xFF00FF00, 0.125f);
    EXPECT_EQ(rgb(3, 3), 0x00FF00u);
    EXPECT_EQ(depthWord(3, 3), depthOfZ(0.25) << 8 | 0x5A);

    set(d3d::RS_ZWRITEENABLE, 1);
    set(d3d::RS_ZENABLE, d3d::ZB_FALSE); // neither tested nor written
    rect(0, 0, 8, 8, 0xFF0000FF, 0.9f);
    EXPECT_EQ(rgb(3, 3), 0x0000FFu);
    EXPECT_EQ(depthWord(3, 3), depthOfZ(0.25) << 8 | 0x5A);

    // The viewport's depth range scales what is stored.
    set(d3d::RS_ZENABLE, d3d::ZB_TRUE);
    dev->SetViewport({0, 0, 64, 64, 0.5f, 1.0f});
    rect(16, 16, 24, 24, 0xFFFFFFFF, 0.5f);
    EXPECT_EQ(d3d::depthOf(depthWord(20, 20)), depthOfZ(0.75));
}

TEST_F(PixelTest, AlphaTestComparesThePixelAlphaWithTheReference) {
    stage(d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
    set(d3d::RS_ALPHATESTENABLE, 1);
    struct Case {
        uint32_t func;
        bool above, equal, below; // pixel alpha 100 against reference 99, 100, 101
    } cases[] = {
        {d3d::CMP_NEVER, false, false, false},      {d3d::CMP_LESS, false, false, true},
        {d3d::CMP_EQUAL, false, true, false},       {d3d::CMP_LESSEQUAL, false, true, true},
        {d3d::CMP_GREATER, true, false, false},     {d3d::CMP_NOTEQUAL, true, false, true},
        {d3d::CMP_GREATEREQUAL, true, true, false}, {d3d::CMP_ALWAYS, true, true, true},
    };
    for (const Case& c : cases) {
        const std::pair<uint32_t, bool> refs[] = {{99, c.above}, {100, c.equal}, {101, c.below}};
        for (const auto& [ref, passes] : refs) {
            clear(0);
            set(d3d::RS_ALPHAFUNC, c.func);
            set(d3d::RS_ALPHAREF, ref);
            rect(8, 8, 24, 24, 0x64FFFFFF, 0.5f);
            EXPECT_EQ(rgb(16, 16) != 0, passes) << "func " << c.func << " ref " << ref;
            // A rejected pixel leaves the depth buffer alone too.
            EXPECT_EQ(d3d::depthOf(depthWord(16, 16)), passes ? depthOfZ(0.5) : d3d::kDepthMax);
        }
    }
}

TEST_F(PixelTest, BlendFactorsFollowTheIntegerFormula) {
    stage(d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);
    set(d3d::RS_ALPHABLENDENABLE, 1);
    set(d3d::RS_ZENABLE, d3d::ZB_FALSE);
    // Source (200, 100, 50) alpha 128 over (10, 20, 230); out = min(255, src·fs + dst·fd),
    // each product rounded to the nearest 1/255.
    struct Case {
        uint32_t src, dest, expected;
    } cases[] = {
        {d3d::BLEND_SRCALPHA, d3d::BLEND_INVSRCALPHA, 0x693C8C},
        {d3d::BLEND_ONE, d3d::BLEND_ZERO, 0xC86432},
        {d3d::BLEND_ZERO, d3d::BLEND_ONE, 0x0A14E6},
        {d3d::BLEND_ONE, d3d::BLEND_ONE, 0xD278FF}, // blue saturates
        {d3d::BLEND_DESTCOLOR, d3d::BLEND_ZERO, 0x08082D},
        {d3d::BLEND_INVDESTCOLOR, d3d::BLEND_ONE, 0xCA70EB},
        {d3d::BLEND_SRCCOLOR, d3d::BLEND_ONE, 0xA73BF0},
        {d3d::BLEND_ZERO, d3d::BLEND_SRCCOLOR, 0x08082D},
        {d3d::BLEND_ONE, d3d::BLEND_INVSRCCOLOR, 0xCA70EB},
        {d3d::BLEND_DESTALPHA, d3d::BLEND_INVDESTALPHA, 0xC86432}, // the X8 target reads opaque
    };
    for (const Case& c : cases) {
        clear(0x0A14E6);
        set(d3d::RS_SRCBLEND, c.src);
        set(d3d::RS_DESTBLEND, c.dest);
        rect(8, 8, 24, 24, 0x80C86432);
        EXPECT_EQ(word(16, 16), 0xFF000000u | c.expected) << c.src << "/" << c.dest;
    }
}

TEST_F(PixelTest, StageZeroCombinesTextureDiffuseAndFactor) {
    // The back buffer keeps no alpha, so the stage's alpha shows through the alpha test: a
    // pixel is drawn only when it equals the expected one.
    set(d3d::RS_TEXTUREFACTOR, 0x40204080);
    dev->SetTexture(0, textureOf(2, 2, std::vector<uint32_t>(4, 0x80FF8040)));
    set(d3d::RS_ALPHATESTENABLE, 1);
    set(d3d::RS_ALPHAFUNC, d3d::CMP_EQUAL);
    using namespace d3d;
    struct Case {
        uint32_t cop, c1, c2, aop, a1, a2, expected;
    } cases[] = {
        {TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT, 0x80404008},
        {TOP_SELECTARG1, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_DIFFUSE, TA_CURRENT,
         0xC0FF8040},
        {TOP_SELECTARG2, TA_TEXTURE, TA_DIFFUSE, TOP_MODULATE, TA_TEXTURE, TA_DIFFUSE, 0x60408020},
        {TOP_SELECTARG1, TA_TFACTOR, TA_DIFFUSE, TOP_SELECTARG2, TA_TEXTURE, TA_TFACTOR,
         0x40204080},
        {TOP_DISABLE, TA_TEXTURE, TA_DIFFUSE, TOP_SELECTARG1, TA_TEXTURE, TA_CURRENT, 0xC0408020},
        {TOP_MODULATE, TA_TEXTURE, TA_CURRENT, TOP_DISABLE, TA_TEXTURE, TA_CURRENT, 0xC0404008},
        {TOP_MODULATE, TA_TFACTOR, TA_DIFFUSE, TOP_SELECTARG1, TA_TFACTOR, TA_CURRENT, 0x40082010},
    };
    for (const Case& c : cases) {
        stage(TSS_COLOROP, c.cop);
        stage(TSS_COLORARG1, c.c1);
        stage(TSS_COLORARG2, c.c2);
        stage(TSS_ALPHAOP, c.aop);
        stage(TSS_ALPHAARG1, c.a1);
        stage(TSS_ALPHAARG2, c.a2);
        // Drawn where the reference equals the combined alpha, not one above it.
        for (const uint32_t ref : {c.expected >> 24, (c.expected >> 24) + 1}) {
            clear(0);
            set(RS_ALPHAREF, ref);
            rect(8, 8, 24, 24, 0xC0408020);
            const uint32_t drawn = ref == c.expected >> 24 ? c.expected & 0xFFFFFF : 0;
            EXPECT_EQ(word(16, 16), 0xFF000000u | drawn)
                << std::hex << c.expected << " reference " << ref;
        }
    }
    // Without a texture, the texture argument reads opaque white.
    dev->SetTexture(0, nullptr);
    stage(TSS_COLOROP, TOP_MODULATE);
    stage(TSS_COLORARG1, TA_TEXTURE);
    stage(TSS_COLORARG2, TA_DIFFUSE);
    stage(TSS_ALPHAOP, TOP_SELECTARG1);
    stage(TSS_ALPHAARG1, TA_TEXTURE);
    set(RS_ALPHAREF, 0xFF);
    rect(8, 8, 24, 24, 0xC0408020);
    EXPECT_EQ(word(16, 16), 0xFF408020u);
}

TEST_F(PixelTest, PointSamplingAndAddressModes) {
    // Four texels in a row: red, green, blue, white.
    dev->SetTexture(0, textureOf(4, 1, {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
    auto quad = [&](float u0, float u1) {
        std::vector<MeshVertex> v{screenVertex(8, 8), screenVertex(56, 8), screenVertex(56, 16),
                                  screenVertex(8, 16)};
        v[0].u = v[3].u = u0;
        v[1].u = v[2].u = u1;
        draw(v, {0, 1, 2, 0, 2, 3});
    };
    // u from 0 to 1 over 48 pixels: twelve columns per texel, the first one on the left edge.
    quad(0, 1);
    EXPECT_EQ(rgb(8, 10), 0xFF0000u);
    EXPECT_EQ(rgb(19, 10), 0xFF0000u);
    EXPECT_EQ(rgb(20, 10), 0x00FF00u);
    EXPECT_EQ(rgb(55, 10), 0xFFFFFFu);

    struct Case {
        uint32_t mode;
        uint32_t atMinus025, atMinus0875, at1625; // texels where u = -0.25, -0.875, 1.625
    } cases[] = {
        {d3d::TADDRESS_WRAP, 0xFFFFFF, 0xFF0000, 0x0000FF},
        {d3d::TADDRESS_CLAMP, 0xFF0000, 0xFF0000, 0xFFFFFF},
        {d3d::TADDRESS_MIRROR, 0x00FF00, 0xFFFFFF, 0x00FF00},
    };
    for (const Case& c : cases) {
        clear(0);
        stage(d3d::TSS_ADDRESSU, c.mode);
        quad(-1, 2); // 16 pixels per unit of u, u = -1 at column 8
        EXPECT_EQ(rgb(20, 10), c.atMinus025) << c.mode;
        EXPECT_EQ(rgb(10, 10), c.atMinus0875) << c.mode;
        EXPECT_EQ(rgb(50, 10), c.at1625) << c.mode;
    }
}

TEST_F(PixelTest, TextureCoordinatesArePerspectiveCorrect) {
    dev->SetTransform(d3d::TS_PROJECTION, d3d::matrixPerspectiveFovLH(float(M_PI / 2), 1, 1, 100));
    dev->SetTexture(0, textureOf(2, 1, {0xFFFF0000, 0xFF00FF00}));
    // A wall turned away to the right: its left edge at depth 2, its right edge at depth 6.
    // u = 0.5 lies at x = 0, depth 4: the middle column of the screen.
    std::vector<MeshVertex> v(4);
    v[0].position = {-2, 1, 2};
    v[1].position = {2, 1, 6};
    v[2].position = {2, -1, 6};
    v[3].position = {-2, -1, 2};
    v[1].u = v[2].u = 1;
    draw(v, {0, 1, 2, 0, 2, 3});
    EXPECT_EQ(rgb(31, 32), 0xFF0000u);
    EXPECT_EQ(rgb(33, 32), 0x00FF00u);
    EXPECT_EQ(rgb(22, 32), 0xFF0000u); // an affine walk would already be past u = 0.5 here
}

TEST_F(PixelTest, VertexFogMixesTowardsTheFogColourByDepth) {
    set(d3d::RS_FOGCOLOR, 0xFF0000FF);
    struct Case {
        uint32_t enable, mode;
        float start, end, density;
        uint32_t expected; // white at depth 0.25
    } cases[] = {
        {1, d3d::FOG_LINEAR, 0, 1, 0, 0xBFBFFF},    // 3/4 of the way clear
        {1, d3d::FOG_LINEAR, 0.5f, 1, 0, 0xFFFFFF}, // before the start
        {1, d3d::FOG_LINEAR, 0, 0.2f, 0, 0x0000FF}, // past the end
        {1, d3d::FOG_EXP, 0, 1, 2, 0x9B9BFF},       // e^-0.5
        {1, d3d::FOG_EXP2, 0, 1, 2, 0xC7C7FF},      // e^-0.25
        {0, d3d::FOG_LINEAR, 0, 0.2f, 0, 0xFFFFFF}, // off
    };
    for (const Case& c : cases) {
        clear(0);
        set(d3d::RS_FOGENABLE, c.enable);
        set(d3d::RS_FOGVERTEXMODE, c.mode);
        setF(d3d::RS_FOGSTART, c.start);
        setF(d3d::RS_FOGEND, c.end);
        setF(d3d::RS_FOGDENSITY, c.density);
        rect(8, 8, 24, 24, 0xFFFFFFFF, 0.25f);
        EXPECT_EQ(rgb(16, 16), c.expected) << c.mode << " " << c.start << " " << c.end;
    }
}
