/*
 * Decodes the text of requests: a form body becomes a name-to-value map, and one cookie's value is
 * taken from a Cookie header. Both split the text at their separator and trim raw blanks from each
 * piece; form names and values are then percent-decoded.
 */
#include "testserver/http_glue.h"

namespace testserver {
namespace {
std::string trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return std::string();
  // Empty for an all-blank string; otherwise the span from the first to the last non-blank, so
  // inner blanks stay.
  return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}
int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string percentDecode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '+') {
      out += ' ';
    } else if (s[i] == '%' && i + 2 < s.size() && hexValue(s[i + 1]) >= 0 &&
               hexValue(s[i + 2]) >= 0) {
      // Two hex digits make one byte: "%2B" gives 2*16+11 = 43, a plus sign. A "%" without two hex
      // digits after it is kept as it is.
      out += static_cast<char>(hexValue(s[i + 1]) * 16 + hexValue(s[i + 2]));
      i += 2;
    } else {
      out += s[i];
    }
  }
  return out;
}

std::map<std::string, std::string> parseForm(const std::string& body) {
  std::map<std::string, std::string> out;
  size_t pos = 0;
  while (pos <= body.size()) {
    size_t amp = body.find('&', pos);
    if (amp == std::string::npos) amp = body.size();
    std::string piece = body.substr(pos, amp - pos);
    pos = amp + 1;
    // Using "<=" lets the piece after the last "&" be read; blank pieces, such as the middle of
    // "a=1&&b=2", are skipped.
    if (trim(piece).empty()) continue;
    size_t eq = piece.find('=');
    // Raw blanks around the name and the value are layout ("empty_data = 1");
    // encoded ones ("+", "%20") belong to the text and stay.
    std::string key = percentDecode(trim(piece.substr(0, eq)));
    std::string val = eq == std::string::npos ? std::string() : percentDecode(trim(piece.substr(eq + 1)));
    if (!key.empty()) out[key] = val;
  }
  return out;
}

std::string cookieValue(const std::string& header, const std::string& name) {
  size_t pos = 0;
  while (pos < header.size()) {
    size_t semi = header.find(';', pos);
    if (semi == std::string::npos) semi = header.size();
    std::string piece = trim(header.substr(pos, semi - pos));
    pos = semi + 1;
    size_t eq = piece.find('=');
    // The name is compared exactly and the first match wins: in "a=1; OVSESSID=abc" the name
    // OVSESSID gives "abc". Pieces without "=" are passed over.
    if (eq != std::string::npos && piece.substr(0, eq) == name) return piece.substr(eq + 1);
  }
  return std::string();
}

}  // namespace testserver
