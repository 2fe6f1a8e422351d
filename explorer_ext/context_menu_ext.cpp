/*
 * Implements a shell context-menu handler that accepts a selection only under a fixed root prefix,
 * then adds a submenu with one to three commands, framed by separators. Initialize must run first.
 * It stores the selected path, taken from a folder background's text or from the first file in the
 * file list, plus a lowercased copy that QueryContextMenu reads. QueryContextMenu records in
 * commandCount_ how many ids it took, and InvokeCommand and GetCommandString check offsets against
 * that count. Invoking a command shows its offset and the selected path in a message box through
 * the caller's window.
 */
#include "explorer_ext/context_menu_ext.h"

#include <sys/stat.h>

#include <cstring>

#include "explorer_ext/guids.h"
#include "platform/text.h"

namespace ovext {

namespace {

const char16_t kSubmenuText[] = u"澜汐云盘";
const char16_t kSyncNowText[] = u"立刻同步一次(&I)";
const char16_t kLinkText[] = u"外链";
const char16_t kShareText[] = u"共享";
const char16_t kBoxTitle[] = u"ATLShellExtContextMenuHandler";
const char kVerb[] = "halvern context menu shell extention";

// Help for command offsets 0 to 2, matching the submenu items numbered from firstId; any other
// offset, including the submenu item's own, gets empty text.
std::u16string helpText(uintptr_t offset) {
  switch (offset) {
    case 0: return u"立刻同步一次";
    case 1: return u"对文件发布外链";
    case 2: return u"共享";
    default: return std::u16string();
  }
}

// Stops at max, so a buffer of max units with no zero returns max, which callers treat as too
// long.
size_t unitsLength(const char16_t* text, size_t max) {
  size_t n = 0;
  while (n < max && text[n] != 0) ++n;
  return n;
}

}  // namespace

const MenuBitmap* menuBitmap() {
  // A blue drop on white, drawn once.
  static uint8_t pixels[16 * 16 * 3];
  // Function-local static initialisation runs the lambda once. A pixel is in the drop if it lies
  // within radius 5 of (8, 9), or in the tip from row 2 to row 8 whose half-width is (y - 2) / 2.
  // For example, (9, 4) has dx 1 and half-width 1, so it is coloured, while (9, 2) stays white.
  static const MenuBitmap bitmap = [] {
    for (int y = 0; y < 16; ++y) {
      for (int x = 0; x < 16; ++x) {
        uint8_t* p = pixels + (y * 16 + x) * 3;
        const int dx = x - 8, dy = y - 9;
        const bool drop = dx * dx + dy * dy <= 25 || (y >= 2 && y < 9 && (dx < 0 ? -dx : dx) <= (y - 2) / 2);
        p[0] = drop ? 0xD0 : 0xFF;
        p[1] = drop ? 0x80 : 0xFF;
        p[2] = drop ? 0x20 : 0xFF;
      }
    }
    return MenuBitmap{16, 16, 24, pixels};
  }();
  return &bitmap;
}

// The prefix is lowercase because Initialize compares it with the lowercased path.
CHalvernContextMenuExt::CHalvernContextMenuExt() : rootPrefix_(u"/test/halvern"), menuBitmap_(menuBitmap()) {}

void* CHalvernContextMenuExt::interfaceFor(const GUID& iid) {
  if (iid == IID_IShellExtInit) return static_cast<IShellExtInit*>(this);
  if (iid == IID_IContextMenu) return static_cast<IContextMenu*>(this);
  return nullptr;
}

bool CHalvernContextMenuExt::takeFirstFile(IDataObject* data) {
  FormatEtc format{kClipboardHdrop, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
  StgMedium medium{0, nullptr, nullptr};
  if (data->GetData(format, &medium) != S_OK) return false;
  bool ok = false;
  const void* list = globalLock(medium.global);
  if (list) {
    const size_t bytes = globalSize(medium.global);
    // An index of 0xFFFFFFFF asks for the number of files rather than a name.
    const uint32_t files = dragQueryFile(list, bytes, 0xFFFFFFFFu, nullptr, 0);
    // A name that does not fit the buffer whole is not taken.
    if (files > 0 && dragQueryFile(list, bytes, 0, nullptr, 0) < kPathUnits) {
      // Initialize zeroed selectedPath_ beforehand, so the copied name stays terminated.
      ok = dragQueryFile(list, bytes, 0, selectedPath_, kPathUnits) > 0;
    }
    globalUnlock(medium.global);
  }
  // Released on every path once GetData has succeeded, whether or not the lock worked.
  releaseStgMedium(medium);
  return ok;
}

HRESULT CHalvernContextMenuExt::Initialize(PCIDLIST folder, IDataObject* data, void*) {
  fromFolderList_ = false;
  // A folder of length 0, or of kPathUnits (no zero within the buffer), falls back to the data
  // object.
  const size_t folderLen = folder ? unitsLength(folder, kPathUnits) : 0;
  if (folderLen > 0 && folderLen < kPathUnits) {
    std::memset(selectedPath_, 0, sizeof selectedPath_);
    std::memcpy(selectedPath_, folder, folderLen * sizeof(char16_t));
    fromFolderList_ = true;
  } else {
    if (!data) return E_INVALIDARG;
    std::memset(selectedPath_, 0, sizeof selectedPath_);
    if (!takeFirstFile(data)) return E_INVALIDARG;
  }
  loweredPath_.assign(selectedPath_, unitsLength(selectedPath_, kPathUnits));
  for (char16_t& c : loweredPath_) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  // A path shorter than the prefix is compared whole and fails. For example, "/Test/Halvern/a.txt"
  // lowers to "/test/halvern/a.txt" and passes.
  return loweredPath_.compare(0, rootPrefix_.size(), rootPrefix_) == 0 ? S_OK : E_INVALIDARG;
}

bool CHalvernContextMenuExt::selectionIsFolder() const {
  // A folder's own item-id list is the background of its window.
  if (fromFolderList_) return true;
  struct stat st;
  const std::string path = platform::utf16ToUtf8(std::u16string(selectedPath_));
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

HRESULT CHalvernContextMenuExt::QueryContextMenu(ShellMenu* menu, uint32_t index, uint32_t firstId, uint32_t,
                                                 uint32_t flags) {
  // When only the default item is asked for, no ids are used and 0 is returned.
  if (flags & CMF_DEFAULTONLY) return 0;
  if (!menu) return E_INVALIDARG;
  ShellMenu* popup = menu->createPopup();
  if (!popup) return E_FAIL;
  commandCount_ = 0;
  popup->insertItem(0, MenuItem{MenuItem::Text, firstId + 0, kSyncNowText, nullptr, nullptr});
  uint32_t next = firstId + 1;
  // The link and share items are offered only when the selection is not a folder.
  if (!loweredPath_.empty() && !selectionIsFolder()) {
    popup->insertItem(1, MenuItem{MenuItem::Text, firstId + 1, kLinkText, nullptr, nullptr});
    popup->insertItem(2, MenuItem{MenuItem::Text, firstId + 2, kShareText, nullptr, nullptr});
    next = firstId + 3;
  }
  menu->insertItem(index, MenuItem{MenuItem::Separator, 0, nullptr, nullptr, nullptr});
  menu->insertItem(index + 1, MenuItem{MenuItem::Text, next, kSubmenuText, popup, menuBitmap_});
  menu->insertItem(index + 2, MenuItem{MenuItem::Separator, 0, nullptr, nullptr, nullptr});
  // Counts the submenu item's id too. For a file with firstId 1, the items take 1, 2 and 3 and the
  // submenu 4, so 4 is returned; for a folder, 1 and 2, so 2.
  commandCount_ = next - firstId + 1;
  return static_cast<HRESULT>(commandCount_);
}

HRESULT CHalvernContextMenuExt::InvokeCommand(CMInvokeCommandInfo* info) {
  if (!info) return E_INVALIDARG;
  const uintptr_t verb = reinterpret_cast<uintptr_t>(info->verb);
  // A verb above 16 bits is a pointer to text, which this handler refuses.
  if (verb >> 16) return E_FAIL;  // a text verb
  const uint32_t offset = static_cast<uint32_t>(verb & 0xFFFF);
  if (offset > commandCount_ || offset > 2) return E_FAIL;
  if (!info->window) return E_INVALIDARG;
  // The offset becomes a single digit, so offset 2 gives "2, The selected file is:" followed by
  // the path.
  std::u16string text = std::u16string(1, static_cast<char16_t>(u'0' + offset)) +
                        u", The selected file is:\n\n" + selectedPath_;
  if (text.size() > 299) text.resize(299);  // the box text holds 300 units with its end
  info->window->messageBox(text.c_str(), kBoxTitle, MB_ICONINFORMATION | MB_OK);
  return S_OK;
}

HRESULT CHalvernContextMenuExt::GetCommandString(uintptr_t command, uint32_t type, uint32_t*, char* buffer,
                                                 uint32_t size) {
  // Types other than the four handled return S_OK without writing to buffer.
  if (command > commandCount_) return E_INVALIDARG;
  const std::u16string help = helpText(command);
  switch (type) {
    case GCS_VERBA:
      return copyText(buffer, size, std::string(kVerb));
    case GCS_HELPTEXTA:
      return copyText(buffer, size, platform::utf16ToUtf8(help));
    case GCS_VERBW:
      return copyText(reinterpret_cast<char16_t*>(buffer), size, platform::utf8ToUtf16(kVerb));
    case GCS_HELPTEXTW:
      return copyText(reinterpret_cast<char16_t*>(buffer), size, help);
    default:
      return S_OK;
  }
}

}  // namespace ovext
