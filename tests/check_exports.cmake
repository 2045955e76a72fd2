# Fails unless the library's dynamic symbol table defines exactly zorbFunction.
execute_process(COMMAND nm -D --defined-only ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")
set(names "")
foreach(line ${lines})
  string(REGEX REPLACE "^[0-9a-fA-F]* *[A-Za-z] " "" name "${line}")
  list(APPEND names "${name}")
endforeach()
if(NOT names STREQUAL "zorbFunction")
  message(FATAL_ERROR "exported symbols: ${names}; expected only zorbFunction")
endif()
message(STATUS "exports: ${names}")

# Nor does it import anything of the C++ runtime: a function-local static
# with a guarded start (a lock, and a cache shared by all instances) or any
# other use of the C++ library would show here.
execute_process(COMMAND nm -D --undefined-only ${LIB} OUTPUT_VARIABLE imports RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm failed on ${LIB}")
endif()
# (__cxa_finalize is the C library's, referenced by every shared object.)
string(REGEX MATCHALL "[ \t](__cxa_[A-Za-z_]+|_Z[A-Za-z0-9_]+)" cxx "${imports}")
list(FILTER cxx EXCLUDE REGEX "__cxa_finalize$")
if(cxx)
  message(FATAL_ERROR "imports from the C++ runtime:${cxx}")
endif()
