#pragma once
// What the host does when libmicrohttpd panics (finds itself in a state it cannot go on from): the
// file, line and reason go on standard error and into the day's host log, then the process aborts,
// as libmicrohttpd's own report would have it abort. A panic is never silent.
//
//   tarnwick-host: libmicrohttpd panic at daemon.c:5531: Failed to remove listen FD from epoll set.
//
// The host log is "LOG_HOST_%Y_%m_%d.txt" in the folder the library logs in, each line written as
// the library writes its own ("\r\n[%y-%m-%d %H:%M:%S]text\r\n").

#include <string>

// HostLogFolder: the folder the library logs in, with its trailing '/': TARNWICK_LOG_DIR, else
// Tarnwick_LOG/ beside the module folder (TARNWICK_MODULE_DIR, else the folder of `extension`).
std::string HostLogFolder(const std::string& extension);

// InstallPanicReport: from now on a panic of libmicrohttpd is reported as above, its log line in
// `logFolder` (written even when the folder was not there yet). Call before the daemon starts.
void InstallPanicReport(const std::string& logFolder);

// PanicLine: the line a panic is reported with, without "tarnwick-host: " and without a line end
// (a reason's own line end dropped). `file` and `reason` may be null.
std::string PanicLine(const char* file, unsigned line, const char* reason);
