# Fails unless the Windows DLL's export table names exactly zorbFunction and
# the DLL imports nothing but the system's kernel and C runtime and the host's
# own libraries: a plug-in that needed the compiler's runtime DLLs would not
# load inside the host.
cmake_minimum_required(VERSION 3.20)
# -DOBJDUMP=<objdump> -DLIB=<dll> -DHOST_DLLS=<name;name;...>
execute_process(COMMAND ${OBJDUMP} -p ${LIB} OUTPUT_VARIABLE out RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "${OBJDUMP} -p failed on ${LIB}")
endif()
string(REGEX MATCHALL "[^\n]+" lines "${out}")

set(exports "")
set(imports "")
set(inNameTable FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "^\\[Ordinal/Name Pointer\\] Table")
    set(inNameTable TRUE)
  elseif(inNameTable AND line MATCHES "^[ \t]*\\[ *[0-9]+\\] (.+)$")
    list(APPEND exports "${CMAKE_MATCH_1}")
  elseif(inNameTable)
    set(inNameTable FALSE)
  endif()
  if(line MATCHES "^[ \t]*DLL Name: (.+)$")
    string(TOLOWER "${CMAKE_MATCH_1}" name)
    list(APPEND imports "${name}")
  endif()
endforeach()

if(NOT exports STREQUAL "zorbFunction")
  message(FATAL_ERROR "exported names: '${exports}'; expected only zorbFunction")
endif()

set(allowed kernel32.dll msvcrt.dll)
foreach(dll IN LISTS HOST_DLLS)
  string(TOLOWER "${dll}" dll)
  list(APPEND allowed "${dll}")
endforeach()
foreach(name IN LISTS imports)
  if(NOT name IN_LIST allowed)
    message(FATAL_ERROR "${LIB} imports ${name}; allowed: ${allowed}")
  endif()
endforeach()
message(STATUS "exports: ${exports}; imports: ${imports}")
