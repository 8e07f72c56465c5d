#include "app/field.hpp"

namespace kelpa {

void Field::Set_3D() {
    Core.canSpecular(vbTrue);
    Core.canAlpha(vbTrue, 0, d3d::CMP_ALWAYS);
    ViewPort = Core.getDDD()->GetViewport();
    Core.getDDD()->SetViewport(ViewPort); // written back unchanged; ViewPort keeps the copy
    Core.setAmbient(30, 30, 30);
    Camera.SetCamera(Core);
    Core.drawLight(Lights);
}

} // namespace kelpa
