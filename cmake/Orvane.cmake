# Helpers that let each subsystem folder declare itself without touching shared files.

# orvane_add_library(<target> DIR <folder> [DEPS <targets...>] [PRIVATE_DEPS <targets...>])
# Every .cpp below <folder> (recursively) goes into one static library.
#
# DEPS are the Orvane libraries (orvane_model, orvane_platform_fs, ...) and third-party targets that
# the library's own headers expose; PRIVATE_DEPS are those only its sources use (a third-party
# library behind a layer's narrow interface belongs here, so its headers reach no other target).
#
# A library's headers are reachable only through its own include root, a folder in the build tree
# that holds a single link to <folder>: a target can include "platform/xml/XmlDocument.h" only if it
# links orvane_platform_xml, directly or through a library that declares it in DEPS. An include of
# a layer that was not declared fails to compile instead of quietly growing the dependency graph.
function(orvane_add_library target)
  cmake_parse_arguments(A "" "DIR" "DEPS;PRIVATE_DEPS" ${ARGN})
  get_filename_component(dir "${A_DIR}" ABSOLUTE)
  file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR}/OrvaneKit ${dir})
  if(rel STREQUAL "" OR rel MATCHES "^\\.\\.")
    message(FATAL_ERROR "orvane_add_library(${target}): DIR must be a folder below OrvaneKit/")
  endif()
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  get_filename_component(parent ${root}/${rel} DIRECTORY)
  file(MAKE_DIRECTORY ${parent})
  file(CREATE_LINK ${dir} ${root}/${rel} SYMBOLIC)

  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${dir}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${root})
    target_link_libraries(${target} PUBLIC ${A_DEPS} PRIVATE ${A_PRIVATE_DEPS})
    # A few files to a unit: the headers they share are parsed once per unit, not once per file.
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${ORVANE_UNITY_BATCH})
    # GCC takes a class of a file compiled inside a unit for a header's, and warns when its
    # members use the file's own types.
    target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
    if(ORVANE_FUZZ)
      # A fuzz build compiles only what some fuzz target links.
      set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
    endif()
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${root})
    target_link_libraries(${target} INTERFACE ${A_DEPS} ${A_PRIVATE_DEPS})
  endif()
endfunction()

# orvane_guard_icu()
# ICU is reached only through platform/core. Outside the platform layers, a folder of stand-ins that
# stops the compile comes before the system's ICU headers (which sit on the default include path),
# so `#include <unicode/...>` there fails instead of quietly working.
function(orvane_guard_icu)
  set(guard ${PROJECT_BINARY_DIR}/icu-guard)
  if(NOT EXISTS ${guard}/unicode)
    find_path(ORVANE_ICU_INCLUDE unicode/uchar.h REQUIRED)
    file(GLOB headers RELATIVE ${ORVANE_ICU_INCLUDE}/unicode ${ORVANE_ICU_INCLUDE}/unicode/*.h)
    foreach(header ${headers})
      file(WRITE ${guard}/unicode/${header}
        "#error \"ICU is reached only through platform/core; include its headers there, not here\"\n")
    endforeach()
  endif()
  include_directories(BEFORE ${guard})
endfunction()
