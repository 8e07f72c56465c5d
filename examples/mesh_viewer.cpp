// A mesh viewer on the Kelpa core: loads a .x file, lights it with two lights, puts the camera
// on it and turns it with the arrow keys, or with the mouse after a click. Three translucent
// panes circle it through the farthest-first pass; the frame rate and the draw counters are
// written over the picture.
//   mesh_viewer [FILE.x] [--frames N] [--shot FILE.png]   (default: example_data/gem.x)
#include "example_support.hpp"
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/input/v_key.hpp>
#include <kelpa/input/vif.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>
#include <kelpa/scene/v_mesh.hpp>
#include <kelpa/scene/v_std.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <array>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace kelpa;

constexpr i16 kWidth = 800, kHeight = 600;
const examples::Usage kUsage{
    .name = "mesh_viewer",
    .files = "[FILE.x]",
    .filesText = "FILE.x           the mesh to show (default: example_data/gem.x beside it)",
    .maxFiles = 1};

// Virtual-key codes of the bindings, in the order of the array they are bound in.
enum Binding { kEsc, kLeft, kUp, kRight, kDown, kBindings };
constexpr u8 kKeyCodes[kBindings] = {27, 37, 38, 39, 40};

constexpr float kTurnPerFrame = 2;     // degrees while an arrow key is down
constexpr float kMouseTurn = 0.5f;     // degrees per pixel from the middle, when following
constexpr float kPaneStepPerFrame = 1; // degrees along the panes' circle
constexpr float kPaneCircle = 2.1f;    // its radius, about the mesh's origin
constexpr int kPanes = 3;
constexpr Color kBackground = colorXrgb(14, 22, 38);

std::shared_ptr<V_Mat> material(const d3d::ColorValue& colour, const d3d::ColorValue& glow,
                                float specular, float power) {
    auto m = std::make_shared<V_Mat>();
    m->setMaterial(colour, colour, {specular, specular, specular, 1}, glow, power);
    return m;
}

float turn(const V_Key& less, const V_Key& more) {
    return (more.getState() != 0 ? kTurnPerFrame : 0) - (less.getState() != 0 ? kTurnPerFrame : 0);
}

void view(int argc, char** argv) {
    const examples::Options options = examples::parseOptions(argc, argv, kUsage);
    const std::string data = platform::appPath() + "/example_data/";
    const std::string file = options.files.empty() ? data + "gem.x" : options.files[0];
    const std::string fileName = std::filesystem::path(file).filename().string();

    // The window, the input object that reads it, and what its events do.
    platform::Window form("Kelpa mesh viewer");
    VIF input;
    bool running = true;
    form.onMouseDown = [&](i16 button, i16, float, float) { input.setMouseButton(button); };
    form.onQueryUnload = [&](i16&, i16) { running = false; };
    std::array<V_Key, kBindings> keys;
    for (int k = 0; k < kBindings; ++k)
        keys[k].setKey(kKeyCodes[k]);

    // The core on that window: depth, lighting, specular highlights, sprites and a font.
    Tarn core;
    core.AutoDxInit(form, kWidth, kHeight, vbFalse, vbTrue);
    core.set3DSystem(vbTrue, vbTrue, vbTrue);
    core.canSpecular(vbTrue);
    core.setSprite();
    form.show();
    platform::Label label;
    label.font->name = "DejaVu Sans";
    core.setFont(form, label, 11);
    // Stage 0: the texel times the lit colour, and the alpha of the material alone, so that a
    // translucent material shows through whatever texture is bound.
    d3d::Device& device = *core.getDDD();
    device.SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_MODULATE);
    device.SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_TEXTURE);
    device.SetTextureStageState(0, d3d::TSS_COLORARG2, d3d::TA_DIFFUSE);
    device.SetTextureStageState(0, d3d::TSS_ALPHAOP, d3d::TOP_SELECTARG1);
    device.SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);

    // What is drawn. A file that cannot be loaded raises LoadError, which main reports.
    V_Mesh mesh, pane;
    mesh.loadMesh(core, file);
    pane.loadMesh(core, data + "pane.x");
    V_Tex skin, bare; // bare holds no texture: binding it unbinds stage 0
    skin.loadTex(core, data + "gem.bmp");
    const auto solid = material({0.85f, 0.85f, 0.85f, 1}, {}, 0.35f, 40);
    const std::shared_ptr<V_Mat> glass[kPanes] = {
        material({1.0f, 0.35f, 0.3f, 0.45f}, {0.25f, 0.05f, 0.05f, 0}, 0, 0),
        material({0.35f, 1.0f, 0.45f, 0.45f}, {0.05f, 0.2f, 0.05f, 0}, 0, 0),
        material({0.4f, 0.5f, 1.0f, 0.45f}, {0.05f, 0.05f, 0.25f, 0}, 0, 0),
    };

    // A warm directional key light from the upper left and a cool point light below right.
    auto sun = std::make_shared<V_Light>(), lamp = std::make_shared<V_Light>();
    sun->setDirectionalLight({0.6f, -0.7f, 0.5f}, {1, 0.95f, 0.85f, 1}, {0.25f, 0.25f, 0.3f, 1},
                             {1, 1, 1, 1}, 0, 0, 0);
    lamp->setPointLight({-2.5f, -1.5f, -2.5f}, 15, {0.3f, 0.45f, 1, 1}, {}, {0.4f, 0.5f, 1, 1}, 1,
                        0.15f, 0);
    sun->setSwitch(vbTrue);
    lamp->setSwitch(vbTrue);
    const std::vector<std::shared_ptr<V_Light>> lights = {sun, lamp};

    // SetCamera takes the view's height over its width as the projection's aspect, so the two
    // are handed over swapped: that keeps shapes in proportion on a window wider than tall.
    V_Std camera;
    camera.setVision({0, 1.6f, -5.2f}, {0, -0.1f, 0}, {0, 1, 0}, 0.8f, kHeight, kWidth, 0.5f, 50);

    d3d::Vector3 angle{-8, 20, 0};
    bool followMouse = false;
    for (long frame = 1; running; ++frame) {
        form.doEvents();
        input.checkKey(keys);
        input.checkMouse(form);
        if (keys[kEsc].getState() == 1) break;
        if (input.getMouseLeft() == 1) followMouse = !followMouse;
        if (followMouse) {
            angle.y = (input.getMouseX() - kWidth / 2) * kMouseTurn;
            angle.x = (input.getMousey() - kHeight / 2) * kMouseTurn;
        }
        angle.y += turn(keys[kLeft], keys[kRight]);
        angle.x += turn(keys[kDown], keys[kUp]);

        core.DisplayClear(kBackground);
        core.SceneBegin();
        camera.SetCamera(core);
        core.setAmbient(40, 40, 48);
        core.drawLight(lights);
        core.canAlpha(vbFalse, 0, d3d::CMP_ALWAYS);
        core.setTexture(skin);
        mesh.DrawMesh(core, solid, {0, 0, 0}, {1, 1, 1}, angle);
        // Queued in the same order every frame; the pass draws them farthest first, blended.
        core.setTexture(bare);
        for (int i = 0; i < kPanes; ++i) {
            const float a = degToRad(static_cast<float>(frame) * kPaneStepPerFrame + i * 120.0f);
            pane.DrawMesh(core, glass[i],
                          {kPaneCircle * std::sin(a), 0.2f, kPaneCircle * std::cos(a)},
                          {1.1f, 1.1f, 1.1f}, {0, 0, 0}, vbTrue);
        }
        core.canAlpha(vbTrue, 0, d3d::CMP_ALWAYS);
        core.drawAlphaProcessing(camera.getPosition());
        core.SceneEnd();

        core.SpriteBegin();
        core.checkFPS();
        char status[160];
        std::snprintf(status, sizeof status, "%d fps   %d faces   %d vertices   %d lights   %s",
                      core.getFPS(), core.getNumDrawFace(), core.getNumDrawVertex(),
                      core.getNumDrawLight(), fileName.c_str());
        core.drawText(status, colorXrgb(225, 235, 250), Rect{10, 8, kWidth - 10, 30});
        core.drawText(followMouse
                          ? "the mouse turns it; click to let go   Esc ends"
                          : "arrow keys turn it; click to turn it with the mouse   Esc ends",
                      colorXrgb(150, 170, 200), Rect{10, kHeight - 26, kWidth - 10, kHeight - 4});
        core.SpriteEnd();
        core.Flip();
        if (frame == options.frames) running = false;
    }
    if (!options.shot.empty()) examples::saveShot(core, options.shot);
}

} // namespace

int main(int argc, char** argv) {
    return kelpa::examples::run("mesh_viewer", [&] { view(argc, argv); });
}
