/*
 * Forwards a sprite's begin and end to its device, and refuses to create a sprite without one.
 */
#include <kelpa/platform/utility/sprite.hpp>

#include <kelpa/platform/utility/d3dx.hpp>

namespace kelpa::d3d {

void Sprite::Begin() {
    device_->spriteBegin();
}
void Sprite::End() {
    device_->spriteEnd();
}

SpriteRef D3DX::CreateSprite(const DeviceRef& device) {
    if (!device) raisePlatform(hrInvalidCall, "no device");
    return std::make_shared<Sprite>(device);
}

} // namespace kelpa::d3d
