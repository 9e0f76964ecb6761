# The boundary rules of cmake/Plivex.cmake, each broken once in a small tree of its own:
#   cmake -DPLIVEX_ROOT=<tree> -DWORK=<scratch> -P boundaries_test.cmake
cmake_minimum_required(VERSION 3.25)
set(check ${PLIVEX_ROOT}/cmake/check_boundaries.cmake)
file(REMOVE_RECURSE ${WORK})

# Runs the check over the tree at `root`; `expect` is a regular expression its output must match,
# or "" for a tree that passes.
function(run_check root expect)
  execute_process(COMMAND ${CMAKE_COMMAND} -DROOT=${root} -DTABLE=${root}/table.cmake -P ${check}
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
  string(REGEX REPLACE "[ \t\n]+" " " out "${out}")  # messages come wrapped
  if(expect STREQUAL "")
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "a clean tree was refused:\n${out}")
    endif()
  elseif(rc EQUAL 0 OR NOT out MATCHES "${expect}")
    message(FATAL_ERROR "expected a refusal matching '${expect}', got (${rc}):\n${out}")
  endif()
endfunction()

# Module "low" in low/ (private low/low_internal.h), module "high" in high/ naming low in its DEPS.
string(CONCAT table "set(module_of_low low)\nset(reach_of_low \"low\")\n"
          "set(module_of_high high)\nset(reach_of_high \"high;low\")\n"
          "set(module_folders \"low;high\")\n")
function(make_tree root)
  file(WRITE ${root}/table.cmake "${table}")
  file(WRITE ${root}/low/low.h "#pragma once\n#include \"low/low_internal.h\"\n")
  file(WRITE ${root}/low/low_internal.h "#pragma once\n")
  file(WRITE ${root}/low/low.cpp "#include \"low/low.h\"\n#include \"low/low_internal.h\"\n")
  file(WRITE ${root}/high/high.cpp "#include \"low/low.h\"\n#include \"high/high.h\"\n")
  file(WRITE ${root}/high/high.h "#pragma once\n")
  file(WRITE ${root}/tests/low/low_test.cpp "#include \"low/low.h\"\n")
endfunction()

make_tree(${WORK}/clean)
run_check(${WORK}/clean "")

# Another module's private header, from a module and from a test.
make_tree(${WORK}/private)
file(APPEND ${WORK}/private/high/high.cpp "#include \"low/low_internal.h\"\n")
run_check(${WORK}/private "high/high.cpp: includes low/low_internal.h, which is private to low/")
make_tree(${WORK}/private_test)
file(APPEND ${WORK}/private_test/tests/low/low_test.cpp "  #  include \"low/low_internal.h\"\n")
run_check(${WORK}/private_test "tests/low/low_test.cpp: includes low/low_internal.h, which is private")

# A test-support header, from the studio's code and from a test.
make_tree(${WORK}/testing)
file(WRITE ${WORK}/testing/low/low_testing.h "#pragma once\n")
file(APPEND ${WORK}/testing/tests/low/low_test.cpp "#include \"low/low_testing.h\"\n")
run_check(${WORK}/testing "")
file(APPEND ${WORK}/testing/high/high.cpp "#include \"low/low_testing.h\"\n")
run_check(${WORK}/testing "high/high.cpp: includes low/low_testing.h, which is for tests")

# A module reaching up to one its DEPS do not name.
make_tree(${WORK}/upward)
file(APPEND ${WORK}/upward/low/low.cpp "#include \"high/high.h\"\n")
run_check(${WORK}/upward "low/low.cpp: includes high/high.h, but low does not reach high")

# A dependency that is not a target stops the configure.
file(WRITE ${WORK}/project/CMakeLists.txt
  "cmake_minimum_required(VERSION 3.25)\nproject(t CXX)\n"
  "list(APPEND CMAKE_MODULE_PATH ${PLIVEX_ROOT}/cmake)\ninclude(Plivex)\n"
  "plivex_module(t_low SOURCES low.cpp DEPS not_yet_a_module)\n")
file(WRITE ${WORK}/project/low.cpp "int f() { return 0; }\n")
execute_process(COMMAND ${CMAKE_COMMAND} -S ${WORK}/project -B ${WORK}/project/build
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE out)
string(REGEX REPLACE "[ \t\n]+" " " out "${out}")  # messages come wrapped
if(rc EQUAL 0 OR NOT out MATCHES "t_low names not_yet_a_module as a dependency, but not_yet_a_module is not a target")
  message(FATAL_ERROR "a missing dependency did not stop the configure (${rc}):\n${out}")
endif()
