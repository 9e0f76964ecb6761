// Inside platform/sound only.
#pragma once

void ResetDirectSoundForTests();
void ResetWaveOutForTests();
void ResetAsioForTests();
void ResetWaveInForTests();
