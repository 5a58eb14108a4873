#pragma once
// The popup menus are shared widgets now (common/widgets/material_mod_popup_menu.h); this name stays for sources
// written before they moved.
#include "common/widgets/material_mod_popup_menu.h"
