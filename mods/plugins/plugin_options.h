// How the compiled-in plugins read their options: a value is read into a
// fixed buffer, and one that is absent, empty or too long for it counts as
// absent. A switch is on only for exactly "true"; a number is a whole decimal
// integer and nothing else.
#ifndef BRANTOVEX_MODS_PLUGINS_PLUGIN_OPTIONS_H
#define BRANTOVEX_MODS_PLUGINS_PLUGIN_OPTIONS_H

#include <stdint.h>

// Buffer sizes the options are read into.
constexpr uint32_t kPluginSwitchBuffer = 16;
constexpr uint32_t kPluginNumberBuffer = 32;

bool plugin_option_on(const char* package, const char* feature, const char* option);
// False when absent or not a whole decimal integer (one that overflows 64
// bits included).
bool plugin_option_number(const char* package, const char* feature, const char* option,
                          int64_t* out);
// Optional leading white space, an optional sign, decimal digits, nothing
// after them.
bool plugin_parse_number(const char* text, int64_t* out);
// A positive number for an unsigned setter argument; larger than the
// argument holds becomes its largest value, which the setter refuses.
uint32_t plugin_setter_value(int64_t value);

#endif
