# Vector routes: code for an instruction set sits in files of its own, named <name>_<route>.cpp
# in a layer's folder, and is built here, never by #pragma or function attributes.
#
# kelpa_vector_route(<layer> <route> [PROCESSORS <regex>] [FLAGS <flag>...])
# takes the layer's files *_<route>.cpp out of its own sources and builds them into it as an
# object library of their own with the route's flags, where CMAKE_SYSTEM_PROCESSOR matches
# PROCESSORS (any processor without it); the layer then sees KELPA_ROUTE_<ROUTE>=1. Their
# kernels land in namespace `native` (vector_route.hpp).
#
# With KELPA_EMULATED_ROUTES on, the same files are built once more with no flags of their
# own, against SIMDe (-DKELPA_EMULATED_ROUTE), their kernels in namespace `emulated`: they run
# on any processor, so that the tests hold every route to its slow twin everywhere. The layer
# then sees KELPA_EMULATED_ROUTES=1. Any kernel added to a route's files is emulated with it.
#
# KELPA_ROUTE_OPTIONS, where set, goes to every route's objects besides, and
# KELPA_EMULATED_ROUTE_OPTIONS to the emulated ones.
function(kelpa_vector_route layer route)
  cmake_parse_arguments(R "" "PROCESSORS" "FLAGS" ${ARGN})
  get_target_property(sources ${layer}_objects SOURCES)
  set(files ${sources})
  list(FILTER files INCLUDE REGEX "_${route}\\.cpp$")
  if(NOT files)
    message(FATAL_ERROR "kelpa_vector_route: ${layer} has no files *_${route}.cpp")
  endif()
  list(FILTER sources EXCLUDE REGEX "_${route}\\.cpp$")
  set_target_properties(${layer}_objects PROPERTIES SOURCES "${sources}")
  string(TOUPPER ${route} upper)

  if(NOT R_PROCESSORS OR CMAKE_SYSTEM_PROCESSOR MATCHES "${R_PROCESSORS}")
    kelpa_route_objects(${layer} ${layer}_${route} "${files}" "${R_FLAGS}")
    target_compile_definitions(${layer}_objects PRIVATE KELPA_ROUTE_${upper}=1)
    if(R_FLAGS)
      # Built for instructions beyond the processor's baseline: checked for code that other
      # files could pick up (tests/CMakeLists.txt).
      set_property(GLOBAL APPEND PROPERTY KELPA_WIDE_ROUTE_OBJECTS ${layer}_${route})
    endif()
  endif()
  if(KELPA_EMULATED_ROUTES)
    # The compilers note that vectors wider than the baseline, passed by value between
    # internal functions, would change an ABI, and clang that a loop SIMDe asks it to
    # vectorise was not. Neither matters here.
    kelpa_route_objects(${layer} ${layer}_${route}_emulated "${files}"
      "-DKELPA_EMULATED_ROUTE;-DSIMDE_ENABLE_NATIVE_ALIASES;-Wno-psabi;$<$<CXX_COMPILER_ID:Clang>:-Wno-pass-failed>;${KELPA_EMULATED_ROUTE_OPTIONS}")
    target_include_directories(${layer}_${route}_emulated SYSTEM PRIVATE ${KELPA_SIMDE_INCLUDE_DIR})
    target_compile_definitions(${layer}_objects PRIVATE KELPA_EMULATED_ROUTES=1)
  endif()
endfunction()

# Builds `files` as object library `name` as the layer's own objects are built (kelpa_layer):
# its headers, links, options and definitions, hidden unless KELPA_API marks them. The objects
# go into the layer's library and into the core's (kelpa_add_core).
function(kelpa_route_objects layer name files options)
  add_library(${name} OBJECT ${files})
  target_compile_options(${name} PRIVATE ${options} ${KELPA_ROUTE_OPTIONS})
  get_target_property(links ${layer}_objects LINK_LIBRARIES)
  target_link_libraries(${name} PRIVATE ${links})
  target_include_directories(${name} PRIVATE
    $<TARGET_PROPERTY:${layer}_objects,INCLUDE_DIRECTORIES>)
  target_compile_options(${name} PRIVATE $<TARGET_PROPERTY:${layer}_objects,COMPILE_OPTIONS>)
  target_compile_definitions(${name} PRIVATE
    $<TARGET_PROPERTY:${layer}_objects,COMPILE_DEFINITIONS>)
  target_compile_features(${name} PRIVATE cxx_std_20)
  set_target_properties(${name} PROPERTIES CXX_VISIBILITY_PRESET hidden
                        POSITION_INDEPENDENT_CODE ${BUILD_SHARED_LIBS})
  if(NOT PROJECT_IS_TOP_LEVEL)
    set_target_properties(${name} PROPERTIES EXCLUDE_FROM_ALL TRUE)
  endif()
  target_sources(${layer} PRIVATE $<TARGET_OBJECTS:${name}>)
  set_property(GLOBAL APPEND PROPERTY KELPA_ROUTE_OBJECTS_${layer} ${name})
endfunction()
