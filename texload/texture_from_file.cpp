// The file entry points: map the whole file read-only and load it as an in-memory image file.
#include <texload/types.h>
#include <texload/d3d8.h>
#include "texload/front_end.h"
#include "texload/mapped_file.h"
#include <texload/report.h>
#include <texload/texload.h>

namespace texload {

// Every loader here ends in LoadTextureFromMemoryCodes, which decodes the bytes and builds the
// texture. The short form only fills in defaults for the Ex form, which maps the file itself and
// gives the caller no more than the HRESULT on failure. The options form leaves the mapping to
// RunWithReportOnFile and does its load in the callback that receives the bytes. MapForReport is
// the mapping step for callers that also want a failure put into words.
HRESULT LoadTextureFromFile(IDirect3DDevice8* device, const char* fileName, IDirect3DTexture8** texture) noexcept {
    return LoadTextureFromFileEx(device, fileName, DEFAULT_VALUE, DEFAULT_VALUE, DEFAULT_VALUE, 0, D3DFMT_UNKNOWN,
                                 D3DPOOL_MANAGED, DEFAULT_VALUE, DEFAULT_VALUE, 0, nullptr, nullptr, texture);
}

HRESULT LoadTextureFromFileEx(IDirect3DDevice8* device, const char* fileName, UINT width, UINT height,
                              UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                              DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo, PALETTEENTRY* palette,
                              IDirect3DTexture8** texture) noexcept {
    // The mapping is released when this returns; the texture holds converted copies only.
    MappedFile file;
    HRESULT hr = file.Map(fileName);
    if (FAILED(hr)) return hr;
    return LoadTextureFromMemoryCodes(device, file.data, file.size, width, height, mipLevels, usage, FormatCode(format),
                                      PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture);
}

HRESULT MapForReport(MappedFile* file, const char* fileName, LoadReport* report) noexcept {
    const HRESULT hr = file->Map(fileName);
    // The report is optional: without one the caller still gets the mapping's code.
    if (FAILED(hr) && report) {
        ResultText text;
        DescribeResult(hr, &text);
        // A null name gets words of its own, because the sentence for the code alone would not say
        // that the name was missing.
        ReportFailure(report, hr, "%s", fileName ? text.sentence : "a null file name");
    }
    return hr;
}

HRESULT LoadTextureFromFileWithOptions(IDirect3DDevice8* device, const char* fileName, UINT width, UINT height,
                                       UINT mipLevels, DWORD usage, D3DFORMAT format, D3DPOOL pool, DWORD filter,
                                       DWORD mipFilter, D3DCOLOR colorKey, ImageInfo* imageInfo,
                                       PALETTEENTRY* palette, IDirect3DTexture8** texture,
                                       const LoadOptions& options) noexcept {
    return RunWithReportOnFile(fileName, options, [&](const uint8_t* data, UINT size, LoadReport* report) {
        // LoadTextureFromMemoryCodes takes its report from the options and from nowhere else. The
        // caller's options are const, so a copy carries the report given to this callback.
        LoadOptions reported = options;
        reported.report = report;
        return LoadTextureFromMemoryCodes(device, data, size, width, height, mipLevels, usage, FormatCode(format),
                                          PoolCode(pool), filter, mipFilter, colorKey, imageInfo, palette, texture,
                                          reported);
    });
}

}  // namespace texload
