// Feeds arbitrary bytes to the .x reader: it must fail with hrInvalidData or return a mesh
// whose indices all point at its vertices.
#include <kelpa/common/errors.hpp>
#include <kelpa/platform/xfile/xfile.hpp>

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        const kelpa::d3d::MeshData m = kelpa::d3d::parseXFile({data, size});
        if (m.indices.size() != 3 * m.attributes.size()) __builtin_trap();
        for (uint32_t i : m.indices)
            if (i >= m.vertices.size()) __builtin_trap();
    } catch (const kelpa::RuntimeError& e) {
        if (e.number() != kelpa::hrInvalidData) __builtin_trap();
    }
    return 0;
}
