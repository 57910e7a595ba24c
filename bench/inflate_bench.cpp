// Raw-Deflate decoding speed: our decoder against zlib's inflate (and
// libdeflate, when its header is there, and our straightforward reference
// decoder) on the same data in the same run, printed as ratios.
//
// The corpus is built from files found on this machine: text and source
// (/usr/include, /usr/share), program binaries (/usr/bin, /usr/lib),
// already-compressed data (the .gz files under /usr/share/doc, taken as
// they are), and generated long runs; each compressed by zlib at several
// levels and strategies, plus one large single stream.
//
// Our decoder runs as the self-extractor runs it, in file mode: the input
// arrives in 2048-byte refills and leaves in 2048-byte flushes (each copied
// to the destination, standing in for the write). zlib is measured twice: in
// the same shape (2048-byte reads, a 32 KiB window written out when full, as
// unzip drives it), and like libdeflate with
// the whole stream and the whole destination in one call, their best case.
//
// Usage: inflate_bench [megabytes per corpus, default 8] [seconds per measurement, default 0.25]
//                      [only this corpus, e.g. compressed, for profiling one kind of data]
#include <dirent.h>
#include <sys/stat.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "decode/inflate.h"
#include "inflate_reference.h"
#if MARLUP_HAVE_LIBDEFLATE
#include <libdeflate.h>
#define HAVE_LIBDEFLATE 1
#endif

namespace {

using Bytes = std::vector<uint8_t>;
using Clock = std::chrono::steady_clock;

// ------------------------------------------------------------------ corpus

void Gather(const std::string& folder, const std::function<bool(const std::string&)>& want, size_t limit,
            Bytes& out, int depth = 0) {
    if (out.size() >= limit || depth > 6) return;
    DIR* d = opendir(folder.c_str());
    if (!d) return;
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        if (e->d_name[0] != '.') names.push_back(e->d_name);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        if (out.size() >= limit) break;
        std::string path = folder + "/" + name;
        struct stat st;
        if (lstat(path.c_str(), &st) != 0) continue;
        if (S_ISDIR(st.st_mode)) {
            Gather(path, want, limit, out, depth + 1);
        } else if (S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size < (16 << 20) && want(path)) {
            FILE* f = std::fopen(path.c_str(), "rb");
            if (!f) continue;
            size_t at = out.size();
            size_t n = std::min<size_t>(static_cast<size_t>(st.st_size), limit - at);
            out.resize(at + n);
            out.resize(at + std::fread(out.data() + at, 1, n, f));
            std::fclose(f);
        }
    }
}

bool EndsWith(const std::string& s, const char* tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && s.compare(s.size() - n, n, tail) == 0;
}

Bytes TextCorpus(size_t limit) {
    Bytes out;
    auto text = [](const std::string& p) {
        return EndsWith(p, ".h") || EndsWith(p, ".hpp") || EndsWith(p, ".txt") || EndsWith(p, ".c") ||
               EndsWith(p, ".py") || EndsWith(p, ".html") || p.find("/include/c++/") != std::string::npos;
    };
    Gather("/usr/include", text, limit, out);
    Gather("/usr/share", text, limit, out);
    return out;
}

Bytes BinaryCorpus(size_t limit) {
    Bytes out;
    auto elf = [](const std::string& p) {
        FILE* f = std::fopen(p.c_str(), "rb");
        if (!f) return false;
        char magic[4] = {};
        bool is = std::fread(magic, 1, 4, f) == 4 && std::memcmp(magic, "\x7f" "ELF", 4) == 0;
        std::fclose(f);
        return is;
    };
    Gather("/usr/bin", elf, limit, out);
    Gather("/usr/lib", elf, limit, out);
    return out;
}

Bytes CompressedCorpus(size_t limit) {
    Bytes out;
    Gather("/usr/share/doc", [](const std::string& p) { return EndsWith(p, ".gz"); }, limit, out);
    Gather("/usr/share", [](const std::string& p) { return EndsWith(p, ".gz") || EndsWith(p, ".png"); }, limit, out);
    return out;
}

Bytes RunsCorpus(size_t limit) {
    // long runs of a byte, short repeated patterns, and zero-filled stretches
    // with a little data in them, as in sparse binaries and images
    Bytes out;
    std::mt19937 rng(1951);
    while (out.size() < limit) {
        switch (rng() % 3) {
            case 0: out.insert(out.end(), 1000 + rng() % 60000, static_cast<uint8_t>(rng() % 3 ? 0 : rng())); break;
            case 1: {
                uint8_t pattern[8];
                for (auto& b : pattern) b = static_cast<uint8_t>(rng());
                size_t period = 2 + rng() % 7, n = 500 + rng() % 20000;
                for (size_t i = 0; i < n; ++i) out.push_back(pattern[i % period]);
                break;
            }
            default:
                for (size_t i = 0, n = 2000 + rng() % 20000; i < n; ++i) out.push_back(rng() % 64 ? 0 : static_cast<uint8_t>(rng()));
        }
    }
    out.resize(limit);
    return out;
}

Bytes Compress(const Bytes& data, int level, int strategy) {
    z_stream z{};
    deflateInit2(&z, level, Z_DEFLATED, -15, 8, strategy);
    Bytes out(deflateBound(&z, data.size()) + 64);
    z.next_in = const_cast<uint8_t*>(data.data());
    z.avail_in = static_cast<uInt>(data.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_FINISH);
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

// ------------------------------------------------------------------ decoders

struct FileMode {
    const Bytes* stream;
    size_t next;
    uint8_t* destination;
    uint8_t inputBuffer[2068];
    uint8_t outputBuffer[2068];
    InflateState* state;
};
FileMode Run;
uint8_t RealWindow[kInflateWindowBlockSize];
uint8_t ReferenceWindow[kInflateWindowBlockSize];

uint32_t Refill() {
    size_t left = Run.stream->size() - Run.next;
    uint32_t n = static_cast<uint32_t>(left < 2048 ? left : 2048);
    std::memcpy(Run.inputBuffer, Run.stream->data() + Run.next, n);
    Run.next += n;
    Run.state->InCursor = Run.inputBuffer;
    Run.state->InLeft = n ? static_cast<int32_t>(n) - 1 : 0;
    return n;
}

void Flush(const uint8_t* piece) {
    std::memcpy(Run.destination, piece, Run.state->OutFill);
    Run.destination += Run.state->OutFill;
    Run.state->OutFill = 0;
    Run.state->OutCursor = Run.outputBuffer;
}

size_t DecodeFileMode(bool real, const Bytes& stream, Bytes& out) {
    InflateState& s = real ? Inflate : reference::State;
    Run.stream = &stream;
    Run.next = 0;
    Run.destination = out.data();
    Run.state = &s;
    s.Window = real ? RealWindow : ReferenceWindow;
    s.InLeft = 0;
    s.Refill = Refill;
    s.Flush = Flush;
    s.OutCursor = Run.outputBuffer;
    s.OutFill = 0;
    s.MemoryMode = 0;
    int r = real ? InflateStream() : reference::InflateStream();
    if (r != 0) return 0;
    std::memcpy(Run.destination, Run.outputBuffer, s.OutFill);  // the tail
    return static_cast<size_t>(Run.destination + s.OutFill - out.data());
}

size_t DecodeZlib(const Bytes& stream, Bytes& out) {
    z_stream z{};
    inflateInit2(&z, -15);
    z.next_in = const_cast<uint8_t*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    int r = inflate(&z, Z_FINISH);
    size_t n = z.total_out;
    inflateEnd(&z);
    return r == Z_STREAM_END ? n : 0;
}

// zlib in the shape an extractor drives it (unzip's): the input read into a
// 2048-byte buffer piece by piece, as our refill does, the output gathered in
// a 32 KiB window and written out (copied to the destination) each time it is
// full. The same reads and writes as ours, so the difference is the decoder.
size_t DecodeZlibPieces(const Bytes& stream, Bytes& out) {
    static uint8_t input[2048], window[32768];
    z_stream z{};
    inflateInit2(&z, -15);
    size_t next = 0, written = 0;
    int r = Z_OK;
    z.next_out = window;
    z.avail_out = sizeof window;
    while (r == Z_OK) {
        if (z.avail_in == 0) {
            size_t n = std::min<size_t>(stream.size() - next, sizeof input);
            if (n == 0) break;
            std::memcpy(input, stream.data() + next, n);
            next += n;
            z.next_in = input;
            z.avail_in = static_cast<uInt>(n);
        }
        r = inflate(&z, Z_NO_FLUSH);
        if (z.avail_out == 0 || r == Z_STREAM_END) {
            size_t n = sizeof window - z.avail_out;
            std::memcpy(out.data() + written, window, n);
            written += n;
            z.next_out = window;
            z.avail_out = sizeof window;
        }
    }
    inflateEnd(&z);
    return r == Z_STREAM_END ? written : 0;
}

#ifdef HAVE_LIBDEFLATE
libdeflate_decompressor* Libdeflate;
size_t DecodeLibdeflate(const Bytes& stream, Bytes& out) {
    size_t n = 0;
    if (libdeflate_deflate_decompress(Libdeflate, stream.data(), stream.size(), out.data(), out.size(), &n) !=
        LIBDEFLATE_SUCCESS)
        return 0;
    return n;
}
#endif

// Best time of each decoder over rounds in which every decoder runs once, in
// turn, so that a busy moment of the machine does not favour one of them.
std::vector<double> Measure(const std::vector<std::function<size_t()>>& decoders, size_t expected, double seconds) {
    std::vector<double> best(decoders.size(), 1e9);
    double total = 0;
    for (int round = 0; total < seconds || round < 5; ++round) {
        for (size_t d = 0; d < decoders.size(); ++d) {
            auto t0 = Clock::now();
            size_t n = decoders[d]();
            double t = std::chrono::duration<double>(Clock::now() - t0).count();
            if (n != expected) {
                std::fprintf(stderr, "wrong output size %zu, expected %zu\n", n, expected);
                std::exit(1);
            }
            best[d] = std::min(best[d], t);
            total += t;
        }
    }
    return best;
}

struct Totals {
    double bytes = 0, ours = 0, zlib = 0, zlibPieces = 0, libdeflate = 0, reference = 0;
};

void Bench(const char* corpus, const char* how, const Bytes& data, const Bytes& stream, double seconds, bool withReference,
           Totals& totals) {
    Bytes out(data.size() + 1);
    auto check = [&](size_t n) {
        if (n != data.size() || std::memcmp(out.data(), data.data(), n) != 0) {
            std::fprintf(stderr, "%s %s: output differs\n", corpus, how);
            std::exit(1);
        }
    };
    std::vector<std::function<size_t()>> decoders = {[&] { return DecodeFileMode(true, stream, out); },
                                                     [&] { return DecodeZlib(stream, out); },
                                                     [&] { return DecodeZlibPieces(stream, out); }};
#ifdef HAVE_LIBDEFLATE
    decoders.push_back([&] { return DecodeLibdeflate(stream, out); });
#endif
    if (withReference) decoders.push_back([&] { return DecodeFileMode(false, stream, out); });
    for (auto& d : decoders) check(d());
    std::vector<double> t = Measure(decoders, data.size(), seconds * static_cast<double>(decoders.size()));
    double ours = t[0], zlib = t[1];
    double mb = data.size() / 1e6;
    std::printf("%-11s %-13s %7.2f MB %5.1f%%  ours %7.1f MB/s  zlib %7.1f MB/s  ours/zlib %5.2f", corpus, how, mb,
                100.0 * stream.size() / std::max<size_t>(data.size(), 1), mb / ours, mb / zlib, zlib / ours);
    totals.bytes += data.size();
    totals.ours += ours;
    totals.zlib += zlib;
    double pieces = t[2];
    std::printf("  zlib in pieces %7.1f MB/s  ours/pieces %5.2f", mb / pieces, pieces / ours);
    totals.zlibPieces += pieces;
    size_t next = 3;
#ifdef HAVE_LIBDEFLATE
    double ld = t[next++];
    std::printf("  libdeflate %7.1f MB/s  ours/libdeflate %5.2f", mb / ld, ld / ours);
    totals.libdeflate += ld;
#endif
    if (withReference) {
        double ref = t[next++];
        std::printf("  straightforward %6.1f MB/s  ours/straightforward %5.2f", mb / ref, ref / ours);
        totals.reference += ref;
    }
    std::printf("\n");
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    size_t megabytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 8;
    double seconds = argc > 2 ? std::atof(argv[2]) : 0.25;
    const char* only = argc > 3 ? argv[3] : nullptr;
    size_t limit = megabytes << 20;
#ifdef HAVE_LIBDEFLATE
    Libdeflate = libdeflate_alloc_decompressor();
#endif
    struct Corpus {
        const char* name;
        Bytes data;
    } corpora[] = {{"text", TextCorpus(limit)},
                   {"binary", BinaryCorpus(limit)},
                   {"compressed", CompressedCorpus(limit / 2)},
                   {"runs", RunsCorpus(limit)}};
    std::printf("zlib %s", zlibVersion());
#ifdef HAVE_LIBDEFLATE
    std::printf(", libdeflate %s", LIBDEFLATE_VERSION_STRING);
#endif
    std::printf("; our decoder in file mode (2048-byte refills and flushes), zlib in pieces likewise, the others in one call\n");
    struct Setting {
        const char* name;
        int level, strategy;
    } settings[] = {{"level 1", 1, Z_DEFAULT_STRATEGY}, {"level 6", 6, Z_DEFAULT_STRATEGY},
                    {"level 9", 9, Z_DEFAULT_STRATEGY}, {"huffman-only", 6, Z_HUFFMAN_ONLY},
                    {"rle", 6, Z_RLE},                  {"fixed", 6, Z_FIXED},
                    // Level 0: nothing but stored blocks, as zip -0's data
                    // would be if it were deflated; the copy path alone.
                    {"stored", 0, Z_DEFAULT_STRATEGY}};
    Totals totals, stored, levelZero;
    for (const Corpus& c : corpora) {
        if (only && std::strcmp(c.name, only) != 0) continue;
        if (c.data.empty()) {
            std::printf("%-11s (no files found)\n", c.name);
            continue;
        }
        for (const Setting& s : settings) {
            Totals one;
            Bench(c.name, s.name, c.data, Compress(c.data, s.level, s.strategy), seconds,
                  s.level == 6 && s.strategy == Z_DEFAULT_STRATEGY, one);
            for (Totals* t : {&totals, std::strcmp(c.name, "compressed") == 0 ? &stored : nullptr,
                              s.level == 0 ? &levelZero : nullptr}) {
                if (!t) continue;
                t->bytes += one.bytes;
                t->ours += one.ours;
                t->zlib += one.zlib;
                t->zlibPieces += one.zlibPieces;
                t->libdeflate += one.libdeflate;
            }
        }
    }
    // one large single stream: everything at level 6
    Bytes all;
    for (const Corpus& c : corpora) all.insert(all.end(), c.data.begin(), c.data.end());
    Totals large;
    if (!only) Bench("all", "one stream", all, Compress(all, 6, Z_DEFAULT_STRATEGY), seconds * 2, false, large);

    std::printf("\ncorpus as a whole (%.1f MB decoded per round): ours %.1f MB/s, zlib %.1f MB/s: ours/zlib %.2f",
                totals.bytes / 1e6, totals.bytes / 1e6 / totals.ours, totals.bytes / 1e6 / totals.zlib,
                totals.zlib / totals.ours);
    std::printf(", ours/zlib in pieces %.2f", totals.zlibPieces / totals.ours);
#ifdef HAVE_LIBDEFLATE
    std::printf(", ours/libdeflate %.2f", totals.libdeflate / totals.ours);
#endif
    std::printf("\nalready-compressed data (mostly stored blocks): ours/zlib %.2f, ours/zlib in pieces %.2f",
                stored.zlib / stored.ours, stored.zlibPieces / stored.ours);
#ifdef HAVE_LIBDEFLATE
    std::printf(", ours/libdeflate %.2f", stored.libdeflate / stored.ours);
#endif
    std::printf("\nstored blocks only (level 0, every corpus): ours/zlib %.2f, ours/zlib in pieces %.2f",
                levelZero.zlib / levelZero.ours, levelZero.zlibPieces / levelZero.ours);
#ifdef HAVE_LIBDEFLATE
    std::printf(", ours/libdeflate %.2f", levelZero.libdeflate / levelZero.ours);
    libdeflate_free_decompressor(Libdeflate);
#endif
    std::printf("\n");
    return 0;
}
