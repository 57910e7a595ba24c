/*
 * Draws a one-line progress report on standard error, only when that stream is a terminal,
 * redrawing it at most every 200 ms and erasing it on Finish or destruction.
 */
#include "marlup-sfx/progress.h"

#include <unistd.h>

#include <chrono>
#include <cstdio>

namespace sfxtool {

namespace {

uint64_t NowMs() {
    using namespace std::chrono;
    return uint64_t(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

std::string Megabytes(uint64_t bytes) {
    char text[32];
    // Decimal megabytes with one decimal: 2500000 bytes gives "2.5".
    std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1e6);
    return text;
}

}  // namespace

Progress::Progress(std::string what) : what_(std::move(what)), terminal_(isatty(2)) {}

void Progress::Update(uint64_t bytes, uint64_t bytesTotal, uint64_t files, uint64_t filesTotal) {
    if (!terminal_) return;
    const uint64_t now = NowMs();
    // The first call always draws, since shown_ starts false; later calls within 200 ms are
    // skipped.
    if (shown_ && now - lastDraw_ < 200) return;
    lastDraw_ = now;
    shown_ = true;
    std::string line = what_ + ": " + Megabytes(bytes) + " of " + Megabytes(bytesTotal) + " MB, " +
                       std::to_string(files) + " of " + std::to_string(filesTotal) + (filesTotal == 1 ? " file" : " files");
    // The carriage return rewrites the same line, and ESC[K erases whatever a longer earlier line
    // left behind.
    std::fprintf(stderr, "\r%s\033[K", line.c_str());
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!shown_) return;
    shown_ = false;
    std::fputs("\r\033[K", stderr);
    std::fflush(stderr);
}

}  // namespace sfxtool
