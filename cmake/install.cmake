# Install rules and the CMake and pkg-config package files:
#
#   P/bin/quenlatro-sim                   the command-line host
#   P/lib/libquenlatro.so*                the plug-in (SONAME libquenlatro.so.1)
#   P/lib/libruq.so, libzorb.so, libhalvendis.so   the stand-in host libraries
#   P/include/quenlatro/                  the host records and services, the
#                                         code-generation value codes
#   P/lib/cmake/quenlatro/                find_package(quenlatro 1.0)
#   P/lib/pkgconfig/quenlatro.pc          pkg-config quenlatro
#   P/share/doc/quenlatro/README.md, P/share/man/man1/quenlatro-sim.1
#
# Every path is fixed relative to the prefix (lib, not a multiarch directory):
# the tool finds its libraries through $ORIGIN/../lib and the package files
# find the prefix from their own location, so a moved tree works unchanged.
#
# The Windows build installs what its ZIP holds: quenlatro.dll, the headers and
# the README. The host provides libruq.dll, libzorb.dll and halvendis.dll.
include(CMakePackageConfigHelpers)

set(QUENLATRO_INSTALL_CMAKEDIR lib/cmake/quenlatro)
set(QUENLATRO_PUBLIC_HEADERS
    host/block_record.h
    host/host_services.h
    codegen/bkwrite.h)
list(TRANSFORM QUENLATRO_PUBLIC_HEADERS PREPEND ${PROJECT_SOURCE_DIR}/)

if(WIN32)
  install(TARGETS quenlatro RUNTIME DESTINATION . LIBRARY DESTINATION . ARCHIVE EXCLUDE_FROM_ALL)
  install(FILES ${QUENLATRO_PUBLIC_HEADERS} DESTINATION include/quenlatro)
  install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION .)
  install(FILES ${PROJECT_SOURCE_DIR}/tools/doc/run-example.png DESTINATION tools/doc)
  return()
endif()

# The headers a host or a test harness includes, as <quenlatro/NAME.h>.
add_library(quenlatro_headers INTERFACE)
target_include_directories(quenlatro_headers INTERFACE $<INSTALL_INTERFACE:include>)
set_target_properties(quenlatro_headers PROPERTIES EXPORT_NAME headers)
foreach(lib ruq zorb halvendis)
  target_link_libraries(${lib} INTERFACE quenlatro_headers)
endforeach()
# An installed plug-in finds the host libraries beside it when the program
# that loads it has not loaded them already (a harness that calls no
# halvendis function itself does not keep that library).
set_target_properties(quenlatro PROPERTIES EXPORT_NAME plugin INSTALL_RPATH "$ORIGIN")

install(TARGETS quenlatro ruq zorb halvendis quenlatro_headers
        EXPORT quenlatroTargets
        LIBRARY DESTINATION lib
        ARCHIVE DESTINATION lib
        RUNTIME DESTINATION bin)
install(FILES ${QUENLATRO_PUBLIC_HEADERS} DESTINATION include/quenlatro)
install(EXPORT quenlatroTargets NAMESPACE quenlatro:: DESTINATION ${QUENLATRO_INSTALL_CMAKEDIR})

configure_package_config_file(${CMAKE_CURRENT_LIST_DIR}/quenlatroConfig.cmake.in
  ${CMAKE_BINARY_DIR}/package/quenlatroConfig.cmake
  INSTALL_DESTINATION ${QUENLATRO_INSTALL_CMAKEDIR})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/package/quenlatroConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/package/quenlatroConfig.cmake
              ${CMAKE_BINARY_DIR}/package/quenlatroConfigVersion.cmake
        DESTINATION ${QUENLATRO_INSTALL_CMAKEDIR})

configure_file(${CMAKE_CURRENT_LIST_DIR}/quenlatro.pc.in ${CMAKE_BINARY_DIR}/package/quenlatro.pc
               @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/package/quenlatro.pc DESTINATION lib/pkgconfig)

install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION share/doc/quenlatro)
install(FILES ${PROJECT_SOURCE_DIR}/tools/doc/run-example.png DESTINATION share/doc/quenlatro/tools/doc)

if(TARGET quenlatro-sim)
  install(TARGETS quenlatro-sim RUNTIME DESTINATION bin)
  # The man page, made from the tool's --help and --version by help2man.
  find_program(QUENLATRO_HELP2MAN help2man)
  if(QUENLATRO_HELP2MAN)
    set(man ${CMAKE_BINARY_DIR}/package/quenlatro-sim.1)
    add_custom_command(OUTPUT ${man}
      COMMAND ${QUENLATRO_HELP2MAN} --no-info --section 1
              --name "host for the quenlatro polyphase FIR decimation block"
              --output ${man} $<TARGET_FILE:quenlatro-sim>
      DEPENDS quenlatro-sim
      COMMENT "Making the man page quenlatro-sim.1 with help2man")
    add_custom_target(quenlatro_man ALL DEPENDS ${man})
    install(FILES ${man} DESTINATION share/man/man1)
  else()
    message(WARNING "help2man not found: no man page (Debian: help2man)")
  endif()
endif()

# ---- the Python package -------------------------------------------------------
# python/CMakeLists.txt installs it under QUENLATRO_PYTHON_INSTALL_DIR, where
# it finds the plug-in in lib; the .deb then also needs the Python it was
# built for and numpy (QUENLATRO_PYTHON_DEB_DEPENDS, set there).

# ---- packages (after every install rule) -------------------------------------
include(${CMAKE_CURRENT_LIST_DIR}/package.cmake)
