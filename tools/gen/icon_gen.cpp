// Build-time generator of the stub's icon: one .ico file with a 32 x 32 and
// a 16 x 16 image of 16 colours. The picture is drawn here from shapes: a
// parcel with a zip running down its middle and a green arrow leaving it.
//
//   icon-gen OUTPUT.ico
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

// The standard 16-colour palette, as blue, green, red, reserved.
const uint8_t kPalette[16][4] = {
    {0, 0, 0, 0},       {0, 0, 128, 0},     {0, 128, 0, 0},     {0, 128, 128, 0},
    {128, 0, 0, 0},     {128, 0, 128, 0},   {128, 128, 0, 0},   {192, 192, 192, 0},
    {128, 128, 128, 0}, {0, 0, 255, 0},     {0, 255, 0, 0},     {0, 255, 255, 0},
    {255, 0, 0, 0},     {255, 0, 255, 0},   {255, 255, 0, 0},   {255, 255, 255, 0},
};
enum Colour { kBlack = 0, kOlive = 3, kGrey = 8, kSilver = 7, kGreen = 10, kYellow = 11, kWhite = 15,
              kDarkGreen = 2, kTransparent = -1 };

// Colour of the pixel at (x, y), y counted from the top, in an n x n image.
int Pixel(int n, int x, int y) {
    int u = x * 32 / n, v = y * 32 / n;  // draw on a 32-unit grid
    // Arrow in the top right corner: shaft and head pointing up and right.
    int ax = u - 20, ay = 11 - v;
    if (ax >= 0 && ay >= 0 && ax < 12 && ay < 12) {
        bool head = (ax >= 6 && ay >= 6) && (ax + ay >= 16);
        bool shaft = (ax - ay >= -2 && ax - ay <= 2) && ax + ay < 18;
        if (head || shaft) return (ax + ay > 20) ? kDarkGreen : kGreen;
    }
    // Parcel body.
    if (u >= 3 && u <= 24 && v >= 9 && v <= 29) {
        if (u == 3 || u == 24 || v == 9 || v == 29) return kBlack;
        if (u >= 12 && u <= 15) {                           // the zip
            if (u == 12 || u == 15) return kGrey;
            return ((v / 2) % 2) ? kSilver : kBlack;
        }
        if (v <= 12) return kYellow;                        // lid
        return (u < 6) ? kYellow : kOlive;
    }
    return kTransparent;
}

void Put16(std::vector<uint8_t>& b, uint32_t v) { b.push_back(uint8_t(v)); b.push_back(uint8_t(v >> 8)); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }

std::vector<uint8_t> Image(int n) {
    std::vector<uint8_t> b;
    Put32(b, 40);          // BITMAPINFOHEADER
    Put32(b, n);
    Put32(b, 2 * n);       // colour rows and mask rows
    Put16(b, 1);
    Put16(b, 4);           // 4 bits per pixel
    Put32(b, 0);
    uint32_t xorRow = ((n * 4 + 31) / 32) * 4, andRow = ((n + 31) / 32) * 4;
    Put32(b, (xorRow + andRow) * n);
    Put32(b, 0); Put32(b, 0); Put32(b, 16); Put32(b, 0);
    for (auto& c : kPalette) b.insert(b.end(), c, c + 4);
    for (int y = n - 1; y >= 0; --y) {  // rows bottom-up
        std::vector<uint8_t> row(xorRow, 0);
        for (int x = 0; x < n; ++x) {
            int c = Pixel(n, x, y);
            row[x / 2] |= uint8_t((c < 0 ? 0 : c) << (x % 2 ? 0 : 4));
        }
        b.insert(b.end(), row.begin(), row.end());
    }
    for (int y = n - 1; y >= 0; --y) {
        std::vector<uint8_t> row(andRow, 0);
        for (int x = 0; x < n; ++x)
            if (Pixel(n, x, y) < 0) row[x / 8] |= uint8_t(0x80 >> (x % 8));
        b.insert(b.end(), row.begin(), row.end());
    }
    return b;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon-gen OUTPUT.ico\n");
        return 1;
    }
    std::vector<uint8_t> big = Image(32), small = Image(16);
    std::vector<uint8_t> ico;
    Put16(ico, 0); Put16(ico, 1); Put16(ico, 2);  // ICONDIR: two icons
    uint32_t offset = 6 + 2 * 16;
    for (auto* img : {&big, &small}) {
        int n = img == &big ? 32 : 16;
        ico.push_back(uint8_t(n)); ico.push_back(uint8_t(n));
        ico.push_back(16); ico.push_back(0);
        Put16(ico, 1); Put16(ico, 4);
        Put32(ico, uint32_t(img->size()));
        Put32(ico, offset);
        offset += uint32_t(img->size());
    }
    ico.insert(ico.end(), big.begin(), big.end());
    ico.insert(ico.end(), small.begin(), small.end());
    FILE* f = std::fopen(argv[1], "wb");
    if (!f || std::fwrite(ico.data(), 1, ico.size(), f) != ico.size()) {
        std::perror(argv[1]);
        return 1;
    }
    return std::fclose(f) == 0 ? 0 : 1;
}
