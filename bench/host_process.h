#pragma once
// What the benchmarks read of the end-to-end host's process from /proc.
#include <sys/types.h>
#include <unistd.h>

#include <dirent.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace bench {

struct HostMemory {
  long rssKiB = -1;
  long hwmKiB = -1;   // the largest VmRSS so far
  long anonKiB = -1;  // the part of VmRSS that is the heap and other anonymous memory
};

inline HostMemory readHostMemory(pid_t pid) {
  HostMemory m;
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("VmRSS:", 0) == 0) m.rssKiB = std::atol(line.c_str() + 6);
    if (line.rfind("VmHWM:", 0) == 0) m.hwmKiB = std::atol(line.c_str() + 6);
    if (line.rfind("RssAnon:", 0) == 0) m.anonKiB = std::atol(line.c_str() + 8);
  }
  return m;
}

// The CPU time the process used so far (utime + stime), in seconds.
inline double hostCpuSeconds(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields after the command's closing parenthesis, from the state on:
  // utime and stime are the 12th and 13th of them.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::vector<std::string> fields;
  size_t at = close + 2;
  while (at < text.size()) {
    const size_t end = text.find(' ', at);
    fields.push_back(text.substr(at, end == std::string::npos ? std::string::npos : end - at));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  if (fields.size() < 13) return -1;
  const double ticks = std::atof(fields[11].c_str()) + std::atof(fields[12].c_str());
  return ticks / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// The time on a CPU of the process's threads, from the scheduler's own
// accounting (nanoseconds, not the 10 ms ticks of utime), without the main
// thread when `withoutMain`: the end-to-end host's main thread only polls
// for its signals, the libraries' work runs on threads of their own. Threads
// that ended are not counted.
inline double hostThreadsCpuSeconds(pid_t pid, bool withoutMain) {
  const std::string dir = "/proc/" + std::to_string(pid) + "/task";
  double total = 0;
  DIR* d = ::opendir(dir.c_str());
  if (!d) return -1;
  while (const dirent* e = ::readdir(d)) {
    if (e->d_name[0] == '.') continue;
    if (withoutMain && std::to_string(pid) == e->d_name) continue;
    std::ifstream in(dir + "/" + e->d_name + "/schedstat");
    double ns = 0;
    if (in >> ns) total += ns / 1e9;
  }
  ::closedir(d);
  return total;
}

}  // namespace bench
