#pragma once
// The popup menus are shared widgets now (common/widgets/submenu_hover_controller.h); this name stays for sources
// written before they moved.
#include "common/widgets/submenu_hover_controller.h"
