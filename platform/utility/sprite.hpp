#pragma once
// Screen-space sprite drawer: texel colour and alpha times the colour, blended over the frame.
#include "platform/device/device.hpp"

namespace kelpa::d3d {

class Sprite {
  public:
    explicit Sprite(DeviceRef device) : device_(std::move(device)) {}
    void Begin();
    void End();
    // Null pointers take the defaults: whole texture, no scaling, centre and translation 0.
    void Draw(const TextureRef& texture, const Rect* src, const Vec2* scaling, const Vec2* center,
              float rotation, const Vec2* translation, Color color);

  private:
    DeviceRef device_;
};
using SpriteRef = std::shared_ptr<Sprite>;

} // namespace kelpa::d3d
