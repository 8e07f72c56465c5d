# The system packages under the core, found through pkg-config as imported targets:
# PkgConfig::KELPA_SDL2, PkgConfig::KELPA_SDL2_IMAGE, PkgConfig::KELPA_SDL2_TTF, PkgConfig::KELPA_JPEG,
# PkgConfig::KELPA_PNG, PkgConfig::KELPA_ZLIB, PkgConfig::KELPA_FONTCONFIG and PkgConfig::KELPA_X11. This build includes it, and so does
# KelpaConfig.cmake, installed beside it, for every program that finds the core; the names carry our prefix so that a program's own
# lookups of the same packages neither meet nor change them.
# Leaves the modules it could not find in KELPA_MISSING_PACKAGES.
set(KELPA_MISSING_PACKAGES "")
find_package(PkgConfig QUIET)
if(NOT PKG_CONFIG_FOUND)
  set(KELPA_MISSING_PACKAGES pkg-config)
  return()
endif()

macro(kelpa_find_modules prefix)
  if(NOT TARGET PkgConfig::${prefix})
    pkg_check_modules(${prefix} QUIET IMPORTED_TARGET ${ARGN})
    if(NOT ${prefix}_FOUND)
      list(APPEND KELPA_MISSING_PACKAGES ${ARGN})
    endif()
  endif()
endmacro()

kelpa_find_modules(KELPA_SDL2 sdl2)
kelpa_find_modules(KELPA_SDL2_IMAGE SDL2_image)
kelpa_find_modules(KELPA_SDL2_TTF SDL2_ttf)
kelpa_find_modules(KELPA_JPEG libjpeg)
kelpa_find_modules(KELPA_PNG libpng)
kelpa_find_modules(KELPA_ZLIB zlib)
# The desktop's window system and font lookup; the browser has its page and packaged fonts.
if(NOT EMSCRIPTEN)
  kelpa_find_modules(KELPA_FONTCONFIG fontconfig)
  kelpa_find_modules(KELPA_X11 x11)
endif()
