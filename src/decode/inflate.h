// The Deflate decoder: one raw Deflate stream (no zlib or gzip wrapper) at a
// time, into the 32 KiB InflateWindow, which is handed to the output each time
// it is full and once at the end of the stream.
//
// Two kinds of caller. File mode: bytes come from the InputBuffer through
// `refill` (RefillInputBuffer) and leave through `flush` (FlushOutputBuffer)
// in pieces of exactly 2048 bytes: gathered in the OutputBuffer, or handed
// over where they lie in the window when a whole piece is there.
// Memory mode: a stream stored inside the program is inflated into a block
// the caller supplies (InflateToMemory).
//
// One decoder, process-wide state, one stream at a time; not re-entrant.
#pragma once
#include <stdint.h>

constexpr uint32_t kInflateWindowSize = 32768;       // history the window keeps
constexpr uint32_t kInflateWindowBlockSize = 32776;  // the block initialisation allocates
constexpr uint32_t kOutputPieceSize = 2048;          // every file-mode flush sees this many bytes

// Results of InflateStream and InflateToMemory.
enum InflateResult : int {
    kInflateOk = 0,
    kInflateBadData = 1,      // bad or incomplete data
    kInflateBadSet = 2,       // reserved block type, or an over-subscribed code set
};

struct InflateState {
    // InflateWindow: the 32776-byte zero-filled block that initialisation
    // allocates (nullptr until then). Only the first 32768 bytes are used; the
    // window is never cleared, so a distance that reaches before the start of
    // a stream reads what earlier streams left there (zeros at first).
    uint8_t* Window;

    // Byte source: the InputBuffer's cursor and count of bytes left (file
    // mode), or the stored stream itself (memory mode).
    const uint8_t* InCursor;
    int32_t InLeft;
    // File mode: RefillInputBuffer, called when no bytes are left. Returns the
    // number now available, 0 when the member's data is used up; when n > 0 it
    // has set InCursor to the first of them and InLeft to n - 1 (that first
    // byte is taken at once).
    uint32_t (*Refill)();

    // Output: the OutputBuffer's cursor and fill count (file mode), or the
    // destination block (memory mode).
    uint8_t* OutCursor;
    uint32_t OutFill;
    // File mode: FlushOutputBuffer, called each time OutFill reaches 2048,
    // with where those 2048 bytes lie: the OutputBuffer (they end at
    // OutCursor), or a piece of the window when OutFill was 0 and a whole
    // piece was there, in which case OutCursor has not moved. On return
    // OutFill is 0 and OutCursor is where the next byte goes.
    void (*Flush)(const uint8_t* piece);
    int MemoryMode;  // MemoryMode: 1 while InflateToMemory runs, else 0

    // Memory mode only: the end of the destination block, and whether output
    // had to be cut there.
    uint8_t* OutLimit;
    int OutCut;

    // Decoder state between the block routines. The bit buffer holds the
    // stream's bits not yet used, the next one in bit 0; RealBits counts how
    // many of them, from bit 0 up, came from real input bytes (the rest stand
    // for bytes the source no longer had, and are zero).
    uint64_t BitBuffer;
    uint32_t BitCount;
    int32_t RealBits;
    uint32_t WindowPos;  // where the next byte goes in the window, also the bytes not yet flushed
    uint16_t LastInputByte;  // the last byte NextInputByte delivered
};
extern InflateState Inflate;

// Decode one whole stream from the current byte source to the current output.
// On a result other than kInflateOk the window is not flushed.
InflateResult InflateStream();
// Whether the decoder took every byte of its source that it fetched: none
// left in the source's current piece, and no whole byte still waiting in the
// bit buffer (the bits of a last partial byte are the stream's padding).
inline bool InflateUsedAllInput() { return Inflate.InLeft <= 0 && Inflate.RealBits < 8; }
// The next byte of the source into the byte variable: non-zero (8) when a byte
// came, 0 when none came (the byte variable then keeps its value).
uint32_t NextInputByte();
inline uint8_t LastInputByte() { return static_cast<uint8_t>(Inflate.LastInputByte); }
// Pass the first count bytes of the window to the output, 2048 at a time.
void FlushWindow(uint32_t count);
// Drop every code table, the fixed sets kept since their first use included,
// as in a process that has decoded nothing yet (for another run in the same
// process; the tables are built again when needed).
void ForgetDecodeTables();

// Memory mode: inflate the stored stream into destination, never writing past
// destination + destinationSize. The source answers "no byte" past the
// stream's end. Output that does not fit is dropped and makes the result
// kInflateBadData. The running CRC register is not touched; the byte source
// and output fields are as they were before the call when it returns.
InflateResult InflateToMemory(const uint8_t* stream, uint32_t length, uint8_t* destination,
                    uint32_t destinationSize);
