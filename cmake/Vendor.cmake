# Helpers shared by every directory of the tree.

set(VENDOR_FIXTURE_DIR ${CMAKE_BINARY_DIR}/fixtures CACHE INTERNAL "")
# Prefix of the commands of peer tests that talk over loopback ports: a
# network namespace of their own (tools/testing/own-netns).
set(VENDOR_OWN_NETNS ${CMAKE_SOURCE_DIR}/tools/testing/own-netns CACHE INTERNAL "")
set(VENDOR_TEST_LABEL "" CACHE STRING "when set, only tests with this label are built by default")
set(VENDOR_TEST_FLAGS "" CACHE STRING "extra compile flags of test executables (after the build type's)")

# Adds every immediate subdirectory of DIR (relative to the current
# source directory) that has a CMakeLists.txt, in name order.
function(vendor_add_subdirs dir)
    file(GLOB lists RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/${dir}/*/CMakeLists.txt)
    list(SORT lists)
    foreach(l ${lists})
        get_filename_component(d ${l} DIRECTORY)
        add_subdirectory(${d})
    endforeach()
endfunction()

# vendor_add_fixture(NAME name SCRIPT path [ARGS ...])
# Runs SCRIPT <outdir> [ARGS] once per ctest run as a CTest fixture
# setup, through tools/fixtures/run.sh (the peer wrappers of
# tools/fixtures/bin first on PATH; scripts marked "# fixture-cache:" are
# made once per machine and copied into later build trees); outputs land
# in ${VENDOR_FIXTURE_DIR}/<name>. Tests that use it pass FIXTURES <name>
# to vendor_add_gtest. The timeout leaves room for a loaded machine.
function(vendor_add_fixture)
    cmake_parse_arguments(F "" "NAME;SCRIPT" "ARGS" ${ARGN})
    add_test(NAME fixture.${F_NAME}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/fixtures/run.sh ${F_SCRIPT} ${VENDOR_FIXTURE_DIR}/${F_NAME} ${F_ARGS})
    set_tests_properties(fixture.${F_NAME} PROPERTIES
        FIXTURES_SETUP ${F_NAME} LABELS fixture TIMEOUT 1800)
endfunction()

# vendor_add_gtest(NAME name SOURCES ... [LIBS ...] [LABELS ...]
#                  [FIXTURES ...] [TIMEOUT s])
# One GoogleTest executable, run by CTest as one test (on armhf through
# qemu-arm). Tests see FIXTURE_DIR and TEST_SRC_DIR in their environment
# and PATH as the host has it, so peers (ffmpeg, ffprobe, ...) run
# natively even when the test itself runs under qemu-arm.
function(vendor_add_gtest)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS;FIXTURES" ${ARGN})
    if(NOT VENDOR_TESTS)
        return()
    endif()
    if(NOT T_LABELS)
        set(T_LABELS unit)
    endif()
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 600)
    endif()
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} platform_test_root GTest::gmock GTest::gtest_main)
    if(VENDOR_TEST_FLAGS)
        separate_arguments(test_flags UNIX_COMMAND "${VENDOR_TEST_FLAGS}")
        target_compile_options(${T_NAME} PRIVATE ${test_flags})
    endif()
    # A build tree that runs one label (tsan: threads) builds only those tests.
    if(VENDOR_TEST_LABEL AND NOT VENDOR_TEST_LABEL IN_LIST T_LABELS)
        set_target_properties(${T_NAME} PROPERTIES EXCLUDE_FROM_ALL TRUE)
    endif()
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    set_tests_properties(${T_NAME} PROPERTIES
        LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "FIXTURE_DIR=${VENDOR_FIXTURE_DIR};TEST_SRC_DIR=${CMAKE_SOURCE_DIR}")
    if(T_FIXTURES)
        set_tests_properties(${T_NAME} PROPERTIES FIXTURES_REQUIRED "${T_FIXTURES}")
    endif()
endfunction()

# vendor_add_fuzzer(NAME name SOURCES ... [LIBS ...] [SEEDS dir...] [FIXTURES ...])
# A libFuzzer target, built only with VENDOR_FUZZ (the fuzz preset). CTest
# runs it for VENDOR_FUZZ_SECONDS over a copy of its seed corpus (the files
# of every SEEDS directory).
set(VENDOR_FUZZ_SECONDS 10 CACHE STRING "seconds each fuzzer runs under ctest")
function(vendor_add_fuzzer)
    cmake_parse_arguments(F "" "NAME" "SOURCES;LIBS;SEEDS;FIXTURES" ${ARGN})
    if(NOT VENDOR_FUZZ)
        return()
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set(corpus ${CMAKE_BINARY_DIR}/fuzz-corpus/${F_NAME})
    add_test(NAME fuzz.${F_NAME}
             COMMAND bash ${CMAKE_SOURCE_DIR}/tools/run-fuzzer $<TARGET_FILE:${F_NAME}>
                     ${corpus} ${VENDOR_FUZZ_SECONDS} ${F_SEEDS})
    set(props LABELS fuzz TIMEOUT 900
        ENVIRONMENT "FIXTURE_DIR=${VENDOR_FIXTURE_DIR}")
    set_tests_properties(fuzz.${F_NAME} PROPERTIES ${props})
    if(F_FIXTURES)
        # Set on its own: a list value would split inside ${props}.
        set_tests_properties(fuzz.${F_NAME} PROPERTIES FIXTURES_REQUIRED "${F_FIXTURES}")
    endif()
endfunction()

# vendor_no_undefined(TARGET): a shared library must resolve every symbol
# at link time. Not under clang, whose sanitizer runtimes are linked into
# executables only.
function(vendor_no_undefined target)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        target_link_options(${target} PRIVATE -Wl,--no-undefined)
    endif()
endfunction()

# vendor_library(NAME) defines NAME_obj (OBJECT) and NAME (SHARED, built
# from the objects) with include/ public. Call vendor_library_finish(NAME)
# after the parts have added their sources: a library whose parts have
# not landed yet still configures (it gets an empty unit).
macro(vendor_library name)
    add_library(${name}_obj OBJECT ${CMAKE_CURRENT_BINARY_DIR}/${name}_unit.cpp)
    target_include_directories(${name}_obj PUBLIC include)
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}_unit.cpp "// objects of lib${name}\n")
    add_library(${name} SHARED $<TARGET_OBJECTS:${name}_obj>)
    target_include_directories(${name} PUBLIC include)
    # Calls inside the library bind locally; exported data keeps one copy
    # (a PIE executable that reads it directly gets a copy relocation).
    target_link_options(${name} PRIVATE -Wl,-Bsymbolic-functions)
    vendor_no_undefined(${name})
endmacro()
