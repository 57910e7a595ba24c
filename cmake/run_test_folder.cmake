# The unit tests of one folder of tests/unit, from the one test program
# (CTest's unit-<folder>, cmake/host.cmake):
#   cmake -DTESTS=marlup-tests -DFOLDER=decode -DLIST=<file> -P run_test_folder.cmake
# GoogleTest lists every test with the source file it is defined in; the
# tests defined in tests/unit/<FOLDER>/ run, in one run of the program. So a
# folder needs no program of its own, and a test belongs to the folder of its
# file whatever its suite is called.
cmake_minimum_required(VERSION 3.20)
# FOLDER empty: the files left in tests/unit itself.
set(dir tests/unit)
if(FOLDER)
    set(dir tests/unit/${FOLDER})
endif()

execute_process(COMMAND "${TESTS}" --gtest_list_tests "--gtest_output=json:${LIST}"
                OUTPUT_QUIET RESULT_VARIABLE status)
if(NOT status EQUAL 0 OR NOT EXISTS "${LIST}")
    message(FATAL_ERROR "${TESTS} could not list its tests (${status})")
endif()
file(READ "${LIST}" json)
file(REMOVE "${LIST}")

set(filter)
set(count 0)
string(JSON suites LENGTH "${json}" testsuites)
math(EXPR last_suite "${suites} - 1")
foreach(s RANGE ${last_suite})
    string(JSON suite GET "${json}" testsuites ${s} name)
    string(JSON tests LENGTH "${json}" testsuites ${s} testsuite)
    if(tests EQUAL 0)
        continue()
    endif()
    math(EXPR last_test "${tests} - 1")
    foreach(t RANGE ${last_test})
        string(JSON file GET "${json}" testsuites ${s} testsuite ${t} file)
        # The path as the compiler was given it: absolute, or relative to
        # the build folder when ccache rewrites it.
        if(file MATCHES "(^|/)${dir}/[^/]+$")
            string(JSON name GET "${json}" testsuites ${s} testsuite ${t} name)
            string(APPEND filter ":${suite}.${name}")
            math(EXPR count "${count} + 1")
        endif()
    endforeach()
endforeach()
if(count EQUAL 0)
    message(FATAL_ERROR "${TESTS} has no tests from ${dir}/")
endif()

string(SUBSTRING "${filter}" 1 -1 filter)
message(STATUS "${dir}: ${count} tests")
execute_process(COMMAND "${TESTS}" --gtest_brief=1 "--gtest_filter=${filter}" RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "${dir}: failed (${status})")
endif()
