/*
 * Defines the identifiers declared in guids.h by parsing each one's braced text through the
 * platform COM helpers, once, during this file's dynamic initialisation. guidText formats an
 * identifier back into that braced form. Other code compares these constants with requested class
 * and interface ids.
 */
#include "explorer_ext/guids.h"

namespace ovext {

namespace {
GUID parse(const wchar_t* text) {
  GUID g{};
  platform::com::guidFromString(text, g);
  return g;
}
}  // namespace

const GUID LIBID_OvExplorerExtLib = parse(L"{AB1DFECF-C0D1-4B13-9DBB-5DC9BE369726}");
const GUID APPID_OvExplorerExt = parse(L"{1FCC6894-BD69-4331-B8F7-7B2B2E09D209}");

const GUID CLSID_changed_icon = parse(L"{97385343-B785-4D63-BC55-06F197092FAC}");
const GUID CLSID_halvern_icon = parse(L"{CF952175-8F15-47C4-B08C-60D1558E4020}");
const GUID CLSID_conflict_icon = parse(L"{3C3C9794-C232-4DCB-ABE3-9412E85036E4}");
const GUID CLSID_error_icon = parse(L"{136F1627-D00F-4B66-ABCF-86C7143834C7}");
const GUID CLSID_HalvernContextMenuExt = parse(L"{49E3CD06-1D90-4387-90D5-60021436EEDB}");

const GUID IID_Ichanged_icon = parse(L"{03247A67-8452-4D25-9A8F-15424AB97ECA}");
const GUID IID_Ihalvern_icon = parse(L"{F09CD17B-DCB2-4CAF-9629-99B9954D2679}");
const GUID IID_Iconflict_icon = parse(L"{B856B65A-CCBA-4208-8897-3B24A2B593C8}");
const GUID IID_Ierror_icon = parse(L"{F8946A14-1CE2-4F39-A96A-9A1C5095E6AE}");
const GUID IID_IHalvernContextMenuExt = parse(L"{FE4286C1-B8F7-4C2B-803A-217005D3DDCA}");

std::wstring guidText(const GUID& g) { return platform::com::guidToString(g); }

}  // namespace ovext
