# The host build for i386 on an amd64 Debian machine (gcc-multilib,
# g++-multilib, zlib1g-dev:i386): the unit suite at the product's word size.
# Set before the compilers are looked at, so that CMake finds the i386
# libraries (/usr/lib/i386-linux-gnu) rather than the machine's own.
# The tool and the host platform layer stat and list files and keep times in
# time_t: on i386 these need glibc's 64-bit interfaces, or a file on a large
# file system fails with EOVERFLOW and a time after 2038 wraps.
set(CMAKE_C_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_CXX_FLAGS_INIT "-m32 -D_FILE_OFFSET_BITS=64 -D_TIME_BITS=64")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)
set(MARLUP_M32 ON CACHE BOOL "" FORCE)
