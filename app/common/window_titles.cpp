/*
 * Composes window titles and peer tab labels, gathers screen rectangles, and draws the thin border
 * that wraps a window's content on Windows 10. A title joins a tab label, taken from the peer's
 * alias or id plus its hostname, with a name for the window kind. Screen rectangles come from the
 * core's display list, or on Wayland from the screens service, directly or through the main
 * window. Failed name lookups and unreadable replies are logged at debug level, leaving a shorter
 * text or a shorter list.
 */
#include "common/window_titles.h"

#include "common/options.h"
#include "common/theme.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "common/window_size_service.h"
#include "plugins/casement/casement.h"
#include "foundation/json_text.h"

#include <nlohmann/json.hpp>
#include <uiengine/value.h>

#include <QColor>
#include <QLoggingCategory>
#include <QPainter>
#include <QPaintEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <cmath>
#include <stdexcept>
#include <string>

Q_LOGGING_CATEGORY(lcWindowTitles, "brisen.shell.titles")

using Json = nlohmann::ordered_json;

// The match is exact and case-sensitive; any other name, the empty one included, passes through
// unchanged.
QString brisenNomeExibicao(const QString& name) {
  return name == QLatin1String("BrisenDesk") ? QStringLiteral("Brisen Viri") : name;
}

QString windowNameOf(const QString& displayName, std::optional<WindowType> kind) {
  // An absent kind counts as Unknown and so gets the bare name from the default branch.
  switch (kind.value_or(WindowType::Unknown)) {
  case WindowType::FileTransfer: return QStringLiteral("File Transfer - ") + displayName;
  case WindowType::ViewCamera: return QStringLiteral("View Camera - ") + displayName;
  case WindowType::PortForward: return QStringLiteral("Port Forward - ") + displayName;
  case WindowType::RemoteDesktop: return QStringLiteral("Remote Desktop - ") + displayName;
  default: return displayName; // the main window, terminals and windows of no kind
  }
}

QString getWindowName(AppContext& app, std::optional<WindowType> overrideType) {
  QString name;
  try {
    name = brisenNomeExibicao(app.platformFFI().ffiBind().mainGetAppNameSync());
  } catch (const std::exception& e) {
    // A title is no reason to fail a window: it goes without the name.
    qCDebug(lcWindowTitles) << "mainGetAppNameSync failed:" << e.what();
  }
  // An explicit override wins over the window's own kind. If the name lookup failed, the prefix
  // still stands alone, as in "File Transfer - ".
  return windowNameOf(name, overrideType ? overrideType : app.currentWindowType());
}

QString getWindowNameWithId(AppContext& app, const QString& peerId, std::optional<WindowType> overrideType) {
  // For id "123" with alias "lab", hostname "pc7" and an app named "X", a remote-desktop window
  // gets "lab@pc7 - Remote Desktop - X".
  return tablabelGetter(app, peerId)->value() + QStringLiteral(" - ") + getWindowName(app, overrideType);
}

QString getDesktopTabLabel(AppContext& app, const QString& peerId, const QString& alias) {
  QString label = alias.isEmpty() ? peerId : alias;
  try {
    const Json peer = json_text::parse(core(app).mainGetPeerSync(peerId));
    // The throws in this block go no further than the catch below, so a malformed record costs
    // only the hostname and the alias or id is still returned.
    if (!peer.is_object()) throw std::invalid_argument("the peer record is not an object");
    const auto info = peer.find("info");
    if (info == peer.end() || !info->is_object()) throw std::invalid_argument("the peer record has no info");
    const auto hostname = info->find("hostname");
    if (hostname != info->end() && hostname->is_string()) {
      const QString host = QString::fromStdString(hostname->get<std::string>());
      // The hostname is added only if the label does not already contain it, ignoring case: "123"
      // with host "pc7" becomes "123@pc7", while "Office-PC" with host "office-pc" stays as it is.
      if (!host.isEmpty() && !label.toLower().contains(host.toLower())) label += QLatin1Char('@') + host;
    }
  } catch (const std::exception& e) {
    qCDebug(lcWindowTitles).noquote() << "Failed to get hostname:" << e.what();
  }
  return label;
}

std::shared_ptr<Rx<QString>> tablabelGetter(AppContext& app, const QString& peerId) {
  QString alias;
  try {
    // If this throws, the alias stays empty and the label falls back to the peer id.
    alias = core(app).mainGetPeerOptionSync(peerId, QStringLiteral("alias"));
  } catch (const std::exception& e) {
    qCDebug(lcWindowTitles) << "mainGetPeerOptionSync(alias) failed:" << e.what();
  }
  // Each call returns a new observable holding the label as computed now; nothing here updates it
  // when the alias or hostname changes later.
  return std::make_shared<Rx<QString>>(getDesktopTabLabel(app, peerId, alias));
}

namespace {

// Throws instead of defaulting, so a missing coordinate cannot pass for zero; integers and reals
// are both accepted.
double numberIn(const Json& object, const char* key) {
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number())
    throw std::invalid_argument(std::string("\"") + key + "\" is not a number in " + object.dump());
  return it->get<double>();
}

// Stores edges, not sizes: a rectangle at (100, 50) measuring 800 by 600 gives l 100, t 50, r 900,
// b 650.
Json ltrb(const QRectF& rect) {
  Json json = Json::object();
  json["l"] = rect.left();
  json["t"] = rect.top();
  json["r"] = rect.right();
  json["b"] = rect.bottom();
  return json;
}

// A screen of the main window's answer to "get_screen_list": its "frame".
QRectF frameOfScreen(const Json& screen) {
  if (!screen.is_object()) throw std::invalid_argument("a screen is not an object: " + screen.dump());
  const auto frame = screen.find("frame");
  if (frame == screen.end() || !frame->is_object()) throw std::invalid_argument("a screen has no frame: " + screen.dump());
  return {QPointF(numberIn(*frame, "l"), numberIn(*frame, "t")), QPointF(numberIn(*frame, "r"), numberIn(*frame, "b"))};
}

} // namespace

QCoro::Task<std::vector<QRectF>> getScreenRectList(AppContext& app) {
  if (core(app).mainCurrentIsWayland()) co_return co_await getScreenListWayland(app);
  co_return getScreenListNotWayland(app);
}

std::vector<QRectF> getScreenListNotWayland(AppContext& app) {
  std::vector<QRectF> rects;
  try {
    const QString displays = core(app).mainGetDisplays();
    // An empty answer means no displays and is not logged as a parse failure.
    if (displays.isEmpty()) return rects;
    const Json list = json_text::parse(displays);
    if (!list.is_array()) throw std::invalid_argument("the displays are not a list");
    for (const Json& display : list) {
      if (!display.is_object()) throw std::invalid_argument("a display is not an object: " + display.dump());
      const double x = numberIn(display, "x");
      const double y = numberIn(display, "y");
      // Position and size become two corners: x 1920 with w 1280 gives a right edge of 3200. A bad
      // entry ends the loop, so displays before it are kept and those after it are dropped.
      rects.emplace_back(QPointF(x, y), QPointF(x + numberIn(display, "w"), y + numberIn(display, "h")));
    }
  } catch (const std::exception& e) {
    qCDebug(lcWindowTitles).noquote() << "Failed to parse displays:" << e.what();
  }
  return rects;
}

QCoro::Task<std::vector<QRectF>> getScreenListWayland(AppContext& app) {
  std::vector<QRectF> rects;
  // The main, connection-manager and install windows see the screens themselves; a session
  // window asks the main window.
  if (!app.currentWindowId()) {
    // The full frame is used, not visibleFrame, matching what frameOfScreen reads on the other
    // path.
    for (const ScreenInfo& screen : windowSizeService(app).screenList()) rects.push_back(screen.frame);
    co_return rects;
  }
  try {
    const uiengine::Value reply =
        co_await Casement::forEngine(app.engine()).invokeMethod(0, QStringLiteral("get_screen_list"), uiengine::Value(QString()));
    if (!reply.isString()) throw std::invalid_argument("the main window answered no text");
    const Json list = json_text::parse(reply.asString());
    if (!list.is_array()) throw std::invalid_argument("the screen list is not a list");
    // Frames read before a malformed screen stay in the result, so the list can be partial.
    for (const Json& screen : list) rects.push_back(frameOfScreen(screen));
  } catch (const std::exception& e) {
    qCDebug(lcWindowTitles).noquote() << "Failed to parse screenList:" << e.what();
  }
  co_return rects;
}

// Writes the shape that frameOfScreen reads: "frame" with its four edges. The other two keys are
// ignored there.
QString getScreenListJson(AppContext& app) {
  Json list = Json::array();
  for (const ScreenInfo& screen : windowSizeService(app).screenList()) {
    Json entry = Json::object();
    entry["frame"] = ltrb(screen.frame);
    entry["visibleFrame"] = ltrb(screen.visibleFrame);
    entry["scaleFactor"] = screen.scaleFactor;
    list.push_back(std::move(entry));
  }
  return json_text::dump(list);
}

bool isPointInRect(QPointF point, const QRectF& rect) {
  if (std::isnan(point.x()) || std::isnan(point.y())) return false;
  // All four edges count as inside, so a point on the border shared by two adjacent screens
  // belongs to both.
  return point.x() >= rect.left() && point.x() <= rect.right() && point.y() >= rect.top() && point.y() <= rect.bottom();
}

QSize getIncomingOnlyHomeSize() {
  // The room that the window's frame takes on Windows.
  constexpr QSize kFrameAllowance = isWindows ? QSize(11, 38) : QSize(0, 0);
  return imcomingOnlyHomeSize + kFrameAllowance;
}

QString nonBreaking(const QString& text) {
  QString result = text;
  // Works on the copy, leaving the argument untouched. Only the plain space is replaced, so tabs
  // and line breaks remain.
  return result.replace(QLatin1Char(' '), QChar(0x00A0));
}

bool isWin10(AppContext& app) {
  return getWindowsTarget(app.platformFFI().windowsBuildNumber()) == WindowsTarget::w10;
}

// Callers must place the returned widget, not the child: on Windows 10 it is a new frame without a
// parent that has taken the child in, elsewhere the child itself.
QWidget* workaroundWindowBorder(AppContext& app, QWidget* child) {
  if (!isWin10(app)) return child;
  return new WindowBorderFrame(app, child);
}

namespace {

// Paints the frame's lines over the child and lets every input through to it.
class BorderOverlay : public QWidget {
public:
  // The frame is also the Qt parent, so it deletes the overlay, and the stored reference relies on
  // that.
  explicit BorderOverlay(WindowBorderFrame& frame) : QWidget(&frame), m_frame(frame) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Leaves the child visible wherever no line is painted.
    setAttribute(Qt::WA_NoSystemBackground);
  }

protected:
  void paintEvent(QPaintEvent*) override {
    const std::vector<QRectF> rects = m_frame.lineRects();
    if (rects.empty()) return;
    QPainter painter(this);
    // The lines are thinner than one unit, so smoothing lets them show as faint partial coverage.
    painter.setRenderHint(QPainter::Antialiasing);
    for (const QRectF& rect : rects) painter.fillRect(rect, m_frame.lineColor());
  }

private:
  WindowBorderFrame& m_frame;
};

} // namespace

WindowBorderFrame::WindowBorderFrame(AppContext& app, QWidget* child, QWidget* parent)
    : QWidget(parent), m_app(app) {
  auto* layout = new QVBoxLayout(this);
  // Without margins the child fills the whole frame, and the lines are drawn over its edge instead
  // of taking space from it.
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  layout->addWidget(child);
  m_overlay = new BorderOverlay(*this);
  m_overlay->raise();
  // The lines follow the window's state and theme as they change.
  const auto repaint = [overlay = m_overlay](const auto&) { overlay->update(); };
  app.stateGlobal().isMaximized.subscribe(m_overlay, repaint);
  app.stateGlobal().fullscreen.subscribe(m_overlay, repaint);
  app.themeMode().subscribe(m_overlay, repaint);
}

QColor WindowBorderFrame::lineColor() const {
  return MyTheme::of(m_app).brightness == Brightness::dark ? QColor::fromRgba(theme_colors::grey)
                                                          : QColor::fromRgba(theme_colors::withPercent(theme_colors::black, 87));
}

std::vector<QRectF> WindowBorderFrame::lineRects() const {
  StateGlobal& state = m_app.stateGlobal();
  // A maximized or fullscreen window gets no lines, and the overlay then paints nothing.
  if (state.isMaximized() || state.fullscreen()) return {};
  const bool dark = MyTheme::of(m_app).brightness == Brightness::dark;
  const double lineWidth = dark ? 0.1 : 0.5;
  const double w = width();
  const double h = height();
  // The top line is 0.1 thicker than the others would be: 0.2 in the dark theme, 0.6 otherwise.
  std::vector<QRectF> rects{QRectF(0, 0, w, lineWidth + 0.1)};
  // Only the main window in the dark theme is outlined on all sides. At 800 by 600 its right line
  // starts at x 799.9 and its bottom line at y 599.9.
  if (m_app.currentWindowType() == WindowType::Main && dark) {
    rects.emplace_back(0, 0, lineWidth, h);
    rects.emplace_back(w - lineWidth, 0, lineWidth, h);
    rects.emplace_back(0, h - lineWidth, w, lineWidth);
  }
  return rects;
}

void WindowBorderFrame::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // The overlay is not in the layout, so it must be resized by hand here or it would keep its old
  // size and misplace the lines.
  m_overlay->setGeometry(rect());
  m_overlay->raise();
}
