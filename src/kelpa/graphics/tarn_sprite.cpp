/*
 * Makes the sprite object for ddd; without ddx it raises errObjectMissing.
 */
#include <kelpa/graphics/tarn.hpp>

namespace kelpa {

void Tarn::setSprite() {
    if (!ddx) raise(errObjectMissing);
    sprite = ddx->CreateSprite(ddd);
}

} // namespace kelpa
