# The Debian package of the Linux build (cpack -G DEB; tools/package.sh runs
# it). The libraries the programs link are found by dpkg-shlibdeps; gnuplot,
# which the demo and --plot start as a program, is declared here.
set(CPACK_PACKAGE_NAME quenlatro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
    "polyphase FIR decimation block plug-in and its command-line host")
set(CPACK_PACKAGE_DESCRIPTION
    "quenlatro is a polyphase FIR decimation filter as a block plug-in for a\
 block-diagram simulation host, exporting the single entry point zorbFunction.\
 The package holds the plug-in, stand-ins for the host's libraries, the\
 command-line host quenlatro-sim, the Python package quenlatro, and the\
 headers, CMake package and pkg-config file for building a host or a test\
 harness.")
set(CPACK_PACKAGE_CONTACT "quenlatro maintainers <maintainers@quenlatro.invalid>")
set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# The stand-in host libraries are in the package itself.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS_PRIVATE_DIRS ${PROJECT_BINARY_DIR})
set(CPACK_DEBIAN_PACKAGE_DEPENDS "gnuplot-nox | gnuplot${QUENLATRO_PYTHON_DEB_DEPENDS}")
set(CPACK_STRIP_FILES ON)
include(CPack)
