#pragma once
// The one way the .x reader fails: hrInvalidData, with what is wrong.
#include <kelpa/common/errors.hpp>

#include <string>
#include <string_view>

namespace kelpa::d3d::xfile {

[[noreturn]] inline void bad(std::string_view what) {
    raisePlatform(hrInvalidData, ".x: " + std::string(what));
}

} // namespace kelpa::d3d::xfile
