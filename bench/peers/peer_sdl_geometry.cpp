// SDL's renderer, all sprites as one SDL_RenderGeometry batch of 2N triangles whose vertex
// colours carry the tint and the alpha.
#include "bench/peers/harness.hpp"
#include "bench/peers/sdl_rig.hpp"

#include <algorithm>

#ifndef PEER_ACCEL
#define PEER_ACCEL 0
#endif

int main(int argc, char** argv) {
    using namespace peers;
    const char* name = PEER_ACCEL ? "sdl_accel_geometry" : "sdl_soft_geometry";
    SdlRig rig;
    if (!openRig(name, PEER_ACCEL != 0, texturePath(argc, argv), rig)) return 1;
    // SDL_RenderGeometry takes texture coordinates as fractions of the texture, so the far edge of
    // the sprite's cell is kSize over the texture size: in a texture twice kSize wide, u1 is 0.5.
    const float u1 = static_cast<float>(kSize) / static_cast<float>(rig.texW);
    const float v1 = static_cast<float>(kSize) / static_cast<float>(rig.texH);
    const float corner[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (const int n : counts(argc, argv)) {
        const std::vector<Seed> seeds = makeSeeds(n);
        // Indices and texture coordinates stay the same from frame to frame, so they are filled
        // once per count, outside the measured callback, which rewrites only positions and
        // colours.
        std::vector<SDL_Vertex> verts(size_t(n) * 4);
        std::vector<int> indices(size_t(n) * 6);
        for (int i = 0; i < n; ++i) {
            const int v = i * 4;
            // Two triangles share the diagonal from corner 0 to corner 2; sprite 1 starts at
            // vertex 4 and gets 4, 5, 6 and 4, 6, 7.
            const int quad[6] = {v, v + 1, v + 2, v, v + 2, v + 3};
            std::copy(quad, quad + 6, indices.begin() + i * 6);
            for (int c = 0; c < 4; ++c)
                verts[size_t(v + c)].tex_coord = {corner[c][0] * u1, corner[c][1] * v1};
        }
        measure(name, n, [&](int frame) {
            SDL_PumpEvents();
            SDL_SetRenderDrawColor(rig.renderer, 0, 0, 0, 255);
            SDL_RenderClear(rig.renderer);
            SDL_Vertex* out = verts.data();
            for (const Seed& s : seeds) {
                const Pos p = place(s, frame);
                const SDL_Color col{s.r, s.g, s.b, kAlpha};
                for (int c = 0; c < 4; ++c, ++out) {
                    out->position = {p.x + corner[c][0] * kSize, p.y + corner[c][1] * kSize};
                    out->color = col;
                }
            }
            // Triangles are drawn in index order, so where sprites overlap, a later seed blends
            // over an earlier one.
            SDL_RenderGeometry(rig.renderer, rig.texture, verts.data(), n * 4, indices.data(),
                               n * 6);
            SDL_RenderPresent(rig.renderer);
        });
    }
    closeRig(rig);
    return 0;
}
