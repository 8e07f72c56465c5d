#include <kelpa/graphics/tarn.hpp>

#include <kelpa/scene/v_tex.hpp>

// Tarn's operations that read a texture holder live with the holder, so that the graphics
// core below knows nothing of the scene classes.
namespace kelpa {

namespace {
// A float read by itself. Callers often store a place's two coordinates one by one just before
// the call, and a single wide load of both (which the compiler would otherwise make) waits
// until those stores have left for the cache.
inline float alone(const float& v) {
    float r = v;
#if defined(__x86_64__)
    asm("" : "+x"(r));
#endif
    return r;
}
} // namespace

void Tarn::drawSprBsc(V_Tex& refTex, const Vec2& Place, const Rect& area, Color color) {
    if (!sprite) raise(errObjectMissing);
    const d3d::TextureRef& tex = refTex.getTex(); // no count traffic per sprite
    sprite->DrawPlain(tex, area, alone(Place.x), alone(Place.y), color);
}

void Tarn::drawSprAdv(V_Tex& refTex, Vec2& Place, const Rect& area, Vec2& center,
                      const Vec2& scaling, float DegAng, Color color) {
    if (!sprite) raise(errObjectMissing);
    // Move back by half the growth, so the scaled sprite keeps the unscaled one's centre.
    const i32 w = sub32(area.right, area.left);
    Place.x = f32(Place.x - (static_cast<double>(scaling.x) - 1) * w * 0.5);
    const i32 h = sub32(area.bottom, area.top);
    Place.y = f32(Place.y - (static_cast<double>(scaling.y) - 1) * h * 0.5);
    // From here on it is drawSprAbs at the moved place.
    drawSprAbs(refTex, Place, area, center, scaling, DegAng, color);
}

void Tarn::drawSprAbs(V_Tex& refTex, const Vec2& Place, const Rect& area, Vec2& center,
                      const Vec2& scaling, float DegAng, Color color) {
    if (!sprite) raise(errObjectMissing);
    center.x = f32(static_cast<double>(center.x) * scaling.x);
    center.y = f32(static_cast<double>(center.y) * scaling.y);
    const d3d::TextureRef tex = refTex.getTex();
    const float rotation = degToRad(f32(-static_cast<double>(DegAng)));
    sprite->Draw(tex, &area, &scaling, &center, rotation, &Place, color);
}

void Tarn::setTexture(V_Tex& tex) {
    d3d::TextureRef t = tex.getTex();
    device().SetTexture(0, std::move(t));
}

} // namespace kelpa
