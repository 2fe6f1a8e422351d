/*
 * Implements the overlay identifiers that the host asks about each path. Each identifier carries a
 * fixed icon index and priority, and reports this module's own file as the icon source. The
 * changed and synced identifiers decide membership through one sync-state lookup made under the
 * shared named lock. The conflict and error identifiers never claim a path.
 */
#include "explorer_ext/overlay_icons.h"

#include "explorer_ext/guids.h"
#include "explorer_ext/module_file.h"
#include "explorer_ext/sync_state_table.h"
#include "platform/text.h"

namespace ovext {

namespace {

// One lookup under the writer's lock, on the identifier's own copy of the path.
bool lookUpChanged(const char16_t* path, uint8_t& status) {
  // A null path becomes an empty string, so the lookup always runs on a valid value.
  const std::u16string copy = path ? std::u16string(path) : std::u16string();
  platform::NamedLock lock;
  AcquireSyncStateLock(lock);
  // Status is preset to kSyncStatusChanged, so it keeps that value if QuerySyncState leaves it
  // untouched.
  status = kSyncStatusChanged;
  const bool found = QuerySyncState(copy, status);
  // The lock is released only after the query, so the writer cannot change the table while it is
  // being read.
  ReleaseSyncStateLock(lock);
  return found;
}

}  // namespace

void* OverlayIdentifier::interfaceFor(const GUID& iid) {
  // The class's own interface and IDispatch resolve to the same dual base; any other iid except
  // the overlay interface gives null.
  if (iid == ownIid_ || iid == IID_IDispatch) return static_cast<IOverlayDual*>(this);
  if (iid == IID_IShellIconOverlayIdentifier) return static_cast<IShellIconOverlayIdentifier*>(this);
  return nullptr;
}

HRESULT OverlayIdentifier::GetOverlayInfo(char16_t* iconFile, int32_t size, int32_t* index, uint32_t* flags) {
  if (!iconFile || size <= 0 || !index || !flags) return E_INVALIDARG;
  // The icon file is this module's own path, so each identifier picks its image from the module by
  // iconIndex_.
  copyText(iconFile, static_cast<size_t>(size), platform::utf8ToUtf16(moduleFilePath()));
  *index = iconIndex_;
  *flags = ISIOI_ICONFILE | ISIOI_ICONINDEX;
  return S_OK;
}

HRESULT OverlayIdentifier::GetPriority(int32_t* priority) {
  if (!priority) return E_INVALIDARG;
  *priority = priority_;
  return S_OK;
}

// The arguments are icon index then priority: changed (0, 0), synced (4, 1), conflict (1, 2),
// error (2, 3).
Cchanged_icon::Cchanged_icon() : OverlayIdentifier(IID_Ichanged_icon, 0, 0) {}
Chalvern_icon::Chalvern_icon() : OverlayIdentifier(IID_Ihalvern_icon, 4, 1) {}
Cconflict_icon::Cconflict_icon() : OverlayIdentifier(IID_Iconflict_icon, 1, 2) {}
Cerror_icon::Cerror_icon() : OverlayIdentifier(IID_Ierror_icon, 2, 3) {}

HRESULT Cchanged_icon::IsMemberOf(const char16_t* path, uint32_t) {
  uint8_t status = 0;
  // Claims the path exactly when QuerySyncState returns true.
  return lookUpChanged(path, status) ? S_OK : S_FALSE;
}

HRESULT Chalvern_icon::IsMemberOf(const char16_t* path, uint32_t) {
  uint8_t status = 0;
  const bool changed = lookUpChanged(path, status);
  // Claims the path only when the lookup returned false and the status it left equals
  // kSyncStateRead.
  return !changed && status == kSyncStateRead ? S_OK : S_FALSE;
}

HRESULT Cconflict_icon::IsMemberOf(const char16_t*, uint32_t) { return S_FALSE; }
HRESULT Cerror_icon::IsMemberOf(const char16_t*, uint32_t) { return S_FALSE; }

}  // namespace ovext
