# Installs the build into PREFIX, moves the tree to PREFIX-moved and imports
# the package from there with PYTHON: it must load the moved tree's plug-in
# and compute with it.
#   cmake -DBUILD=dir -DPREFIX=dir -DSITE=lib/python3.X/dist-packages -DPYTHON=python3 -P installed.cmake
set(moved ${PREFIX}-moved)
file(REMOVE_RECURSE ${PREFIX} ${moved})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                OUTPUT_QUIET RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "cmake --install failed (${rc})")
endif()
file(RENAME ${PREFIX} ${moved})
set(check [=[
import os, sys
import numpy as np
import quenlatro
root = os.path.realpath(sys.argv[1])
for path in (quenlatro.__file__, quenlatro._core.__file__, quenlatro._PLUGIN.path):
    assert os.path.realpath(path).startswith(root + os.sep), path
y = quenlatro.decimate([0.5, 0.5], np.arange(6.0), 2)
assert np.array_equal(y, [0.0, 1.5, 3.5]), y
assert quenlatro.Decimator(decimation=4).input_width == 256
print("installed package:", quenlatro.__file__, "plug-in:", quenlatro._PLUGIN.path)
]=])
execute_process(COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=${moved}/${SITE}
                        ${PYTHON} -c "${check}" ${moved}
                WORKING_DIRECTORY ${moved}
                RESULT_VARIABLE rc)
file(REMOVE_RECURSE ${moved})
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the installed package failed (${rc})")
endif()
