#include "localstore/damaged_file.h"

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>

#include <sqlite3.h>

#include "platform/files.h"

namespace localstore {

namespace {

bool exists(const std::string& path) {
  struct stat st;
  return ::lstat(path.c_str(), &st) == 0;
}

std::string timeText() {
  const std::time_t now = std::time(nullptr);
  struct tm lt;
  localtime_r(&now, &lt);
  char buf[32];
  std::strftime(buf, sizeof(buf), "%Y%m%d-%H%M%S", &lt);
  return buf;
}

// A path as the path part of a file: URI ("%", "?" and "#" escaped).
std::string uriPath(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '%' || c == '?' || c == '#') {
      char hex[4];
      std::snprintf(hex, sizeof(hex), "%%%02X", static_cast<unsigned char>(c));
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

}  // namespace

std::vector<std::vector<std::string>> readableSelectionRows(const std::string& file) {
  std::vector<std::vector<std::string>> rows;
  // A file cut short is refused whole by SQLite; a copy brought back to the
  // size its header names (the missing pages as zeros) still reads where the
  // table's own pages survived. The damaged file itself stays as it is.
  const std::string copy = file + ".salvage";
  std::error_code ec;
  std::filesystem::copy_file(file, copy, std::filesystem::copy_options::overwrite_existing, ec);
  if (ec) return rows;
  unsigned char header[100] = {};
  if (FILE* f = std::fopen(copy.c_str(), "rb")) {
    const size_t got = std::fread(header, 1, sizeof(header), f);
    std::fclose(f);
    if (got == sizeof(header) && std::memcmp(header, "SQLite format 3", 16) == 0) {
      uint64_t pageSize = (static_cast<uint64_t>(header[16]) << 8) | header[17];
      if (pageSize == 1) pageSize = 65536;
      const uint64_t pages = (static_cast<uint64_t>(header[28]) << 24) | (static_cast<uint64_t>(header[29]) << 16) |
                             (static_cast<uint64_t>(header[30]) << 8) | header[31];
      const uint64_t size = std::filesystem::file_size(copy, ec);
      if (!ec && pageSize * pages > size) std::filesystem::resize_file(copy, pageSize * pages, ec);
    }
  }
  sqlite3* db = nullptr;
  // Immutable: no lock, no log, nothing written; only the pages as they stand.
  char* uri = sqlite3_mprintf("file:%s?immutable=1", uriPath(copy).c_str());
  const int opened = sqlite3_open_v2(uri, &db, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
  sqlite3_free(uri);
  if (opened == SQLITE_OK) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT FILE_ID, FILE_PATH, OPTION FROM ov_cm_option_sync ORDER BY rowid", -1, &stmt,
                           nullptr) == SQLITE_OK) {
      while (sqlite3_step(stmt) == SQLITE_ROW) {
        std::vector<std::string> row;
        for (int c = 0; c < 3; ++c) {
          const unsigned char* text = sqlite3_column_text(stmt, c);
          row.push_back(text ? reinterpret_cast<const char*>(text) : "");
        }
        rows.push_back(row);
      }
    }
    sqlite3_finalize(stmt);
  }
  sqlite3_close_v2(db);
  std::filesystem::remove(copy, ec);
  return rows;
}

std::string moveDamagedAside(const std::string& file) {
  const std::string base = file + ".broken-" + timeText();
  for (int n = 1; n < 100; ++n) {
    const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
    if (exists(aside) || exists(aside + "-wal")) continue;
    if (!platform::renameNoReplace(file, aside)) {
      if (exists(aside)) continue;  // taken meanwhile
      return std::string();
    }
    // A log left beside a new file would be replayed into it.
    if (exists(file + "-wal") && !platform::renameNoReplace(file + "-wal", aside + "-wal")) {
      platform::removeFile(file + "-wal");
    }
    platform::removeFile(file + "-shm");
    return aside;
  }
  return std::string();
}

}  // namespace localstore
