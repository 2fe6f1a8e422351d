#pragma once
// The server's listings that the engine could not use: a reply that fails
// the reply check (not JSON, an HTML page, cut short), one without its
// "files", or a request that failed once it reached the server. The user is
// told once (a "tray_msg" 3 on the area's top folder with the code and the
// check's message) until a listing of that area is good again; the next pass
// asks again in any case. Failures to reach the server at all, and requests
// the engine aborted itself, are not told here.
#include <string>

namespace listing_notice {

enum Area { kOwnFiles = 0, kShares = 1 };

// A listing of the area failed with `code`; `message` is the reply check's
// message, or the failure text of the request ("" when none).
void failed(Area area, int code, const std::string& message);
// A listing of the area passed the check.
void succeeded(Area area);
// The failure message a request left in its reply (its failure envelope), or "".
std::string messageOfReply(const std::string& reply);

}  // namespace listing_notice
