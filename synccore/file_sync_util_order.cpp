// FileSyncUtil: ordering by depth, so that folders exist before their
// contents are created and contents are gone before their folder is removed.
// Depth is the number of "/" in the normalised path; a path that is only its
// root ("/") has depth 0, as has a name without separators. Every sort is
// stable: elements of equal depth keep their order.
#include <algorithm>

#include "shared/encode_util.h"
#include "synccore/file_sync_detail.h"
#include "synccore/file_sync_util.h"

using namespace file_sync_detail;

namespace {

int depthOfWide(const std::wstring& path) {
  const std::wstring clean = FileSyncUtil::normalisePath(path);
  if (clean == L"/") return 0;
  return static_cast<int>(std::count(clean.begin(), clean.end(), L'/'));
}

// A narrow text is UTF-8 when it reads as such. Any other text is read byte
// by byte: the local code page is UTF-8 too, so it cannot be converted, but
// its separators are plain ASCII bytes in every code page and still count.
int depthOfText(const std::string& path) {
  if (path.empty() || EncodeUtil::isUtf8(path)) return depthOfWide(EncodeUtil::utf8ToWide(path));
  std::wstring bytes;
  for (unsigned char c : path) bytes += static_cast<wchar_t>(c);
  return depthOfWide(bytes);
}

int depthOfFile(const FileInfo& info) { return depthOfWide(EncodeUtil::utf8ToWide(info.file_path)); }

template <typename T, typename Less>
void stableCopy(std::vector<T>& out, const std::vector<T>& in, Less less) {
  std::vector<T> sorted(in);
  std::stable_sort(sorted.begin(), sorted.end(), less);
  out.swap(sorted);
}

template <typename T, typename Less>
void stableCopy(std::list<T>& out, const std::list<T>& in, Less less) {
  std::vector<T> sorted(in.begin(), in.end());
  std::stable_sort(sorted.begin(), sorted.end(), less);
  out.assign(sorted.begin(), sorted.end());
}

}  // namespace

bool FileSyncUtil::isShallowerPath(const std::string& a, const std::string& b) {
  return depthOfText(a) < depthOfText(b);
}

bool FileSyncUtil::isDeeperPath(const std::string& a, const std::string& b) { return depthOfText(a) > depthOfText(b); }

bool FileSyncUtil::isShallowerWidePath(const std::wstring& a, const std::wstring& b) {
  return depthOfWide(a) < depthOfWide(b);
}

bool FileSyncUtil::isShallowerWidePathText(const std::wstring& a, const std::wstring& b) {
  return isShallowerPath(EncodeUtil::wideToUtf8(a), EncodeUtil::wideToUtf8(b));
}

bool FileSyncUtil::isShallowerFile(const FileInfo& a, const FileInfo& b) { return depthOfFile(a) < depthOfFile(b); }

bool FileSyncUtil::isDeeperFile(const FileInfo& a, const FileInfo& b) { return depthOfFile(a) > depthOfFile(b); }

bool FileSyncUtil::isShallowerOption(const SyncOptionRecord& a, const SyncOptionRecord& b) {
  return isShallowerPath(a.file_path, b.file_path);
}

void FileSyncUtil::sortDeepestFirst(std::vector<FileInfo>& out, const std::vector<FileInfo>& in) {
  stableCopy(out, in, isDeeperFile);
}

void FileSyncUtil::sortShallowestFirst(std::vector<FileInfo>& out, const std::vector<FileInfo>& in) {
  stableCopy(out, in, isShallowerFile);
}

void FileSyncUtil::sortShallowestFirst(const std::list<FileInfo>& in, std::list<FileInfo>& out) {
  stableCopy(out, in, isShallowerFile);
}

void FileSyncUtil::sortShallowestFirstInPlace(std::vector<FileInfo>& records) {
  const size_t n = records.size();
  std::vector<std::pair<int, size_t>> order;  // (depth, position), sorted stably by depth
  order.reserve(n);
  for (size_t i = 0; i < n; ++i) order.emplace_back(depthOfFile(records[i]), i);
  std::stable_sort(order.begin(), order.end(),
                   [](const std::pair<int, size_t>& a, const std::pair<int, size_t>& b) { return a.first < b.first; });
  // Position k takes the record now at order[k].second: each cycle of that
  // permutation is followed once, moving records, never copying them.
  std::vector<size_t> from(n);
  for (size_t k = 0; k < n; ++k) from[k] = order[k].second;
  for (size_t start = 0; start < n; ++start) {
    if (from[start] == start) continue;
    FileInfo held = std::move(records[start]);
    size_t k = start;
    while (from[k] != start) {
      const size_t next = from[k];
      records[k] = std::move(records[next]);
      from[k] = k;
      k = next;
    }
    records[k] = std::move(held);
    from[k] = k;
  }
}

void FileSyncUtil::sortPathsDeepestFirst(const std::list<std::string>& in, std::list<std::string>& out) {
  stableCopy(out, in, isDeeperPath);
}
