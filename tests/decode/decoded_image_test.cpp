#include "decode/decoded_image.h"

#include <gtest/gtest.h>

#include <texload/types.h>
#include "core/memory.h"
#include <texload/d3d8types.h>

namespace texload {
namespace {

DecodedImage* OwnedRecord() {
    DecodedImage* r = NewDecodedImage();
    r->bits = static_cast<uint8_t*>(Allocate(16));
    r->ownsBits = 1;
    return r;
}

// A file may declare any number of levels: freeing a chain must not recurse per record.
TEST(DecodedImage, FreesAMillionLevelChainWithoutRecursion) {
    DecodedImage head;
    DecodedImage* tail = &head;
    for (int i = 0; i < 1000000; ++i) {
        tail->nextMip = OwnedRecord();
        tail = tail->nextMip;
    }
    head.Empty();
    EXPECT_EQ(head.nextMip, nullptr);
}

TEST(DecodedImage, FreesCubeFacesWithTheirMipChains) {
    DecodedImage head;
    head.format = D3DFMT_DXT1;
    head.rowPitch = 8;
    head.rect = RECT{0, 0, 4, 4};
    DecodedImage* face = &head;
    for (int f = 0; f < 6; ++f) {
        if (f > 0) {
            face->nextFace = OwnedRecord();
            face = face->nextFace;
        }
        DecodedImage* mip = face;
        for (int level = 0; level < 3; ++level) {
            mip->nextMip = OwnedRecord();
            mip = mip->nextMip;
        }
    }
    head.palette = static_cast<PALETTEENTRY*>(Allocate(256 * sizeof(PALETTEENTRY)));
    head.ownsPalette = 1;
    head.Empty();  // the sanitizer build shows that nothing leaks
    EXPECT_EQ(head.nextFace, nullptr);
    EXPECT_EQ(head.palette, nullptr);
    EXPECT_EQ(head.ownsPalette, 0u);
    // Emptying keeps the description for the next decoder to overwrite.
    EXPECT_EQ(head.format, uint32_t(D3DFMT_DXT1));
    EXPECT_EQ(head.rowPitch, 8u);
    EXPECT_EQ(head.rect.right, 4);
}

TEST(DecodedImage, BorrowedPointersAreNotFreed) {
    uint8_t fileImage[16] = {};
    PALETTEENTRY filePalette[256] = {};
    DecodedImage image;
    image.bits = fileImage;
    image.palette = filePalette;
    image.Empty();  // would crash or report a bad free if it freed these
    EXPECT_EQ(image.bits, nullptr);
}

TEST(DecodeImageFile, NothingAcceptsEmptyOrUnknownData) {
    const uint8_t junk[4] = {0, 0, 0, 0};
    ImageInfo info{1, 2, 3, 4, 5};
    DecodedImage image;
    EXPECT_EQ(DecodeImageFile(image, junk, 0, &info), ERR_INVALID_DATA);
    EXPECT_EQ(info.width, 1u);  // untouched on failure
    EXPECT_EQ(info.format, 5u);
    EXPECT_EQ(image.bits, nullptr);
}

}  // namespace
}  // namespace texload
