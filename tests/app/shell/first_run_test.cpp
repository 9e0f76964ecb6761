// The first-run help: the list phrase, the texts, the switches in the registry and the show-once chain.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "platform/widgets/answerer.h"
#include "services/messages.h"
#include "services/pools.h"
#include "services/registry_access.h"
#include "song/song.h"
#include "ui/screens/studio_codes.h"
#include "ui/screens/studio_procs.h"
#include "ui/skin/skin_table.h"

namespace {

using plivex_widgets::Answerer;
using plivex_widgets::DialogDriver;

// The counter goes in by reference and rises once per item; the fourth item is the one that gets a
// line break and five spaces before it. In this raw list the items are still separated by '~'.
TEST(FirstRunList, JoinsItemsWithCommasAndOr) {
  CString list;
  int counter = 0;
  for (const char* item : {"A", "B", "C", "D"}) AppendListItem(list, item, counter);
  EXPECT_EQ(std::string(list.c_str()), "A~ B~ C~ \n     D");
  EXPECT_EQ(counter, 4);
}

class FirstRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetShellState();
    ResetShellModule();
    ResetMessagesState();
    SetProductTitle(Shell().productTitle);
    // Unattended answering is a global setting, turned off here so that the tests' own Answerer
    // handles the dialogs; TearDown must turn it back on for the tests that follow.
    plivex_widgets::SetUnattendedAnswers(false);
  }
  void TearDown() override {
    ResetShellModule();
    plivex_widgets::SetUnattendedAnswers(true);
  }
};

TEST_F(FirstRun, TextsNameTheOneExportFormatAndTheBrand) {
  PrepareFirstRunTexts();
  FirstRunHelp& h = GetFirstRunHelp();
  const std::string tips = h.tipsText.c_str();
  EXPECT_NE(tips.find("To export an Ogg Opus file,"), std::string::npos) << tips;
  EXPECT_NE(std::string(h.exportHint.c_str()).find("to an Ogg Opus file."), std::string::npos);
  EXPECT_NE(std::string(h.welcomeText.c_str())
                .find("Welcome to the Remixing Studio!\n\nTo help you get started, the "
                      "Plivex Studio Demo comes"),
            std::string::npos);
  EXPECT_EQ(std::string(h.howToText.c_str()).rfind("To Play Sounds:", 0), 0u);
  // The texts are built when PrepareFirstRunTexts runs, so the new registry value shows only after
  // the second call, which refills the same object that h refers to.
  WriteAppRegistryString("OEM", "Q*Crate", "Crates");
  PrepareFirstRunTexts();
  EXPECT_NE(std::string(h.welcomeText.c_str()).find("Q*Crates are special"), std::string::npos);
}

// The how-to and the tips name the keys as the studio maps them and the buttons where they are.
TEST_F(FirstRun, TextsNameTheKeysAndButtonsAsTheStudioHasThem) {
  PrepareFirstRunTexts();
  const FirstRunHelp& h = GetFirstRunHelp();
  const std::string howTo = h.howToText.c_str();
  const std::string tips = h.tipsText.c_str();
  // The key map answers for a song.
  CVGlobal pool;
  ASSERT_EQ(pool.ReserveMemoryPool(kNewMixPoolSize), 1);
  CSong* song = nullptr;
  {
    // The song is created and deleted under a guard on the same pool, and the pool is declared
    // first so that it outlives the song.
    CPoolGuard guard(&pool);
    song = new CSong;
  }
  Shell().song = song;
  EXPECT_NE(howTo.find("press Esc to stop"), std::string::npos) << howTo;
  EXPECT_EQ(MapStudioKey(VK_ESCAPE, kPressDown), kStudioStop);
  EXPECT_EQ(howTo.find("Enter again"), std::string::npos) << howTo;
  EXPECT_NE(howTo.find("plays while its key is held"), std::string::npos) << howTo;
  EXPECT_NE(howTo.find("Hold the spacebar as you press"), std::string::npos) << howTo;
  EXPECT_NE(tips.find("hold the spacebar as you press"), std::string::npos) << tips;
  EXPECT_EQ(MapStudioKey(VK_SPACE, kPressDown), kStudioLock);
  EXPECT_NE(howTo.find("'REC' button"), std::string::npos) << howTo;
  // Cleared before the delete so that Shell() does not keep a pointer to a dead song.
  Shell().song = nullptr;
  {
    CPoolGuard guard(&pool);
    delete song;
  }
  // The '?' button sits in the upper right of the 640 x 480 studio.
  EXPECT_NE(tips.find("'?' help button on the upper\n     right side"), std::string::npos) << tips;
  const SkinEntry* help = FindSkinEntry(kSkinHelpOff);
  ASSERT_NE(help, nullptr);
  // 320 and 240 are the middle of the studio: the button's left edge must lie in the right half
  // and its bottom edge in the upper half.
  EXPECT_GT(help->x, 320);
  EXPECT_LT(help->y + help->height, 240);
}

// The stored text is read as a number, not compared as text: "01" gives 1, "2" gives 0, and a
// missing value counts as 1.
TEST_F(FirstRun, SwitchesReadAsOnlyExactlyOneAndAreWrittenBack) {
  const struct {
    const char* stored;
    int16_t read;
  } cases[] = {{"0", 0}, {"1", 1}, {"01", 1}, {"2", 0}, {nullptr, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored ? c.stored : "missing");
    if (c.stored)
      WriteAppRegistryString("HelpDlgs", "Tips", c.stored);
    else
      RegDeleteKeyA(HKEY_LOCAL_MACHINE, AppRegistryKeyPath("HelpDlgs").c_str());
    LoadHelpDlgFlags();
    EXPECT_EQ(GetFirstRunHelp().tipsSwitch, c.read);
  }
  GetFirstRunHelp().templateSwitch = 0;
  SaveHelpDlgFlags();
  // The "?" fallback would come back if the save had not written the value, since the null case
  // above removed the key.
  EXPECT_EQ(ReadAppRegistryString("HelpDlgs", "OpenMixTemplate", "?"), CString("0"));
  EXPECT_EQ(ReadAppRegistryString("HelpDlgs", "Export", "?"), CString("1"));
}

// One answer of the chain: which dialog, the button and whether the box is ticked.
struct Step {
  int templateId;
  int button;
  bool tick;
};

// The last three fields are the switches expected after the run; a ticked box turns its own
// dialog's switch to 0. Empty steps mean that no dialog may open.
struct ChainCase {
  const char* name;
  bool mixGiven;
  int16_t templateSwitch;
  int opened;  // what opening a template gives
  std::vector<Step> steps;
  int16_t templateAfter;
  int16_t howToAfter;
  int16_t tipsAfter;
};

TEST_F(FirstRun, ChainRunsOnceByTheSwitchesAndTheAnswers) {
  // In "offer taken" the opener gives 1, so how-to and tips follow, and the tick on the third
  // dialog leaves tipsAfter at 0. A declined offer or an opener giving 0 ends the chain there. A
  // given mix skips the offer, while a template switch of 0 silences all three dialogs.
  const ChainCase cases[] = {
      {"offer taken",
       false,
       1,
       1,
       {{IDD_SHOW_ONCE_YESNO, IDOK, false},
        {IDD_SHOW_ONCE_CHOICE, IDOK, false},
        {IDD_SHOW_ONCE_CHOICE, IDOK, true}},
       1,
       1,
       0},
      {"offer declined", false, 1, 1, {{IDD_SHOW_ONCE_YESNO, IDCANCEL, false}}, 1, 1, 1},
      {"offer ticked off", false, 1, 1, {{IDD_SHOW_ONCE_YESNO, IDCANCEL, true}}, 0, 1, 1},
      {"no template opened", false, 1, 0, {{IDD_SHOW_ONCE_YESNO, IDOK, false}}, 1, 1, 1},
      {"mix given",
       true,
       1,
       1,
       {{IDD_SHOW_ONCE_CHOICE, IDOK, true}, {IDD_SHOW_ONCE_CHOICE, IDCANCEL, false}},
       1,
       0,
       1},
      {"template switch off", false, 0, 1, {}, 0, 1, 1},
      {"template switch off, mix given", true, 0, 1, {}, 0, 1, 1},
  };
  for (const ChainCase& c : cases) {
    SCOPED_TRACE(c.name);
    ResetShellModule();
    Shell().mixGiven = c.mixGiven ? 1 : 0;
    PrepareFirstRunTexts();
    FirstRunHelp& h = GetFirstRunHelp();
    // Only this switch is set per case; how-to and tips are expected to start at 1, even after
    // "mix given" has ended with how-to at 0.
    h.templateSwitch = c.templateSwitch;
    int openCalls = 0;
    SetMixTemplateOpener([&] {
      ++openCalls;
      return c.opened;
    });
    {
      Answerer a;
      for (const Step& s : c.steps) {
        // The step is copied into the lambda, which runs later, when StartFirstRunHelp opens the
        // dialog.
        a.Dialog(static_cast<UINT>(s.templateId), [s](DialogDriver& d) {
          if (s.tick) d.SetCheck(IDC_SHOW_ONCE_DONT_SHOW, true);
          d.Click(s.button);
        });
      }
      StartFirstRunHelp();
      EXPECT_TRUE(a.Errors().empty()) << a.Errors().front();
      // Nothing left over means that each expected dialog did open; the error check above covers
      // the opposite mismatch.
      EXPECT_EQ(a.Remaining(), 0u);
    }
    EXPECT_EQ(h.templateSwitch, c.templateAfter);
    EXPECT_EQ(h.howToSwitch, c.howToAfter);
    EXPECT_EQ(h.tipsSwitch, c.tipsAfter);
    // Testing for empty first keeps steps[0] from being read in the cases without dialogs.
    const bool offered = !c.steps.empty() && c.steps[0].templateId == IDD_SHOW_ONCE_YESNO;
    EXPECT_EQ(openCalls, offered && c.steps[0].button == IDOK ? 1 : 0);
    // Once per run: a second call shows nothing.
    Answerer none;
    ShowFirstRunHelp();
    EXPECT_TRUE(none.Seen().empty());
  }
}

}  // namespace
