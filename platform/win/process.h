// Outside programs, started with an argument vector through posix_spawnp and never through a shell, so
// blanks, quotes or shell characters in a path stay part of the path. And the desktop's default program
// for a kind of file: `xdg-mime query default <type>`, whose .desktop file's Exec line is split into
// arguments by the desktop-entry quoting rules, again without a shell. Main thread.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/win_types.h"

// Starts argv[0] (searched in PATH when it holds no '/') with the arguments; its end is collected off
// the caller's thread. False when it could not be started.
bool SpawnProgram(const std::vector<std::string>& argv);
// The program at a Windows path (a bare name is searched in PATH), started with no arguments: the
// whole text is the path. Above 31 when started, 2 (file not found) otherwise, as WinExec answers.
UINT WinExec(const char* program, UINT show);

// The arguments of a desktop entry's Exec value: blanks separate them; a double-quoted argument keeps
// its blanks, with \" \` \$ and \\ inside it standing for the character; outside quotes a backslash
// keeps the next character. The file and URL field codes (%f %F %u %U) and the deprecated or icon codes
// (%i %c %k %d %D %n %N %v %m) are dropped, %% is a '%'. Empty when a quote is left open.
std::vector<std::string> ParseDesktopExec(std::string_view exec);
// The Exec value of the [Desktop Entry] group of a .desktop file's text; empty when there is none.
std::string DesktopEntryExec(std::string_view desktopFileText);
// The program (absolute Linux path when found in PATH, else as written) that the desktop opens files
// of the MIME type with; empty when no default is set or its entry cannot be read.
std::string DesktopDefaultProgram(const std::string& mimeType);

// Tests: the spawner and the xdg-mime query replaced (empty functions: the real ones again).
void SetProgramSpawnerForTests(std::function<bool(const std::vector<std::string>& argv)> spawner);
void SetMimeDefaultQueryForTests(std::function<std::string(const std::string& mimeType)> query);
