# What `cmake --install` puts under its prefix: libkelpa (static, or shared with its SONAME),
# the core's interface headers under include/kelpa/ in their folders (so that
# <kelpa/graphics/tarn.hpp> resolves as it does here) with the umbrella <kelpa/kelpa.hpp> and the
# generated <kelpa/version.hpp>, the CMake package Kelpa (lib/cmake/Kelpa), kelpa.pc for
# pkg-config, and under share/doc/kelpa the guide to the core and the examples' sources. A
# layer's internal headers, the program and the built examples are not part of it.
include(CMakePackageConfigHelpers)

kelpa_core_layers(core_layers)
set(KELPA_COMPONENTS "")
foreach(layer ${core_layers})
  get_property(folder GLOBAL PROPERTY KELPA_FOLDER_${layer})
  kelpa_public_headers(${layer} headers)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelpa/${folder} COMPONENT dev)
  string(REGEX REPLACE "^kelpa_" "" name ${layer})
  list(APPEND KELPA_COMPONENTS ${name})
endforeach()
install(FILES ${PROJECT_SOURCE_DIR}/src/kelpa/kelpa.hpp ${PROJECT_BINARY_DIR}/include/kelpa/version.hpp
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelpa COMPONENT dev)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kelpa)
install(TARGETS kelpa_core EXPORT KelpaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev NAMELINK_COMPONENT dev
        RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT dev)
install(EXPORT KelpaTargets NAMESPACE Kelpa:: DESTINATION ${package_dir} COMPONENT dev)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KelpaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KelpaConfig.cmake INSTALL_DESTINATION ${package_dir})
configure_file(${PROJECT_SOURCE_DIR}/cmake/KelpaConfigVersion.cmake.in
  ${PROJECT_BINARY_DIR}/KelpaConfigVersion.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/KelpaConfig.cmake ${PROJECT_BINARY_DIR}/KelpaConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/KelpaDependencies.cmake
        DESTINATION ${package_dir} COMPONENT dev)

# pkg-config: a static libkelpa needs the system packages on every link, so they are public
# requirements; a shared one brings them itself. A sanitised build's library needs the
# sanitiser runtimes wherever it is linked.
set(KELPA_PC_REQUIRES "sdl2 SDL2_image SDL2_ttf libjpeg libpng zlib fontconfig x11")
if(BUILD_SHARED_LIBS)
  set(KELPA_PC_REQUIRES_FIELD "Requires.private")
else()
  set(KELPA_PC_REQUIRES_FIELD "Requires")
endif()
set(KELPA_PC_LIBS "-lkelpa")
if(KELPA_SANITIZE)
  string(APPEND KELPA_PC_LIBS " ${KELPA_SANITIZE_LINK_FLAGS}")
endif()
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KELPA_PC_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" KELPA_PC_PREFIX "${KELPA_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelpa.pc.in ${PROJECT_BINARY_DIR}/kelpa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelpa.pc DESTINATION ${pc_dir} COMPONENT dev)

# The guide and the examples' sources with their data and a CMake project of their own, to read
# and to build from.
configure_file(${PROJECT_SOURCE_DIR}/cmake/examples.cmake.in ${PROJECT_BINARY_DIR}/examples.cmake @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/examples.cmake DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        RENAME CMakeLists.txt COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/docs/core.md DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT dev)
install(FILES ${PROJECT_SOURCE_DIR}/examples/mesh_viewer.cpp ${PROJECT_SOURCE_DIR}/examples/sprite_demo.cpp
              ${PROJECT_SOURCE_DIR}/examples/example_support.hpp
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples COMPONENT dev)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/data/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples/data
        COMPONENT dev)
