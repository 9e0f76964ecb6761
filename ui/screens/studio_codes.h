// The studio's input vocabulary: press kinds, the studio key codes the screens act on or hand to the
// song, and the command numbers of the buttons and menus. Codes 0-15 are the sixteen slots; 26 is
// nothing.
#pragma once

// Press kinds: the second argument of MapStudioKey and the value pushed with a code.
inline constexpr int kPressDown = 25;
inline constexpr int kPressUp = 24;
inline constexpr int kPressSystem = 96;  // a key pressed with Alt

// Studio key codes.
inline constexpr int kStudioNoAction = 16;
inline constexpr int kStudioLock = 17;
inline constexpr int kStudioSolo = 18;
inline constexpr int kStudioFx = 19;
inline constexpr int kStudioBank = 20;
inline constexpr int kStudioPlay = 21;
inline constexpr int kStudioStop = 22;
inline constexpr int kStudioUp = 24;
inline constexpr int kStudioDown = 25;
inline constexpr int kStudioNothing = 26;
inline constexpr int kStudioBackToRemix = 28;  // the recording studio's Back
inline constexpr int kStudioHelp = 29;
inline constexpr int kStudioRecallFirst = 34;  // F1-F8
inline constexpr int kStudioStoreFirst = 42;   // Shift+F1-F8
inline constexpr int kStudioNewMix = 59;
inline constexpr int kStudioSelectAll = 62;
inline constexpr int kStudioLoadTrack = 63;
inline constexpr int kStudioCopy = 64;
inline constexpr int kStudioPaste = 65;
inline constexpr int kStudioCut = 66;
inline constexpr int kStudioDelete = 67;
inline constexpr int kStudioCtrlZ = 68;
inline constexpr int kStudioRedraw = 69;
inline constexpr int kStudioCtrlP = 74;
inline constexpr int kStudioRecord = 77;
inline constexpr int kStudioMasterStart = 82;
inline constexpr int kStudioLeft = 83;
inline constexpr int kStudioAltLeft = 84;
inline constexpr int kStudioRight = 85;
inline constexpr int kStudioAltRight = 86;
inline constexpr int kStudioAltUp = 87;
inline constexpr int kStudioAltDown = 88;
inline constexpr int kStudioShowVolume = 89;
inline constexpr int kStudioShowPitch = 90;
inline constexpr int kStudioQuitNow = 91;  // the credits' click
inline constexpr int kStudioOneShot = 92;
inline constexpr int kStudioShowPan = 93;
inline constexpr int kStudioShowTempo = 94;
inline constexpr int kStudioLeaveCredits = 98;
inline constexpr int kStudioClearPerformance = 99;

// Command numbers.
inline constexpr int kCmdCtrlT = 32769;
inline constexpr int kCmdOpenMix = 32771;
inline constexpr int kCmdSaveMix = 32772;
inline constexpr int kCmdOptions = 32773;
inline constexpr int kCmdCtrlW = 32774;
inline constexpr int kCmdExport = 32775;
inline constexpr int kCmdLoadTrack = 32777;
inline constexpr int kCmdCut = 32778;
inline constexpr int kCmdTempoUp = 32779;
inline constexpr int kCmdTempoDown = 32780;
inline constexpr int kCmdPanRight = 32781;
inline constexpr int kCmdPanLeft = 32782;
inline constexpr int kCmdVolumeUp = 32783;
inline constexpr int kCmdVolumeDown = 32784;
inline constexpr int kCmdPitchUp = 32785;
inline constexpr int kCmdPitchDown = 32786;
inline constexpr int kCmdPlay = 32787;
inline constexpr int kCmdStop = 32788;
inline constexpr int kCmdRemixing = 32800;
inline constexpr int kCmdRecording = 32802;
inline constexpr int kCmdQuit = 32804;
inline constexpr int kCmdMenuExport = 32805;
