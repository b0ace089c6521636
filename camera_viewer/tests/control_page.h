#pragma once
// A page holding one control window of 640 x 480, its properties loaded from parameters as the
// container loads them, for in-process tests of the control's window.

#include <string>
#include <utility>
#include <vector>

#include "camera_viewer/movani_ctrl.h"
#include "platform/com/persist.h"
#include "platform/window/message_queue.h"

namespace lumivo_test {

inline void Pump() {
  MSG message{};
  while (PeekMessage(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessage(&message);
}

// A page holding one control of 640 x 480 whose properties were loaded from `params`.
class MenuPage {
 public:
  using Params = std::vector<std::pair<std::string, std::string>>;
  explicit MenuPage(const Params& params) {
    WNDCLASS page_class{};
    page_class.lpfnWndProc = &DefWindowProc;
    page_class.lpszClassName = "MovaniMenuTestPage";
    RegisterClass(&page_class);  // already there after the first page
    page_ = CreateWindowEx(0, "MovaniMenuTestPage", "", WS_POPUP | WS_VISIBLE, 0, 0, 1000, 600,
                           nullptr, nullptr, nullptr, nullptr);
    control_ = new CMovaniCtrl();
    com::MemoryPropertyBag* bag = com::MemoryPropertyBag::Create();
    for (const auto& [name, value] : params) bag->WriteText(name.c_str(), value.c_str());
    control_->Load(bag, nullptr);
    bag->Release();
    RECT position{0, 0, 640, 480};
    control_->CreateControlWindow(page_, &position);
    Pump();
  }
  ~MenuPage() {
    control_->Release();
    DestroyWindow(page_);
  }
  MenuPage(const MenuPage&) = delete;
  MenuPage& operator=(const MenuPage&) = delete;

  CMovaniCtrl& control() { return *control_; }
  HWND page() const { return page_; }

 private:
  HWND page_ = nullptr;
  CMovaniCtrl* control_ = nullptr;
};

}  // namespace lumivo_test
