# <kelpa/version.hpp>, from the project's version, in the build tree's include/ (on every
# layer's include path) and installed beside the other headers.
configure_file(${CMAKE_CURRENT_LIST_DIR}/version.hpp.in ${PROJECT_BINARY_DIR}/include/kelpa/version.hpp
               @ONLY)
