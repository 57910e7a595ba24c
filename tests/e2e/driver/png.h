// Pictures of windows saved as PNG files, for the README and for a person
// looking at what a failed scenario saw.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// pixels: width * height values 0x00RRGGBB, top row first. False when the
// file cannot be written.
bool WritePng(const std::string& path, int width, int height, const std::vector<uint32_t>& pixels);

// The zlib stream of data (deflate with fixed codes and matches found by a
// hash chain): small for pictures of dialogs, which repeat a lot.
std::vector<uint8_t> ZlibCompress(const std::vector<uint8_t>& data);
