#pragma once
// The overlay identifiers the client lists at login, written as it writes them.
#include <gtest/gtest.h>

#include "platform/registry.h"

namespace orvatest {

inline void writeOverlayIdentifierKeys() {
  namespace reg = platform::registry;
  const std::wstring list = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\ShellIconOverlayIdentifiers";
  const struct {
    const wchar_t* name;
    const wchar_t* clsid;
  } ids[] = {{L"!HalvernChanged", L"{97385343-B785-4D63-BC55-06F197092FAC}"},
             {L"!HalvernSynced", L"{CF952175-8F15-47C4-B08C-60D1558E4020}"}};
  for (const auto& id : ids) {
    reg::Key k;
    ASSERT_EQ(reg::kOk, reg::Key::create(reg::Root::LocalMachine, list + L"\\" + id.name, reg::View::Default, k));
    ASSERT_EQ(reg::kOk, k.setString(L"", id.clsid));
  }
}

}  // namespace orvatest
