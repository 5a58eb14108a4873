#include "desktop/pages/view_camera_page.h"

#include "moc_view_camera_page.cpp"
