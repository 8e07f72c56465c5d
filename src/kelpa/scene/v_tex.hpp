#pragma once
// Holds one texture loaded from an image file, and can keep the device's current render
// target and depth-stencil surface. The graphics core is handed in, never held.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/surface.hpp>

#include <string>

namespace kelpa {

class Tarn;

class KELPA_API V_Tex {
  public:
    // A shared reference to the held texture; callers that keep it copy it.
    const d3d::TextureRef& getTex() const { return texture; }
    d3d::SurfaceRef getBackB() const { return backBuffer; }
    d3d::SurfaceRef getStencilB() const { return stencilBuffer; }
    // Loads an image file (BMP, PNG, JPEG, Targa; at most 4096 x 4096) with a full mip chain;
    // pure black texels become transparent. A file that cannot be loaded raises LoadError,
    // with the path and the reason, and leaves the texture held before.
    void loadTex(Tarn& refTarn, const std::string& path);
    // The program's load: the same, but a file that cannot be loaded shows "Unfound: " and the
    // path (stderr also gets the reason), then ends the program with status 1 (EndProgram).
    void setTex(Tarn& refTarn, const std::string& path);
    void setBackBuffer(Tarn& refTarn);

  private:
    d3d::TextureRef texture;
    d3d::SurfaceRef backBuffer;
    d3d::SurfaceRef stencilBuffer;
};

} // namespace kelpa
