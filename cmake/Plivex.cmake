# Helpers shared by every module, test, benchmark and fuzz target.

set(PLIVEX_ROOT ${CMAKE_SOURCE_DIR})
set(PLIVEX_WARNINGS -Wall -Wextra)

if(PLIVEX_FUZZ)
  # Everything gets coverage instrumentation; only the fuzz programs link libFuzzer's main.
  add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
  add_custom_target(fuzzers)
endif()

if(PLIVEX_SANITIZE)
  add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  add_link_options(-fsanitize=address,undefined)
endif()

# Target name for a folder: "audio/mixer" -> "audio_mixer".
function(plivex_target_name out dir)
  string(REPLACE "/" "_" name "${dir}")
  set(${out} ${name} PARENT_SCOPE)
endfunction()

# Module boundaries. Each folder is one module; the build holds every module to three rules, so a
# newcomer can tell from the build who may use what:
#   1. A header whose name ends in "_internal.h" is private to its folder: only the files of that same
#      folder include it (tests, fuzz targets and other modules included). What a folder offers its
#      tests on purpose goes in a public header: a "*_testing.h" (which only tests/, fuzz/ and bench/
#      include) or a section of its front header.
#   2. A module includes headers only of itself and of the modules it reaches through its DEPS.
#   3. DEPS name targets that already exist: modules listed before this one in PLIVEX_MODULES (the top
#      CMakeLists.txt) or imported libraries. Anything else stops the configure.
# Each module folder also has a front header named after it (audio/mixer/mixer.h, services/services.h)
# whose opening lines say what the module offers, who calls it and on which thread.
# Rules 1 and 2 are checked by cmake/check_boundaries.cmake, a step of every build (target
# plivex_boundaries) and a test (plivex_boundaries); a break fails the build.

# Stops the configure when `dep` of `who` is not a target yet.
function(plivex_require_target who dep)
  if(NOT TARGET ${dep})
    message(FATAL_ERROR "${who} names ${dep} as a dependency, but ${dep} is not a target: a module must "
                        "be listed before ${who} in PLIVEX_MODULES (top CMakeLists.txt) and have sources, "
                        "or the name is misspelt.")
  endif()
endfunction()

# plivex_module(<name> SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
# One static library per folder; includes are written from the tree's root ("audio/mixer/mixer.h").
function(plivex_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PLIVEX_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${PLIVEX_WARNINGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  foreach(dep IN LISTS M_DEPS M_SYSTEM_DEPS)
    plivex_require_target(${name} ${dep})
  endforeach()
  if(M_DEPS)
    target_link_libraries(${name} PUBLIC ${M_DEPS})
  endif()
  if(M_SYSTEM_DEPS)
    target_link_libraries(${name} PUBLIC ${M_SYSTEM_DEPS})
  endif()
  # The folders its sources live in, and what it names, for the boundary check.
  set(folders "")
  foreach(src IN LISTS M_SOURCES)
    get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    get_filename_component(dir ${abs} DIRECTORY)
    file(RELATIVE_PATH rel ${PLIVEX_ROOT} ${dir})
    string(FIND "${abs}" "${CMAKE_BINARY_DIR}/" in_build)
    if(NOT rel MATCHES "^\\.\\." AND NOT in_build EQUAL 0)
      list(APPEND folders ${rel})
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(GLOBAL APPEND PROPERTY PLIVEX_ALL_MODULES ${name})
  set_property(GLOBAL PROPERTY PLIVEX_MODULE_FOLDERS_${name} ${folders})
  set_property(GLOBAL PROPERTY PLIVEX_MODULE_DEPS_${name} ${M_DEPS})
endfunction()

# plivex_check_boundaries(): called once, after every module, test, fuzz and bench folder. Writes what
# each module folder may include (its own folder and the folders of every module its DEPS reach) and
# makes the check a step of the build and a test.
function(plivex_check_boundaries)
  get_property(modules GLOBAL PROPERTY PLIVEX_ALL_MODULES)
  set(table "# Written by the configure: module folders and the folders each may include.\n")
  set(all_folders "")
  foreach(m IN LISTS modules)
    # Everything its DEPS reach, depth first.
    set(reach "")
    get_property(todo GLOBAL PROPERTY PLIVEX_MODULE_DEPS_${m})
    while(todo)
      list(POP_FRONT todo d)
      if(d IN_LIST reach)
        continue()
      endif()
      list(APPEND reach ${d})
      get_property(more GLOBAL PROPERTY PLIVEX_MODULE_DEPS_${d})
      list(APPEND todo ${more})
    endwhile()
    get_property(own GLOBAL PROPERTY PLIVEX_MODULE_FOLDERS_${m})
    set(allowed ${own})
    foreach(d IN LISTS reach)
      get_property(f GLOBAL PROPERTY PLIVEX_MODULE_FOLDERS_${d})
      list(APPEND allowed ${f})
    endforeach()
    foreach(f IN LISTS own)
      string(MAKE_C_IDENTIFIER "${f}" id)
      string(APPEND table "set(module_of_${id} ${m})\nset(reach_of_${id} \"${allowed}\")\n")
      list(APPEND all_folders ${f})
    endforeach()
  endforeach()
  string(APPEND table "set(module_folders \"${all_folders}\")\n")
  set(table_file ${CMAKE_BINARY_DIR}/plivex_boundaries.cmake)
  file(CONFIGURE OUTPUT ${table_file} CONTENT "${table}")

  # Every C and C++ file of the tree, outside the build folders, so the step runs again when one changes.
  file(GLOB tops LIST_DIRECTORIES true ${PLIVEX_ROOT}/*)
  set(sources "")
  foreach(t IN LISTS tops)
    get_filename_component(n ${t} NAME)
    if(IS_DIRECTORY ${t} AND NOT n MATCHES "^(build.*|\\..*)$" AND NOT t STREQUAL CMAKE_BINARY_DIR)
      file(GLOB_RECURSE found CONFIGURE_DEPENDS ${t}/*.h ${t}/*.hpp ${t}/*.c ${t}/*.cc ${t}/*.cpp ${t}/*.inc)
      list(APPEND sources ${found})
    endif()
  endforeach()
  set(check ${CMAKE_COMMAND} -DROOT=${PLIVEX_ROOT} -DTABLE=${table_file} -DBINARY=${CMAKE_BINARY_DIR}
            -P ${PLIVEX_ROOT}/cmake/check_boundaries.cmake)
  set(stamp ${CMAKE_BINARY_DIR}/plivex_boundaries.stamp)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${check}
    COMMAND ${CMAKE_COMMAND} -E touch ${stamp}
    DEPENDS ${sources} ${table_file} ${PLIVEX_ROOT}/cmake/check_boundaries.cmake
    COMMENT "Checking module boundaries"
    VERBATIM)
  add_custom_target(plivex_boundaries ALL DEPENDS ${stamp})
  if(PLIVEX_TESTS)
    add_test(NAME plivex_boundaries COMMAND ${check})
  endif()
endfunction()

# plivex_glob_module(<name> [DEPS ...] [SYSTEM_DEPS ...]): a module made of every .cpp in its folder,
# for folders that several people add files to.
function(plivex_glob_module name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()  # nothing has been added to the folder yet
  endif()
  plivex_module(${name} SOURCES ${srcs} ${ARGN})
endfunction()

# plivex_glob_test(<name> [DEPS ...]): a test program of every .cpp in the folder.
function(plivex_glob_test name)
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  if(NOT srcs)
    return()
  endif()
  plivex_test(${name} SOURCES ${srcs} ${ARGN})
endfunction()

# plivex_test(<name> SOURCES ... DEPS ...)
# A GoogleTest program; every test case runs in its own process with a fresh PLIVEX_HOME
# (see tests/support/test_main.cpp) and headless SDL drivers.
function(plivex_test name)
  cmake_parse_arguments(T "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_compile_options(${name} PRIVATE ${PLIVEX_WARNINGS})
  foreach(dep IN LISTS T_DEPS)
    plivex_require_target(${name} ${dep})
  endforeach()
  target_link_libraries(${name} PRIVATE ${T_DEPS})
  target_link_libraries(${name} PRIVATE plivex_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE PLIVEX_SOURCE_DIR="${PLIVEX_ROOT}" PLIVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    # Parameter values stay out of the test names, so a table of cases does not widen every line.
    NO_PRETTY_VALUES
    PROPERTIES ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;PLIVEX_TESTING=1"
               TIMEOUT 300)
endfunction()

# plivex_fuzz(<name> SOURCES ... DEPS ... [CORPUS dir])
# The source defines LLVMFuzzerTestOneInput. With PLIVEX_FUZZ (clang) it becomes a libFuzzer program
# fuzz_<name>; in every build a replay program runs the seed corpus under ctest.
function(plivex_fuzz name)
  cmake_parse_arguments(F "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  if(NOT F_CORPUS)
    set(F_CORPUS ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
  endif()
  foreach(dep IN LISTS F_DEPS)
    plivex_require_target(fuzz_${name} ${dep})
  endforeach()
  add_executable(replay_${name} ${F_SOURCES} ${PLIVEX_ROOT}/fuzz/replay_main.cpp)
  target_compile_options(replay_${name} PRIVATE ${PLIVEX_WARNINGS})
  target_link_libraries(replay_${name} PRIVATE ${F_DEPS})
  add_test(NAME fuzz_replay_${name} COMMAND replay_${name} ${F_CORPUS})
  set_tests_properties(fuzz_replay_${name} PROPERTIES
    ENVIRONMENT "SDL_VIDEODRIVER=offscreen;SDL_AUDIODRIVER=dummy;PLIVEX_TESTING=1" TIMEOUT 300)
  if(PLIVEX_FUZZ)
    add_executable(fuzz_${name} ${F_SOURCES})
    target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(fuzz_${name} PRIVATE ${F_DEPS})
    add_dependencies(fuzzers fuzz_${name})
  endif()
endfunction()

# plivex_bench(<name> SOURCES ... DEPS ...)
function(plivex_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;DEPS" ${ARGN})
  foreach(dep IN LISTS B_DEPS)
    plivex_require_target(bench_${name} ${dep})
  endforeach()
  add_executable(bench_${name} ${B_SOURCES})
  target_compile_options(bench_${name} PRIVATE ${PLIVEX_WARNINGS})
  target_link_libraries(bench_${name} PRIVATE ${B_DEPS} benchmark::benchmark)
  target_compile_definitions(bench_${name} PRIVATE PLIVEX_SOURCE_DIR="${PLIVEX_ROOT}" PLIVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
endfunction()

# Outside libraries, found once for every module (only platform/ and tools/ link them).
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
pkg_check_modules(SDL2 REQUIRED IMPORTED_TARGET sdl2)
pkg_check_modules(SDL2_TTF REQUIRED IMPORTED_TARGET SDL2_ttf)
pkg_check_modules(SOX REQUIRED IMPORTED_TARGET sox)
pkg_check_modules(IMGUI REQUIRED IMPORTED_TARGET imgui)
# Imported as PkgConfig::SDL2, PkgConfig::SDL2_TTF, PkgConfig::SOX, PkgConfig::IMGUI.
