#pragma once
// A small device for pipeline tests. With the default identity transforms, screenVertex puts
// a vertex at pixel coordinates (x, y) of the back buffer.
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/os/window.hpp>

#include <functional>
#include <memory>
#include <vector>

namespace kelpa::testing {

// A back buffer of w x h (X8R8G8B8 unless told) with a D24S8 depth-stencil surface.
inline d3d::PresentParameters pipelineParameters(uint32_t w, uint32_t h,
                                                 d3d::Format format = d3d::FMT_X8R8G8B8) {
    d3d::PresentParameters p{};
    p.BackBufferWidth = w;
    p.BackBufferHeight = h;
    p.BackBufferFormat = format;
    p.EnableAutoDepthStencil = -1;
    p.AutoDepthStencilFormat = d3d::FMT_D24S8;
    return p;
}

struct PipelineFixture {
    static constexpr uint32_t kSize = 64;
    platform::Window window{"t"};
    d3d::DeviceRef dev;

    PipelineFixture() {
        dev = std::make_shared<d3d::Device>(pipelineParameters(kSize, kSize),
                                            d3d::CREATE_SOFTWARE_VERTEXPROCESSING, &window);
        dev->SetRenderState(d3d::RS_LIGHTING, 0);
        dev->SetRenderState(d3d::RS_CULLMODE, d3d::CULL_NONE);
        clear(0);
    }

    void clear(Color c) {
        dev->Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, c, 1.0f, 0);
    }
    uint32_t rgb(int x, int y) const { return dev->backBuffer().at(x, y) & 0xFFFFFF; }
    uint32_t word(int x, int y) const { return dev->backBuffer().at(x, y); }
    uint32_t depthWord(int x, int y) const { return dev->depthStencil().at(x, y); }

    static d3d::MeshVertex screenVertex(float x, float y, float z = 0.5f, Color c = 0xFFFFFFFF) {
        constexpr float h = kSize / 2.0f;
        d3d::MeshVertex v;
        v.position = {x / h - 1.0f, 1.0f - y / h, z};
        v.diffuse = c;
        return v;
    }

    void draw(const std::vector<d3d::MeshVertex>& v, const std::vector<uint32_t>& idx) {
        dev->drawTriangles(v.data(), static_cast<uint32_t>(v.size()), idx.data(),
                           static_cast<uint32_t>(idx.size() / 3));
    }
    void triangle(const d3d::MeshVertex& a, const d3d::MeshVertex& b, const d3d::MeshVertex& c) {
        draw({a, b, c}, {0, 1, 2});
    }
    // An axis-aligned rectangle in pixels, as two triangles.
    void rect(float x0, float y0, float x1, float y1, Color c = 0xFFFFFFFF, float z = 0.5f) {
        draw({screenVertex(x0, y0, z, c), screenVertex(x1, y0, z, c), screenVertex(x1, y1, z, c),
              screenVertex(x0, y1, z, c)},
             {0, 1, 2, 0, 2, 3});
    }

    int count(const std::function<bool(uint32_t rgb)>& pred) const {
        int n = 0;
        for (uint32_t y = 0; y < kSize; ++y)
            for (uint32_t x = 0; x < kSize; ++x)
                n += pred(rgb(int(x), int(y)));
        return n;
    }
    // Additive blending: every drawn pixel adds the colour, so overlaps show as sums.
    void additive() {
        dev->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
        dev->SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_ONE);
        dev->SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_ONE);
        dev->SetRenderState(d3d::RS_ZENABLE, d3d::ZB_FALSE);
    }
};

} // namespace kelpa::testing
