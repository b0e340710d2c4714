// The command line: the plugin-audit mode and the one pass that fills the
// start-up record, with the spanning rule for path values.
#pragma once

#include "host/startup/startup_state.h"

// -1 when the arguments do not ask for the audit, else its exit code.
int run_plugin_audit_if_asked(int argc, char** argv);
void parse_command_line(int argc, char** argv, BrantovexV4::StartupState& state);
