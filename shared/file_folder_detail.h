#pragma once
// Helpers shared by the two halves of FileFolderUtil (not part of its interface).
#include <cstdint>
#include <string>

#include "platform/text.h"
#include "shared/string_util.h"

namespace file_folder_detail {

// What a path loses at its ends: separators and line ends. Blanks belong to
// names ("dir " and "dir" are two folders), so they are never trimmed here.
const wchar_t* const kPathEnds = L"\r\n/";
// Line ends only (the texts around a path's separators).
const wchar_t* const kLineEnds = L"\r\n";

// True for a text of blanks only (or none): no name at all.
inline bool isBlankName(const std::wstring& text) { return text.find_first_not_of(L" \r\n") == std::wstring::npos; }

// The UTF-8 form of a wide path, for the platform calls.
inline std::string native(const std::wstring& path) { return platform::wideToUtf8(path); }

// Trims a path like StringUtil::trim, but an absolute path keeps its root:
// "/" stays "/", "/a/" becomes "/a".
inline std::wstring trimPath(const std::wstring& path, const std::wstring& set, bool left = true,
                             bool right = true) {
  std::wstring out = StringUtil::trim(path, set, left, right);
  std::wstring blanks;
  for (wchar_t c : set) {
    if (c != L'/') blanks += c;
  }
  const std::wstring lead = StringUtil::trim(path, blanks, true, false);
  if (!lead.empty() && lead[0] == L'/' && (out.empty() || out[0] != L'/')) out.insert(out.begin(), L'/');
  return out;
}

// folder + "/" + name, without doubling the separator of the root folder.
inline std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
  if (!folder.empty() && folder.back() == L'/') return folder + name;
  return folder + L"/" + name;
}

}  // namespace file_folder_detail
