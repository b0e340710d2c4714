// The SDL adapter's joystick GUID call for tests: SDL's own GUID text, or
// none at all (as for a pad SDL cannot identify) while
// g_joystick_guid_fake_blank is set.
#pragma once

extern bool g_joystick_guid_fake_blank;
