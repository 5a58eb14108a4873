/*
 * Builds the settings card that switches remote session shortcuts on and off, and the page that
 * card pushes over the settings. The card's boxes read and write the ShortcutSettings of the app's
 * window keys, and their update callbacks queue a rebuild, so the rows follow the stored state
 * rather than a copy held here. The configure row climbs the widget parents to the enclosing
 * DesktopSettingPage and pushes the page there, so it works only inside one. The page knows
 * nothing of its host: it leaves through the callback it was given, which pops it.
 */
#include "desktop/pages/desktop_keyboard_shortcuts_page.h"

#include "common/options.h"
#include "common/theme.h"
#include "widgets/dialog_icons.h"
#include "widgets/keyboard_shortcuts/page_body.h"
#include "widgets/setting_widgets.h"
#include "context/app_context.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "foundation/coroutine_with.h"
#include "generated_bridge/detached_task.h"
#include "models/shortcut_config.h"
#include "models/shortcut_model.h"
#include "models/window_keys.h"

#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

Q_LOGGING_CATEGORY(lcShortcutsPage, "brisen.settings.shortcuts")

namespace {

// "Configure shortcuts..." with a forward arrow; the whole row takes the tap.
class ShortcutsConfigureRow : public QWidget {
public:
  ShortcutsConfigureRow(AppContext& app, std::function<void()> onTap) : m_onTap(std::move(onTap)) {
    setObjectName(QStringLiteral("shortcutsConfigure"));
    setCursor(Qt::PointingHandCursor);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 6, 0, 6);
    auto* label = new QLabel(translate(app, QStringLiteral("Configure shortcuts...")), this);
    row->addWidget(label, 1);
    auto* arrow = new QLabel(this);
    // The back arrow turned round: the app's forward arrow.
    arrow->setObjectName(QStringLiteral("shortcutsConfigureArrow"));
    // The colour is baked into the pixmap, so the arrow has to be drawn again for a new theme.
    MyTheme::followTheme(app, arrow, [arrow](const ThemeData& theme) {
      const QPixmap back = dialogIconPixmap(DialogIcon::arrowBack, theme.palette().color(QPalette::WindowText), 18);
      // A horizontal scale of -1 mirrors the picture: in a row 18 pixels wide, column 2 lands in
      // column 15.
      arrow->setPixmap(back.transformed(QTransform().scale(-1, 1)));
    });
    row->addWidget(arrow);
  }

protected:
  // The tap counts on release with the pointer still inside the row, so pressing and then dragging
  // off cancels it.
  void mouseReleaseEvent(QMouseEvent* event) override {
    if (event->button() == Qt::LeftButton && rect().contains(event->pos()) && m_onTap) m_onTap();
    QWidget::mouseReleaseEvent(event);
  }

private:
  std::function<void()> m_onTap;
};

// The card's own scope: its content is built again by itself.
class ShortcutsCard : public QWidget, public setting_page::RebuildingContent {
public:
  explicit ShortcutsCard(AppContext& app) : m_app(app) {
    setObjectName(QStringLiteral("keyboardShortcutsCard"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    rebuild();
  }

  // Also called from the constructor, when there is no old content yet. Later calls detach the old
  // rows, which takes them out of the layout too, before the new ones are added.
  void rebuild() override {
    noteRebuild();
    if (m_content) {
      m_content->hide();
      m_content->setParent(nullptr); // out of the card at once: only the new rows are the card's
      m_content->deleteLater(); // the box that asked is still running
    }
    m_content = build();
    layout()->addWidget(m_content);
  }

private:
  QWidget* build();
  void openPage();

  AppContext& m_app;
  // A child of the card, replaced on each rebuild: don't keep pointers to its rows across one.
  QWidget* m_content = nullptr;
};

// Reads the settings afresh each time. The box callbacks hold them by reference, so the settings
// have to outlive the rows.
QWidget* ShortcutsCard::build() {
  using namespace setting_page;
  AppContext& app = m_app;
  ShortcutSettings& settings = app.windowKeys().settings;
  const QString key = QString::fromLatin1(kShortcutOptionKey);
  const QPointer<ShortcutsCard> self(this);
  // The rebuild waits for the event loop because it discards the very box whose handler is
  // calling. The timer has the card as its context, so it is dropped if the card goes first.
  const auto rebuildCard = [self](bool) {
    if (self) QTimer::singleShot(0, self, [self] { self->rebuild(); });
  };
  QList<QWidget*> rows;
  OptionCheckBoxArgs enable;
  enable.isServer = false;
  enable.optGetter = [&settings] { return settings.isEnabled(); };
  // The first enabling seeds the core's default bindings.
  enable.optSetter = coroutineWith([](ShortcutSettings& settings, QString, bool on) -> QCoro::Task<void> { co_await settings.setEnabled(on); }, std::ref(settings));
  enable.update = rebuildCard;
  rows << new OptionCheckBox(app, QStringLiteral("Enable keyboard shortcuts in remote session"), key, enable);
  // With shortcuts off the card has one row; with them on it has three.
  if (settings.isEnabled()) {
    OptionCheckBoxArgs pass;
    pass.isServer = false;
    pass.optGetter = [&settings] { return settings.isPassThrough(); };
    // This lambda is a coroutine, so it captures nothing: captures live in the closure, which may
    // be gone while the coroutine is suspended, whereas parameters stay in its frame.
    pass.optSetter = coroutineWith([](ShortcutSettings& settings, QString, bool on) -> QCoro::Task<void> { co_await settings.setPassThrough(on); }, std::ref(settings));
    pass.update = rebuildCard;
    pass.trailing = new InfoTooltipIcon(app, QStringLiteral("shortcut-passthrough-tip"));
    auto* passBox = new OptionCheckBox(app, QStringLiteral("Pass-through to remote"), key, pass);
    // Both boxes are built with the same option key, so this one gets a name of its own.
    passBox->setObjectName(QStringLiteral("option:keyboard-shortcuts:pass_through"));
    rows << passBox;
    rows << new ShortcutsConfigureRow(app, [self] {
      if (self) self->openPage();
    });
  }
  return Card(app, QStringLiteral("Keyboard shortcuts"), rows);
}

// Outside a settings page there is nothing to push onto, so the tap just logs a warning.
void ShortcutsCard::openPage() {
  DesktopSettingPage* settingsPage = DesktopSettingPage::of(this);
  if (!settingsPage) {
    qCWarning(lcShortcutsPage) << "the keyboard shortcuts page opens over the settings page only";
    return;
  }
  const QPointer<DesktopSettingPage> host(settingsPage);
  // Created without a parent: the settings page's stack takes ownership. The back callback checks
  // the host, which may be gone by the time it runs.
  settingsPage->pushPage(new DesktopKeyboardShortcutsPage(m_app, [host] {
    if (host) host->popPage();
  }));
}

} // namespace

DesktopKeyboardShortcutsPage::DesktopKeyboardShortcutsPage(AppContext& app, std::function<void()> onBack, QWidget* parent)
    : QWidget(parent) {
  setObjectName(QStringLiteral("DesktopKeyboardShortcutsPage"));
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(0);
  auto* bar = new QWidget(this);
  bar->setObjectName(QStringLiteral("shortcutsAppBar"));
  bar->setFixedHeight(56);
  auto* barRow = new QHBoxLayout(bar);
  barRow->setContentsMargins(8, 0, 12, 0);
  m_back = new QPushButton(bar);
  m_back->setObjectName(QStringLiteral("shortcutsBack"));
  MyTheme::followTheme(app, m_back, [back = m_back](const ThemeData& theme) {
    back->setIcon(dialogIcon(DialogIcon::arrowBack, theme.palette().color(QPalette::WindowText), 24));
  });
  m_back->setFlat(true);
  m_back->setToolTip(translate(app, QStringLiteral("Back")));
  MyTheme::setButtonKind(*m_back, ButtonKind::text);
  connect(m_back, &QPushButton::clicked, this, [onBack = std::move(onBack)] {
    if (onBack) onBack();
  });
  barRow->addWidget(m_back);
  auto* title = new QLabel(translate(app, QStringLiteral("Keyboard shortcuts")), bar);
  title->setObjectName(QStringLiteral("shortcutsTitle"));
  title->setFont(sized(title->font(), 20, true));
  barRow->addWidget(title, 1);
  m_reset = new QPushButton(translate(app, QStringLiteral("Reset to defaults")), bar);
  m_reset->setObjectName(QStringLiteral("shortcutsReset"));
  m_reset->setIcon(QIcon(QStringLiteral(":/assets/refresh.svg")));
  MyTheme::setButtonKind(*m_reset, ButtonKind::text);
  barRow->addWidget(m_reset);
  column->addWidget(bar);
  m_body = new KeyboardShortcutsPageBody(app, {.compact = true, .editTooltip = {}, .header = nullptr, .showToggles = false}, this);
  column->addWidget(m_body, 1);
  const QPointer<KeyboardShortcutsPageBody> body(m_body);
  // The reset runs detached, so the click handler returns without waiting for it to finish.
  connect(m_reset, &QPushButton::clicked, this, [body] {
    if (body) startDetached(body->resetToDefaultsWithConfirm(), lcShortcutsPage(), "resetting the shortcuts");
  });
}

namespace setting_page {

// Returned without a parent: the caller owns the card until it is placed in a layout or under a
// parent.
QWidget* keyboardShortcutsCard(AppContext& app) { return new ShortcutsCard(app); }

} // namespace setting_page

#include "moc_desktop_keyboard_shortcuts_page.cpp"
