#pragma once
// The popup menus are shared widgets now (common/widgets/popup_menu_route_layout.h); this name stays for sources
// written before they moved.
#include "common/widgets/popup_menu_route_layout.h"
