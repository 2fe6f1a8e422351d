#pragma once
// The extension module as the tests load it: by name from the program
// folder, attached and detached as the host does, with helpers that create
// its objects through its class factories.
#include <gtest/gtest.h>

#include <memory>

#include "explorer_ext/guids.h"
#include "explorer_ext/host/shell_core.h"
#include "support/test_env.h"

namespace orvatest {

using namespace platform::com;

#ifndef ORVA_EXT_MODULE
#define ORVA_EXT_MODULE "libOvExplorerExt.so"
#endif

inline std::string extModulePath() { return binDir() + "/" ORVA_EXT_MODULE; }

inline ovhost::LoadedModule& extModule() {
  static std::unique_ptr<ovhost::LoadedModule> module = [] {
    auto m = std::make_unique<ovhost::LoadedModule>();
    EXPECT_TRUE(m->load(extModulePath()));
    return m;
  }();
  return *module;
}

// Creates an object of one of the module's classes; null on failure.
template <class I>
I* createExtObject(const GUID& clsid, const GUID& iid, IUnknown* outer = nullptr, HRESULT* result = nullptr) {
  IClassFactory* factory = nullptr;
  HRESULT hr = extModule().getClassObject(clsid, IID_IClassFactory, reinterpret_cast<void**>(&factory));
  void* out = nullptr;
  if (hr == S_OK) {
    hr = factory->CreateInstance(outer, iid, &out);
    factory->Release();
  }
  if (result) *result = hr;
  return static_cast<I*>(out);
}

}  // namespace orvatest
