/*
 * Builds the control's type library from the same dispatch and event maps that the control class
 * exposes, so the description follows those maps.
 */
#include "stream_dvr_viewer/drelin_type_library.h"

#include "stream_dvr_viewer/drelin_ctrl.h"
#include "stream_dvr_viewer/drelin_ids.h"

namespace {

std::vector<AFX_TYPE_DESC> DescribeDrelinLibrary() {
  // The class entry refers to its interfaces by IID, so both must match the IIDs of the two
  // entries before it.
  return {AfxDescribeDispatchMap(CDrelinCtrl::DispatchMap(), IID_DDrelinV2, "_DDrelinV2",
                                 "Dispatch interface for DrelinV2 Control"),
          AfxDescribeEventMap(CDrelinCtrl::EventMap(), IID_DDrelinV2Events, "_DDrelinV2Events",
                              "Event interface for DrelinV2 Control"),
          AfxDescribeControlClass(CLSID_DrelinCtrl, "DrelinV2", "DrelinV2 Control", IID_DDrelinV2,
                                  IID_DDrelinV2Events)};
}

// Gets the describing function itself, not its result.
COleTypeLibrary g_drelin_type_library(LIBID_DRELINV2Lib, kDrelinVersionMajor, kDrelinVersionMinor,
                                      "DRELINV2Lib", "DrelinV2 ActiveX Control module",
                                      "DrelinV2.hlp", &DescribeDrelinLibrary);

}  // namespace

COleTypeLibrary& DrelinTypeLibrary() { return g_drelin_type_library; }
