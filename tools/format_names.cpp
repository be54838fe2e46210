/*
 * Translates between format codes and names, asking the library first and handling a few further
 * spellings itself.
 */
#include "format_names.h"

#include <cstdio>

#include <texload/formats.h>

namespace texload::tool {

std::string FormatName(uint32_t format) {
    if (format == D3DFMT_UNKNOWN) return "UNKNOWN";
    if (const char* name = texload::FormatName(format)) return name;
    char buffer[16];
    // Code 1000, if the library has no name for it, becomes 0x000003E8.
    std::snprintf(buffer, sizeof buffer, "0x%08X", format);
    return buffer;
}

bool ParseFormatName(const std::string& name, uint32_t* format) {
    if (FormatFromName(name.c_str(), format)) return true;
    // The block-compression names of later APIs for the same three encodings.
    std::string upper;
    // Folds only ASCII letters, so the match does not depend on the locale.
    for (char c : name) upper += (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    if (upper == "BC1" || upper == "BC2" || upper == "BC3") {
        *format = upper == "BC1" ? D3DFMT_DXT1 : upper == "BC2" ? D3DFMT_DXT3 : D3DFMT_DXT5;
        return true;
    }
    if (name == "UNKNOWN" || name == "unknown" || name == "D3DFMT_UNKNOWN") {
        *format = D3DFMT_UNKNOWN;
        return true;
    }
    return false;
}

}  // namespace texload::tool
