#pragma once
// Well-known folders of the process and the user, as UTF-8 paths with "/"
// separators and no trailing separator.
#include <string>

namespace platform {

// Full path of the running executable (/proc/self/exe).
std::string executablePath();
// $ORVA_PROGRAM_DIR when set, else the folder of the running executable.
std::string programDir();
// The folder of the executable itself, whatever ORVA_PROGRAM_DIR says.
std::string executableDir();
std::string homeDir();
// $XDG_CONFIG_HOME, default ~/.config (the Windows "application data").
std::string configHome();
// $XDG_DATA_HOME, default ~/.local/share.
std::string dataHome();
// $XDG_CACHE_HOME, default ~/.cache.
std::string cacheHome();
// $XDG_STATE_HOME, default ~/.local/state.
std::string stateHome();
// The folder of the log files: $XDG_STATE_HOME/orvanta/log (never below
// the current folder or the program folder).
std::string logDir();
// The download cache when no other is set: $XDG_CACHE_HOME/orvanta/orva.cache.
std::string defaultCacheDir();
// $XDG_RUNTIME_DIR, default the temporary folder.
std::string runtimeDir();
// $TMPDIR or /tmp.
std::string tempDir();
// The XDG documents and desktop folders (user-dirs.dirs, else ~/Documents, ~/Desktop).
std::string documentsDir();
std::string desktopDir();
// A local absolute path as a file URI: "file://" and the path with every
// byte but letters, digits, "-._~" and "/" percent-encoded.
std::string fileUri(const std::string& path);
// The product's own configuration folder, $XDG_CONFIG_HOME/orvanta.
std::string productConfigDir();

// Creates a folder and its missing parents with the given mode; true when it exists afterwards.
bool makeDirs(const std::string& path, unsigned mode = 0755);

}  // namespace platform
