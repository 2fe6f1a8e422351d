#pragma once
// A small in-process component ABI of the product's own, in the shape the
// file-manager extension and its hosts speak: GUIDs and result codes, a
// reference-counted base interface with interface queries, class factories
// with aggregation, a dispatch interface without type information, and the
// shell's overlay, initialisation and context-menu interfaces.
//
// Shell conventions on this platform:
// - a folder's item-id list is its path as a zero-ended UTF-16 text;
// - the data object's file list (kClipboardHdrop) is a global memory block
//   holding UTF-16 paths, each zero-ended, with one more zero at the end;
// - menus and message boxes belong to the host: it hands the extension a
//   ShellMenu to fill and a ShellWindow that shows message boxes.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace platform {
namespace com {

using HRESULT = int32_t;

constexpr HRESULT S_OK = 0;
constexpr HRESULT S_FALSE = 1;
constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT CLASS_E_NOAGGREGATION = static_cast<HRESULT>(0x80040110u);
constexpr HRESULT CLASS_E_CLASSNOTAVAILABLE = static_cast<HRESULT>(0x80040111u);
constexpr HRESULT STRSAFE_E_INSUFFICIENT_BUFFER = static_cast<HRESULT>(0x8007007Au);
constexpr HRESULT DISP_E_MEMBERNOTFOUND = static_cast<HRESULT>(0x80020003u);
constexpr HRESULT DISP_E_UNKNOWNNAME = static_cast<HRESULT>(0x80020006u);
constexpr HRESULT TYPE_E_ELEMENTNOTFOUND = static_cast<HRESULT>(0x8002802Bu);

// A system error number (the registry layer's results) as a result code.
constexpr HRESULT hresultFromWin32(int32_t error) {
  return error <= 0 ? error : static_cast<HRESULT>((static_cast<uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}
constexpr bool succeeded(HRESULT hr) { return hr >= 0; }

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
bool operator==(const GUID& a, const GUID& b);
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" in upper case.
std::wstring guidToString(const GUID& g);
// Parses the braced form, any letter case; false when malformed.
bool guidFromString(const std::wstring& text, GUID& out);

extern const GUID IID_IUnknown;
extern const GUID IID_IClassFactory;
extern const GUID IID_IDispatch;
extern const GUID IID_IShellIconOverlayIdentifier;
extern const GUID IID_IShellExtInit;
extern const GUID IID_IContextMenu;
extern const GUID IID_IDataObject;

struct IUnknown {
  virtual HRESULT QueryInterface(const GUID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;
};

struct IClassFactory : IUnknown {
  // outer: the controlling object when the new one is aggregated; it may
  // then only ask for IID_IUnknown.
  virtual HRESULT CreateInstance(IUnknown* outer, const GUID& iid, void** out) = 0;
  virtual HRESULT LockServer(bool lock) = 0;
};

// Dispatch by name and number. The extension's classes carry no type
// information and no members, so they answer with empty counts and errors.
struct IDispatch : IUnknown {
  virtual HRESULT GetTypeInfoCount(uint32_t* count) = 0;
  virtual HRESULT GetTypeInfo(uint32_t index, uint32_t locale, void** info) = 0;
  virtual HRESULT GetIDsOfNames(const GUID& iid, const char16_t** names, uint32_t count, uint32_t locale,
                                int32_t* ids) = 0;
  virtual HRESULT Invoke(int32_t member, const GUID& iid, uint32_t locale, uint16_t flags, void* params,
                         void* result, void* exception, uint32_t* argError) = 0;
};

// Overlay flags of GetOverlayInfo.
constexpr uint32_t ISIOI_ICONFILE = 0x1;
constexpr uint32_t ISIOI_ICONINDEX = 0x2;

struct IShellIconOverlayIdentifier : IUnknown {
  virtual HRESULT IsMemberOf(const char16_t* path, uint32_t attributes) = 0;
  virtual HRESULT GetOverlayInfo(char16_t* iconFile, int32_t size, int32_t* index, uint32_t* flags) = 0;
  virtual HRESULT GetPriority(int32_t* priority) = 0;
};

// ---- global memory and the file list ----

// A movable memory block in the shape of the system's global memory: a
// header with its size and lock count before the bytes.
using HGLOBAL = void*;
HGLOBAL globalAlloc(size_t bytes);
// Null for a null or freed block.
void* globalLock(HGLOBAL block);
bool globalUnlock(HGLOBAL block);
size_t globalSize(HGLOBAL block);
void globalFree(HGLOBAL block);

// A file list block from UTF-16 paths.
HGLOBAL makeFileList(const std::u16string* paths, size_t count);
// With index 0xFFFFFFFF the number of files; else copies file `index`
// (zero-ended, cut to size - 1 units) and returns its length in units
// without the zero; 0 when there is no such file. A null buffer asks for the
// length only.
uint32_t dragQueryFile(const void* lockedList, size_t listBytes, uint32_t index, char16_t* buffer, uint32_t size);

constexpr uint16_t kClipboardHdrop = 15;
constexpr uint32_t DVASPECT_CONTENT = 1;
constexpr uint32_t TYMED_HGLOBAL = 1;

struct FormatEtc {
  uint16_t format;
  void* target;
  uint32_t aspect;
  int32_t index;
  uint32_t tymed;
};

struct StgMedium {
  uint32_t tymed;
  HGLOBAL global;
  IUnknown* forRelease;  // when set, released instead of freeing the block
};
void releaseStgMedium(StgMedium& medium);

struct IDataObject : IUnknown {
  virtual HRESULT GetData(const FormatEtc& format, StgMedium* medium) = 0;
};

// ---- host menus and windows ----

struct MenuBitmap {
  int width;
  int height;
  int bitsPerPixel;
  const uint8_t* pixels;  // rows top down, 3 bytes a pixel (B, G, R)
};

struct ShellMenu;

struct MenuItem {
  enum Kind { Text, Separator } kind;
  uint32_t id;
  const char16_t* text;
  ShellMenu* submenu;
  const MenuBitmap* bitmap;
};

// A menu of the host. insertItem puts the item before position `position`
// (at the end when past it).
struct ShellMenu {
  virtual ShellMenu* createPopup() = 0;
  virtual bool insertItem(uint32_t position, const MenuItem& item) = 0;
};

constexpr uint32_t MB_OK = 0x0;
constexpr uint32_t MB_ICONINFORMATION = 0x40;

// The window a command runs for; message boxes are shown by the host.
struct ShellWindow {
  virtual int messageBox(const char16_t* text, const char16_t* title, uint32_t style) = 0;
};

// Context-menu flags and command-string types.
constexpr uint32_t CMF_NORMAL = 0x0;
constexpr uint32_t CMF_DEFAULTONLY = 0x1;
constexpr uint32_t GCS_VERBA = 0;
constexpr uint32_t GCS_HELPTEXTA = 1;
constexpr uint32_t GCS_VALIDATEA = 2;
constexpr uint32_t GCS_VERBW = 4;
constexpr uint32_t GCS_HELPTEXTW = 5;
constexpr uint32_t GCS_VALIDATEW = 6;

struct CMInvokeCommandInfo {
  uint32_t size;
  uint32_t mask;
  ShellWindow* window;
  // A command offset in the low 16 bits (higher bits zero), or a text verb.
  const char* verb;
};
inline const char* verbFromOffset(uint32_t offset) { return reinterpret_cast<const char*>(uintptr_t(offset)); }

// An item-id list: a folder path as zero-ended UTF-16.
using PCIDLIST = const char16_t*;

struct IShellExtInit : IUnknown {
  virtual HRESULT Initialize(PCIDLIST folder, IDataObject* data, void* classKey) = 0;
};

struct IContextMenu : IUnknown {
  virtual HRESULT QueryContextMenu(ShellMenu* menu, uint32_t index, uint32_t firstId, uint32_t lastId,
                                   uint32_t flags) = 0;
  virtual HRESULT InvokeCommand(CMInvokeCommandInfo* info) = 0;
  // For the wide types the buffer is char16_t; size counts characters.
  virtual HRESULT GetCommandString(uintptr_t command, uint32_t type, uint32_t* reserved, char* buffer,
                                   uint32_t size) = 0;
};

// Copies a text into a buffer of `size` characters including the zero,
// cutting it short when longer: S_OK, or STRSAFE_E_INSUFFICIENT_BUFFER with
// the cut text (E_INVALIDARG for a zero size).
HRESULT copyText(char16_t* buffer, size_t size, const std::u16string& text);
// The narrow form cuts at whole UTF-8 characters.
HRESULT copyText(char* buffer, size_t size, const std::string& text);

// Names of the module exports.
using DllMainFn = bool (*)(void* instance, uint32_t reason, void* reserved);
using DllCanUnloadNowFn = HRESULT (*)();
using DllGetClassObjectFn = HRESULT (*)(const GUID& clsid, const GUID& iid, void** out);
using DllRegisterServerFn = HRESULT (*)();
using DllUnregisterServerFn = HRESULT (*)();
using DllInstallFn = HRESULT (*)(bool install, const char16_t* commandLine);
constexpr uint32_t DLL_PROCESS_DETACH = 0;
constexpr uint32_t DLL_PROCESS_ATTACH = 1;

}  // namespace com
}  // namespace platform
