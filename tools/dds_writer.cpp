/*
 * Turns the levels of a loaded texture into a DDS file. WriteDdsTexture settles whether the format
 * fits the header before it opens the output, then locks every plane through LockedPlanes and
 * passes the list of locked pointers to WriteDds, which appends the header and the packed rows.
 * Those pointers hold only while the LockedPlanes object lives, so the writing happens inside its
 * scope. Commit comes last, after the locks are gone, and a failure on the way returns without it.
 */
#include "dds_writer.h"

#include <texload/com_ref.h>
#include <texload/formats.h>

#include "format_names.h"
#include "output_file.h"

namespace texload::tool {

// Takes the file's size from levels[0], so the largest level must come first; the empty check
// protects that access.
bool WriteDds(uint32_t format, DdsLevelList levels, ByteSink* out, DdsHeaderKind header) {
    if (levels.empty()) return false;
    const DdsDescription description{format, levels[0].width, levels[0].height, uint32_t(levels.size())};
    return WriteDds(description, levels, out, header);
}

// Both ways to return false come before the first append, so a refused header leaves the sink
// untouched.
bool WriteDds(const DdsDescription& description, DdsLevelList levels, ByteSink* out, DdsHeaderKind header) {
    if (levels.empty()) return false;
    uint8_t bytes[DDS_MAX_HEADER_BYTES];
    size_t size = 0;
    if (FAILED(MakeDdsHeader(description, header, bytes, &size))) return false;
    out->append(reinterpret_cast<const char*>(bytes), size);
    const uint32_t format = description.format;
    for (const DdsLevel& level : levels) {
        // The locked pitch may be wider than the pixels. Three 32-bit pixels pack to 12 bytes even
        // where rows lie 16 apart, and only those 12 are written.
        const size_t rowBytes = size_t(FormatRowBytes(format, level.width));
        const uint32_t rows = FormatRowCount(format, level.height);
        for (uint32_t z = 0; z < level.depth; ++z) {
            // Widened to size_t before multiplying, so offsets into large volumes do not wrap at
            // 32 bits. A level of depth 1 stays at bits whatever its slicePitch.
            const char* slice = reinterpret_cast<const char*>(level.bits) + size_t(z) * level.slicePitch;
            for (uint32_t r = 0; r < rows; ++r) out->append(slice + size_t(r) * level.pitch, rowBytes);
        }
    }
    return true;
}

namespace {

// A 32-bit size halves to 1 in at most 32 steps; a cube has six faces of them.
constexpr uint32_t MAX_LEVELS = 32;
constexpr uint32_t MAX_PLANES = 6 * MAX_LEVELS;

// Every level of every face locked at once and written from where it lies (locking copies
// nothing); unlocked again whatever happens.
class LockedPlanes {
public:
    explicit LockedPlanes(const LoadedTexture& loaded) : loaded_(loaded) {}
    ~LockedPlanes() {
        // count_ covers only planes whose lock succeeded, so a Lock that stopped halfway is undone
        // exactly. A volume has one face, which makes i its level number.
        for (uint32_t i = 0; i < count_; ++i) {
            if (loaded_.kind == TextureKind::VOLUME) {
                loaded_.volume->UnlockBox(i);
            } else {
                surfaces_[i]->UnlockRect();
            }
        }
    }
    LockedPlanes(const LockedPlanes&) = delete;
    LockedPlanes& operator=(const LockedPlanes&) = delete;

    // Faces are the outer loop because DDS stores a face's whole chain before the next face: with
    // 3 levels, face 1 level 0 lands at index 3. The caller keeps faces * levels within
    // MAX_PLANES.
    HRESULT Lock(uint32_t faces, uint32_t levels) {
        for (uint32_t face = 0; face < faces; ++face) {
            for (uint32_t level = 0; level < levels; ++level) {
                const HRESULT hr = LockOne(face, level);
                if (FAILED(hr)) return hr;
            }
        }
        return S_OK;
    }
    // The list points into this object's own array and must not outlive it.
    DdsLevelList List() const { return DdsLevelList{levels_, count_}; }

private:
    HRESULT LockOne(uint32_t face, uint32_t level) {
        DdsLevel& out = levels_[count_];
        if (loaded_.kind == TextureKind::VOLUME) {
            D3DVOLUME_DESC desc{};
            D3DLOCKED_BOX box{};
            HRESULT hr = loaded_.volume->GetLevelDesc(level, &desc);
            if (SUCCEEDED(hr)) hr = loaded_.volume->LockBox(level, &box, nullptr, D3DLOCK_READONLY);
            if (FAILED(hr)) return hr;
            out = DdsLevel{static_cast<const uint8_t*>(box.pBits), uint32_t(box.RowPitch), desc.Width, desc.Height,
                           desc.Depth, uint32_t(box.SlicePitch)};
            ++count_;
            return S_OK;
        }
        // The reference stays in its slot, keeping the surface alive until the destructor has
        // unlocked it.
        ComRef<IDirect3DSurface8>& surface = surfaces_[count_];
        // Face numbers 0 to 5 follow the D3DCUBEMAP_FACES order (+X, -X, +Y, -Y, +Z, -Z), which is
        // also the order of faces in a DDS file.
        HRESULT hr = loaded_.kind == TextureKind::CUBE
                         ? loaded_.cube->GetCubeMapSurface(D3DCUBEMAP_FACES(face), level, surface.Out())
                         : loaded_.texture->GetSurfaceLevel(level, surface.Out());
        D3DSURFACE_DESC desc{};
        D3DLOCKED_RECT rect{};
        if (SUCCEEDED(hr)) hr = surface->GetDesc(&desc);
        if (SUCCEEDED(hr)) hr = surface->LockRect(&rect, nullptr, D3DLOCK_READONLY);
        if (FAILED(hr)) return hr;
        out = DdsLevel{static_cast<const uint8_t*>(rect.pBits), uint32_t(rect.Pitch), desc.Width, desc.Height};
        ++count_;
        return S_OK;
    }

    const LoadedTexture& loaded_;
    ComRef<IDirect3DSurface8> surfaces_[MAX_PLANES];
    DdsLevel levels_[MAX_PLANES];
    uint32_t count_ = 0;
};

}  // namespace

Outcome WriteDdsTexture(const LoadedTexture& loaded, const std::string& output, const Options& o) {
    const TextureShape shape = ShapeOf(loaded);
    const DdsHeaderKind header = o.ddsDx10 ? DDS_HEADER_DX10 : DDS_HEADER_CLASSIC;
    const D3DFORMAT format = D3DFORMAT(shape.format);
    // The classic header is tested first, even when DX10 was asked for, so the hint in the next
    // message to try classic is known to work.
    if (!DdsCanHold(format, DDS_HEADER_CLASSIC)) {
        return {"DDS cannot hold " + FormatName(format) + " textures here", E_FAIL};
    }
    if (!DdsCanHold(format, header)) {
        return {"a DX10 header cannot name " + FormatName(format) + " (try --dds-header classic)", E_FAIL};
    }
    // Also bounds the fixed arrays of LockedPlanes: 6 faces of 32 levels fill exactly 192 slots.
    if (shape.levels == 0 || shape.levels > MAX_LEVELS) return {"cannot read the texture's levels", E_FAIL};

    OutputFile file;
    Outcome outcome = file.Open(output, MayReplace(o));
    if (outcome.Failed()) return outcome;
    DdsDescription description{shape.format, shape.width, shape.height, shape.levels};
    description.cube = loaded.kind == TextureKind::CUBE;
    description.volume = loaded.kind == TextureKind::VOLUME;
    description.depth = shape.depth;
    {
        LockedPlanes planes(loaded);
        HRESULT hr = planes.Lock(shape.faces, shape.levels);
        if (SUCCEEDED(hr) && !WriteDds(description, planes.List(), &file, header)) hr = E_FAIL;
        if (FAILED(hr)) return {"cannot read the texture's levels", hr};
    }
    return file.Commit();
}

}  // namespace texload::tool
