#include "camera_viewer/movani_type_library.h"

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_ids.h"

namespace {

std::vector<AFX_TYPE_DESC> DescribeMovaniLibrary() {
  std::vector<AFX_TYPE_DESC> types;
  types.push_back(AfxDescribeDispatchMap(CMovaniCtrl::DispatchMap(), IID_DMovani, "_DMovani",
                                         "Dispatch interface for Lumivo Control"));
  types.push_back(AfxDescribeEventMap(CMovaniCtrl::EventMap(), IID_DMovaniEvents, "_DMovaniEvents",
                                      "Event interface for Velqor Control"));
  AFX_TYPE_DESC coclass;
  coclass.guid = CLSID_MovaniCtrl;
  coclass.kind = TKIND_COCLASS;
  coclass.name = "Movani";
  coclass.help = "Velqor Control";
  coclass.flags = TYPEFLAG_FCONTROL;
  coclass.impl_types = {{IID_DMovani, IMPLTYPEFLAG_FDEFAULT},
                        {IID_DMovaniEvents, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  types.push_back(coclass);
  return types;
}

COleTypeLibrary g_movani_type_library(LIBID_MOVANILib, kMovaniVersionMajor, kMovaniVersionMinor,
                                      "MOVANILib", "Velqor ActiveX Control module", "Lumivo.hlp",
                                      &DescribeMovaniLibrary);

}  // namespace

COleTypeLibrary& MovaniTypeLibrary() { return g_movani_type_library; }
