/*
 * Shows a label over the window for a few seconds. showToast() styles, places and shows it and
 * starts the timer; after that the label follows the window's resizes through its event filter and
 * deletes itself on closing, so no one has to hold it.
 */
#include "common/widgets/toast.h"

#include "common/theme.h"
#include "main/app_context.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QEvent>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <chrono>

namespace {

constexpr auto kToastTime = std::chrono::seconds(3);

// Keeps the toast at its alignment when the window is resized.
class Toast : public QLabel {
public:
  Toast(const QString& text, QPointF alignment, QWidget* window) : QLabel(text, window), m_alignment(alignment) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_DeleteOnClose);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    window->installEventFilter(this);
  }

  void place() {
    const QWidget* window = parentWidget();
    // The width is capped before measuring, so long text wraps, and the position depends on the
    // measured size.
    setMaximumWidth(std::max(0, window->width() - 32));
    adjustSize();
    const auto at = [](double align, int outer, int inner) {
      // Spreads -1 to 1 over the free space: 0.5 with 600 outside and 40 inside gives 0.75 * 560 =
      // 420.
      return static_cast<int>((std::clamp(align, -1.0, 1.0) + 1.0) / 2.0 * (outer - inner));
    };
    move(at(m_alignment.x(), window->width(), width()), at(m_alignment.y(), window->height(), height()));
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // Only listens: the window still gets its event.
    return false;
  }

private:
  QPointF m_alignment;
};

} // namespace

void showToast(AppContext& app, const QString& text, QPointF alignment) {
  uiengine::EngineView* view = app.engine().view();
  if (!view) return;
  QWidget* window = view->window();
  const ColorThemeExtension colors = MyTheme::color(app);
  auto* toast = new Toast(text, alignment, window);
  toast->setObjectName(QStringLiteral("toast"));
  toast->setStyleSheet(QStringLiteral("QLabel#toast { background: %1; color: %2; border-radius: 8px; padding: 8px 12px;"
                                      " font-size: 18px; }")
                           .arg(colors.toastBg.name(QColor::HexArgb), colors.toastText.name(QColor::HexArgb)));
  // Needs the style sheet first, since its font size and padding change the measured size.
  toast->place();
  toast->show();
  toast->raise();
  // With the toast as context, the timer does nothing if the window has already destroyed it.
  QTimer::singleShot(kToastTime, toast, &QWidget::close);
}
