# The module boundary check (rules in cmake/Plivex.cmake):
#   cmake -DROOT=<tree> -DTABLE=<build>/plivex_boundaries.cmake [-DBINARY=<build>] -P check_boundaries.cmake
# Reads every quoted include written from the tree's root and fails, naming each one, when a file
# includes another folder's "_internal.h" header, code outside tests/, fuzz/ and bench/ includes
# another folder's "_testing.h" header, or a module includes a module its DEPS do not reach.
cmake_minimum_required(VERSION 3.25)

if(NOT ROOT OR NOT TABLE)
  message(FATAL_ERROR "usage: cmake -DROOT=<tree> -DTABLE=<table> -P check_boundaries.cmake")
endif()
include(${TABLE})

file(GLOB tops LIST_DIRECTORIES true ${ROOT}/*)
set(files "")
foreach(t IN LISTS tops)
  get_filename_component(n ${t} NAME)
  if(IS_DIRECTORY ${t} AND NOT n MATCHES "^(build.*|\\..*)$" AND NOT t STREQUAL "${BINARY}")
    file(GLOB_RECURSE found ${t}/*.h ${t}/*.hpp ${t}/*.c ${t}/*.cc ${t}/*.cpp ${t}/*.inc)
    list(APPEND files ${found})
  endif()
endforeach()

set(faults "")
foreach(f IN LISTS files)
  file(RELATIVE_PATH rel ${ROOT} ${f})
  get_filename_component(folder ${rel} DIRECTORY)
  string(MAKE_C_IDENTIFIER "${folder}" id)
  file(STRINGS ${f} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+/[^\"]+\"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" inc "${line}")
    if(NOT EXISTS ${ROOT}/${inc})
      continue()  # generated, or relative to the including file
    endif()
    get_filename_component(inc_folder ${inc} DIRECTORY)
    if(inc_folder STREQUAL folder)
      continue()
    endif()
    get_filename_component(inc_name ${inc} NAME)
    if(inc_name MATCHES "_internal\\.h$")
      list(APPEND faults "${rel}: includes ${inc}, which is private to ${inc_folder}/")
    endif()
    if(inc_name MATCHES "_testing\\.h$" AND NOT rel MATCHES "^(tests|fuzz|bench)/")
      list(APPEND faults "${rel}: includes ${inc}, which is for tests, fuzz targets and benchmarks")
    endif()
    if(DEFINED module_of_${id} AND inc_folder IN_LIST module_folders)
      if(NOT inc_folder IN_LIST reach_of_${id})
        string(MAKE_C_IDENTIFIER "${inc_folder}" inc_id)
        list(APPEND faults
             "${rel}: includes ${inc}, but ${module_of_${id}} does not reach ${module_of_${inc_id}} through its DEPS")
      endif()
    endif()
  endforeach()
endforeach()

if(faults)
  list(LENGTH faults n)
  list(JOIN faults "\n  " text)
  message(FATAL_ERROR "Module boundaries broken (${n}):\n  ${text}")
endif()
