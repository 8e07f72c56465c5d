#pragma once
// The main window: owns every other object of the program and runs the frame loop.
#include "app/mis_data.hpp"
#include <kelpa/common/numeric.hpp>
#include <kelpa/graphics/tarn.hpp>
#include <kelpa/input/v_key.hpp>
#include <kelpa/input/vif.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/scene/v_light.hpp>
#include <kelpa/scene/v_std.hpp>
#include <kelpa/scene/v_tex.hpp>

#include <string>

namespace kelpa {

inline constexpr const char* kFieldTitle = "Code:Kelpa [Product.001 | Ambrel]";
// The client area in pixels: start-up sizes the window and the back buffer to it, and the
// bullets, the caption and the status line are laid out in it.
inline constexpr i16 kClientWidth = 800, kClientHeight = 600;

// Whether a bullet has left the client area: at the right and bottom edges as soon as its
// corner reaches them, at the left and top only once the whole sprite is outside.
inline bool outsideClientArea(const MisData& m) {
    constexpr float right = kClientWidth, bottom = kClientHeight, before = -kMisSize;
    return m.X >= right || m.X <= before || m.Y >= bottom || m.Y <= before;
}

// The label's template font: every text the program draws takes its face and character set.
platform::FontObject templateFont();

class Field {
  public:
    Field();
    Field(const Field&) = delete;
    Field& operator=(const Field&) = delete;

    // Start-up and the frame loop; they return only by ending the program.
    void NewGame();
    void Game_Main();
    void Frame(); // one pass of the frame loop
    void Draw_Pre();
    void Draw_2D();
    void Draw_3D();
    // Prepares specular light, alpha, the viewport, ambient light, the camera and the light for
    // a 3D scene. The frame loop does not call it.
    void Set_3D();

    // The window's event handlers.
    void Form_Load();
    void Form_MouseDown(i16 Button, i16 Shift, float X, float Y);
    void Form_QueryUnload(i16& Cancel, i16 UnloadMode);
    void Form_Unload(i16& Cancel);

    // The bullet table.
    void Order_Mis(const i16& No, const float& X, const float& Y, const float& VecX,
                   const float& VecY, i16 r, i16 g, i16 b);
    void Act_Mis();
    void init();
    void Draw_Mis();

    // The pattern emitter.
    void Make_Mis();

    // The caption and the status line.
    void Draw_Case();
    void Draw_System();

    // The window itself and its one label; the SDL window opens on first use.
    platform::Window Form{kFieldTitle};
    platform::Label tmpFont;

    Tarn Core; // the graphics core; creates nothing until it is brought up
    VIF Input;
    V_Tex MisTex;
    VbArray<V_Key, 3> Keys;
    V_Std Camera;
    std::vector<std::shared_ptr<V_Light>> Lights =
        std::vector<std::shared_ptr<V_Light>>(1); // empty
    d3d::Viewport ViewPort;
    Flag Running = vbFalse;

    VbArray<MisData, kMisSlots> Mis;

    float MisStep = 0;
    i16 MisTimer = 0;
    Flag MisStop = vbFalse;
    float MisAngle = 0;
    i16 MisNo = 0;
    VbArray<float, 10> ColR, ColG, ColB;

    std::string CaseText;
    i16 CaseTimer = 0;
    i16 CaseAlpha = 0;
};

} // namespace kelpa
