# One function per kind of target: warnings, sanitizers and test labels live here.

if(PROJECT_SANITIZE)
  string(REPLACE ";" "," _sanitizers "${PROJECT_SANITIZE}")
  add_compile_options(-fsanitize=${_sanitizers} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${_sanitizers})
endif()
if("address" IN_LIST PROJECT_SANITIZE)
  # NOTE: with ASan's checks in the code, GCC's flow analysis finds values "maybe uninitialized"
  # inside libstdc++'s <regex> (the std::function of its states); the plain build keeps the
  # warning for our own code.
  add_compile_options(-Wno-maybe-uninitialized)
endif()
# Every program of a build with UBSan sends UBSan's reports where UBSAN_OPTIONS's log_path says
# (see the source for why the runtime alone does not).
if("undefined" IN_LIST PROJECT_SANITIZE)
  add_library(ubsan_report_path OBJECT ${CMAKE_CURRENT_LIST_DIR}/ubsan_report_path.cpp)
  target_link_libraries(ubsan_report_path PUBLIC ${CMAKE_DL_LIBS})
endif()
function(project_sanitizer_support target)
  if(TARGET ubsan_report_path)
    target_link_libraries(${target} PRIVATE ubsan_report_path)
  endif()
endfunction()
# CI runs this program to see a planted report of a child process reach the report folder.
if("address" IN_LIST PROJECT_SANITIZE)
  add_executable(sanitizer-probe ${CMAKE_CURRENT_LIST_DIR}/sanitizer_probe.cpp)
  set_target_properties(sanitizer-probe PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
  project_sanitizer_support(sanitizer-probe)
endif()

# A sanitizer build compiles only the tests its pass runs and no benchmarks; the other test
# programs stay defined (outside "all"), so their dependencies still resolve. Label
# "one_thread": the program starts no thread of its own (measured), so ThreadSanitizer has
# nothing to watch in it; "fuzz": a fuzz target's replay.
set(PROJECT_SANITIZER_LABELS "" CACHE STRING
    "With PROJECT_SANITIZE: the test labels the build is for, e.g. unit or unit;integration")
set(PROJECT_SANITIZER_SKIP_LABELS "" CACHE STRING
    "With PROJECT_SANITIZE: labels whose tests the build leaves out, e.g. one_thread;fuzz")

function(project_run_in_this_build labels result)
  set(${result} TRUE PARENT_SCOPE)
  if(NOT PROJECT_SANITIZE OR NOT PROJECT_SANITIZER_LABELS)
    return()
  endif()
  set(wanted FALSE)
  foreach(label IN LISTS labels)
    if(label IN_LIST PROJECT_SANITIZER_SKIP_LABELS)
      set(${result} FALSE PARENT_SCOPE)
      return()
    endif()
    if(label IN_LIST PROJECT_SANITIZER_LABELS)
      set(wanted TRUE)
    endif()
  endforeach()
  set(${result} ${wanted} PARENT_SCOPE)
endfunction()

function(project_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
  if(PROJECT_WERROR)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# project_library(NAME STATIC|SHARED|MODULE|OBJECT SOURCES ... [PUBLIC_DEPS ...] [PRIVATE_DEPS ...])
# Includes are written from the repository root: #include "rtsp/rtsp_client.h".
function(project_library name kind)
  cmake_parse_arguments(ARG "" "" "SOURCES;PUBLIC_DEPS;PRIVATE_DEPS" ${ARGN})
  add_library(${name} ${kind} ${ARG_SOURCES})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  if(ARG_PUBLIC_DEPS)
    target_link_libraries(${name} PUBLIC ${ARG_PUBLIC_DEPS})
  endif()
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  project_warnings(${name})
endfunction()

# project_executable(NAME SOURCES ... [DEPS ...]) -> build/bin/NAME
function(project_executable name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  project_warnings(${name})
  project_sanitizer_support(${name})
endfunction()

# project_test(NAME SOURCES ... [DEPS ...] [LABELS ...] [TIMEOUT seconds] [COST seconds])
# A GoogleTest binary in build/tests; its cases are registered with CTest one by one.
# Labels: "unit" (no outside process, runs under the sanitizers too), "integration"
# (starts a real server or runs the built programs), "one_thread" (starts no thread of its own:
# left out of the ThreadSanitizer pass). COST: about how long each case runs, so that CTest
# starts the long ones first where it has no timings of its own yet (a fresh clone).
function(project_test name)
  cmake_parse_arguments(ARG "" "TIMEOUT;COST" "SOURCES;DEPS;LABELS" ${ARGN})
  if(NOT ARG_LABELS)
    set(ARG_LABELS unit)
  endif()
  if(NOT ARG_TIMEOUT)
    set(ARG_TIMEOUT 120)
  endif()
  project_run_in_this_build("${ARG_LABELS}" run)
  if(run)
    add_executable(${name} ${ARG_SOURCES})
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_compile_definitions(${name} PRIVATE PROJECT_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             PROJECT_BINARY_DIR="${CMAKE_BINARY_DIR}")
  project_warnings(${name})
  project_sanitizer_support(${name})
  if(NOT run)
    return()
  endif()
  # one_thread only chooses what a sanitizer build compiles. The discovered tests' properties
  # reach CTest as one flat list, where a second label would end the LABELS value and take
  # TIMEOUT's place: the labels are set by a script CTest reads after the discovered tests.
  set(labels ${ARG_LABELS})
  list(REMOVE_ITEM labels one_thread)
  set(properties TIMEOUT ${ARG_TIMEOUT})
  if(ARG_COST)
    list(APPEND properties COST ${ARG_COST})
  endif()
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 60
                       PROPERTIES ${properties})
  set(label_script ${CMAKE_CURRENT_BINARY_DIR}/${name}_labels.cmake)
  file(CONFIGURE OUTPUT ${label_script} @ONLY CONTENT [[
foreach(test IN LISTS @name@_TESTS)
  set_tests_properties("${test}" PROPERTIES LABELS "@labels@")
endforeach()
]])
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${label_script})
endfunction()

# project_fuzzer(NAME SOURCES ... [DEPS ...] CORPUS dir)
# Always builds as a plain program that replays files (fuzz/entry_shim.cpp) and is run by
# CTest over its seed corpus and regression files; with PROJECT_FUZZ and clang it also
# builds NAME-libfuzzer for coverage-guided runs.
function(project_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;DEPS" ${ARGN})
  project_run_in_this_build("unit;fuzz" run)
  if(run)
    add_executable(${name} ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/entry_shim.cpp)
  else()
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/entry_shim.cpp)
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  project_warnings(${name})
  project_sanitizer_support(${name})
  if(run)
    add_test(NAME fuzz.${name} COMMAND ${name} ${ARG_CORPUS})
    set_tests_properties(fuzz.${name} PROPERTIES LABELS "unit;fuzz" TIMEOUT 300)
  endif()
  if(PROJECT_FUZZ AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    add_executable(${name}-libfuzzer ${ARG_SOURCES})
    set_target_properties(${name}-libfuzzer PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                                                       ${CMAKE_BINARY_DIR}/fuzz)
    target_include_directories(${name}-libfuzzer PRIVATE ${PROJECT_SOURCE_DIR})
    target_compile_options(${name}-libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_options(${name}-libfuzzer PRIVATE -fsanitize=fuzzer,address,undefined)
    target_link_libraries(${name}-libfuzzer PRIVATE ${ARG_DEPS})
  endif()
endfunction()

# project_benchmark(NAME SOURCES ... [DEPS ...]) -> build/bench/NAME; never part of CTest.
function(project_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS" ${ARGN})
  if(PROJECT_SANITIZE)
    add_executable(${name} EXCLUDE_FROM_ALL ${ARG_SOURCES})
  else()
    add_executable(${name} ${ARG_SOURCES})
  endif()
  set_target_properties(${name} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bench)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  project_warnings(${name})
endfunction()

# project_check_headers(NAME DIR [TOP_ONLY] [DEPS ...]): every header below DIR (in DIR
# itself with TOP_ONLY, where the subfolders check their own) compiles on its own.
function(project_check_headers name dir)
  # The plain build checks them; a sanitizer build would only compile them again.
  if(PROJECT_SANITIZE)
    return()
  endif()
  cmake_parse_arguments(ARG "TOP_ONLY" "" "DEPS;EXCLUDE" ${ARGN})
  if(ARG_TOP_ONLY)
    file(GLOB headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${dir}/*.h)
  else()
    file(GLOB_RECURSE headers RELATIVE ${PROJECT_SOURCE_DIR} CONFIGURE_DEPENDS ${dir}/*.h)
  endif()
  set(sources)
  foreach(header IN LISTS headers)
    if(header MATCHES "/tests/")
      continue()
    endif()
    string(MAKE_C_IDENTIFIER ${header} stem)
    set(tu ${CMAKE_BINARY_DIR}/header_check/${stem}.cpp)
    file(CONFIGURE OUTPUT ${tu} CONTENT "#include \"${header}\"\n")
    list(APPEND sources ${tu})
  endforeach()
  if(sources)
    add_library(${name} OBJECT ${sources})
    # Only whether each compiles matters: no code or debug information is worth making.
    target_compile_options(${name} PRIVATE -O0 -g0)
    target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${name} PRIVATE ${ARG_DEPS})
    project_warnings(${name})
  endif()
endfunction()

# project_embed_pictures(VAR FUNCTION): the PNG files in the current folder's resources/,
# compiled into a C++ file (its path in VAR) that defines `void FUNCTION(HINSTANCE module)`,
# which registers each picture with the module by its resource number.
function(project_embed_pictures var function)
  file(GLOB pictures CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/resources/*.png)
  set(output ${CMAKE_CURRENT_BINARY_DIR}/${function}.cpp)
  add_custom_command(
    OUTPUT ${output}
    COMMAND ${CMAKE_COMMAND} -DRESOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR}/resources
            -DOUTPUT=${output} -DFUNCTION=${function}
            -P ${PROJECT_SOURCE_DIR}/cmake/embed_resources.cmake
    DEPENDS ${pictures} ${PROJECT_SOURCE_DIR}/cmake/embed_resources.cmake
    COMMENT "Embedding the pictures of ${CMAKE_CURRENT_SOURCE_DIR}")
  set(${var} ${output} PARENT_SCOPE)
endfunction()

# project_control_module(NAME CORE target [DEPS ...]): build/lib/NAME.so, a loadable module
# without the "lib" prefix made of CORE's objects, that exports only its four Dll* entry
# points. CTest's test NAME.exports_and_includes (lower case) checks that, and that no file of
# the current folder includes another control's header.
set(PROJECT_CONTROL_FOLDERS camera_viewer stream_dvr_viewer pull_dvr_viewer)
function(project_control_module name)
  cmake_parse_arguments(ARG "" "CORE" "DEPS" ${ARGN})
  set(exports ${PROJECT_SOURCE_DIR}/cmake/control_module.exports)
  project_library(${name} MODULE SOURCES $<TARGET_OBJECTS:${ARG_CORE}> PRIVATE_DEPS ${ARG_DEPS})
  set_target_properties(${name} PROPERTIES PREFIX "" OUTPUT_NAME ${name}
                                           LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/lib
                                           LINK_DEPENDS ${exports})
  target_link_options(${name} PRIVATE -Wl,--version-script=${exports} -Wl,--no-undefined)

  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(others ${PROJECT_CONTROL_FOLDERS})
  list(REMOVE_ITEM others ${folder})
  string(REPLACE ";" "|" others "${others}")
  string(TOLOWER ${name} test_stem)
  add_test(NAME ${test_stem}.exports_and_includes
           COMMAND ${CMAKE_COMMAND} -DLIBRARY=$<TARGET_FILE:${name}>
                   -DSOURCE_DIR=${CMAKE_CURRENT_SOURCE_DIR} -DOTHERS=${others}
                   -P ${PROJECT_SOURCE_DIR}/cmake/check_control_boundaries.cmake)
  set_tests_properties(${test_stem}.exports_and_includes PROPERTIES LABELS "unit;one_thread")
endfunction()
