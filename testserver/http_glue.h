#pragma once
// Decoding of request bodies and cookies.
#include <map>
#include <string>

namespace testserver {

// Form body "a=1&b=x%20y": pieces split at "&", name and value at the first
// "=", each trimmed of raw blanks (so the client's literal "empty_data = 1"
// reads as empty_data -> "1") and then percent-decoded with "+" as a blank:
// encoded blanks belong to the value ("name=+x+" is " x "). Later duplicates
// win; empty pieces are skipped.
std::map<std::string, std::string> parseForm(const std::string& body);
std::string percentDecode(const std::string& s);
// The value of cookie `name` in the Cookie header text, or empty.
std::string cookieValue(const std::string& header, const std::string& name);

}  // namespace testserver
