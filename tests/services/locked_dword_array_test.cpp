/*
 * Checks how CLockedDWordArray grows, shrinks and clears its values, and how it travels through an
 * archive. The archive tests go through two helpers: Store turns an array into bytes by way of a
 * memory file, and Load fills an array from such bytes. Expected images are written out byte by
 * byte, which pins the stored format, and damaged images must end in an archive exception instead
 * of a large allocation or a short array.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "services/pools.h"

namespace {

// Brings an array to `size` values within exactly `capacity`.
void Shape(CLockedDWordArray& a, int32_t capacity, int32_t size) {
  // The first call on an empty array allocates exactly what is asked, and the second shrinks
  // without giving storage back. The size must not be 0, because that releases the storage.
  a.SetSize(capacity);
  a.SetSize(size);
}

TEST(CLockedDWordArray, GrowthSteps) {
  struct Case {
    const char* what;
    int32_t capacity, size, growBy, newSize;
    int32_t expectedCapacity;
  };
  // With no grow step the extra room is size / 8, held between 4 and 1024: 40 gives 5 and so 45,
  // 20 gives 2, raised to 4 and so 24, and 16000 gives 2000, cut to 1024 and so 17024. The
  // requested size wins when it is larger, as 200 does over 45.
  const Case cases[] = {
      {"an eighth of the size", 40, 40, 0, 41, 45},
      {"at least 4 from a single value", 1, 1, 0, 2, 5},
      {"at least 4 for small sizes", 20, 20, 0, 21, 24},
      {"at most 1024", 16000, 16000, 0, 16001, 17024},
      {"the grow step when one is set", 40, 40, 100, 41, 140},
      {"never less than the new size", 40, 40, 0, 200, 200},
      {"within capacity nothing is allocated", 40, 10, 0, 30, 40},
  };
  for (const Case& c : cases) {
    CLockedDWordArray a;
    Shape(a, c.capacity, c.size);
    a.SetSize(c.newSize, c.growBy);
    EXPECT_EQ(a.GetSize(), c.newSize) << c.what;
    EXPECT_EQ(a.GetCapacity(), c.expectedCapacity) << c.what;
  }
}

TEST(CLockedDWordArray, ValuesSurviveGrowthAndNewOnesAreZero) {
  CLockedDWordArray a;
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetGrowBy(), 0);
  EXPECT_EQ(a.GetOwningPool(), nullptr);
  a.SetSize(3);
  EXPECT_EQ(a.GetCapacity(), 3);
  EXPECT_TRUE(std::all_of(a.GetData(), a.GetData() + 3, [](DWORD v) { return v == 0; }));
  a.GetData()[0] = 1;
  a.GetData()[1] = 2;
  a.GetData()[2] = 3;

  a.SetSize(2);  // shrinking keeps the storage
  a.SetSize(3);  // and growing back clears what comes back
  EXPECT_EQ(a.GetData()[1], 2u);
  EXPECT_EQ(a.GetData()[2], 0u);

  // Three values plus the smallest step of 4 would make 7, so the requested 10 decides the
  // capacity.
  a.SetSize(10, -1);
  EXPECT_EQ(a.GetCapacity(), 10);
  EXPECT_EQ(a.GetData()[0], 1u);
  EXPECT_TRUE(std::all_of(a.GetData() + 2, a.GetData() + 10, [](DWORD v) { return v == 0; }));

  // Size 0 drops the storage, yet the grow step passed along with it is kept.
  a.SetSize(0, 7);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetCapacity(), 0);
  EXPECT_EQ(a.GetGrowBy(), 7);
  EXPECT_THROW(a.SetSize(-1), std::out_of_range);
}

}  // namespace

namespace {

// Tagged output goes through the archive's object operator, which puts class information ahead of
// the values so that a reader can create the object. Untagged output is what Serialize writes and
// nothing else.
std::vector<uint8_t> Store(const CLockedDWordArray& a, bool tagged = false) {
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    if (tagged) {
      ar << static_cast<const CObject*>(&a);
    } else {
      // Serialize serves both directions and so is not const; when storing, the array is only
      // read.
      const_cast<CLockedDWordArray&>(a).Serialize(ar);
    }
    // Closing flushes what the archive still buffers; without it the copy taken below could lack
    // the last bytes.
    ar.Close();
  }
  return file.CopyContents();
}

void Load(CLockedDWordArray& a, const std::vector<uint8_t>& bytes) {
  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  a.Serialize(ar);
}

// Gives the cause of the exception that stopped the load, or -1 when the load went through.
int ArchiveCause(const std::vector<uint8_t>& bytes) {
  CLockedDWordArray a;
  try {
    Load(a, bytes);
  } catch (const CArchiveException& e) {
    return e.m_cause;
  }
  return -1;
}

TEST(CLockedDWordArrayArchive, ByteImages) {
  CLockedDWordArray a;
  a.SetSize(3);
  a.GetData()[0] = 1;
  a.GetData()[1] = 0x12345678;
  a.GetData()[2] = 0xFFFFFFFF;
  // The count is a 16-bit word and each value takes four bytes, low byte first: 2 + 3 x 4 = 14
  // bytes.
  EXPECT_EQ(Store(a), (std::vector<uint8_t>{0x03, 0x00, 0x01, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0xFF,
                                            0xFF, 0xFF}));

  CLockedDWordArray empty;
  EXPECT_EQ(Store(empty), (std::vector<uint8_t>{0x00, 0x00}));

  CLockedDWordArray large;
  // 0xFFFF is the first count the short form cannot hold, since that word announces a 32-bit count
  // after it. The header is then 2 + 4 = 6 bytes.
  large.SetSize(0xFFFF);
  large.GetData()[0xFFFE] = 0xA1B2C3D4;
  std::vector<uint8_t> bytes = Store(large);
  ASSERT_EQ(bytes.size(), 6u + 0xFFFF * 4);
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.begin() + 6),
            (std::vector<uint8_t>{0xFF, 0xFF, 0xFF, 0xFF, 0x00, 0x00}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.end() - 4, bytes.end()),
            (std::vector<uint8_t>{0xD4, 0xC3, 0xB2, 0xA1}));

  CLockedDWordArray back;
  Load(back, bytes);
  ASSERT_EQ(back.GetSize(), 0xFFFF);
  EXPECT_EQ(back.GetData()[0xFFFE], 0xA1B2C3D4u);
  EXPECT_EQ(back.GetData()[0], 0u);
  EXPECT_EQ(Store(back), bytes);
}

TEST(CLockedDWordArrayArchive, LoadingReplacesTheValues) {
  CLockedDWordArray a;
  a.SetSize(10);
  // The ten values already there give way to the two in the image; nothing is appended.
  Load(a, {0x02, 0x00, 7, 0, 0, 0, 8, 0, 0, 0});
  ASSERT_EQ(a.GetSize(), 2);
  EXPECT_EQ(a.GetData()[0], 7u);
  EXPECT_EQ(a.GetData()[1], 8u);
  Load(a, {0x00, 0x00});
  EXPECT_EQ(a.GetSize(), 0);
}

TEST(CLockedDWordArrayArchive, CountsTheInputCannotHoldAreRefused) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  };
  // The large counts are chosen for their byte lengths. 0x40000000 values need 2^32 bytes, which
  // is 0 in 32 bits, and 0x80000001 values come to 4 in 32 bits, just the four bytes supplied. A
  // length check done in 32 bits would let both through.
  const Case cases[] = {
      {"nothing", {}},
      {"half a count", {0x03}},
      {"one value short", {0x03, 0x00, 1, 0, 0, 0, 2, 0, 0, 0}},
      {"a byte short", {0x01, 0x00, 1, 0, 0}},
      {"large count, no values", {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x40}},
      {"count above 2^31", {0xFF, 0xFF, 0x01, 0x00, 0x00, 0x80, 1, 2, 3, 4}},
      {"the largest count", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
  };
  for (const Case& c : cases) EXPECT_EQ(ArchiveCause(c.bytes), CArchiveException::endOfFile) << c.what;
}

TEST(CLockedDWordArrayArchive, MadeByNameWhenReadAsAnObject) {
  CLockedDWordArray a;
  a.SetSize(2);
  a.GetData()[1] = 42;
  std::vector<uint8_t> bytes = Store(a, true);

  CMemFile file(CMemFile::View{}, bytes.data(), bytes.size());
  CArchive ar(&file, CArchive::load);
  // The archive creates the object here, so the caller has to delete it; the unique_ptr does that
  // even when an assertion leaves the test early.
  std::unique_ptr<CLockedDWordArray> read(ReadOwned<CLockedDWordArray>(ar));
  ASSERT_NE(read, nullptr);
  EXPECT_STREQ(read->GetRuntimeClass()->m_lpszClassName, "CLockedDWordArray");
  EXPECT_EQ(read->GetRuntimeClass()->m_wSchema, 0u);
  ASSERT_EQ(read->GetSize(), 2);
  EXPECT_EQ(read->GetData()[1], 42u);
}

}  // namespace
