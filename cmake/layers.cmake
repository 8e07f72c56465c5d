# kelpa_layer(<target> <folder> [LINKS <layer>...] [PACKAGES <imported target>...]
#             [EXCLUDE <file>...])
# makes a static library of the folder's .cpp files, linked to the layers below it that it
# names, and records which folders its files may include: its own, common's, and those of every
# layer it reaches through LINKS.
function(kelpa_layer target folder)
  cmake_parse_arguments(L "" "" "LINKS;PACKAGES;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${folder}/*.cpp)
  foreach(name ${L_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${folder}/${name})
  endforeach()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC
    $<BUILD_INTERFACE:${CMAKE_SOURCE_DIR}> $<INSTALL_INTERFACE:include/kelpa>)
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
  file(WRITE ${CMAKE_BINARY_DIR}/layers.txt "${table}")
endfunction()
