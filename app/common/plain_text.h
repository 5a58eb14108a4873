#pragma once
// Text from outside (a peer, a server, the core, a file) shown as it is. A QLabel reads text that
// looks like markup as rich text unless told otherwise, and a tooltip does the same: "<img src=...>"
// in a peer's name would load an image, and markup could make a message look like ours.

#include <QString>

class QLabel;
class QWidget;

// A label that shows its text as it is, never as markup.
QLabel* plainLabel(const QString& text = QString(), QWidget* parent = nullptr);

// A tooltip that shows the text as it is: the text itself, or escaped markup of it when a tooltip
// would read it as rich text.
QString plainToolTip(const QString& text);
