#include "stream_dvr_viewer/drelin_type_library.h"

#include "stream_dvr_viewer/drelin_ctrl.h"
#include "stream_dvr_viewer/drelin_ids.h"

namespace {

std::vector<AFX_TYPE_DESC> DescribeDrelinLibrary() {
  std::vector<AFX_TYPE_DESC> types;
  types.push_back(AfxDescribeDispatchMap(CDrelinCtrl::DispatchMap(), IID_DDrelinV2, "_DDrelinV2",
                                         "Dispatch interface for DrelinV2 Control"));
  types.push_back(AfxDescribeEventMap(CDrelinCtrl::EventMap(), IID_DDrelinV2Events,
                                      "_DDrelinV2Events", "Event interface for DrelinV2 Control"));
  AFX_TYPE_DESC coclass;
  coclass.guid = CLSID_DrelinCtrl;
  coclass.kind = TKIND_COCLASS;
  coclass.name = "DrelinV2";
  coclass.help = "DrelinV2 Control";
  coclass.flags = TYPEFLAG_FCONTROL;
  coclass.impl_types = {{IID_DDrelinV2, IMPLTYPEFLAG_FDEFAULT},
                        {IID_DDrelinV2Events, IMPLTYPEFLAG_FDEFAULT | IMPLTYPEFLAG_FSOURCE}};
  types.push_back(coclass);
  return types;
}

COleTypeLibrary g_drelin_type_library(LIBID_DRELINV2Lib, kDrelinVersionMajor, kDrelinVersionMinor,
                                      "DRELINV2Lib", "DrelinV2 ActiveX Control module",
                                      "DrelinV2.hlp", &DescribeDrelinLibrary);

}  // namespace

COleTypeLibrary& DrelinTypeLibrary() { return g_drelin_type_library; }
