#pragma once
// The page of one camera-view tab: built like the remote page (remote_page.h), without key focus,
// remote cursor, relative mouse mode or shortcuts; its pointer region sends the peer nothing.

#include "desktop/pages/remote_page.h"

class ViewCameraPage : public SessionPageBase {
  Q_OBJECT
public:
  ViewCameraPage(AppContext& app, SessionPageParams params, QWidget* parent = nullptr)
      : SessionPageBase(app, std::move(params), SessionPageKind::camera, parent) {}
};
