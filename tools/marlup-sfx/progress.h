// A progress line for long work, on standard error and only when it is a
// terminal: scripts and logs see nothing of it.
#pragma once
#include <cstdint>
#include <string>

namespace sfxtool {

class Progress {
public:
    explicit Progress(std::string what);
    ~Progress() { Finish(); }
    // The line is redrawn with the counts, at most five times a second.
    void Update(uint64_t bytes, uint64_t bytesTotal, uint64_t files, uint64_t filesTotal);
    // Clears the line, so that what follows starts on a clean one.
    void Finish();

private:
    std::string what_;
    bool shown_ = false;
    bool terminal_ = false;
    uint64_t lastDraw_ = 0;
};

}  // namespace sfxtool
