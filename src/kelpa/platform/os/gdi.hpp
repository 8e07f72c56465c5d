#pragma once
// The little of a GDI that the text set-up needs: font objects shared by reference, font
// handles made from their attributes, and device contexts with a selected font.
#include <cstdint>
#include <kelpa/common/export.hpp>
#include <memory>
#include <string>

namespace kelpa::platform {

// A font object as a window's font property holds it; shared, not copied.
struct FontObject {
    std::string name;
    int32_t charset = 0;
    int32_t weight = 400;
    double size = 8.25; // points
    bool italic = false, underline = false, strikethrough = false;
    bool bold() const { return weight >= 600; }
    void setBold(bool b) { weight = b ? 700 : 400; }
    friend bool operator==(const FontObject&, const FontObject&) = default;
};
using FontObjectRef = std::shared_ptr<FontObject>;

using GdiHandle = uint32_t;
inline constexpr uint32_t OBJ_FONT = 6;

// A font handle holds a snapshot of the attributes at the time it was made.
KELPA_API GdiHandle createFontHandle(const FontObject& f);
// The attributes behind a handle; false when the handle is unknown.
KELPA_API bool fontFromHandle(GdiHandle h, FontObject& out);

KELPA_API GdiHandle createDeviceContext();
KELPA_API void selectFont(GdiHandle dc, GdiHandle font);
// The object of that type selected into the context, 0 when there is none.
KELPA_API GdiHandle GetCurrentObject(GdiHandle dc, uint32_t type);

} // namespace kelpa::platform
