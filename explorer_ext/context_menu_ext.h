#pragma once
// The context-menu handler: a "澜汐云盘" submenu for selections under one
// fixed folder, whose commands show the selected path in a message box.
#include <string>

#include "explorer_ext/com_object.h"

namespace ovext {

class CHalvernContextMenuExt : public IShellExtInit, public IContextMenu {
 public:
  CHalvernContextMenuExt();

  HRESULT Initialize(PCIDLIST folder, IDataObject* data, void* classKey) override;
  HRESULT QueryContextMenu(ShellMenu* menu, uint32_t index, uint32_t firstId, uint32_t lastId,
                           uint32_t flags) override;
  HRESULT InvokeCommand(CMInvokeCommandInfo* info) override;
  HRESULT GetCommandString(uintptr_t command, uint32_t type, uint32_t* reserved, char* buffer,
                           uint32_t size) override;
  void* interfaceFor(const GUID& iid);

 private:
  static constexpr size_t kPathUnits = 260;

  // Takes the first file of the data object's file list; false when there is none.
  bool takeFirstFile(IDataObject* data);
  bool selectionIsFolder() const;

  char16_t selectedPath_[kPathUnits] = {};
  std::u16string loweredPath_;
  const std::u16string rootPrefix_;
  bool fromFolderList_ = false;
  uint32_t commandCount_ = 0;
  const MenuBitmap* menuBitmap_ = nullptr;
};

// The module's menu bitmap (16 x 16 pixels, 24 bits).
const MenuBitmap* menuBitmap();

}  // namespace ovext
