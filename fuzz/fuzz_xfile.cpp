// Feeds arbitrary bytes to the .x reader: it must fail with hrInvalidData or return a mesh
// whose indices all point at its vertices. Each input is read twice, whole and through a buffer
// of a few bytes fed a byte at a time, and both must give the same mesh or both refuse, so that
// refills inside tokens and compressed blocks are held to what one read of the whole gives. (The
// reasons may differ: a larger buffer may inflate a later, corrupt block before the parser
// reaches an earlier fault.)
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/xfile/xfile.hpp>
#include <kelpa/platform/xfile/xfile_source.hpp>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace {

class Trickle final : public kelpa::d3d::xfile::Source {
  public:
    Trickle(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    size_t read(uint8_t* to, size_t n) override {
        n = std::min<size_t>({n, left_, 1});
        if (n > 0) std::memcpy(to, data_, n);
        data_ += n;
        left_ -= n;
        return n;
    }

  private:
    const uint8_t* data_;
    size_t left_;
};

// The mesh's shape, or that it was refused.
template <class Read> std::string outcome(Read read) {
    try {
        const kelpa::d3d::MeshData m = read();
        if (m.indices.size() != 3 * m.attributes.size()) __builtin_trap();
        for (uint32_t i : m.indices)
            if (i >= m.vertices.size()) __builtin_trap();
        std::string shape = std::to_string(m.vertices.size()) + " " +
                            std::to_string(m.indices.size()) + " " +
                            std::to_string(m.materials.size());
        for (const std::string& t : m.textures)
            shape += " " + t;
        return shape;
    } catch (const kelpa::RuntimeError& e) {
        if (e.number() != kelpa::hrInvalidData) __builtin_trap();
        return "refused";
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string whole = outcome([&] { return kelpa::d3d::parseXFile({data, size}); });
    const std::string small = outcome([&] {
        Trickle source(data, size);
        return kelpa::d3d::xfile::parseFrom(source, size, 7);
    });
    if (whole != small) __builtin_trap();
    return 0;
}
