#include "format_names.h"

#include <cstdio>

#include <texload/formats.h>

namespace texload::tool {

std::string FormatName(uint32_t format) {
    if (format == D3DFMT_UNKNOWN) return "UNKNOWN";
    if (const char* name = texload::FormatName(format)) return name;
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", format);
    return buffer;
}

bool ParseFormatName(const std::string& name, uint32_t* format) {
    if (FormatFromName(name.c_str(), format)) return true;
    if (name == "UNKNOWN" || name == "unknown" || name == "D3DFMT_UNKNOWN") {
        *format = D3DFMT_UNKNOWN;
        return true;
    }
    return false;
}

}  // namespace texload::tool
