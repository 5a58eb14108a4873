/*
 * Splits a window's width between panel and side page: 690 gives 290 and 400, 600 gives 300 and
 * 300.
 */
#include "desktop/pages/server_page_layout.h"

CmPageWidths cmPageWidths(int width) {
  int shortfall = width > kCmPanelWidth ? kCmWidthWithSidePage - width : kCmPanelWidth - width;
  if (shortfall < 0 || shortfall > kCmMaxShortfall) shortfall = 0;
  CmPageWidths widths;
  widths.clientPanel = kCmPanelWidth - shortfall;
  if (width > kCmPanelWidth) widths.sidePage = width - widths.clientPanel;
  return widths;
}
