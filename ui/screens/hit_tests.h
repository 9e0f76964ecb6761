// What lies under the mouse on each studio screen, and what a press, a drag, a release or a double
// click there means. The studio has no child controls: every hot area is the rectangle of a skin image
// at its home position plus the origin, or a panel rectangle of the screen object. Hit tests give an
// element index (kNoElement for nothing), the element's image, and bubble help its key and caption;
// the mouse functions give a virtual key, a studio code or a command number (kNoElement for nothing),
// which the screen procedures (studio_procs.h) turn into key messages or act on. The press state lives
// in the screen object (CSongUI::Mouse).
//
// Main thread only; called by the screen procedures and the recording studio.
#pragma once

#include <cstdint>

#include "platform/win/win_types.h"

class CGraphicDD;
class CSong;
class CSongUI;

inline constexpr int kNoElement = 26;

// The virtual keys of the sixteen slots' letters, by slot.
inline constexpr int kSlotKeys[16] = {'I', 'O', 'L', 0xBE, 0xBC, 'M', 'J', 'U',
                                      'E', 'R', 'F', 'V',  'C',  'X', 'S', 'W'};

// The hot rectangle of a skin image: its home position plus the origin, with its size (empty without
// the image).
RECT SkinHotRect(const CSongUI& ui, int entry);

// ---- Hit tests ----
// The slot 0-15 whose light (image set 0) holds the point, else kNoElement.
int LightAt(CSongUI& ui, int x, int y);
int RemixHitTest(CSongUI& ui, int x, int y, CGraphicDD** image);
int MainMenuHitTest(CSongUI& ui, int x, int y, CGraphicDD** image);
// Also highlights the visit-web button under the mouse with the hand cursor, and puts it back.
int CreditsHitTest(CSongUI& ui, int x, int y, CGraphicDD** image);
int RecordingHitTest(CSongUI& ui, int x, int y, CGraphicDD** image);

// ---- The remixing studio's mouse (the credits screen's forwarded) ----
int RemixMouseDown(CSongUI& ui, int x, int y, CSong* song);
int RemixMouseUp(CSongUI& ui, int x, int y, CSong* song);
// A move with the left button held: the arrow buttons drag tempo, pan, pitch or volume.
int RemixDrag(CSongUI& ui, int x, int y, CSong* song);
int RemixDoubleClick(CSongUI& ui, int x, int y, CSong* song);

int MainMenuMouseDown(CSongUI& ui, int x, int y);
int MainMenuMouseUp(CSongUI& ui, int x, int y);
int CreditsMouseDown(CSongUI& ui, int x, int y);
int CreditsMouseUp(CSongUI& ui, int x, int y);
int RecordingMouseDown(CSongUI& ui, int x, int y, CSong* song, BOOL recording);
int RecordingMouseUp(CSongUI& ui, int x, int y, CSong* song, BOOL recording);
