/*
 * Brings up the device, texture, keys and font once, then hands over to a frame loop that an
 * EndProgram exception ends. Each frame polls window events and input, clears the target, runs an
 * empty 3D pass inside the scene, and works on the bullets between SpriteBegin and SpriteEnd
 * before it flips.
 */
#include "app/field.hpp"

#include <kelpa/platform/os/frame_loop.hpp>
#include <kelpa/platform/os/services.hpp>

namespace kelpa {

void Field::NewGame() {
    // This has to come first: the texture, the sprite drawer and the stage states below are all
    // set up through Core.
    Core.AutoDxInit(Form, kClientWidth, kClientHeight, vbFalse, vbTrue);
    Core.set3DSystem(vbTrue, vbTrue, vbTrue);
    MisTex.setTex(Core, platform::appPath() + "/Library/Tex_Mis.bmp");
    Keys(0).setKey(27); // Esc
    Keys(1).setKey(38); // Up
    Keys(2).setKey(40); // Down
    Core.setSprite();
    Form.show();
    Core.setFont(Form, tmpFont, 20, vbTrue, vbFalse, vbFalse);

    // Stage 0 for anything drawn through the device: texel times vertex colour, alpha from
    // the vertex alone. The sprite drawer keeps its own settings.
    const struct {
        uint32_t type, value;
    } stage0[] = {
        {d3d::TSS_COLOROP, d3d::TOP_MODULATE}, {d3d::TSS_COLORARG1, d3d::TA_TEXTURE},
        {d3d::TSS_COLORARG2, d3d::TA_DIFFUSE}, {d3d::TSS_ALPHAOP, d3d::TOP_SELECTARG1},
        {d3d::TSS_ALPHAARG1, d3d::TA_DIFFUSE}, {d3d::TSS_ALPHAARG2, d3d::TA_CURRENT},
    };
    for (const auto& s : stage0)
        Core.getDDD()->SetTextureStageState(0, s.type, s.value);

    // Must be set before Game_Main, because the loop tests it through its running callback.
    Running = vbTrue;
    Game_Main();
}

void Field::Game_Main() {
    platform::Random& rnd = platform::random();
    rnd.reseed();
    MisStop = vbFalse;
    MisStep = f32(static_cast<double>(rnd.next()) * 100.0);
    // Were the loop to end, the program would end with it.
    platform::runFrames({.running = [this] { return Running != vbFalse; },
                         .due = [this] { return Core.flipDue(); },
                         .frame = [this] { Frame(); },
                         .finish = [] { throw EndProgram{0}; }});
}

void Field::Frame() {
    Draw_Pre();
    Core.DisplayClear(colorArgb(0, 0, 0, 0));
    Core.SceneBegin();
    Draw_3D();
    Core.SceneEnd();
    Core.SpriteBegin();
    Draw_2D();
    Core.SpriteEnd();
    Core.Flip();
}

void Field::Draw_Pre() {
    Form.doEvents();
    Input.checkKey(std::span<V_Key>(Keys.begin(), Keys.end()));
    Input.checkMouse(Form);
}

// The table is drawn before it is fed and moved, so a bullet ordered in this frame can appear in
// the next one at the earliest.
void Field::Draw_2D() {
    Core.checkFPS();
    Draw_Mis();
    Make_Mis();
    Act_Mis();
    Draw_Case();
}

void Field::Draw_3D() {}

void Field::Form_Load() {}

void Field::Form_MouseDown(i16 Button, i16, float, float) {
    Input.setMouseButton(Button);
}

void Field::Form_QueryUnload(i16&, i16) {
    throw EndProgram{0};
}

void Field::Form_Unload(i16&) {
    throw EndProgram{0};
}

} // namespace kelpa
