/*
 * Puts short text toasts and one notification banner over the engine view's window, as direct
 * child widgets found again by object name. Each showToast call builds a styled label, places it,
 * shows it and starts its own close timer; showCoreToast and onCopyFingerprint only choose text
 * and options for it. Both widgets filter the window's events so that they are placed again after
 * a resize. The window's children are the only record of what is up: replacing and dismissing
 * search them instead of keeping a list.
 */
#include "widgets/toast.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/progress_indicator.h"
#include "context/app_context.h"
#include "models/session_clock.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>

#include <algorithm>
#include <chrono>
#include <memory>

namespace {

// Marks the toasts shown with replaceShown. showToast reads it back, so a replacing toast leaves
// the unmarked ones up.
constexpr const char* kReplaceableProperty = "replaceableToast";

// Keeps the toast at its alignment when the window is resized. Without closeOnClick it lets every
// click through; with it, a click closes it and is handed on to what lies below.
class Toast : public QLabel {
public:
  // The timer is made from m_clock in the initialiser list. Members are initialised in declaration
  // order, so m_clock has to stay declared before m_closeTimer.
  Toast(const QString& text, const ToastOptions& options, QWidget* window)
      : QLabel(text, window), m_alignment(options.alignment), m_closeOnClick(options.closeOnClick),
        m_clock(options.clock ? options.clock : std::make_shared<QtSessionClock>()), m_closeTimer(m_clock->makeTimer()) {
    setTextFormat(Qt::PlainText); // peers', servers' and the core's texts
    setAttribute(Qt::WA_TransparentForMouseEvents, !m_closeOnClick);
    // The timer, a click, a replacement and dismissAllToasts all end in close(), and this
    // attribute turns that into deletion.
    setAttribute(Qt::WA_DeleteOnClose);
    setAlignment(Qt::AlignCenter);
    setWordWrap(true);
    window->installEventFilter(this);
  }

  // Closes after the duration on the toast's clock.
  void closeAfter(std::chrono::milliseconds duration) {
    m_closeTimer->start(duration, [this] { close(); });
  }

  // Maps each axis from -1..1 onto the free space. In a window 800 by 600 a toast of 200 by 40
  // aligned at (0, 0.8) lands at x = 1.0 / 2 * 600 = 300 and y = 1.8 / 2 * 560 = 504.
  void place() {
    const QWidget* window = parentWidget();
    // The cap comes before adjustSize(), which wraps the text to it; the position then needs the
    // final size. A window narrower than 32 gives 0, not a negative width.
    setMaximumWidth(std::max(0, window->width() - 32));
    adjustSize();
    const auto at = [](double align, int outer, int inner) {
      return static_cast<int>((std::clamp(align, -1.0, 1.0) + 1.0) / 2.0 * (outer - inner));
    };
    move(at(m_alignment.x(), window->width(), width()), at(m_alignment.y(), window->height(), height()));
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    // The event is only observed: returning true would keep the resize from the window itself.
    return false;
  }

  void mousePressEvent(QMouseEvent* event) override {
    if (!m_closeOnClick) return QLabel::mousePressEvent(event);
    const QPointF inWindow = mapTo(parentWidget(), event->position());
    // Hidden before the lookup, as childAt() would otherwise find the toast itself. The widget
    // found is kept, so that press and release reach the same one.
    hide();
    m_below = parentWidget()->childAt(inWindow.toPoint());
    forward(event);
  }
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (!m_closeOnClick) return QLabel::mouseReleaseEvent(event);
    forward(event);
    close();
  }

private:
  void forward(QMouseEvent* event) {
    // Null when no child lay under the click, or when the widget was destroyed between press and
    // release.
    if (!m_below) return;
    const QPointF global = event->globalPosition();
    QMouseEvent copy(event->type(), m_below->mapFromGlobal(global), event->scenePosition(), global, event->button(),
                     event->buttons(), event->modifiers());
    QApplication::sendEvent(m_below, &copy);
  }

  QPointF m_alignment;
  bool m_closeOnClick;
  QPointer<QWidget> m_below;
  std::shared_ptr<SessionClock> m_clock; // outlives the timer made on it
  std::unique_ptr<SessionTimer> m_closeTimer;
};

// Keeps the alpha channel, which the default name() drops: black at alpha 128 becomes #80000000.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

constexpr int kNotificationTop = 8;
constexpr int kNotificationSideRoom = 32;

// Holds the caller's content at the top centre of the window; runs onClosed once when it goes.
class NotificationBanner : public QWidget {
public:
  NotificationBanner(QWidget* content, std::function<void()> onClosed, QWidget* window)
      : QWidget(window), m_onClosed(std::move(onClosed)) {
    setObjectName(QStringLiteral("notification"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout makes the content a child of the banner, so it is deleted along with it.
    layout->addWidget(content);
    window->installEventFilter(this);
  }
  // Covers a banner destroyed with its window, without closeBanner(). After closeBanner() the
  // callback is already empty and nothing runs twice.
  ~NotificationBanner() override { runClosed(); }

  void place() {
    const QWidget* window = parentWidget();
    setMaximumWidth(std::max(0, window->width() - kNotificationSideRoom));
    adjustSize();
    move((window->width() - width()) / 2, kNotificationTop);
  }
  void closeBanner() {
    runClosed();
    hide();
    // Deletion waits for the event loop, so a button inside the content may close the banner from
    // its own click.
    deleteLater();
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return false;
  }

private:
  void runClosed() {
    // Emptied before the call, so a callback that closes the banner again finds nothing to run. A
    // moved-from std::function has no specified state, hence the explicit null.
    auto onClosed = std::move(m_onClosed);
    m_onClosed = nullptr;
    if (onClosed) onClosed();
  }
  std::function<void()> m_onClosed;
};

NotificationBanner* shownBanner(QWidget* window) {
  // A closed banner stays a child until its deferred deletion; the visibility test passes over it.
  for (auto* banner : window->findChildren<NotificationBanner*>(QStringLiteral("notification"), Qt::FindDirectChildrenOnly))
    if (banner->isVisible()) return banner;
  return nullptr;
}

} // namespace

void showToast(AppContext& app, const QString& text, QPointF alignment) {
  showToast(app, text, ToastOptions{.alignment = alignment});
}

void showToast(AppContext& app, const QString& text, const ToastOptions& options) {
  uiengine::EngineView* view = app.engine().view();
  if (!view) return;
  QWidget* window = view->window();
  if (options.replaceShown) {
    for (QLabel* shown : window->findChildren<QLabel*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly))
      if (shown->property(kReplaceableProperty).toBool()) shown->close();
  }
  const ColorThemeExtension colors = MyTheme::color(app);
  QColor background = colors.toastBg;
  QColor foreground = colors.toastText;
  if (options.kind == ToastKind::error) {
    background = QColor::fromRgba(theme_colors::red);
    foreground = QColor::fromRgba(theme_colors::white);
  } else if (options.kind == ToastKind::tip) {
    background = QColor::fromRgba(theme_colors::lightBlue);
    foreground = QColor::fromRgba(theme_colors::white);
  }
  const bool loading = options.kind == ToastKind::loading;
  auto* toast = new Toast(loading ? QString() : text, options, window);
  // The name serves both the searches among the window's children and the style rule below, whose
  // selector keeps the style off the spinner.
  toast->setObjectName(QStringLiteral("toast"));
  toast->setProperty(kReplaceableProperty, options.replaceShown);
  toast->setProperty("toastKind", int(options.kind));
  toast->setStyleSheet(QStringLiteral("QLabel#toast { background: %1; color: %2; border-radius: 8px; padding: 8px 12px;"
                                      " font-size: 18px; }")
                           .arg(css(background), css(foreground)));
  if (loading) {
    auto* row = new QHBoxLayout(toast);
    row->setContentsMargins(12, 12, 12, 12);
    auto* spinner = new CircularProgressIndicator(foreground, toast);
    // Clicks on the spinner go to the toast, where closeOnClick decides what they do.
    spinner->setAttribute(Qt::WA_TransparentForMouseEvents);
    row->addWidget(spinner, 0, Qt::AlignCenter);
    toast->setMinimumSize(row->sizeHint()); // a label sizes itself by its text, which it has none of
  }
  toast->place();
  toast->show();
  toast->raise();
  toast->closeAfter(options.duration);
}

void showCoreToast(AppContext& app, const QString& type, const QString& text, std::chrono::milliseconds duration) {
  ToastOptions options{.duration = duration, .closeOnClick = true, .replaceShown = true};
  // Tested before the type, so an empty text gives the spinner even when the type contains
  // "error".
  if (text.isEmpty()) {
    options.kind = ToastKind::loading;
    showToast(app, QString(), options);
    return;
  }
  if (type.contains(QLatin1String("error"))) options.kind = ToastKind::error;
  showToast(app, translate(app, text), options);
}

void onCopyFingerprint(AppContext& app, const QString& fingerprint) {
  if (fingerprint.isEmpty()) {
    showToast(app, translate(app, QStringLiteral("no fingerprints")));
    return;
  }
  QGuiApplication::clipboard()->setText(fingerprint);
  showToast(app, fingerprint + QLatin1Char('\n') + translate(app, QStringLiteral("Copied")));
}

std::function<void()> showNotification(AppContext& app, QWidget* content, std::function<void()> onClosed) {
  uiengine::EngineView* view = app.engine().view();
  if (!view) {
    // The content is the callee's from the call on, so it is deleted here even though no banner
    // was made.
    delete content;
    if (onClosed) onClosed();
    return [] {};
  }
  QWidget* window = view->window();
  // The earlier banner's onClosed runs here, before the new banner exists.
  if (NotificationBanner* shown = shownBanner(window)) shown->closeBanner();
  QPointer<NotificationBanner> banner = new NotificationBanner(content, std::move(onClosed), window);
  banner->place();
  banner->show();
  banner->raise();
  // The weak pointer lets the caller keep this function and call it after the banner has gone; it
  // then does nothing.
  return [banner] {
    if (banner) banner->closeBanner();
  };
}

void dismissAllToasts(AppContext& app) {
  uiengine::EngineView* view = app.engine().view();
  if (!view) return;
  QWidget* window = view->window();
  for (QLabel* toast : window->findChildren<QLabel*>(QStringLiteral("toast"), Qt::FindDirectChildrenOnly)) toast->close();
  for (auto* banner : window->findChildren<NotificationBanner*>(QStringLiteral("notification"), Qt::FindDirectChildrenOnly))
    banner->closeBanner();
}
