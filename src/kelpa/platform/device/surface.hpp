#pragma once
// Pixel stores of the software device. Colour surfaces hold packed ARGB words; the
// depth-stencil surface holds (depth24 << 8) | stencil8 words, depth 0xFFFFFF being 1.0.
//
// The back buffer keeps no alpha, whatever its format (X8R8G8B8, A8R8G8B8, or R8G8B8 held in
// words): every writer (clear, sprites, triangles, text) stores 0xFF in the top byte, and blending
// reads the destination's alpha as 1.
#include <kelpa/common/export.hpp>
#include <kelpa/platform/device/d3d_types.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <utility>
#include <vector>

namespace kelpa::d3d {

inline constexpr uint32_t kOpaque = 0xFF000000u; // the top byte of every back-buffer word

// Words row after row, pitch = width. A surface owns its words, or borrows memory that someone
// else owns (a window's framebuffer, so that presenting needs no copy); a copy always owns.
class KELPA_API Surface {
  public:
    uint32_t width = 0, height = 0;
    Format format = FMT_UNKNOWN;

    Surface() = default;
    Surface(uint32_t w, uint32_t h, Format f)
        : width(w), height(h), format(f), owned_(size_t{w} * h) {}
    // Takes `words` (w x h of them) as its own.
    static Surface fromWords(uint32_t w, uint32_t h, Format f, std::vector<uint32_t> words) {
        Surface s;
        s.width = w;
        s.height = h;
        s.format = f;
        s.owned_ = std::move(words);
        return s;
    }
    Surface(const Surface& o) : width(o.width), height(o.height), format(o.format) {
        owned_.assign(o.data(), o.data() + o.count());
    }
    Surface& operator=(const Surface& o) {
        if (this != &o) *this = Surface(o);
        return *this;
    }
    Surface(Surface&& o) noexcept = default;
    Surface& operator=(Surface&& o) noexcept = default;

    size_t count() const { return size_t{width} * height; }
    uint32_t* data() { return borrowed_ ? borrowed_ : owned_.data(); }
    const uint32_t* data() const { return borrowed_ ? borrowed_ : owned_.data(); }
    std::span<uint32_t> words() { return {data(), count()}; }
    std::span<const uint32_t> words() const { return {data(), count()}; }
    uint32_t* row(uint32_t y) { return data() + size_t{y} * width; }
    const uint32_t* row(uint32_t y) const { return data() + size_t{y} * width; }
    uint32_t at(uint32_t x, uint32_t y) const { return data()[size_t{y} * width + x]; }

    // Moves the words into `memory` (count() words that outlive the borrowing) and uses it.
    void borrow(uint32_t* memory) {
        std::copy(data(), data() + count(), memory);
        borrowed_ = memory;
        owned_ = {};
    }
    // Takes the words back into owned storage, before the borrowed memory goes away.
    void own() {
        if (!borrowed_) return;
        owned_.assign(borrowed_, borrowed_ + count());
        borrowed_ = nullptr;
    }
    bool isBorrowed() const { return borrowed_ != nullptr; }

  private:
    std::vector<uint32_t> owned_;
    uint32_t* borrowed_ = nullptr;
};

inline constexpr uint32_t kDepthMax = 0xFFFFFF;
constexpr uint32_t depthOf(uint32_t word) {
    return word >> 8;
}
constexpr uint32_t stencilOf(uint32_t word) {
    return word & 0xFF;
}

// A texture with its full mip chain, level 0 first. Always 32-bit ARGB.
struct Texture {
    std::vector<Surface> levels;
    uint32_t width() const { return levels.empty() ? 0 : levels[0].width; }
    uint32_t height() const { return levels.empty() ? 0 : levels[0].height; }
    uint32_t levelCount() const { return static_cast<uint32_t>(levels.size()); }
};

// Links the handles to a device's surfaces to the device: `land` lands the work the device
// still has pending for a surface. The device empties it when it goes.
struct SurfaceLink {
    std::function<void(const Surface&)> land;
};

// A counted reference to a surface, as GetRenderTarget and GetDepthStencilSurface hand them
// out. Reaching the words (`->`, `*`, get()) first lands whatever the device still has pending
// for the surface, so a holder sees every clear and draw made before it looks, and holding
// one costs the device nothing. A Surface& taken from it reflects the surface as of then: take
// it again after drawing or clearing.
class SurfaceRef {
  public:
    SurfaceRef() = default;
    SurfaceRef(std::nullptr_t) {}
    SurfaceRef(std::shared_ptr<Surface> surface, std::shared_ptr<const SurfaceLink> link)
        : surface_(std::move(surface)), link_(std::move(link)) {}

    Surface* get() const {
        if (surface_ && link_ && link_->land) link_->land(*surface_);
        return surface_.get();
    }
    Surface* operator->() const { return get(); }
    Surface& operator*() const { return *get(); }
    explicit operator bool() const { return surface_ != nullptr; }
    friend bool operator==(const SurfaceRef& a, const SurfaceRef& b) {
        return a.surface_ == b.surface_;
    }
    friend bool operator==(const SurfaceRef& a, std::nullptr_t) { return a.surface_ == nullptr; }

  private:
    std::shared_ptr<Surface> surface_;
    std::shared_ptr<const SurfaceLink> link_;
};
using TextureRef = std::shared_ptr<Texture>;

} // namespace kelpa::d3d
