// Filling a call's report: changes, the failure reason and what the decoder chain said.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include <texload/formats.h>
#include "texload/front_end.h"

namespace texload {

// Collects in a LoadReport what happened during a load, so that a caller learns more than a bare
// HRESULT. DecodeForLoad runs the decoder chain and, when a report is wanted, hands the outcome to
// ReportDecode, which turns it into a warning and a failure reason. Failures pass through
// ReportFailure, which hands the result back so that it can stand in a return statement. A null
// report is accepted throughout and costs only the notes.
void ReportChange(LoadReport* report, FitChangeKind kind, FitCause cause, uint32_t from, uint32_t to) noexcept {
    if (!report) return;
    if (report->changeCount < LoadReport::MAX_CHANGES) report->changes[report->changeCount] = {kind, cause, from, to};
    // Counts past MAX_CHANGES too, so changeCount can exceed the number of stored entries; a
    // reader must bound its loop by both.
    ++report->changeCount;
}

// The first reason stays: a later call finds reason[0] set and writes nothing, so inner code may
// give a precise reason and outer code a general one. Text too long for the array is cut.
HRESULT ReportFailure(LoadReport* report, HRESULT result, const char* format, ...) noexcept {
    if (!report || report->reason[0] != '\0') return result;
    va_list args;
    va_start(args, format);
    std::vsnprintf(report->reason, sizeof report->reason, format, args);
    va_end(args);
    return result;
}

const char* FormatLabel(uint32_t format, char* buffer) noexcept {
    if (format == 0) return "UNKNOWN";
    if (const char* name = FormatName(format)) return name;
    // "0x", eight digits and the terminator take 11 of the 12 bytes callers must provide.
    std::snprintf(buffer, 12, "0x%08X", format);
    return buffer;
}

HRESULT ReportDecode(LoadReport* report, HRESULT result, const DecodeOutcome& outcome, const void* data,
                     uint32_t size) noexcept {
    if (!report) return result;
    report->decoder = outcome.decoder;
    report->warningCount = outcome.notes.warningCount;
    if (outcome.notes.warningCount != 0 && outcome.decoder) {
        std::snprintf(report->firstWarning, sizeof report->firstWarning, "%s: %s", outcome.decoder,
                      outcome.notes.firstWarning);
        // A decoder may name itself already ("BMP: RLE8 run ...").
        const size_t n = std::strlen(outcome.decoder);
        // Equality over n characters proves the warning is at least that long, so reading index n
        // meets at worst its terminator.
        if (std::strncmp(outcome.notes.firstWarning, outcome.decoder, n) == 0 &&
            outcome.notes.firstWarning[n] == ':') {
            std::snprintf(report->firstWarning, sizeof report->firstWarning, "%s", outcome.notes.firstWarning);
        }
    }
    if (SUCCEEDED(result)) return result;

    // Lack of memory replaces the chain's own result, so it is not mistaken for unreadable data.
    if (outcome.notes.outOfMemory) {
        ReportFailure(report, E_OUTOFMEMORY, "out of memory while decoding%s%s", outcome.decoder ? " " : "",
                      outcome.decoder ? outcome.decoder : "");
        return E_OUTOFMEMORY;
    }
    if (outcome.decoder && outcome.notes.reason[0] != '\0') {
        return ReportFailure(report, result, "%s: %s", outcome.decoder, outcome.notes.reason);
    }
    const auto* bytes = static_cast<const uint8_t*>(data);
    const uint32_t shown = size < LoadReport::MAX_FIRST_BYTES ? size : LoadReport::MAX_FIRST_BYTES;
    std::memcpy(report->firstBytes, bytes, shown);
    report->firstByteCount = shown;
    char spaced[3 * LoadReport::MAX_FIRST_BYTES + 1] = {};
    size_t k = 0;
    for (uint32_t i = 0; i < shown; ++i) {
        // The first byte takes two characters and later ones three, so N bytes need 3N - 1 plus
        // the terminator: 42 4D becomes "42 4D".
        k += size_t(std::snprintf(spaced + k, sizeof spaced - k, i ? " %02X" : "%02X", bytes[i]));
    }
    return ReportFailure(report, result, "no decoder recognised the data (%u bytes, starting %s)", size, spaced);
}

HRESULT DecodeForLoad(DecodedImage& image, const void* data, uint32_t size, ImageInfo* imageInfo, LoadReport* report,
                      const DecodeOptions& options) noexcept {
    HRESULT hr;
    if (!report) {
        hr = DecodeImageFile(image, data, size, imageInfo, options);
    } else {
        DecodeOutcome outcome;
        hr = DecodeImageFileNoted(image, data, size, imageInfo, &outcome, options);
        hr = ReportDecode(report, hr, outcome, data, size);
    }
    // A file may declare a level of no pixels (a DDS header can); nothing can be made of it, and
    // its other side, which no data bounds, must not size any buffer.
    if (SUCCEEDED(hr) && (image.rect.right <= 0 || image.rect.bottom <= 0)) {
        return ReportFailure(report, E_FAIL, "the image has no pixels (%ld x %ld)", long(image.rect.right),
                             long(image.rect.bottom));
    }
    return hr;
}

HRESULT ReportLevelFailure(LoadReport* report, HRESULT hr, uint32_t level, uint32_t from, uint32_t to) noexcept {
    char a[12], b[12];
    // Tested before the general E_FAIL case, which would otherwise blame memory for a format pair
    // that has no conversion.
    if (hr == E_FAIL && !ConversionExists(from, to)) {
        return ReportFailure(report, hr, "no conversion from %s to %s", FormatLabel(from, a), FormatLabel(to, b));
    }
    if (hr == E_FAIL) {
        return ReportFailure(report, hr, "the conversion from %s to %s of level %u failed, most likely for want of "
                             "memory", FormatLabel(from, a), FormatLabel(to, b), level);
    }
    if (hr == E_OUTOFMEMORY) return ReportFailure(report, hr, "out of memory while filling level %u", level);
    return ReportFailure(report, hr, "level %u could not be filled", level);
}

}  // namespace texload
