#pragma once
// The tabs of a camera-view window: the remote-desktop window's tab state (remote_tab_page.h) in
// its camera form, with a ViewCameraPage per peer, "new_view_camera" as its opener, its own log
// prefix and hand-over map, no relative-mouse hint and a shorter tab menu.

#include "desktop/pages/remote_tab_page.h"

class ViewCameraTabPage : public ConnectionTabPage {
  Q_OBJECT
public:
  explicit ViewCameraTabPage(AppContext& app, QWidget* parent = nullptr);
};
