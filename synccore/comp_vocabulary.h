#pragma once
// The words in which both comparers' decisions are told: tag and status
// tests, hash tests, the hash pick and the local MD5 of a record.
#include <cstddef>
#include <string>

#include "include/file_info.h"

namespace comp_vocabulary {

// Tag or status against a word, ASCII case ignored.
bool sameWord(const std::string& text, const std::string& word);
// A local MD5 against another hash, case ignored; an empty local MD5 (none
// known, or none computable) equals nothing.
bool sameHash(const std::string& localMd5, const std::string& other);
// A hash field as text.
std::string hashText(const char (&hash)[33]);
// The record's new hash when it has one, else its old hash (line ends and
// blanks trimmed).
std::string hashPick(const FileInfo& record);
// The hash pick; when it is shorter than `minLength`, the MD5 of the file on
// disk instead (empty when it cannot be read or the engine stops).
std::string localMd5(const FileInfo& record, size_t minLength = 1);

}  // namespace comp_vocabulary
