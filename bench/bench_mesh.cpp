// One frame of a lit, textured sphere of about ten thousand triangles at 800x600, through the
// whole triangle pipeline; beside it a textured quad over the whole frame, for the fill rate.
#include "platform/os/window.hpp"
#include "platform/utility/d3dx_math.hpp"
#include "platform/utility/mesh.hpp"

#include <benchmark/benchmark.h>

#include <bit>
#include <cmath>
#include <memory>

using namespace kelpa;

namespace {

constexpr uint32_t kWidth = 800, kHeight = 600;

d3d::MeshData sphere(int stacks, int slices) {
    d3d::MeshData d;
    for (int i = 0; i <= stacks; ++i) {
        const double phi = M_PI * i / stacks;
        for (int j = 0; j <= slices; ++j) {
            const double theta = 2 * M_PI * j / slices;
            d3d::MeshVertex v;
            v.normal = {float(std::sin(phi) * std::cos(theta)), float(std::cos(phi)),
                        float(std::sin(phi) * std::sin(theta))};
            v.position = v.normal;
            v.u = float(j) / slices * 4;
            v.v = float(i) / stacks * 2;
            d.vertices.push_back(v);
        }
    }
    for (int i = 0; i < stacks; ++i)
        for (int j = 0; j < slices; ++j) {
            const uint32_t a = uint32_t(i * (slices + 1) + j), b = a + 1,
                           c = a + uint32_t(slices) + 1, e = c + 1;
            d.indices.insert(d.indices.end(), {a, e, b, a, c, e});
            d.attributes.insert(d.attributes.end(), {0, 0});
        }
    d.numMaterials = 1;
    return d;
}

d3d::TextureRef checker() {
    auto t = std::make_shared<d3d::Texture>();
    t->levels.emplace_back(64, 64, d3d::FMT_A8R8G8B8);
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x)
            t->levels[0].row(y)[x] = ((x ^ y) & 8) ? 0xFFE0C080 : 0xFF406080;
    return t;
}

struct Scene {
    platform::Window window{"bench"};
    std::shared_ptr<d3d::Device> dev;
    Scene() {
        d3d::PresentParameters p{};
        p.BackBufferWidth = kWidth;
        p.BackBufferHeight = kHeight;
        p.BackBufferFormat = d3d::FMT_X8R8G8B8;
        p.EnableAutoDepthStencil = -1;
        p.AutoDepthStencilFormat = d3d::FMT_D24S8;
        dev = std::make_shared<d3d::Device>(p, d3d::CREATE_SOFTWARE_VERTEXPROCESSING, &window);
        dev->SetTransform(d3d::TS_VIEW, d3d::matrixLookAtLH({0, 0.5f, -3}, {0, 0, 0}, {0, 1, 0}));
        dev->SetTransform(d3d::TS_PROJECTION,
                          d3d::matrixPerspectiveFovLH(1, float(kHeight) / kWidth, 0.5f, 50));
        d3d::Material m;
        m.Diffuse = m.Ambient = {1, 1, 1, 1};
        m.Specular = {0.5f, 0.5f, 0.5f, 1};
        m.Power = 16;
        dev->SetMaterial(m);
        d3d::Light l;
        l.Type = d3d::LIGHT_DIRECTIONAL;
        l.Diffuse = l.Specular = {1, 1, 1, 1};
        l.Direction = {1, -1, 1};
        dev->SetLight(0, l);
        dev->LightEnable(0, 1);
        dev->SetRenderState(d3d::RS_AMBIENT, 0xFF202020);
        dev->SetRenderState(d3d::RS_SPECULARENABLE, 1);
        dev->SetTextureStageState(0, d3d::TSS_COLORARG2, d3d::TA_DIFFUSE);
        dev->SetTexture(0, checker());
    }
    void frame(const d3d::Mesh& mesh) {
        dev->Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, 0, 1, 0);
        dev->BeginScene();
        mesh.DrawSubset(*dev, 0);
        dev->EndScene();
    }
};

void report(benchmark::State& state, const d3d::Device& dev) {
    const double frames = double(state.iterations());
    state.counters["triangles"] = double(dev.stats.triangles) / frames;
    state.counters["trianglePixels"] = double(dev.stats.trianglePixels) / frames;
    state.counters["frames"] = benchmark::Counter(frames, benchmark::Counter::kIsRate);
}

void SphereFrame(benchmark::State& state) {
    Scene s;
    const d3d::Mesh mesh(sphere(50, 100));
    s.dev->stats = {};
    for (auto _ : state)
        s.frame(mesh);
    state.counters["faces"] = mesh.GetNumFaces();
    report(state, *s.dev);
}
BENCHMARK(SphereFrame)->Unit(benchmark::kMillisecond);

// The same frame with vertex fog and alpha blending on: the longest pixel path.
void SphereFrameFogBlend(benchmark::State& state) {
    Scene s;
    s.dev->SetRenderState(d3d::RS_FOGENABLE, 1);
    s.dev->SetRenderState(d3d::RS_FOGVERTEXMODE, d3d::FOG_LINEAR);
    s.dev->SetRenderState(d3d::RS_FOGSTART, std::bit_cast<uint32_t>(2.0f));
    s.dev->SetRenderState(d3d::RS_FOGEND, std::bit_cast<uint32_t>(4.0f));
    s.dev->SetRenderState(d3d::RS_ALPHABLENDENABLE, 1);
    s.dev->SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
    s.dev->SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
    const d3d::Mesh mesh(sphere(50, 100));
    s.dev->stats = {};
    for (auto _ : state)
        s.frame(mesh);
    report(state, *s.dev);
}
BENCHMARK(SphereFrameFogBlend)->Unit(benchmark::kMillisecond);

// Two triangles over the whole frame, unlit, with and without texture: pixels with little
// set-up.
void FullFrameQuad(benchmark::State& state) {
    Scene s;
    if (state.range(0) == 0) s.dev->SetTexture(0, nullptr);
    s.dev->SetRenderState(d3d::RS_LIGHTING, 0);
    s.dev->SetTransform(d3d::TS_VIEW, d3d::matrixIdentity());
    s.dev->SetTransform(d3d::TS_PROJECTION, d3d::matrixIdentity());
    d3d::MeshData d;
    d.vertices.resize(4);
    const float xy[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int k = 0; k < 4; ++k) {
        d.vertices[k].position = {xy[k][0], xy[k][1], 0.5f};
        d.vertices[k].u = (xy[k][0] + 1) * 6;
        d.vertices[k].v = (1 - xy[k][1]) * 4;
    }
    d.indices = {0, 1, 2, 0, 2, 3};
    d.attributes = {0, 0};
    const d3d::Mesh mesh(std::move(d));
    s.dev->stats = {};
    for (auto _ : state)
        s.frame(mesh);
    report(state, *s.dev);
}
BENCHMARK(FullFrameQuad)->ArgName("textured")->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
