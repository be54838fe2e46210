/*
 * Builds a list of small image files in memory, covering BMP, bare DIB, TGA, PPM and JPEG
 * variants. Each entry joins the file bytes with the decoder to call and the format, width and
 * height that it must produce, so a test can loop over the list without knowing the file types.
 * The files are put together anew on each call.
 */
#include "sample_files.h"

#include "jpeg_support.h"

namespace texload::test {

uint32_t BytesPerPixel(uint32_t format) {
    switch (format) {
        case D3DFMT_P8:
        case D3DFMT_L8: return 1;
        case D3DFMT_R5G6B5:
        case D3DFMT_X1R5G5B5:
        case D3DFMT_A1R5G5B5:
        case D3DFMT_A4R4G4B4:
        case D3DFMT_A8R3G3B2:
        case D3DFMT_A8L8: return 2;
        case D3DFMT_R8G8B8: return 3;
        // Everything not listed counts as four bytes, so a new narrower format needs a case of its
        // own.
        default: return 4;
    }
}

std::vector<SampleFile> SampleFiles() {
    std::vector<SampleFile> files;

    DibFields p8;
    // Five one-byte pixels need three bytes of padding to reach the four-byte row boundary of a
    // DIB.
    p8.width = 5, p8.height = 3, p8.bitCount = 8;
    p8.colorTable.assign(256, 0x00405060);
    p8.pixels = PackDibRows({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}, 5, 3, 8, false);
    files.push_back({"BMP 8-bit bottom-up", WriteBmp(p8), DecodeBmp, D3DFMT_P8, 5, 3});

    DibFields rgb;
    // A negative height marks a top-down DIB. The last argument of PackDibRows is true to match,
    // and the expected height in the list is the positive 2.
    rgb.width = 3, rgb.height = -2, rgb.bitCount = 24;
    rgb.pixels = PackDibRows({1, 2, 3, 4, 5, 6}, 3, 2, 24, true);
    // A size field below the true size is accepted, so truncated copies reach the DIB checks.
    files.push_back({"BMP 24-bit top-down in place, size field 14", WriteBmp(rgb, 14), DecodeBmp, D3DFMT_R8G8B8,
                     3, 2});

    DibFields rle8;
    rle8.width = 6, rle8.height = 3, rle8.bitCount = 8, rle8.compression = 1;
    rle8.colorTable.assign(256, 0);
    // Holds a run (4, 1), a literal block of three bytes padded to an even length, an end of line
    // (0, 0), a move (0, 2) by 1 and 1, and the end mark (0, 1). After the move, the two 6s land
    // in columns 4 and 5 of the third row, counting from 0.
    rle8.pixels = {4, 1, 0, 3, 7, 8, 9, 0, 0, 0, 2, 2, 1, 3, 0, 2, 1, 1, 2, 6, 0, 1};
    files.push_back({"BMP RLE8", WriteBmp(rle8), DecodeBmp, D3DFMT_P8, 6, 3});

    DibFields rle4;
    rle4.width = 7, rle4.height = 2, rle4.bitCount = 4, rle4.compression = 2;
    rle4.colorTable.assign(16, 0);
    // An RLE4 run alternates two nibbles, so (3, 0x12) gives 1, 2, 1. The literal block of five
    // nibbles fills three bytes and takes a fourth as padding.
    rle4.pixels = {3, 0x12, 0, 5, 0x34, 0x56, 0x70, 0, 0, 0, 0, 2, 1, 0, 4, 0xAB, 0, 1};
    files.push_back({"BMP RLE4", WriteBmp(rle4), DecodeBmp, D3DFMT_P8, 7, 2});

    DibFields mono;
    mono.width = 11, mono.height = -2, mono.bitCount = 1;
    mono.colorTable = {0, 0xFFFFFF};
    mono.pixels = PackDibRows({1, 0, 1, 1, 0, 0, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1}, 11, 2, 1, true);
    files.push_back({"bare DIB 1-bit top-down", WriteDib(mono), DecodeDib, D3DFMT_P8, 11, 2});

    DibFields bitFields;
    bitFields.headerSize = 124, bitFields.width = 3, bitFields.height = 2;
    bitFields.bitCount = 16, bitFields.compression = 3;
    // These masks split 16 bits into 5, 6 and 5, which is why R5G6B5 is expected.
    bitFields.masks[0] = 0xF800, bitFields.masks[1] = 0x7E0, bitFields.masks[2] = 0x1F;
    bitFields.pixels = PackDibRows({0xF800, 0x7E0, 0x1F, 0xFFFF, 0, 0x1234}, 3, 2, 16, false);
    files.push_back({"bare DIB 16-bit bit bitFields", WriteDib(bitFields), DecodeDib, D3DFMT_R5G6B5, 3, 2});

    TgaFields tga;
    tga.width = 3, tga.height = 2, tga.depth = 24;
    for (uint8_t i = 0; i < 18; ++i) tga.pixels.push_back(uint8_t(i * 13));
    files.push_back({"TGA 24-bit bottom-left", WriteTga(tga), DecodeTga, D3DFMT_R8G8B8, 3, 2});

    TgaFields topLeft;
    topLeft.id = {'i', 'd'};
    // In the descriptor, 0x20 puts the origin at the top and the low bits give 8 alpha bits.
    topLeft.width = 2, topLeft.height = 2, topLeft.depth = 32, topLeft.descriptor = 0x28;
    topLeft.pixels = Bytes(16, 0x5A);
    files.push_back({"TGA 32-bit top-left in place", WriteTga(topLeft), DecodeTga, D3DFMT_A8R8G8B8, 2, 2});

    TgaFields mapped;
    mapped.colorMapType = 1, mapped.imageType = 9, mapped.depth = 8;
    // With a first entry of 3 and two entries, only indices 3 and 4 are valid, and the pixels
    // below use just those.
    mapped.firstEntry = 3, mapped.mapLength = 2, mapped.entrySize = 16, mapped.colorMap = {0xFF, 0x7F, 0x00, 0x80};
    mapped.width = 4, mapped.height = 3, mapped.descriptor = 0x20;
    mapped.pixels = EncodeTgaRle({3, 3, 3, 4, 4, 3, 4, 3, 3, 3, 3, 3}, 1);
    files.push_back({"TGA colour-mapped RLE", WriteTga(mapped), DecodeTga, D3DFMT_P8, 4, 3});

    TgaFields rleTga;
    rleTga.imageType = 10, rleTga.depth = 16, rleTga.width = 3, rleTga.height = 3, rleTga.descriptor = 0x10;
    // Nine pixels of two bytes, low byte first, so 1, 0x80 is 0x8001.
    rleTga.pixels = EncodeTgaRle({1, 0x80, 1, 0x80, 1, 0x80, 2, 0, 3, 0, 3, 0, 3, 0, 3, 0, 9, 9}, 2);
    files.push_back({"TGA 16-bit RLE right-to-left", WriteTga(rleTga), DecodeTga, D3DFMT_A1R5G5B5, 3, 3});

    const std::string ppm = "P3\n# a comment\n2 2\n255\n1 2 3 4 5 6\n7 8 9 # more\n10 11 12\n";
    files.push_back({"PPM text", Bytes(ppm.begin(), ppm.end()), DecodePpm, D3DFMT_X8R8G8B8, 2, 2});
    files.push_back({"PPM raw", WritePpmRaw(2, 2, 255, Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}, "\r\n"),
                     DecodePpm, D3DFMT_X8R8G8B8, 2, 2});

    // At 12 x 10 neither side is a multiple of the 8-sample JPEG block, so the edge blocks are
    // only partly used.
    files.push_back({"JPEG baseline YCbCr with a comment", EncodeJpeg({12, 10, JpegKind::YCbCr, false, 90, 0, 100}),
                     DecodeJpeg, D3DFMT_X8R8G8B8, 12, 10});
    files.push_back({"JPEG progressive greyscale", EncodeJpeg({12, 10, JpegKind::Grey, true}), DecodeJpeg,
                     D3DFMT_L8, 12, 10});
    return files;
}

}  // namespace texload::test
