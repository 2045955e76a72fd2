# quenlatro_add_plugin(NAME [KERNEL_PATH ID])
#
# Defines a build of the plug-in: the shared library NAME, compiled into the
# object library NAME_objects, which programs that test routines the plug-in
# does not export link directly. Every build of the plug-in is defined here,
# so each gets the same flags, visibility, export list and link checks.
#
# KERNEL_PATH fixes the kernel's path instead of choosing it from the CPU at
# load (0 plain, 1 SSE2, 2 AVX2; see engine/kernel_vector.h).
#
# The plug-in's sources; their folders are the plug-in, nothing else is.
file(GLOB QUENLATRO_SOURCES CONFIGURE_DEPENDS
     ${PROJECT_SOURCE_DIR}/glue/*.cpp ${PROJECT_SOURCE_DIR}/config/*.cpp
     ${PROJECT_SOURCE_DIR}/engine/*.cpp ${PROJECT_SOURCE_DIR}/codegen/*.cpp)

# GCC writes each object's frame sizes and call graph for the stack check
# (tests/check_stack_usage.py); sanitizer builds, whose frames are larger,
# are not checked.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND NOT QUENLATRO_SANITIZE
   AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 10)
  set(QUENLATRO_STACK_CHECK ON)
else()
  set(QUENLATRO_STACK_CHECK OFF)
endif()

function(quenlatro_add_plugin name)
  cmake_parse_arguments(PARSE_ARGV 1 ARG "" "KERNEL_PATH" "")
  if(ARG_UNPARSED_ARGUMENTS)
    message(FATAL_ERROR "quenlatro_add_plugin: unknown arguments ${ARG_UNPARSED_ARGUMENTS}")
  endif()

  set(objects ${name}_objects)
  add_library(${objects} OBJECT ${QUENLATRO_SOURCES})
  target_compile_definitions(${objects} PUBLIC BUILDING_QUENLATRO)
  if(DEFINED ARG_KERNEL_PATH)
    target_compile_definitions(${objects} PRIVATE QUENLATRO_KERNEL_PATH=${ARG_KERNEL_PATH})
  endif()
  set_target_properties(${objects} PROPERTIES
    CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  target_compile_options(${objects} PRIVATE -fno-exceptions -fno-rtti)
  if(QUENLATRO_STACK_CHECK)
    # Frame sizes and the call graph, for tests/check_stack_usage.py.
    target_compile_options(${objects} PRIVATE -fstack-usage -fcallgraph-info=su)
  endif()

  add_library(${name} SHARED $<TARGET_OBJECTS:${objects}>)
  target_link_libraries(${name} PRIVATE ruq zorb halvendis)
  if(WIN32)
    set_target_properties(${name} PROPERTIES PREFIX "")
  else()
    # Only zorbFunction is exported; every symbol must resolve at link time
    # (QUENLATRO_LINK_NO_UNDEFINED, from sanitizers.cmake, is empty where a
    # sanitizer's runtime comes from the loading program).
    set(exports ${PROJECT_SOURCE_DIR}/glue/exports.map)
    target_link_options(${name} PRIVATE "-Wl,--version-script=${exports}"
                        ${QUENLATRO_LINK_NO_UNDEFINED})
    set_target_properties(${name} PROPERTIES LINK_DEPENDS ${exports})
  endif()
endfunction()
