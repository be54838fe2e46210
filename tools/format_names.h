// Format names as the tool spells them: the platform's names without the D3DFMT_ prefix.
#pragma once

#include <cstdint>
#include <string>

namespace texload::tool {

// The name of a table format or UNKNOWN; "0x........" for any other code.
std::string FormatName(uint32_t format);
// Parses a name (case-insensitive, with or without D3DFMT_; BC1, BC2 and BC3 for DXT1, DXT3
// and DXT5); false when unknown.
bool ParseFormatName(const std::string& name, uint32_t* format);

}  // namespace texload::tool
