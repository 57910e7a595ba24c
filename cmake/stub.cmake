# MinGW build: the stub, small. No C++ runtime, no exceptions, no C start-up
# code: the stub's own entry point is the image's entry point, and the few
# library calls it makes go to the system DLLs.

enable_language(RC)
enable_language(ASM)
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(MARLUP_STUB_NAME marlupsfx64)
    set(MARLUP_ENTRY_SYMBOL WinEntry)
else()
    set(MARLUP_STUB_NAME marlupsfx)
    set(MARLUP_ENTRY_SYMBOL _WinEntry)
endif()

file(GLOB MARLUP_WIN32_PLATFORM_SOURCES CONFIGURE_DEPENDS src/platform/win32/*.cpp src/platform/win32/*.S)
# MARLUP_STUB_EXTRA_FLAGS and MARLUP_STUB_EXTRA_LINK_FLAGS (lists, empty by
# default) add compiler and linker flags, for trying what a flag saves with
# bench/stub_sizes.sh in a build folder of its own.
set(MARLUP_STUB_FLAGS -Os -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables
    -fno-stack-protector -ffunction-sections -fno-threadsafe-statics
    -Wall -Wextra -Wno-unused-parameter ${MARLUP_STUB_EXTRA_FLAGS})
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 8)
    # Win32 only promises 4-byte stack alignment on i386, and the stub uses no
    # SSE: without this, functions realign their frames to 16 bytes.
    list(APPEND MARLUP_STUB_FLAGS -mpreferred-stack-boundary=2)
endif()

add_executable(${MARLUP_STUB_NAME} WIN32
    ${MARLUP_CORE_SOURCES} ${MARLUP_GENERATED_SOURCES} ${MARLUP_WIN32_PLATFORM_SOURCES}
    src/platform/win32/stub.rc)
target_include_directories(${MARLUP_STUB_NAME} PRIVATE src)
target_compile_options(${MARLUP_STUB_NAME} PRIVATE $<$<COMPILE_LANGUAGE:CXX>:${MARLUP_STUB_FLAGS}>)
set_source_files_properties(src/platform/win32/stub.rc PROPERTIES
    COMPILE_FLAGS "-I${MARLUP_GEN_DIR}" OBJECT_DEPENDS "${MARLUP_GEN_DIR}/marlup.ico")
target_link_options(${MARLUP_STUB_NAME} PRIVATE
    -nostdlib -nostartfiles -s -Wl,--gc-sections -Wl,-e,${MARLUP_ENTRY_SYMBOL} -Wl,-u,marlup_export_directory
    -Wl,--subsystem,windows -Wl,--dynamicbase -Wl,--nxcompat -Wl,--major-os-version,4
    # The link map: bench/stub_sizes.sh reads what each object costs from it.
    -Wl,-Map=${CMAKE_BINARY_DIR}/${MARLUP_STUB_NAME}.map ${MARLUP_STUB_EXTRA_LINK_FLAGS})
target_link_libraries(${MARLUP_STUB_NAME} PRIVATE kernel32 user32 gdi32 advapi32 msvcrt gcc)
set_target_properties(${MARLUP_STUB_NAME} PROPERTIES
    RUNTIME_OUTPUT_DIRECTORY "${MARLUP_BIN_DIR}" LINKER_LANGUAGE C)

# The end-to-end test driver: a console program that starts the stub under
# Wine and works its windows as a person would.
if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    file(GLOB MARLUP_DRIVER_SOURCES CONFIGURE_DEPENDS tests/e2e/driver/*.cpp)
    if(MARLUP_DRIVER_SOURCES)
        add_executable(wintest-driver ${MARLUP_DRIVER_SOURCES})
        target_link_options(wintest-driver PRIVATE -static)
        target_link_libraries(wintest-driver PRIVATE user32 gdi32 advapi32 kernel32)
        set_target_properties(wintest-driver PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MARLUP_TEST_BIN_DIR}")
    endif()
    # The archive tool's stand-in for Run Marlup: records how it was started.
    add_executable(wintest-tool WIN32 tests/e2e/tool/record_command_line.cpp)
    target_link_options(wintest-tool PRIVATE -static)
    set_target_properties(wintest-tool PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${MARLUP_TEST_BIN_DIR}")
endif()
