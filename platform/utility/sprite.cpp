/*
 * Fills in the optional arguments of a sprite draw and passes the complete transform and source
 * rectangle to the device, which does the drawing and the begin and end work.
 */
#include "platform/utility/sprite.hpp"

#include "platform/utility/d3dx.hpp"

namespace kelpa::d3d {

void Sprite::Begin() {
    device_->spriteBegin();
}
void Sprite::End() {
    device_->spriteEnd();
}

void Sprite::Draw(const TextureRef& texture, const Rect* src, const Vec2* scaling,
                  const Vec2* center, float rotation, const Vec2* translation, Color color) {
    if (!texture) raisePlatform(hrInvalidCall, "sprite Draw without a texture");
    SpriteTransform xf;
    if (scaling) xf.scaling = *scaling;
    if (center) xf.center = *center;
    xf.rotation = rotation;
    if (translation) xf.translation = *translation;
    // Built even when src is given, so the texture must already have been checked for null.
    const Rect whole{0, 0, static_cast<int32_t>(texture->width()),
                     static_cast<int32_t>(texture->height())};
    device_->drawSprite(texture, src ? *src : whole, xf, color);
}

SpriteRef D3DX::CreateSprite(const DeviceRef& device) {
    if (!device) raisePlatform(hrInvalidCall, "no device");
    return std::make_shared<Sprite>(device);
}

} // namespace kelpa::d3d
