#pragma once
// Short notices over the window's content that go away by themselves.

#include <QPointF>
#include <QString>

class AppContext;

// Shows the text (already translated) at the alignment, each axis from -1 to 1 (the default is
// centred, 90 % of the way down), for 3 seconds. It takes no input. A window without a view shows
// nothing. Several toasts may be up at once.
void showToast(AppContext& app, const QString& text, QPointF alignment = QPointF(0.0, 0.8));
