/*
 * Reads the certificate table's place and size from the security directory entry. It records
 * whether the table starts past the sections' raw data and whether it ends inside the file.
 */
#include "marlup-sfx/signature.h"

namespace sfxtool {

SignatureInfo FindSignature(std::span<const uint8_t> file, const PeImage& image) {
    return FindSignature(file.size(), image);
}

SignatureInfo FindSignature(uint64_t fileSize, const PeImage& image) {
    SignatureInfo info;
    const PeDirectory security = image.Directory(kDirSecurity);
    if (security.rva == 0 || security.size == 0) return info;
    info.present = true;
    info.offset = security.rva;
    info.size = security.size;
    info.afterSections = security.rva >= image.RawDataEnd();
    // Summed in 64 bits, so an offset and size that together pass 4 GiB cannot wrap around and
    // seem to fit.
    info.inFile = uint64_t(security.rva) + security.size <= fileSize;
    return info;
}

}  // namespace sfxtool
