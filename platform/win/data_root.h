// The data root: the writable Linux folder that is drive C:. $PLIVEX_HOME when set, else
// $XDG_DATA_HOME/plivex-studio, else ~/.local/share/plivex-studio. It is created on first use.
#pragma once

#include <string>

// The folder, absolute, without a trailing '/'. Read from the environment on every call, so a test that
// points PLIVEX_HOME elsewhere is followed at once.
std::string DataRootFolder();
