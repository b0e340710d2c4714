/*
 * Defines the settings record; constinit turns any run-time initialisation into a compile error.
 */
#include "host/settings/runtime_settings_record.h"

constinit BrantovexV4::RuntimeSettings g_settings;
