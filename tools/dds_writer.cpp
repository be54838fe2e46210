#include "dds_writer.h"

#include <texload/com_ref.h>
#include <texload/formats.h>

#include "format_names.h"
#include "output_file.h"

namespace texload::tool {

bool WriteDds(uint32_t format, DdsLevelList levels, ByteSink* out, DdsHeaderKind header) {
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

Outcome WriteDdsTexture(IDirect3DTexture8* texture, const std::string& output, const Options& o) {
    D3DSURFACE_DESC top;
    HRESULT hr = texture->GetLevelDesc(0, &top);
    if (FAILED(hr)) return {"cannot read the texture's levels", hr};
    const DdsHeaderKind header = o.ddsDx10 ? DDS_HEADER_DX10 : DDS_HEADER_CLASSIC;
    if (!DdsCanHold(top.Format, DDS_HEADER_CLASSIC)) {
        return {"DDS cannot hold " + FormatName(top.Format) + " textures here", E_FAIL};
    }
    if (!DdsCanHold(top.Format, header)) {
        return {"a DX10 header cannot name " + FormatName(top.Format) + " (try --dds-header classic)", E_FAIL};
    }
    // Every level is locked at once and written from where it lies: locking copies nothing.
    constexpr uint32_t MAX_LEVELS = 32;  // a 32-bit size halves to 1 in at most 32 steps
    const uint32_t count = texture->GetLevelCount();
    if (count == 0 || count > MAX_LEVELS) return {"cannot read the texture's levels", E_FAIL};

    OutputFile file;
    Outcome outcome = file.Open(output, MayReplace(o));
    if (outcome.Failed()) return outcome;
    ComRef<IDirect3DSurface8> surfaces[MAX_LEVELS];
    DdsLevel levels[MAX_LEVELS];
    uint32_t locked = 0;
    for (; locked < count; ++locked) {
        hr = texture->GetSurfaceLevel(locked, surfaces[locked].Out());
        D3DSURFACE_DESC desc;
        D3DLOCKED_RECT rect;
        if (SUCCEEDED(hr)) hr = surfaces[locked]->GetDesc(&desc);
        if (SUCCEEDED(hr)) hr = surfaces[locked]->LockRect(&rect, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr)) break;
        levels[locked] = DdsLevel{static_cast<const uint8_t*>(rect.pBits), uint32_t(rect.Pitch), desc.Width, desc.Height};
    }
    if (SUCCEEDED(hr) && !WriteDds(top.Format, DdsLevelList{levels, count}, &file, header)) hr = E_FAIL;
    for (uint32_t i = 0; i < locked; ++i) surfaces[i]->UnlockRect();
    if (FAILED(hr)) return {"cannot read the texture's levels", hr};
    return file.Commit();
}

}  // namespace texload::tool
