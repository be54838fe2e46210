#include "decode/decoded_image.h"

#include <cstdarg>
#include <cstdio>

#include "core/memory.h"

namespace texload {
namespace {

// Frees a tree of records without recursion: a file may declare a chain of any length.
// The records form a binary tree (nextFace and nextMip as the two links); rotating each
// nextFace link into the nextMip spine before deleting keeps the walk flat and O(n).
void FreeRecords(DecodedImage* node) noexcept {
    while (node) {
        if (DecodedImage* face = node->nextFace) {
            node->nextFace = face->nextMip;
            face->nextMip = node;
            node = face;
        } else {
            DecodedImage* next = node->nextMip;
            node->nextMip = nullptr;  // detached: its destructor frees only its own buffers
            Delete(node);
            node = next;
        }
    }
}

}  // namespace

DecodedImage::~DecodedImage() { Empty(); }

HRESULT Refuse(DecodedImage& image, HRESULT result, const char* format, ...) noexcept {
    DecodeNotes* notes = image.notes;
    if (!notes || notes->reason[0] != '\0') return result;
    va_list args;
    va_start(args, format);
    std::vsnprintf(notes->reason, sizeof notes->reason, format, args);
    va_end(args);
    return result;
}

void NoteWarning(DecodedImage& image, const char* format, ...) noexcept {
    DecodeNotes* notes = image.notes;
    if (!notes) return;
    if (notes->warningCount++ != 0) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(notes->firstWarning, sizeof notes->firstWarning, format, args);
    va_end(args);
}

DecodedImage* NewDecodedImage() noexcept { return New<DecodedImage>(); }

void DecodedImage::Empty() noexcept {
    if (ownsBits) Free(bits);
    if (ownsPalette) Free(palette);
    bits = nullptr;
    palette = nullptr;
    ownsBits = 0;
    ownsPalette = 0;
    decodeFlags = 0;
    depth = 1;
    slicePitch = 0;

    DecodedImage* mips = nextMip;
    DecodedImage* faces = nextFace;
    nextMip = nullptr;
    nextFace = nullptr;
    FreeRecords(mips);
    FreeRecords(faces);
}

}  // namespace texload
