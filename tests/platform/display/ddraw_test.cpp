// DirectDraw-like surfaces: lock with pitch, blits at every depth, colour keys, fills, clipping,
// lost surfaces and palettes.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>

#include "tests/platform/display/display_fixture.h"

using namespace plivex_test;

namespace {

// Exercises DirectDraw surfaces by writing known raw pixels off screen, blitting them to the
// primary and reading the primary back. Pixel values are computed from their coordinates, so a
// wrong row, column or pitch shows up as a mismatch. The fixture owns the draw object and the
// primary, while each test releases the off-screen surfaces it makes. Tests that step through
// several depths configure the depth first, then open, and close again before the next one.
struct Depth {
  int depth;  // 15: 16-bit 5-5-5
  int bytes;
  const char* name;
};
// 15 and 16 both take two bytes per pixel and differ in how the bits are shared among the
// channels, so the byte count alone can't tell them apart.
const Depth kDepths[] = {{8, 1, "8"}, {15, 2, "16 (555)"}, {16, 2, "16 (565)"}, {24, 3, "24"}, {32, 4, "32"}};

// Builds the value byte by byte, lowest first, so a 24-bit pixel is read without touching the byte
// after it. Bytes 34 12 (hex) give 0x1234.
uint32_t ReadRaw(const uint8_t* p, int bytes) {
  uint32_t v = 0;
  for (int i = 0; i < bytes; ++i) v |= static_cast<uint32_t>(p[i]) << (8 * i);
  return v;
}
// The inverse of ReadRaw. Bits above the given byte count are dropped, so a value must fit the
// depth to read back equal.
void WriteRaw(uint8_t* p, int bytes, uint32_t v) {
  for (int i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

// A raw value that differs per pixel and fits the depth.
uint32_t Ramp(int x, int y, int bytes) {
  // The + 1 keeps pixel (0, 0) different from a cleared screen. Two pixels of a row differ by
  // multiples of 7 and two rows by 31, so values can't repeat in surfaces narrower than 31 pixels
  // until the mask wraps them.
  const uint32_t v = static_cast<uint32_t>(x * 7 + y * 31 + 1);
  // 0x7FFF keeps two-byte values inside 5-5-5. For three and four bytes the product spreads the
  // value over the three colour bytes, (0, 0) giving 0x010203, and the mask leaves the fourth byte
  // zero.
  return bytes == 1 ? (v & 0xFF) : bytes == 2 ? (v & 0x7FFF) : (v * 0x010203u) & 0xFFFFFF;
}

class SurfaceTest : public DisplayTest {
 protected:
  IDirectDraw* dd = nullptr;
  IDirectDrawSurface* primary = nullptr;

  // The primary takes its format from the current display mode, so a test that wants a certain
  // depth calls Configure before this.
  void Open() {
    ASSERT_EQ(DirectDrawCreate(nullptr, &dd, nullptr), DD_OK);
    ASSERT_EQ(dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL), DD_OK);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);
  }
  // The null checks and resets allow a second call: tests that loop over depths close for
  // themselves, and TearDown then calls this again.
  void Close() {
    if (primary) primary->Release();
    if (dd) dd->Release();
    primary = nullptr;
    dd = nullptr;
  }
  void TearDown() override {
    Close();
    DisplayTest::TearDown();
  }
  // The caller owns the returned surface and must release it.
  IDirectDrawSurface* Offscreen(int w, int h, DWORD caps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.dwWidth = static_cast<DWORD>(w);
    d.dwHeight = static_cast<DWORD>(h);
    d.ddsCaps.dwCaps = caps;
    IDirectDrawSurface* s = nullptr;
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and doesn't
    // compile in a function that returns one.
    EXPECT_EQ(dd->CreateSurface(&d, &s, nullptr), DD_OK);
    return s;
  }
  void Fill(IDirectDrawSurface* s, int bytes) {
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    auto* p = static_cast<uint8_t*>(d.lpSurface);
    // Rows are stepped by lPitch, not by width times bytes, since a row may carry padding. The
    // surface must be unlocked again before it can be blitted.
    for (DWORD y = 0; y < d.dwHeight; ++y)
      for (DWORD x = 0; x < d.dwWidth; ++x)
        WriteRaw(p + y * static_cast<size_t>(d.lPitch) + x * static_cast<size_t>(bytes), bytes,
                 Ramp(static_cast<int>(x), static_cast<int>(y), bytes));
    ASSERT_EQ(s->Unlock(nullptr), DD_OK);
  }
  // The primary's raw pixel at (x, y).
  uint32_t At(int x, int y, int bytes) {
    // Locks the primary for each pixel read, so it must not be called while the primary is already
    // locked.
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    EXPECT_EQ(primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    uint32_t v = ReadRaw(static_cast<uint8_t*>(d.lpSurface) + y * static_cast<size_t>(d.lPitch) +
                             x * static_cast<size_t>(bytes),
                         bytes);
    primary->Unlock(nullptr);
    return v;
  }
};

TEST_F(SurfaceTest, DisplayModeReportsTheConfiguredDepth) {
  struct Expect {
    int depth;
    DWORD bits, r, g, b;
  };
  // 5-5-5 reports 16 bits like 5-6-5, and only the masks separate them: green is 0x03E0 with five
  // bits or 0x07E0 with six. Eight-bit pixels are palette indices, so their masks are zero.
  const Expect cases[] = {{8, 8, 0, 0, 0},
                          {15, 16, 0x7C00, 0x03E0, 0x001F},
                          {16, 16, 0xF800, 0x07E0, 0x001F},
                          {24, 24, 0xFF0000, 0xFF00, 0xFF},
                          {32, 32, 0xFF0000, 0xFF00, 0xFF}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.depth);
    Configure(c.depth);
    Open();
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(dd->GetDisplayMode(&d), DD_OK);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, c.bits);
    EXPECT_EQ(d.ddpfPixelFormat.dwGBitMask, c.g);
    EXPECT_EQ(d.ddpfPixelFormat.dwRBitMask, c.r);
    EXPECT_EQ(d.ddpfPixelFormat.dwBBitMask, c.b);
    EXPECT_EQ((d.ddpfPixelFormat.dwFlags & DDPF_PALETTEINDEXED8) != 0, c.depth == 8);
    EXPECT_EQ(d.dwWidth, 320u);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    DWORD total = 0, free = 0;
    DDSCAPS caps{DDSCAPS_OFFSCREENPLAIN};
    EXPECT_EQ(dd->GetAvailableVidMem(&caps, &total, &free), DD_OK);
    DDCAPS hw{};
    hw.dwSize = sizeof hw;
    EXPECT_EQ(dd->GetCaps(&hw, nullptr), DD_OK);
    EXPECT_EQ(hw.dwCaps2 & DDCAPS2_NONLOCALVIDMEM, 0u);
    Close();
  }
}

TEST_F(SurfaceTest, BlitsCopyRowByRowAtEveryDepthWithWidePitches) {
  for (const Depth& depth : kDepths) {
    SCOPED_TRACE(depth.name);
    Configure(depth.depth);
    Open();
    IDirectDrawSurface* s = Offscreen(7, 5);  // an odd width
    ASSERT_NE(s, nullptr);
    DDSURFACEDESC d{};
    d.dwSize = sizeof d;
    ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    // The pitch must be strictly wider than the row, otherwise code that wrongly assumes packed
    // rows would pass the checks below.
    EXPECT_GT(d.lPitch, 7 * depth.bytes);
    EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, static_cast<DWORD>(depth.bytes * 8));
    s->Unlock(nullptr);
    Fill(s, depth.bytes);

    // The right and bottom edges are exclusive: 100 to 107 covers seven columns, so x = 107 must
    // stay untouched, as must x = 99.
    RECT dest{100, 50, 107, 55};
    ASSERT_EQ(primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 7; ++x)
        ASSERT_EQ(At(100 + x, 50 + y, depth.bytes), Ramp(x, y, depth.bytes)) << x << "," << y;
    EXPECT_EQ(At(99, 50, depth.bytes), 0u);
    EXPECT_EQ(At(107, 54, depth.bytes), 0u);

    // A part of the source, by BltFast.
    RECT part{2, 1, 5, 4};
    // The 3 x 3 part lands on x 10 to 12 and y 20 to 22, so the source pixel (4, 3) ends at (12,
    // 22) and column 13 stays black.
    ASSERT_EQ(primary->BltFast(10, 20, s, &part, DDBLTFAST_WAIT), DD_OK);
    EXPECT_EQ(At(10, 20, depth.bytes), Ramp(2, 1, depth.bytes));
    EXPECT_EQ(At(12, 22, depth.bytes), Ramp(4, 3, depth.bytes));
    EXPECT_EQ(At(13, 22, depth.bytes), 0u);

    // Stretching doubles each pixel.
    RECT big{0, 100, 14, 110};
    // 14 x 10 is twice 7 x 5, so the last destination pixel, 13 across and 9 down, comes from
    // source pixel (6, 4).
    ASSERT_EQ(primary->Blt(&big, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(At(0, 100, depth.bytes), Ramp(0, 0, depth.bytes));
    EXPECT_EQ(At(1, 101, depth.bytes), Ramp(0, 0, depth.bytes));
    EXPECT_EQ(At(13, 109, depth.bytes), Ramp(6, 4, depth.bytes));

    // Colour fill with a raw value.
    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    fx.dwFillColor = Ramp(3, 3, depth.bytes);
    RECT fill{200, 200, 203, 202};
    ASSERT_EQ(primary->Blt(&fill, nullptr, nullptr, DDBLT_COLORFILL | DDBLT_WAIT, &fx), DD_OK);
    EXPECT_EQ(At(202, 201, depth.bytes), fx.dwFillColor);
    EXPECT_EQ(At(203, 201, depth.bytes), 0u);
    s->Release();
    Close();
  }
}

TEST_F(SurfaceTest, SourceColourKeyLeavesKeyPixelsOut) {
  for (const Depth& depth : kDepths) {
    SCOPED_TRACE(depth.name);
    Configure(depth.depth);
    Open();
    IDirectDrawSurface* s = Offscreen(4, 4);
    Fill(s, depth.bytes);
    DDBLTFX bg{};
    bg.dwSize = sizeof bg;
    // The source's first row holds the ramp steps 1, 8, 15 and 22 and later rows start at 32, so 5
    // matches no source pixel at any of these depths and can only be background.
    bg.dwFillColor = 5;
    primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &bg);
    const uint32_t key = Ramp(1, 1, depth.bytes);

    DDBLTFX fx{};
    fx.dwSize = sizeof fx;
    // Low and high are equal, so the key range covers exactly one value.
    fx.ddckSrcColorkey = DDCOLORKEY{key, key};
    RECT dest{0, 0, 4, 4};
    ASSERT_EQ(primary->Blt(&dest, s, nullptr, DDBLT_WAIT | DDBLT_KEYSRCOVERRIDE, &fx), DD_OK);
    EXPECT_EQ(At(1, 1, depth.bytes), 5u);  // the key pixel let the background through
    EXPECT_EQ(At(2, 1, depth.bytes), Ramp(2, 1, depth.bytes));

    // The same with the surface's own key and BltFast; without a key set, asking for one fails.
    EXPECT_EQ(primary->BltFast(10, 0, s, nullptr, DDBLTFAST_SRCCOLORKEY), DDERR_NOCOLORKEY);
    // A different pixel from the override key above, so the result shows that the surface's own
    // key is used. Source (3, 2) lands at (13, 2).
    DDCOLORKEY own{Ramp(3, 2, depth.bytes), Ramp(3, 2, depth.bytes)};
    ASSERT_EQ(s->SetColorKey(DDCKEY_SRCBLT, &own), DD_OK);
    ASSERT_EQ(primary->BltFast(10, 0, s, nullptr, DDBLTFAST_SRCCOLORKEY), DD_OK);
    EXPECT_EQ(At(13, 2, depth.bytes), 5u);
    EXPECT_EQ(At(12, 2, depth.bytes), Ramp(2, 2, depth.bytes));
    s->Release();
    Close();
  }
}

TEST_F(SurfaceTest, ClipperKeepsBlitsInsideItsWindowAndRectanglesAreChecked) {
  Open();
  IDirectDrawSurface* s = Offscreen(20, 20);
  Fill(s, 4);
  MoveWindow(main, 10, 10, 100, 100, FALSE);
  // Without a clipper a rectangle off the surface is refused.
  RECT off{310, 0, 330, 20};
  EXPECT_EQ(primary->Blt(&off, s, nullptr, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  IDirectDrawClipper* clipper = nullptr;
  ASSERT_EQ(dd->CreateClipper(0, &clipper, nullptr), DD_OK);
  ASSERT_EQ(clipper->SetHWnd(0, main), DD_OK);
  ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
  // The primary holds its own reference to the clipper, so the blit below is still clipped after
  // this release.
  clipper->Release();
  RECT dest{0, 0, 20, 20};
  ASSERT_EQ(primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(At(9, 9, 4), 0u);  // outside the window
  // Clipping cuts the image without shifting it: the window starts at (10, 10), and that screen
  // pixel still shows source pixel (10, 10).
  EXPECT_EQ(At(10, 10, 4), Ramp(10, 10, 4));
  EXPECT_EQ(primary->BltFast(0, 0, s, nullptr, 0), DDERR_BLTFASTCANTCLIP);
  // The clipper only limits the destination. A source rectangle larger than the 20 x 20 surface is
  // still refused.
  RECT bad{0, 0, 30, 30};
  EXPECT_EQ(primary->Blt(&dest, s, &bad, DDBLT_WAIT, nullptr), DDERR_INVALIDRECT);
  s->Release();
}

TEST_F(SurfaceTest, LostSurfacesFailUntilRestoredAndComeBackEmpty) {
  Open();
  IDirectDrawSurface* s = Offscreen(8, 8, DDSCAPS_VIDEOMEMORY);
  Fill(s, 4);
  EXPECT_EQ(s->IsLost(), DD_OK);
  plivex_display::LoseAllSurfaces();
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  EXPECT_EQ(primary->IsLost(), DDERR_SURFACELOST);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACELOST);
  EXPECT_EQ(primary->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACELOST);
  // Restoring works per surface, and a blit needs both of its ends restored.
  ASSERT_EQ(primary->Restore(), DD_OK);
  EXPECT_EQ(primary->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr),
            DDERR_SURFACELOST);  // the source still is

  plivex_display::SetRestoreFailsForTest(true);
  EXPECT_EQ(s->Restore(), DDERR_WRONGMODE);
  // The switch stays on until cleared, so it must be reset before the restore that is meant to
  // succeed.
  plivex_display::SetRestoreFailsForTest(false);
  ASSERT_EQ(s->Restore(), DD_OK);
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // Byte 4 starts the second pixel. Fill had put 0x18 there, from 8 * 0x010203 = 0x081018, so zero
  // shows that the old content is gone.
  EXPECT_EQ(static_cast<uint8_t*>(d.lpSurface)[4], 0);  // the pixels were lost with it
  s->Unlock(nullptr);
  Fill(s, 4);  // reloaded by its owner
  RECT dest{0, 0, 8, 8};
  EXPECT_EQ(primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(At(3, 3, 4), Ramp(3, 3, 4));
  s->Release();
}

TEST_F(SurfaceTest, ModeSwitchLosesSurfacesAndOtherDepthsCannotComeBack) {
  Open();
  IDirectDrawSurface* s = Offscreen(8, 8);
  ASSERT_EQ(dd->SetDisplayMode(640, 480, 8), DD_OK);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 640);
  EXPECT_EQ(s->IsLost(), DDERR_SURFACELOST);
  // The off-screen surface still has the old depth and can't return in an 8-bit mode, whereas the
  // primary takes on the format of the new mode.
  EXPECT_EQ(s->Restore(), DDERR_WRONGMODE);
  EXPECT_EQ(primary->Restore(), DD_OK);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(primary->GetSurfaceDesc(&d), DD_OK);
  EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, 8u);
  EXPECT_EQ(dd->SetDisplayMode(640, 480, 12), DDERR_INVALIDMODE);
  s->Release();
}

TEST_F(SurfaceTest, VideoMemoryRunsOutAndSystemMemoryStillWorks) {
  // 64 rows of 268 bytes take 17152 bytes, and the 200 left over can't hold a second such surface.
  // The 320 x 240 primary would not fit this limit either, so it isn't charged against it.
  plivex_display::SetVideoMemoryForTest(64 * (64 * 4 + 12) + 200);  // one 64 x 64 surface with padded rows
  Open();
  IDirectDrawSurface* a = Offscreen(64, 64, DDSCAPS_VIDEOMEMORY);
  ASSERT_NE(a, nullptr);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
  d.dwWidth = d.dwHeight = 64;
  d.ddsCaps.dwCaps = DDSCAPS_VIDEOMEMORY;
  IDirectDrawSurface* b = nullptr;
  EXPECT_EQ(dd->CreateSurface(&d, &b, nullptr), DDERR_OUTOFVIDEOMEMORY);
  // The same size succeeds once it is asked for in system memory, which doesn't draw on the
  // used-up video memory.
  d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN | DDSCAPS_SYSTEMMEMORY;
  EXPECT_EQ(dd->CreateSurface(&d, &b, nullptr), DD_OK);
  a->Release();
  b->Release();
  DDSURFACEDESC p{};
  p.dwSize = sizeof p;
  p.dwFlags = DDSD_CAPS;
  p.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* second = nullptr;
  EXPECT_EQ(dd->CreateSurface(&p, &second, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
}

TEST_F(SurfaceTest, LockedSurfacesRefuseBlitsAndSecondLocks) {
  Open();
  IDirectDrawSurface* s = Offscreen(4, 4);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
  // Despite the wait flags, a locked surface must answer busy at once. Blocking here would hang
  // the test, because the unlock comes later on the same thread.
  EXPECT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(primary->Blt(nullptr, s, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
  EXPECT_EQ(s->Unlock(nullptr), DD_OK);
  EXPECT_EQ(s->Unlock(nullptr), DDERR_NOTLOCKED);
  RECT outside{2, 2, 6, 6};
  EXPECT_EQ(s->Lock(&outside, &d, DDLOCK_WAIT, nullptr), DDERR_INVALIDRECT);
  s->Release();
}

TEST_F(SurfaceTest, EightBitScreenShowsIndicesThroughItsPalette) {
  Configure(8);
  Open();
  PALETTEENTRY entries[256];
  // Red rises and blue falls with the index, so each index has its own colour: 200 shows as (200,
  // 0, 55).
  for (int i = 0; i < 256; ++i)
    entries[i] = PALETTEENTRY{static_cast<BYTE>(i), 0, static_cast<BYTE>(255 - i), 0};
  IDirectDrawPalette* pal = nullptr;
  ASSERT_EQ(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &pal, nullptr), DD_OK);
  ASSERT_EQ(primary->SetPalette(pal), DD_OK);
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  fx.dwFillColor = 200;
  RECT r{0, 0, 10, 10};
  primary->Blt(&r, nullptr, nullptr, DDBLT_COLORFILL, &fx);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(5, 5), RGB(200, 0, 55));
  PALETTEENTRY change{1, 2, 3, 0};
  // Only the palette entry changes and nothing is drawn again. The pixel keeps index 200, so its
  // new colour must come from looking up the palette at capture time.
  pal->SetEntries(0, 200, 1, &change);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(5, 5), RGB(1, 2, 3));
  pal->Release();
}

TEST_F(SurfaceTest, AnotherThreadBlitsWhileTheMainThreadDrawsText) {
  // The Load Track preview draws its meters from its own thread while the dialog is up.
  Open();
  IDirectDrawSurface* meter = Offscreen(10, 40);
  Fill(meter, 4);
  std::atomic<bool> stop{false};
  std::atomic<int> blits{0};
  std::thread preview([&] {
    while (!stop) {
      RECT dest{300, 10, 310, 50};
      if (primary->Blt(&dest, meter, nullptr, DDBLT_WAIT, nullptr) == DD_OK) ++blits;
      std::this_thread::yield();
    }
  });
  HDC dc = GetDC(main);
  // Runs at least 200 rounds and goes on until 20 blits have succeeded, so the test can't end
  // before the other thread has really drawn.
  for (int i = 0; i < 200 || blits < 20; ++i) {
    // The text ends at x = 200, clear of the meter at 300 to 310, so it can't disturb the pixel
    // checked at the end.
    RECT r{10, 10, 200, 30};
    DrawText(dc, "Loading Track...", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
    plivex_display::CaptureScreenPixel(0, 0);
  }
  stop = true;
  // The thread must have finished before the meter it reads from is released.
  preview.join();
  ReleaseDC(main, dc);
  // The meter's corner is at (300, 10), so screen pixel (305, 20) shows its pixel (5, 10).
  EXPECT_EQ(At(305, 20, 4), Ramp(5, 10, 4));
  meter->Release();
}

TEST_F(SurfaceTest, SurfaceDCDrawsIntoTheSurface) {
  Open();
  IDirectDrawSurface* s = Offscreen(16, 16);
  HDC dc = nullptr;
  ASSERT_EQ(s->GetDC(&dc), DD_OK);
  HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
  RECT r{4, 4, 8, 8};
  FillRect(dc, &r, red);
  EXPECT_EQ(primary->Blt(nullptr, s, nullptr, 0, nullptr), DDERR_SURFACEBUSY);  // locked while the DC is out
  // Handing the DC back ends the lock, which is what lets the next blit succeed.
  ASSERT_EQ(s->ReleaseDC(dc), DD_OK);
  RECT dest{0, 0, 16, 16};
  ASSERT_EQ(primary->Blt(&dest, s, nullptr, DDBLT_WAIT, nullptr), DD_OK);
  EXPECT_EQ(plivex_display::CaptureScreenPixel(5, 5), RGB(255, 0, 0));
  // FillRect leaves out the right and bottom edges, so the red square ends at 7 and (8, 8) stays
  // black.
  EXPECT_EQ(plivex_display::CaptureScreenPixel(8, 8), RGB(0, 0, 0));
  DeleteObject(red);
  s->Release();
}

}  // namespace
