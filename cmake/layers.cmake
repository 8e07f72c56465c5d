# kelpa_layer(<target> <folder> [LINKS <layer>...] [PACKAGES <imported target>...]
#             [EXCLUDE <file>...])
# makes a static library of the folder's .cpp files, linked to the layers below it that it
# names, and records which folders its files may include: its own, common's, and those of every
# layer it reaches through LINKS.
function(kelpa_layer target folder)
  cmake_parse_arguments(L "" "" "LINKS;PACKAGES;EXCLUDE" ${ARGN})
  if(folder STREQUAL "app")
    set(dir ${PROJECT_SOURCE_DIR}/app)
  else()
    set(dir ${PROJECT_SOURCE_DIR}/src/kelpa/${folder})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  foreach(name ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${dir}/${name})
  endforeach()
  add_library(${target} STATIC ${sources})
  # The core's headers are spelt <kelpa/layer/file.hpp> here as by callers; the program's own
  # as "app/file.hpp".
  if(folder STREQUAL "app")
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  else()
    target_include_directories(${target} PUBLIC
      $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src> $<INSTALL_INTERFACE:include>)
  endif()
  target_link_libraries(${target} PUBLIC ${L_LINKS} PRIVATE ${L_PACKAGES})
  target_compile_features(${target} PUBLIC cxx_std_20) # the headers need it, here and outside

  set(reach ${folder})
  foreach(below ${L_LINKS})
    get_property(theirs GLOBAL PROPERTY KELPA_REACH_${below})
    list(APPEND reach ${theirs})
  endforeach()
  list(REMOVE_DUPLICATES reach)
  set_property(GLOBAL PROPERTY KELPA_REACH_${target} ${reach})
  set_property(GLOBAL APPEND PROPERTY KELPA_LAYERS ${target})
  set_property(GLOBAL PROPERTY KELPA_FOLDER_${target} ${folder})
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
