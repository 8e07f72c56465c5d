// Stand-in until the .x reader is merged; delete this file then.
#include "common/platform/xfile.hpp"

#include "common/errors.hpp"

namespace kelpa::d3d {

MeshData parseXFile(std::span<const uint8_t>) {
    raisePlatform(hrFail, "no .x reader in this build");
}
MeshData loadXFile(const std::string&) {
    raisePlatform(hrFail, "no .x reader in this build");
}

} // namespace kelpa::d3d
