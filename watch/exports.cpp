// Exports of libOV_Watch.so.
#include <new>
#include <string>

#include "include/i_file_monitor.h"
#include "include/i_ignore.h"
#include "watch/imp_file_monitor.h"
#include "watch/imp_ignore.h"

#define OV_WATCH_EXPORT extern "C" __attribute__((visibility("default")))

// A new monitor without folders; null when memory is short.
OV_WATCH_EXPORT IFileMonitor* create_file_monitor() { return new (std::nothrow) ImpFileMonitor(); }

// Frees the monitor; it neither stops it nor clears the caller's pointer.
OV_WATCH_EXPORT void del_file_monitor(IFileMonitor** monitor) {
  if (monitor && *monitor) delete static_cast<ImpFileMonitor*>(*monitor);
}

// A new ignore object for the path.
OV_WATCH_EXPORT IIgnore* create_ignore(std::string path) { return new (std::nothrow) ImpIgnore(path); }

OV_WATCH_EXPORT void del_ignore(IIgnore** ignore) {
  if (ignore && *ignore) delete static_cast<ImpIgnore*>(*ignore);
}
