// Writing a finished file so that a failure never leaves part of it behind:
// everything goes to a temporary file in the same folder, which is renamed
// over the target only when it is complete, and removed otherwise (also
// when Ctrl-C or a termination ends the tool meanwhile).
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace sfxtool {

class OutputFile {
public:
    // Creates the temporary file; throws ToolError naming path.
    explicit OutputFile(const std::string& path);
    // Removes the temporary file unless Commit succeeded.
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    // Appends bytes; throws ToolError naming path.
    void Write(std::span<const uint8_t> bytes);
    // Appends count zero bytes.
    void WriteZeros(uint64_t count);
    // Writes bytes over what was written at offset.
    void WriteAt(uint64_t offset, std::span<const uint8_t> bytes);
    uint64_t Size() const { return size_; }
    // Reads back what was written, from the start, piece by piece.
    void ReadBack(const std::function<void(std::span<const uint8_t>)>& piece);
    // Gives the file the usual permissions and renames it to path.
    void Commit();

private:
    [[noreturn]] void Failed(int why);
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    uint64_t size_ = 0;
    bool committed_ = false;
};

// The pieces, one after the other, as one file written that way.
void WriteOutputFile(const std::string& path, const std::vector<std::span<const uint8_t>>& pieces);

}  // namespace sfxtool
