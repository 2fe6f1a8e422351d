#pragma once
// JsonListing: a server reply that carries a list of entries ("files"), read
// without turning the whole reply into one JSON tree. As a tree a listing
// takes several times the size of its text; read this way only the text, the
// reply's other members and one entry at a time are held.
//
// The reply is walked as one JSON object: its members are located, every
// member but the list is parsed, and the list's entries are parsed one at a
// time. A text this walk does not cover (not an object, comments, a member
// named twice or with an escape in its name, text after the object, a piece
// that does not parse) is parsed whole instead, so that every answer is the
// one the whole-text parse gives.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include <json/json.h>

class JsonListing {
 public:
  // `text` must outlive the reader.
  explicit JsonListing(const std::string& text, const std::string& list = "files");

  // The reply check: EncodeUtil::checkJsonResult's result, code, message and
  // log lines for the same text.
  bool check(int& errorNumber, std::string& errorMessage);

  // After a successful check: the list is a member and an array; the list
  // is missing or null.
  bool hasList() const;
  bool listIsNull() const;
  // The number of entries of the list (0 without one).
  size_t size() const;
  // Entry `index` of the list; false past the end.
  bool entry(size_t index, Json::Value& out);
  // After check: the reply was read in pieces (false: parsed whole).
  bool readInPieces() const { return walked_; }

 private:
  typedef std::pair<size_t, size_t> Extent;  // [begin, end) in the text

  bool walk();
  bool parsePiece(const Extent& piece, Json::Value& out);
  bool validate();

  const std::string& text_;
  const std::string list_;
  bool walked_ = false;  // false: the reply is parsed whole into members_
  bool listIsArray_ = false;
  bool hasListMember_ = false;
  bool listNull_ = true;
  Extent listValue_;
  std::vector<Extent> entries_;
  // Walked: every member but the list, parsed. Parsed whole: the reply.
  Json::Value members_;
  Json::Reader reader_;
};
