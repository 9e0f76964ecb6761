// GDI-like drawing: shapes, raster operations with masks, pattern brushes, packed DIBs, palettes,
// default painting, popup layers, captures and presentation.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/display/bitmap_file.h"
#include "platform/display/display_testing.h"
#include "platform/display/overlay.h"
#include "platform/win/paths.h"
#include "tests/platform/display/display_fixture.h"
#include "tests/support/test_support.h"

using namespace plivex_test;
using plivex_display::CaptureScreenPixel;

namespace {

// Draws through the Windows-style and DirectDraw calls and checks the outcome mostly by reading
// single pixels back from the composed screen. The fixture supplies a 320 x 240, 32-bit screen
// whose main window covers it. Tests that loop over depths call Configure again, which resets the
// window system and replaces `main`, so they take their DC after that call and release it before
// the next round. Those loops use only pure black, white, red, green and blue, which read back
// exactly at the low depths too. The presentation tests open the screen's window themselves and
// close it again.
class GdiTest : public DisplayTest {};

// The transparent-bitmap drawing the studio's credits use: masks made with BitBlt, then AND and OR.
void DrawTransparent(HDC dc, HBITMAP bitmap, int x, int y, COLORREF key) {
  BITMAP bm;
  GetObject(bitmap, sizeof bm, &bm);
  // The picture is assembled in `mem` and copied to `dc` in one last blit, so the target never
  // shows a half-finished step.
  HDC src = CreateCompatibleDC(dc), back = CreateCompatibleDC(dc), obj = CreateCompatibleDC(dc),
      mem = CreateCompatibleDC(dc);
  // One bit per pixel: a blit from a colour bitmap into such a mask sets a pixel to 1 where the
  // source equals the source DC's background colour, and to 0 elsewhere.
  HBITMAP andBack = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  HBITMAP andObj = CreateBitmap(bm.bmWidth, bm.bmHeight, 1, 1, nullptr);
  HBITMAP work = CreateCompatibleBitmap(dc, bm.bmWidth, bm.bmHeight);
  // The former objects are kept because a bitmap has to be selected out of its DC before it can be
  // deleted.
  HGDIOBJ o1 = SelectObject(src, bitmap), o2 = SelectObject(back, andBack), o3 = SelectObject(obj, andObj),
          o4 = SelectObject(mem, work);
  // Must come before the blit into `obj`, since this colour decides which pixels count as
  // transparent.
  COLORREF old = SetBkColor(src, key);
  BitBlt(obj, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCCOPY);  // key pixels become 1
  // Needed before `src` becomes a target below: a one-bit source paints its 1 bits in the target
  // DC's background colour. With a black key left in place, both mask values would come out black
  // and the picture would vanish.
  SetBkColor(src, old);
  // The inverse mask: 0 on key pixels, 1 on the picture.
  BitBlt(back, 0, 0, bm.bmWidth, bm.bmHeight, obj, 0, 0, NOTSRCCOPY);
  BitBlt(mem, 0, 0, bm.bmWidth, bm.bmHeight, dc, x, y, SRCCOPY);
  // Mask bits 1 and 0 turn into white and black, the default colours of `mem`, so this keeps the
  // background under key pixels and blacks out the rest. On blue with a black key, a black pixel
  // leaves blue AND white = blue. A white pixel leaves blue AND black = black, ready to receive
  // the picture.
  BitBlt(mem, 0, 0, bm.bmWidth, bm.bmHeight, obj, 0, 0, SRCAND);
  // This alters the caller's bitmap: its key pixels become black, so that the OR that follows adds
  // nothing there. With a black key the bitmap keeps its look.
  BitBlt(src, 0, 0, bm.bmWidth, bm.bmHeight, back, 0, 0, SRCAND);
  // Each pixel is now black on one of the two sides, so OR simply picks the other: blue OR black =
  // blue, black OR white = white.
  BitBlt(mem, 0, 0, bm.bmWidth, bm.bmHeight, src, 0, 0, SRCPAINT);
  BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
  SelectObject(src, o1);
  SelectObject(back, o2);
  SelectObject(obj, o3);
  SelectObject(mem, o4);
  DeleteObject(andBack);
  DeleteObject(andObj);
  DeleteObject(work);
  DeleteDC(src);
  DeleteDC(back);
  DeleteDC(obj);
  DeleteDC(mem);
}

TEST_F(GdiTest, RectanglesAndLinesLandOnExactPixelsAtEveryDepth) {
  for (int depth : {8, 15, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    Configure(depth);
    HDC dc = GetDC(main);
    RECT all{0, 0, 320, 240};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
    // Right and bottom are exclusive: the fill covers x 10 to 19 and y 10 to 14, and the four
    // checks sit on both sides of that corner.
    RECT r{10, 10, 20, 15};
    FillRect(dc, &r, white);
    EXPECT_EQ(CaptureScreenPixel(10, 10), RGB(255, 255, 255));
    EXPECT_EQ(CaptureScreenPixel(19, 14), RGB(255, 255, 255));
    EXPECT_EQ(CaptureScreenPixel(20, 14), RGB(0, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(19, 15), RGB(0, 0, 0));

    // Pen outline and brush inside; the stock black pen and a white brush.
    SelectObject(dc, white);
    SelectObject(dc, GetStockObject(BLACK_PEN));
    RECT bg{30, 30, 60, 60};
    FillRect(dc, &bg, white);
    // The outline runs inside the given box, on columns and rows 40 and 49, so pixel 50 keeps the
    // white laid down before it.
    Rectangle(dc, 40, 40, 50, 50);
    EXPECT_EQ(CaptureScreenPixel(40, 40), RGB(0, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(49, 49), RGB(0, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(45, 45), RGB(255, 255, 255));
    EXPECT_EQ(CaptureScreenPixel(50, 45), RGB(255, 255, 255));

    // A line leaves its end point out.
    HPEN red = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    SelectObject(dc, red);
    MoveToEx(dc, 100, 100, nullptr);
    LineTo(dc, 110, 100);
    EXPECT_EQ(CaptureScreenPixel(100, 100), RGB(255, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(109, 100), RGB(255, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(110, 100), RGB(0, 0, 0));
    // The red pen has to leave the DC before it is deleted.
    SelectObject(dc, GetStockObject(BLACK_PEN));
    DeleteObject(red);
    ReleaseDC(main, dc);
  }
}

TEST_F(GdiTest, ChildWindowDCIsPlacedAndClippedToTheChild) {
  HWND child =
      CreateWindow("StudioTest", "", WS_CHILD | WS_VISIBLE, 100, 50, 40, 30, main, nullptr, nullptr, nullptr);
  HDC dc = GetDC(child);
  // Reaches past the child on all four sides, so only clipping can hold the fill to x 100 to 139
  // and y 50 to 79. Client -10 would be screen column 90.
  RECT big{-10, -10, 100, 100};
  FillRect(dc, &big, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(child, dc);
  EXPECT_EQ(CaptureScreenPixel(100, 50), RGB(255, 255, 255));
  EXPECT_EQ(CaptureScreenPixel(139, 79), RGB(255, 255, 255));
  EXPECT_EQ(CaptureScreenPixel(140, 79), RGB(0, 0, 0));
  EXPECT_EQ(CaptureScreenPixel(99, 50), RGB(0, 0, 0));
}

TEST_F(GdiTest, MasksDrawABitmapWithItsKeyColourTransparent) {
  for (int depth : {8, 16, 32}) {
    SCOPED_TRACE(depth);
    Configure(depth);
    HDC dc = GetDC(main);
    // Blue differs from both colours of the picture, so a key pixel drawn by mistake, or a picture
    // pixel left out, shows up.
    HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
    RECT all{0, 0, 320, 240};
    FillRect(dc, &all, blue);
    // A 4 x 2 picture: black (the key) on the left half, white on the right.
    HDC mem = CreateCompatibleDC(dc);
    HBITMAP pic = CreateCompatibleBitmap(dc, 4, 2);
    HGDIOBJ old = SelectObject(mem, pic);
    RECT left{0, 0, 2, 2}, right{2, 0, 4, 2};
    FillRect(mem, &left, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
    FillRect(mem, &right, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    // A bitmap can be selected into only one DC at a time, and DrawTransparent selects this one
    // into a DC of its own.
    SelectObject(mem, old);
    DeleteDC(mem);
    DrawTransparent(dc, pic, 10, 10, RGB(0, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(10, 10), RGB(0, 0, 255));
    EXPECT_EQ(CaptureScreenPixel(11, 11), RGB(0, 0, 255));
    EXPECT_EQ(CaptureScreenPixel(12, 10), RGB(255, 255, 255));
    EXPECT_EQ(CaptureScreenPixel(13, 11), RGB(255, 255, 255));
    EXPECT_EQ(CaptureScreenPixel(14, 11), RGB(0, 0, 255));
    DeleteObject(pic);
    DeleteObject(blue);
    ReleaseDC(main, dc);
  }
}

TEST_F(GdiTest, PatternBrushTilesFromTheScreenOrigin) {
  HDC dc = GetDC(main);
  // The top bit is the leftmost pixel: 0x80 gives 1 0 and 0x40 gives 0 1; the byte after each
  // fills up the word.
  uint8_t bits[4] = {0x80, 0, 0x40, 0};  // 1 0 / 0 1, rows word-aligned
  HBITMAP checker = CreateBitmap(2, 2, 1, 1, bits);
  HBRUSH brush = CreatePatternBrush(checker);
  DeleteObject(checker);             // the brush keeps its own copy
  SetTextColor(dc, RGB(255, 0, 0));  // 0 bits
  SetBkColor(dc, RGB(0, 255, 0));    // 1 bits
  RECT r{5, 5, 9, 9};
  FillRect(dc, &r, brush);
  EXPECT_EQ(CaptureScreenPixel(5, 5), RGB(0, 255, 0));  // odd x, odd y: pattern (1, 1) = 1
  EXPECT_EQ(CaptureScreenPixel(6, 5), RGB(255, 0, 0));
  EXPECT_EQ(CaptureScreenPixel(6, 6), RGB(0, 255, 0));  // (0, 0) = 1
  EXPECT_EQ(CaptureScreenPixel(7, 6), RGB(255, 0, 0));
  DeleteObject(brush);
  ReleaseDC(main, dc);
}

// An 8-bit packed DIB, 3 x 2, bottom-up: stored rows are the bottom row first.
std::vector<uint8_t> PackedDib8() {
  // 40 bytes of header, 4 colours of 4 bytes, then 2 rows of 3 pixels padded to 4 bytes: 64 in
  // all, with the pixels starting at 56.
  std::vector<uint8_t> dib(40 + 4 * 4 + 2 * 4, 0);
  // The positive height, 2, is what makes the rows bottom-up; the 4 near the end is the number of
  // colours in the table.
  BITMAPINFOHEADER h{40, 3, 2, 1, 8, BI_RGB, 0, 0, 0, 4, 0};
  std::memcpy(dib.data(), &h, 40);
  // The members of RGBQUAD run blue, green, red, so {0, 0, 255, 0} is red.
  const RGBQUAD colors[4] = {
      {0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 0, 0, 0}};  // black red green blue
  std::memcpy(dib.data() + 40, colors, sizeof colors);
  uint8_t* bits = dib.data() + 56;
  bits[0] = 1, bits[1] = 1, bits[2] = 1;  // bottom row: red
  bits[4] = 2, bits[5] = 3, bits[6] = 2;  // top row: green blue green
  return dib;
}

TEST_F(GdiTest, PackedDibsDrawTheRightWayUp) {
  for (int depth : {8, 16, 24, 32}) {
    SCOPED_TRACE(depth);
    Configure(depth);
    std::vector<uint8_t> dib = PackedDib8();
    // Points into `dib`, which has to stay alive and unresized while `info` is used.
    auto* info = reinterpret_cast<const BITMAPINFO*>(dib.data());
    HDC dc = GetDC(main);
    // The result is the number of rows read from the DIB, here both.
    EXPECT_EQ(StretchDIBits(dc, 10, 10, 3, 2, 0, 0, 3, 2, dib.data() + 56, info, DIB_RGB_COLORS, SRCCOPY), 2);
    EXPECT_EQ(CaptureScreenPixel(10, 10), RGB(0, 255, 0));
    EXPECT_EQ(CaptureScreenPixel(11, 10), RGB(0, 0, 255));
    EXPECT_EQ(CaptureScreenPixel(12, 11), RGB(255, 0, 0));
    // Doubled.
    StretchDIBits(dc, 50, 50, 6, 4, 0, 0, 3, 2, dib.data() + 56, info, DIB_RGB_COLORS, SRCCOPY);
    // Each source pixel covers 2 x 2 here: column (53 - 50) / 2 = 1 and row (51 - 50) / 2 = 0 give
    // the blue one. One line lower, row (52 - 50) / 2 = 1 is the red bottom row.
    EXPECT_EQ(CaptureScreenPixel(53, 51), RGB(0, 0, 255));
    EXPECT_EQ(CaptureScreenPixel(53, 52), RGB(255, 0, 0));
    // Only the bottom row, from the bottom-left origin.
    EXPECT_EQ(SetDIBitsToDevice(dc, 100, 100, 3, 1, 0, 0, 0, 2, dib.data() + 56, info, DIB_RGB_COLORS), 2);
    EXPECT_EQ(CaptureScreenPixel(100, 100), RGB(255, 0, 0));
    EXPECT_EQ(CaptureScreenPixel(100, 101), RGB(0, 0, 0));
    // A device bitmap made from it, blitted from a memory DC.
    HBITMAP bm = CreateDIBitmap(dc, &info->bmiHeader, CBM_INIT, dib.data() + 56, info, DIB_RGB_COLORS);
    ASSERT_NE(bm, nullptr);
    BITMAP desc;
    ASSERT_EQ(GetObject(bm, sizeof desc, &desc), static_cast<int>(sizeof desc));
    EXPECT_EQ(desc.bmWidth, 3);
    // The bitmap takes the depth of the screen, not the 8 bits of the DIB it was made from.
    EXPECT_EQ(desc.bmBitsPixel, depth);
    HDC mem = CreateCompatibleDC(dc);
    HGDIOBJ old = SelectObject(mem, bm);
    BitBlt(dc, 200, 200, 3, 2, mem, 0, 0, SRCCOPY);
    EXPECT_EQ(CaptureScreenPixel(201, 200), RGB(0, 0, 255));
    EXPECT_EQ(CaptureScreenPixel(201, 201), RGB(255, 0, 0));
    EXPECT_FALSE(DeleteObject(bm));  // still selected
    SelectObject(mem, old);
    EXPECT_TRUE(DeleteObject(bm));
    DeleteDC(mem);
    ReleaseDC(main, dc);
  }
}

TEST_F(GdiTest, RealisedPaletteBecomesTheScreensOnEightBit) {
  Configure(8);
  // LOGPALETTE already holds one entry, so room for 255 more makes 256.
  std::vector<uint8_t> buf(sizeof(LOGPALETTE) + 255 * sizeof(PALETTEENTRY));
  auto* lp = reinterpret_cast<LOGPALETTE*>(buf.data());
  lp->palVersion = 0x300;
  lp->palNumEntries = 256;
  for (int i = 0; i < 256; ++i)
    lp->palPalEntry[i] = PALETTEENTRY{static_cast<BYTE>(i), 100, 0, PC_NOCOLLAPSE};
  HPALETTE pal = CreatePalette(lp);
  HDC dc = GetDC(main);
  SelectPalette(dc, pal, FALSE);
  // 256 entries less the 20 static system colours leave 236 that can be set. PC_NOCOLLAPSE asks
  // for a slot of its own for each colour instead of a match with one already there.
  EXPECT_EQ(RealizePalette(dc), 236u);
  PALETTEENTRY screen[256];
  plivex_display::GetScreenPalette(screen);
  EXPECT_EQ(screen[100].peRed, 100);
  EXPECT_EQ(screen[100].peGreen, 100);
  EXPECT_EQ(screen[255].peRed, 255);  // the static colours stay
  EXPECT_EQ(screen[255].peGreen, 255);
  // Drawing in a colour of the palette uses its index exactly.
  SetPixel(dc, 3, 3, RGB(150, 100, 0));
  // RGB(150, 100, 0) is entry 150 of the ramp; a colour matched to a near neighbour would read
  // back differently.
  EXPECT_EQ(CaptureScreenPixel(3, 3), RGB(150, 100, 0));
  ReleaseDC(main, dc);
  DeleteObject(pal);

  Configure(32);
  // `lp` still points into `buf`, so the same description can make a second palette.
  HPALETTE again = CreatePalette(lp);
  dc = GetDC(main);
  SelectPalette(dc, again, FALSE);
  EXPECT_EQ(RealizePalette(dc), 0u);  // no palette on a true-colour screen
  ReleaseDC(main, dc);
  DeleteObject(again);
}

TEST_F(GdiTest, DefaultPaintingErasesWithTheClassBrushAndFramesBorderedWindows) {
  WNDCLASSA wc{};
  wc.lpszClassName = "Painted";
  wc.lpfnWndProc = DefWindowProc;
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  RegisterClass(&wc);
  HDC dc = GetDC(main);
  HBRUSH blue = CreateSolidBrush(RGB(0, 0, 255));
  RECT all{0, 0, 320, 240};
  FillRect(dc, &all, blue);
  ReleaseDC(main, dc);
  DeleteObject(blue);
  // The window spans 20 to 49 both ways, and its one-pixel border leaves 21 to 48 as client area.
  HWND child = CreateWindow("Painted", "", WS_CHILD | WS_VISIBLE | WS_BORDER, 20, 20, 30, 30, main, nullptr,
                            nullptr, nullptr);
  // Erasing and framing happen while the waiting messages are dispatched, so the pixels are read
  // only after the queue is empty.
  MSG m;
  while (PeekMessage(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&m);
  EXPECT_EQ(CaptureScreenPixel(20, 20), RGB(0, 0, 0));  // the frame
  EXPECT_EQ(CaptureScreenPixel(49, 35), RGB(0, 0, 0));
  EXPECT_EQ(CaptureScreenPixel(21, 21), RGB(255, 255, 255));  // the erased client area
  EXPECT_EQ(CaptureScreenPixel(48, 48), RGB(255, 255, 255));
  EXPECT_EQ(CaptureScreenPixel(19, 19), RGB(0, 0, 255));
  // Default handling of WM_PAINT validates the window; if it did not, a paint message would be
  // found here again and again.
  EXPECT_FALSE(PeekMessage(&m, nullptr, WM_PAINT, WM_PAINT, PM_NOREMOVE));
  (void)child;
}

TEST_F(GdiTest, PopupsDrawOnTheirOwnLayerAboveTheFramebuffer) {
  IDirectDraw* dd = nullptr;
  DirectDrawCreate(nullptr, &dd, nullptr);
  DDSURFACEDESC d{};
  d.dwSize = sizeof d;
  d.dwFlags = DDSD_CAPS;
  d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
  IDirectDrawSurface* primary = nullptr;
  ASSERT_EQ(dd->CreateSurface(&d, &primary, nullptr), DD_OK);

  HWND popup = CreateWindow("StudioTest", "plivex_bubble", WS_POPUP | WS_VISIBLE, 50, 50, 40, 20, main,
                            nullptr, nullptr, nullptr);
  HDC dc = GetDC(popup);
  RECT r{0, 0, 40, 20};
  HBRUSH green = CreateSolidBrush(RGB(0, 200, 0));
  FillRect(dc, &r, green);
  ReleaseDC(popup, dc);
  EXPECT_EQ(CaptureScreenPixel(60, 60), RGB(0, 200, 0));

  // The studio keeps blitting underneath (the preview's meters); the popup stays on top.
  DDBLTFX fx{};
  fx.dwSize = sizeof fx;
  // A raw pixel value, not a COLORREF: on this 32-bit screen 0xFF0000 is red, while as a COLORREF
  // it would be blue.
  fx.dwFillColor = 0xFF0000;
  // With no rectangle given the fill covers the whole primary surface, the part under the popup
  // included.
  ASSERT_EQ(primary->Blt(nullptr, nullptr, nullptr, DDBLT_COLORFILL, &fx), DD_OK);
  EXPECT_EQ(CaptureScreenPixel(60, 60), RGB(0, 200, 0));
  EXPECT_EQ(CaptureScreenPixel(40, 40), RGB(255, 0, 0));
  ShowWindow(popup, SW_HIDE);
  EXPECT_EQ(CaptureScreenPixel(60, 60), RGB(255, 0, 0));
  // Nothing is painted after this, so the green found at the new place shows that the popup's
  // layer keeps its picture while hidden and moved.
  ShowWindow(popup, SW_SHOWNA);
  MoveWindow(popup, 100, 100, 40, 20, FALSE);
  EXPECT_EQ(CaptureScreenPixel(110, 110), RGB(0, 200, 0));
  DestroyWindow(popup);
  EXPECT_EQ(CaptureScreenPixel(110, 110), RGB(255, 0, 0));

  // The layer above everything, for dialogs drawn by other means, blends by its alpha.
  SDL_Surface* top = plivex_display::GetTopLayer();
  ASSERT_NE(top, nullptr);
  // The pitch is in bytes, so it is divided by 4 to index 32-bit pixels: row 5, column 5.
  static_cast<uint32_t*>(top->pixels)[5 * top->pitch / 4 + 5] = 0x800000FFu;  // half-covering blue
  plivex_display::MarkScreenChanged();
  // Alpha 0x80 is 128 of 255: red keeps 255 * 127 / 255 = 127 and blue adds 255 * 128 / 255 = 128.
  EXPECT_EQ(CaptureScreenPixel(5, 5), RGB(127, 0, 128));
  SDL_FillRect(top, nullptr, 0);
  EXPECT_EQ(CaptureScreenPixel(5, 5), RGB(255, 0, 0));
  DeleteObject(green);
  primary->Release();
  dd->Release();
}

TEST_F(GdiTest, ScreenWritesToABmpFile) {
  HDC dc = GetDC(main);
  SetPixel(dc, 0, 0, RGB(10, 20, 30));
  SetPixel(dc, 319, 239, RGB(200, 100, 50));
  ReleaseDC(main, dc);
  auto path = plivex_test::DataRoot() / "screen.bmp";
  ASSERT_TRUE(plivex_display::SaveScreenBmp(path.string()));
  std::vector<uint8_t> bytes = plivex_test::ReadBytes(path);
  // 14 bytes of file header and 40 of info header, then 240 rows of 960 bytes; 960 is a multiple
  // of 4, so the rows need no padding.
  ASSERT_EQ(bytes.size(), 54u + 320u * 3u * 240u);
  plivex_display::DecodedImage img;
  ASSERT_TRUE(plivex_display::DecodeBmpFile(bytes.data(), bytes.size(), &img));
  EXPECT_EQ(img.width, 320);
  EXPECT_EQ(img.height, 240);
  // Decoded pixels hold red in the high byte and start at the top row, so RGB(10, 20, 30) reads
  // 0x0A141E although COLORREF keeps red lowest.
  EXPECT_EQ(img.pixels[0], 0x0A141Eu);
  EXPECT_EQ(img.pixels.back(), 0xC86432u);
}

TEST_F(GdiTest, BitmapFilesLoadFromWindowsPaths) {
  HDC dc = GetDC(main);
  SetPixel(dc, 0, 0, RGB(1, 2, 3));
  SetPixel(dc, 5, 7, RGB(250, 0, 9));
  ReleaseDC(main, dc);
  auto path = plivex_test::DataRoot() / "Credits.bmp";
  ASSERT_TRUE(plivex_display::SaveScreenBmp(path.string()));
  const std::string windowsPath = LinuxPathToWindows(path.string());
  HBITMAP bm =
      static_cast<HBITMAP>(LoadImageA(nullptr, windowsPath.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE));
  ASSERT_NE(bm, nullptr);
  BITMAP desc;
  GetObject(bm, sizeof desc, &desc);
  EXPECT_EQ(desc.bmWidth, 320);
  EXPECT_EQ(desc.bmHeight, 240);
  dc = GetDC(main);
  HDC mem = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(mem, bm);
  // Read from the memory DC, so this checks the loaded bitmap and not what the screen still shows.
  EXPECT_EQ(GetPixel(mem, 5, 7), RGB(250, 0, 9));
  EXPECT_EQ(GetPixel(mem, 0, 0), RGB(1, 2, 3));
  SelectObject(mem, old);
  DeleteDC(mem);
  ReleaseDC(main, dc);
  DeleteObject(bm);
  EXPECT_EQ(LoadImageA(nullptr, "C:\\no such.bmp", IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE), nullptr);
}

TEST_F(GdiTest, PresentsToAnSdlWindowOffscreen) {
  HDC dc = GetDC(main);
  RECT r{0, 0, 320, 240};
  FillRect(dc, &r, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  ReleaseDC(main, dc);
  ASSERT_TRUE(plivex_display::OpenScreenWindow("Plivex Studio Demo", false));
  EXPECT_TRUE(plivex_display::PresentScreen());
  // The loops present on their own and poll the window's events.
  PostQuitMessage(0);
  EXPECT_EQ(RunAppLoop([](LONG) -> BOOL { return FALSE; }), 0);
  plivex_display::CloseScreenWindow();
  EXPECT_FALSE(plivex_display::PresentScreen());
}

// Only what drawing changed is marked and presented: the framebuffer's and a popup's clip where they
// show, nothing for memory bitmaps; popups that come, move or go mark where they were and are. After
// each step the window shows exactly the composed screen.
TEST_F(GdiTest, PresentsOnlyWhatChanged) {
  using plivex_display::PresentChangesNow;
  using plivex_display::ScreenChangedArea;
  ASSERT_TRUE(plivex_display::OpenScreenWindow("Plivex Studio Demo", false));
  ASSERT_TRUE(plivex_display::PresentScreen());
  const auto same = [](const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
  };
  const auto shows = [] {
    // An empty picture is ruled out first, so that a missing one can't pass for a match.
    const std::vector<uint32_t> shown = plivex_display::PresentedPicture();
    return !shown.empty() && shown == plivex_display::CaptureScreen();
  };
  EXPECT_TRUE(same(ScreenChangedArea(), RECT{}));
  EXPECT_FALSE(PresentChangesNow());  // nothing changed, nothing presented

  HDC screenDc = GetDC(main);
  HDC memory = CreateCompatibleDC(screenDc);
  HBITMAP bm = CreateCompatibleBitmap(screenDc, 16, 16);
  HGDIOBJ old = SelectObject(memory, bm);
  RECT all{0, 0, 16, 16};
  FillRect(memory, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(same(ScreenChangedArea(), RECT{}));

  RECT spot{10, 20, 30, 25};
  FillRect(screenDc, &spot, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  EXPECT_TRUE(same(ScreenChangedArea(), spot));
  RECT other{200, 100, 210, 140};
  FillRect(screenDc, &other, static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH)));
  // The changed area is one rectangle around both fills: left and top come from the first, right
  // and bottom from the second, with the untouched space between them included.
  EXPECT_TRUE(same(ScreenChangedArea(), (RECT{10, 20, 210, 140})));
  EXPECT_TRUE(PresentChangesNow());
  EXPECT_TRUE(same(ScreenChangedArea(), RECT{}));
  EXPECT_TRUE(shows());

  HWND popup = CreateWindow("StudioTest", "plivex_bubble", WS_POPUP | WS_VISIBLE, 50, 60, 40, 20, main,
                            nullptr, nullptr, nullptr);
  HDC dc = GetDC(popup);
  RECT inside{0, 0, 40, 20};
  FillRect(dc, &inside, static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH)));
  ReleaseDC(popup, dc);
  // Client coordinates move by the popup's origin: 0, 0, 40, 20 at (50, 60) becomes 50, 60, 90,
  // 80.
  EXPECT_TRUE(same(ScreenChangedArea(), (RECT{50, 60, 90, 80})));
  EXPECT_TRUE(PresentChangesNow());
  EXPECT_TRUE(shows());
  EXPECT_FALSE(PresentChangesNow());  // a popup that waits costs nothing
  // Both places have to be refreshed, the old one to uncover the framebuffer and the new one to
  // show the popup; comparing whole pictures catches either being missed.
  MoveWindow(popup, 150, 100, 40, 20, FALSE);
  EXPECT_TRUE(PresentChangesNow());
  EXPECT_TRUE(shows());
  DestroyWindow(popup);
  EXPECT_TRUE(PresentChangesNow());
  EXPECT_TRUE(shows());

  SelectObject(memory, old);
  DeleteObject(bm);
  DeleteDC(memory);
  ReleaseDC(main, screenDc);
  plivex_display::CloseScreenWindow();
}

// Without a display, and no headless driver asked for, the window is not opened on a driver that shows
// nothing: opening fails with SDL's reason (or, where a real driver starts, that one is used).
TEST_F(GdiTest, NoDisplayRefusesToOpenTheWindowAndSaysWhy) {
  // Removes an environment variable for the length of the test and puts it back on destruction, so
  // every way out, the skip and the failure included, leaves the environment as it was.
  struct SavedVariable {
    explicit SavedVariable(const char* name) : name(name) {
      // The text is copied before unsetenv, after which the pointer from getenv may no longer be
      // valid. `had` tells a variable set to nothing from one that was not set.
      if (const char* v = std::getenv(name)) value = v, had = true;
      unsetenv(name);
    }
    ~SavedVariable() {
      if (had) setenv(name, value.c_str(), 1);
    }
    const char* name;
    std::string value;
    bool had = false;
  };
  SavedVariable driver("SDL_VIDEODRIVER"), x11("DISPLAY"), wayland("WAYLAND_DISPLAY");
  const bool desktop = x11.had || wayland.had;  // its console may still have a display of its own
  if (plivex_display::OpenScreenWindow("Plivex Studio", false)) {
    plivex_display::CloseScreenWindow();
    if (desktop) GTEST_SKIP() << "a display driver starts here";
    FAIL() << "the window opened with no display";
  }
  EXPECT_NE(plivex_display::ScreenWindowFailure().find("x11 not available"), std::string::npos)
      << plivex_display::ScreenWindowFailure();
  EXPECT_FALSE(plivex_display::PresentScreen());
}

TEST_F(GdiTest, BmpReaderRefusesDamagedFiles) {
  // A valid 2 x 2, 24-bit picture first.
  std::vector<uint8_t> ok(54 + 16, 0);
  // BMP fields are little-endian, lowest byte first, whatever the byte order of the machine.
  auto put32 = [](std::vector<uint8_t>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
  };
  auto put16 = [](std::vector<uint8_t>& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  ok[0] = 'B', ok[1] = 'M';
  // In order: file size, offset of the pixels, info header size, width, height, planes and bits
  // per pixel.
  put32(ok, 2, 70);
  put32(ok, 10, 54);
  put32(ok, 14, 40);
  put32(ok, 18, 2);
  put32(ok, 22, 2);
  put16(ok, 26, 1);
  put16(ok, 28, 24);
  ok[54] = 0xFF;  // bottom-left pixel blue
  plivex_display::DecodedImage img;
  ASSERT_TRUE(plivex_display::DecodeBmpFile(ok.data(), ok.size(), &img));
  // Decoded rows run top down, so the first pixel stored in the file, at the bottom left, comes
  // out as index 1 * 2 + 0 = 2.
  EXPECT_EQ(img.pixels[2], 0x0000FFu);

  // One way to spoil the valid file: overwrite the field at `at`, or cut the file to `truncate`
  // bytes. A zero in `width` or `truncate` leaves that step out.
  struct Damage {
    const char* name;
    size_t at;
    uint32_t value;
    int width;  // 4 or 2 bytes
    size_t truncate;
  };
  const Damage cases[] = {
      {"bad magic", 0, 'X', 2, 0},
      {"bits offset past the end", 10, 5000, 4, 0},
      {"bits offset inside the header", 10, 20, 4, 0},
      {"header too small", 14, 20, 4, 0},
      {"header past the end", 14, 4000, 4, 0},
      {"too wide for the bits", 18, 3000, 4, 0},
      {"negative width", 18, 0xFFFFFFFE, 4, 0},
      {"zero height", 22, 0, 4, 0},
      {"huge height", 22, 0x7FFFFFFF, 4, 0},
      {"odd bit count", 28, 7, 2, 0},
      {"compressed", 30, BI_RLE8, 4, 0},
      {"colours used beyond the table", 46, 1000, 4, 0},
      {"truncated bits", 0, 0, 0, 60},
      {"truncated header", 0, 0, 0, 30},
  };
  for (const auto& c : cases) {
    // Starts from the valid file each time, so that a refusal comes from this one change.
    std::vector<uint8_t> bad = ok;
    if (c.width == 4) put32(bad, c.at, c.value);
    if (c.width == 2) put16(bad, c.at, static_cast<uint16_t>(c.value));
    if (c.truncate) bad.resize(c.truncate);
    EXPECT_FALSE(plivex_display::DecodeBmpFile(bad.data(), bad.size(), &img)) << c.name;
  }
  // An 8-bit picture whose table runs into the bits is refused too.
  std::vector<uint8_t> pal(54 + 8, 0);
  pal[0] = 'B', pal[1] = 'M';
  put32(pal, 10, 54);
  put32(pal, 14, 40);
  put32(pal, 18, 1);
  put32(pal, 22, 1);
  put16(pal, 26, 1);
  put16(pal, 28, 8);
  EXPECT_FALSE(plivex_display::DecodeBmpFile(pal.data(), pal.size(), &img));
  put32(pal, 46, 1);  // one colour: 4 bytes of table, then the bits
  // The table now takes 54 to 57 and the single padded row 58 to 61, which exactly fills the 62
  // bytes.
  put32(pal, 10, 58);
  EXPECT_TRUE(plivex_display::DecodeBmpFile(pal.data(), pal.size(), &img));
}

}  // namespace
