/*
 * Adds only the object name; the shared tab page does the rest.
 */
#include "desktop/pages/view_camera_tab_page.h"

ViewCameraTabPage::ViewCameraTabPage(AppContext& app, QWidget* parent) : ConnectionTabPage(app, parent) {
  setObjectName(QStringLiteral("ViewCameraTabPage"));
}

#include "moc_view_camera_tab_page.cpp"
