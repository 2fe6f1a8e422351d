#pragma once
// The system registry, kept in one SQLite file: $ORVA_REGISTRY, else
// $XDG_CONFIG_HOME/orvanta/registry.db. Every process of the product sees
// the same file; each call opens it, so a change is visible to the next call
// of any process.
//
// - Roots HKLM, HKCU and HKCR. Key paths are "\"-separated below a root;
//   empty components are ignored. Key and value names compare without regard
//   to ASCII case and keep the case they were created with.
// - Each key has the unnamed default value (name "") and named values of the
//   types String (REG_SZ) and Dword (REG_DWORD).
// - Views: the native (64-bit) view is the default. The 32-bit view of
//   HKLM\SOFTWARE\... is kept under HKLM\SOFTWARE\Wow6432Node\..., and that
//   of HKCR\... under HKCR\Wow6432Node\...; HKCU is the same in both views.
// - Opening a missing key fails (NotFound); deleting a key that still has
//   subkeys fails (HasSubkeys); subkeys and values are enumerated by index in
//   name order until NoMoreItems.
// - A String value written under HKCU\Software\Microsoft\Windows\CurrentVersion\Run
//   also writes $XDG_CONFIG_HOME/autostart/<name>.desktop that starts the
//   value's command line with the session; removing the value (or its key)
//   removes that file again.
// - Test hook: $ORVA_REGISTRY_DENY_WRITE makes writes fail with AccessDenied,
//   as for a user without rights: "1" or "all" for every root, or a comma
//   list of roots ("HKLM,HKCR"). setWriteDenied does the same in-process.
//
// Result codes are Windows' error numbers, so callers can report them as the
// system's error code.
#include <cstdint>
#include <string>

namespace platform {
namespace registry {

class Db;

enum class Root { LocalMachine, CurrentUser, ClassesRoot };
enum class View { Default, Bits32, Bits64 };
enum class Access { Read, Write };
enum class ValueType : uint32_t { None = 0, String = 1, Dword = 4 };

enum Result : int32_t {
  kOk = 0,
  kNotFound = 2,             // ERROR_FILE_NOT_FOUND: no such key or value
  kAccessDenied = 5,         // ERROR_ACCESS_DENIED: read-only handle or no rights
  kInvalidParameter = 87,    // ERROR_INVALID_PARAMETER
  kNoMoreItems = 259,        // ERROR_NO_MORE_ITEMS: enumeration index past the end
  kBadDatabase = 1009,       // ERROR_BADDB: the registry file cannot be used
  kCantWrite = 1013,         // ERROR_CANTWRITE: the autostart file could not be written
  kHasSubkeys = 1020,        // ERROR_KEY_HAS_CHILDREN: delete of a key with subkeys
  kWrongType = 1630,         // ERROR_UNSUPPORTED_TYPE: value of another type
};

// "HKLM"/"HKEY_LOCAL_MACHINE", "HKCU"/"HKEY_CURRENT_USER", "HKCR"/"HKEY_CLASSES_ROOT" (any case).
bool parseRoot(const std::string& text, Root& out);
// The path of the registry file in use.
std::string databasePath();
// The in-process form of the test hook; an empty text clears it.
void setWriteDenied(const std::string& roots);

// A stored value as read back.
struct Value {
  ValueType type = ValueType::None;
  std::wstring text;   // String values
  uint32_t dword = 0;  // Dword values
};

// An open key. A default-constructed object is closed; every operation on it
// gives kInvalidParameter.
class Key {
 public:
  Key() = default;

  // Opens an existing key (kNotFound when it does not exist).
  static int32_t open(Root root, const std::wstring& path, Access access, View view, Key& out);
  // Opens the key, creating it and its missing parents; *created tells whether it was new.
  static int32_t create(Root root, const std::wstring& path, View view, Key& out, bool* created = nullptr);
  // Deletes one key and its values; kHasSubkeys while it has subkeys.
  static int32_t remove(Root root, const std::wstring& path, View view);
  // Deletes a key with all its subkeys and values.
  static int32_t removeTree(Root root, const std::wstring& path, View view);
  static bool exists(Root root, const std::wstring& path, View view = View::Default);

  bool isOpen() const { return open_; }
  void close() { open_ = false; }
  Root root() const { return root_; }
  View view() const { return view_; }
  // The key's path as opened, normalised ("\"-separated, no empty parts).
  const std::wstring& path() const { return path_; }
  // The stored path below the root after the view's redirection.
  const std::wstring& storedPath() const { return stored_; }

  int32_t setString(const std::wstring& name, const std::wstring& value);
  int32_t setDword(const std::wstring& name, uint32_t value);
  int32_t query(const std::wstring& name, Value& out) const;
  int32_t getString(const std::wstring& name, std::wstring& out) const;
  int32_t getDword(const std::wstring& name, uint32_t& out) const;
  int32_t removeValue(const std::wstring& name);
  // Subkey and value names by index (name order); kNoMoreItems past the end.
  int32_t subkeyName(uint32_t index, std::wstring& out) const;
  int32_t valueName(uint32_t index, std::wstring& out, ValueType* type = nullptr) const;
  int32_t counts(uint32_t& subkeys, uint32_t& values) const;
  // Opens or creates a key below this one, in the same view and root.
  int32_t openSub(const std::wstring& sub, Access access, Key& out) const;
  int32_t createSub(const std::wstring& sub, Key& out, bool* created = nullptr) const;

 private:
  int32_t prepare(Db& db, std::wstring& lpath, bool write) const;

  bool open_ = false;
  Root root_ = Root::CurrentUser;
  Access access_ = Access::Read;
  View view_ = View::Default;
  std::wstring path_;
  std::wstring stored_;
};

}  // namespace registry
}  // namespace platform
