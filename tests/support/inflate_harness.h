// Test scaffolding for the Deflate decoder: runs a stream through the real
// decoder or the straightforward one in file mode (with a refill and a flush
// that record what they are asked) or in memory mode, builds streams bit by
// bit, and compresses with zlib.
#pragma once
#include <gtest/gtest.h>
#include <stdint.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "decode/crc32.h"
#include "decode/inflate.h"
#include "inflate_reference.h"

namespace inflate_test {

using Bytes = std::vector<uint8_t>;

// The decoder's state and the CRC register are process-wide: each test leaves
// them as it found them, for the tests of the other subsystems.
class InflateStateGuard : public ::testing::Test {
  protected:
    void SetUp() override {
        saved_ = Inflate;
        savedCrc_ = Crc.Register;
    }
    void TearDown() override {
        Inflate = saved_;
        Crc.Register = savedCrc_;
    }

  private:
    InflateState saved_{};
    uint32_t savedCrc_ = 0;
};

enum class Decoder { Real, Reference };

// One file-mode run: the byte source hands out the input in pieces as
// RefillInputBuffer would, the flush collects what it is given.
struct FileRun {
    int result = -1;
    Bytes output;        // everything flushed, then the tail left in the OutputBuffer
    uint32_t tail = 0;   // outFill after the stream
    std::string events;  // "R<n>" per refill, "F<8 hex of a hash>" per flush, in order
    uint32_t taken = 0;  // bytes taken from the source (delivered by refills minus bytes left)
    uint32_t refills = 0;
};

struct FileSource {
    const Bytes* data = nullptr;
    size_t next = 0;
    std::vector<uint32_t> pieces;  // sizes of successive refills (the last repeats); {2048} by default
    size_t pieceIndex = 0;
    uint8_t inputBuffer[2068];
    uint8_t outputBuffer[2068];
    InflateState* state = nullptr;
    FileRun* run = nullptr;
    bool flushSawWrongFill = false;
};
extern FileSource Source;

inline uint32_t TestRefill() {
    FileSource& f = Source;
    uint32_t want = f.pieces.empty() ? 2048 : f.pieces[f.pieceIndex < f.pieces.size() ? f.pieceIndex : f.pieces.size() - 1];
    f.pieceIndex++;
    size_t left = f.data->size() - f.next;
    uint32_t n = static_cast<uint32_t>(left < want ? left : want);
    if (n) std::memcpy(f.inputBuffer, f.data->data() + f.next, n);
    f.next += n;
    f.state->InCursor = f.inputBuffer;
    f.state->InLeft = n ? static_cast<int32_t>(n) - 1 : 0;
    f.run->events += "R" + std::to_string(n) + " ";
    f.run->refills++;
    return n;
}

inline void TestFlush(const uint8_t* piece) {
    FileSource& f = Source;
    if (f.state->OutFill != kOutputPieceSize) f.flushSawWrongFill = true;
    // The piece lies in the OutputBuffer, ending at the cursor, or in the window.
    const uint8_t* window = f.state->Window;
    if (!(piece == f.state->OutCursor - kOutputPieceSize && piece == f.outputBuffer) &&
        !(piece >= window && piece + kOutputPieceSize <= window + kInflateWindowSize))
        f.flushSawWrongFill = true;
    f.run->output.insert(f.run->output.end(), piece, piece + f.state->OutFill);
    uint32_t h = 2166136261u;
    for (uint32_t i = 0; i < f.state->OutFill; ++i) h = (h ^ piece[i]) * 16777619u;
    char text[16];
    std::snprintf(text, sizeof text, "F%08x ", h);
    f.run->events += text;
    f.state->OutFill = 0;
    f.state->OutCursor = f.outputBuffer;
}

inline InflateState& StateOf(Decoder d) { return d == Decoder::Real ? Inflate : reference::State; }

// Each decoder keeps its own window across streams, as the program does.
uint8_t* WindowOf(Decoder d);
void ClearWindow(Decoder d);

// startFill: bytes (0xEE) already waiting in the OutputBuffer when the stream starts.
inline FileRun RunFile(Decoder d, const Bytes& stream, std::vector<uint32_t> pieces = {}, uint32_t startFill = 0) {
    FileRun run;
    InflateState& s = StateOf(d);
    Source.data = &stream;
    Source.next = 0;
    Source.pieces = std::move(pieces);
    Source.pieceIndex = 0;
    Source.state = &s;
    Source.run = &run;
    Source.flushSawWrongFill = false;
    s.Window = WindowOf(d);
    s.InCursor = Source.inputBuffer;
    s.InLeft = 0;
    s.Refill = TestRefill;
    std::memset(Source.outputBuffer, 0xEE, startFill);
    s.OutCursor = Source.outputBuffer + startFill;
    s.OutFill = startFill;
    s.Flush = TestFlush;
    s.MemoryMode = 0;
    run.result = d == Decoder::Real ? InflateStream() : reference::InflateStream();
    run.tail = s.OutFill;
    run.output.insert(run.output.end(), Source.outputBuffer, Source.outputBuffer + s.OutFill);
    run.taken = static_cast<uint32_t>(Source.next) - static_cast<uint32_t>(s.InLeft > 0 ? s.InLeft : 0);
    if (Source.flushSawWrongFill) run.result = 100;  // a flush that did not see 2048 bytes
    return run;
}

struct MemoryRun {
    int result = -1;
    Bytes output;  // the whole destination block
};

inline MemoryRun RunMemory(Decoder d, const Bytes& stream, uint32_t destinationSize) {
    MemoryRun run;
    InflateState& s = StateOf(d);
    s.Window = WindowOf(d);
    run.output.assign(destinationSize, 0);
    run.result = d == Decoder::Real
                     ? InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), run.output.data(), destinationSize)
                     : reference::InflateToMemory(stream.data(), static_cast<uint32_t>(stream.size()), run.output.data(), destinationSize);
    return run;
}

// Raw Deflate (no wrapper) with zlib.
inline Bytes Deflate(const Bytes& data, int level, int strategy = Z_DEFAULT_STRATEGY, int memLevel = 8,
                     int windowBits = 15) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -windowBits, memLevel, strategy) != Z_OK)
        throw std::runtime_error("deflateInit2");
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<Bytes::value_type*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("deflate");
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// Deflate in several pieces, each ended with a flush of the given kind, so that
// the stream holds many blocks (Z_FULL_FLUSH and Z_SYNC_FLUSH add empty stored blocks).
inline Bytes DeflatePieces(const Bytes& data, int level, int strategy, size_t piece, int flushKind) {
    z_stream z{};
    if (deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy) != Z_OK) throw std::runtime_error("deflateInit2");
    Bytes out;
    size_t at = 0;
    for (;;) {
        size_t n = data.size() - at < piece ? data.size() - at : piece;
        bool last = at + n == data.size();
        z.next_in = const_cast<uint8_t*>(data.data() + at);
        z.avail_in = static_cast<uInt>(n);
        at += n;
        int flush = last ? Z_FINISH : flushKind;
        do {
            uint8_t buffer[16384];
            z.next_out = buffer;
            z.avail_out = sizeof buffer;
            deflate(&z, flush);
            out.insert(out.end(), buffer, buffer + (sizeof buffer - z.avail_out));
        } while (z.avail_out == 0);
        if (last) break;
    }
    deflateEnd(&z);
    return out;
}

// Data of several kinds.
enum class Kind { Random, Text, Runs, ShortPeriod, Mixed, Sparse };
inline Bytes MakeData(Kind kind, size_t size, uint32_t seed) {
    std::mt19937 rng(seed);
    Bytes out;
    out.reserve(size);
    static const char* const kWords[] = {"the ", "decoder ", "window ", "stream ", "block ", "of ", "and ",
                                         "a ", "to ", "in ", "Huffman ", "code ", "length ", "distance ",
                                         "\n", ", ", ". ", "Marlup ", "self-extractor ", "archive "};
    while (out.size() < size) {
        switch (kind) {
            case Kind::Random: out.push_back(static_cast<uint8_t>(rng())); break;
            case Kind::Text: {
                const char* w = kWords[rng() % 20];
                while (*w && out.size() < size) out.push_back(static_cast<uint8_t>(*w++));
                break;
            }
            case Kind::Runs: {
                uint8_t b = static_cast<uint8_t>(rng() % 4);
                size_t n = 1 + rng() % 600;
                while (n-- && out.size() < size) out.push_back(b);
                break;
            }
            case Kind::ShortPeriod: {
                uint32_t period = 1 + rng() % 9;
                uint8_t pattern[9];
                for (auto& p : pattern) p = static_cast<uint8_t>(rng());
                size_t n = 3 + rng() % 1000;
                for (size_t i = 0; i < n && out.size() < size; ++i) out.push_back(pattern[i % period]);
                break;
            }
            case Kind::Mixed: {
                Kind k = static_cast<Kind>(rng() % 4);
                Bytes part = MakeData(k, 1 + rng() % 5000, rng());
                for (uint8_t b : part)
                    if (out.size() < size) out.push_back(b);
                // and an old piece again, far back
                if (out.size() > 40000 && out.size() < size) {
                    size_t from = out.size() - 32768 + rng() % 100;
                    size_t n = 3 + rng() % 300;
                    for (size_t i = 0; i < n && out.size() < size; ++i) out.push_back(out[from + i]);
                }
                break;
            }
            case Kind::Sparse: out.push_back(rng() % 50 == 0 ? static_cast<uint8_t>(rng()) : 0); break;
        }
    }
    return out;
}

// Streams by hand: bits in arrival order, least significant first.
struct BitWriter {
    Bytes bytes;
    uint32_t bitCount = 0;
    void Put(uint32_t value, uint32_t n) {
        for (uint32_t i = 0; i < n; ++i) {
            if (bitCount % 8 == 0) bytes.push_back(0);
            if (value >> i & 1) bytes.back() |= static_cast<uint8_t>(1u << (bitCount % 8));
            ++bitCount;
        }
    }
    // A Huffman code goes most significant bit first.
    void PutCode(uint32_t code, uint32_t length) {
        for (uint32_t i = length; i-- > 0;) Put(code >> i & 1, 1);
    }
    void Align() {
        while (bitCount % 8) Put(0, 1);
    }
};

// Canonical codes of a set of lengths (RFC 1951 section 3.2.2).
inline std::vector<uint32_t> CanonicalCodes(const std::vector<uint32_t>& lengths) {
    uint32_t count[17] = {}, next[17] = {};
    for (uint32_t l : lengths) count[l]++;
    count[0] = 0;
    uint32_t code = 0;
    for (int bits = 1; bits <= 16; ++bits) {
        code = (code + count[bits - 1]) << 1;
        next[bits] = code;
    }
    std::vector<uint32_t> codes(lengths.size());
    for (size_t i = 0; i < lengths.size(); ++i)
        if (lengths[i]) codes[i] = next[lengths[i]]++;
    return codes;
}

// The fixed literal/length and distance codes.
inline void PutFixedSymbol(BitWriter& w, uint32_t symbol) {
    if (symbol < 144) w.PutCode(0x30 + symbol, 8);
    else if (symbol < 256) w.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) w.PutCode(symbol - 256, 7);
    else w.PutCode(0xC0 + symbol - 280, 8);
}
inline void PutFixedDistance(BitWriter& w, uint32_t code) { w.PutCode(code, 5); }

// A dynamic block header whose code-length code gives 4 bits to code-length
// symbols 0..12 and 5 bits to 13..18 (a complete code), followed by the given
// code-length symbols (value, and for 16..18 the repeat's extra bits).
struct CodeLengthSymbol {
    uint32_t symbol;
    uint32_t extra = 0;
};
inline std::vector<uint32_t> StandardCodeLengthLengths() {
    std::vector<uint32_t> l(19);
    for (uint32_t i = 0; i < 19; ++i) l[i] = i < 13 ? 4 : 5;
    return l;
}
inline void PutDynamicHeader(BitWriter& w, bool last, uint32_t hlit, uint32_t hdist,
                             const std::vector<uint32_t>& codeLengthLengths,
                             const std::vector<CodeLengthSymbol>& symbols) {
    static const uint8_t kOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
    w.Put(last, 1);
    w.Put(2, 2);
    w.Put(hlit, 5);
    w.Put(hdist, 5);
    uint32_t nb = 19;
    while (nb > 4 && codeLengthLengths[kOrder[nb - 1]] == 0) --nb;
    w.Put(nb - 4, 4);
    for (uint32_t i = 0; i < nb; ++i) w.Put(codeLengthLengths[kOrder[i]], 3);
    std::vector<uint32_t> codes = CanonicalCodes(codeLengthLengths);
    for (const CodeLengthSymbol& s : symbols) {
        w.PutCode(codes[s.symbol], codeLengthLengths[s.symbol]);
        if (s.symbol == 16) w.Put(s.extra, 2);
        if (s.symbol == 17) w.Put(s.extra, 3);
        if (s.symbol == 18) w.Put(s.extra, 7);
    }
}
// The code-length symbols that spell out the lengths one by one.
inline std::vector<CodeLengthSymbol> Spell(const std::vector<uint32_t>& lengths) {
    std::vector<CodeLengthSymbol> out;
    for (uint32_t l : lengths) out.push_back({l});
    return out;
}

// A whole dynamic block from literal/length and distance lengths.
struct DynamicCodes {
    std::vector<uint32_t> lit, litCodes, dist, distCodes;
};
inline DynamicCodes PutDynamicBlockHeader(BitWriter& w, bool last, const std::vector<uint32_t>& lit,
                                          const std::vector<uint32_t>& dist) {
    std::vector<uint32_t> all = lit;
    all.insert(all.end(), dist.begin(), dist.end());
    PutDynamicHeader(w, last, static_cast<uint32_t>(lit.size() - 257), static_cast<uint32_t>(dist.size() - 1),
                     StandardCodeLengthLengths(), Spell(all));
    return {lit, CanonicalCodes(lit), dist, CanonicalCodes(dist)};
}
inline void PutSymbol(BitWriter& w, const std::vector<uint32_t>& lengths, const std::vector<uint32_t>& codes,
                      uint32_t symbol) {
    w.PutCode(codes.at(symbol), lengths.at(symbol));
}

inline Bytes FromHex(const char* hex) {
    Bytes out;
    for (const char* p = hex; p[0] && p[1];) {
        if (*p == ' ') {
            ++p;
            continue;
        }
        out.push_back(static_cast<uint8_t>(std::stoul(std::string(p, 2), nullptr, 16)));
        p += 2;
    }
    return out;
}

}  // namespace inflate_test
