// JsonListing (see json_listing.h).
#include "json_listing.h"

#include <exception>
#include <set>

#include "encode_util.h"

// The reader of every reply is jsoncpp's classic one (see encode_util_json.cpp).
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

namespace {

// Far below the whole-text reader's own nesting limit, so that a piece the
// walk hands on nests no deeper within the whole reply than the reader allows.
constexpr int kMaxDepth = 500;

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Locates the pieces of a text. Every step is false where the text leaves
// plain JSON as the walk knows it; the caller then parses the text whole.
class Scanner {
 public:
  Scanner(const char* begin, const char* end) : begin_(begin), p_(begin), end_(end) {}

  size_t at() const { return static_cast<size_t>(p_ - begin_); }
  bool atEnd() const { return p_ == end_; }
  char peek() const { return p_ < end_ ? *p_ : '\0'; }
  void skipBlanks() {
    while (p_ < end_ && isBlank(*p_)) ++p_;
  }
  bool take(char c) {
    if (p_ >= end_ || *p_ != c) return false;
    ++p_;
    return true;
  }

  // A text from its opening to its closing quote, as the reader reads it: a
  // backslash takes the character after it along.
  bool string() {
    if (!take('"')) return false;
    while (p_ < end_) {
      const char c = *p_++;
      if (c == '\\') {
        if (p_ == end_) return false;
        ++p_;
      } else if (c == '"') {
        return true;
      }
    }
    return false;
  }

  // One value: a text, an object or array up to its closing bracket, or a
  // literal or number that the reader consumes whole.
  bool value() {
    if (p_ >= end_) return false;
    if (*p_ == '"') return string();
    if (*p_ == '{' || *p_ == '[') return nested();
    const char* start = p_;
    while (p_ < end_ && !isBlank(*p_) && *p_ != ',' && *p_ != '}' && *p_ != ']') ++p_;
    return wholeToken(start, p_);
  }

 private:
  bool nested() {
    int depth = 0;
    while (p_ < end_) {
      const char c = *p_;
      if (c == '"') {
        if (!string()) return false;
        continue;
      }
      if (c == '/') return false;  // a comment
      if (c == '{' || c == '[') {
        if (++depth > kMaxDepth) return false;
      } else if (c == '}' || c == ']') {
        if (--depth == 0) {
          ++p_;
          return true;
        }
      }
      ++p_;
    }
    return false;
  }

  // True when the reader takes [b, e) as one literal or number and stops at
  // its end: what it would stop short of, it leaves to the next token, which
  // the walk would not see.
  static bool wholeToken(const char* b, const char* e) {
    const std::string token(b, e);
    if (token == "true" || token == "false" || token == "null") return true;
    if (token.empty() || !(token[0] == '-' || (token[0] >= '0' && token[0] <= '9'))) return false;
    size_t i = 1;
    auto digits = [&] {
      while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    };
    digits();
    if (i < token.size() && token[i] == '.') {
      ++i;
      digits();
    }
    if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
      ++i;
      if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
      digits();
    }
    return i == token.size();
  }

  const char* begin_;
  const char* p_;
  const char* end_;
};

}  // namespace

JsonListing::JsonListing(const std::string& text, const std::string& list) : text_(text), list_(list) {}

// The reply as one object: its members located, those other than the list
// parsed into members_, the list's entries located.
bool JsonListing::walk() {
  const char* base = text_.data();
  Scanner s(base, base + text_.size());
  std::set<std::string> names;
  members_ = Json::Value(Json::objectValue);
  s.skipBlanks();
  if (!s.take('{')) return false;
  s.skipBlanks();
  if (!s.take('}')) {
    for (;;) {
      s.skipBlanks();
      const size_t nameStart = s.at();
      if (!s.string()) return false;
      const std::string name = text_.substr(nameStart + 1, s.at() - nameStart - 2);
      if (name.find('\\') != std::string::npos || !names.insert(name).second) return false;
      s.skipBlanks();
      if (!s.take(':')) return false;
      s.skipBlanks();
      const size_t valueStart = s.at();
      if (name == list_ && s.peek() == '[') {
        // The entries, each located on its own.
        s.take('[');
        s.skipBlanks();
        if (!s.take(']')) {
          for (;;) {
            s.skipBlanks();
            const size_t entryStart = s.at();
            if (!s.value()) return false;
            entries_.emplace_back(entryStart, s.at());
            s.skipBlanks();
            if (s.take(']')) break;
            if (!s.take(',')) return false;
          }
        }
        listIsArray_ = true;
      } else if (!s.value()) {
        return false;
      }
      const Extent value(valueStart, s.at());
      if (name == list_) {
        hasListMember_ = true;
        listValue_ = value;
        listNull_ = text_.compare(value.first, value.second - value.first, "null") == 0;
      } else {
        Json::Value v;
        if (!parsePiece(value, v)) return false;
        members_[name] = std::move(v);
      }
      s.skipBlanks();
      if (s.take('}')) break;
      if (!s.take(',')) return false;
    }
  }
  s.skipBlanks();
  return s.atEnd();
}

bool JsonListing::parsePiece(const Extent& piece, Json::Value& out) {
  try {
    return reader_.parse(text_.data() + piece.first, text_.data() + piece.second, out, false);
  } catch (const std::exception&) {
    return false;
  }
}

// Every entry (or the list's value when it is no array) parses.
bool JsonListing::validate() {
  Json::Value scratch;
  if (!hasListMember_) return true;
  if (!listIsArray_) return parsePiece(listValue_, scratch);
  for (const Extent& e : entries_) {
    if (!parsePiece(e, scratch)) return false;
  }
  return true;
}

bool JsonListing::check(int& errorNumber, std::string& errorMessage) {
  walked_ = walk() && validate();
  if (!walked_) {
    entries_.clear();
    hasListMember_ = listIsArray_ = false;
    listNull_ = true;
    members_ = Json::Value();
    const bool ok = EncodeUtil::checkJsonResult(text_, members_, errorNumber, errorMessage);
    if (ok && members_.isObject()) {
      const Json::Value& list = members_[list_];
      hasListMember_ = members_.isMember(list_);
      listIsArray_ = list.isArray();
      listNull_ = list.isNull();
    }
    return ok;
  }
  return EncodeUtil::checkParsedReply(members_, errorNumber, errorMessage);
}

bool JsonListing::hasList() const { return hasListMember_ && listIsArray_; }

bool JsonListing::listIsNull() const { return !hasListMember_ || listNull_; }

size_t JsonListing::size() const {
  if (!hasList()) return 0;
  return walked_ ? entries_.size() : members_[list_].size();
}

bool JsonListing::entry(size_t index, Json::Value& out) {
  if (index >= size()) return false;
  if (!walked_) {
    out = members_[list_][static_cast<Json::ArrayIndex>(index)];
    return true;
  }
  return parsePiece(entries_[index], out);
}
