#pragma once
// Texts and margins that follow the layout direction. Qt lines a plain-text label up by the
// direction of its text, so an English label in a right-to-left window stands on the left, and it
// keeps a layout's left and right margins where they are; these turn both with the direction,
// now and on every later change of it.

#include <QMargins>

class QLabel;
class QLayout;
class QWidget;

// The label's text stands at the start of the label's layout direction: on the left
// left-to-right, on the right right-to-left. Its vertical alignment stays.
void alignToLayoutStart(QLabel* label);

// The layout's margins, given as for left-to-right, swap their left and right while `owner` (the
// widget the layout lies in) is laid out right-to-left.
void mirrorMarginsWithLayoutDirection(QLayout* layout, QWidget* owner, QMargins leftToRight);
