/*
 * Fetches option texts into local buffers and turns them into switches or checked 64-bit numbers.
 * A failed fetch short-circuits, so the buffer is read only after it was filled.
 */
#include "mods/plugins/plugin_options.h"

#include <string.h>

#include "mods/mod_runtime.h"

bool plugin_option_on(const char* package, const char* feature, const char* option) {
    char value[kPluginSwitchBuffer];
    return psx_mod_option_value(package, feature, option, value, sizeof value) != 0 &&
           strcmp(value, "true") == 0;
}

bool plugin_parse_number(const char* text, int64_t* out) {
    const char* p = text;
    while (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\v' || *p == '\f' || *p == '\r') ++p;
    const bool negative = *p == '-';
    if (*p == '-' || *p == '+') ++p;
    // At least one digit is required, which refuses an empty text or a lone sign.
    if (*p < '0' || *p > '9') return false;
    // Accumulated as a negative number so that INT64_MIN fits.
    int64_t value = 0;
    for (; *p >= '0' && *p <= '9'; ++p) {
        const int digit = *p - '0';
        // Division truncates toward zero, so after -922337203685477580 a digit 8 still fits and 9
        // is refused.
        if (value < (INT64_MIN + digit) / 10) return false;
        value = value * 10 - digit;
    }
    if (*p != '\0') return false;
    // This magnitude has no positive counterpart, so 9223372036854775808 is accepted only with a
    // minus sign.
    if (!negative && value == INT64_MIN) return false;
    *out = negative ? value : -value;
    return true;
}

bool plugin_option_number(const char* package, const char* feature, const char* option,
                          int64_t* out) {
    char value[kPluginNumberBuffer];
    return psx_mod_option_value(package, feature, option, value, sizeof value) != 0 &&
           plugin_parse_number(value, out);
}

uint32_t plugin_setter_value(int64_t value) {
    return value > int64_t(UINT32_MAX) ? UINT32_MAX : uint32_t(value);
}
