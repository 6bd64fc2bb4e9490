# Helpers that let each subsystem folder declare itself without touching shared files.

# orvane_add_library(<target> DIR <folder> [DEPS <targets...>])
# Every .cpp below <folder> (recursively) goes into one static library.
function(orvane_add_library target)
  cmake_parse_arguments(A "" "DIR" "DEPS" ${ARGN})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${A_DIR}/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/OrvaneKit)
    target_link_libraries(${target} PUBLIC ${A_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR}/OrvaneKit)
    target_link_libraries(${target} INTERFACE ${A_DEPS})
  endif()
endfunction()
