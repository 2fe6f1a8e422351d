#pragma once
// The four overlay identifiers: changed, synced, conflict and error. The
// changed and synced ones answer from the sync-state table; conflict and
// error never claim an item. None keeps state between calls.
#include "explorer_ext/com_object.h"

namespace ovext {

// The identifiers' own dual interface: no members beyond IDispatch.
struct IOverlayDual : IDispatch {};

class OverlayIdentifier : public NoTypeInfoDispatch<IOverlayDual>, public IShellIconOverlayIdentifier {
 public:
  HRESULT GetOverlayInfo(char16_t* iconFile, int32_t size, int32_t* index, uint32_t* flags) override;
  HRESULT GetPriority(int32_t* priority) override;
  void* interfaceFor(const GUID& iid);

 protected:
  OverlayIdentifier(const GUID& ownIid, int32_t iconIndex, int32_t priority)
      : ownIid_(ownIid), iconIndex_(iconIndex), priority_(priority) {}

 private:
  const GUID& ownIid_;
  const int32_t iconIndex_;
  const int32_t priority_;
};

class Cchanged_icon : public OverlayIdentifier {
 public:
  Cchanged_icon();
  HRESULT IsMemberOf(const char16_t* path, uint32_t attributes) override;
};

// The synced identifier.
class Chalvern_icon : public OverlayIdentifier {
 public:
  Chalvern_icon();
  HRESULT IsMemberOf(const char16_t* path, uint32_t attributes) override;
};

class Cconflict_icon : public OverlayIdentifier {
 public:
  Cconflict_icon();
  HRESULT IsMemberOf(const char16_t* path, uint32_t attributes) override;
};

class Cerror_icon : public OverlayIdentifier {
 public:
  Cerror_icon();
  HRESULT IsMemberOf(const char16_t* path, uint32_t attributes) override;
};

}  // namespace ovext
