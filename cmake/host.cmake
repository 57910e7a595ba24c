# Host build: generators, the core on the host platform layer, marlup-sfx,
# the tests and (with clang) the fuzz targets.

find_package(ZLIB REQUIRED)
find_package(Threads REQUIRED)
# libdeflate (Debian libdeflate-dev): the builder's Deflate encoder. The
# i386 build finds the run-time library alone (Debian's libdeflate0:i386
# has no link name); its header is the same for every architecture.
find_path(MARLUP_LIBDEFLATE_INCLUDE libdeflate.h REQUIRED)
find_library(MARLUP_LIBDEFLATE_LIBRARY NAMES deflate libdeflate.so.0 REQUIRED)
add_library(marlup_libdeflate INTERFACE)
target_include_directories(marlup_libdeflate INTERFACE ${MARLUP_LIBDEFLATE_INCLUDE})
target_link_libraries(marlup_libdeflate INTERFACE ${MARLUP_LIBDEFLATE_LIBRARY})

# MARLUP_M32: the same host build for i386 (-m32, with
# cmake/toolchain-i386-linux-gnu.cmake), so that the unit suite runs
# at the product's word size (through qemu-i386 on a machine that refuses
# 32-bit programs). Debian ships GoogleTest built for the machine only, so
# here it is built from its sources with the suite.
option(MARLUP_M32 "Built for i386 by cmake/toolchain-i386-linux-gnu.cmake" OFF)
# MARLUP_TESTS=OFF builds the tool and the generators alone, without
# GoogleTest (make demo and make install on a machine without it).
option(MARLUP_TESTS "Build the test suite" ON)
if(NOT MARLUP_TESTS)
elseif(MARLUP_M32 AND NOT MARLUP_FUZZ)
    set(MARLUP_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest's sources, for the -m32 build")
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
    add_subdirectory("${MARLUP_GTEST_SOURCE_DIR}" googletest EXCLUDE_FROM_ALL)
else()
    find_package(GTest REQUIRED)
endif()

option(MARLUP_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(MARLUP_FUZZ "Build the libFuzzer targets (clang) instead of the tests" OFF)
if(MARLUP_FUZZ)
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -g -O1)
    add_link_options(-fsanitize=address,undefined)
elseif(MARLUP_SANITIZE)
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
endif()
add_compile_options(-Wall -Wextra -Wno-unused-parameter)

# Build-time generators: the resource pack and the stub's icon.
add_executable(respack-gen tools/gen/respack_gen.cpp)
target_link_libraries(respack-gen PRIVATE ZLIB::ZLIB)
add_executable(icon-gen tools/gen/icon_gen.cpp)

add_custom_command(
    OUTPUT "${MARLUP_GEN_DIR}/resource_pack_data.cpp"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${MARLUP_GEN_DIR}"
    COMMAND respack-gen "${MARLUP_GEN_DIR}/resource_pack_data.cpp"
    DEPENDS respack-gen
    COMMENT "Compressing the resource pack")
add_custom_command(
    OUTPUT "${MARLUP_GEN_DIR}/marlup.ico"
    COMMAND ${CMAKE_COMMAND} -E make_directory "${MARLUP_GEN_DIR}"
    COMMAND icon-gen "${MARLUP_GEN_DIR}/marlup.ico"
    DEPENDS icon-gen
    COMMENT "Drawing the icon")
add_custom_target(generated ALL DEPENDS "${MARLUP_GEN_DIR}/resource_pack_data.cpp" "${MARLUP_GEN_DIR}/marlup.ico")

# The core, one library per layer (CMakeLists.txt lists them, lowest
# first), each linked with the layers below it and nothing else. On the host
# the platform layer is src/platform/host.
file(GLOB MARLUP_SOURCES_platform CONFIGURE_DEPENDS src/platform/host/*.cpp)
set(MARLUP_LAYERS_BELOW)
foreach(layer ${MARLUP_LAYERS})
    add_library(marlup_${layer} STATIC ${MARLUP_SOURCES_${layer}})
    target_include_directories(marlup_${layer} PUBLIC src)
    target_link_libraries(marlup_${layer} PUBLIC ${MARLUP_LAYERS_BELOW})
    # The layer check, part of every build: each object of the layer, whole,
    # linked into a program with only the layers below it. A static archive
    # alone refuses nothing (a symbol that something else pulled in resolves
    # an upward call), but here a call up to a higher layer has no definition,
    # and the link fails naming it.
    add_executable(layer-check-${layer} cmake/layer_check.cpp)
    target_link_libraries(layer-check-${layer} PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,marlup_${layer}>")
    set_target_properties(layer-check-${layer} PROPERTIES
        RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/layer-checks")
    list(APPEND MARLUP_LAYER_CHECKS layer-check-${layer})
    list(APPEND MARLUP_LAYERS_BELOW marlup_${layer})
endforeach()
target_link_libraries(marlup_platform PUBLIC Threads::Threads)
add_custom_target(layer-checks DEPENDS ${MARLUP_LAYER_CHECKS})
# The whole core: the top layer, and with it every layer below.
add_library(marlup_core INTERFACE)
target_link_libraries(marlup_core INTERFACE marlup_program)

# The tool for the people who make and check self-extractors.
file(GLOB MARLUP_TOOL_SOURCES CONFIGURE_DEPENDS tools/marlup-sfx/*.cpp)
list(FILTER MARLUP_TOOL_SOURCES EXCLUDE REGEX "main\\.cpp$")
add_library(marlup_tool STATIC ${MARLUP_TOOL_SOURCES})
target_include_directories(marlup_tool PUBLIC src tools)
target_link_libraries(marlup_tool PUBLIC marlup_core ZLIB::ZLIB marlup_libdeflate)
add_executable(marlup-sfx tools/marlup-sfx/main.cpp)
target_link_libraries(marlup-sfx PRIVATE marlup_tool)
add_dependencies(marlup-sfx layer-checks)
set_target_properties(marlup-sfx PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MARLUP_BIN_DIR}")
# stub-finish: the last step of the product stub's link, a host program
# that the i686 build runs on each link (cmake/stub.cmake). It lands beside
# the generated sources, where that build finds them (MARLUP_GEN_DIR), and
# comes with them.
add_library(marlup_stub_finish STATIC tools/stub-finish/stub_finish.cpp)
target_include_directories(marlup_stub_finish PUBLIC src tools)
target_link_libraries(marlup_stub_finish PUBLIC marlup_tool)
add_executable(stub-finish tools/stub-finish/main.cpp)
target_link_libraries(stub-finish PRIVATE marlup_stub_finish)
set_target_properties(stub-finish PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MARLUP_GEN_DIR}")
add_dependencies(generated stub-finish)
set(MARLUP_VERSION "1.0.0" CACHE STRING "The version marlup-sfx --version names")
set_source_files_properties(tools/marlup-sfx/command_table.cpp PROPERTIES
    COMPILE_DEFINITIONS "MARLUP_VERSION=\"${MARLUP_VERSION}\"")

# make install and cmake --install: the tool, stripped (its debug
# information is most of its size), in bin/; the stubs the MinGW builds
# made, in share/marlup-sfx/, where the tool looks for them from its own
# folder. The PE32+ stub is a test vehicle and goes along when it was built.
install(TARGETS marlup-sfx RUNTIME DESTINATION bin)
install(CODE "execute_process(COMMAND \"${CMAKE_STRIP}\" \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/bin/marlup-sfx\"
                              COMMAND_ERROR_IS_FATAL ANY)")
install(FILES "${MARLUP_BIN_DIR}/marlupsfx.exe" DESTINATION share/marlup-sfx)
install(FILES "${MARLUP_BIN_DIR}/marlupsfx64.exe" DESTINATION share/marlup-sfx OPTIONAL)

# The rest is the tests: without them (MARLUP_TESTS=OFF, no fuzz targets)
# nothing below is needed, GoogleTest included.
if(NOT MARLUP_TESTS AND NOT MARLUP_FUZZ)
    return()
endif()

# What the unit suite and the fuzz targets share: the fixtures that build
# archives and self-extractors and run them, the tool runner, the decoder's
# harness and the straightforward reference decoder (the bench compiles the
# reference on its own, at its own levels).
file(GLOB MARLUP_TEST_SUPPORT_SOURCES CONFIGURE_DEPENDS tests/support/*.cpp)
add_library(marlup_test_support STATIC ${MARLUP_TEST_SUPPORT_SOURCES})
target_include_directories(marlup_test_support PUBLIC src tools tests)
target_link_libraries(marlup_test_support PUBLIC marlup_tool GTest::gtest ZLIB::ZLIB)
target_compile_definitions(marlup_test_support PUBLIC
    MARLUP_SOURCE_DIR="${CMAKE_SOURCE_DIR}" MARLUP_BIN_DIR="${MARLUP_BIN_DIR}")

if(MARLUP_FUZZ)
    # One executable per target, each with the core on the host platform and
    # the test support.
    file(GLOB MARLUP_FUZZ_SOURCES CONFIGURE_DEPENDS tests/fuzz/*_fuzz.cpp)
    foreach(source ${MARLUP_FUZZ_SOURCES})
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        target_link_libraries(${name} PRIVATE marlup_test_support)
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    endforeach()
    return()
endif()

# Unit and host end-to-end tests, one program: tests/unit has one folder per
# layer of the core (tests/unit/decode beside src/decode) and one per host
# program (tests/unit/tool for tools/marlup-sfx, tests/unit/stub-finish).
# CTest runs each folder as a test of its own, with the folder's name as its
# label (`ctest -L decode`; cmake/run_test_folder.cmake picks the folder's
# tests by the file they are defined in).
enable_testing()
file(GLOB MARLUP_TEST_FOLDERS LIST_DIRECTORIES true RELATIVE "${CMAKE_SOURCE_DIR}/tests/unit"
    CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/unit/*")
list(SORT MARLUP_TEST_FOLDERS)
set(MARLUP_TEST_SOURCES)
set(MARLUP_TEST_GROUPS)
foreach(folder ${MARLUP_TEST_FOLDERS})
    if(IS_DIRECTORY "${CMAKE_SOURCE_DIR}/tests/unit/${folder}")
        file(GLOB sources CONFIGURE_DEPENDS "tests/unit/${folder}/*.cpp")
        if(sources)
            list(APPEND MARLUP_TEST_SOURCES ${sources})
            list(APPEND MARLUP_TEST_GROUPS ${folder})
        endif()
    endif()
endforeach()
# A test file left in tests/unit itself still runs (CTest's unit-unsorted)
# until it moves to the folder of what it tests.
file(GLOB sources CONFIGURE_DEPENDS tests/unit/*.cpp)
foreach(source ${sources})
    message(WARNING "${source}: a test file belongs in the tests/unit folder of what it tests")
endforeach()
if(sources)
    list(APPEND MARLUP_TEST_SOURCES ${sources})
    list(APPEND MARLUP_TEST_GROUPS unsorted)
endif()

add_executable(marlup-tests ${MARLUP_TEST_SOURCES})
target_link_libraries(marlup-tests PRIVATE marlup_test_support marlup_stub_finish GTest::gtest_main)
add_dependencies(marlup-tests layer-checks stub-finish)
target_compile_definitions(marlup-tests PRIVATE MARLUP_STUB_FINISH="$<TARGET_FILE:stub-finish>")

# Every suite under CTest, by label: `ctest -L unit` (the host suite, one
# test per folder of tests/unit, and the same suite under the sanitizers),
# `-L decode`, `-L tool` and so on (one folder's tests), `-L unit32` (the i386
# build, through qemu-i386), `-L wine` (each Windows end-to-end script),
# `-L fuzz`. They use the other builds that `make test` makes (build/asan,
# build/host32, build/fuzz, the stubs); `make test` remains the one command
# that builds and runs them all.
if(MARLUP_M32)
    add_test(NAME unit32 COMMAND marlup-tests --gtest_brief=1)
    set_tests_properties(unit32 PROPERTIES LABELS unit32)
    return()
endif()
if(MARLUP_SANITIZE)
    add_test(NAME unit COMMAND marlup-tests --gtest_brief=1)
    set_tests_properties(unit PROPERTIES LABELS unit)
else()
    foreach(group ${MARLUP_TEST_GROUPS})
        set(folder ${group})
        if(group STREQUAL "unsorted")
            set(folder "")
        endif()
        add_test(NAME unit-${group} COMMAND ${CMAKE_COMMAND} -DTESTS=$<TARGET_FILE:marlup-tests> -DFOLDER=${folder}
                 -DLIST=${CMAKE_BINARY_DIR}/unit-${group}-tests.json -P ${CMAKE_SOURCE_DIR}/cmake/run_test_folder.cmake)
        set_tests_properties(unit-${group} PROPERTIES LABELS "unit;${group}")
    endforeach()
    get_filename_component(MARLUP_BUILD_ROOT "${CMAKE_BINARY_DIR}" DIRECTORY)
    add_test(NAME unit-asan COMMAND "${MARLUP_BUILD_ROOT}/asan/marlup-tests" --gtest_brief=1)
    set_tests_properties(unit-asan PROPERTIES LABELS unit
        ENVIRONMENT "ASAN_OPTIONS=detect_leaks=1:abort_on_error=1;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1")
    add_test(NAME unit32 COMMAND "${MARLUP_BUILD_ROOT}/host32/marlup-tests" --gtest_brief=1)
    set_tests_properties(unit32 PROPERTIES LABELS unit32)
    file(GLOB MARLUP_WINE_SCRIPTS CONFIGURE_DEPENDS "${CMAKE_SOURCE_DIR}/tests/e2e/*-wine.sh")
    foreach(script ${MARLUP_WINE_SCRIPTS})
        get_filename_component(name "${script}" NAME)
        string(REGEX REPLACE "-wine\\.sh$" "" name "${name}")
        add_test(NAME wine-${name} COMMAND sh "${script}")
        # Each starts its own display and prefix; one at a time keeps
        # emulated 32-bit Wine within its waits on a small machine.
        set_tests_properties(wine-${name} PROPERTIES LABELS wine RUN_SERIAL ON TIMEOUT 3600)
    endforeach()
    add_test(NAME stub-repro COMMAND sh "${CMAKE_SOURCE_DIR}/tests/repro/stub-repro.sh")
    set_tests_properties(stub-repro PROPERTIES LABELS repro RUN_SERIAL ON)
    add_test(NAME fuzz COMMAND sh "${CMAKE_SOURCE_DIR}/tests/fuzz/run.sh")
    set_tests_properties(fuzz PROPERTIES LABELS fuzz RUN_SERIAL ON)
endif()
