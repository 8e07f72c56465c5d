#pragma once
// The graphics core: the one object through which the program reaches the device and the
// utility object. Resources and input do not hold it; they are handed it for each call.
#include <kelpa/common/color.hpp>
#include <kelpa/common/export.hpp>
#include <kelpa/common/numeric.hpp>
#include <kelpa/graphics/vmodule.hpp>
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/os/window.hpp>
#include <kelpa/platform/utility/d3dx.hpp>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace kelpa {

// The scene classes sit above the graphics core and are handed it for every call; the core's
// operations that read them are defined with them, in scene/tarn_draw.cpp and
// scene/tarn_scene.cpp.
class V_Tex;
class V_Mat;
class V_Light;

struct AlphaEntry {
    std::shared_ptr<V_Mat> mat;
    d3d::Vector3 translation, scaling, angle;
    d3d::TextureRef tex;
    d3d::MeshRef mesh;
};

// The frame-rate statistics: frames are counted in the clock's whole seconds.
struct FrameRate {
    float lastSecond = 0; // clock value at which a new whole second was last seen
    i16 frameCount = 0;   // frames counted since then, not counting the one that saw it
    i16 fps = 0;          // frameCount as it stood when the latest new second was seen
    i32 runTime = 0;      // new whole seconds seen
};

// Counts one frame at clock value t and returns fps. A count that would overflow fails and
// changes nothing.
KELPA_API i16 countFrame(FrameRate& rate, float t);

class KELPA_API Tarn {
  public:
    // Display and device creation.
    void AutoDxInit(platform::Window& ref, i16 Width, i16 Height, Flag FullScreen,
                    Flag UseHardware);
    i16 getRunTime();
    i16 getFPS();
    i32 getNumDrawLight() const { return numDrawLight; }
    i32 getNumDrawVertex() const { return numDrawVertex; }
    i32 getNumDrawFace() const { return numDrawFace; }
    d3d::DeviceRef getDDD() const { return ddd; }
    d3d::D3DXRef getDDX() const { return ddx; }
    i16 getHeight() const { return height; }
    i16 getWidth() const { return width; }
    void setForm(platform::Window& ref) { form = &ref; }
    void addNumDrawVertex(i32 res) { numDrawVertex = add32(numDrawVertex, res); }
    void addNumDrawFace(i32 res) { numDrawFace = add32(numDrawFace, res); }
    void setDisplay(i16 Width, i16 Height, Flag FullScreen, Flag UseHardware);
    void setSprite();
    // The ambient light that lit materials reflect: red, green and blue each in 0 to 255 (the
    // program's 30, 30, 30 is a dim grey), sent packed with alpha 255.
    void setAmbient(i16 red, i16 green, i16 blue);
    // The same in the units materials and lights take: each channel 0 to 1 (clamped), rounded
    // to 0..255; alpha is not used: setAmbient({1, 0.5f, 0, 1}) is setAmbient(255, 128, 0).
    void setAmbient(const d3d::ColorValue& colour);
    // Floating-point channels to the 0..255 form would truncate 0.2f to 0 and light nothing:
    // they do not compile. Pass a d3d::ColorValue for 0..1 units.
    template <class R, class G, class B>
    requires(std::is_floating_point_v<R> || std::is_floating_point_v<G> ||
             std::is_floating_point_v<B>) void setAmbient(R red, G green, B blue) = delete;
    void SceneBegin();
    void SceneEnd();
    void SpriteBegin();
    void SpriteEnd();
    void Flip();
    // Whether Flip would present without waiting: 0.01 s have passed since the last present
    // (or the clock restarted at midnight). Frame loops that may not wait ask it first.
    bool flipDue();
    void DisplayClear(Color color = 0);
    void drawSprBsc(V_Tex& refTex, const Vec2& Place, const Rect& area, Color color = 0xFFFFFFFF);
    void drawSprAdv(V_Tex& refTex, Vec2& Place, const Rect& area, Vec2& center, const Vec2& scaling,
                    float DegAng = 0, Color color = 0xFFFFFFFF);
    void drawSprAbs(V_Tex& refTex, const Vec2& Place, const Rect& area, Vec2& center,
                    const Vec2& scaling, float DegAng = 0, Color color = 0xFFFFFFFF);
    void createDx8Graphic();
    void set3DSystem(Flag gouraud, Flag solid, Flag lighting);
    void canSpecular(Flag mode);
    void canAlpha(Flag mode, i16 ref, i32 D3DCMP_function);
    void setTexture(V_Tex& tex);
    i16 checkFPS();
    void setFont(platform::Window& refForm, platform::Label& bas, i16 size, Flag Bold = vbFalse,
                 Flag Italic = vbFalse, Flag Underline = vbFalse);
    void drawText(std::string_view str, Color color, const Rect& area);
    void alphaProcessing(const d3d::MeshRef& refMesh, const std::shared_ptr<V_Mat>& refMat,
                         const d3d::TextureRef& refTex, const d3d::Vector3& translation,
                         const d3d::Vector3& scaling, const d3d::Vector3& angle);
    void drawAlphaProcessing(const d3d::Vector3& position);
    // Every element must hold a light; an empty one fails the call.
    void drawLight(const std::vector<std::shared_ptr<V_Light>>& Light);
    void setFog(Flag enable, std::string_view mode = "Linear", i16 r = 0, i16 g = 0, i16 b = 0,
                float startOrExp = 0, float endFog = 1);
    static i32 FtoDW(float f);

  private:
    // What the core holds, in declaration order. Callers reach it only through the operations
    // above: the device and the utility object through getDDD and getDDX, the counters through
    // their getters.
    std::shared_ptr<d3d::DirectX8> dx;
    d3d::Direct3DRef d3d;
    d3d::D3DXRef ddx;
    d3d::DeviceRef ddd;
    d3d::DisplayMode displayMode;
    d3d::PresentParameters presentParams;
    d3d::SpriteRef sprite;
    d3d::FontRef font;
    platform::Window* form = nullptr;
    i16 width = 0;
    i16 height = 0;
    Flag fullScreen = vbFalse;
    Flag useHardware = vbFalse;
    d3d::Matrix worldMatrix;
    FrameRate frameRate;
    i32 numDrawVertex = 0;
    i32 numDrawFace = 0;
    i32 numDrawLight = 0;
    std::vector<AlphaEntry> alphaQueue;
    i16 alphaCount = 0;
    float lastFlip = 0;

    d3d::Device& device() const; // fails when there is no device yet
};

} // namespace kelpa
