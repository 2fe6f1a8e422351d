/*
 * Registers and unregisters the module's classes by running registry scripts, which are lists of
 * keys with values and a rule for each key. Paths and data may hold %MODULE% and %APPID%, which
 * are expanded when the script runs. Registration writes the approval value under LocalMachine
 * first, then runs the AppID, class and type-library scripts forward and stops at the first
 * failure. Unregistration walks each script backwards, never removes Kept keys, carries on past
 * errors and returns the first one. The per-user flag moves every class key from the classes root
 * to Software\Classes under the current user.
 */
#include "explorer_ext/registration.h"

#include <atomic>
#include <string>
#include <vector>

#include "explorer_ext/guids.h"
#include "explorer_ext/module_file.h"
#include "platform/registry.h"
#include "platform/text.h"

namespace ovext {

using namespace platform::com;
namespace reg = platform::registry;

namespace {

// Read by classRoot and classPath on every key, so it has to be set before a script runs.
std::atomic<bool> g_perUser{false};

const wchar_t kApprovedKey[] = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Shell Extensions\\Approved";
const wchar_t kApprovedName[] = L"halvernContextMenuExt";

// A key of a registry script. Kept keys are never removed; replaced keys are
// deleted with their subkeys before they are written.
enum class Rule { Normal, Kept, Replaced };
struct ScriptValue {
  std::wstring name;
  std::wstring data;
};
struct ScriptKey {
  std::wstring path;
  Rule rule;
  std::vector<ScriptValue> values;
};
using Script = std::vector<ScriptKey>;

std::wstring replaceAll(std::wstring text, const std::wstring& from, const std::wstring& to) {
  // Moving pos past the inserted text keeps a replacement that contains the pattern from being
  // matched again.
  for (size_t pos = 0; (pos = text.find(from, pos)) != std::wstring::npos; pos += to.size()) {
    text.replace(pos, from.size(), to);
  }
  return text;
}

// The registrar's replacements.
std::wstring expand(const std::wstring& text) {
  // The module path is read afresh on each call, so scripts built before the module moved still
  // expand to its current file.
  return replaceAll(replaceAll(text, L"%MODULE%", platform::utf8ToWide(moduleFilePath())), L"%APPID%",
                    guidText(APPID_OvExplorerExt));
}

// Script 101.
Script appIdScript() {
  return {
      {L"AppID", Rule::Kept, {}},
      {L"AppID\\%APPID%", Rule::Normal, {{L"", L"OvExplorerExt"}}},
      {L"AppID\\OvExplorerExt.DLL", Rule::Normal, {{L"AppID", L"%APPID%"}}},
  };
}

// Scripts 102 to 106: the class, its program identifiers and its module.
Script classScript(const std::wstring& prefix, const std::wstring& coclass, const GUID& clsid) {
  // The same GUID text appears both as the class key name and as the data of each CLSID value, so
  // the program identifiers point back to this class.
  const std::wstring c = guidText(clsid);
  const std::wstring text = coclass + L" Class";
  const std::wstring progId = prefix + L"." + coclass;
  const std::wstring cls = L"CLSID\\" + c;
  return {
      {progId + L".1", Rule::Normal, {{L"", text}}},
      {progId + L".1\\CLSID", Rule::Normal, {{L"", c}}},
      {progId, Rule::Normal, {{L"", text}}},
      {progId + L"\\CLSID", Rule::Normal, {{L"", c}}},
      {progId + L"\\CurVer", Rule::Normal, {{L"", progId + L".1"}}},
      {L"CLSID", Rule::Kept, {}},
      {cls, Rule::Replaced, {{L"", text}}},
      {cls + L"\\ProgID", Rule::Normal, {{L"", progId + L".1"}}},
      {cls + L"\\VersionIndependentProgID", Rule::Normal, {{L"", progId}}},
      {cls + L"\\Programmable", Rule::Replaced, {}},
      {cls + L"\\InprocServer32", Rule::Normal, {{L"", L"%MODULE%"}, {L"ThreadingModel", L"Apartment"}}},
      {cls + L"\\TypeLib", Rule::Normal, {{L"", guidText(LIBID_OvExplorerExtLib)}}},
  };
}

Script contextMenuScript() {
  Script s = classScript(L"OvExplorerExt", L"HalvernContextMenuExt", CLSID_HalvernContextMenuExt);
  const std::wstring c = guidText(CLSID_HalvernContextMenuExt);
  // Empty handler keys under "*" and Directory\Background are what list the class as a
  // context-menu handler for files and for folder backgrounds.
  const Script shellex = {
      {L"*", Rule::Kept, {}},
      {L"*\\shellex", Rule::Kept, {}},
      {L"*\\shellex\\ContextMenuHandlers", Rule::Kept, {}},
      {L"*\\shellex\\ContextMenuHandlers\\" + c, Rule::Normal, {}},
      {L"Directory", Rule::Kept, {}},
      {L"Directory\\Background", Rule::Kept, {}},
      {L"Directory\\Background\\ShellEx", Rule::Kept, {}},
      {L"Directory\\Background\\ShellEx\\ContextMenuHandlers", Rule::Kept, {}},
      {L"Directory\\Background\\ShellEx\\ContextMenuHandlers\\" + c, Rule::Normal, {}},
  };
  // The handler keys are appended after the class keys, so they are written last and removed
  // first.
  s.insert(s.end(), shellex.begin(), shellex.end());
  return s;
}

// The object table, in registration order, with each class's script.
std::vector<Script> classScripts() {
  // The order matches the module's object table, which sets the order of registration.
  return {
      classScript(L"OV_OvExplorerExt", L"changed_icon", CLSID_changed_icon),    // 106
      classScript(L"OV_OvExplorerExt", L"conflict_icon", CLSID_conflict_icon),  // 105
      contextMenuScript(),                                                      // 102
      classScript(L"OV_OvExplorerExt", L"error_icon", CLSID_error_icon),        // 104
      classScript(L"OV_OvExplorerExt", L"halvern_icon", CLSID_halvern_icon),    // 103
  };
}

// The type library's keys: the library and each of its interfaces.
Script typeLibraryScript() {
  const std::wstring lib = L"TypeLib\\" + guidText(LIBID_OvExplorerExtLib);
  std::string dir = moduleFilePath();
  // The directory is everything before the last '/': "/opt/x/lib.so" gives "/opt/x", and a path
  // with no slash gives an empty string.
  dir = dir.substr(0, dir.find_last_of('/') == std::string::npos ? 0 : dir.find_last_of('/'));
  Script s = {
      {L"TypeLib", Rule::Kept, {}},
      {lib, Rule::Normal, {}},
      {lib + L"\\1.0", Rule::Replaced, {{L"", L"OvExplorerExt 1.0 类型库"}}},
      {lib + L"\\1.0\\FLAGS", Rule::Normal, {{L"", L"0"}}},
      {lib + L"\\1.0\\0", Rule::Normal, {}},
      {lib + L"\\1.0\\0\\win64", Rule::Normal, {{L"", L"%MODULE%"}}},
      {lib + L"\\1.0\\HELPDIR", Rule::Normal, {{L"", platform::utf8ToWide(dir)}}},
      {L"Interface", Rule::Kept, {}},
  };
  const struct {
    const GUID& iid;
    const wchar_t* name;
  } interfaces[] = {
      {IID_IHalvernContextMenuExt, L"IHalvernContextMenuExt"}, {IID_Ihalvern_icon, L"Ihalvern_icon"},
      {IID_Ierror_icon, L"Ierror_icon"},                       {IID_Iconflict_icon, L"Iconflict_icon"},
      {IID_Ichanged_icon, L"Ichanged_icon"},
  };
  const std::wstring marshaler = L"{00020424-0000-0000-C000-000000000046}";
  // Each interface gets its name, its proxy-stub class and a link back to this type library, at
  // version 1.0.
  for (const auto& i : interfaces) {
    const std::wstring key = L"Interface\\" + guidText(i.iid);
    s.push_back({key, Rule::Replaced, {{L"", i.name}}});
    s.push_back({key + L"\\ProxyStubClsid32", Rule::Normal, {{L"", marshaler}}});
    s.push_back({key + L"\\TypeLib", Rule::Normal, {{L"", guidText(LIBID_OvExplorerExtLib)}, {L"Version", L"1.0"}}});
  }
  return s;
}

// Where the class keys live.
reg::Root classRoot() { return g_perUser ? reg::Root::CurrentUser : reg::Root::ClassesRoot; }
std::wstring classPath(const std::wstring& path) {
  // Per user, "CLSID\{...}" becomes "Software\Classes\CLSID\{...}" under CurrentUser.
  return g_perUser ? L"Software\\Classes\\" + path : path;
}

HRESULT runRegister(const Script& script) {
  for (const ScriptKey& k : script) {
    const std::wstring path = classPath(expand(k.path));
    if (k.rule == Rule::Replaced) {
      // A missing key is not an error here; any other failure ends the script.
      const int32_t rc = reg::Key::removeTree(classRoot(), path, reg::View::Default);
      if (rc != reg::kOk && rc != reg::kNotFound) return hresultFromWin32(rc);
    }
    reg::Key key;
    // Keys are written in script order, so parents come before their subkeys. Keys already written
    // stay when a later step fails.
    int32_t rc = reg::Key::create(classRoot(), path, reg::View::Default, key);
    if (rc != reg::kOk) return hresultFromWin32(rc);
    for (const ScriptValue& v : k.values) {
      rc = key.setString(v.name, expand(v.data));
      if (rc != reg::kOk) return hresultFromWin32(rc);
    }
  }
  return S_OK;
}

HRESULT runUnregister(const Script& script) {
  HRESULT result = S_OK;
  // Going in reverse removes subkeys before their parents and handler keys before the class they
  // name.
  for (auto it = script.rbegin(); it != script.rend(); ++it) {
    if (it->rule == Rule::Kept) continue;
    const int32_t rc = reg::Key::removeTree(classRoot(), classPath(expand(it->path)), reg::View::Default);
    // Only the first failure is kept, and the later keys are still removed.
    if (rc != reg::kOk && rc != reg::kNotFound && result == S_OK) result = hresultFromWin32(rc);
  }
  return result;
}

}  // namespace

void setPerUserRegistration(bool perUser) { g_perUser = perUser; }
bool perUserRegistration() { return g_perUser; }

HRESULT registerServer() {
  reg::Key approved;
  // The approval key is opened, never created, so if it is missing registration fails before any
  // class key is written.
  int32_t rc = reg::Key::open(reg::Root::LocalMachine, kApprovedKey, reg::Access::Write, reg::View::Default, approved);
  if (rc != reg::kOk) return hresultFromWin32(rc);
  rc = approved.setString(guidText(CLSID_HalvernContextMenuExt), kApprovedName);
  approved.close();
  if (rc != reg::kOk) return hresultFromWin32(rc);

  HRESULT hr = runRegister(appIdScript());
  // After a failure the remaining scripts are skipped, and that failure's code is returned.
  for (const Script& s : classScripts()) {
    if (succeeded(hr)) hr = runRegister(s);
  }
  if (succeeded(hr)) hr = runRegister(typeLibraryScript());
  return hr;
}

HRESULT unregisterServer() {
  reg::Key approved;
  // Failing to open the approval key is ignored, so class removal still goes ahead.
  if (reg::Key::open(reg::Root::LocalMachine, kApprovedKey, reg::Access::Write, reg::View::Default, approved) ==
      reg::kOk) {
    approved.removeValue(guidText(CLSID_HalvernContextMenuExt));
    approved.close();
  }
  HRESULT hr = S_OK;
  for (const Script& s : classScripts()) {
    const HRESULT r = runUnregister(s);
    // Each result is taken only while hr is still S_OK, so the earliest failure in the order
    // classes, type library, AppID is the one returned.
    if (hr == S_OK) hr = r;
  }
  const HRESULT lib = runUnregister(typeLibraryScript());
  if (hr == S_OK) hr = lib;
  const HRESULT app = runUnregister(appIdScript());
  if (hr == S_OK) hr = app;
  return hr;
}

}  // namespace ovext
