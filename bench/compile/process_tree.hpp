// The process tree below the benchmark: its resident memory and its TeX runs, sampled
// from /proc.
#pragma once

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace pendrake::bench {

struct TreeSample {
  long rss_kb = 0;  // this process and every descendant
  int engines = 0;  // xetex processes among them
};

// One pass over /proc.
inline TreeSample sample_tree() {
  std::map<int, int> parent;
  std::map<int, std::string> name;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string pid_text = entry.path().filename();
    if (pid_text.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    if (!std::getline(stat, line)) continue;
    const auto open = line.find('('), close = line.rfind(')');
    if (open == std::string::npos || close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    char state = 0;
    int ppid = 0;
    rest >> state >> ppid;
    const int pid = std::stoi(pid_text);
    parent[pid] = ppid;
    name[pid] = line.substr(open + 1, close - open - 1);
  }
  TreeSample sample;
  const long page_kb = ::sysconf(_SC_PAGESIZE) / 1024;
  for (const auto& [pid, ppid] : parent) {
    int up = pid;
    while (up > 1 && up != ::getpid()) up = parent.count(up) ? parent[up] : 0;
    if (up != ::getpid()) continue;
    std::ifstream statm("/proc/" + std::to_string(pid) + "/statm");
    long size = 0, resident = 0;
    if (statm >> size >> resident) sample.rss_kb += resident * page_kb;
    if (name[pid] == "xetex") ++sample.engines;
  }
  return sample;
}

// This process's own resident memory ("VmRSS:") or its peak ("VmHWM:"), in kB.
inline long own_memory_kb(const std::string& field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(field, 0) == 0) return std::stol(line.substr(field.size()));
  }
  return -1;
}

}  // namespace pendrake::bench
