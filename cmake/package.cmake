# `cpack -G DEB` in the build folder makes libkelpa-dev: everything `cmake --install` puts under
# /usr (the library, headers, CMake package, kelpa.pc, the guide and the examples' sources),
# depending on the Debian packages a program built against the core needs: the development
# packages of the system libraries under it, and pkg-config, through which the CMake package
# finds them. The fonts the text path looks for are recommended.
set(CPACK_PACKAGE_NAME libkelpa-dev)
set(CPACK_PACKAGE_VENDOR "Kelpa")
set(CPACK_PACKAGE_CONTACT "Kelpa developers <kelpa@localhost>")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "Kelpa graphics core: a fixed-function 3D API over a software device (C++20)")
set(CPACK_PACKAGE_DESCRIPTION
    "The Kelpa graphics core as a C++20 library with its headers, its CMake package (find_package(Kelpa)) and its pkg-config file (kelpa), with a guide and two example programs' sources in /usr/share/doc/kelpa.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES OFF)
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_PACKAGE_NAME libkelpa-dev)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libsdl2-dev, libsdl2-image-dev, libsdl2-ttf-dev, libjpeg-dev, libpng-dev, zlib1g-dev, libfontconfig-dev, libx11-dev, pkgconf | pkg-config")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "cmake, g++, fonts-ipafont-mincho, xfonts-base")
if(BUILD_SHARED_LIBS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
endif()
include(CPack)
