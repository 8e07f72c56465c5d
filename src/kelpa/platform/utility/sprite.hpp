#pragma once
// Screen-space sprite drawer: texel colour and alpha times the colour, blended over the frame.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/device.hpp>

namespace kelpa::d3d {

class KELPA_API Sprite {
  public:
    explicit Sprite(DeviceRef device) : device_(std::move(device)) {}
    void Begin();
    void End();
    // Null pointers take the defaults: whole texture, no scaling, centre and translation 0.
    // Inline, so that a scaled or turned sprite costs one call into the device.
    void Draw(const TextureRef& texture, const Rect* src, const Vec2* scaling, const Vec2* center,
              float rotation, const Vec2* translation, Color color) {
        if (!texture) raisePlatform(hrInvalidCall, "sprite Draw without a texture");
        SpriteTransform xf;
        if (scaling) xf.scaling = *scaling;
        if (center) xf.center = *center;
        xf.rotation = rotation;
        if (translation) xf.translation = *translation;
        device_->drawSprite(texture, src ? *src : wholeOf(*texture), xf, color);
    }
    // Draw of `src` with no scaling, centre or rotation, its top-left corner at (x, y).
    void DrawPlain(const TextureRef& texture, const Rect& src, float x, float y, Color color) {
        if (!texture) raisePlatform(hrInvalidCall, "sprite Draw without a texture");
        device_->drawPlainSprite(texture, src, x, y, color);
    }

  private:
    static Rect wholeOf(const Texture& t) {
        return {0, 0, static_cast<int32_t>(t.width()), static_cast<int32_t>(t.height())};
    }
    DeviceRef device_;
};
using SpriteRef = std::shared_ptr<Sprite>;

} // namespace kelpa::d3d
