#pragma once
// Holds one texture loaded from an image file, and can keep the device's current render
// target and depth-stencil surface. The graphics core is handed in, never held.
#include <kelpa/platform/device/surface.hpp>

#include <string>

namespace kelpa {

class Tarn;

class V_Tex {
  public:
    // A shared reference to the held texture; callers that keep it copy it.
    const d3d::TextureRef& getTex() const { return texture; }
    d3d::SurfaceRef getBackB() const { return backBuffer; }
    d3d::SurfaceRef getStencilB() const { return stencilBuffer; }
    // A file that cannot be loaded shows "Unfound: " and the path, then ends the program.
    void setTex(Tarn& refTarn, const std::string& path);
    void setBackBuffer(Tarn& refTarn);

  private:
    d3d::TextureRef texture;
    d3d::SurfaceRef backBuffer;
    d3d::SurfaceRef stencilBuffer;
};

} // namespace kelpa
