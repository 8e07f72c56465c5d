// The Kelpa device drawing the mesh scenes: its own fixed-function pipeline, as the graphics
// core's mesh drawing calls it.
#include "bench/peers/mesh_harness.hpp"

#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/utility/mesh.hpp>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <exception>

int main(int argc, char** argv) {
    using namespace peers::mesh;
    try {
        const Size size = frameSize();
        kelpa::platform::Window window("peers mesh ours");
        using kelpa::platform::kTwipsPerPixel;
        window.setWidth(int32_t(size.width + kelpa::platform::kFrameWidth) * kTwipsPerPixel);
        window.setHeight(int32_t(size.height + kelpa::platform::kFrameHeight) * kTwipsPerPixel);
        window.show();
        // At the top left like every peer, for screenshots (see peer_ours.cpp for the nudge).
        SDL_SetWindowPosition(SDL_GetWindowFromID(window.windowId()), 1, 1);
        SDL_SetWindowPosition(SDL_GetWindowFromID(window.windowId()), 0, 0);
        for (const SceneInfo& s : scenesFrom(argc, argv)) {
            d3d::Device dev(presentParameters(size), d3d::CREATE_SOFTWARE_VERTEXPROCESSING,
                            &window);
            // PEERS_THREADS: the drawing threads, 0 (the default) for one per processor that
            // the process may run on.
            if (const char* t = std::getenv("PEERS_THREADS"))
                dev.drawThreads = uint32_t(std::atoi(t));
            applyScene(dev, s.scene, size);
            const d3d::Mesh mesh(geometryOf(s.scene, size));
            measureScene(
                "ours", s,
                [&] {
                    window.doEvents();
                    dev.Clear(0, nullptr, d3d::CLEAR_TARGET | d3d::CLEAR_ZBUFFER, 0, 1, 0);
                    dev.BeginScene();
                    mesh.DrawSubset(dev, 0);
                    dev.EndScene();
                },
                [&] { dev.Present(); });
        }
    } catch (const kelpa::EndProgram& end) {
        return end.status;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "mesh ours: %s\n", e.what());
        return 1;
    }
    return 0;
}
