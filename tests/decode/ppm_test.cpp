/*
 * Runs the PPM decoder over tables of short files in text (P3) and raw (P6) form, each paired with
 * its expected result and pixels. RunCases decodes one table in order and compares pixels only for
 * files that should succeed. A last test checks that a header promising more pixels than the data
 * can hold is refused before the decoder allocates.
 */
#include <gtest/gtest.h>

#include "core/memory.h"
#include <texload/d3d8types.h>
#include "decode_fixtures.h"

namespace texload::test {
namespace {

struct PpmCase {
    const char* name;
    Bytes file;
    HRESULT expected;
    // Left empty for cases that must fail, since it is not looked at then.
    std::vector<uint32_t> pixels;  // 0xAARRGGBB, top row first
};

// The string is built from a literal, so the contents would stop at a zero byte; raw samples
// containing zeros go through WritePpmRaw instead.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

void RunCases(const std::vector<PpmCase>& cases) {
    for (const PpmCase& c : cases) {
        SCOPED_TRACE(c.name);
        const HeapFile file(c.file);
        DecodedImage image;
        // A wrong result ends RunCases at this point, so later cases in the same table are not
        // run; the trace names the case that stopped it.
        ASSERT_EQ(DecodePpm(image, file.data(), file.size()), c.expected);
        if (c.expected != S_OK) continue;
        EXPECT_EQ(image.format, uint32_t(D3DFMT_X8R8G8B8));
        EXPECT_EQ(image.ownsBits, 1u);
        // Rows are tightly packed at four bytes per pixel.
        EXPECT_EQ(image.rowPitch, uint32_t(image.rect.right) * 4);
        EXPECT_EQ(Pixels32(image), c.pixels);
    }
}

TEST(DecodePpm, TextForm) {
    // Each pixel is three samples in red, green, blue order under an alpha of 0xFF: 10, 20, 30
    // gives 0xFF0A141E.
    const std::vector<uint32_t> twoByTwo = {0xFF0A141E, 0xFF28323C, 0xFF46505A, 0xFF646E78};
    const std::vector<uint32_t> samples = {10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    // Scaling is sample * 255 / maximum, rounded down: 7 of 15 gives 119 (0x77), and 50 of 100
    // gives 127 (0x7F), not 128. Samples over the maximum become 255. The magic is exactly two
    // characters, so "P31 1" reads as width 1, height 1. The two oversized cases are chosen for
    // 32-bit wraparound: 65536 x 65536 pixels, and 1073741824 pixels of four bytes, both come to 0
    // there.
    RunCases({
        {"one red pixel", Text("P3 1 1 255 255 0 0"), S_OK, {0xFFFF0000}},
        {"scaled from 15", Text("P3\n1 1\n15\n15 0 7\n"), S_OK, {0xFFFF0077}},
        {"2x2 rows", Text(WritePpmText(2, 2, 255, samples)), S_OK, twoByTwo},
        {"comments between every pair of numbers", Text(WritePpmText(2, 2, 255, samples, " #c 1 2\n")), S_OK,
         twoByTwo},
        {"comment right after the magic", Text("P3# x\n1 1 255 1 2 3"), S_OK, {0xFF010203}},
        {"every kind of whitespace", Text("P3\t1\v1\f255\r\n1 2 3"), S_OK, {0xFF010203}},
        {"no separator after the magic", Text("P31 1 255 1 2 3"), S_OK, {0xFF010203}},
        {"anything after the last pixel is ignored", Text("P3 1 1 255 1 2 3 junk"), S_OK, {0xFF010203}},
        {"maximum 65535", Text("P3 1 1 65535 65535 32768 257"), S_OK, {0xFFFF7F01}},
        {"samples above the maximum clamp", Text("P3 1 1 100 101 4294967295 50"), S_OK, {0xFFFFFF7F}},
        // 0x80000000 x 255 wraps in 32 bits; the scaled value is 127.
        {"32-bit maximum", Text("P3 1 1 4294967295 2147483648 4294967295 0"), S_OK, {0xFF7FFF00}},
        {"five samples for two pixels", Text("P3 2 1 255 1 2 3 4 5"), E_FAIL, {}},
        {"five samples and a comment", Text("P3 2 1 255 1 2 3 4 5 #6\n"), E_FAIL, {}},
        {"comment reaching the end", Text("P3 1 1 255 1 2 #3"), E_FAIL, {}},
        {"'#' inside a number", Text("P3 1 1 255 1 2#x\n 3"), E_FAIL, {}},
        {"letter inside a number", Text("P3 1 1 255 1 2a 3"), E_FAIL, {}},
        {"sign", Text("P3 1 1 255 1 -2 3"), E_FAIL, {}},
        {"width 0", Text("P3 0 1 255 1 2 3"), E_FAIL, {}},
        {"height 0", Text("P3 1 0 255 1 2 3"), E_FAIL, {}},
        {"maximum 0", Text("P3 1 1 0 1 2 3"), E_FAIL, {}},
        {"number above 32 bits", Text("P3 1 1 4294967296 1 2 3"), E_FAIL, {}},
        {"long number above 32 bits", Text("P3 1 1 255 1 2 99999999999999999999999"), E_FAIL, {}},
        {"greymap", Text("P2 1 1 255 1"), E_FAIL, {}},
        {"raw greymap", Text("P5 1 1 255 \x01"), E_FAIL, {}},
        {"bitmap", Text("P1 1 1 1"), E_FAIL, {}},
        {"magic only", Text("P3"), E_FAIL, {}},
        {"one byte", Text("P"), E_FAIL, {}},
        {"empty", Bytes{}, E_FAIL, {}},
        {"size that cannot be filled", Text("P3 65536 65536 255 1 2 3"), E_FAIL, {}},
        {"huge width", Text("P3 1073741824 1 255 1 2 3"), E_FAIL, {}},
    });
}

TEST(DecodePpm, RawForm) {
    // The first sample is not a line feed, so a lone CR before it is a separator of its own.
    const Bytes samples = {9, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110, 120};
    const std::vector<uint32_t> twoByTwo = {0xFF09141E, 0xFF28323C, 0xFF46505A, 0xFF646E78};
    Bytes trailing = WritePpmRaw(2, 2, 255, samples);
    // Extra bytes after the last sample must leave the result unchanged.
    trailing.insert(trailing.end(), {1, 2, 3, 4});
    Bytes lineFeedFirst = samples;  // a sample byte equal to a line feed right after one space
    // Written with a single space as separator, the 0x0A that follows must be read as the first
    // red sample and not swallowed as more whitespace; the first pixel is then 0xFF0A141E.
    lineFeedFirst[0] = '\n';
    // CR LF counts as one separator, while a lone CR is complete by itself. Raw samples are one
    // byte each here, so a maximum above 255 is refused even when two bytes per sample are
    // present, as in the 65535 case. Clamping follows the text form: with maximum 15, samples 16
    // and 255 give 255, and 1 gives 17 (0x11).
    RunCases({
        {"line feed after the maximum", WritePpmRaw(2, 2, 255, samples), S_OK, twoByTwo},
        {"CR LF after the maximum", WritePpmRaw(2, 2, 255, samples, "\r\n"), S_OK, twoByTwo},
        {"a lone CR after the maximum", WritePpmRaw(2, 2, 255, samples, "\r"), S_OK, twoByTwo},
        {"a sample that is a line feed", WritePpmRaw(2, 2, 255, lineFeedFirst, " "), S_OK,
         {0xFF0A141E, 0xFF28323C, 0xFF46505A, 0xFF646E78}},
        {"trailing bytes are ignored", trailing, S_OK, twoByTwo},
        {"scaled from 15", WritePpmRaw(1, 1, 15, {15, 0, 7}), S_OK, {0xFFFF0077}},
        {"samples above the maximum clamp", WritePpmRaw(1, 1, 15, {16, 255, 1}), S_OK, {0xFFFFFF11}},
        {"comment in the header", Text("P6 1 #x\n1 255\n\x01\x02\x03"), S_OK, {0xFF010203}},
        {"maximum 256", WritePpmRaw(1, 1, 256, {1, 2, 3}), E_FAIL, {}},
        {"maximum 65535", WritePpmRaw(1, 1, 65535, {0, 1, 0, 2, 0, 3}), E_FAIL, {}},
        {"one sample byte short", WritePpmRaw(2, 2, 255, Bytes(samples.begin(), samples.end() - 1)), E_FAIL, {}},
        {"maximum at the end of the data", Text("P6 1 1 255"), E_FAIL, {}},
        {"size that cannot be filled", WritePpmRaw(65536, 65536, 255, samples), E_FAIL, {}},
    });
}

// Covers both forms, because the smallest number of bytes a pixel can occupy differs between text
// and raw data.
TEST(DecodePpm, SizesTheDataCannotFillAllocateNothing) {
    const Bytes cases[] = {
        Text("P3 65536 65536 255 1 2 3"),
        WritePpmRaw(65536, 65536, 255, Bytes(12, 0)),
    };
    for (const Bytes& bytes : cases) {
        const HeapFile file(bytes);
        DecodedImage image;
        // Read after the file and the image object exist, so that only allocations made during the
        // decode can move the count.
        const uint64_t allocations = AllocationCount();
        EXPECT_EQ(DecodePpm(image, file.data(), file.size()), E_FAIL);
        EXPECT_EQ(AllocationCount(), allocations);
    }
}

}  // namespace
}  // namespace texload::test
