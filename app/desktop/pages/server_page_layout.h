#pragma once
// How the connection manager's window shares its width between the client panel and the side page
// (chat or file log). The window is 300 wide without the side page and 700 with it; a width that falls
// short of either by at most 50 is taken from the client panel, a larger shortfall from nothing.

#include <optional>

struct CmPageWidths {
  int clientPanel = 0;
  std::optional<int> sidePage; // none when the window is no wider than the panel alone
};

inline constexpr int kCmPanelWidth = 300;
inline constexpr int kCmWidthWithSidePage = 700;
inline constexpr int kCmMaxShortfall = 50;

CmPageWidths cmPageWidths(int width);
