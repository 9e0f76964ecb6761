// The skin the build draws (share/drivers/studio2_8.zdf), read back as the studio reads it.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/win/paths.h"
#include "services/bitmap_files.h"
#include "tests/ui/skin/skin_display_fixture.h"
#include "ui/skin/skin.h"
#include "ui/skin/skin_colours.h"

using namespace skin_test;

namespace {

// Joins four bytes low byte first, so 28 00 00 00 in hex reads as 40. The cast makes the top shift
// unsigned; as an int, a byte of 0x80 or more would be shifted into the sign bit.
uint32_t Get32(const uint8_t* b) { return b[0] | b[1] << 8 | b[2] << 16 | static_cast<uint32_t>(b[3]) << 24; }

// Opens and loads a copy of the built skin before each test. A failed ASSERT in SetUp keeps the
// test body from running, so the bodies use the archive without checking it again.
class GeneratedSkin : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(archive.Open(GeneratedSkinCopy().c_str()), 1) << PLIVEX_SKIN_ARCHIVE;
    ASSERT_EQ(archive.Load(), 1);
  }
  // The palette index of a picture's pixel, from the top.
  uint8_t Index(int entry, int x, int y) {
    const uint8_t* bmp = archive.GetEntry(entry);
    BmpPicture p;
    EXPECT_TRUE(OpenBmpPicture(bmp, archive.GetEntrySize(entry), &p));
    // The stored rows run bottom-up, so row y from the top is stored row height - 1 - y: in a
    // picture 10 high, y = 0 reads row 9. Nothing checks x and y here, so callers must stay inside
    // the picture.
    return p.bits[p.stride * static_cast<size_t>(p.height - 1 - y) + x];
  }
  CImageArchive archive;
};

TEST_F(GeneratedSkin, EveryEntryAtItsHomeWithItsSizeInTheSharedPalette) {
  ASSERT_GE(archive.GetEntryCount(), 343);
  const uint8_t* carrier = archive.GetEntry(kSkinStartupPicture);
  ASSERT_NE(carrier, nullptr);
  // The colour table follows the 14-byte file header and the 40-byte info header. Its four-byte
  // entries start with blue, which is why red is read from q[2] below.
  const uint8_t* table = carrier + 14 + 40;
  for (int i = 0; i < 20; ++i) {
    const uint8_t* q = table + 4 * SkinStaticColourEntry(i);
    EXPECT_EQ(q[2], kSkinStaticColours[i].red) << i;
    EXPECT_EQ(q[1], kSkinStaticColours[i].green) << i;
    EXPECT_EQ(q[0], kSkinStaticColours[i].blue) << i;
  }
  for (const SkinEntry& e : GetSkinTable()) {
    const ImageArchiveRecord* record = archive.GetRecord(e.number);
    ASSERT_NE(record, nullptr);
    EXPECT_STREQ(record->name, e.name);
    EXPECT_EQ(record->homeX, e.x) << e.number;
    EXPECT_EQ(record->homeY, e.y) << e.number;
    const uint8_t* bmp = archive.GetEntry(e.number);
    ASSERT_NE(bmp, nullptr) << e.number;
    ASSERT_TRUE(CheckBmpFile(bmp, archive.GetEntrySize(e.number))) << e.number;
    const uint8_t* info = bmp + 14;
    EXPECT_EQ(Get32(info), 40u);
    EXPECT_EQ(static_cast<int32_t>(Get32(info + 4)), e.width) << e.number;
    EXPECT_EQ(static_cast<int32_t>(Get32(info + 8)), e.height) << e.number;  // bottom-up
    EXPECT_EQ(info[14], 8) << e.number;
    // A colour count of 0 in an 8-bit picture means the full 256, so either way 1024 bytes of
    // table follow the header.
    EXPECT_TRUE(Get32(info + 32) == 0 || Get32(info + 32) == 256) << e.number;
    // One table for the whole skin is what lets the tests below compare palette indices instead of
    // colours.
    EXPECT_EQ(std::memcmp(info + 40, table, 1024), 0) << "entry " << e.number << " has a palette of its own";
  }
}

// Texts are drawn over the plain backdrop even while the help overlay shows.
TEST_F(GeneratedSkin, HelpOverlayLeavesTheTextPlacesAsThePlainBackdrop) {
  // Left, top, right, bottom, with right and bottom outside the area: the first covers x 151 to
  // 221 and y 336 to 358.
  const int texts[7][4] = {{151, 336, 222, 359}, {369, 336, 441, 351}, {155, 316, 439, 334},
                           {155, 294, 437, 312}, {215, 13, 423, 30},   {150, 351, 220, 364},
                           {368, 351, 444, 368}};
  for (const auto& r : texts)
    for (int y = r[1]; y < r[3]; ++y)
      for (int x = r[0]; x < r[2]; ++x)
        ASSERT_EQ(Index(kSkinRemixHelpBackdrop, x, y), Index(kSkinRemixBackdrop, x, y)) << x << "," << y;
  // Samples every fourth pixel both ways. Without this count the loops above would also pass if
  // both entries held the same picture.
  int differing = 0;
  for (int y = 0; y < kSkinHeight; y += 4)
    for (int x = 0; x < kSkinWidth; x += 4)
      differing += Index(kSkinRemixHelpBackdrop, x, y) != Index(kSkinRemixBackdrop, x, y);
  EXPECT_GT(differing, 100) << "the overlay shows";
}

// The resting looks are part of each backdrop, and every control's picture stands on the backdrop
// around it, so drawing one leaves no seam.
TEST_F(GeneratedSkin, ControlsSitSeamlesslyOnTheirBackdrops) {
  // Compares an entry with the patch of backdrop at its home position, stopping at the first
  // differing index. The entry number must be in the skin table, since the result of the lookup is
  // dereferenced at once.
  auto same = [&](int entry, int backdrop) {
    const SkinEntry& e = *FindSkinEntry(entry);
    for (int y = 0; y < e.height; ++y)
      for (int x = 0; x < e.width; ++x)
        if (Index(entry, x, y) != Index(backdrop, e.x + x, e.y + y)) return false;
    return true;
  };
  // Light set 5 is the look painted into the remix backdrop.
  for (int slot = 0; slot < 16; ++slot)
    EXPECT_TRUE(same(SkinLightEntry(5, slot), kSkinRemixBackdrop)) << slot;
  for (int b = 0; b < 6; ++b) {
    EXPECT_TRUE(same(SkinTransportEntry(b, false), kSkinRemixBackdrop)) << b;
    EXPECT_TRUE(same(SkinRemixButtonEntry(b, false), kSkinRemixBackdrop)) << b;
    EXPECT_TRUE(same(SkinRecordingButtonEntry(b, false), kSkinRecordingBackdrop)) << b;
  }
  for (int meter = 0; meter < 2; ++meter)
    for (int lamp = 0; lamp < 10; ++lamp) {
      EXPECT_TRUE(same(SkinMeterLampEntry(meter, lamp, false), kSkinRemixBackdrop));
      // The recording studio draws the same lamps, so its backdrop has them in the same places.
      EXPECT_TRUE(same(SkinMeterLampEntry(meter, lamp, false), kSkinRecordingBackdrop));
    }
  for (int n : {kSkinLockUnlit, kSkinFxUnlit, kSkinSoloUnlit, SkinBarCounterEntry(0), SkinBeatLightEntry(0)})
    EXPECT_TRUE(same(n, kSkinRemixBackdrop)) << n;
  // An entry has one home position, so these two pictures must match at the same place on three
  // backdrops.
  for (int backdrop : {kSkinRemixBackdrop, kSkinRecordingBackdrop, kSkinMainMenuBackdrop}) {
    EXPECT_TRUE(same(kSkinHelpOff, backdrop)) << backdrop;
    EXPECT_TRUE(same(kSkinQuitNormal, backdrop)) << backdrop;
  }
  EXPECT_TRUE(same(SkinInputMeterEntry(0), kSkinRecordingBackdrop));
  // The recorder puts its Play and Record buttons back with the transport's normal images.
  for (int b : {1, 2}) EXPECT_TRUE(same(SkinTransportEntry(b, false), kSkinRecordingBackdrop)) << b;
  for (int b = 0; b < 3; ++b) EXPECT_TRUE(same(SkinCreditsButtonEntry(b, false), kSkinCreditsBackdrop));
  for (int b = 0; b < 7; ++b) EXPECT_TRUE(same(SkinMainMenuButtonEntry(b, false), kSkinMainMenuBackdrop));

  // Every look of a slot light keeps the plate's colour in its corners.
  for (int set = 0; set < kSkinLightSetCount; ++set)
    for (int slot = 0; slot < 16; ++slot) {
      const SkinEntry& e = *FindSkinEntry(SkinLightEntry(set, slot));
      for (const auto& [x, y] : {std::pair{0, 0}, std::pair{e.width - 1, 0}, std::pair{0, e.height - 1}})
        EXPECT_EQ(Index(e.number, x, y), Index(kSkinRemixBackdrop, e.x + x, e.y + y)) << e.number;
    }
}

TEST_F(GeneratedSkin, LooksDifferWhereTheStateDiffers) {
  // Reads both entries at the same x and y, with the bounds taken from a, so b must be at least as
  // large.
  auto differs = [&](int a, int b) {
    const SkinEntry& e = *FindSkinEntry(a);
    for (int y = 0; y < e.height; ++y)
      for (int x = 0; x < e.width; ++x)
        if (Index(a, x, y) != Index(b, x, y)) return true;
    return false;
  };
  // The inner loop starts at set + 1, so a pair of sets is compared once and a set never with
  // itself.
  for (int slot = 0; slot < 16; ++slot)
    for (int set = 0; set < kSkinLightSetCount; ++set)
      for (int other = set + 1; other < kSkinLightSetCount; ++other)
        EXPECT_TRUE(differs(SkinLightEntry(set, slot), SkinLightEntry(other, slot)))
            << slot << ": " << set << "/" << other;
  for (int b = 0; b < 6; ++b) EXPECT_TRUE(differs(SkinTransportEntry(b, false), SkinTransportEntry(b, true)));
  // Only neighbours are compared: v + 1 reaches 8, so nine bar counter looks take part, and
  // twenty-five of the input meter.
  for (int v = 0; v < 8; ++v) EXPECT_TRUE(differs(SkinBarCounterEntry(v), SkinBarCounterEntry(v + 1)));
  for (int s = 0; s < 24; ++s) EXPECT_TRUE(differs(SkinInputMeterEntry(s), SkinInputMeterEntry(s + 1)));
  for (int beat = 1; beat < 4; ++beat)
    EXPECT_TRUE(differs(SkinBeatCounterEntry(beat), SkinBeatCounterEntry(beat + 1)));
}

class GeneratedSkinImages : public SkinDisplayTest {};

// The skin's images made as start-up makes them: the start-up picture with its palette (an 8-bit
// archive on another display), then every other loaded entry, at every display depth.
TEST_F(GeneratedSkinImages, EveryLoadedEntryBecomesAnImage) {
  for (int depth : {8, 15, 16, 24, 32}) {
    Open(depth, 640, 480);
    // The image state is shared between images, so it is reset for each depth to keep the palette
    // of the previous round out of this one.
    ResetSkinImageState();
    CImageArchive archive;
    ASSERT_EQ(archive.Open(GeneratedSkinCopy().c_str()), 1);
    ASSERT_EQ(archive.Load(), 1);
    CGraphicDD startup;
    // Loaded first and with the palette flag, so the shared colours are in place before the other
    // entries follow.
    LoadEntry(startup, archive, kSkinStartupPicture, TRUE);
    ASSERT_TRUE(startup.HasPalette());
    for (const SkinEntry& e : GetSkinTable()) {
      if (!IsSkinEntryLoaded(e.number) || e.number == kSkinStartupPicture) continue;
      CGraphicDD image;
      LoadEntry(image, archive, e.number);
      ASSERT_EQ(image.GetWidth(), e.width) << e.number;
      ASSERT_EQ(image.GetHeight(), e.height) << e.number;
      ASSERT_EQ(image.GetHomeX(), e.x) << e.number;
      ASSERT_EQ(image.GetHomeY(), e.y) << e.number;
    }
  }
}

}  // namespace
