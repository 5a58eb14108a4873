#pragma once
// The popup menus are shared widgets now (widgets/submenu_hover_controller.h); this name stays for sources
// written before they moved.
#include "widgets/submenu_hover_controller.h"
