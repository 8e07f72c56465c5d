# The platform this build is for: web under emscripten, desktop otherwise.
if(EMSCRIPTEN)
  set(KELPA_PLATFORM web)
  set(KELPA_OTHER_PLATFORM desktop)
else()
  set(KELPA_PLATFORM desktop)
  set(KELPA_OTHER_PLATFORM web)
endif()

# kelpa_layer(<target> <folder> [LINKS <layer>...] [PACKAGES <imported target>...]
#             [EXCLUDE <file>...] [INTERNAL <header>...])
# compiles the folder's .cpp files once, as the object library <target>_objects, and makes of
# them the static library <target>, linked to the layers below it that it names; the layers test
# holds every #include to the table of which folders each layer may include: its own, common's,
# and those of every layer it reaches through LINKS. The layer libraries are this tree's own (the
# program, the tests and the benchmarks link them); callers get the same objects as one library,
# libkelpa (kelpa_add_core).
#
# The headers named after INTERNAL are the layer's private implementation, included only by the
# core's own sources (and its tests): they are not installed, and their declarations carry no
# KELPA_API. Every other header of the folder is the core's interface.
function(kelpa_layer target folder)
  cmake_parse_arguments(L "" "" "LINKS;PACKAGES;EXCLUDE;INTERNAL" ${ARGN})
  if(folder STREQUAL "app")
    set(dir ${PROJECT_SOURCE_DIR}/app)
  else()
    set(dir ${PROJECT_SOURCE_DIR}/src/kelpa/${folder})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  # What differs between the desktop and the browser lives in files of each platform's own,
  # NAME_desktop.cpp and NAME_web.cpp; a build takes its platform's.
  foreach(source ${sources})
    if(source MATCHES "_${KELPA_OTHER_PLATFORM}\\.cpp$")
      list(REMOVE_ITEM sources ${source})
    endif()
  endforeach()
  foreach(name ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${name})
  endforeach()
  foreach(name ${L_INTERNAL})
    if(NOT EXISTS ${dir}/${name})
      message(FATAL_ERROR "kelpa_layer(${target}): INTERNAL names ${name}, which ${folder}/ does not hold")
    endif()
  endforeach()

  add_library(${target}_objects OBJECT ${sources})
  add_library(${target} STATIC $<TARGET_OBJECTS:${target}_objects>)
  # The core's headers are spelt <kelpa/layer/file.hpp> here as by callers; the program's own
  # as "app/file.hpp". Generated headers (<kelpa/version.hpp>) sit in the build tree.
  foreach(t ${target}_objects ${target})
    if(folder STREQUAL "app")
      target_include_directories(${t} PUBLIC ${PROJECT_SOURCE_DIR})
    else()
      target_include_directories(${t} PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
                                             $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>)
    endif()
    target_compile_features(${t} PUBLIC cxx_std_20) # the headers need it, here and outside
  endforeach()
  # Built to go into a shared library as well: hidden unless KELPA_API marks them, and
  # position-independent when that library is shared.
  set_target_properties(${target}_objects PROPERTIES CXX_VISIBILITY_PRESET hidden
                        POSITION_INDEPENDENT_CODE ${BUILD_SHARED_LIBS})
  target_link_libraries(${target}_objects PUBLIC ${L_LINKS} PRIVATE ${L_PACKAGES})
  target_link_libraries(${target} PUBLIC ${L_LINKS} PRIVATE ${L_PACKAGES})

  set(reach ${folder})
  foreach(below ${L_LINKS})
    get_property(theirs GLOBAL PROPERTY KELPA_REACH_${below})
    list(APPEND reach ${theirs})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY KELPA_REACH_${target} ${reach})
  if(NOT PROJECT_IS_TOP_LEVEL)
    # In a parent project only what libkelpa needs is built.
    set_target_properties(${target}_objects ${target} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  set_property(GLOBAL APPEND PROPERTY KELPA_LAYERS ${target})
  set_property(GLOBAL PROPERTY KELPA_FOLDER_${target} ${folder})
  set_property(GLOBAL PROPERTY KELPA_PACKAGES_${target} ${L_PACKAGES})
  set_property(GLOBAL PROPERTY KELPA_INTERNAL_${target} ${L_INTERNAL})
endfunction()

# Writes <build>/layers.txt, one line per layer: its folder, then the folders it may include.
function(kelpa_write_layer_table)
  get_property(layers GLOBAL PROPERTY KELPA_LAYERS)
  set(table "")
  foreach(layer ${layers})
    get_property(folder GLOBAL PROPERTY KELPA_FOLDER_${layer})
    get_property(reach GLOBAL PROPERTY KELPA_REACH_${layer})
    list(JOIN reach " " reach_text)
    string(APPEND table "${folder}: ${reach_text}\n")
  endforeach()
  file(WRITE ${PROJECT_BINARY_DIR}/layers.txt "${table}")
endfunction()

# The core's layers, bottom first: every layer but the program's.
function(kelpa_core_layers out)
  get_property(layers GLOBAL PROPERTY KELPA_LAYERS)
  list(REMOVE_ITEM layers kelpa_app)
  set(${out} ${layers} PARENT_SCOPE)
endfunction()

# The core's interface headers of a layer, as absolute paths: its folder's headers but the
# internal ones.
function(kelpa_public_headers layer out)
  get_property(folder GLOBAL PROPERTY KELPA_FOLDER_${layer})
  get_property(internal GLOBAL PROPERTY KELPA_INTERNAL_${layer})
  set(dir ${PROJECT_SOURCE_DIR}/src/kelpa/${folder})
  file(GLOB headers CONFIGURE_DEPENDS ${dir}/*.hpp)
  foreach(name ${internal})
    list(REMOVE_ITEM headers ${dir}/${name})
  endforeach()
  set(${out} ${headers} PARENT_SCOPE)
endfunction()

# kelpa_add_core(): the core as callers take it, the library kelpa_core (Kelpa::core; the file
# libkelpa.a, or libkelpa.so.0 with BUILD_SHARED_LIBS): the objects of every core layer, the
# system packages under them, the headers and C++20.
function(kelpa_add_core)
  kelpa_core_layers(layers)
  set(objects "")
  set(packages "")
  foreach(layer ${layers})
    list(APPEND objects $<TARGET_OBJECTS:${layer}_objects>)
    get_property(routes GLOBAL PROPERTY KELPA_ROUTE_OBJECTS_${layer}) # cmake/vector_routes.cmake
    foreach(route ${routes})
      list(APPEND objects $<TARGET_OBJECTS:${route}>)
    endforeach()
    get_property(theirs GLOBAL PROPERTY KELPA_PACKAGES_${layer})
    list(APPEND packages ${theirs})
  endforeach()
  list(REMOVE_DUPLICATES packages)
  add_library(kelpa_core ${objects})
  target_include_directories(kelpa_core PUBLIC $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
                             $<BUILD_INTERFACE:${PROJECT_BINARY_DIR}/include>
                             $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_features(kelpa_core PUBLIC cxx_std_20)
  target_link_libraries(kelpa_core PRIVATE ${packages})
  set_target_properties(kelpa_core PROPERTIES OUTPUT_NAME kelpa EXPORT_NAME core
                        VERSION ${PROJECT_VERSION} SOVERSION ${PROJECT_VERSION_MAJOR}
                        CXX_VISIBILITY_PRESET hidden)
  add_library(Kelpa::core ALIAS kelpa_core)
endfunction()
