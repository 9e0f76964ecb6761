// The settings files: the preferences file (drivers folder + "Default.prf") and the engine-settings
// file (drivers folder + the preferences' engine-settings name, "Default.pfm"). Reading goes into a
// copy first, so a damaged file never leaves a half-read record; writing goes through SaveFileSafely,
// so a failed write leaves the old file whole and names its cause (strings 29, 28, 30). Everything
// runs on the main thread on the shell state's one preferences and engine-settings objects.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/framework/cstring.h"

class CPerformance;

// The preferences file into the preferences, then the engine settings, applied; the mixer is reopened.
// A missing preferences file takes the factory defaults (SetDefaultSettings); a damaged one shows
// string 35 and takes the preferences' defaults, leaving the engine settings and the mixer as they are.
void LoadSettings();
// The preferences into the preferences file, with the user's own loop-mixes setting in row 19.
// Nothing while no song exists.
void SavePreferences();
// The file at the Windows path into `settings`. A missing file leaves them as they are; a damaged one
// shows string 36 and gives them the defaults. The settings-loaded flag is set on success.
void LoadPerformanceSettings(const char* path, CPerformance& settings);
// `settings` into the file at the Windows path.
void SavePerformanceSettings(const char* path, CPerformance& settings);

// The factory defaults that LoadSettings takes when there is no preferences file: the options install
// theirs (SetDefaultSettings). Until then the preferences take their defaults and the engine-settings
// file is drivers folder + "Default.pfm", read and applied.
void SetDefaultSettingsHandler(std::function<void()> handler);

// The engine-settings path for an engine-settings name: start-up folder + "drivers\" + name. Only a
// plain file name of the folder is taken; any other name (a path, "..", too long to fit 259
// characters) gives "Default.pfm". Empty when even that does not fit.
CString EngineSettingsPath(const CString& name);
