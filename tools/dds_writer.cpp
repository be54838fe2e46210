#include "dds_writer.h"

#include <texload/formats.h>

namespace texload::tool {

bool WriteDds(uint32_t format, const std::vector<DdsLevel>& levels, std::string* out, DdsHeaderKind header) {
    if (levels.empty()) return false;
    const DdsDescription description{format, levels[0].width, levels[0].height, uint32_t(levels.size())};
    uint8_t bytes[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    if (FAILED(MakeDdsHeader(description, header, bytes, &size))) return false;
    out->append(reinterpret_cast<const char*>(bytes), size);
    for (const DdsLevel& level : levels) {
        const size_t rowBytes = size_t(FormatRowBytes(format, level.width));
        const uint32_t rows = FormatRowCount(format, level.height);
        for (uint32_t r = 0; r < rows; ++r) {
            out->append(reinterpret_cast<const char*>(level.bits) + size_t(r) * level.pitch, rowBytes);
        }
    }
    return true;
}

}  // namespace texload::tool
