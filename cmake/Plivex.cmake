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

# plivex_module(<name> SOURCES ... [DEPS ...] [SYSTEM_DEPS ...])
# One static library per folder; includes are written from the tree's root ("audio/mixer/mixer.h").
function(plivex_module name)
  cmake_parse_arguments(M "" "" "SOURCES;DEPS;SYSTEM_DEPS" ${ARGN})
  add_library(${name} STATIC ${M_SOURCES})
  target_include_directories(${name} PUBLIC ${PLIVEX_ROOT} ${CMAKE_BINARY_DIR}/generated)
  target_compile_options(${name} PRIVATE ${PLIVEX_WARNINGS})
  set_target_properties(${name} PROPERTIES POSITION_INDEPENDENT_CODE ON)
  # Modules are added in build order, so a dependency that is not a target yet is a folder that has
  # not arrived; skip it rather than fail the configure.
  foreach(dep IN LISTS M_DEPS)
    if(TARGET ${dep})
      target_link_libraries(${name} PUBLIC ${dep})
    endif()
  endforeach()
  if(M_SYSTEM_DEPS)
    target_link_libraries(${name} PUBLIC ${M_SYSTEM_DEPS})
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
    if(TARGET ${dep})
      target_link_libraries(${name} PRIVATE ${dep})
    endif()
  endforeach()
  target_link_libraries(${name} PRIVATE plivex_test_main GTest::gtest GTest::gmock)
  target_compile_definitions(${name} PRIVATE PLIVEX_SOURCE_DIR="${PLIVEX_ROOT}" PLIVEX_BINARY_DIR="${CMAKE_BINARY_DIR}")
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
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
