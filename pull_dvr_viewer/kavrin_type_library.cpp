/*
 * Describes the library to automation clients from the same maps that the control answers calls
 * with, so a change to a map shows in both.
 */
#include "pull_dvr_viewer/kavrin_type_library.h"

#include "pull_dvr_viewer/kavrin_ctrl.h"
#include "pull_dvr_viewer/kavrin_ids.h"

namespace {

std::vector<AFX_TYPE_DESC> DescribeKavrinLibrary() {
  // The interface ids in the class entry must match those of the two descriptions before it, and
  // those the control's constructor passes to InitializeIIDs.
  return {AfxDescribeDispatchMap(CKavrinCtrl::DispatchMap(), IID_DKavrin, "_DKavrin",
                                 "Dispatch interface for Kavrin Control"),
          AfxDescribeEventMap(CKavrinCtrl::EventMap(), IID_DKavrinEvents, "_DKavrinEvents",
                              "Event interface for Kavrin Control"),
          AfxDescribeControlClass(CLSID_KavrinCtrl, "Kavrin", "Kavrin Control", IID_DKavrin,
                                  IID_DKavrinEvents)};
}

COleTypeLibrary g_kavrin_type_library(LIBID_KAVRINLib, kKavrinVersionMajor, kKavrinVersionMinor,
                                      "KAVRINLib", "Kavrin ActiveX Control module", "Kavrin.hlp",
                                      &DescribeKavrinLibrary);

}  // namespace

COleTypeLibrary& KavrinTypeLibrary() { return g_kavrin_type_library; }
