/*
 * Builds small reusable widgets such as banners, badges, dividers, the logo and radio tiles, and a
 * guard that can shut a page to local mouse and keyboard. Many of them follow Rx values: they
 * subscribe and also read the value once for their first state, so a value passed by reference has
 * to outlive its widget. fillPresetPasswordWarning() and shouldBeBlocked() wait for the core and
 * may resume after their widget is gone, so they test a QPointer before they touch it. The longest
 * path is RemoteBlock's: the pointer enters, shouldBeBlocked() sets the shared flag, and the
 * subscription passes it on to PreventMouseKey and the mask.
 */
#include "widgets/common_elements.h"
#include "models/session_clock.h"

#include "generated_bridge/detached_task.h"
#include "common/plain_text.h"
#include "common/formatters.h"
#include "foundation/option_rules.h"
#include "foundation/owned_sleep.h"
#include "common/options.h"
#include "common/theme.h"
#include "widgets/dialog_button.h"
#include "widgets/drawn_icons.h"
#include "widgets/progress_indicator.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "models/user_model.h"

#include <QDateTime>
#include <QEnterEvent>
#include <QEvent>
#include <QFile>
#include <QImage>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QRadioButton>
#include <QSvgRenderer>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <cmath>

Q_LOGGING_CATEGORY(lcCommonElements, "brisen.shell.common")

namespace {

// The error banner's info icon, and the warning panel's colours: fixed, as on every theme.
constexpr QRgb kBannerIconColor = 0xFFF95151;
constexpr QRgb kWarningPanel = 0xFFFFEB3B; // yellow 500
constexpr int kLogoMaxWidth = 300;
constexpr int kLogoMaxHeight = 60;
constexpr int kLogoMargin = 12;

// The drawing fills the whole square, whatever the SVG's own proportions. Bytes that don't parse
// as SVG give a null pixmap, which a label shows as nothing.
QPixmap svgPixmap(const QByteArray& bytes, int size) {
  QSvgRenderer renderer(bytes);
  if (!renderer.isValid()) return {};
  QPixmap pixmap(size, size);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  return pixmap;
}

// Fills its parent with one colour.
class Layer : public QWidget {
public:
  Layer(QColor color, QWidget* parent) : QWidget(parent), m_color(color) {}

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
  QColor m_color;
};

// A red circle with the count, hidden below 1.
class UnreadBadge : public QWidget {
public:
  UnreadBadge(Rx<int>* count, int size, int fontSize, QWidget* parent) : QWidget(parent), m_fontSize(fontSize) {
    setObjectName(QStringLiteral("unreadBadge"));
    setFixedSize(size, size);
    // The badge lies over an icon, so clicks on it have to reach what is below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // Without a count there is nothing to subscribe to: the badge stays at 0 and therefore hidden.
    if (!count) {
      setCount(0);
      return;
    }
    setCount(count->value());
    count->subscribe(this, [this](int value) { setCount(value); });
  }
  int count() const { return m_count; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor::fromRgba(theme_colors::red));
    painter.drawEllipse(QRectF(rect()));
    painter.setPen(QColor::fromRgba(theme_colors::white));
    painter.setFont(sized(font(), m_fontSize, false));
    // The whole count, even where it is wider than the circle.
    const QString text = QString::number(m_count);
    const int wide = std::max(width(), painter.fontMetrics().horizontalAdvance(text));
    QRect box(0, 0, wide, height());
    box.moveCenter(rect().center());
    painter.drawText(box, Qt::AlignCenter | Qt::TextDontClip, text);
  }

private:
  void setCount(int count) {
    m_count = count;
    setToolTip(QString::number(count));
    setVisible(count >= 1);
    update();
  }

  int m_fontSize;
  int m_count = 0;
};

// The icon with the badge laid over its top-right corner.
class BadgedIcon : public QWidget {
public:
  BadgedIcon(QWidget* icon, QWidget* badge, QWidget* parent) : QWidget(parent), m_icon(icon), m_badge(badge) {
    icon->setParent(this);
    badge->setParent(this);
    // Half the badge sticks out at the top and at the right. An icon of 24 by 24 with a badge of
    // 12 makes 30 by 30; resizeEvent() then puts the icon at (0, 6) and the badge at (18, 0), so
    // the badge's centre (24, 6) is the icon's top-right corner. Both places use the same halves
    // and have to change together.
    setFixedSize(icon->sizeHint().expandedTo(icon->minimumSize()) + QSize(badge->width() / 2, badge->height() / 2));
  }

protected:
  void resizeEvent(QResizeEvent*) override {
    const QSize badge = m_badge->size();
    m_icon->setGeometry(0, badge.height() / 2, width() - badge.width() / 2, height() - badge.height() / 2);
    m_badge->move(width() - badge.width(), 0);
    // The badge overlaps the icon's corner, so it has to be the upper of the two siblings.
    m_badge->raise();
  }

private:
  QWidget* m_icon;
  QWidget* m_badge;
};

// Banner text that follows the error and the loading flag.
class ErrorBanner : public QWidget {
public:
  // The error and the loading flag are kept as references and read again in refresh(), so both
  // have to live as long as the banner.
  ErrorBanner(AppContext& app, std::function<void()> onClose, Rx<QString>& error, Rx<bool>& loading, QWidget* parent)
      : QWidget(parent), m_app(app), m_error(error), m_loading(loading) {
    setObjectName(QStringLiteral("errorBanner"));
    auto* outer = new QHBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_panel = new QWidget;
    m_panel->setObjectName(QStringLiteral("errorBannerPanel"));
    m_panel->setAttribute(Qt::WA_StyledBackground);
    m_panel->setStyleSheet(QStringLiteral("#errorBannerPanel { background-color: %1; border-radius: 4px; }")
                               .arg(MyTheme::color(app).errorBannerBg.name(QColor::HexArgb)));
    auto* row = new QHBoxLayout(m_panel);
    row->setContentsMargins(8, 8, 8, 8);
    row->setSpacing(8);
    row->addWidget(new DrawnIconWidget(DrawnIcon::info, QColor::fromRgba(kBannerIconColor), 18), 0, Qt::AlignVCenter);
    m_text = new QLabel;
    m_text->setObjectName(QStringLiteral("errorBannerText"));
    m_text->setWordWrap(true);
    m_text->setTextFormat(Qt::PlainText);
    m_text->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    row->addWidget(m_text, 1);
    auto* close = new QToolButton;
    close->setObjectName(QStringLiteral("errorBannerClose"));
    close->setAutoRaise(true);
    close->setFocusPolicy(Qt::StrongFocus);
    MyTheme::followTheme(app, close, [close](const ThemeData& theme) {
      close->setIcon(QIcon(drawnIcon(DrawnIcon::close, theme.palette().color(QPalette::WindowText), 18, close->devicePixelRatioF())));
    });
    close->setToolTip(translate(app, QStringLiteral("Close")));
    connect(close, &QToolButton::clicked, this, [onClose = std::move(onClose)] {
      if (onClose) onClose();
    });
    row->addWidget(close, 0, Qt::AlignVCenter);
    // Equal stretches on both sides keep the panel in the middle.
    outer->addStretch(1);
    outer->addWidget(m_panel, 0);
    outer->addStretch(1);
    // Either value leads to the same refresh(), which reads both anew, so the order in which they
    // change doesn't matter.
    error.subscribe(this, [this](const QString&) { refresh(); });
    loading.subscribe(this, [this](bool) { refresh(); });
    refresh();
  }

private:
  void refresh() {
    const QString shown = translate(m_app, m_error.value());
    m_text->setText(shown);
    // A tooltip guesses for itself whether its text is markup, unlike the label, whose format is
    // fixed; hence the detour through plainToolTip().
    m_text->setToolTip(plainToolTip(shown));
    // Loading wins over an error: while it runs the banner is hidden, and an error still set when
    // it ends shows again.
    setVisible(!m_loading.value() && !m_error.value().isEmpty());
  }

  AppContext& m_app;
  Rx<QString>& m_error;
  Rx<bool>& m_loading;
  QWidget* m_panel = nullptr;
  QLabel* m_text = nullptr;
};

// The warning's red text.
QLabel* redLabel(const QString& text, int pixelSize, bool bold) {
  auto* label = new QLabel(text);
  label->setWordWrap(true);
  label->setFont(sized(label->font(), pixelSize, bold));
  label->setStyleSheet(QStringLiteral("color: %1;").arg(QColor::fromRgba(theme_colors::red).name()));
  return label;
}

// Replaces the progress indicator in the holder with one of three results: the warning, an empty
// widget of size 0, or a label with the exception's text. Holder and app come as QPointers by
// value because either may be destroyed while the core's answer is awaited; both are tested again
// before use.
QCoro::Task<void> fillPresetPasswordWarning(QPointer<FutureHolder> holder, QPointer<AppContext> app) {
  if (!app) co_return;
  QWidget* result = nullptr;
  try {
    const bool preset = co_await core(*app).isPresetPassword();
    if (!holder || !app) co_return;
    // The warning needs an explicit "N" in this option. An unset option, or another value, leads
    // to the empty widget even with a preset password.
    if (preset && core(*app).mainGetBuildinOption(QStringLiteral("remove-preset-password-warning")) == QLatin1String("N")) {
      auto* panel = new QWidget;
      panel->setObjectName(QStringLiteral("presetPasswordWarning"));
      panel->setAttribute(Qt::WA_StyledBackground);
      panel->setStyleSheet(QStringLiteral("#presetPasswordWarning { background-color: %1; }")
                               .arg(QColor::fromRgba(kWarningPanel).name()));
      auto* column = new QVBoxLayout(panel);
      column->setContentsMargins(10, 10, 10, 10);
      column->addWidget(redLabel(translate(*app, QStringLiteral("Security Alert")), 18, true));
      column->addWidget(redLabel(translate(*app, QStringLiteral("preset_password_warning")), 14, false));
      result = panel;
    } else {
      result = new QWidget; // nothing to warn of
      result->setObjectName(QStringLiteral("noPresetPasswordWarning"));
      result->setFixedSize(0, 0);
    }
  } catch (const std::exception& e) {
    if (!holder) co_return;
    auto* label = new QLabel(QStringLiteral("Error: ") + QString::fromUtf8(e.what()));
    label->setObjectName(QStringLiteral("presetPasswordError"));
    result = label;
  }
  // The result has no parent until the holder adopts it, so without a holder it has to be deleted
  // here.
  if (holder) holder->setChild(result);
  else delete result;
}

} // namespace

// ---- Assets, icon, logo ----

AssetLoader defaultAssetLoader() {
  return [](const QString& name) -> std::optional<QByteArray> {
    QFile file(QStringLiteral(":/") + name);
    // A missing asset and an unreadable one are kept apart: nullopt lets a caller try its next
    // candidate, as Logo::resolve() does, while a file that exists but won't open throws.
    if (!file.exists()) return std::nullopt;
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read the asset " + name.toStdString());
    return file.readAll();
  };
}

// Tries the PNG first and falls back to the SVG when the PNG is missing or can't be decoded; with
// neither the pixmap is null. The PNG keeps its proportions, so 200 by 100 at size 64 becomes 64
// by 32, while the SVG gives a full square.
QPixmap loadIcon(int size, const AssetLoader& assets) {
  if (auto png = assets(QStringLiteral("assets/icon.png"))) {
    QPixmap pixmap;
    if (pixmap.loadFromData(*png)) return pixmap.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  }
  if (auto svg = assets(QStringLiteral("assets/icon.svg"))) return svgPixmap(*svg, size);
  return {};
}

// True means the event was left unaccepted, so that Qt offers it to the parent, such as a scroll
// area around the control, and the caller should not act on it. Only a control that takes input
// and has the focus keeps the wheel; with takesInput false, focus makes no difference.
bool passesWheelOn(const QWidget& control, QWheelEvent& event, bool takesInput) {
  if (takesInput && control.hasFocus()) return false;
  event.ignore();
  return true;
}

QPixmap tintedAssetPixmap(const QString& asset, const QColor& color, int size, qreal devicePixelRatio) {
  QSvgRenderer renderer(QStringLiteral(":/") + asset);
  if (!renderer.isValid()) return {};
  // The image is made in device pixels and marked with the ratio at the end: size 24 at a ratio of
  // 1.5 gives 36 pixels that still take up 24 units on screen. The lower limit of 1 avoids an
  // empty image.
  const int pixels = std::max(1, int(std::lround(size * devicePixelRatio)));
  QImage image(pixels, pixels, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::Antialiasing);
  renderer.render(&painter, QRectF(0, 0, pixels, pixels));
  // Only the shape's coverage is kept; its own colour gives way to the theme's.
  painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
  painter.fillRect(image.rect(), color);
  // The painter has to finish with the image before it is converted to a pixmap.
  painter.end();
  QPixmap pixmap = QPixmap::fromImage(image);
  pixmap.setDevicePixelRatio(devicePixelRatio);
  return pixmap;
}

Logo::Logo(AppContext& app, AssetLoader assets, QWidget* parent)
    : QWidget(parent), m_app(app), m_assets(std::move(assets)) {
  setObjectName(QStringLiteral("logo"));
  setContentsMargins(kLogoMargin, kLogoMargin, kLogoMargin, 0);
  refresh();
}

// Finds the asset name for a brightness and remembers it, so m_lookups counts real searches, not
// repeated calls. A miss is remembered too, as an empty optional. If the loader throws, nothing is
// stored and the next call searches again.
std::optional<QString> Logo::resolve(Brightness brightness) {
  const int key = int(brightness);
  if (auto it = m_resolved.find(key); it != m_resolved.end()) return it->second;
  ++m_lookups;
  const QStringList candidates =
      brightness == Brightness::dark
          ? QStringList{QStringLiteral("assets/logo_dark.png"), QStringLiteral("assets/logo.png")}
          : QStringList{QStringLiteral("assets/logo_light.png"), QStringLiteral("assets/logo.png")};
  std::optional<QString> found;
  for (const QString& name : candidates) {
    if (m_assets(name)) { // not found moves on; any other failure is thrown to the caller
      found = name;
      break;
    }
  }
  m_resolved[key] = found;
  return found;
}

// Ends in one of three states, each with its own fixed size: none takes no room, broken keeps a
// box of 24 by 12, and image fits the logo plus its margins. The old pixmap is dropped first, so
// the two early returns leave nothing for paintEvent() to draw.
void Logo::refresh() {
  const auto name = resolve(MyTheme::of(m_app).brightness);
  m_assetName = name.value_or(QString());
  m_pixmap = QPixmap();
  if (!name) {
    m_state = State::none;
    setFixedSize(0, 0);
    update();
    return;
  }
  QPixmap image;
  const auto bytes = m_assets(*name);
  if (!bytes || !image.loadFromData(*bytes)) {
    m_state = State::broken; // an empty box where the logo would be
    setFixedSize(kLogoMargin * 2, kLogoMargin);
    update();
    return;
  }
  m_state = State::image;
  // The logo is fitted into 300 by 60, and smaller ones are enlarged. An image of 600 by 60
  // becomes 300 by 30, and the widget 324 by 42: margins left, right and above, none below.
  m_pixmap = image.scaled(kLogoMaxWidth, kLogoMaxHeight, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  setFixedSize(m_pixmap.width() + 2 * kLogoMargin, m_pixmap.height() + kLogoMargin);
  update();
}

void Logo::changeEvent(QEvent* event) {
  // A new theme may call for the other logo. The brightness is read again in refresh(), and
  // resolve() has the name at hand if that brightness was shown before.
  if (event->type() == QEvent::PaletteChange || event->type() == QEvent::StyleChange) refresh();
  QWidget::changeEvent(event);
}

void Logo::paintEvent(QPaintEvent*) {
  if (m_pixmap.isNull()) return;
  QPainter(this).drawPixmap(kLogoMargin, kLogoMargin, m_pixmap);
}

// ---- Banner and badges ----

QWidget* buildErrorBanner(AppContext& app, std::function<void()> onClose, Rx<QString>& error, Rx<bool>& loading,
                          QWidget* parent) {
  return new ErrorBanner(app, std::move(onClose), error, loading, parent);
}

// The panel keeps a reference to the user model in its retry button and its subscriptions, so the
// model has to outlive it. The labels captured below are the panel's children and go with it.
QWidget* netWorkErrorWidget(AppContext& app, UserModel& user, QWidget* parent) {
  auto* panel = new QWidget(parent);
  panel->setObjectName(QStringLiteral("netWorkError"));
  auto* column = new QVBoxLayout(panel);
  column->addStretch(1);
  auto* tip = new QLabel(translate(app, QStringLiteral("network_error_tip")), panel);
  tip->setObjectName(QStringLiteral("netWorkErrorTip"));
  tip->setAlignment(Qt::AlignCenter);
  tip->setWordWrap(true);
  column->addWidget(tip);
  auto* retry = dialogButton(app, QStringLiteral("Retry"), [&user] {
    startDetached(user.refreshCurrentUser(), lcCommonElements(), "refreshing the user");
  });
  retry->setObjectName(QStringLiteral("netWorkErrorRetry"));
  column->addWidget(retry, 0, Qt::AlignHCenter);
  auto* error = new QLabel(panel);
  error->setObjectName(QStringLiteral("netWorkErrorText"));
  error->setAlignment(Qt::AlignCenter);
  error->setWordWrap(true);
  error->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error->setStyleSheet(QStringLiteral("QLabel { color: red; }"));
  error->setFont(sized(error->font(), 11));
  column->addWidget(error);
  column->addStretch(1);
  // Captured by value because it is copied into both subscriptions and runs long after this
  // function has returned. The general network tip gives way when the error came from the server,
  // whose text then stands alone.
  const auto follow = [tip, error, &user] {
    tip->setVisible(!user.errorFromServer());
    error->setText(user.networkError());
  };
  user.networkError.subscribe(panel, [follow](const QString&) { follow(); });
  user.errorFromServer.subscribe(panel, [follow](bool) { follow(); });
  follow();
  return panel;
}

namespace {

// Painted, not filled from the palette: a style sheet over the page would hide a palette's fill.
class ThemeDivider : public QWidget {
public:
  ThemeDivider(QColor color, QWidget* parent) : QWidget(parent), m_color(std::move(color)) {}

protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), m_color); }

private:
  QColor m_color;
};

} // namespace

QWidget* buildThemeDivider(AppContext& app, Qt::Orientation orientation, QWidget* parent) {
  auto* line = new ThemeDivider(MyTheme::color(app).border, parent);
  line->setObjectName(QStringLiteral("divider"));
  // Only the thickness is fixed; the length is left to the layout around the line.
  if (orientation == Qt::Horizontal) line->setFixedHeight(1);
  else line->setFixedWidth(1);
  return line;
}

QWidget* unreadMessageCountBuilder(Rx<int>* count, int size, int fontSize, QWidget* parent) {
  return new UnreadBadge(count, size, fontSize, parent);
}

// Without an icon a grey chat icon stands in. BadgedIcon becomes the parent of icon and badge, so
// the caller gives up the icon it passes.
QWidget* unreadTopRightBuilder(Rx<int>& count, QWidget* icon, QWidget* parent) {
  if (!icon) icon = new DrawnIconWidget(DrawnIcon::chat, QColor::fromRgba(theme_colors::grey), 24);
  auto* badge = new UnreadBadge(&count, 12, 8, nullptr);
  auto* badged = new BadgedIcon(icon, badge, parent);
  badged->setObjectName(QStringLiteral("unreadTopRight"));
  return badged;
}

// ---- Remote block ----

PreventMouseKey::PreventMouseKey(bool block, QWidget* child, QWidget* parent) : QWidget(parent), m_child(child) {
  setObjectName(QStringLiteral("preventMouseKey"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  if (child) layout->addWidget(child);
  // The absorber is a child outside the layout, so it can cover the content instead of sitting
  // beside it. Its geometry has to be set by hand, in setBlocked() and in resizeEvent().
  m_absorber = new QWidget(this); // takes every pointer event while blocked
  m_absorber->setObjectName(QStringLiteral("pointerAbsorber"));
  m_absorber->hide();
  setBlocked(block);
}

// Blocks the two inputs in different ways: the mouse by raising the absorber over the content, the
// keyboard by an event filter on the child and its descendants. Repeated calls with the same value
// do no harm, since Qt doesn't install the same filter twice on an object.
void PreventMouseKey::setBlocked(bool block) {
  m_blocked = block;
  m_absorber->setGeometry(rect());
  m_absorber->setVisible(block);
  if (block) m_absorber->raise();
  if (!m_child) return;
  // No element inside may hold or take the keyboard focus.
  const auto widgets = m_child->findChildren<QWidget*>();
  // findChildren() leaves out the child itself, so it is added here. The list is taken afresh at
  // each call and covers the widgets that exist at that moment.
  for (QWidget* w : widgets + QList<QWidget*>{m_child.data()}) {
    if (block) {
      w->installEventFilter(this);
      if (w->hasFocus()) w->clearFocus();
    } else {
      w->removeEventFilter(this);
    }
  }
}

bool PreventMouseKey::eventFilter(QObject* watched, QEvent* event) {
  // Focus can still arrive by Tab or from code while the absorber holds off the mouse. It is given
  // up at once, and returning true keeps the widget from seeing the event.
  if (m_blocked && event->type() == QEvent::FocusIn) {
    if (auto* w = qobject_cast<QWidget*>(watched)) {
      w->clearFocus();
      return true;
    }
  }
  return QWidget::eventFilter(watched, event);
}

void PreventMouseKey::resizeEvent(QResizeEvent* event) {
  m_absorber->setGeometry(rect());
  QWidget::resizeEvent(event);
}

QWidget* preventMouseKeyBuilder(bool block, QWidget* child, QWidget* parent) {
  return new PreventMouseKey(block, child, parent);
}

// Asks up to three settings in order, and the first clear answer wins. True means that remote
// changes are not allowed, so blocking applies. Control permissions of "true" give false even if
// the access mode is "view"; without a permissions answer, "view" gives true and "full" gives
// false; with another mode the single option decides, and its value is turned round.
QCoro::Task<bool> canBeBlocked(AppContext& app) {
  const QString byPermissions =
      co_await core(app).mainGetCommon(QStringLiteral("is-remote-modify-enabled-by-control-permissions"));
  if (byPermissions == QLatin1String("true")) co_return false; // the controller may change settings
  if (byPermissions == QLatin1String("false")) co_return true;
  const QString accessMode = co_await core(app).mainGetOption(QStringLiteral("access-mode"));
  if (accessMode == QLatin1String("view")) co_return true;
  if (accessMode == QLatin1String("full")) co_return false;
  const QString key = QStringLiteral("allow-remote-config-modification");
  co_return !option2bool(key, co_await core(app).mainGetOption(key));
}

// Decides whether the flag goes up after the pointer has entered. The flag and the app are plain
// references that may end with the owner, so `alive` is tested after each wait before either is
// used. If the owner goes, the check stops without touching the flag.
QCoro::Task<void> shouldBeBlocked(AppContext& app, Rx<bool>& flag, QPointer<QObject> alive,
                                  std::function<QCoro::Task<bool>()> use, RemoteBlockTiming timing) {
  const auto gone = [&] { return alive.isNull(); };
  if (gone()) co_return;
  // An empty `use` skips this question. When it answers no, the flag is lowered and the mouse time
  // is never asked for.
  if (use) {
    const bool used = co_await use();
    if (gone()) co_return;
    if (!used) {
      flag.set(false);
      co_return;
    }
  }
  // Taken before the core's check and the wait, so the comparison below refers to the start of
  // this check and not to a moment 120 ms or more later.
  const qint64 time = timing.nowMs ? timing.nowMs() : QDateTime::currentMSecsSinceEpoch();
  co_await core(app).mainCheckMouseTime();
  // On a timer of the owner's: the check ends with it rather than 120 ms later (or never, once the
  // event loop has stopped).
  const bool waited = co_await sleepOwnedBy(alive, std::chrono::milliseconds(120), timing.clock.get());
  if (!waited) co_return;
  if (gone()) co_return;
  const double mouseTime = co_await core(app).mainGetMouseTime();
  if (gone()) co_return;
  // With a start at 10000, a mouse time of 9950 gives 50 and blocks, and 9800 gives 200 and
  // doesn't. A mouse time after the start, say 10040, gives -40 and blocks too. Exactly 120
  // doesn't block.
  flag.set(double(time) - mouseTime < 120);
}

RemoteBlock::RemoteBlock(AppContext& app, Rx<bool>& block, QWidget* child, bool mask,
                         std::function<QCoro::Task<bool>()> use, QWidget* parent)
    : RemoteBlock(app, block, child, mask, std::move(use), RemoteBlockTiming{}, parent) {}

// The flag belongs to the caller and is both read and written here, so other widgets given the
// same flag change with this one. It has to outlive the block.
RemoteBlock::RemoteBlock(AppContext& app, Rx<bool>& block, QWidget* child, bool mask,
                         std::function<QCoro::Task<bool>()> use, RemoteBlockTiming timing, QWidget* parent)
    : QWidget(parent), m_app(app), m_block(block), m_use(std::move(use)), m_timing(std::move(timing)) {
  setObjectName(QStringLiteral("remoteBlock"));
  setAttribute(Qt::WA_Hover);
  m_guard = new PreventMouseKey(block.value(), child, this);
  if (mask) {
    m_mask = new Layer(QColor::fromRgba(theme_colors::withPercent(theme_colors::black, 50)), this);
    m_mask->setObjectName(QStringLiteral("remoteBlockMask"));
    // The mask only dims the content. Pointer events pass through it to the guard below, whose
    // absorber takes them.
    m_mask->setAttribute(Qt::WA_TransparentForMouseEvents);
  }
  block.subscribe(this, [this](bool blocked) { follow(blocked); });
  // Applies the flag's present value, which also hides the mask if the flag is down.
  follow(block.value());
}

void RemoteBlock::follow(bool blocked) {
  m_guard->setBlocked(blocked);
  if (m_mask) {
    m_mask->setVisible(blocked);
    m_mask->raise();
  }
}

void RemoteBlock::enterEvent(QEnterEvent* event) {
  // The check runs on its own and doesn't hold up the event. It gets a QPointer to this widget and
  // copies of `use` and the timing, so it can notice that the widget has been destroyed.
  startDetached(shouldBeBlocked(m_app, m_block, QPointer<QObject>(this), m_use, m_timing), lcCommonElements(),
                "checking the remote block");
  QWidget::enterEvent(event);
}

void RemoteBlock::leaveEvent(QEvent* event) {
  // The block lasts only while the pointer is over the widget; the next entry decides afresh.
  m_block.set(false);
  QWidget::leaveEvent(event);
}

void RemoteBlock::resizeEvent(QResizeEvent* event) {
  // Guard and mask lie on top of each other, which a box layout can't do, so both are sized here.
  m_guard->setGeometry(rect());
  if (m_mask) m_mask->setGeometry(rect());
  QWidget::resizeEvent(event);
}

QWidget* buildRemoteBlock(AppContext& app, Rx<bool>& block, QWidget* child, bool mask,
                          std::function<QCoro::Task<bool>()> use, QWidget* parent) {
  // An empty `use` becomes canBeBlocked() here, whereas RemoteBlock itself takes it as nothing to
  // ask. The app is captured by pointer and has to outlive the widget.
  if (!use) use = [app = &app] { return canBeBlocked(*app); };
  return new RemoteBlock(app, block, child, mask, std::move(use), parent);
}

// ---- Preset password, credit line, platform images ----

QWidget* buildPresetPasswordWarning(AppContext& app, QWidget* parent) {
  auto* holder = new FutureHolder(parent);
  holder->setObjectName(QStringLiteral("presetPasswordHolder"));
  // Has to come before the coroutine starts: that runs at once up to its first real wait, and if
  // it finished straight away, a later setChild() would replace its result with the indicator.
  holder->setChild(new CircularProgressIndicator(app)); // while the core is asked
  startDetached(fillPresetPasswordWarning(QPointer<FutureHolder>(holder), QPointer<AppContext>(&app)),
                lcCommonElements(), "asking for a preset password");
  return holder;
}

QWidget* loadPowered(AppContext& app, QWidget* parent) {
  // Callers get nullptr, not an empty widget, when the option is "Y", and have to test for it.
  if (core(app).mainGetBuildinOption(QStringLiteral("hide-powered-by-me")) == QLatin1String("Y")) return nullptr;
  auto* label = new QLabel(QStringLiteral("Powered by %1").arg(appName(app)), parent);
  label->setObjectName(QStringLiteral("poweredBy"));
  label->setAlignment(Qt::AlignCenter);
  label->setFont(sized(label->font(), 12, false));
  label->setTextInteractionFlags(Qt::TextSelectableByMouse);
  return label;
}

// Names are compared exactly: "Mac OS" gives "assets/mac.svg", and a name not listed here falls
// back to "assets/win.svg". Only an empty platform gives no asset.
QString platformImageAsset(const QString& platform) {
  if (platform.isEmpty()) return {};
  QString word = QStringLiteral("win");
  if (platform == QLatin1String("Mac OS")) word = QStringLiteral("mac");
  else if (platform == QLatin1String("Linux")) word = QStringLiteral("linux");
  else if (platform == QLatin1String("Android")) word = QStringLiteral("android");
  return QStringLiteral("assets/") + word + QStringLiteral(".svg");
}

QWidget* getPlatformImage(const QString& platform, int size, const AssetLoader& assets, QWidget* parent) {
  auto* image = new QLabel(parent);
  image->setObjectName(QStringLiteral("platformImage"));
  // The size is fixed before the image is looked up, so the label takes the same room without a
  // platform or an asset.
  image->setFixedSize(size, size);
  const QString name = platformImageAsset(platform);
  image->setProperty("asset", name);
  if (name.isEmpty()) return image;
  if (auto svg = assets(name)) image->setPixmap(svgPixmap(*svg, size));
  else qCDebug(lcCommonElements).noquote() << "no asset" << name;
  return image;
}

QImage iconHardDrive() {
  return drawnIcon(DrawnIcon::hardDrive, QColor::fromRgba(theme_colors::grey700), 200).toImage();
}

// ---- Radio tile, future holder ----

RadioTile::RadioTile(QWidget* title, bool checked, std::function<void()> onSelected, bool dense, QWidget* parent)
    : QWidget(parent), m_onSelected(std::move(onSelected)) {
  setObjectName(QStringLiteral("radioTile"));
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(dense ? 8 : 16, dense ? 0 : 4, dense ? 8 : 16, dense ? 0 : 4);
  if (title) row->addWidget(title, 1);
  m_radio = new QRadioButton;
  m_radio->setAutoExclusive(false); // the group value decides, not Qt's own grouping
  m_radio->setChecked(checked);
  // A tile without a callback can't be chosen: the button is disabled, and mouseReleaseEvent()
  // tests for that.
  m_radio->setEnabled(bool(m_onSelected));
  row->addWidget(m_radio, 0, Qt::AlignVCenter);
  setMinimumHeight(dense ? 40 : 48);
  connect(m_radio, &QRadioButton::clicked, this, [this] {
    // Without Qt's grouping, a click on a checked button would uncheck it, so it is checked again.
    // That doesn't loop, because setChecked() doesn't emit clicked().
    m_radio->setChecked(true);
    if (m_onSelected) m_onSelected();
  });
}

void RadioTile::mouseReleaseEvent(QMouseEvent* event) {
  // Lets the whole tile act as the button. A release outside the tile is ignored, and click()
  // takes the same path as a click on the button itself.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && m_radio->isEnabled())
    m_radio->click();
  QWidget::mouseReleaseEvent(event);
}

FutureHolder::FutureHolder(QWidget* parent) : QWidget(parent) {
  setObjectName(QStringLiteral("futureHolder"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
}

// The holder owns its child. The old one is deleted only once control is back in the event loop,
// so one of its own handlers may call this. Null leaves the holder empty; passing the current
// child again would schedule it for deletion.
void FutureHolder::setChild(QWidget* child) {
  if (m_child) m_child->deleteLater();
  m_child = child;
  if (child) layout()->addWidget(child);
}

#include "moc_common_elements.cpp"
