/*
 * Writes RGB pictures as PNG files without a library. WritePng lays out each row behind a
 * no-filter byte, ZlibCompress turns the rows into one fixed-code deflate block wrapped in the
 * zlib header and Adler-32 trailer, and PutChunk frames IHDR, IDAT and IEND with their lengths and
 * CRC-32. BitWriter packs bits lowest first, while PutLiteral and PutMatch pick the fixed Huffman
 * codes and extra bits for literals and back-references.
 */
#include "png.h"

#include <cstdio>

namespace {

// Bits go out lowest first, as deflate packs them.
class BitWriter {
public:
    std::vector<uint8_t> bytes;
    // used_ counts the bits already in the last byte; a fresh zero byte starts whenever it wraps
    // to 0. Example: Put(5, 3) on a new writer gives byte 0x05 with used_ at 3.
    void Put(uint32_t value, int count) {
        for (int i = 0; i < count; ++i) {
            if (used_ == 0) bytes.push_back(0);
            bytes.back() |= uint8_t(((value >> i) & 1) << used_);
            used_ = (used_ + 1) & 7;
        }
    }
    // Huffman codes are defined from their first bit: reversed into the stream.
    void PutCode(uint32_t code, int length) {
        uint32_t reversed = 0;
        // Example: code 110 of length 3 becomes 011, so Put sends 1, 1, 0, the code's first bit
        // first.
        for (int i = 0; i < length; ++i) reversed |= ((code >> i) & 1) << (length - 1 - i);
        Put(reversed, length);
    }

private:
    int used_ = 0;
};

void PutLiteral(BitWriter& out, int symbol) {
    // Deflate's fixed literal/length code, in four ranges of 8, 9, 7 and 8 bits. Example: 'A' (65)
    // goes out as 0x71 in 8 bits.
    if (symbol < 144) out.PutCode(0x30 + symbol, 8);
    else if (symbol < 256) out.PutCode(0x190 + symbol - 144, 9);
    else if (symbol < 280) out.PutCode(symbol - 256, 7);
    else out.PutCode(0xC0 + symbol - 280, 8);
}

// Base lengths and extra-bit counts of deflate's length codes; entry l belongs to code 257 + l.
const uint16_t kLengthBase[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// Base distances and extra-bit counts of deflate's distance codes 0 to 29.
const uint16_t kDistanceBase[] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,
                                  33,  49,  65,  97,  129, 193,  257,  385,  513,  769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistanceExtra[] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                  6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};

void PutMatch(BitWriter& out, int length, int distance) {
    // Walks down to the largest base not above length, so length must be 3 to 258. Example: length
    // 20 finds base 19 at entry 12, giving code 269 and then 1 in 2 extra bits.
    int l = 28;
    while (kLengthBase[l] > length) --l;
    PutLiteral(out, 257 + l);
    out.Put(uint32_t(length - kLengthBase[l]), kLengthExtra[l]);
    int d = 29;
    while (kDistanceBase[d] > distance) --d;
    // Fixed distance codes are plain 5-bit numbers, sent first bit first like the other codes.
    out.PutCode(uint32_t(d), 5);
    out.Put(uint32_t(distance - kDistanceBase[d]), kDistanceExtra[d]);
}

uint32_t Adler32(const std::vector<uint8_t>& data) {
    // Two sums modulo 65521, with b carried in the high half.
    uint32_t a = 1, b = 0;
    for (uint8_t byte : data) {
        a = (a + byte) % 65521;
        b = (b + a) % 65521;
    }
    return b << 16 | a;
}

uint32_t Crc32(const uint8_t* data, size_t size, uint32_t crc = 0) {
    // Bitwise CRC-32 as PNG uses it. The outer inversions let a previous result be passed back in
    // to continue over more bytes.
    crc = ~crc;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

void PutBig32(std::vector<uint8_t>& out, uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(uint8_t(value >> shift));
}

void PutChunk(std::vector<uint8_t>& file, const char* type, const std::vector<uint8_t>& data) {
    PutBig32(file, uint32_t(data.size()));
    // The CRC covers type and data but not the length, so start is taken after the length is
    // written.
    size_t start = file.size();
    file.insert(file.end(), type, type + 4);
    file.insert(file.end(), data.begin(), data.end());
    PutBig32(file, Crc32(&file[start], file.size() - start));
}

}  // namespace

std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data) {
    // kWindow is deflate's farthest distance and kMaxMatch its longest match; kMaxChain bounds the
    // search time per position.
    constexpr int kWindow = 32768, kHashSize = 1 << 15, kMaxChain = 64, kMaxMatch = 258;
    BitWriter out;
    // Block header bits: final block, then block type 1, the fixed codes.
    out.Put(1, 1);  // the last block
    out.Put(1, 2);  // fixed codes
    // head keeps the newest position for each hash; previous links each position to the older one
    // with the same hash, and -1 ends a chain.
    std::vector<int> head(kHashSize, -1), previous(data.size(), -1);
    auto hash = [&](size_t at) {
        return int((data[at] << 10 ^ data[at + 1] << 5 ^ data[at + 2]) & (kHashSize - 1));
    };
    auto insert = [&](size_t at) {
        // The hash reads three bytes, so the last two positions are never inserted.
        if (at + 2 >= data.size()) return;
        int h = hash(at);
        previous[at] = head[h];
        head[h] = int(at);
    };
    size_t at = 0;
    while (at < data.size()) {
        int bestLength = 0, bestDistance = 0;
        if (at + 2 < data.size()) {
            int candidate = head[hash(at)];
            // Candidates come newest first; once one is beyond the window, all older ones are too.
            for (int chain = 0; candidate >= 0 && chain < kMaxChain; ++chain) {
                int distance = int(at) - candidate;
                if (distance > kWindow) break;
                int length = 0;
                // The compared bytes may run past at into the part being matched, which deflate
                // allows. With distance 1, a run of one byte becomes a single match.
                while (length < kMaxMatch && at + length < data.size() &&
                       data[candidate + length] == data[at + length])
                    ++length;
                if (length > bestLength) {
                    bestLength = length;
                    bestDistance = distance;
                }
                candidate = previous[candidate];
            }
        }
        // Deflate has no code for matches under 3 bytes. Every covered position is inserted so
        // later searches can reach into the match.
        if (bestLength >= 3) {
            PutMatch(out, bestLength, bestDistance);
            for (int i = 0; i < bestLength; ++i) insert(at + i);
            at += bestLength;
        } else {
            PutLiteral(out, data[at]);
            insert(at);
            ++at;
        }
    }
    // Code 256 ends the block; the unused bits of the last byte stay zero.
    PutLiteral(out, 256);
    // The zlib header for deflate with a 32K window and no preset dictionary. Read as one
    // big-endian number it is a multiple of 31, as zlib requires. The Adler-32 of the uncompressed
    // data follows the stream.
    std::vector<uint8_t> stream = {0x78, 0x01};
    stream.insert(stream.end(), out.bytes.begin(), out.bytes.end());
    PutBig32(stream, Adler32(data));
    return stream;
}

bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels) {
    std::vector<uint8_t> raw;
    // One filter byte plus 3 bytes a pixel per row: 10 by 2 pixels gives 62 bytes.
    raw.reserve(size_t(height) * (size_t(width) * 3 + 1));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);  // no filter
        for (int x = 0; x < width; ++x) {
            // pixels must hold width * height values; the top byte is dropped.
            uint32_t p = pixels[size_t(y) * width + x];
            raw.push_back(uint8_t(p >> 16));
            raw.push_back(uint8_t(p >> 8));
            raw.push_back(uint8_t(p));
        }
    }
    // The PNG signature.
    std::vector<uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> header;
    PutBig32(header, uint32_t(width));
    PutBig32(header, uint32_t(height));
    header.insert(header.end(), {8, 2, 0, 0, 0});  // 8 bits, RGB, deflate, no filter choice, no interlace
    PutChunk(file, "IHDR", header);
    PutChunk(file, "IDAT", ZlibCompress(raw));
    PutChunk(file, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(file.data(), 1, file.size(), f) == file.size();
    // A failing fclose also gives false, since buffered bytes may only be written there.
    return std::fclose(f) == 0 && ok;
}
