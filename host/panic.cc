/*
 * Reports a libmicrohttpd panic and then aborts the process. InstallPanicReport keeps the log
 * folder in g_logFolder and registers ReportPanic with MHD_set_panic_func. From then on,
 * ReportPanic builds its text with PanicLine, prints it on standard error, appends a time-stamped
 * entry to the day's host log and aborts. HostLogFolder finds that folder through the same folder
 * helpers the library uses.
 */
#include "host/panic.h"

#include <fcntl.h>
#include <microhttpd.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/folders.h"

namespace {

// Kept from the start, so that a panic needs nothing but the clock to write its line.
std::string g_logFolder;

void ReportPanic(void*, const char* file, unsigned int line, const char* reason) {
  // Standard error is written and flushed first, so the reason shows even when the log file cannot
  // be opened or written.
  const std::string text = PanicLine(file, line, reason);
  std::fprintf(stderr, "tarnwick-host: %s\n", text.c_str());
  std::fflush(stderr);
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  char day[16], stamp[24];
  strftime(day, sizeof day, "%Y_%m_%d", &local);
  strftime(stamp, sizeof stamp, "%y-%m-%d %H:%M:%S", &local);
  const std::string path = g_logFolder + "LOG_HOST_" + day + ".txt";
  ::mkdir(g_logFolder.c_str(), 0755);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string entry = std::string("\r\n[") + stamp + "]" + text + "\r\n";
    ssize_t written = ::write(fd, entry.data(), entry.size());
    (void)written;
    ::close(fd);
  }
  // Reached whether or not the log entry was written.
  std::abort();
}

}  // namespace

std::string HostLogFolder(const std::string& extension) {
  return LogFolderOf(ParentFolder(ModuleFolderOf(extension)));
}

void InstallPanicReport(const std::string& logFolder) {
  g_logFolder = logFolder;
  MHD_set_panic_func(&ReportPanic, nullptr);
}

std::string PanicLine(const char* file, unsigned line, const char* reason) {
  std::string why = reason != nullptr ? reason : "";
  while (!why.empty() && (why.back() == '\n' || why.back() == '\r')) why.pop_back();
  std::string text = "libmicrohttpd panic at " + std::string(file != nullptr ? file : "?") + ":" +
                     std::to_string(line);
  if (!why.empty()) text += ": " + why;
  return text;
}
