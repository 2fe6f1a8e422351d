/*
 * Helpers for the client tests: a tail of the UserInterface log that returns only what was written
 * after it was made, a program folder of copied libraries that ORVA_PROGRAM_DIR points at, the
 * library and recorder folder names, and a reader that replaces the recorder log's object
 * addresses with names.
 */
#include "client_fixture.h"

#include <filesystem>
#include <map>
#include <regex>
#include <sstream>

namespace clienttest {
namespace {
std::string uiLog() { return orvatest::logFile("UserInterface"); }
}  // namespace

UiLogTail::UiLogTail() { start_ = orvatest::exists(uiLog()) ? orvatest::readFile(uiLog()).size() : 0; }

std::string UiLogTail::text() const {
  const std::string all = orvatest::exists(uiLog()) ? orvatest::readFile(uiLog()) : std::string();
  return all.size() > start_ ? all.substr(start_) : std::string();
}

ProgramFolder::ProgramFolder(const std::string& fromDir, const std::vector<std::string>& libraries)
    : dir_("program"), env_("ORVA_PROGRAM_DIR", dir_.path()) {
  for (const auto& lib : libraries) {
    std::filesystem::copy_file(fromDir + "/" + lib, dir_.path() + "/" + lib);
  }
}

std::vector<std::string> allLibraries() {
  return {"libOV_SysConfig.so", "libOV_LocalStore.so", "libOV_Watch.so", "libOV_SyncCore.so", "libOV_Transfer.so"};
}

std::string recorderDir(const std::string& variant) { return std::string(ORVA_RECORDER_DIR) + "/" + variant; }

std::vector<std::string> namedRecorderLines(const std::string& logFile) {
  std::vector<std::string> raw;
  std::istringstream in(orvatest::readFile(logFile));
  for (std::string line; std::getline(in, line);) raw.push_back(line);
  std::map<std::string, std::string> names;
  // First pass: a line's first name@0x.. records that address under the name, and every such pair
  // on the line is cut to its name.
  const std::regex created(R"((\w+)@(0x[0-9a-f]+))");
  for (auto& line : raw) {
    std::smatch m;
    if (std::regex_search(line, m, created)) {
      names[m[2]] = m[1];
      line = std::regex_replace(line, created, "$1");
    }
  }
  // Second pass: every remaining address becomes its name, or "unknown", so "0x7f10.scan" reads
  // "diskScan.scan" once diskScan@0x7f10 appears anywhere in the log.
  const std::regex address(R"(0x[0-9a-f]+)");
  for (auto& line : raw) {
    std::string out;
    auto begin = std::sregex_iterator(line.begin(), line.end(), address);
    size_t last = 0;
    for (auto it = begin; it != std::sregex_iterator(); ++it) {
      out += line.substr(last, it->position() - last);
      auto n = names.find(it->str());
      out += n == names.end() ? "unknown" : n->second;
      last = it->position() + it->length();
    }
    line = out + line.substr(last);
  }
  return raw;
}

}  // namespace clienttest
