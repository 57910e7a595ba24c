// The decoder on arbitrary input: it must end every stream with a result,
// never read or write outside its buffers, keep the 2048-byte flush
// contract, behave exactly as the straightforward decoder does (result,
// output, refills and flushes in the same order, no more bytes taken), and,
// where zlib accepts the stream, produce exactly zlib's bytes.
#include <stdint.h>
#include <string.h>
#include <zlib.h>

#include <vector>

#include "decode/inflate.h"
#include "support/inflate_reference.h"

namespace {

std::vector<uint8_t> window(32776);
std::vector<uint8_t> referenceWindow(32776);
InflateState* state;          // the decoder being run
std::vector<uint8_t> events;  // 'R' and the count per refill, 'F' per flush
const uint8_t* source;
size_t sourceLeft;
size_t pieceSize;
std::vector<uint8_t> outputBuffer(2068);
std::vector<uint8_t> output;

uint32_t Refill() {
    events.push_back('R');
    if (sourceLeft == 0) return 0;
    size_t n = sourceLeft < pieceSize ? sourceLeft : pieceSize;
    events.push_back(uint8_t(n));
    state->InCursor = source;  // the first byte is taken at once by the caller
    state->InLeft = int32_t(n - 1);
    source += n;
    sourceLeft -= n;
    return uint32_t(n);
}

void Flush(const uint8_t* piece) {
    if (state->OutFill != 2048) __builtin_trap();
    // The OutputBuffer, full, or a whole piece of the window.
    const uint8_t* window = state->Window;
    if (!(piece == outputBuffer.data() && state->OutCursor == piece + 2048) &&
        !(piece >= window && piece + 2048 <= window + 32768))
        __builtin_trap();
    events.push_back('F');
    output.insert(output.end(), piece, piece + 2048);
    state->OutFill = 0;
    state->OutCursor = outputBuffer.data();
}

struct Run {
    int result;
    std::vector<uint8_t> output;
    std::vector<uint8_t> events;
    size_t taken;
};

Run FileMode(InflateState& s, int (*inflate)(), std::vector<uint8_t>& history, const uint8_t* data,
             size_t size) {
    // A fresh window each time: what earlier streams left would make zlib's
    // answer (which knows no history) differ for streams reaching back.
    memset(history.data(), 0, history.size());
    s = InflateState{};
    s.Window = history.data();
    s.Refill = Refill;
    s.Flush = Flush;
    s.OutCursor = outputBuffer.data();
    state = &s;
    source = data;
    sourceLeft = size;
    output.clear();
    events.clear();
    Run run;
    run.result = inflate();
    output.insert(output.end(), outputBuffer.begin(), outputBuffer.begin() + s.OutFill);
    run.output = output;
    run.events = events;
    run.taken = size - sourceLeft - size_t(s.InLeft > 0 ? s.InLeft : 0);
    return run;
}

// zlib's output, or false when it refuses the stream.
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
    Run real = FileMode(Inflate, [] { return int(InflateStream()); }, window, data, size);
    Run straight = FileMode(reference::State, reference::InflateStream, referenceWindow, data, size);
    if (real.result < 0 || real.result > 2) __builtin_trap();
    if (real.result != straight.result || real.output != straight.output || real.events != straight.events ||
        real.taken > straight.taken)
        __builtin_trap();

    std::vector<uint8_t> expected;
    if (Zlib(data, size, &expected) && (real.result != 0 || real.output != expected)) __builtin_trap();

    // Memory mode into a small block: bounded, whatever the stream says.
    std::vector<uint8_t> block(4096 + 16, 0xEE);
    Inflate.Window = window.data();
    InflateToMemory(data, uint32_t(size), block.data(), 4096);
    for (size_t i = 4096; i < block.size(); ++i)
        if (block[i] != 0xEE) __builtin_trap();
    return 0;
}
