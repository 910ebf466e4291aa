# Build helpers shared by every library, test, module and benchmark.
# The source root is the include root: #include "platform/os/ini_file.h".

set(KESTROLA_STAGE_DIR ${CMAKE_BINARY_DIR}/stage CACHE PATH "Runnable install tree")
# -Wshadow=local is GCC's spelling: clang has no such option.
set(KESTROLA_WARNINGS -Wall -Wextra -Wpedantic $<$<CXX_COMPILER_ID:GNU>:-Wshadow=local>
    -Wno-missing-field-initializers)

# Shared objects are linked with every symbol resolved, except in clang's
# sanitizer build: clang links the sanitizer runtime into executables only,
# and the shared objects they load use it from there.
if(KESTROLA_SANITIZE AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  set(KESTROLA_NO_UNDEFINED "")
else()
  set(KESTROLA_NO_UNDEFINED -Wl,--no-undefined)
endif()

# The sanitizers of the sanitizer build. Out-of-range float-to-integer
# conversions are undefined, and -fsanitize=undefined leaves them out in both
# GCC and clang.
set(KESTROLA_SANITIZERS address,undefined,float-cast-overflow)

function(kestrola_target_defaults target)
  target_compile_options(${target} PRIVATE ${KESTROLA_WARNINGS})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
  if(KESTROLA_SANITIZE)
    target_compile_options(${target} PRIVATE -fsanitize=${KESTROLA_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
    target_link_options(${target} PUBLIC -fsanitize=${KESTROLA_SANITIZERS})
  endif()
endfunction()

# kestrola_add_library(<name> SOURCES ... [DEPS ...] [PRIVATE_DEPS ...] [SHARED])
# Creates kestrola_<name> with the alias kestrola::<name>.
function(kestrola_add_library name)
  cmake_parse_arguments(ARG "SHARED" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
  set(target kestrola_${name})
  if(ARG_SHARED)
    add_library(${target} SHARED ${ARG_SOURCES})
  else()
    add_library(${target} STATIC ${ARG_SOURCES})
  endif()
  add_library(kestrola::${name} ALIAS ${target})
  kestrola_target_defaults(${target})
  target_link_libraries(${target} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
endfunction()

# The sanitizer build's precompiled header for the test programs: GoogleTest,
# GoogleMock and the standard headers test files use, compiled once in the
# target kestrola_test_pch and reused by the test files of every test program
# (the product sources a test program compiles again go without). At -O1 it
# takes a third off a test file's compile. Outside headers only (and the
# declarations of the build paths, which warn of nothing), so no warning of
# ours is hidden. Not in the -O2 build: there GCC 12 reports libstdc++'s
# false -Warray-bounds through a precompiled header as if it were ours. A
# precompiled header fits only compiles with the same code model: the test
# programs compile with -fPIC, as those that use Qt must.
set(KESTROLA_TEST_PCH_HEADERS
  <gtest/gtest.h> <gmock/gmock.h>
  <algorithm> <atomic> <chrono> <cstdint> <cstring> <filesystem> <fstream> <functional>
  <map> <memory> <mutex> <set> <sstream> <string> <thread> <vector>
  [["platform/os/testing/build_paths.h"]])

# Called once, from the top folder, before the folders add their tests.
function(kestrola_add_test_pch)
  set(source ${CMAKE_BINARY_DIR}/kestrola_test_pch.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "// Compiles the test programs' precompiled header.\n")
  add_library(kestrola_test_pch OBJECT ${source})
  kestrola_target_defaults(kestrola_test_pch)
  target_compile_options(kestrola_test_pch PRIVATE -fPIC)
  target_link_libraries(kestrola_test_pch PRIVATE GTest::gtest GTest::gmock)
  target_precompile_headers(kestrola_test_pch PRIVATE ${KESTROLA_TEST_PCH_HEADERS})
endfunction()

# kestrola_any_interface_option(<result> <regex> <targets>): whether a target
# in the list, or one it links to, passes a compile option matching regex on
# to its users.
function(kestrola_any_interface_option result regex targets)
  set(seen)
  set(queue ${targets})
  while(queue)
    list(POP_FRONT queue dep)
    string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" dep "${dep}")
    if(NOT TARGET "${dep}" OR dep IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${dep})
    get_target_property(options ${dep} INTERFACE_COMPILE_OPTIONS)
    if(options MATCHES "${regex}")
      set(${result} TRUE PARENT_SCOPE)
      return()
    endif()
    get_target_property(links ${dep} INTERFACE_LINK_LIBRARIES)
    if(links)
      list(APPEND queue ${links})
    endif()
  endwhile()
  set(${result} FALSE PARENT_SCOPE)
endfunction()

# A source's path below the source tree, so that a "tests" folder above the
# checkout does not make every file a test file.
function(kestrola_path_in_tree out source)
  if(IS_ABSOLUTE "${source}")
    file(RELATIVE_PATH source "${PROJECT_SOURCE_DIR}" "${source}")
  endif()
  set(${out} "${source}" PARENT_SCOPE)
endfunction()

function(kestrola_use_test_pch target deps)
  if(NOT TARGET kestrola_test_pch)
    return()
  endif()
  # A compile that defines a macro the header was made without cannot use it:
  # OpenMP's users compile with -fopenmp (_OPENMP).
  kestrola_any_interface_option(openmp "openmp" "${deps}")
  if(openmp)
    return()
  endif()
  # -fpch-preprocess lets the compiler cache hash a test file's preprocessed
  # text with the header it precompiled.
  target_compile_options(${target} PRIVATE -fPIC -fpch-preprocess)
  target_precompile_headers(${target} REUSE_FROM kestrola_test_pch)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    kestrola_path_in_tree(place "${source}")
    if(NOT place MATCHES "(^|/)tests/|_test\\.cpp$")
      set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    endif()
  endforeach()
endfunction()

# Test files themselves (those in a tests/ folder) are compiled at -O1 in an
# optimised build: they are run once per CI pass, so the compile time -O2
# costs them is never won back; the code they test keeps its own level.
# (The sanitizer build is at -O1 throughout.)
# A file with options of its own is never put in a unit with others, so with
# units the program is at -O1 and the product sources it compiles again get
# back their -O2.
function(kestrola_test_files_at_o1 target sources)
  if(KESTROLA_SANITIZE OR NOT CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Release)$")
    return()
  endif()
  if(KESTROLA_UNITY_TESTS)
    target_compile_options(${target} PRIVATE -O1)
  endif()
  foreach(source IN LISTS sources)
    kestrola_path_in_tree(place "${source}")
    if(NOT KESTROLA_UNITY_TESTS AND place MATCHES "(^|/)tests/.*\\.cpp$")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -O1)
    elseif(KESTROLA_UNITY_TESTS AND NOT place MATCHES "(^|/)tests/")
      set_property(SOURCE ${source} APPEND PROPERTY COMPILE_OPTIONS -O2)
    endif()
  endforeach()
endfunction()

# A test program's own test files are compiled a few to a unit: they share
# most of their headers (GoogleTest, the fixtures, the code under test), and
# reading those once per unit rather than once per file halves what the test
# files cost to build. Product sources a test program compiles again stay
# apart, as do the test files of KESTROLA_UNITY_APART (cmake/UnityApart.cmake),
# whose file-local names are those of another test file of their program.
set(KESTROLA_UNITY_TESTS ON CACHE BOOL "Compile each test program's test files a few to a unit")
include(UnityApart)
function(kestrola_unity_test_files target)
  if(NOT KESTROLA_UNITY_TESTS)
    return()
  endif()
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 8)
  # GCC takes a test file included by its unit for a header, and a fixture of
  # the file's own anonymous namespace then for one that headers share.
  target_compile_options(${target} PRIVATE $<$<CXX_COMPILER_ID:GNU>:-Wno-subobject-linkage>)
  get_target_property(sources ${target} SOURCES)
  foreach(source IN LISTS sources)
    kestrola_path_in_tree(place "${source}")
    if(NOT place MATCHES "(^|/)tests/" OR place IN_LIST KESTROLA_UNITY_APART)
      set_source_files_properties(${source} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
    endif()
  endforeach()
endfunction()

# kestrola_test_paths(<target> NAME PATH [NAME PATH ...])
# Gives a test program's files the build-tree paths NAME as C strings, a later
# call replacing a path an earlier one gave. The files see NAME only as the
# name kestrola_path_NAME, declared in platform/os/testing/build_paths.h; the
# strings are in one generated source. A path written into every test file's
# command line would make each object differ from a clone's in another folder,
# so the compiler cache could never hit there. NAME must be declared in that
# header.
function(kestrola_test_paths target)
  get_target_property(names ${target} KESTROLA_PATH_NAMES)
  if(NOT names)
    set(names)
  endif()
  set(args ${ARGN})
  while(args)
    list(POP_FRONT args name path)
    if(NOT name IN_LIST names)
      list(APPEND names ${name})
      target_compile_definitions(${target} PRIVATE ${name}=kestrola_path_${name})
    endif()
    set_property(TARGET ${target} PROPERTY KESTROLA_PATH_${name} "${path}")
  endwhile()
  set_property(TARGET ${target} PROPERTY KESTROLA_PATH_NAMES "${names}")
  set(content "// The build-tree paths of ${target}, made by CMake.\n")
  string(APPEND content "#include \"platform/os/testing/build_paths.h\"\n\n")
  foreach(name IN LISTS names)
    get_target_property(path ${target} KESTROLA_PATH_${name})
    string(APPEND content "const char kestrola_path_${name}[] = \"${path}\";\n")
  endforeach()
  set(source ${CMAKE_CURRENT_BINARY_DIR}/${target}_build_paths.cpp)
  file(CONFIGURE OUTPUT ${source} CONTENT "${content}")
  get_target_property(sources ${target} SOURCES)
  if(NOT source IN_LIST sources)
    target_sources(${target} PRIVATE ${source})
    set_source_files_properties(${source} PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
    # The header goes first into every file that the precompiled header does
    # not already give it to (a header before the precompiled one would keep
    # the compiler from using that).
    # (A source's own options take no "SHELL:" group: the joined spelling
    # keeps the option one word there.)
    get_target_property(pch ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(NOT pch)
      target_compile_options(${target} PRIVATE "SHELL:-include platform/os/testing/build_paths.h")
    else()
      foreach(file IN LISTS sources)
        get_source_file_property(skip ${file} SKIP_PRECOMPILE_HEADERS)
        if(skip)
          set_property(SOURCE ${file} APPEND PROPERTY COMPILE_OPTIONS
                       --include=platform/os/testing/build_paths.h)
        endif()
      endforeach()
    endif()
  endif()
endfunction()

# kestrola_add_tests(<name> SOURCES ... DEPS ... [ALONE])
# One GoogleTest program per library, registered with CTest. ALONE runs its
# tests with nothing beside them: window tests whose program draws through a
# software renderer or computes on its GUI thread missed their windows on a
# machine full of other tests.
function(kestrola_add_tests name)
  if(NOT KESTROLA_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "ALONE" "" "SOURCES;DEPS" ${ARGN})
  set(target ${name}_tests)
  add_executable(${target} ${ARG_SOURCES})
  kestrola_target_defaults(${target})
  kestrola_test_files_at_o1(${target} "${ARG_SOURCES}")
  kestrola_use_test_pch(${target} "${ARG_DEPS}")
  kestrola_unity_test_files(${target})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  # A scratch HOME, XDG folders and TMPDIR for every test process.
  if(TARGET kestrola::test_support)
    target_link_libraries(${target} PRIVATE kestrola::test_support)
  endif()
  kestrola_test_paths(${target} KESTROLA_TEST_DATA_DIR "${CMAKE_CURRENT_SOURCE_DIR}/tests/data"
                                KESTROLA_STAGE_DIR "${KESTROLA_STAGE_DIR}")
  set(alone)
  if(ARG_ALONE)
    set(alone RUN_SERIAL TRUE)
  endif()
  gtest_discover_tests(${target} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen" ${alone})
endfunction()

# kestrola_add_module(<Name> SOURCES ... [DEPS ...] [USES <folder>...] [FOLDER MODULES/COMMON/BASIC]
#                     [TREE <module tree>] [ALSO_AS <Name2>])
# A loadable module: <Name>.so exporting VQEntryPoint, staged in its module
# folder of the tree (the build's stage unless TREE names another).
#
# A module is compiled against what a module may see, never the source root:
# its own folder, sdk/, the platform layers (os, ui, com, script) and the
# folders USES names, each a link in the module's include root. An include of
# app/ (or of another module's folder) does not compile. The libraries of
# the tree are linked for their code only, since their usage requirements name
# the source root; the outside libraries they pass on are linked with their
# headers.
function(kestrola_add_module name)
  cmake_parse_arguments(ARG "" "FOLDER;ALSO_AS;TREE" "SOURCES;DEPS;USES" ${ARGN})
  if(NOT ARG_FOLDER)
    set(ARG_FOLDER MODULES/COMMON/BASIC)
  endif()
  if(NOT ARG_TREE)
    set(ARG_TREE ${KESTROLA_STAGE_DIR})
  endif()

  file(RELATIVE_PATH own ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
  set(include_root ${CMAKE_CURRENT_BINARY_DIR}/${name}_include)
  set(linked "")
  foreach(folder IN ITEMS sdk platform/os platform/ui platform/com platform/script ${own} ${ARG_USES})
    set(inside OFF)
    foreach(done IN LISTS linked)
      if(folder STREQUAL done OR folder MATCHES "^${done}/")
        set(inside ON)  # seen through a link already made
      endif()
    endforeach()
    if(NOT inside)
      get_filename_component(parent ${include_root}/${folder} DIRECTORY)
      file(MAKE_DIRECTORY ${parent})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${include_root}/${folder} SYMBOLIC)
      list(APPEND linked ${folder})
    endif()
  endforeach()

  set(tree_libraries "")
  set(outside_libraries "")
  set(pending ${ARG_DEPS})
  while(pending)
    list(POP_FRONT pending dep)
    if(dep MATCHES "^\\$<")
      continue()  # a library's private dependency, linked through it
    endif()
    if(TARGET ${dep})
      get_target_property(real ${dep} ALIASED_TARGET)
      if(NOT real)
        set(real ${dep})
      endif()
    else()
      set(real ${dep})
    endif()
    if(real MATCHES "^kestrola_")
      if(NOT real IN_LIST tree_libraries)
        list(APPEND tree_libraries ${real})
        get_target_property(next ${real} INTERFACE_LINK_LIBRARIES)
        if(next)
          list(APPEND pending ${next})
        endif()
      endif()
    elseif(NOT dep IN_LIST outside_libraries)
      list(APPEND outside_libraries ${dep})
    endif()
  endwhile()

  set(names ${name})
  if(ARG_ALSO_AS)
    list(APPEND names ${ARG_ALSO_AS})
  endif()
  foreach(n IN LISTS names)
    add_library(${n} MODULE ${ARG_SOURCES})
    target_compile_options(${n} PRIVATE ${KESTROLA_WARNINGS})
    if(KESTROLA_SANITIZE)
      target_compile_options(${n} PRIVATE -fsanitize=${KESTROLA_SANITIZERS} -fno-omit-frame-pointer -fno-sanitize-recover=undefined,float-cast-overflow)
      target_link_options(${n} PRIVATE -fsanitize=${KESTROLA_SANITIZERS})
    endif()
    target_include_directories(${n} PRIVATE ${include_root})
    foreach(lib IN LISTS tree_libraries)
      target_link_libraries(${n} PRIVATE $<LINK_ONLY:${lib}>)
    endforeach()
    target_link_libraries(${n} PRIVATE ${outside_libraries})
    target_compile_definitions(${n} PRIVATE KESTROLA_MODULE_NAME="${n}")
    set_target_properties(${n} PROPERTIES
      PREFIX ""
      CXX_VISIBILITY_PRESET hidden
      VISIBILITY_INLINES_HIDDEN ON
      BUILD_RPATH "$ORIGIN"
      LIBRARY_OUTPUT_DIRECTORY ${ARG_TREE}/${ARG_FOLDER})
    # The program exports its symbols; a module keeps its own copies of the
    # sdk helpers it links instead of binding to the program's.
    target_link_options(${n} PRIVATE ${KESTROLA_NO_UNDEFINED} -Wl,--exclude-libs,ALL)
  endforeach()
endfunction()

# kestrola_module_uses_program_windows(<module>): the module keeps its own
# copies of the sdk and os helpers, but its window-layer calls bind to the
# program's: a window handle means something only to the copy that gave it
# out, and the module works in windows the program made.
function(kestrola_module_uses_program_windows target)
  get_target_property(options ${target} LINK_OPTIONS)
  list(REMOVE_ITEM options "-Wl,--exclude-libs,ALL")
  list(APPEND options "-Wl,--exclude-libs,libkestrola_sdk.a:libkestrola_os.a")
  set_target_properties(${target} PROPERTIES LINK_OPTIONS "${options}")
endfunction()

# kestrola_add_bench(<name> SOURCES ... DEPS ...)
function(kestrola_add_bench name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(bench_${name} ${ARG_SOURCES})
  kestrola_target_defaults(bench_${name})
  target_link_libraries(bench_${name} PRIVATE ${ARG_DEPS} benchmark::benchmark Threads::Threads)
endfunction()

# kestrola_stage_files(<destination relative to the stage> FILES ...)
function(kestrola_stage_files dest)
  cmake_parse_arguments(ARG "" "" "FILES" ${ARGN})
  file(MAKE_DIRECTORY ${KESTROLA_STAGE_DIR}/${dest})
  foreach(f IN LISTS ARG_FILES)
    configure_file(${f} ${KESTROLA_STAGE_DIR}/${dest}/ COPYONLY)
  endforeach()
endfunction()

# Adds every immediate sub-folder of the current folder that has a CMakeLists.txt.
function(kestrola_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child} AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()
