// The decoder on arbitrary input: it must end every stream with a result,
// never read or write outside its buffers, keep the 2048-byte flush
// contract, and, where zlib accepts the stream, produce exactly zlib's bytes.
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "decode/inflate.h"

namespace {

std::vector<uint8_t> window(32776);
const uint8_t* source;
size_t sourceLeft;
size_t pieceSize;
std::vector<uint8_t> outputBuffer(2068);
std::vector<uint8_t> output;

uint32_t Refill() {
    if (sourceLeft == 0) return 0;
    size_t n = sourceLeft < pieceSize ? sourceLeft : pieceSize;
    Inflate.inCursor = source;  // the first byte is taken at once by the caller
    Inflate.inLeft = int32_t(n - 1);
    source += n;
    sourceLeft -= n;
    return uint32_t(n);
}

void Flush() {
    if (Inflate.outFill != 2048) __builtin_trap();
    output.insert(output.end(), outputBuffer.begin(), outputBuffer.begin() + 2048);
    Inflate.outFill = 0;
    Inflate.outCursor = outputBuffer.data();
}

// zlib's verdict and output, or false when it refuses the stream.
bool Zlib(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
    z_stream z{};
    if (inflateInit2(&z, -15) != Z_OK) return false;
    z.next_in = const_cast<uint8_t*>(data);
    z.avail_in = unsigned(size);
    uint8_t chunk[65536];
    int rc;
    do {
        z.next_out = chunk;
        z.avail_out = sizeof chunk;
        rc = inflate(&z, Z_NO_FLUSH);
        out->insert(out->end(), chunk, chunk + (sizeof chunk - z.avail_out));
        if (out->size() > (1u << 24)) rc = Z_DATA_ERROR;
    } while (rc == Z_OK && (z.avail_in > 0 || z.avail_out == 0));
    inflateEnd(&z);
    return rc == Z_STREAM_END;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    // The first byte picks the refill piece size, as the archive's chunks vary.
    pieceSize = 1 + data[0] % 64 * 37;
    ++data;
    --size;
    // A fresh window each time: what earlier streams left would make zlib's
    // answer (which knows no history) differ for streams reaching back.
    memset(window.data(), 0, window.size());
    Inflate = InflateState{};
    Inflate.window = window.data();
    Inflate.refill = Refill;
    Inflate.flush = Flush;
    Inflate.outCursor = outputBuffer.data();
    source = data;
    sourceLeft = size;
    output.clear();
    int result = InflateStream();
    if (result < 0 || result > 2) __builtin_trap();
    if (result == 0) output.insert(output.end(), outputBuffer.begin(), outputBuffer.begin() + Inflate.outFill);

    std::vector<uint8_t> expected;
    if (Zlib(data, size, &expected)) {
        if (result != 0 || output != expected) __builtin_trap();
    }

    // Memory mode into a small block: bounded, whatever the stream says.
    std::vector<uint8_t> block(4096 + 16, 0xEE);
    InflateToMemory(data, uint32_t(size), block.data(), 4096);
    for (size_t i = 4096; i < block.size(); ++i)
        if (block[i] != 0xEE) __builtin_trap();
    return 0;
}
