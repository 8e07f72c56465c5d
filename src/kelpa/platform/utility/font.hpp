#pragma once
// Text drawer built from a font handle: the face is found through fontconfig, glyphs are
// rasterised once with SDL2_ttf into a coverage cache and blended into the back buffer.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/device.hpp>
#include <kelpa/platform/os/gdi.hpp>

#include <memory>
#include <string_view>

namespace kelpa::d3d {

inline constexpr uint32_t DT_LEFT = 0, DT_TOP = 0;

class KELPA_API Font {
  public:
    // Fails with a platform error when the handle is unknown or no face can be opened.
    Font(DeviceRef device, platform::GdiHandle fontHandle);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Draws UTF-8 text laid out from the rectangle's top-left corner, without wrapping,
    // clipped to the rectangle. Returns the height of the text drawn.
    int32_t DrawText(std::string_view text, const Rect& rect, uint32_t format, Color color);

    const platform::FontObject& attributes() const;
    int32_t pixelHeight() const; // the size in pixels at 96 dots per inch

  private:
    struct Impl;
    DeviceRef device_;
    std::unique_ptr<Impl> impl_;
};
using FontRef = std::shared_ptr<Font>;

} // namespace kelpa::d3d
