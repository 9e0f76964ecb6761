// For tests only: an SDL virtual joystick attached as joystick 0, moved and unplugged from the test.
#pragma once

#include <cstdint>

// Attaches a virtual stick with two axes and 32 buttons; false when SDL cannot make one.
bool AttachVirtualJoystickForTests();
// Axis 0 (X) or 1 (Y) to the SDL value -32768..32767; button i down or up. Seen at the next read.
void SetVirtualJoystickAxisForTests(int axis, int16_t value);
void SetVirtualJoystickButtonForTests(int button, bool down);
// Unplugs the virtual stick.
void DetachVirtualJoystickForTests();
