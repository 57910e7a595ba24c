# The benchmarks (host build, not part of `all`): the decoder against zlib and
# libdeflate, compiled twice, at -O2 and at -Os (the stub's own level).
# `make bench` builds and runs them.
set(MARLUP_BENCH_DECODER src/decode/inflate.cpp src/decode/inflate_codes.cpp src/decode/inflate_tables.cpp
    tests/support/inflate_reference.cpp)
find_library(MARLUP_LIBDEFLATE deflate)
foreach(level O2 Os)
    add_executable(inflate-bench-${level} EXCLUDE_FROM_ALL bench/inflate_bench.cpp ${MARLUP_BENCH_DECODER})
    target_include_directories(inflate-bench-${level} PRIVATE src tests/support)
    # After the build type's own flags, so this level is the one that counts.
    target_compile_options(inflate-bench-${level} PRIVATE -${level} -DNDEBUG)
    target_link_libraries(inflate-bench-${level} PRIVATE ZLIB::ZLIB)
    if(MARLUP_LIBDEFLATE)
        target_compile_definitions(inflate-bench-${level} PRIVATE MARLUP_HAVE_LIBDEFLATE=1)
        target_link_libraries(inflate-bench-${level} PRIVATE ${MARLUP_LIBDEFLATE})
    endif()
endforeach()
add_custom_target(benchmarks DEPENDS inflate-bench-O2 inflate-bench-Os)
