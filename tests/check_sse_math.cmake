# Fails when the plug-in's object code uses the x87 unit for anything but
# moving values: on 32-bit x86 all double arithmetic must run in SSE2, where
# every operation rounds to double as it does on x86-64. Loads and stores
# (fld, fst, fstp, fild: the i386 ABI returns doubles in st(0), and a 64-bit
# integer reaches a double through fild, exactly) are allowed; arithmetic,
# comparisons, float-to-integer stores and control-word changes are not.
# -DOBJDUMP=<objdump> -DOBJECT_DIR=<directory holding the plug-in's objects>
file(GLOB_RECURSE objects "${OBJECT_DIR}/*.o" "${OBJECT_DIR}/*.obj")
if(NOT objects)
  message(FATAL_ERROR "no object files under ${OBJECT_DIR}")
endif()
set(allowed "^(fld[slt]?|fst[sl]?|fstp[slt]?|fild[sl]?l?|fxch|fldz|fld1)$")
set(faults "")
set(checked 0)
foreach(object IN LISTS objects)
  execute_process(COMMAND ${OBJDUMP} -d --no-show-raw-insn ${object}
                  OUTPUT_VARIABLE out RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "${OBJDUMP} -d failed on ${object}")
  endif()
  if(NOT out MATCHES "file format (elf32-i386|pe-i386)")
    message(FATAL_ERROR "${object} is not 32-bit x86 code")
  endif()
  string(REGEX MATCHALL "[^\n]+" lines "${out}")
  foreach(line IN LISTS lines)
    # "  1a:\tfaddl  0x8(%esp)": the mnemonic follows the address and a tab.
    if(line MATCHES "^ *[0-9a-f]+:\t(f[a-z0-9]*)")
      math(EXPR checked "${checked} + 1")
      if(NOT CMAKE_MATCH_1 MATCHES "${allowed}")
        get_filename_component(name "${object}" NAME)
        list(APPEND faults "${name}: ${line}")
      endif()
    endif()
  endforeach()
endforeach()
list(LENGTH objects count)
if(faults)
  string(REPLACE ";" "\n" faults "${faults}")
  message(FATAL_ERROR "x87 instructions in the plug-in:\n${faults}")
endif()
message(STATUS "${count} objects: no x87 arithmetic (${checked} x87 moves)")
