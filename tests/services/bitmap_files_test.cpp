/*
 * Builds packed bitmaps in memory, saves them with SaveDIB, reads them back with ReadDIBFile and
 * compares the bytes. A packed bitmap is a header, then masks or a colour table, then the rows; a
 * BMP file puts 14 bytes in front, so file offsets here are bitmap offsets plus 14. The refusal
 * tests begin with a good image, change chosen fields and expect the reader and the checks to turn
 * it down. A handle the reader returns is global memory that the test has to free.
 */
#include "services/bitmap_files.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/display/bitmap_file.h"
#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "tests/services/bitmap_test_dibs.h"

using namespace bitmap_test;

namespace {

// A null dib means the reader refused the input; otherwise the test that receives it calls
// GlobalFree.
struct ReadResult {
  HDIB dib = nullptr;
  DWORD bytes = 0;
  uint64_t consumed = 0;
};

// ReadDIBFile over `stream`; `consumed` is where the archive stands afterwards.
ReadResult ReadFrom(const std::vector<uint8_t>& stream) {
  CMemFile file(CMemFile::View{}, stream.data(), stream.size());
  CArchive ar(&file, CArchive::load);
  ReadResult r;
  r.dib = ReadDIBFile(ar, r.bytes);
  r.consumed = stream.size() - ar.GetBytesLeft();
  return r;
}

// Copies the bitmap into a handle, saves that and frees it, so the caller's vector stays as it was
// even though SaveDIB writes into the header it is given.
std::vector<uint8_t> Save(const std::vector<uint8_t>& dib, BOOL* result = nullptr) {
  HDIB h = ToHandle(dib);
  CMemFile out;
  const BOOL ok = SaveDIB(h, out);
  if (result) *result = ok;
  GlobalFree(h);
  return out.CopyContents();
}

TEST(BitmapHeaders, AnswerFromEitherHeaderForm) {
  struct Case {
    const char* what;
    DibShape shape;
    WORD colours, paletteBytes;
    size_t bitsAt;
  };
  // The offset of the bits is header plus table: 40 + 256 * 4 = 1064 for 8 bits, and 12 + 256 * 3
  // = 780 with the short core header. Bit fields add three masks of 4 bytes, 40 + 12 = 52, which
  // count neither as colours nor as palette bytes.
  const Case cases[] = {
      {"1-bit", {16, 3, 1}, 2, 8, 48},
      {"4-bit", {5, 2, 4}, 16, 64, 104},
      {"8-bit", {10, 10, 8}, 256, 1024, 1064},
      {"8-bit with 20 colours used", {10, 10, 8, 20}, 20, 80, 120},
      {"24-bit has no table", {3, 3, 24}, 0, 0, 40},
      {"24-bit with a 16-colour table", {3, 3, 24, 16}, 16, 64, 104},
      {"16-bit bit fields: masks before the bits", {4, 2, 16, 0, 3}, 0, 0, 52},
      {"core 8-bit: 3-byte entries", {7, 5, 8, 0, 0, true}, 256, 768, 780},
      {"core 24-bit", {7, 5, 24, 0, 0, true}, 0, 0, 12},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> dib = MakeDib(c.shape);
    EXPECT_EQ(DIBWidth(dib.data()), static_cast<DWORD>(c.shape.width)) << c.what;
    EXPECT_EQ(DIBHeight(dib.data()), static_cast<DWORD>(c.shape.height)) << c.what;
    EXPECT_EQ(DIBPlanes(dib.data()), 1) << c.what;
    EXPECT_EQ(DIBBitCount(dib.data()), c.shape.bitCount) << c.what;
    EXPECT_EQ(DIBNumColors(dib.data()), c.colours) << c.what;
    EXPECT_EQ(PaletteSize(dib.data()), c.paletteBytes) << c.what;
    EXPECT_EQ(static_cast<size_t>(FindDIBBits(dib.data()) - dib.data()), c.bitsAt) << c.what;
    EXPECT_TRUE(CheckPackedDIB(dib.data(), dib.size())) << c.what;
  }
}

TEST(BitmapHeaders, ATopDownHeightReadsAsItsBits) {
  const std::vector<uint8_t> dib = MakeDib({4, -3, 8});
  // The height comes back as an unsigned DWORD, so a top-down image needs the cast to show its
  // sign.
  EXPECT_EQ(static_cast<int32_t>(DIBHeight(dib.data())), -3);
  EXPECT_TRUE(CheckPackedDIB(dib.data(), dib.size()));
}

TEST(SaveDIB, Writes8BitImageWithPaddedRowsAndReadsItBack) {
  std::vector<uint8_t> dib = MakeDib({10, 10, 8});
  const std::vector<uint8_t> file = Save(dib);
  // 14 + 40 + 1024 for the headers and table, then ten rows of 12 bytes: 1198.
  ASSERT_EQ(file.size(), 1198u);
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(Get32(file, 2), 1198u);
  EXPECT_EQ(Get32(file, 6), 0u);  // both reserved words
  // The bits start after both headers and the table: 14 + 40 + 1024.
  EXPECT_EQ(Get32(file, 10), 1078u);
  EXPECT_EQ(Get32(file, 14 + 20), 120u);  // image size: rows of 12 bytes
  EXPECT_TRUE(CheckBmpFile(file.data(), file.size()));

  const ReadResult r = ReadFrom(file);
  ASSERT_NE(r.dib, nullptr);
  // The block holds the file without its first 14 bytes: 1198 - 14.
  EXPECT_EQ(r.bytes, 1184u);
  Put32(dib, 20, 120);  // SaveDIB stored the image size into the caller's header
  EXPECT_EQ(FromHandle(r.dib, r.bytes), dib);
  GlobalFree(r.dib);
}

TEST(SaveDIB, RoundTripsEveryDepthBothRowOrders) {
  const DibShape shapes[] = {
      {13, 5, 1}, {13, -5, 1}, {7, 4, 4},  {7, -4, 4}, {3, 6, 8}, {3, -6, 8},
      {5, 3, 24}, {5, -3, 24}, {2, 2, 32}, {9, 1, 16}, {1, 1, 1}, {4, 2, 16, 0, 3},
  };
  for (const DibShape& s : shapes) {
    const std::string what =
        std::to_string(s.bitCount) + "-bit " + std::to_string(s.width) + "x" + std::to_string(s.height);
    std::vector<uint8_t> dib = MakeDib(s);
    BOOL ok = 0;
    const std::vector<uint8_t> file = Save(dib, &ok);
    ASSERT_EQ(ok, 1) << what;
    // A negative height only marks the row order; the number of rows is its absolute value.
    const size_t rows = static_cast<size_t>(s.height < 0 ? -s.height : s.height);
    // Rows are padded to 4 bytes: 13 pixels of 1 bit fill 2 bytes but take 4, so five rows make
    // 20.
    const uint32_t image = static_cast<uint32_t>(RowBytes(s.width, s.bitCount) * rows);
    EXPECT_EQ(Get32(file, 14 + 20), image) << what;
    EXPECT_EQ(file.size(), 14 + dib.size()) << what;
    EXPECT_EQ(Get32(file, 10), 14 + static_cast<uint32_t>(FindDIBBits(dib.data()) - dib.data())) << what;
    const ReadResult r = ReadFrom(file);
    ASSERT_NE(r.dib, nullptr) << what;
    // SaveDIB fills in the image size, so the expected copy needs the same value before the two
    // are compared.
    Put32(dib, 20, image);
    EXPECT_EQ(FromHandle(r.dib, r.bytes), dib) << what;
    GlobalFree(r.dib);
  }
}

TEST(SaveDIB, CompressedImagesKeepTheirImageSize) {
  // 2 x 2, RLE8: two runs per row, end of line, end of bitmap.
  std::vector<uint8_t> dib = MakeDib({2, 2, 8, 2, 1});
  // The pair 2, 1 is two pixels of colour 1 and 2, 0 is two of colour 0; 0, 0 ends a line and 0, 1
  // the bitmap.
  const uint8_t rle[] = {2, 1, 0, 0, 2, 0, 0, 0, 0, 1};
  // Keeps the header and the two 4-byte colours, so the compressed bytes follow the table
  // directly.
  dib.resize(40 + 8);
  dib.insert(dib.end(), std::begin(rle), std::end(rle));
  // The length of compressed data cannot be worked out from width and height, so the header has to
  // carry it. SaveDIB must leave it alone, which is why the comparison below needs no adjustment.
  Put32(dib, 20, sizeof rle);
  const std::vector<uint8_t> file = Save(dib);
  ASSERT_EQ(file.size(), 14 + dib.size());
  const ReadResult r = ReadFrom(file);
  ASSERT_NE(r.dib, nullptr);
  EXPECT_EQ(FromHandle(r.dib, r.bytes), dib);
  GlobalFree(r.dib);
}

TEST(SaveDIB, RefusesCoreHeaderAndNullHandle) {
  // Starts as 1 so that the refusal has to set it to 0.
  BOOL ok = 1;
  EXPECT_TRUE(Save(MakeDib({7, 5, 8, 0, 0, true}), &ok).empty());
  EXPECT_EQ(ok, 0);
  CMemFile out;
  EXPECT_EQ(SaveDIB(nullptr, out), 0);
  EXPECT_EQ(out.GetLength(), 0u);
}

TEST(SaveDIB, PassesWriteErrorsOn) {
  HDIB h = ToHandle(MakeDib({10, 10, 8}));
  uint8_t small[100];
  // The file needs 1198 bytes and the buffer has 100, so a write fails partway.
  CMemFile out(small, sizeof small, 0);  // cannot grow
  EXPECT_THROW(SaveDIB(h, out), CMemoryException);
  // The handle stays with the caller even when SaveDIB throws.
  GlobalFree(h);
}

TEST(ReadDIBFile, ReadsExactlyTheImageAndLeavesTheStreamAfterIt) {
  const std::vector<uint8_t> bmp = Save(MakeDib({5, 3, 24}));
  std::vector<uint8_t> stream = bmp;
  // Two bytes behind the image, low byte first, read as 0x1234 only if the reader stops exactly at
  // the image's end.
  stream.push_back(0x34);
  stream.push_back(0x12);
  CMemFile file(CMemFile::View{}, stream.data(), stream.size());
  CArchive ar(&file, CArchive::load);
  DWORD bytes = 0;
  HDIB dib = ReadDIBFile(ar, bytes);
  ASSERT_NE(dib, nullptr);
  EXPECT_EQ(bytes, bmp.size() - 14);
  uint16_t sentinel = 0;
  ar >> sentinel;
  EXPECT_EQ(sentinel, 0x1234);
  GlobalFree(dib);
}

TEST(ReadDIBFile, NotABitmapConsumesTheFileHeader) {
  std::vector<uint8_t> stream = Save(MakeDib({5, 3, 24}));
  stream[0] = 'M';
  stream[1] = 'B';
  const ReadResult r = ReadFrom(stream);
  EXPECT_EQ(r.dib, nullptr);
  // The 14 bytes are taken from the stream before the signature is judged, so they are gone even
  // on refusal.
  EXPECT_EQ(r.consumed, 14u);

  // Ten bytes cannot fill the file header, and the reader answers null here too.
  const ReadResult shortStream = ReadFrom(std::vector<uint8_t>(10, 'B'));
  EXPECT_EQ(shortStream.dib, nullptr);
}

// Each case damages a good 8-bit 10 x 10 file; the reader must refuse every one.
TEST(ReadDIBFile, RefusesHeadersThatLie) {
  struct Case {
    const char* what;
    std::function<void(std::vector<uint8_t>&)> damage;
  };
  // Offsets are given within the bitmap header, and 14 is added for the file. The returned lambda
  // copies the offset and value because it outlives this call.
  const auto headerField32 = [](size_t at, uint32_t v) {
    return [=](std::vector<uint8_t>& f) { Put32(f, 14 + at, v); };
  };
  const auto headerField16 = [](size_t at, uint32_t v) {
    return [=](std::vector<uint8_t>& f) { Put16(f, 14 + at, v); };
  };
  // A file size of 13 less the 14-byte header would wrap to a huge unsigned number. Eleven rows of
  // 12 bytes need 132, but only 120 are there. 0xFFFFFFF6 is -10 as a signed value. 0x10014 cut to
  // 16 bits would be 20, a believable colour count, so it has to be judged at full width. The
  // truncated case also corrects the file size, so that only the missing byte is wrong.
  const Case cases[] = {
      {"file size below the smallest header", [](auto& f) { Put32(f, 2, 20); }},
      {"file size of 13 would wrap", [](auto& f) { Put32(f, 2, 13); }},
      {"file size beyond the input", [](auto& f) { Put32(f, 2, 5000); }},
      {"file size 4 GiB", [](auto& f) { Put32(f, 2, 0xFFFFFFFF); }},
      {"truncated pixel rows",
       [](auto& f) { f.resize(f.size() - 1), Put32(f, 2, static_cast<uint32_t>(f.size())); }},
      {"header size 0", headerField32(0, 0)},
      {"header size 108 (treated as core)", headerField32(0, 108)},
      {"header size beyond the block", headerField32(0, 0x10000)},
      {"width 0", headerField32(4, 0)},
      {"negative width", headerField32(4, 0xFFFFFFF6)},
      {"huge width", headerField32(4, 0x7FFFFFFF)},
      {"height 0", headerField32(8, 0)},
      {"more rows than the bytes", headerField32(8, 11)},
      {"huge top-down height", headerField32(8, 0x80000000)},
      {"two planes", headerField16(12, 2)},
      {"7 bits per pixel", headerField16(14, 7)},
      {"0 bits per pixel", headerField16(14, 0)},
      {"unknown compression", headerField32(16, 5)},
      {"bit fields on an 8-bit picture", headerField32(16, 3)},
      {"RLE4 on an 8-bit picture", headerField32(16, 2)},
      {"RLE8 without an image size", [](auto& f) { Put32(f, 14 + 16, 1), Put32(f, 14 + 20, 0); }},
      {"RLE8 image size beyond the bytes", [](auto& f) { Put32(f, 14 + 16, 1), Put32(f, 14 + 20, 5000); }},
      {"RLE8 top-down",
       [](auto& f) { Put32(f, 14 + 16, 1), Put32(f, 14 + 20, 10), Put32(f, 14 + 8, 0xFFFFFFF6); }},
      {"257 colours on 8 bits", headerField32(32, 257)},
      {"colours that wrap to 16 bits", headerField32(32, 0x10014)},
  };
  const std::vector<uint8_t> good = Save(MakeDib({10, 10, 8}));
  // Reading the good file first shows that each refusal below comes from the damage.
  const ReadResult undamaged = ReadFrom(good);
  ASSERT_NE(undamaged.dib, nullptr);
  GlobalFree(undamaged.dib);
  for (const Case& c : cases) {
    std::vector<uint8_t> f = good;
    c.damage(f);
    const ReadResult r = ReadFrom(f);
    EXPECT_EQ(r.dib, nullptr) << c.what;
    if (r.dib) GlobalFree(r.dib);
    EXPECT_FALSE(CheckBmpFile(f.data(), f.size())) << c.what;
  }
}

TEST(ReadDIBFile, RefusesColourTablesTooLargeForTheBitCount) {
  struct Case {
    uint16_t bitCount;
    uint32_t colours;
    bool good;
  };
  // The limit is two to the power of the bit count, so 2, 16 and 256; a 24-bit image may carry a
  // table of up to 256.
  const Case cases[] = {{1, 2, true},   {1, 3, false},   {4, 16, true},   {4, 17, false},
                        {8, 256, true}, {24, 256, true}, {24, 257, false}};
  for (const Case& c : cases) {
    std::vector<uint8_t> dib = MakeDib({4, 4, c.bitCount, c.good ? c.colours : 2});
    // A bad case is built with two colours and only its count is raised afterwards.
    if (!c.good) Put32(dib, 32, c.colours);
    const ReadResult r = ReadFrom(MakeBmpFile(dib));
    EXPECT_EQ(r.dib != nullptr, c.good) << c.bitCount << " bits, " << c.colours << " colours";
    if (r.dib) GlobalFree(r.dib);
  }
}

TEST(CheckBmpFile, TheBitsOffsetMustPointAtTheBits) {
  std::vector<uint8_t> f = MakeBmpFile(MakeDib({4, 4, 8}));
  EXPECT_TRUE(CheckBmpFile(f.data(), f.size()));
  Put32(f, 10, Get32(f, 10) + 4);
  EXPECT_FALSE(CheckBmpFile(f.data(), f.size()));
  // This offset points at the colour table, just behind the header.
  Put32(f, 10, 14 + 40);
  EXPECT_FALSE(CheckBmpFile(f.data(), f.size()));
  // An image inside a longer buffer is fine; a buffer shorter than the file size is not.
  std::vector<uint8_t> longer = MakeBmpFile(MakeDib({4, 4, 8}));
  longer.resize(longer.size() + 7);
  EXPECT_TRUE(CheckBmpFile(longer.data(), longer.size()));
  EXPECT_FALSE(CheckBmpFile(longer.data(), 100));
}

TEST(CheckPackedDIB, CoreHeaderFieldsAreChecked) {
  const std::vector<uint8_t> good = MakeDib({7, 5, 8, 0, 0, true});
  EXPECT_TRUE(CheckPackedDIB(good.data(), good.size()));
  // Complete, the image takes 780 + 5 * 8 = 820 bytes; one byte less cuts into the last row.
  EXPECT_FALSE(CheckPackedDIB(good.data(), good.size() - 1));
  // The core header alone takes 12 bytes.
  EXPECT_FALSE(CheckPackedDIB(good.data(), 11));
  std::vector<uint8_t> bad = good;
  Put16(bad, 10, 16);  // no 16-bit core pictures
  EXPECT_FALSE(CheckPackedDIB(bad.data(), bad.size()));
  bad = good;
  // In the core header the width is a 16-bit field at offset 4.
  Put16(bad, 4, 0);
  EXPECT_FALSE(CheckPackedDIB(bad.data(), bad.size()));
}

// The packed-DIB check and the display's BMP decoder share their header checks: what one refuses in a
// header both can read, the other refuses too.
TEST(CheckPackedDIB, JudgesHeadersAsTheDisplaysDecoderDoes) {
  struct Case {
    const char* what;
    DibShape shape;
    std::function<void(std::vector<uint8_t>&)> damage;
    bool good;
  };
  // For cases where the shape alone decides the outcome.
  const auto none = [](std::vector<uint8_t>&) {};
  // The plane count sits at offset 12 in the long header and at 8 in the core one, hence the two
  // different offsets.
  const Case cases[] = {
      {"8-bit", {10, 10, 8}, none, true},
      {"1-bit top-down", {13, -5, 1}, none, true},
      {"24-bit with a 16-colour table", {3, 3, 24, 16}, none, true},
      {"16-bit bit fields", {4, 2, 16, 0, 3}, none, true},
      {"core 4-bit", {7, 5, 4, 0, 0, true}, none, true},
      {"two planes", {10, 10, 8}, [](auto& d) { Put16(d, 12, 2); }, false},
      {"core with two planes", {7, 5, 8, 0, 0, true}, [](auto& d) { Put16(d, 8, 2); }, false},
      {"16-bit core", {4, 2, 16, 0, 0, true}, none, false},
      {"7 bits per pixel", {10, 10, 8}, [](auto& d) { Put16(d, 14, 7); }, false},
      {"257 colours on 24 bits", {2, 2, 24, 257}, none, false},
      {"bit fields on an 8-bit picture", {10, 10, 8}, [](auto& d) { Put32(d, 16, 3); }, false},
      {"width 0", {10, 10, 8}, [](auto& d) { Put32(d, 4, 0); }, false},
      {"more rows than the bytes", {10, 10, 8}, [](auto& d) { Put32(d, 8, 11); }, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> dib = MakeDib(c.shape);
    // The damage is done before the file is built around the bitmap, so both checks judge the same
    // header.
    c.damage(dib);
    EXPECT_EQ(CheckPackedDIB(dib.data(), dib.size()), c.good) << c.what;
    const std::vector<uint8_t> file = MakeBmpFile(dib);
    plivex_display::DecodedImage image;
    EXPECT_EQ(plivex_display::DecodeBmpFile(file.data(), file.size(), &image), c.good) << c.what;
  }
}

}  // namespace
