#pragma once
// The object machinery of the module: the lock count that DllCanUnloadNow
// reads, objects that can live alone or inside a controlling outer object,
// and the dispatch interface of classes without type information.
#include <atomic>
#include <new>

#include "platform/com.h"

namespace ovext {

using namespace platform::com;

// Live objects plus server locks of the module.
std::atomic<long>& moduleLockCount();

// Wraps a class T that implements its interfaces and answers
// `void* interfaceFor(const GUID&)` (null for what it does not answer).
// Alone, the object counts its own references; aggregated, every interface
// delegates to the outer object and only the inner unknown, handed to the
// outer object, controls the lifetime.
template <class T>
class ComObject final : public T {
 public:
  static HRESULT create(IUnknown* outer, const GUID& iid, void** out) {
    if (!out) return E_POINTER;
    *out = nullptr;
    if (outer && iid != IID_IUnknown) return CLASS_E_NOAGGREGATION;
    auto* obj = new (std::nothrow) ComObject(outer);
    if (!obj) return E_OUTOFMEMORY;
    obj->inner_.AddRef();
    const HRESULT hr = obj->inner_.QueryInterface(iid, out);
    obj->inner_.Release();
    return hr;
  }

  HRESULT QueryInterface(const GUID& iid, void** out) override { return controlling_->QueryInterface(iid, out); }
  uint32_t AddRef() override { return controlling_->AddRef(); }
  uint32_t Release() override { return controlling_->Release(); }

 private:
  struct Inner final : IUnknown {
    ComObject* self;
    std::atomic<uint32_t> refs{0};
    HRESULT QueryInterface(const GUID& iid, void** out) override {
      if (!out) return E_POINTER;
      *out = iid == IID_IUnknown ? static_cast<IUnknown*>(this) : self->interfaceFor(iid);
      if (!*out) return E_NOINTERFACE;
      static_cast<IUnknown*>(*out)->AddRef();
      return S_OK;
    }
    uint32_t AddRef() override { return ++refs; }
    uint32_t Release() override {
      const uint32_t left = --refs;
      if (left == 0) delete self;
      return left;
    }
  };

  explicit ComObject(IUnknown* outer) {
    inner_.self = this;
    controlling_ = outer ? outer : static_cast<IUnknown*>(&inner_);
    ++moduleLockCount();
  }
  ~ComObject() { --moduleLockCount(); }

  Inner inner_;
  IUnknown* controlling_ = nullptr;
};

// IDispatch for interfaces that declare no members: no type information,
// no names, nothing to invoke.
template <class Base>
class NoTypeInfoDispatch : public Base {
 public:
  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    *count = 0;
    return S_OK;
  }
  HRESULT GetTypeInfo(uint32_t, uint32_t, void** info) override {
    if (info) *info = nullptr;
    return TYPE_E_ELEMENTNOTFOUND;
  }
  HRESULT GetIDsOfNames(const GUID&, const char16_t**, uint32_t count, uint32_t, int32_t* ids) override {
    for (uint32_t i = 0; ids && i < count; ++i) ids[i] = -1;
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT Invoke(int32_t, const GUID&, uint32_t, uint16_t, void*, void*, void*, uint32_t*) override {
    return DISP_E_MEMBERNOTFOUND;
  }
};

}  // namespace ovext
