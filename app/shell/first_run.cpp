// The first-run help: the show-once chain after start-up and the texts the studio shows again later.
#include <cstdio>
#include <cstring>

#include "app/export/mix_export.h"
#include "app/shell/shell.h"
#include "app/state/shell_state.h"
#include "resources/format.h"
#include "services/files_paths.h"
#include "services/messages.h"
#include "services/registry_access.h"
#include "song/mix_file.h"

namespace {

constexpr char kHelpDlgsKey[] = "HelpDlgs";
constexpr UINT kWelcomeString = 710;
constexpr UINT kWelcomeBrandString = 711;
constexpr UINT kHowToString = 712;
constexpr UINT kTipsListString = 713;
constexpr UINT kExportListString = 714;
constexpr UINT kOrString = 850;
constexpr UINT kTipsOneString = 868;
constexpr UINT kExportOneString = 869;
constexpr UINT kArticleString = 871;

FirstRunHelp g_help;
// When set, this replaces OpenMixTemplate in the first-run chain and must likewise return zero if
// nothing was opened.
std::function<int()> g_template_opener;

// The fallback is 1, so a switch not yet in the registry counts as on and a new user gets the
// help.
int16_t ReadSwitch(const char* name) {
  const int32_t on = 1;
  return static_cast<int16_t>(ReadAppRegistryBool(kHelpDlgsKey, name, on));
}

void WriteSwitch(const char* name, int16_t value) {
  const int32_t v = value;
  WriteAppRegistryBool(kHelpDlgsKey, name, v);
}

CString Format1(UINT id, const char* argument) { return CString(FormatStringId(id, {argument}).c_str()); }

// The Mix templates are the demo mixes of the content drive: the open dialog starts there when the
// drive holds them.
int OpenMixTemplate() {
  char folder[MAX_PATH];
  std::snprintf(folder, sizeof folder, "%c:\\Plivex Technologies\\Mixes\\",
                GetFilesPathsState().contentCDDrive);
  // The browse folder changes only if the demo folder exists; otherwise the dialog starts where it
  // would have anyway.
  if (IsFolder(folder)) std::snprintf(Shell().mixBrowseFolder, MAX_PATH, "%s", folder);
  return OpenMixFile();
}

}  // namespace

FirstRunHelp& GetFirstRunHelp() { return g_help; }

void SetMixTemplateOpener(std::function<int()> opener) { g_template_opener = std::move(opener); }

// The tilde is a placeholder that PrepareFirstRunTexts replaces later, so an item must not contain
// one. Three items give "A~ B~ C"; a fourth starts on an indented new line.
void AppendListItem(CString& list, const char* item, int& counter) {
  if (counter > 0) list += "~ ";
  if (counter == 3) list += "\n     ";
  list += item;
  ++counter;
}

void PrepareFirstRunTexts() {
  FirstRunHelp& h = g_help;
  const char* title = Shell().productTitle;
  const CString brand = ReadAppRegistryString("OEM", "Q*Crate", "");
  // The brand is a second argument the text does not use.
  h.welcomeText = brand.IsEmpty() ? Format1(kWelcomeString, title) : Format1(kWelcomeBrandString, title);
  h.howToText = LoadResCString(kHowToString);

  CString list;
  int formats = 0;
  AppendListItem(list, kOpusExporterName, formats);
  std::string text = list.c_str();
  // The last tilde becomes the "or" text and earlier ones become commas, so "A~ B~ C" reads as "A,
  // B", the "or" text, then " C". A single item has no tilde and is left alone.
  const size_t last = text.rfind('~');
  if (last != std::string::npos) {
    std::string joined;
    const std::string orText = LoadResCString(kOrString).c_str();
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] != '~')
        joined += text[i];
      else
        joined += i == last ? orText : std::string(",");
    }
    text = joined;
  }
  // One format needs an article and the singular wording; the count kept by AppendListItem
  // decides.
  if (formats == 1) {
    const std::string phrase = std::string(LoadResCString(kArticleString).c_str()) + " " + text;
    h.tipsText = Format1(kTipsOneString, phrase.c_str());
    h.exportHint = Format1(kExportOneString, phrase.c_str());
  } else {
    h.tipsText = Format1(kTipsListString, text.c_str());
    h.exportHint = Format1(kExportListString, text.c_str());
  }
  LoadHelpDlgFlags();
}

void LoadHelpDlgFlags() {
  g_help.templateSwitch = ReadSwitch("OpenMixTemplate");
  g_help.howToSwitch = ReadSwitch("PlayAndRecord");
  g_help.tipsSwitch = ReadSwitch("Tips");
  g_help.exportSwitch = ReadSwitch("Export");
}

// The names must match those in LoadHelpDlgFlags, or a switch turned off would read as on at the
// next start.
void SaveHelpDlgFlags() {
  WriteSwitch("OpenMixTemplate", g_help.templateSwitch);
  WriteSwitch("PlayAndRecord", g_help.howToSwitch);
  WriteSwitch("Tips", g_help.tipsSwitch);
  WriteSwitch("Export", g_help.exportSwitch);
}

void StartFirstRunHelp() { ShowFirstRunHelp(); }

void ShowFirstRunHelp() {
  FirstRunHelp& h = g_help;
  if (!h.oncePerRun) return;
  // Cleared before any box appears, so a second call during the chain returns at once.
  h.oncePerRun = 0;
  // A cleared template switch ends the whole chain, including the two later texts. A mix already
  // given skips only the welcome and the opener.
  if (h.templateSwitch == 0) return;
  if (!Shell().mixGiven) {
    if (!ShowOnceYesNo(h.welcomeText.c_str(), h.templateSwitch)) return;
    const int opened = g_template_opener ? g_template_opener() : OpenMixTemplate();
    // Without an open mix the remaining texts are not shown, and their switches stay as they are
    // for another time.
    if (!opened) return;
  }
  if (h.howToSwitch == 1) ShowOnceChoice(h.howToText.c_str(), h.howToSwitch);
  if (h.tipsSwitch == 1) ShowOnceChoice(h.tipsText.c_str(), h.tipsSwitch);
}

// Drops the texts along with the switches and the opener, so PrepareFirstRunTexts must run again
// before anything is shown.
void ResetFirstRunHelp() {
  g_help = FirstRunHelp{};
  g_template_opener = nullptr;
}

bool ExportHintArmed() { return g_help.exportSwitch == 1; }

void ShowExportHint() {
  if (g_help.exportSwitch == 1) ShowOnceChoice(g_help.exportHint.c_str(), g_help.exportSwitch);
}

// Looks only at the two switches and not at oncePerRun, so these texts can still appear after the
// start-up chain has ended early.
void ShowOpenHints() {
  if (g_help.howToSwitch == 1) ShowOnceChoice(g_help.howToText.c_str(), g_help.howToSwitch);
  if (g_help.tipsSwitch == 1) ShowOnceChoice(g_help.tipsText.c_str(), g_help.tipsSwitch);
}
