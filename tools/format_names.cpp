/*
 * Translates between format codes and the names used on the command line and in printed output.
 * Both directions search one table, so a name that is printed for a listed format can also be
 * parsed.
 */
#include "format_names.h"

#include <cctype>
#include <cstdio>

#include "pixel/format_table.h"

namespace texload::tool {
namespace {

struct NamedFormat {
    const char* name;
    uint32_t format;
};

constexpr NamedFormat NAMES[] = {
    {"UNKNOWN", D3DFMT_UNKNOWN},   {"R8G8B8", D3DFMT_R8G8B8},       {"A8R8G8B8", D3DFMT_A8R8G8B8},
    {"X8R8G8B8", D3DFMT_X8R8G8B8}, {"R5G6B5", D3DFMT_R5G6B5},       {"X1R5G5B5", D3DFMT_X1R5G5B5},
    {"A8P8", D3DFMT_A8P8},         {"P8", D3DFMT_P8},               {"A1R5G5B5", D3DFMT_A1R5G5B5},
    {"A4R4G4B4", D3DFMT_A4R4G4B4}, {"R3G3B2", D3DFMT_R3G3B2},       {"A8", D3DFMT_A8},
    {"A8R3G3B2", D3DFMT_A8R3G3B2}, {"X4R4G4B4", D3DFMT_X4R4G4B4},   {"L8", D3DFMT_L8},
    {"A8L8", D3DFMT_A8L8},         {"A4L4", D3DFMT_A4L4},           {"V8U8", D3DFMT_V8U8},
    {"L6V5U5", D3DFMT_L6V5U5},     {"X8L8V8U8", D3DFMT_X8L8V8U8},   {"Q8W8V8U8", D3DFMT_Q8W8V8U8},
    {"V16U16", D3DFMT_V16U16},     {"W11V11U10", D3DFMT_W11V11U10}, {"UYVY", D3DFMT_UYVY},
    {"YUY2", D3DFMT_YUY2},         {"DXT1", D3DFMT_DXT1},           {"DXT2", D3DFMT_DXT2},
    {"DXT3", D3DFMT_DXT3},         {"DXT4", D3DFMT_DXT4},           {"DXT5", D3DFMT_DXT5},
};
// Compares counts only: a format added to the format table without a name here stops the build,
// but a duplicate or wrong entry does not.
static_assert(sizeof(NAMES) / sizeof(NAMES[0]) == FORMAT_TABLE_SIZE + 1, "every table format and UNKNOWN");

std::string Upper(const std::string& s) {
    std::string out;
    // toupper is undefined for negative values, which a plain char can hold, hence the cast.
    for (char c : s) out += char(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

}  // namespace

std::string FormatName(uint32_t format) {
    for (const NamedFormat& n : NAMES) {
        if (n.format == format) return n.name;
    }
    // The text needs 11 bytes: "0x", eight digits and the terminator.
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "0x%08X", format);
    return buffer;
}

bool ParseFormatName(const std::string& name, uint32_t* format) {
    std::string wanted = Upper(name);
    // Searching backwards from position 0 matches only at the start. The name is already upper
    // case, so "d3dfmt_dxt1" becomes "DXT1" too.
    if (wanted.rfind("D3DFMT_", 0) == 0) wanted.erase(0, 7);
    for (const NamedFormat& n : NAMES) {
        if (wanted == n.name) {
            *format = n.format;
            return true;
        }
    }
    // *format keeps its old value when nothing matches.
    return false;
}

}  // namespace texload::tool
