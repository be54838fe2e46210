// A JPEG file decoded straight into rows the caller holds (a locked texture level), in two
// steps: the frame header first, so that the caller can settle and create what the rows live
// in, then every row. The pixels equal those of DecodeJpeg, with no image memory in between.
#pragma once

#include <cstdint>

#include <texload/types.h>
#include "decode/decoded_image.h"

namespace texload {

// The frame as DecodeJpeg would decode it: its size, and D3DFMT_L8 or D3DFMT_X8R8G8B8.
struct JpegFrame {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
};

struct JpegRowSession;  // libjpeg's state of one decode

// Told, after each batch of rows the decoder writes, that rows 0 to done - 1 are final, so
// that work on them can follow while they are still in cache. It must return normally.
struct JpegRowsDone {
    void* context;
    void (*rowsDone)(void* context, uint32_t done) noexcept;
};

class JpegRowDecoder {
public:
    JpegRowDecoder() = default;
    ~JpegRowDecoder();
    JpegRowDecoder(const JpegRowDecoder&) = delete;
    JpegRowDecoder& operator=(const JpegRowDecoder&) = delete;

    // Reads the file's header under limits (budget, strict mode) with the checks DecodeJpeg
    // makes before it allocates the image. data must outlive the decoder. notes (may be null)
    // receives the reason for a refusal and every warning, of this step and the next. S_OK
    // with *frame filled; any failure means only that this decoder declines: DecodeJpeg gives
    // the file's exact result (it also declines colour spaces it does not keep, CMYK and such).
    HRESULT ReadHeader(const void* data, uint32_t size, const DecodeOptions& limits, DecodeNotes* notes,
                       JpegFrame* frame) noexcept;

    // After a successful ReadHeader, once: decodes the frame's rows into rows, top row first,
    // pitch bytes apart (at least the row's bytes; the memory holds every row), as format:
    // D3DFMT_L8 for a grey frame; D3DFMT_X8R8G8B8 (filler byte 0) or D3DFMT_A8R8G8B8 (alpha
    // 255) for a colour frame. The bytes after each row's pixels are never written. Rows may be
    // partly written when it fails; the failure means what ReadHeader's does. progress (may be
    // null) hears of the rows as they are finished.
    HRESULT DecodeRows(uint8_t* rows, uint32_t pitch, uint32_t format, const JpegRowsDone* progress = nullptr) noexcept;

private:
    JpegRowSession* session_ = nullptr;
};

}  // namespace texload
