# What `cmake --install` puts under its prefix: the core's layers as static libraries, their
# headers under include/kelpa/ in their folders (so that <kelpa/graphics/tarn.hpp> resolves as it
# does here), the CMake package Kelpa (lib/cmake/Kelpa) and kelpa.pc for pkg-config. The program and
# the examples are not part of it.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

get_property(core_layers GLOBAL PROPERTY KELPA_LAYERS)
list(REMOVE_ITEM core_layers kelpa_app)

foreach(layer ${core_layers})
  string(REGEX REPLACE "^kelpa_" "" name ${layer})
  set_target_properties(${layer} PROPERTIES EXPORT_NAME ${name})
  get_property(folder GLOBAL PROPERTY KELPA_FOLDER_${layer})
  file(GLOB headers CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/src/kelpa/${folder}/*.hpp)
  install(FILES ${headers} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kelpa/${folder})
endforeach()
set_target_properties(kelpa_core PROPERTIES EXPORT_NAME core)

set(package_dir ${CMAKE_INSTALL_LIBDIR}/cmake/Kelpa)
install(TARGETS ${core_layers} kelpa_core EXPORT KelpaTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT KelpaTargets NAMESPACE Kelpa:: DESTINATION ${package_dir})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/KelpaConfig.cmake.in
  ${PROJECT_BINARY_DIR}/KelpaConfig.cmake INSTALL_DESTINATION ${package_dir})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/KelpaConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/KelpaConfig.cmake ${PROJECT_BINARY_DIR}/KelpaConfigVersion.cmake
              ${PROJECT_SOURCE_DIR}/cmake/KelpaDependencies.cmake
        DESTINATION ${package_dir})

# pkg-config: static libraries only, so every layer is named, the top one first, and the
# system packages are public requirements rather than private ones. A sanitised build's
# libraries need the sanitiser runtimes wherever they are linked.
set(KELPA_PC_LIBS "")
foreach(layer ${core_layers})
  string(PREPEND KELPA_PC_LIBS "-l${layer} ")
endforeach()
if(KELPA_SANITIZE)
  string(APPEND KELPA_PC_LIBS "${KELPA_SANITIZE_LINK_FLAGS}")
endif()
string(STRIP "${KELPA_PC_LIBS}" KELPA_PC_LIBS)
set(pc_dir ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
file(RELATIVE_PATH KELPA_PC_PREFIX /prefix/${pc_dir} /prefix)
string(REGEX REPLACE "/$" "" KELPA_PC_PREFIX "${KELPA_PC_PREFIX}")
configure_file(${PROJECT_SOURCE_DIR}/cmake/kelpa.pc.in ${PROJECT_BINARY_DIR}/kelpa.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kelpa.pc DESTINATION ${pc_dir})
