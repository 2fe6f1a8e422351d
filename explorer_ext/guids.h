#pragma once
// The identifiers of the extension's module, classes, interfaces and type library.
#include "platform/com.h"

namespace ovext {

using platform::com::GUID;

extern const GUID LIBID_OvExplorerExtLib;
extern const GUID APPID_OvExplorerExt;

extern const GUID CLSID_changed_icon;
extern const GUID CLSID_halvern_icon;
extern const GUID CLSID_conflict_icon;
extern const GUID CLSID_error_icon;
extern const GUID CLSID_HalvernContextMenuExt;

extern const GUID IID_Ichanged_icon;
extern const GUID IID_Ihalvern_icon;
extern const GUID IID_Iconflict_icon;
extern const GUID IID_Ierror_icon;
extern const GUID IID_IHalvernContextMenuExt;

// The braced text form, as the registry holds it.
std::wstring guidText(const GUID& g);

}  // namespace ovext
