#include "pull_dvr_viewer/kavrin_type_library.h"

#include "pull_dvr_viewer/kavrin_ctrl.h"
#include "pull_dvr_viewer/kavrin_ids.h"

namespace {

std::vector<AFX_TYPE_DESC> DescribeKavrinLibrary() {
  std::vector<AFX_TYPE_DESC> types;
  types.push_back(AfxDescribeDispatchMap(CKavrinCtrl::DispatchMap(), IID_DKavrin, "_DKavrin",
                                         "Dispatch interface for Kavrin Control"));
  types.push_back(AfxDescribeEventMap(CKavrinCtrl::EventMap(), IID_DKavrinEvents, "_DKavrinEvents",
                                      "Event interface for Kavrin Control"));
  AFX_TYPE_DESC coclass;
  coclass.guid = CLSID_KavrinCtrl;
  coclass.kind = TKIND_COCLASS;
  coclass.name = "Kavrin";
  coclass.help = "Kavrin Control";
  coclass.flags = TYPEFLAG_FCONTROL;
  coclass.impl_types = {{IID_DKavrin, IMPLTYPEFLAG_FDEFAULT},
                        {IID_DKavrinEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  types.push_back(coclass);
  return types;
}

COleTypeLibrary g_kavrin_type_library(LIBID_KAVRINLib, kKavrinVersionMajor, kKavrinVersionMinor,
                                      "KAVRINLib", "Kavrin ActiveX Control module", "Kavrin.hlp",
                                      &DescribeKavrinLibrary);

}  // namespace

COleTypeLibrary& KavrinTypeLibrary() { return g_kavrin_type_library; }
