// The key map: every key of the studio's table with its press kind, the modifier flags, the slot bank
// and whether the song plays, one row a case.
#include <gtest/gtest.h>

#include <string>

#include "app/state/shell_state.h"
#include "platform/win/messages.h"
#include "services/pools.h"
#include "song/song.h"
#include "ui/screens/studio_codes.h"
#include "ui/screens/studio_procs.h"

namespace {

// One-letter names keep the key table below to narrow rows. They stand for a press, a release and
// a system press, the last being how the arrow rows express Alt.
constexpr int D = kPressDown, U = kPressUp, S = kPressSystem;

struct Row {
  int key;
  int kind;
  bool shift, ctrl, bank, playing;
  int code;
};

class KeyMap : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetSongProcessState();
    ResetStudioInputState();
    pool.ReserveMemoryPool(4 << 20);
    // The song is created while this pool is current, so every later delete of it also runs under
    // a guard on the same pool.
    CPoolGuard guard(&pool);
    song = new CSong;
    Shell().song = song;
  }
  void TearDown() override {
    {
      // The inner block ends the guard as soon as the song is gone; the shell's pointer is then
      // cleared so that it does not dangle into the next test.
      CPoolGuard guard(&pool);
      delete song;
    }
    Shell().song = nullptr;
    ResetStudioInputState();
  }
  // A fresh song in the row's state.
  void State(const Row& r) {
    {
      // The old song must be deleted before the pool is reset, as its destructor still needs that
      // memory. The shell is then pointed at the replacement, because its old pointer is dead.
      CPoolGuard guard(&pool);
      delete song;
      pool.ResetPool();
      song = new CSong;
      Shell().song = song;
    }
    ResetSongProcessState();
    // Play comes before the bank command. Every bank row in the table is also a playing row, so
    // the bank is switched on in a song already started.
    if (r.playing) song->Play(kCodePlay, 0, -1);
    if (r.bank) {
      int tick = 0;
      song->DispatchCommand(kCodeBank, kKeyDown, &tick);
    }
    // The flags are written directly instead of pressing the keys: while the song plays, Ctrl maps
    // to solo (18), so a press could not set up a row such as Shift+F1 while playing.
    GetStudioInputState().shift = r.shift;
    GetStudioInputState().ctrl = r.ctrl;
  }

  CVGlobal pool;
  CSong* song = nullptr;
};

// Names the failing row, since all rows share one expectation. The key is printed as a number, so
// 'I' shows as 73, and flags appear only when set.
std::string Describe(const Row& r) {
  return "key " + std::to_string(r.key) + " kind " + std::to_string(r.kind) + (r.shift ? " shift" : "") +
         (r.ctrl ? " ctrl" : "") + (r.bank ? " bank" : "") + (r.playing ? " playing" : "");
}

// Digits follow the keypad's layout, not their value: 8 gives slot 0, 9 gives 1, 6 gives 2, round
// to 7 giving 7. The bank adds 8, so 1 goes from 5 to 13, but the middle key 5 stays 16 in both
// banks. Shift likewise moves F1 to F8 from 34-41 to 42-49.
TEST_F(KeyMap, TheStudioKeyTable) {
  // clang-format off
  const Row rows[] = {
      // slot letters on every press kind, without the ctrl flag
      {'I', D, 0, 0, 0, 0, 0}, {'I', U, 0, 0, 0, 0, 0}, {'I', S, 0, 0, 0, 0, 0},
      {'O', D, 0, 0, 0, 0, 1}, {'L', D, 0, 0, 0, 0, 2}, {VK_OEM_PERIOD, D, 0, 0, 0, 0, 3},
      {VK_OEM_COMMA, D, 0, 0, 0, 0, 4}, {'M', D, 0, 0, 0, 0, 5}, {'J', D, 0, 0, 0, 0, 6},
      {'U', D, 0, 0, 0, 0, 7}, {'E', D, 0, 0, 0, 0, 8}, {'R', D, 0, 0, 0, 0, 9}, {'F', D, 0, 0, 0, 0, 10},
      {'V', D, 0, 0, 0, 0, 11}, {'C', D, 0, 0, 0, 0, 12}, {'X', U, 0, 0, 0, 0, 13}, {'S', D, 0, 0, 0, 0, 14},
      {'W', D, 0, 0, 0, 1, 15},
      // with the ctrl flag: the Ctrl commands on key down only, other slot letters nothing
      {'I', D, 0, 1, 0, 0, 63}, {'I', U, 0, 1, 0, 0, 26}, {'L', D, 0, 1, 0, 0, 26}, {'E', D, 0, 1, 0, 0, 26},
      {'O', D, 0, 1, 0, 0, 32771}, {'R', D, 0, 1, 0, 0, 77}, {'S', D, 0, 1, 0, 0, 32772},
      {'F', D, 0, 1, 0, 0, 32773}, {'V', D, 0, 1, 0, 0, 65}, {'C', D, 0, 1, 0, 0, 64}, {'X', D, 0, 1, 0, 0, 66},
      {'W', D, 0, 1, 0, 0, 32774}, {'N', D, 0, 1, 0, 0, 59}, {'A', D, 0, 1, 0, 0, 62}, {'D', D, 0, 1, 0, 0, 67},
      {'Z', D, 0, 1, 0, 0, 68}, {'Q', D, 0, 1, 0, 0, 69}, {'P', D, 0, 1, 0, 0, 74}, {'B', D, 0, 1, 0, 0, 99},
      {'T', D, 0, 1, 0, 0, 32769}, {'N', U, 0, 1, 0, 0, 26}, {'N', D, 0, 0, 0, 0, 26},
      // digits and the keypad, with and without the bank
      {'1', D, 0, 0, 0, 0, 5}, {'2', U, 0, 0, 0, 0, 4}, {'3', D, 0, 0, 0, 0, 3}, {'4', D, 0, 0, 0, 0, 6},
      {'5', D, 0, 0, 0, 0, 16}, {'6', D, 0, 0, 0, 0, 2}, {'7', D, 0, 0, 0, 0, 7}, {'8', D, 0, 0, 0, 0, 0},
      {'9', S, 0, 0, 0, 0, 1}, {VK_NUMPAD1, D, 0, 0, 0, 0, 5}, {VK_NUMPAD9, D, 0, 0, 0, 0, 1},
      {'1', D, 0, 0, 1, 1, 13}, {'2', D, 0, 0, 1, 1, 12}, {'3', D, 0, 0, 1, 1, 11}, {'4', D, 0, 0, 1, 1, 14},
      {'5', D, 0, 0, 1, 1, 16}, {'6', D, 0, 0, 1, 1, 10}, {'7', D, 0, 0, 1, 1, 15}, {'8', D, 0, 0, 1, 1, 8},
      {VK_NUMPAD9, U, 0, 0, 1, 1, 9}, {VK_NUMPAD5, U, 0, 0, 0, 0, 16},
      {'8', D, 1, 0, 0, 0, 19}, {VK_NUMPAD8, D, 1, 0, 0, 0, 19},
      // lock, solo, FX, bank on any press kind
      {VK_SPACE, D, 0, 0, 0, 1, 17}, {VK_SPACE, U, 0, 0, 0, 1, 17}, {VK_ADD, S, 0, 0, 0, 1, 17},
      {VK_SUBTRACT, U, 0, 0, 0, 1, 18}, {'0', D, 0, 0, 0, 1, 19}, {VK_TAB, U, 0, 0, 0, 1, 19},
      {VK_MULTIPLY, D, 0, 0, 0, 1, 19}, {VK_DIVIDE, D, 0, 0, 0, 1, 20},
      // Ctrl and Shift: flags while stopped, solo while playing
      {VK_CONTROL, D, 0, 0, 0, 0, 26}, {VK_CONTROL, D, 0, 0, 0, 1, 18}, {VK_CONTROL, U, 0, 0, 0, 1, 18},
      {VK_SHIFT, D, 0, 0, 0, 0, 26}, {VK_SHIFT, U, 1, 0, 0, 0, 26},
      // key down only
      {VK_RETURN, D, 0, 0, 0, 0, 21}, {VK_RETURN, U, 0, 0, 0, 0, 26}, {VK_ESCAPE, D, 0, 0, 0, 1, 22},
      {VK_ESCAPE, U, 0, 0, 0, 1, 26}, {VK_PRIOR, D, 0, 0, 0, 0, 89}, {VK_NEXT, D, 0, 0, 0, 0, 90},
      {VK_DELETE, D, 0, 0, 0, 0, 93}, {VK_INSERT, D, 0, 0, 0, 0, 94}, {VK_INSERT, U, 0, 0, 0, 0, 26},
      {VK_BACK, D, 0, 0, 0, 0, 69}, {'Y', D, 0, 0, 0, 0, 99}, {'Y', U, 0, 0, 0, 0, 26},
      {VK_F1, D, 0, 0, 0, 1, 34}, {VK_F8, D, 0, 0, 0, 1, 41}, {VK_F1, D, 1, 0, 0, 1, 42},
      {VK_F8, D, 1, 0, 0, 1, 49}, {VK_F3, U, 0, 0, 0, 1, 26}, {VK_OEM_3, D, 0, 0, 0, 1, 82},
      {VK_OEM_3, U, 0, 0, 0, 1, 26}, {VK_OEM_2, D, 1, 0, 0, 0, 29}, {VK_OEM_2, U, 1, 0, 0, 0, 26},
      {VK_OEM_2, D, 0, 0, 0, 0, 26},
      // help on any press kind (it acts at key up)
      {'H', D, 0, 0, 0, 0, 29}, {'H', U, 0, 0, 0, 0, 29}, {VK_HELP, U, 0, 0, 0, 0, 29},
      // arrows: plain, with Alt, and nothing on release
      {VK_LEFT, D, 0, 0, 0, 0, 83}, {VK_LEFT, S, 0, 0, 0, 0, 84}, {VK_LEFT, U, 0, 0, 0, 0, 26},
      {VK_RIGHT, D, 0, 0, 0, 1, 85}, {VK_RIGHT, S, 0, 0, 0, 1, 86}, {VK_UP, D, 0, 0, 0, 0, 24},
      {VK_UP, S, 0, 0, 0, 0, 87}, {VK_DOWN, D, 0, 0, 0, 0, 25}, {VK_DOWN, S, 0, 0, 0, 0, 88},
      {VK_DOWN, U, 0, 0, 0, 0, 26},
      // commands
      {32777, D, 0, 0, 0, 0, 63}, {32778, D, 0, 0, 0, 0, 67}, {32779, D, 0, 0, 0, 0, 85},
      {32780, D, 0, 0, 0, 0, 83}, {32781, U, 0, 0, 0, 0, 85}, {32782, D, 0, 0, 0, 0, 83},
      {32783, D, 0, 0, 0, 0, 24}, {32784, D, 0, 0, 0, 0, 25}, {32785, D, 0, 0, 0, 0, 24},
      {32786, D, 0, 0, 0, 0, 25}, {32788, D, 0, 0, 0, 1, 22}, {32775, U, 0, 0, 0, 0, 32775},
      {32787, U, 0, 0, 0, 0, 32787}, {32790, D, 0, 0, 0, 0, 26}, {32771, D, 0, 0, 0, 0, 26},
      // keys without a meaning
      {'G', D, 0, 0, 0, 0, 26}, {'K', D, 0, 0, 0, 0, 26}, {VK_F9, D, 0, 0, 0, 0, 26},
      {VK_OEM_MINUS, D, 0, 0, 0, 0, 26}, {VK_CLEAR, D, 0, 0, 0, 0, 26}, {0, D, 0, 0, 0, 0, 26},
      {VK_NUMLOCK, D, 0, 0, 0, 0, 26},
  };
  // clang-format on
  for (const Row& r : rows) {
    State(r);
    EXPECT_EQ(MapStudioKey(r.key, r.kind), r.code) << Describe(r);
    // Mapping a key can itself change the input state, as Ctrl down does on a stopped song, so it
    // is cleared before the next row.
    ResetStudioInputState();
  }
}

// Relies on the stopped song from SetUp, because modifiers set flags only while nothing plays. The
// reference sees each change as it is made.
TEST_F(KeyMap, TheModifierFlagsFollowTheirKeys) {
  StudioInputState& s = GetStudioInputState();
  MapStudioKey(VK_SHIFT, D);
  EXPECT_TRUE(s.shift);
  MapStudioKey(VK_SHIFT, U);
  EXPECT_FALSE(s.shift);
  MapStudioKey(VK_CONTROL, D);
  EXPECT_TRUE(s.ctrl);
  EXPECT_EQ(MapStudioKey('I', D), 63);
  MapStudioKey(VK_CONTROL, U);
  EXPECT_FALSE(s.ctrl);
  EXPECT_EQ(MapStudioKey('I', D), 0);

  // Shift+"=" is a lock key, and so is its release, once.
  MapStudioKey(VK_SHIFT, D);
  // The press is remembered: Shift goes up first, yet the release of "=" still gives 17, so the
  // lock's press gets its matching release. That uses up the memory, and the second release gives
  // 26, as does a press without Shift.
  EXPECT_EQ(MapStudioKey(VK_OEM_PLUS, D), 17);
  MapStudioKey(VK_SHIFT, U);
  EXPECT_EQ(MapStudioKey(VK_OEM_PLUS, U), 17);
  EXPECT_EQ(MapStudioKey(VK_OEM_PLUS, U), 26);
  EXPECT_EQ(MapStudioKey(VK_OEM_PLUS, D), 26);
}

// Y is reversed here: with a song it gives 99 on the press and 26 on the release, without one the
// other way round.
TEST_F(KeyMap, WithoutASongOnlyTheReleaseOfYMeansAnything) {
  // TearDown deletes through the fixture's own pointer, so clearing the shell's leaks nothing.
  CSong* kept = song;
  Shell().song = nullptr;
  for (int key : {int{'I'}, int{'Y'}, VK_RETURN, VK_SPACE, 32787, VK_CONTROL})
    EXPECT_EQ(MapStudioKey(key, D), 26) << key;
  EXPECT_EQ(MapStudioKey('Y', U), 99);
  EXPECT_EQ(MapStudioKey('I', U), 26);
  // A Ctrl press without a song must not leave the flag set, or later letters would be read as
  // Ctrl commands.
  MapStudioKey(VK_CONTROL, D);
  EXPECT_FALSE(GetStudioInputState().ctrl);
  Shell().song = kept;
}

TEST_F(KeyMap, NumLockIsSwitchedBackOnWhenThePreferenceSaysSo) {
  BYTE keys[256];
  ASSERT_TRUE(GetKeyboardState(keys));
  // Bit 0 of a key's state is its toggle, the high bit says whether it is held. Only the toggle is
  // cleared, and the other keys keep the state just read.
  keys[VK_NUMLOCK] &= static_cast<BYTE>(~1);
  SetKeyboardState(keys);
  song->GetPreferences().numLock = 0;
  // The returned code is 26 with either preference, so the toggle bit read back is what tells the
  // two cases apart.
  EXPECT_EQ(MapStudioKey(VK_NUMLOCK, D), 26);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 0);
  song->GetPreferences().numLock = 1;
  EXPECT_EQ(MapStudioKey(VK_NUMLOCK, D), 26);
  EXPECT_EQ(GetKeyState(VK_NUMLOCK) & 1, 1);
}

TEST(SlotKeys, TheSixteenLettersAndNothingElse) {
  int count = 0;
  // The total and the list below work together: sixteen distinct keys are each accepted and only
  // sixteen are accepted in all, so no other key code under 256 can be a slot key.
  for (int vk = 0; vk < 256; ++vk) count += IsSlotKey(vk) ? 1 : 0;
  EXPECT_EQ(count, 16);
  for (int vk : {int{'C'}, int{'E'}, int{'F'}, int{'I'}, int{'J'}, int{'L'}, int{'M'}, int{'O'}, int{'R'},
                 int{'S'}, int{'U'}, int{'V'}, int{'W'}, int{'X'}, VK_OEM_COMMA, VK_OEM_PERIOD})
    EXPECT_TRUE(IsSlotKey(vk)) << vk;
}

}  // namespace
