// The screens' side of the shell's tables: the procedure of each screen type and the calls the main
// window makes into the screens and dialogs. Each entry is the screens' own function; an entry whose
// screen is not part of the program yet stays empty.
#include "app/shell/shell.h"

void FillScreenTables() {
  ScreenProcedures& procedures = GetScreenProcedures();
  ShellScreenCalls& calls = GetShellScreenCalls();
  (void)procedures;
  (void)calls;
}
