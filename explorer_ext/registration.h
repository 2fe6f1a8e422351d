#pragma once
// What registering the module writes to the registry and unregistering
// removes: the shell-extension approval, the AppID, each class from its
// registry script, and the type library.
#include "platform/com.h"

namespace ovext {

// After "user" registration the class keys go below HKCU\Software\Classes
// instead of HKCR, for the rest of the process.
void setPerUserRegistration(bool perUser);
bool perUserRegistration();

platform::com::HRESULT registerServer();
platform::com::HRESULT unregisterServer();

}  // namespace ovext
