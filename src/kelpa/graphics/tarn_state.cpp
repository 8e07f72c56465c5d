/*
 * Turns choices of shading, alpha, ambient light and fog into render states written straight to
 * the device. The choices are not kept here, so they last until another call writes the same
 * states.
 */
#include <kelpa/graphics/tarn.hpp>

#include <kelpa/common/portable.hpp>

#include <algorithm>

namespace kelpa {

void Tarn::set3DSystem(Flag gouraud, Flag solid, Flag lighting) {
    d3d::Device& d = device();
    d.SetRenderState(d3d::RS_SHADEMODE, gouraud != 0 ? d3d::SHADE_GOURAUD : d3d::SHADE_FLAT);
    d.SetRenderState(d3d::RS_FILLMODE, solid != 0 ? d3d::FILL_SOLID : d3d::FILL_WIREFRAME);
    // The world matrix is never written, so this hands the device all zeros; every mesh draw
    // sets its own world transform first.
    d.SetTransform(d3d::TS_WORLD, worldMatrix);
    d.SetRenderState(d3d::RS_CULLMODE, d3d::CULL_CCW);
    d.SetRenderState(d3d::RS_ZWRITEENABLE, widenFlag(vbTrue));
    d.SetRenderState(d3d::RS_ZENABLE, d3d::ZB_TRUE);
    d.SetRenderState(d3d::RS_LIGHTING, widenFlag(lighting));
}

void Tarn::canSpecular(Flag mode) {
    device().SetRenderState(d3d::RS_SPECULARENABLE, widenFlag(mode));
}

// One flag drives both the alpha test and blending, so neither can be switched alone here. The
// blend factors are written even when mode is off; with blending disabled they have no effect.
void Tarn::canAlpha(Flag mode, i16 ref, i32 D3DCMP_function) {
    d3d::Device& d = device();
    d.SetRenderState(d3d::RS_ALPHATESTENABLE, widenFlag(mode));
    d.SetRenderState(d3d::RS_ALPHABLENDENABLE, widenFlag(mode));
    d.SetRenderState(d3d::RS_ALPHAREF, widen16(ref));
    d.SetRenderState(d3d::RS_ALPHAFUNC, static_cast<uint32_t>(D3DCMP_function));
    d.SetRenderState(d3d::RS_SRCBLEND, d3d::BLEND_SRCALPHA);
    d.SetRenderState(d3d::RS_DESTBLEND, d3d::BLEND_INVSRCALPHA);
}

void Tarn::setAmbient(i16 red, i16 green, i16 blue) {
    device().SetRenderState(d3d::RS_AMBIENT, colorXrgb(red, green, blue));
}

void Tarn::setAmbient(const d3d::ColorValue& colour) {
    // Clamping comes before the 16-bit conversion, so a channel stays within 0 to 255: 1.5 becomes
    // 1.0 and gives 255, -0.2 gives 0.
    auto channel = [](float c) { return cint16(std::clamp(double{c}, 0.0, 1.0) * 255.0); };
    setAmbient(channel(colour.r), channel(colour.g), channel(colour.b));
}

void Tarn::setFog(Flag enable, std::string_view mode, i16 r, i16 g, i16 b, float startOrExp,
                  float endFog) {
    if (enable == vbFalse) {
        device().SetRenderState(d3d::RS_FOGENABLE, 0);
        return;
    }
    // A flag that is neither vbFalse nor vbTrue leaves the fog as it was.
    if (enable != vbTrue) return;
    d3d::Device& d = device();
    d.SetRenderState(d3d::RS_FOGENABLE, 1);
    d.SetRenderState(d3d::RS_RANGEFOGENABLE, 0);
    d.SetRenderState(d3d::RS_FOGCOLOR, colorXrgb(r, g, b));
    d.SetRenderState(d3d::RS_FOGTABLEMODE, d3d::FOG_NONE);
    // Render states are 32-bit words, so a float travels as its bits: 1.0f goes as 0x3F800000, not
    // as 1.
    const auto dw = [](float f) { return static_cast<uint32_t>(FtoDW(f)); };
    // Names match exactly, case included. An unknown name leaves fog on with the vertex mode set
    // earlier. The exponential modes take startOrExp as density and ignore endFog.
    if (mode == "Exp") {
        d.SetRenderState(d3d::RS_FOGVERTEXMODE, d3d::FOG_EXP);
        d.SetRenderState(d3d::RS_FOGDENSITY, dw(startOrExp));
    } else if (mode == "Exp2") {
        d.SetRenderState(d3d::RS_FOGVERTEXMODE, d3d::FOG_EXP2);
        d.SetRenderState(d3d::RS_FOGDENSITY, dw(startOrExp));
    } else if (mode == "Linear") {
        d.SetRenderState(d3d::RS_FOGVERTEXMODE, d3d::FOG_LINEAR);
        d.SetRenderState(d3d::RS_FOGSTART, dw(startOrExp));
        d.SetRenderState(d3d::RS_FOGEND, dw(endFog));
    }
}

i32 Tarn::FtoDW(float f) {
    return bitCast<i32>(f);
}

} // namespace kelpa
