# Sanitizer and fuzzing instrumentation for every target of the build: the
# plug-in, the platform libraries, the runner, the tools and the tests.
#
#   -DQUENLATRO_SANITIZE=address,undefined   AddressSanitizer (with leak
#                                            checking) and UBSan
#   -DQUENLATRO_SANITIZE=thread              ThreadSanitizer
#   -DQUENLATRO_BUILD_FUZZ=ON                libFuzzer targets in fuzz/ (clang);
#                                            adds coverage instrumentation
#
# Any report ends the program with a failure: nothing is recovered from.
set(QUENLATRO_SANITIZE "" CACHE STRING
    "Sanitizers for every target, as for -fsanitize= (e.g. address,undefined or thread)")
option(QUENLATRO_BUILD_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

if(QUENLATRO_SANITIZE)
  add_compile_options(-fsanitize=${QUENLATRO_SANITIZE} -fno-sanitize-recover=all
                      -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QUENLATRO_SANITIZE})
endif()

if(QUENLATRO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "QUENLATRO_BUILD_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# clang leaves the sanitizer runtime out of shared libraries; the program
# that loads them provides it, so their undefined runtime symbols are expected.
if((QUENLATRO_SANITIZE OR QUENLATRO_BUILD_FUZZ) AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(QUENLATRO_LINK_NO_UNDEFINED "")
else()
  set(QUENLATRO_LINK_NO_UNDEFINED "-Wl,--no-undefined")
endif()
