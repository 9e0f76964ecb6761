/*
 * Sends skin pictures through archives held in memory and checks what they contain afterwards.
 * Stream builds the byte layout that CGraphic::Serialize reads, and a CPoolGuard makes the
 * fixture's pool current before a picture is loaded or created by name. Pictures have to be gone
 * before TearDown frees that pool, so the tests keep them as locals or delete them.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/framework/archive.h"
#include "platform/framework/file.h"
#include "services/pools.h"
#include "tests/platform/display/display_fixture.h"
#include "tests/services/bitmap_test_dibs.h"
#include "ui/skin/skin.h"

using namespace bitmap_test;

namespace {

class GraphicTest : public plivex_test::DisplayTest {
 protected:
  void SetUp() override {
    DisplayTest::SetUp();
    ASSERT_EQ(pool.ReserveMemoryPool(1 << 16), 1);
  }
  void TearDown() override {
    pool.FreeMemoryPool();
    DisplayTest::TearDown();
  }
  // x, y, a BMP file image of the DIB, then a sentinel word.
  std::vector<uint8_t> Stream(int16_t x, int16_t y, const std::vector<uint8_t>& dib) {
    CMemFile file;
    CArchive ar(&file, CArchive::store);
    ar << x << y;
    const std::vector<uint8_t> bmp = MakeBmpFile(dib);
    ar.Write(bmp.data(), static_cast<uint32_t>(bmp.size()));
    ar << static_cast<uint16_t>(0xBEEF);
    // Closing comes before the copy so that everything written through the archive is in the file
    // when its contents are taken.
    ar.Close();
    return file.CopyContents();
  }
  CVGlobal pool;
};

TEST_F(GraphicTest, ReadsAPalettePictureAndKeepsOnlyItsBitmap) {
  const std::vector<uint8_t> stream = Stream(-3, 12, MakeDib({10, 5, 8}));
  CMemFile file(CMemFile::View{}, stream.data(), stream.size());
  CArchive ar(&file, CArchive::load);
  CPoolGuard guard(&pool);
  CGraphic picture;
  picture.Serialize(ar);
  // Reading the word that follows the picture shows that Serialize consumed exactly the BMP bytes;
  // one byte too many or too few would give another value.
  uint16_t sentinel = 0;
  ar >> sentinel;
  EXPECT_EQ(sentinel, 0xBEEF);
  EXPECT_TRUE(picture.IsValid());
  EXPECT_EQ(picture.GetX(), -3);
  EXPECT_EQ(picture.GetY(), 12);
  EXPECT_EQ(picture.GetWidth(), 10);
  EXPECT_EQ(picture.GetHeight(), 5);
  EXPECT_EQ(picture.GetPlanes(), 1);
  EXPECT_EQ(picture.GetBitCount(), 8);
  EXPECT_EQ(picture.GetColourCount(), 256);
  // A row of 10 one-byte pixels is padded to 12 bytes, and 5 rows make 60. The bottom edge below
  // is y plus height, 12 + 5 = 17.
  EXPECT_EQ(picture.GetImageSize(), 60);
  EXPECT_EQ(picture.GetRect().left, -3);
  EXPECT_EQ(picture.GetRect().bottom, 17);
  EXPECT_NE(picture.GetBitmap(), nullptr);
  EXPECT_NE(picture.GetPaletteHandle(), nullptr);
  EXPECT_EQ(picture.GetDIB(), nullptr);
}

TEST_F(GraphicTest, PicturesWithoutAPaletteOrABitmapAreInvalid) {
  CPoolGuard guard(&pool);
  {
    const std::vector<uint8_t> stream = Stream(1, 2, MakeDib({3, 3, 24}));
    CMemFile file(CMemFile::View{}, stream.data(), stream.size());
    CArchive ar(&file, CArchive::load);
    CGraphic picture;
    picture.Serialize(ar);
    // A 24-bit picture has no colour table and so no palette, which makes it invalid although its
    // header was read and the stream stands at the right place.
    EXPECT_FALSE(picture.IsValid());
    EXPECT_EQ(picture.GetBitCount(), 24);
    uint16_t sentinel = 0;
    ar >> sentinel;
    EXPECT_EQ(sentinel, 0xBEEF);
  }
  {
    std::vector<uint8_t> stream = Stream(1, 2, MakeDib({3, 3, 8}));
    // The two 16-bit coordinates take bytes 0 to 3, so byte 4 is the B of the BMP signature.
    stream[4] = 'X';  // not a BMP image
    CMemFile file(CMemFile::View{}, stream.data(), stream.size());
    CArchive ar(&file, CArchive::load);
    CGraphic picture;
    picture.Serialize(ar);
    EXPECT_FALSE(picture.IsValid());
    EXPECT_EQ(picture.GetWidth(), 0);
  }
}

TEST_F(GraphicTest, StoresPositionAndItsDIB) {
  const std::vector<uint8_t> dib = MakeDib({4, 2, 8});
  CMemFile file;
  {
    CArchive ar(&file, CArchive::store);
    CGraphic picture;
    picture.SetPosition(7, 9);
    picture.SetDIB(ToHandle(dib), static_cast<DWORD>(dib.size()));
    picture.Serialize(ar);
    CGraphic empty;
    empty.Serialize(ar);  // no DIB: only the position
    ar.Close();
  }
  const std::vector<uint8_t> bytes = file.CopyContents();
  // The first picture writes 4 bytes of position, the 14-byte BMP file header and its DIB; the
  // empty one adds just its own 4 bytes.
  ASSERT_EQ(bytes.size(), 4 + 14 + dib.size() + 4);
  file.SeekToBegin();
  CArchive ar(&file, CArchive::load);
  CPoolGuard guard(&pool);
  CGraphic copy;
  copy.Serialize(ar);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(copy.GetX(), 7);
  EXPECT_EQ(copy.GetWidth(), 4);
}

TEST_F(GraphicTest, PicturesAreMadeByNameInTheCurrentPool) {
  // This call goes before the lookups by name, which are expected to find all three classes.
  LinkSkinClasses();
  const CRuntimeClass* graphic = CRuntimeClass::FromName("CGraphic");
  const CRuntimeClass* raw = CRuntimeClass::FromName("CGraphicRaw");
  const CRuntimeClass* dd = CRuntimeClass::FromName("CGraphicDD");
  ASSERT_NE(graphic, nullptr);
  ASSERT_NE(raw, nullptr);
  ASSERT_NE(dd, nullptr);
  EXPECT_EQ(graphic->m_wSchema, 9u);
  EXPECT_EQ(raw->m_wSchema, 1u);
  EXPECT_EQ(dd->m_wSchema, 0u);
  EXPECT_TRUE(raw->IsDerivedFrom(graphic));

  CPoolGuard guard(&pool);
  CObject* made = raw->CreateObject();
  ASSERT_NE(made, nullptr);
  // CreateObject takes no pool argument, so the new picture gets its pool from the guard. Deleting
  // it must bring the pool's live count back to 0.
  EXPECT_EQ(static_cast<CGraphicRaw*>(made)->GetOwningPool(), &pool);
  delete made;
  EXPECT_EQ(pool.GetLiveObjectCount(), 0u);
}

}  // namespace
