#include "decode/decoded_image.h"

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

DecodedImage* NewDecodedImage() noexcept { return New<DecodedImage>(); }

void DecodedImage::Empty() noexcept {
    if (ownsBits) Free(bits);
    if (ownsPalette) Free(palette);
    bits = nullptr;
    palette = nullptr;
    ownsBits = 0;
    ownsPalette = 0;
    warningCount = 0;
    firstWarning[0] = '\0';

    DecodedImage* mips = nextMip;
    DecodedImage* faces = nextFace;
    nextMip = nullptr;
    nextFace = nullptr;
    FreeRecords(mips);
    FreeRecords(faces);
}

}  // namespace texload
