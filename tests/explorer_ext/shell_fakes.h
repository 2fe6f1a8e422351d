/*
 * Test doubles for the host side of a shell context menu. RecordingMenu stores each inserted item
 * in order. Popups it creates are owned by the menu that created them, so submenu pointers stay
 * valid while the top menu lives. FileList hands out its paths in the file-drop format, and
 * RecordingWindow keeps each message box as a title|text line.
 */
#pragma once
// The host's side of a context menu for tests: menus that record what is
// put into them, a file list, and a window that records message boxes.
#include <memory>
#include <string>
#include <vector>

#include "platform/com.h"
#include "platform/text.h"

namespace orvatest {

using namespace platform::com;

struct RecordingMenu final : ShellMenu {
  struct Entry {
    bool separator;
    uint32_t id;
    std::string text;
    // Not owned here: it is cast from the item's submenu and points into the popups of whichever
    // RecordingMenu created it.
    RecordingMenu* submenu;
    bool bitmap;
  };
  std::vector<Entry> entries;
  std::vector<std::unique_ptr<RecordingMenu>> popups;

  ShellMenu* createPopup() override {
    popups.push_back(std::make_unique<RecordingMenu>());
    return popups.back().get();
  }
  bool insertItem(uint32_t position, const MenuItem& item) override {
    Entry e{item.kind == MenuItem::Separator, item.id, item.text ? platform::utf16ToUtf8(item.text) : "",
            static_cast<RecordingMenu*>(item.submenu), item.bitmap != nullptr};
    // A position past the end appends, so inserting at position 100 into a menu with two entries
    // puts the item third.
    entries.insert(entries.begin() + std::min<size_t>(position, entries.size()), e);
    return true;
  }
  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const Entry& e : entries) out.push_back(e.separator ? "----" : e.text);
    return out;
  }
};

struct FileList final : IDataObject {
  std::vector<std::u16string> paths;
  bool fail = false;
  explicit FileList(const std::vector<std::string>& p) {
    for (const std::string& s : p) paths.push_back(platform::utf8ToUtf16(s));
  }
  HRESULT QueryInterface(const GUID&, void** out) override {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  // The counts are fixed and nothing is freed, so the object lives exactly as long as the test
  // keeps it.
  uint32_t AddRef() override { return 2; }
  uint32_t Release() override { return 1; }
  HRESULT GetData(const FormatEtc& format, StgMedium* medium) override {
    // Only the file-drop format is served; setting fail makes GetData refuse that format too.
    if (fail || format.format != kClipboardHdrop) return E_INVALIDARG;
    *medium = StgMedium{TYMED_HGLOBAL, makeFileList(paths.data(), paths.size()), nullptr};
    return S_OK;
  }
};

struct RecordingWindow final : ShellWindow {
  std::vector<std::string> boxes;  // "title|text"
  uint32_t style = 0;
  int messageBox(const char16_t* text, const char16_t* title, uint32_t s) override {
    boxes.push_back(platform::utf16ToUtf8(title) + "|" + platform::utf16ToUtf8(text));
    style = s;
    return 1;
  }
};

}  // namespace orvatest
