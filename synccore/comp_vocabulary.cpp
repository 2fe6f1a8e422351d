// The comparers' shared words.
#include "synccore/comp_vocabulary.h"

#include <cstring>

#include "shared/encode_util.h"
#include "shared/file_folder_util.h"
#include "shared/string_util.h"
#include "synccore/file_sync_util.h"

namespace comp_vocabulary {

bool sameWord(const std::string& text, const std::string& word) {
  return StringUtil::toLower(text) == StringUtil::toLower(word);
}

bool sameHash(const std::string& localMd5, const std::string& other) {
  // Testing for emptiness first keeps two empty hashes from matching.
  return !localMd5.empty() && StringUtil::toLower(localMd5) == StringUtil::toLower(other);
}

// Reads at most 32 characters and stops at the first NUL, so a full field with no terminator still
// yields only its 32 bytes.
std::string hashText(const char (&hash)[33]) { return std::string(hash, strnlen(hash, 32)); }

std::string hashPick(const FileInfo& record) {
  std::string out;
  FileSyncUtil::pickNonEmptyTrimmed(hashText(record.hash_old), out, hashText(record.hash_new));
  return out;
}

std::string localMd5(const FileInfo& record, size_t minLength) {
  const std::string pick = hashPick(record);
  // For example, with minLength 32, a 32-character pick is used as it stands, while an empty or
  // shorter one leads to hashing the file.
  if (!pick.empty() && pick.size() >= minLength) return pick;
  std::string md5;
  FileFolderUtil::getFileMd5(md5, nullptr, EncodeUtil::utf8ToWide(record.file_path), &FileSyncUtil::isStopRequested);
  // The computed MD5 is lowered; a pick is returned in its stored case.
  return StringUtil::toLower(md5);
}

}  // namespace comp_vocabulary
