#pragma once
// The module's own file and instance, kept when the host attaches it.
#include <string>

namespace ovext {

void setModuleInstance(void* instance);
void* moduleInstance();
// The full path of the loaded module file (libOvExplorerExt.so).
std::string moduleFilePath();

}  // namespace ovext
