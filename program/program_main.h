// The program above every layer: it hands start-up the launcher and the
// reports, then runs start-up.
#pragma once

// Hands start-up the launcher and the reports (program_main does it first).
void program_attach_upper_services(void);

// The whole life of the process with the launcher and the reports in place;
// returns the exit code.
int program_main(int argc, char** argv);
