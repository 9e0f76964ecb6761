/*
 * Holds one shell state, built on first use; resetting assigns over it, so references stay valid.
 */
#include "app/state/shell_state.h"

ShellState& Shell() {
  static ShellState state;
  return state;
}

void ResetShellState() { Shell() = ShellState{}; }
