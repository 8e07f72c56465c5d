/*
 * Keeps fonts and device contexts in two process-wide tables and hands out numbers that stand for
 * their entries. A font handle encodes a position in its table, so entries must not be removed or
 * reordered while handles are in use.
 */
#include <kelpa/platform/os/gdi.hpp>

#include <map>
#include <vector>

namespace kelpa::platform {
namespace {

std::vector<FontObject>& fonts() {
    static std::vector<FontObject> f;
    return f;
}
std::map<GdiHandle, GdiHandle>& contexts() {
    static std::map<GdiHandle, GdiHandle> c;
    return c;
}
constexpr GdiHandle kFontBase = 0x0A000000, kDcBase = 0x01000000;

} // namespace

GdiHandle createFontHandle(const FontObject& f) {
    // The same attributes give the same handle, so repeated set-ups do not grow the table.
    auto& all = fonts();
    for (std::size_t i = 0; i < all.size(); ++i)
        if (all[i] == f) return kFontBase + static_cast<GdiHandle>(i) + 1;
    all.push_back(f);
    return kFontBase + static_cast<GdiHandle>(all.size());
}

bool fontFromHandle(GdiHandle h, FontObject& out) {
    auto& all = fonts();
    // With two fonts stored, only 0x0A000001 and 0x0A000002 pass; zero and context handles fail,
    // leaving `out` untouched.
    if (h <= kFontBase || h > kFontBase + all.size()) return false;
    out = all[h - kFontBase - 1];
    return true;
}

GdiHandle createDeviceContext() {
    auto& c = contexts();
    // Contexts are not erased, so the count always yields an unused number.
    const GdiHandle h = kDcBase + static_cast<GdiHandle>(c.size()) + 1;
    c[h] = 0;
    return h;
}

void selectFont(GdiHandle dc, GdiHandle font) {
    auto it = contexts().find(dc);
    // An unknown context is ignored.
    if (it != contexts().end()) it->second = font;
}

GdiHandle GetCurrentObject(GdiHandle dc, uint32_t type) {
    if (type != OBJ_FONT) return 0;
    auto it = contexts().find(dc);
    return it == contexts().end() ? 0 : it->second;
}

} // namespace kelpa::platform
