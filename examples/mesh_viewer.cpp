// A mesh viewer on the Kelpa core: loads a .x file with the materials it gives and the textures
// they name (found beside the file), lights it with two lights, frames the camera to the mesh's
// bounds and turns the mesh about its middle with the arrow keys, or with the mouse after a
// click. Three translucent panes circle it through the farthest-first pass; the frame rate and
// the draw counters are written over the picture. A file without materials is drawn in the
// viewer's own grey with its own bitmap.
//   mesh_viewer [FILE.x] [--frames N] [--shot FILE.png]   (default: example_data/gem.x)
#include "example_support.hpp"
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/input/v_key.hpp>
#include <kelpa/input/vif.hpp>
#include <kelpa/platform/os/frame_loop.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/utility/d3dx.hpp>
#include <kelpa/platform/utility/d3dx_math.hpp>
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_mat.hpp>
#include <kelpa/scene/v_mesh.hpp>
#include <kelpa/scene/v_std.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <algorithm>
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
// Sizes in the mesh's radius (half its bounding box's diagonal): the circle of the panes about
// its middle, their scale, the camera's distance and the point light's place and reach.
constexpr float kPaneCircle = 1.4f;
constexpr float kPaneScale = 0.5f;
constexpr float kFieldOfView = 0.8f; // radians, up and down
constexpr float kFrameMargin = 1.15f;
constexpr d3d::Vector3 kLampAt{-1.7f, -1.0f, -1.7f};
constexpr float kLampRange = 10;
constexpr float kLampFalloff = 0.22f; // linear attenuation, per radius
constexpr int kPanes = 3;
constexpr Color kBackground = colorXrgb(14, 22, 38);

std::shared_ptr<V_Mat> material(const d3d::ColorValue& colour, const d3d::ColorValue& glow,
                                float specular, float power) {
    auto m = std::make_shared<V_Mat>();
    m->setMaterial(colour, colour, {specular, specular, specular, 1}, glow, power);
    return m;
}

// What one subset is drawn with: its material, and the texture the material names (null: none).
struct Look {
    std::shared_ptr<V_Mat> material;
    d3d::TextureRef texture;
};

// The materials of the file as the device takes them, each with the texture it names. A
// texture is looked for beside the file: by the path the file gives, then by its name alone
// (exporters write their own folders, in either spelling). One that cannot be loaded is said on
// stderr, and its subsets are drawn untextured. Where the file names no texture at all, every
// material takes the viewer's own bitmap.
std::vector<Look> looksOf(const d3d::MeshData& data, const std::filesystem::path& folder,
                          const d3d::TextureRef& own) {
    std::vector<d3d::TextureRef> textures;
    for (const std::string& written : data.textures) {
        std::string relative = written;
        std::replace(relative.begin(), relative.end(), '\\', '/');
        const std::filesystem::path name = std::filesystem::path(relative).filename();
        std::filesystem::path found = folder / name;
        if (std::filesystem::path(relative).is_relative() &&
            std::filesystem::exists(folder / relative))
            found = folder / relative;
        try {
            textures.push_back(d3d::textureFromImageFile(found.string(), 0, 0));
        } catch (const std::exception& e) {
            std::fprintf(stderr, "mesh_viewer: texture %s not loaded: %s\n", written.c_str(),
                         e.what());
            textures.push_back(nullptr);
        }
    }
    std::vector<Look> looks;
    for (const d3d::MeshMaterial& m : data.materials) {
        auto material = std::make_shared<V_Mat>();
        // A file's material has no ambient colour of its own: the diffuse one stands in.
        material->setMaterial(m.diffuse, m.diffuse, m.specular, m.emissive, m.power);
        looks.push_back({material, m.texture < textures.size() ? textures[m.texture]
                                   : textures.empty()          ? own
                                                               : nullptr});
    }
    return looks;
}

// The middle of the mesh's bounding box and half its diagonal (never 0).
struct Bounds {
    d3d::Vector3 centre;
    float radius = 1;
};
Bounds boundsOf(const d3d::MeshData& data) {
    if (data.vertices.empty()) return {};
    d3d::Vector3 lo = data.vertices[0].position, hi = lo;
    for (const d3d::MeshVertex& v : data.vertices) {
        lo = {std::min(lo.x, v.position.x), std::min(lo.y, v.position.y),
              std::min(lo.z, v.position.z)};
        hi = {std::max(hi.x, v.position.x), std::max(hi.y, v.position.y),
              std::max(hi.z, v.position.z)};
    }
    const double dx = double(hi.x) - lo.x, dy = double(hi.y) - lo.y, dz = double(hi.z) - lo.z;
    const auto half = static_cast<float>(std::sqrt(dx * dx + dy * dy + dz * dz) / 2);
    return {{static_cast<float>((double(lo.x) + hi.x) / 2),
             static_cast<float>((double(lo.y) + hi.y) / 2),
             static_cast<float>((double(lo.z) + hi.z) / 2)},
            half > 0 && std::isfinite(half) ? half : 1.0f};
}

d3d::Vector3 along(const d3d::Vector3& from, const d3d::Vector3& way, float by) {
    return {from.x + way.x * by, from.y + way.y * by, from.z + way.z * by};
}

float turn(const V_Key& less, const V_Key& more) {
    return (more.getState() != 0 ? kTurnPerFrame : 0) - (less.getState() != 0 ? kTurnPerFrame : 0);
}

// What the viewer holds while it runs, in the order it is set up (and, backwards, let go).
struct Viewer {
    examples::Options options;
    std::string data, file, fileName;
    platform::Window form{"Kelpa mesh viewer"};
    VIF input;
    bool running = true;
    std::array<V_Key, kBindings> keys;
    Tarn core;
    platform::Label label;
    d3d::Device* devicePointer = nullptr;
    V_Mesh mesh, pane;
    V_Tex skin, bare; // bare holds no texture: binding it unbinds stage 0
    std::shared_ptr<V_Mat> solid;
    std::vector<Look> looks;
    Look own;
    Bounds bounds;
    std::shared_ptr<V_Mat> glass[kPanes];
    std::vector<std::shared_ptr<V_Light>> lights;
    V_Std camera;
    d3d::Vector3 angle{-8, 20, 0};
    bool followMouse = false;
    long frame = 0;

    void setUp();
    void drawFrame();
};

void Viewer::setUp() {
    // The window, the input object that reads it, and what its events do.
    form.onMouseDown = [this](i16 button, i16, float, float) { input.setMouseButton(button); };
    form.onQueryUnload = [this](i16&, i16) { running = false; };
    for (int k = 0; k < kBindings; ++k)
        keys[k].setKey(kKeyCodes[k]);

    // The core on that window: depth, lighting, specular highlights, sprites and a font.
    core.AutoDxInit(form, kWidth, kHeight, vbFalse, vbTrue);
    core.set3DSystem(vbTrue, vbTrue, vbTrue);
    core.canSpecular(vbTrue);
    core.setSprite();
    form.show();
    label.font->name = "DejaVu Sans";
    core.setFont(form, label, 11);
    // Stage 0: the texel times the lit colour, and the alpha of the material alone, so that a
    // translucent material shows through whatever texture is bound.
    devicePointer = core.getDDD().get();
    d3d::Device& device = *devicePointer;
    device.SetTextureStageState(0, d3d::TSS_COLOROP, d3d::TOP_MODULATE);
    device.SetTextureStageState(0, d3d::TSS_COLORARG1, d3d::TA_TEXTURE);
    device.SetTextureStageState(0, d3d::TSS_COLORARG2, d3d::TA_DIFFUSE);
    device.SetTextureStageState(0, d3d::TSS_ALPHAOP, d3d::TOP_SELECTARG1);
    device.SetTextureStageState(0, d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE);

    // What is drawn. A file that cannot be loaded raises LoadError, which main reports.
    mesh.loadMesh(core, file);
    pane.loadMesh(core, data + "pane.x");
    skin.loadTex(core, data + "gem.bmp");
    solid = material({0.85f, 0.85f, 0.85f, 1}, {}, 0.35f, 40);
    const d3d::MeshData& model = mesh.mesh->data();
    looks = looksOf(model, std::filesystem::path(file).parent_path(), skin.getTex());
    own = Look{solid, model.textures.empty() ? skin.getTex() : nullptr};
    bounds = boundsOf(model);
    const float r = bounds.radius;
    glass[0] = material({1.0f, 0.35f, 0.3f, 0.45f}, {0.25f, 0.05f, 0.05f, 0}, 0, 0);
    glass[1] = material({0.35f, 1.0f, 0.45f, 0.45f}, {0.05f, 0.2f, 0.05f, 0}, 0, 0);
    glass[2] = material({0.4f, 0.5f, 1.0f, 0.45f}, {0.05f, 0.05f, 0.25f, 0}, 0, 0);

    // A warm directional key light from the upper left and a cool point light below right.
    auto sun = std::make_shared<V_Light>(), lamp = std::make_shared<V_Light>();
    sun->setDirectionalLight({0.6f, -0.7f, 0.5f}, {1, 0.95f, 0.85f, 1}, {0.25f, 0.25f, 0.3f, 1},
                             {1, 1, 1, 1}, 0, 0, 0);
    lamp->setPointLight(along(bounds.centre, kLampAt, r), kLampRange * r, {0.3f, 0.45f, 1, 1}, {},
                        {0.4f, 0.5f, 1, 1}, 1, kLampFalloff / r, 0);
    sun->setSwitch(vbTrue);
    lamp->setSwitch(vbTrue);
    lights = {sun, lamp};

    // SetCamera takes the view's height over its width as the projection's aspect, so the two
    // are handed over swapped: that keeps shapes in proportion on a window wider than tall.
    // Far enough back that the bounding sphere fills the height with a margin, a little above.
    const float distance = kFrameMargin * r / std::tan(kFieldOfView / 2);
    const d3d::Vector3 back{0, 0.3f, -1};
    const float backLength = std::sqrt(back.y * back.y + back.z * back.z);
    camera.setVision(along(bounds.centre, back, distance / backLength), bounds.centre, {0, 1, 0},
                     kFieldOfView, kHeight, kWidth, std::max(distance - 2 * r, distance / 100),
                     distance + 2 * r);
}

void Viewer::drawFrame() {
    ++frame;
    d3d::Device& device = *devicePointer;
    const float r = bounds.radius;
    form.doEvents();
    input.checkKey(keys);
    input.checkMouse(form);
    if (keys[kEsc].getState() == 1) {
        running = false;
        return;
    }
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
    // Turned about its middle, each subset with its own look.
    device.SetTransform(
        d3d::TS_WORLD,
        d3d::matrixMultiply(
            d3d::matrixTranslation(-bounds.centre.x, -bounds.centre.y, -bounds.centre.z),
            meshWorldMatrix(bounds.centre, {1, 1, 1}, angle)));
    for (uint32_t i = 0; i < mesh.mesh->subsetCount(); ++i) {
        const uint32_t id = mesh.mesh->subsetId(i);
        const Look& look = id < looks.size() ? looks[id] : own;
        device.SetMaterial(look.material->getMaterial());
        device.SetTexture(0, look.texture);
        mesh.mesh->DrawSubset(device, id);
    }
    core.addNumDrawVertex(to32(mesh.mesh->GetNumVertices()));
    core.addNumDrawFace(to32(mesh.mesh->GetNumFaces()));
    // Queued in the same order every frame; the pass draws them farthest first, blended.
    core.setTexture(bare);
    for (int i = 0; i < kPanes; ++i) {
        const float a = degToRad(static_cast<float>(frame) * kPaneStepPerFrame + i * 120.0f);
        pane.DrawMesh(core, glass[i],
                      along(bounds.centre, {std::sin(a), 0.1f, std::cos(a)}, kPaneCircle * r),
                      {kPaneScale * r, kPaneScale * r, kPaneScale * r}, {0, 0, 0}, vbTrue);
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
    core.drawText(followMouse ? "the mouse turns it; click to let go   Esc ends"
                              : "arrow keys turn it; click to turn it with the mouse   Esc ends",
                  colorXrgb(150, 170, 200), Rect{10, kHeight - 26, kWidth - 10, kHeight - 4});
    core.SpriteEnd();
    core.Flip();
    if (frame == options.frames) running = false;
}

void view(int argc, char** argv) {
    // On the heap: in the browser the frames run after this function has returned.
    auto v = std::make_shared<Viewer>();
    v->options = examples::parseOptions(argc, argv, kUsage);
    v->data = platform::appPath() + "/example_data/";
    v->file = v->options.files.empty() ? v->data + "gem.x" : v->options.files[0];
    v->fileName = std::filesystem::path(v->file).filename().string();
    v->setUp();
    platform::runFrames({.running = [v] { return v->running; },
                         .due = [v] { return v->core.flipDue(); },
                         .frame = [v] { v->drawFrame(); },
                         .finish =
                             [v] {
                                 if (!v->options.shot.empty())
                                     examples::saveShot(v->core, v->options.shot);
                             }});
}

} // namespace

int main(int argc, char** argv) {
    return kelpa::examples::run("mesh_viewer", [&] { view(argc, argv); });
}
