// Coverage, clipping, culling and fill modes of the triangle pipeline.
#include "platform/pipeline_support.hpp"
#include "support/doubles.hpp"
#include <kelpa/platform/utility/d3dx_math.hpp>

#include <gtest/gtest.h>

#include <cmath>

using namespace kelpa;
using namespace kelpa::testing;
using d3d::MeshVertex;

namespace {

struct RasterTest : ::testing::Test, PipelineFixture {};

// Pixels whose centre (x, y) lies in [x0, x1) × [y0, y1).
int centresIn(float x0, float y0, float x1, float y1) {
    int n = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            n += x >= x0 && x < x1 && y >= y0 && y < y1;
    return n;
}

} // namespace

TEST_F(RasterTest, RectanglesCoverThePixelCentresOnTheirTopAndLeftEdgesOnly) {
    struct Case {
        float x0, y0, x1, y1;
        int firstX, endX, firstY, endY; // drawn columns and rows, half-open
    } cases[] = {
        {2, 2, 6, 6, 2, 6, 2, 6},             // centres on all four edges
        {2.5f, 2.5f, 6.5f, 6.5f, 3, 7, 3, 7}, // edges between centres
        {2.25f, 3, 2.75f, 9, 0, 0, 0, 0},     // no centre in a sliver between two columns
        {0, 0, 64, 64, 0, 64, 0, 64},         // the whole target, no column or row twice
        {-10, -7, 10.125f, 5, 0, 11, 0, 5},   // partly off screen
        {60, 60, 80, 90, 60, 64, 60, 64},
    };
    for (const Case& c : cases) {
        clear(0);
        rect(c.x0, c.y0, c.x1, c.y1);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= c.firstX && x < c.endX && y >= c.firstY && y < c.endY;
                ASSERT_EQ(rgb(x, y) != 0, inside)
                    << c.x0 << "," << c.y0 << " pixel " << x << "," << y;
            }
    }
}

TEST_F(RasterTest, SharedEdgesCoverEveryPixelExactlyOnce) {
    additive();
    // A grid of cells over a rectangle, its inner vertices moved off the pixel grid so that
    // the shared edges run at every slope, some through pixel centres. Triangles alternate
    // in winding.
    constexpr int N = 6;
    const float x0 = 3.5f, y0 = 7.25f, x1 = 59, y1 = 50;
    std::vector<MeshVertex> v;
    for (int j = 0; j <= N; ++j)
        for (int i = 0; i <= N; ++i) {
            float x = x0 + (x1 - x0) * i / N, y = y0 + (y1 - y0) * j / N;
            if (i > 0 && i < N && j > 0 && j < N) {
                // Small enough to keep every cell convex.
                x += float(std::round(std::sin(i * 7.0 + j * 3.0) * 1.5 * 4) / 4); // quarter pixels
                y += float(std::round(std::cos(i * 5.0 - j * 11.0) * 1.5));        // whole pixels
            }
            v.push_back(screenVertex(x, y, 0.5f, 0x010101));
        }
    std::vector<uint32_t> idx;
    for (uint32_t j = 0; j < N; ++j)
        for (uint32_t i = 0; i < N; ++i) {
            const uint32_t a = j * (N + 1) + i, b = a + 1, c = a + N + 1, d = c + 1;
            if ((i + j) % 2)
                idx.insert(idx.end(), {a, b, d, a, d, c});
            else
                idx.insert(idx.end(), {a, c, b, b, c, d});
        }
    draw(v, idx);
    EXPECT_EQ(count([](uint32_t c) { return c > 0x010101; }), 0) << "a pixel drawn twice";
    EXPECT_EQ(count([](uint32_t c) { return c == 0x010101; }), centresIn(x0, y0, x1, y1));
    for (int y = 8; y < 50; ++y)
        for (int x = 4; x < 59; ++x)
            ASSERT_EQ(rgb(x, y), 0x010101u) << x << "," << y;
}

TEST_F(RasterTest, FanAroundAPixelCentreLeavesNoGapAndNoOverlap) {
    additive();
    std::vector<MeshVertex> v{screenVertex(32, 32, 0.5f, 0x010101)};
    std::vector<uint32_t> idx;
    constexpr int n = 13;
    for (int k = 0; k < n; ++k) {
        const double a = 2 * M_PI * k / n;
        v.push_back(screenVertex(float(32 + 25 * std::cos(a)), float(32 + 25 * std::sin(a)), 0.5f,
                                 0x010101));
        idx.insert(idx.end(), {0u, uint32_t(1 + k), uint32_t(1 + (k + 1) % n)});
    }
    draw(v, idx);
    EXPECT_EQ(count([](uint32_t c) { return c > 0x010101; }), 0);
    // Every centre well inside the polygon is covered, the middle one too.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            if (std::hypot(x - 32.0, y - 32.0) < 23) {
                ASSERT_EQ(rgb(x, y), 0x010101u) << x << "," << y;
            }
}

TEST_F(RasterTest, CullModeDropsTheNamedWinding) {
    // Clockwise on screen (y down) and its mirror.
    const MeshVertex cw[3] = {screenVertex(10, 10), screenVertex(30, 10), screenVertex(10, 30)};
    const MeshVertex ccw[3] = {cw[0], cw[2], cw[1]};
    struct Case {
        uint32_t mode;
        bool cwDrawn, ccwDrawn;
    } cases[] = {
        {d3d::CULL_NONE, true, true}, {d3d::CULL_CCW, true, false}, {d3d::CULL_CW, false, true}};
    for (const Case& c : cases) {
        dev->SetRenderState(d3d::RS_CULLMODE, c.mode);
        clear(0);
        triangle(cw[0], cw[1], cw[2]);
        EXPECT_EQ(rgb(15, 15) != 0, c.cwDrawn) << c.mode;
        clear(0);
        triangle(ccw[0], ccw[1], ccw[2]);
        EXPECT_EQ(rgb(15, 15) != 0, c.ccwDrawn) << c.mode;
    }
}

TEST_F(RasterTest, DrawsOnlyInsideTheViewportWhateverTheSize) {
    dev->SetViewport({16, 8, 20, 30, 0, 1});
    struct Case {
        float reach; // clip-space extent of a triangle that holds the whole viewport
    } cases[] = {{3}, {120}, {5000}, {1e7f}};
    for (const Case& c : cases) {
        clear(0);
        MeshVertex a, b, d;
        a.position = {-c.reach, -c.reach, 0.5f};
        b.position = {c.reach * 3, -c.reach, 0.5f};
        d.position = {-c.reach, c.reach * 3, 0.5f};
        triangle(a, b, d);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                const bool inside = x >= 16 && x < 36 && y >= 8 && y < 38;
                ASSERT_EQ(rgb(x, y) != 0, inside) << c.reach << " at " << x << "," << y;
            }
    }
}

TEST_F(RasterTest, TriangleThroughTheNearPlaneIsClippedNotWrapped) {
    dev->SetTransform(d3d::TS_PROJECTION, d3d::matrixPerspectiveFovLH(float(M_PI / 2), 1, 1, 100));
    // A floor below the eye, running from in front of it to behind it. Drawn unclipped, the
    // vertex behind the eye would flip to the top of the screen.
    MeshVertex a, b, c;
    a.position = {-1, -1, 5};
    b.position = {1, -1, 5};
    c.position = {0, -1, -5};
    triangle(a, b, c);
    int top = 0, bottom = 0;
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            (y < 32 ? top : bottom) += rgb(x, y) != 0;
    EXPECT_EQ(top, 0);
    EXPECT_GT(bottom, 100);
    EXPECT_NE(rgb(32, 50), 0u); // at depth 2, on the floor
    EXPECT_EQ(rgb(4, 40), 0u);  // beside it
    EXPECT_EQ(dev->stats.triangles, 1u);

    // Wholly behind the eye, or beyond the far plane: nothing.
    clear(0);
    a.position.z = b.position.z = -5;
    c.position.z = -6;
    triangle(a, b, c);
    a.position.z = b.position.z = c.position.z = 200;
    triangle(a, b, c);
    EXPECT_EQ(count([](uint32_t p) { return p != 0; }), 0);
}

TEST_F(RasterTest, FlatShadingTakesTheFirstVertexAndGouraudBlends) {
    const MeshVertex a = screenVertex(4, 4, 0.5f, 0xFFFF0000);
    const MeshVertex b = screenVertex(60, 4, 0.5f, 0xFF00FF00);
    const MeshVertex c = screenVertex(4, 60, 0.5f, 0xFF0000FF);
    dev->SetRenderState(d3d::RS_SHADEMODE, d3d::SHADE_FLAT);
    triangle(a, b, c);
    EXPECT_EQ(rgb(5, 5), 0xFF0000u);
    EXPECT_EQ(rgb(20, 20), 0xFF0000u);
    EXPECT_EQ(rgb(5, 50), 0xFF0000u);

    dev->SetRenderState(d3d::RS_SHADEMODE, d3d::SHADE_GOURAUD);
    triangle(a, b, c);
    EXPECT_EQ(rgb(4, 4), 0xFF0000u);
    // A quarter of the way to green along the top; at (18, 18) half red, a quarter of each
    // other colour.
    EXPECT_EQ(rgb(18, 4), 0xBF4000u);
    const uint32_t mid = rgb(18, 18);
    EXPECT_NEAR(int(mid >> 16), 128, 1);
    EXPECT_NEAR(int((mid >> 8) & 0xFF), 64, 1);
    EXPECT_NEAR(int(mid & 0xFF), 64, 1);
}

TEST_F(RasterTest, WireframeDrawsTheEdgesAndPointModeTheVertices) {
    const MeshVertex a = screenVertex(10, 10), b = screenVertex(50, 10), c = screenVertex(10, 50);
    dev->SetRenderState(d3d::RS_FILLMODE, d3d::FILL_WIREFRAME);
    triangle(a, b, c);
    EXPECT_NE(rgb(20, 10), 0u);
    EXPECT_NE(rgb(10, 30), 0u);
    EXPECT_NE(rgb(30, 30), 0u);
    EXPECT_EQ(rgb(20, 20), 0u);
    EXPECT_EQ(count([](uint32_t p) { return p != 0; }), 120); // three edges of 40 pixels

    clear(0);
    dev->SetRenderState(d3d::RS_FILLMODE, d3d::FILL_POINT);
    triangle(a, b, c);
    EXPECT_EQ(count([](uint32_t p) { return p != 0; }), 3);
    EXPECT_NE(rgb(50, 10), 0u);
}

TEST_F(RasterTest, DrawIsLoggedCanFailAndChecksItsIndices) {
    dev->startLog();
    rect(0, 0, 8, 8);
    EXPECT_EQ(dev->takeLog(), (std::vector<d3d::CallRecord>{{d3d::Call::DrawPrimitive, 2, 4}}));
    EXPECT_EQ(dev->stats.triangles, 2u);
    EXPECT_EQ(dev->stats.trianglePixels, 64u);

    clear(0);
    dev->failCalls(d3d::Call::DrawPrimitive);
    EXPECT_EQ(errorOf([&] { rect(0, 0, 8, 8); }), hrInvalidCall);
    dev->clearFaults();
    const std::vector<MeshVertex> v{screenVertex(0, 0), screenVertex(9, 0), screenVertex(0, 9)};
    EXPECT_EQ(errorOf([&] { draw(v, {0, 1, 2, 0, 1, 3}); }), hrInvalidCall);
    EXPECT_EQ(count([](uint32_t p) { return p != 0; }), 0); // neither drew anything
}
