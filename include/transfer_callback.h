#pragma once
// TransferCallback: how the transfer library reports the progress and the end
// of an upload or a download to its caller. The text is one compact JSON
// object (a TransferProgress text, valid only during the call); the context
// is the integer the caller asked to get back. The library calls it on its
// own threads, and on the caller's thread for pause and cancel reports, so a
// callback must accept calls from any thread, also at the same time.
#include <string>

typedef void (*TransferCallback)(const std::string& text, int context);
