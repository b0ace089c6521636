/*
 * Describes the control to COM clients through one library object, which gets its type
 * descriptions from a callback built on the control's own maps.
 */
#include "camera_viewer/movani_type_library.h"

#include "camera_viewer/movani_ctrl.h"
#include "camera_viewer/movani_ids.h"

namespace {

std::vector<AFX_TYPE_DESC> DescribeMovaniLibrary() {
  // The class entry names both interfaces by IID, so these must stay the ids given to the two map
  // descriptions.
  return {AfxDescribeDispatchMap(CMovaniCtrl::DispatchMap(), IID_DMovani, "_DMovani",
                                 "Dispatch interface for Lumivo Control"),
          AfxDescribeEventMap(CMovaniCtrl::EventMap(), IID_DMovaniEvents, "_DMovaniEvents",
                              "Event interface for Velqor Control"),
          AfxDescribeControlClass(CLSID_MovaniCtrl, "Movani", "Velqor Control", IID_DMovani,
                                  IID_DMovaniEvents)};
}

COleTypeLibrary g_movani_type_library(LIBID_MOVANILib, kMovaniVersionMajor, kMovaniVersionMinor,
                                      "MOVANILib", "Velqor ActiveX Control module", "Lumivo.hlp",
                                      &DescribeMovaniLibrary);

}  // namespace

COleTypeLibrary& MovaniTypeLibrary() { return g_movani_type_library; }
