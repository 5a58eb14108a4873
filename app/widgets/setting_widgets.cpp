/*
 * Draws and drives the bordered drop-down, the help mark, the stored on/off defaults and the
 * server dialog's clipboard buttons. In the drop-down, a user's pick goes through Qt's activated
 * signal to choose(), which reports a key, while showKey() moves the same selection without
 * reporting. For the defaults, one key goes to the local store and the others to the user
 * defaults; reading, writing and the read-only check must branch on the same constant. The buttons
 * hold guarded pointers, since their handlers run after the function has returned.
 */
#include "widgets/setting_widgets.h"

#include <QWheelEvent>

#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/server_config.h"
#include "widgets/toast.h"
#include "context/app_context.h"
#include "models/ffi.h"
#include "generated_bridge/core_call_error.h"
#include "generated_bridge/tavrisol_impl.h"

#include <QEnterEvent>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QToolButton>

#include <QLoggingCategory>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QToolTip>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSettingWidgets, "brisen.dialogs.settingwidgets")

ComboBox::ComboBox(AppContext& app, QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString& key)> onChanged, bool enabled, QWidget* parent)
    : QComboBox(parent), m_app(app), m_keys(std::move(keys)), m_values(std::move(values)), m_onChanged(std::move(onChanged)),
      m_enabled(enabled) {
  // A mismatch is only logged and construction goes on. The code below therefore checks rows
  // against m_values, and m_keys.value() yields an empty string for a row without a key.
  if (m_keys.isEmpty() || m_keys.size() != m_values.size())
    qCWarning(lcSettingWidgets) << "ComboBox needs as many keys as values, and at least one";
  QFont f = font();
  f.setPixelSize(15);
  setFont(f);
  setFixedHeight(42);
  addItems(m_values);
  // indexOf gives -1 for an unknown key, which max turns into row 0. With no values the test 0 < 0
  // fails, so nothing is selected.
  const qsizetype index = std::max<qsizetype>(0, m_keys.indexOf(initialKey));
  if (index < m_values.size()) {
    m_selected = m_values[index];
    setCurrentIndex(int(index));
  }
  applyLook();
  // activated fires for the user's picks only, not for setCurrentIndex, so neither the constructor
  // nor showKey() can reach the callback.
  connect(this, qOverload<int>(&QComboBox::activated), this, &ComboBox::choose);
}

void ComboBox::applyLook() {
  const ThemeData theme = MyTheme::of(m_app);
  const QColor border = m_enabled ? MyTheme::color(m_app).border2 : QColor(0xFFCCCCCC);
  const std::optional<QColor> text = MyTheme::disabledTextColor(theme, m_enabled);
  setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; padding: 0 8px; margin-bottom: 5px; %2 }")
                    .arg(border.name(QColor::HexArgb), text ? QStringLiteral("color: %1;").arg(text->name(QColor::HexArgb)) : QString()));
  // Disabled, it keeps its look in the disabled colours and neither opens nor takes keys. Enabled,
  // the wheel does not give it the focus: a wheel over it while the page scrolls is no choice.
  setFocusPolicy(m_enabled ? Qt::StrongFocus : Qt::NoFocus);
}

void ComboBox::setChoosable(bool choosable) {
  if (choosable == m_enabled) return;
  m_enabled = choosable;
  // An open list would still offer rows that choose() now ignores, so it is closed first.
  if (!choosable) hidePopup();
  applyLook();
  update();
}

void ComboBox::showKey(const QString& key) {
  const qsizetype index = m_keys.indexOf(key);
  if (index < 0 || index >= m_values.size() || m_values[index] == m_selected) return;
  m_selected = m_values[index];
  setCurrentIndex(int(m_values.indexOf(m_selected)));
}

void ComboBox::showPopup() {
  // m_enabled is the class's own flag and Qt's enabled state is not touched, so the list has to be
  // held shut here.
  if (!m_enabled) return;
  QComboBox::showPopup();
}

void ComboBox::paintEvent(QPaintEvent* event) {
  QComboBox::paintEvent(event);
  QStyleOptionComboBox option;
  initStyleOption(&option);
  const QRect arrow = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, this);
  QPainter painter(this);
  MyTheme::paintDropDownArrow(painter, arrow, MyTheme::of(m_app), m_enabled);
}

// QComboBox steps through its rows under the wheel even without focus. Only a box the user gave the
// focus takes it; otherwise the wheel goes on to what scrolls around it.
void ComboBox::wheelEvent(QWheelEvent* event) {
  if (passesWheelOn(*this, *event, m_enabled)) return;
  QComboBox::wheelEvent(event);
}

void ComboBox::choose(int row) {
  if (!m_enabled || row < 0 || row >= m_values.size()) return;
  const QString value = m_values[row];
  if (value == m_selected) return;
  m_selected = value;
  const int first = int(m_values.indexOf(value));
  // Equal texts count as one choice: with values A, B, A and B selected, picking row 2 gives first
  // = 0, so the box moves to row 0 and the first key is reported.
  setCurrentIndex(first);
  if (m_onChanged) m_onChanged(m_keys.value(first));
}

// ---- the help mark

InfoTooltipIcon::InfoTooltipIcon(AppContext& app, const QString& tipKey, QWidget* parent)
    : QWidget(parent), m_tip(translate(app, tipKey)) {
  setObjectName(QStringLiteral("infoTooltipIcon"));
  MyTheme::followTheme(app, this, [this](const ThemeData& theme) {
    m_color = theme.hintColor;
    update();
  });
  setFixedSize(kSize + 2 * kMargin, kSize);
  setCursor(Qt::PointingHandCursor);
  m_hover.setSingleShot(true);
  m_hover.setInterval(kHoverDelayMs);
  // -1 leaves the display time to Qt, which takes it from the text's length.
  connect(&m_hover, &QTimer::timeout, this, [this] { showTip(-1); });
}

void InfoTooltipIcon::showTip(int forMs) {
  // Above the mark: the tip's own height is one line of its font plus its frame.
  const int lineHeight = QFontMetrics(QToolTip::font()).height() + 10;
  // Negative y lies above the widget: with a font height of 15, lineHeight is 25 and the point
  // sits at y = -29.
  const QPoint above = mapToGlobal(QPoint(kMargin, -lineHeight - 4));
  QToolTip::showText(above, m_tip, this, QRect(), forMs);
}

void InfoTooltipIcon::paintEvent(QPaintEvent*) {
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing);
  // Inset by 1 to leave room for the pen: the circle is 14 across, and half of the 1.5 stroke
  // reaches 0.75 outside it, still within the widget.
  const QRectF circle(kMargin + 1, 1, kSize - 2, kSize - 2);
  p.setPen(QPen(m_color, 1.5));
  p.drawEllipse(circle);
  QFont f = font();
  f.setPixelSize(11);
  f.setBold(true);
  p.setFont(f);
  p.drawText(circle, Qt::AlignCenter, QStringLiteral("?"));
}

void InfoTooltipIcon::mousePressEvent(QMouseEvent* event) {
  // Otherwise a hover timer still running would fire after the tap and replace its 6 second tip
  // with one of Qt's own duration.
  m_hover.stop();
  if (event->button() == Qt::LeftButton) showTip(kTapShowMs);
  event->accept();
}

void InfoTooltipIcon::enterEvent(QEnterEvent* event) {
  m_hover.start();
  QWidget::enterEvent(event);
}

void InfoTooltipIcon::leaveEvent(QEvent* event) {
  // Leaving within the 250 ms cancels the tip, so merely passing over the mark shows nothing.
  m_hover.stop();
  QWidget::leaveEvent(event);
}

// ---- the other defaults of new sessions

std::vector<OtherDefaultSetting> otherDefaultSettings() {
  // Label first, option key second, in the order the rows are returned. Keys mix underscores and
  // hyphens and must stay exactly as spelled, since they are passed to the store unchanged.
  static constexpr std::pair<const char*, const char*> kRows[] = {
      {"View Mode", "view_only"},
      {"show_monitors_tip", "show_monitors_toolbar"},
      {"Collapse toolbar", "collapse_toolbar"},
      {"Show remote cursor", "show_remote_cursor"},
      {"Follow remote cursor", "follow_remote_cursor"},
      {"Follow remote window focus", "follow_remote_window"},
      {"Zoom cursor", "zoom-cursor"},
      {"Show quality monitor", "show_quality_monitor"},
      {"Mute", "disable_audio"},
      {"Enable file copy and paste", "enable-file-copy-paste"},
      {"Disable clipboard", "disable_clipboard"},
      {"Lock after session end", "lock_after_session_end"},
      {"Privacy mode", "privacy_mode"},
      {"True color (4:4:4)", "i444"},
      {"Reverse mouse wheel", "reverse_mouse_wheel"},
      {"swap-left-right-mouse", "swap-left-right-mouse"},
      {"Show displays as individual windows", "displays_as_individual_windows"},
      {"Use all my displays for the remote session", "use_all_my_displays_for_the_remote_session"},
      {"Keep terminal sessions on disconnect", "terminal-persistent"},
      {"Allow terminal apps to copy to clipboard", kTerminalClipboardWriteKey},
  };
  std::vector<OtherDefaultSetting> rows;
  rows.reserve(std::size(kRows));
  for (const auto& [label, key] : kRows) rows.push_back({QString::fromLatin1(label), QString::fromLatin1(key)});
  return rows;
}

QString getOtherDefaultSettingOption(AppContext& app, const QString& key) {
  if (key == QLatin1String(kTerminalClipboardWriteKey)) return core(app).mainGetLocalOption(key);
  return core(app).mainGetUserDefaultOption(key);
}

// key and value are taken by copy because the coroutine may suspend while the caller's strings go
// away; app is a reference and must outlive the task.
QCoro::Task<void> setOtherDefaultSettingOption(AppContext& app, QString key, QString value) {
  if (key == QLatin1String(kTerminalClipboardWriteKey)) {
    // Anything but an exact Y is stored as N, an empty string or a lowercase y included.
    co_await core(app).mainSetLocalOption(key, value == QLatin1String("Y") ? QStringLiteral("Y") : QStringLiteral("N"));
    co_return;
  }
  co_await core(app).mainSetUserDefaultOption(key, value);
}

bool isOtherDefaultSettingReadOnly(AppContext& app, const QString& key) {
  if (isOptionFixed(app, key)) return true;
  if (key != QLatin1String(kTerminalClipboardWriteKey)) return false;
  try {
    return core(app).isDisableSettings();
  } catch (const CoreCallError& e) {
    // Unknown whether an administrator locked the settings: not changed then.
    qCWarning(lcSettingWidgets).noquote() << "isDisableSettings failed:" << e.code() << e.message();
    return true;
  }
}

#include "moc_setting_widgets.cpp"

namespace {

// The button has no parent yet, so the caller must place it in a layout or parent that owns it.
// Its icon is tinted with the primary colour at creation.
QToolButton* serverConfigButton(AppContext& app, const QString& asset, const QString& tip, const QString& name) {
  auto* button = new QToolButton;
  button->setObjectName(name);
  button->setIcon(QIcon(tintedAssetPixmap(asset, MyTheme::of(app).colorScheme.primary, 20)));
  button->setIconSize(QSize(20, 20));
  button->setAutoRaise(true);
  button->setToolTip(translate(app, tip));
  button->setCursor(Qt::PointingHandCursor);
  return button;
}

} // namespace

ServerConfigButtons ServerConfigImportExportWidgets(AppContext& app, FFI& session,
                                                    const std::array<QPointer<QLineEdit>, 4>& controllers,
                                                    std::shared_ptr<ServerConfigState> state) {
  ServerConfigButtons buttons;
  const QPointer<AppContext> context(&app);
  const QPointer<FFI> sessionRef(&session);
  buttons.importButton = serverConfigButton(app, QStringLiteral("assets/paste.svg"), QStringLiteral("Import server config"),
                                            QStringLiteral("importServerConfig"));
  // The button is the connection's context, so the handler ends with it; the captured shared_ptr
  // keeps the state alive until then.
  QObject::connect(buttons.importButton, &QToolButton::clicked, buttons.importButton, [context, sessionRef, controllers, state] {
    if (!context || !sessionRef) return;
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    std::optional<QString> text;
    // text stays nullopt when the clipboard holds no text, which importConfig can tell from an
    // empty text.
    if (data && data->hasText()) text = data->text();
    importConfig(*context, *sessionRef, controllers, state, text);
  });
  buttons.exportButton = serverConfigButton(app, QStringLiteral("assets/copy.svg"), QStringLiteral("Export Server Config"),
                                            QStringLiteral("exportServerConfig"));
  QObject::connect(buttons.exportButton, &QToolButton::clicked, buttons.exportButton, [context, controllers] {
    if (!context) return;
    // A field that is gone counts as empty, so the four positions passed to ServerConfig never
    // shift.
    const auto text = [&](int i) { return controllers[i] ? controllers[i]->text().trimmed() : QString(); };
    const QString shared = ServerConfig(text(0), text(1), text(2), text(3)).encode();
    // The text carries no secret: addresses and the servers' public key.
    qCDebug(lcSettingWidgets).noquote() << "ServerConfig export:" << shared;
    QGuiApplication::clipboard()->setText(shared);
    showToast(*context, translate(*context, QStringLiteral("Export server configuration successfully")));
  });
  return buttons;
}
