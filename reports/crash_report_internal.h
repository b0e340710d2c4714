// Between the crash handlers and the report writer. Internal.
#ifndef BRANTOVEX_REPORTS_CRASH_REPORT_INTERNAL_H
#define BRANTOVEX_REPORTS_CRASH_REPORT_INTERNAL_H

// The report is being written from a signal handler: other modules'
// producers are left out there.
void crash_report_set_in_signal(bool on);
// 1 while a report is being written.
bool crash_report_busy();

#endif
