// The main window's Settings tab against the stand-in core: which tabs a build shows, how the page
// is opened at a tab, the option controls over the stores, the General and Security tabs' rules,
// the blocking while remote users control the computer, and whole flows through a started window.
#include "common/options.h"
#include "common/theme.h"
#include "widgets/common_elements.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/hover_tooltip.h"
#include "widgets/setting_widgets.h"
#include "context/app_context.h"
#include "context/state_global.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "desktop/widgets/tabbar_widget.h"
#include "generated_bridge/tavrisol_impl.h"
#include "main/window_start.h"
#include "models/completer.h"
#include "models/ffi.h"
#include "models/server_model.h"
#include "models/user_model.h"

#include "bridge_fixture.h"
#include "loopback_api_server.h"
#include "manual_clock.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "icon_ink.h"
#include "test_main.h"
#include "text_ink.h"
#include "tooltip_clock.h"
#include "tests/app/widgets/account_window.h"
#include "wait_until.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEnterEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <QWheelEvent>

#include <nlohmann/json.hpp>

#include <chrono>
#include <functional>
#include <memory>

using namespace std::chrono_literals;
using setting_page::OptionCheckBox;
using setting_page::OptionCheckBoxArgs;

Q_DECLARE_METATYPE(SettingsTabKey)
Q_DECLARE_METATYPE(QList<SettingsTabKey>)

namespace settings_test {

constexpr qint64 kWallStart = 1700000000000;

// The settings pages' clock and what their language step saw: made before the window, whose start
// hands them to the pages.
struct SettingsTime {
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  QStringList reloads; // the language steps seen by the reload hook
};

// A main window whose settings pages run on a clock driven by hand.
struct SettingsWindow : SettingsTime, AccountWindow {
  explicit SettingsWindow(StandInCore& core) : AccountWindow({}, {.settingPage = pageTiming()}), standIn(core) {}
  StandInCore& standIn;

  SettingPageTiming pageTiming() {
    SettingPageTiming timing;
    timing.clock = clock;
    timing.wallMs = [clock = clock] {
      return kWallStart + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
    };
    timing.reloadAllWindows = [this](AppContext&) -> QCoro::Task<void> {
      reloads << QStringLiteral("reload lang=%1 changed=%2")
                     .arg(local("lang"))
                     .arg(standIn.calls("main_change_language"));
      co_return;
    };
    return timing;
  }
  // Opens the settings at the key, as the home page's links do.
  void switchTo(SettingsTabKey key) { DesktopSettingPage::switch2page(*app, global(), pageTiming(), key); }
  qint64 wallNow() const {
    return kWallStart + std::chrono::duration_cast<std::chrono::milliseconds>(clock->now().time_since_epoch()).count();
  }
  DesktopSettingPage* page() const { return host.findChild<DesktopSettingPage*>(); }
  DesktopSettingPage* open(SettingsTabKey key) {
    switchTo(key);
    if (!waitUntil([&] { return page() && page()->isVisible() && DesktopSettingPage::TestAccess::currentTabPage(*page()); })) return nullptr;
    return page();
  }
  template <class T> T* find(const QString& name) const {
    DesktopSettingPage* p = page();
    QWidget* tab = p ? DesktopSettingPage::TestAccess::currentTabPage(*p) : nullptr;
    return tab ? tab->findChild<T*>(name) : nullptr;
  }
  OptionCheckBox* box(const QString& key) const { return find<OptionCheckBox>(QStringLiteral("option:") + key); }
  // Clicks at the widget's centre as the window routes it (through whatever lies on top). A widget
  // just built (a card that came with a core answer, a card the server model filled again) is shown
  // and laid out first: its place is known only then.
  void clickThrough(QWidget* w) {
    waitUntil([w] { return w->isVisible(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(w);
    clickAt(w->mapTo(&host, w->rect().center()));
  }
  QString main(const char* key) { return bridge().mainGetOptionSync(QString::fromLatin1(key)); }
  void setMain(const char* key, const QString& value) { await(bridge().mainSetOption(QString::fromLatin1(key), value)); }
  void setLocal(const char* key, const QString& value) { await(bridge().mainSetLocalOption(QString::fromLatin1(key), value)); }
  QString userDefault(const char* key) { return bridge().mainGetUserDefaultOption(QString::fromLatin1(key)); }
  void setUserDefault(const char* key, const QString& value) {
    await(bridge().mainSetUserDefaultOption(QString::fromLatin1(key), value));
  }
};

bool greyed(QLabel* label) { return !label->styleSheet().isEmpty(); }

// A look at a widget when BRISEN_SHOTS names a folder (run under Xvfb with QT_QPA_PLATFORM=xcb).
void shot(QWidget* widget, const char* name) {
  if (!widget || !qEnvironmentVariableIsSet("BRISEN_SHOTS")) return;
  QCoreApplication::sendPostedEvents(); // laid out before the look
  widget->grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/settings_%1.png").arg(QLatin1String(name)));
}

// The check rows of a card as "<label>=on|off", in order.
QStringList checkRows(QWidget* card) {
  QStringList out;
  if (!card) return {QStringLiteral("no card")};
  for (OptionCheckBox* row : card->findChildren<OptionCheckBox*>())
    out << setting_page::OptionCheckBox::TestAccess::label(*row)->text() + (setting_page::OptionCheckBox::TestAccess::shownValue(*row) ? QStringLiteral("=on") : QStringLiteral("=off"));
  return out;
}

// The radio rows of a card as "<label>=on|off", in order.
QStringList radioRows(QWidget* card) {
  QStringList out;
  if (!card) return {QStringLiteral("no card")};
  for (setting_page::RadioRow* row : card->findChildren<setting_page::RadioRow*>())
    out << setting_page::RadioRow::TestAccess::label(*row)->text() + (setting_page::RadioRow::TestAccess::radio(*row)->isChecked() ? QStringLiteral("=on") : QStringLiteral("=off"));
  return out;
}

// The first label under the widget showing exactly this text.
QLabel* labelWithText(QWidget* under, const QString& text) {
  if (!under) return nullptr;
  for (QLabel* label : under->findChildren<QLabel*>())
    if (label->text() == text) return label;
  return nullptr;
}

// A wheel turn over the widget's point as the application hands the platform's one on: to the
// widget, then to each parent in turn for as long as the one before left it (a wheel event sent
// from here would stay with its receiver).
void wheelOver(QWidget* widget, QPoint at, int angle) {
  const QPoint global = widget->mapToGlobal(at);
  for (QWidget* w = widget; w; w = w->parentWidget()) {
    const QPointF local = w->mapFromGlobal(QPointF(global));
    QWheelEvent wheel(local, QPointF(global), QPoint(), QPoint(0, angle), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(w, &wheel);
    if (wheel.isAccepted() || w->isWindow()) return;
  }
}

QStringList comboValues(QComboBox* combo) {
  QStringList values;
  for (int i = 0; i < combo->count(); ++i) values << combo->itemText(i);
  return values;
}

} // namespace settings_test

using namespace settings_test;

class TestSettingsPage : public QObject {
  Q_OBJECT
  StandInCore core;

  // Options the tests write, cleared around each test so that every test starts from the empty store.
  void clearStores() {
    BridgeWindow bare(core);
    for (const char* key : {"access-mode", "enable-keyboard", "enable-lan-discovery", "enable-abr", "direct-server",
                            "direct-access-port", "audio-input", "stop-service", "temporary-password-length",
                            "verification-method", "approve-mode", "2fa", "bot", "enable-trusted-devices", "whitelist",
                            "id-whitelist", "allow-auto-record-incoming"})
      await(bare.bridge().mainSetOption(QString::fromLatin1(key), QString()));
    for (const char* key : {"lang", "relay-fallback-delay", "enable-webrtc", "access_token", "user_info", "theme",
                            "allow-ask-for-note", "allow-monitor-switch-main-toolbar", "allow-monitor-switch-min-toolbar",
                            "allow-auto-record-outgoing"})
      await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
    bare.bridge().mainSetUnlockPin(QString());
  }

private slots:
  void init() {
    core.reset();
    clearStores();
  }
  void cleanup() {
    // What the test's window left with the core has answered and gone before the stores are cleared.
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    core.reset();
    clearStores();
  }

  // ---- the tab list

  void tabsByBuildSettings_data() {
    QTest::addColumn<bool>("outgoingOnly");
    QTest::addColumn<bool>("incomingOnly");
    QTest::addColumn<bool>("disableSettings");
    QTest::addColumn<bool>("disableAccount");
    QTest::addColumn<QString>("hideSecurity");
    QTest::addColumn<QList<SettingsTabKey>>("tabs");
    using K = SettingsTabKey;
    const QList<K> all{K::general, K::safety, K::network, K::display, K::account, K::printer, K::about};
    QTest::newRow("ordinary build") << false << false << false << false << "" << all;
    QTest::newRow("no settings, outgoing only, no account")
        << true << false << true << true << "" << QList<K>{K::general, K::display, K::about};
    QTest::newRow("incoming only: no display")
        << false << true << false << false << "" << QList<K>{K::general, K::safety, K::network, K::account, K::printer, K::about};
    QTest::newRow("hide-security-settings y keeps it") << false << false << false << false << "y" << all;
    QTest::newRow("hide-security-settings Y hides it")
        << false << false << false << false << "Y" << QList<K>{K::general, K::network, K::display, K::account, K::printer, K::about};
  }
  void tabsByBuildSettings() {
    QFETCH(bool, outgoingOnly);
    QFETCH(bool, incomingOnly);
    QFETCH(bool, disableSettings);
    QFETCH(bool, disableAccount);
    QFETCH(QString, hideSecurity);
    QFETCH(QList<SettingsTabKey>, tabs);
    SettingsBuild build{outgoingOnly, incomingOnly, disableSettings, disableAccount, [hideSecurity](const QString& key) {
                          return key == QLatin1String("hide-security-settings") ? hideSecurity : QString();
                        }};
    QStringList shown, expected;
    for (SettingsTabKey key : settingsTabKeysFor(build)) shown << toString(key);
    for (SettingsTabKey key : tabs) expected << toString(key);
    QCOMPARE(shown, expected);
  }

  // The ordinary stand-in build shows every tab, and the window keeps the list it made first.
  void theWindowAsksForItsTabsOnce() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    const QList<SettingsTabKey>& first = settingsTabKeys(*w.app);
    QCOMPARE(first.size(), 7);
    const auto asked = core.calls("is_outgoing_only");
    QCOMPARE(&settingsTabKeys(*w.app), &first);
    QCOMPARE(core.calls("is_outgoing_only"), asked);
  }

  // switch2page: a hidden tab opens nothing; an open page comes to the front on the tab; without
  // one a new page opens there. The home page's "Change Password" goes the same way.
  void switch2pageOpensOrSelects_data() {
    QTest::addColumn<QString>("situation");
    QTest::newRow("outgoing only: nothing") << "outgoing";
    QTest::newRow("page open: in front on Security") << "open";
    QTest::newRow("no page: new page on Security") << "none";
    QTest::newRow("home page edit button: new page on Security") << "edit";
  }
  void switch2pageOpensOrSelects() {
    QFETCH(QString, situation);
    SettingsWindow w(core);
    QVERIFY(w.start());
    auto* tabs = w.host.findChild<DesktopTab*>();
    QVERIFY(tabs);
    if (situation == "outgoing") {
      using K = SettingsTabKey;
      w.app->container().put(std::make_shared<QList<K>>(QList<K>{K::general, K::display, K::about}), kSettingsTabKeysTag);
      w.switchTo(SettingsTabKey::safety);
      QCOMPARE(tabs->controller().length(), 1);
      QVERIFY(!w.page());
      return;
    }
    if (situation == "open") {
      QVERIFY(w.open(SettingsTabKey::general));
      DesktopSettingPage* opened = w.page();
      QVERIFY(DesktopSettingPage::TestAccess::selectedTab(*opened) == SettingsTabKey::general);
      tabs->controller().jumpTo(0); // home in front
      QTRY_VERIFY(!opened->isVisible());
      w.switchTo(SettingsTabKey::safety);
      QCOMPARE(tabs->controller().length(), 2);
      QCOMPARE(w.page(), opened);
      QTRY_VERIFY(opened->isVisible());
    } else if (situation == "edit") {
      auto* edit = w.host.findChild<QWidget*>(QStringLiteral("changePassword"));
      QVERIFY(edit);
      QTest::mouseClick(edit, Qt::LeftButton, {}, edit->rect().center());
    } else {
      w.switchTo(SettingsTabKey::safety);
    }
    QTRY_VERIFY(w.page() && w.page()->isVisible());
    QCOMPARE(tabs->controller().length(), 2);
    QVERIFY(DesktopSettingPage::TestAccess::selectedTab(*w.page()) == SettingsTabKey::safety);
    QCOMPARE(DesktopSettingPage::TestAccess::currentTabPage(*w.page())->objectName(), QStringLiteral("settingsPage:safety"));
  }

  // Right to left the page's title, its tab labels and its cards' headings stand at the right, as
  // far from the list's edge and clear of the divider as they are on the left left to right.
  void textsFollowTheLayoutDirection_data() {
    QTest::addColumn<Qt::LayoutDirection>("direction");
    QTest::newRow("left to right") << Qt::LeftToRight;
    QTest::newRow("right to left") << Qt::RightToLeft;
  }
  void textsFollowTheLayoutDirection() {
    QFETCH(Qt::LayoutDirection, direction);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.host.setLayoutDirection(direction);
    DesktopSettingPage* page = w.open(SettingsTabKey::general);
    QVERIFY(page);
    auto* list = page->findChild<QWidget*>(QStringLiteral("settingsTabList"));
    auto* title = page->findChild<QLabel*>(QStringLiteral("settingsTitle"));
    QVERIFY(list && title);
    QCOMPARE(title->layoutDirection(), direction);
    const QRect titleRect(title->mapTo(list, QPoint(0, 0)), title->size());
    QCOMPARE(direction == Qt::RightToLeft ? list->width() - 1 - titleRect.right() : titleRect.left(), 20);
    QVERIFY(!list->findChildren<QLabel*>(QStringLiteral("tabLabel")).isEmpty());
    // The General tab's cards come as the core answers: each is looked at once it is laid out.
    const auto astray = [&] {
      QStringList found;
      QList<QLabel*> labels = list->findChildren<QLabel*>(QStringLiteral("tabLabel"));
      labels << title << page->findChildren<QLabel*>(QStringLiteral("cardTitle"));
      for (QLabel* label : labels) {
        if (!label->isVisible()) continue;
        const int fromStart = inkFromStart(*label);
        if (fromStart < 0 || fromStart > 3)
          found << QStringLiteral("%1 \"%2\" %3 from its start").arg(label->objectName(), label->text()).arg(fromStart);
      }
      return found.join(QStringLiteral("; "));
    };
    QTRY_COMPARE(astray(), QString());
    QVERIFY(!page->findChildren<QLabel*>(QStringLiteral("cardTitle")).isEmpty());
  }

  // The Security tab's indented rows (the password length, the permanent password's button, the
  // numeric password's box) stand in from the leading edge: from the right right to left, by as
  // much as from the left left to right.
  void indentedRowsFollowTheLayoutDirection_data() { textsFollowTheLayoutDirection_data(); }
  void indentedRowsFollowTheLayoutDirection() {
    QFETCH(Qt::LayoutDirection, direction);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.host.setLayoutDirection(direction);
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* length = w.find<QWidget>(QStringLiteral("passwordLength"));
    auto* permanent = w.find<QPushButton>(QStringLiteral("setPermanentPassword"));
    OptionCheckBox* numeric = w.box(QStringLiteral("allow-numeric-one-time-password"));
    QVERIFY(length && permanent && numeric);
    QLabel* lengthLabel = length->findChild<QLabel*>(QStringLiteral("subLabel"), Qt::FindDirectChildrenOnly);
    QVERIFY(lengthLabel);
    // How far each stands from its row's leading edge.
    const auto insets = [&] {
      QStringList out;
      for (QWidget* inner : {static_cast<QWidget*>(lengthLabel), static_cast<QWidget*>(permanent), static_cast<QWidget*>(numeric)}) {
        const QWidget* row = inner->parentWidget();
        const QRect r = inner->geometry();
        out << QString::number(direction == Qt::RightToLeft ? row->width() - 1 - r.right() : r.left());
      }
      return out.join(QStringLiteral(" "));
    };
    QTRY_COMPARE(insets(), QStringLiteral("20 20 20"));
  }

  // At the main window's least size every control of a tab lies inside the tab's view, whole: a
  // long text wraps rather than pushing the tab wider than its view, which cut what stood at its end.
  void controlsFitTheLeastWindow_data() {
    QTest::addColumn<SettingsTabKey>("tab");
    QTest::addColumn<QString>("control");
    QTest::newRow("language") << SettingsTabKey::general << "languageCombo";
    QTest::newRow("audio input") << SettingsTabKey::general << "audioInputCombo";
    QTest::newRow("access mode") << SettingsTabKey::safety << "accessModeCombo";
    QTest::newRow("approve mode") << SettingsTabKey::safety << "approveModeCombo";
    QTest::newRow("password length 10") << SettingsTabKey::safety << "radio:10";
    QTest::newRow("printer") << SettingsTabKey::printer << "printerCombo";
  }
  void controlsFitTheLeastWindow() {
    QFETCH(SettingsTabKey, tab);
    QFETCH(QString, control);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.host.resize(561, 388);
    QVERIFY(w.open(tab));
    QTRY_VERIFY(w.find<QWidget>(control));
    auto* view = qobject_cast<QScrollArea*>(DesktopSettingPage::TestAccess::currentTabPage(*w.page()));
    QVERIFY(view);
    QCOMPARE(w.host.size(), QSize(561, 388));
    // What of the control is cut: by the view's edges, or (a label) by its own; and whether the tab
    // is wider than its view, which has no horizontal bar to reach the rest.
    const auto cut = [&] {
      QWidget* shown = w.find<QWidget>(control);
      if (auto* row = qobject_cast<setting_page::RadioRow*>(shown)) shown = setting_page::RadioRow::TestAccess::label(*row);
      QStringList found;
      if (view->widget()->width() > view->viewport()->width())
        found << QStringLiteral("a tab %1 wide in a view %2 wide").arg(view->widget()->width()).arg(view->viewport()->width());
      const QRect inView(shown->mapTo(view->viewport(), QPoint(0, 0)), shown->size());
      if (inView.left() < 0 || inView.right() >= view->viewport()->width())
        found << QStringLiteral("%1 to %2 in a view %3 wide").arg(inView.left()).arg(inView.right()).arg(view->viewport()->width());
      if (auto* label = qobject_cast<QLabel*>(shown); label && label->fontMetrics().horizontalAdvance(label->text()) > label->width())
        found << QStringLiteral("\"%1\" wider than its %2").arg(label->text()).arg(label->width());
      return found.join(QStringLiteral("; "));
    };
    // The General tab's cards come as the core answers; each is looked at once it is laid out.
    QTRY_COMPARE(cut(), QString());
    shot(&w.host, QByteArray(QTest::currentDataTag()).replace(' ', '_').constData());
  }

  // Where a row has room, its text stays on one line.
  void textsKeepToOneLineWithRoom() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("card:Recording")));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList wrapped;
    for (OptionCheckBox* row : DesktopSettingPage::TestAccess::currentTabPage(*w.page())->findChildren<OptionCheckBox*>()) {
      QLabel* label = setting_page::OptionCheckBox::TestAccess::label(*row);
      if (label->isVisible() && label->height() >= 2 * label->fontMetrics().lineSpacing()) wrapped << label->text();
    }
    QVERIFY2(!DesktopSettingPage::TestAccess::currentTabPage(*w.page())->findChildren<OptionCheckBox*>().isEmpty(), "rows to look at");
    QCOMPARE(wrapped, QStringList());
  }

  // The Recording card's directory stands beside its label, on the label's far side from the
  // row's start: right to left, left of it, not across the row beside "Change".
  void theRecordingDirectoryStandsBesideItsLabel_data() { textsFollowTheLayoutDirection_data(); }
  void theRecordingDirectoryStandsBesideItsLabel() {
    QFETCH(Qt::LayoutDirection, direction);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.host.setLayoutDirection(direction);
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<QLabel>(QStringLiteral("userDirectory")));
    QLabel* directory = w.find<QLabel>(QStringLiteral("userDirectory"));
    QLabel* label = labelWithText(directory->parentWidget(), QStringLiteral("Directory:"));
    QVERIFY(label);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // The room between the label's text and the directory's, in the row.
    const auto gap = [&] {
      const auto [labelFirst, labelLast] = inkColumns(*label);
      const auto [dirFirst, dirLast] = inkColumns(*directory);
      if (labelFirst < 0 || dirFirst < 0) return -1;
      if (direction == Qt::RightToLeft) return label->x() + labelFirst - (directory->x() + dirLast) - 1;
      return directory->x() + dirFirst - (label->x() + labelLast) - 1;
    };
    QTRY_VERIFY2(gap() >= 0 && gap() <= 12, qPrintable(QStringLiteral("%1 pixels apart").arg(gap())));
  }

  // ---- the option check box

  // Over the empty stores, in both clients: what the box shows, what a click stores and what
  // `update` hears.
  void optionCheckBoxWritesAndReadsBack_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<bool>("shownBefore");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("updated");
    QTest::newRow("Deny LAN discovery") << false << "Deny LAN discovery" << "enable-lan-discovery" << true << false << "N" << false;
    QTest::newRow("adaptive bitrate off") << false << "Adaptive bitrate" << "enable-abr" << false << true << "N" << false;
    QTest::newRow("direct IP on, ordinary") << false << "Enable direct IP access" << "direct-server" << false << false << "Y" << true;
    QTest::newRow("Deny LAN discovery, custom") << true << "Deny LAN discovery" << "enable-lan-discovery" << true << false << "N" << false;
  }
  void optionCheckBoxWritesAndReadsBack() {
    QFETCH(bool, custom);
    QFETCH(QString, label);
    QFETCH(QString, key);
    QFETCH(bool, reverse);
    QFETCH(bool, shownBefore);
    QFETCH(QString, stored);
    QFETCH(bool, updated);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    SettingsWindow w(core);
    QVERIFY(w.start());
    std::optional<bool> heard;
    OptionCheckBox box(*w.app, label, key, {.update = [&](bool v) { heard = v; }, .reverse = reverse});
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::shownValue(box), shownBefore);
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::box(box)->isChecked(), shownBefore);
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::label(box)->text(), label);
    QTest::mouseClick(&box, Qt::LeftButton, {}, QPoint(box.width() - 2, box.height() / 2)); // the row, beside the text
    QTRY_VERIFY(heard.has_value());
    QCOMPARE(*heard, updated);
    QCOMPARE(w.main(key.toLatin1().constData()), stored);
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::box(box)->isChecked(), !shownBefore);
    // A click on the box itself goes back.
    heard.reset();
    QTest::mouseClick(setting_page::OptionCheckBox::TestAccess::box(box), Qt::LeftButton);
    QTRY_VERIFY(heard.has_value());
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::box(box)->isChecked(), shownBefore);
    // enable- keys written on: "Y" in a custom client, the empty text elsewhere.
    if (key == QLatin1String("enable-abr") || key == QLatin1String("enable-lan-discovery"))
      QCOMPARE(w.main(key.toLatin1().constData()), custom ? QStringLiteral("Y") : QString());
  }

  void fixedAndFakeRowsDoNotChange() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    const auto writes = core.calls("main_set_option");
    // The core answers "fixed" for the box's one question.
    core.scriptSync("main_is_option_fixed", "[true, true]");
    OptionCheckBox fixed(*w.app, QStringLiteral("Adaptive bitrate"), QStringLiteral("enable-abr"));
    QVERIFY(!fixed.isInteractive());
    QVERIFY(!greyed(setting_page::OptionCheckBox::TestAccess::label(fixed)));
    QTest::mouseClick(&fixed, Qt::LeftButton, {}, QPoint(fixed.width() - 2, fixed.height() / 2));
    QTest::mouseClick(setting_page::OptionCheckBox::TestAccess::box(fixed), Qt::LeftButton);
    OptionCheckBox fake(*w.app, QStringLiteral("Enable audio"), QStringLiteral("enable-audio"), {.fakeValue = false});
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::box(fake)->isChecked()); // the store reads on
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::box(fake)->isEnabled());
    QVERIFY(greyed(setting_page::OptionCheckBox::TestAccess::label(fake)));
    QTest::mouseClick(&fake, Qt::LeftButton, {}, QPoint(fake.width() - 2, fake.height() / 2));
    core.drain(); // a write the clicks started would have reached the core
    QCOMPARE(core.calls("main_set_option"), writes);
    QVERIFY(setting_page::OptionCheckBox::TestAccess::box(fixed)->isChecked());
  }

  // A write the core refuses is logged once and the box shows what the store holds.
  void aFailingWriteIsLoggedAndReadBack() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    std::optional<bool> heard;
    OptionCheckBox box(*w.app, QStringLiteral("Adaptive bitrate"), QStringLiteral("enable-abr"),
                       {.update = [&](bool v) { heard = v; }});
    QVERIFY(setting_page::OptionCheckBox::TestAccess::box(box)->isChecked());
    const auto reads = core.calls("main_get_option_sync");
    MessageLog log;
    core.scriptPosts("main_set_option", R"([[1, "E_DENIED", "write refused", null]])");
    QTest::mouseClick(setting_page::OptionCheckBox::TestAccess::box(box), Qt::LeftButton);
    QTRY_VERIFY(heard.has_value());
    QCOMPARE(*heard, true);
    QVERIFY(setting_page::OptionCheckBox::TestAccess::box(box)->isChecked());
    QVERIFY(core.calls("main_get_option_sync") > reads);
    QCOMPARE(log.count(QStringLiteral("write refused")), 1);
    QCOMPARE(w.main("enable-abr"), QString());
  }

  // A tab rebuilt while a row's setter waits frees the row: the setter runs on to its end with what
  // it captured, and nothing touches the row.
  void aRowFreedWhileItsSetterWaits() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    auto gate = std::make_shared<DoneCompleter>();
    auto written = std::make_shared<QString>();
    OptionCheckBoxArgs args;
    args.optGetter = [] { return false; };
    args.optSetter = [gate, written, prefix = QStringLiteral("set ")](QString key, bool on) -> QCoro::Task<void> {
      co_await gate->wait();
      *written = prefix + key + (on ? QStringLiteral(" on") : QStringLiteral(" off"));
    };
    auto* row = new OptionCheckBox(*w.app, QStringLiteral("Row"), QStringLiteral("some-key"), std::move(args));
    row->toggle();
    delete row;
    gate->complete({});
    QCOMPARE(*written, QStringLiteral("set some-key on"));
  }

  // Another row's change rebuilds the tab while a write is still on its way: the new row read the
  // store too early, so the tab is built again once the write is in and shows what it stored.
  void aTabRebuiltUnderAWriteShowsItOnceItLands() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::safety));
    QTRY_VERIFY(w.box(QStringLiteral("enable-lan-discovery")) && w.box(QStringLiteral("direct-server")));
    QPointer<OptionCheckBox> deny = w.box(QStringLiteral("enable-lan-discovery"));
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::shownValue(*deny));
    core.scriptPosts("main_set_option", "[]"); // this write does not land yet
    deny->toggle();
    core.waitIdle();
    const int64_t port = core.lastPort("main_set_option");
    w.box(QStringLiteral("direct-server"))->toggle();
    QTRY_VERIFY(!deny && w.box(QStringLiteral("enable-lan-discovery")));
    QTRY_COMPARE(w.main("direct-server"), QStringLiteral("Y"));
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::shownValue(*w.box(QStringLiteral("enable-lan-discovery"))));
    w.setMain("enable-lan-discovery", QStringLiteral("N"));
    QVERIFY(core.post(port, "[0, null]"));
    QTRY_VERIFY(w.box(QStringLiteral("enable-lan-discovery")) && setting_page::OptionCheckBox::TestAccess::shownValue(*w.box(QStringLiteral("enable-lan-discovery"))));
    QVERIFY(setting_page::OptionCheckBox::TestAccess::shownValue(*w.box(QStringLiteral("direct-server"))));
  }

  // ---- numeric fields

  void relayDelayApplies_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<bool>("applyShown");
    QTest::addColumn<bool>("applyEnabled");
    QTest::newRow("3 over 2.5") << "3" << "3" << true << true;
    QTest::newRow("2.") << "2." << "2." << true << false;
    QTest::newRow("0") << "0" << "0" << true << false;
    QTest::newRow("0.0") << "0.0" << "0.0" << true << false;
    QTest::newRow("emptied") << "" << "" << true << false;
    QTest::newRow("the stored value") << "2.5" << "2.5" << false << false;
    QTest::newRow("100 empties the field") << "100" << "" << true << false;
    QTest::newRow("2.55 empties the field") << "2.55" << "" << true << false;
  }
  void relayDelayApplies() {
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    QFETCH(bool, applyShown);
    QFETCH(bool, applyEnabled);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setLocal("relay-fallback-delay", QStringLiteral("2.5"));
    setting_page::RelayDelayRow row(*w.app, true);
    row.show();
    QCOMPARE(setting_page::RelayDelayRow::TestAccess::field(row)->text(), QStringLiteral("2.5"));
    QVERIFY(!setting_page::RelayDelayRow::TestAccess::apply(row)->isVisible());
    setting_page::RelayDelayRow::TestAccess::field(row)->selectAll();
    QTest::keyClick(setting_page::RelayDelayRow::TestAccess::field(row), Qt::Key_Backspace);
    QTest::keyClicks(setting_page::RelayDelayRow::TestAccess::field(row), typed);
    QCOMPARE(setting_page::RelayDelayRow::TestAccess::field(row)->text(), shown);
    QCOMPARE(setting_page::RelayDelayRow::TestAccess::apply(row)->isVisible(), applyShown);
    if (!applyShown) return;
    QCOMPARE(setting_page::RelayDelayRow::TestAccess::apply(row)->isEnabled(), applyEnabled);
    if (!applyEnabled) return;
    QTest::mouseClick(setting_page::RelayDelayRow::TestAccess::apply(row), Qt::LeftButton);
    QTRY_VERIFY(!setting_page::RelayDelayRow::TestAccess::apply(row)->isVisible());
    QCOMPARE(w.local("relay-fallback-delay"), typed);
  }

  // The port keeps a whole number 0 to 65535 without a leading zero; any other edit empties it.
  void portFieldKeepsWholeNumbers_data() {
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("kept");
    QTest::newRow("0") << "0" << "0";
    QTest::newRow("21118") << "21118" << "21118";
    QTest::newRow("65535") << "65535" << "65535";
    QTest::newRow("65536") << "65536" << "";
    QTest::newRow("021") << "021" << "";
    QTest::newRow("2a") << "2a" << "";
  }
  void portFieldKeepsWholeNumbers() {
    QFETCH(QString, pasted);
    QFETCH(QString, kept);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("direct-access-port", QStringLiteral("21118"));
    setting_page::NumericSubRow row(*w.app, QStringLiteral("Port"), QStringLiteral("direct-access-port"),
                                    QStringLiteral("21118"), true);
    row.show();
    QCOMPARE(setting_page::NumericSubRow::TestAccess::field(row)->text(), QStringLiteral("21118"));
    QVERIFY(!setting_page::NumericSubRow::TestAccess::apply(row)->isEnabled()); // not edited yet
    setting_page::NumericSubRow::TestAccess::field(row)->selectAll();
    QApplication::clipboard()->setText(pasted);
    setting_page::NumericSubRow::TestAccess::field(row)->paste();
    QCOMPARE(setting_page::NumericSubRow::TestAccess::field(row)->text(), kept);
    QVERIFY(setting_page::NumericSubRow::TestAccess::apply(row)->isEnabled());
    QTest::mouseClick(setting_page::NumericSubRow::TestAccess::apply(row), Qt::LeftButton);
    QTRY_COMPARE(w.main("direct-access-port"), kept); // an emptied field is written as the empty text
    QVERIFY(!setting_page::NumericSubRow::TestAccess::apply(row)->isEnabled());
  }

  // A number the core does not store leaves "Apply" enabled and says why: the field does not look saved.
  void aRefusedNumberStaysToApply() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("direct-access-port", QStringLiteral("21118"));
    setting_page::NumericSubRow row(*w.app, QStringLiteral("Port"), QStringLiteral("direct-access-port"),
                                    QStringLiteral("21118"), true);
    row.show();
    auto* field = setting_page::NumericSubRow::TestAccess::field(row);
    auto* apply = setting_page::NumericSubRow::TestAccess::apply(row);
    field->selectAll();
    QTest::keyClicks(field, QStringLiteral("443"));
    QVERIFY(apply->isEnabled());
    core.scriptPosts("main_set_option", R"([[1, "INTERNAL", "the option could not be stored", null]])");
    QTest::mouseClick(apply, Qt::LeftButton);
    QTRY_COMPARE(w.toastTexts(), QStringList{QStringLiteral("The change could not be saved: the option could not be stored")});
    QVERIFY(apply->isEnabled());
    QCOMPARE(field->text(), QStringLiteral("443"));
    QCOMPARE(w.main("direct-access-port"), QStringLiteral("21118"));
    // Applied again, it is stored, and the row looks saved.
    QTest::mouseClick(apply, Qt::LeftButton);
    QTRY_COMPARE(w.main("direct-access-port"), QStringLiteral("443"));
    QVERIFY(!apply->isEnabled());
  }

  // A change the core does not store is said in a toast, in the user's words, and its control
  // shows what the store holds: nothing looks saved that was not, and nothing is left waiting.
  void aRefusedChangeSaysWhyAndShowsTheStore_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown"); // what the control shows once the refusal is said
    QTest::newRow("relay delay") << "relay delay" << "4, Apply shown";
    QTest::newRow("check box") << "check box" << "off";
    QTest::newRow("network switch") << "network switch" << "off";
    QTest::newRow("display radio") << "display radio" << "Scale original";
    QTest::newRow("access mode") << "access mode" << "Custom";
    QTest::newRow("approve mode") << "approve mode" << "Accept sessions via both";
    QTest::newRow("language") << "language" << "Default, no reload";
    QTest::newRow("service button") << "service button" << "Stop, enabled";
  }
  void aRefusedChangeSaysWhyAndShowsTheStore() {
    QFETCH(QString, control);
    QFETCH(QString, shown);
    SettingsWindow w(core);
    QVERIFY(w.start());
    const auto refuse = [this](const char* op) {
      core.scriptPosts(op, R"([[1, "INTERNAL", "the store is read-only", null]])");
    };
    std::unique_ptr<QWidget> own; // a control made here rather than found on a tab
    std::function<QString()> show;
    if (control == "relay delay") {
      w.setLocal("relay-fallback-delay", QStringLiteral("2.5"));
      auto* row = new setting_page::RelayDelayRow(*w.app, true);
      own.reset(row);
      row->show();
      auto* field = setting_page::RelayDelayRow::TestAccess::field(*row);
      auto* apply = setting_page::RelayDelayRow::TestAccess::apply(*row);
      field->selectAll();
      QTest::keyClicks(field, QStringLiteral("4"));
      refuse("main_set_local_option");
      QTest::mouseClick(apply, Qt::LeftButton);
      show = [field, apply] {
        return field->text() + (apply->isVisible() && apply->isEnabled() ? QStringLiteral(", Apply shown") : QString());
      };
    } else if (control == "check box") {
      auto* box = new OptionCheckBox(*w.app, QStringLiteral("Outgoing"), QStringLiteral("allow-auto-record-outgoing"),
                                     {.isServer = false});
      own.reset(box);
      box->show();
      refuse("main_set_local_option");
      QTest::mouseClick(setting_page::OptionCheckBox::TestAccess::box(*box), Qt::LeftButton);
      show = [box] { return setting_page::OptionCheckBox::TestAccess::box(*box)->isChecked() ? "on" : "off"; };
    } else if (control == "network switch") {
      QVERIFY(w.open(SettingsTabKey::network));
      const QString name = QStringLiteral("switch:allow-websocket");
      QTRY_VERIFY(w.find<QCheckBox>(name));
      refuse("main_set_option");
      w.find<QCheckBox>(name)->click();
      show = [&w, name] { return w.find<QCheckBox>(name) && w.find<QCheckBox>(name)->isChecked() ? "on" : "off"; };
    } else if (control == "display radio") {
      w.setUserDefault("view_style", QStringLiteral("original"));
      QVERIFY(w.open(SettingsTabKey::display));
      QTRY_VERIFY(w.find<setting_page::RadioRow>(QStringLiteral("radio:Scale adaptive")));
      refuse("main_set_user_default_option");
      setting_page::RadioRow::TestAccess::radio(*w.find<setting_page::RadioRow>(QStringLiteral("radio:Scale adaptive")))->click();
      show = [&w] {
        QStringList on;
        for (const char* label : {"Scale original", "Scale adaptive"})
          if (auto* row = w.find<setting_page::RadioRow>(QStringLiteral("radio:") + QLatin1String(label));
              row && setting_page::RadioRow::TestAccess::radio(*row)->isChecked())
            on << QLatin1String(label);
        return on.join(QStringLiteral(", "));
      };
    } else if (control == "access mode" || control == "approve mode") {
      QVERIFY(w.open(SettingsTabKey::safety));
      const QString name = control == "access mode" ? QStringLiteral("accessModeCombo") : QStringLiteral("approveModeCombo");
      QTRY_VERIFY(w.find<ComboBox>(name));
      refuse("main_set_option");
      w.find<ComboBox>(name)->choose(1); // full access; approval by click
      show = [&w, name] {
        ComboBox* combo = w.find<ComboBox>(name);
        return combo ? ComboBox::TestAccess::selectedValue(*combo) : QStringLiteral("no drop-down");
      };
    } else if (control == "language") {
      const std::string langs = R"x([["en","English"],["de","Deutsch"]])x";
      core.scriptPosts("main_get_langs", nlohmann::json::array({nlohmann::json::array({0, langs})}).dump());
      QVERIFY(w.open(SettingsTabKey::general));
      QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("languageCombo")));
      refuse("main_set_local_option");
      w.find<ComboBox>(QStringLiteral("languageCombo"))->choose(2);
      show = [&w] {
        ComboBox* combo = w.find<ComboBox>(QStringLiteral("languageCombo"));
        if (!combo) return QStringLiteral("no drop-down");
        return ComboBox::TestAccess::selectedValue(*combo) + (w.reloads.isEmpty() ? QStringLiteral(", no reload") : QString());
      };
    } else if (control == "service button") {
      QVERIFY(w.open(SettingsTabKey::general));
      QPointer<QPushButton> service = w.find<QPushButton>(QStringLiteral("serviceButton"));
      QVERIFY(service);
      refuse("main_set_option");
      QTest::mouseClick(service, Qt::LeftButton);
      QVERIFY(!service->isEnabled());
      show = [service] {
        return service ? service->text() + (service->isEnabled() ? QStringLiteral(", enabled") : QString())
                       : QStringLiteral("no button");
      };
    } else {
      QFAIL("unknown control");
    }
    QTRY_COMPARE(w.toastTexts(), QStringList{QStringLiteral("The change could not be saved: the store is read-only")});
    core.drain();
    w.clock->advance(1s); // the service button's pause after a press
    QTRY_COMPARE(show(), shown);
  }

  // ---- General

  void languageChoices_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("firstKey");
    QTest::newRow("ordinary client") << false << "";
    QTest::newRow("custom client") << true << "default";
  }
  void languageChoices() {
    QFETCH(bool, custom);
    QFETCH(QString, firstKey);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setLocal("lang", QStringLiteral("xx"));
    const std::string langs = R"x([["en","English"],["de","Deutsch"],["en","English (US)"]])x";
    core.scriptPosts("main_get_langs", nlohmann::json::array({nlohmann::json::array({0, langs})}).dump());
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("languageCombo")));
    auto* combo = w.find<ComboBox>(QStringLiteral("languageCombo"));
    QCOMPARE(comboValues(combo), (QStringList{"Default", "English (US)", "Deutsch"}));
    QCOMPARE(ComboBox::TestAccess::selectedValue(*combo), QStringLiteral("Default")); // "xx" is no choice
    // Each choice stores its key, then every window rebuilds, then the core changes the language.
    const QStringList keys{"en", "de", firstKey};
    for (int row : {1, 2, 0}) {
      const auto changes = core.calls("main_change_language");
      combo->choose(row);
      QTRY_COMPARE(core.calls("main_change_language"), changes + 1);
      QCOMPARE(QString::fromStdString(core.lastArgs("main_change_language")),
               QStringLiteral(R"(["%1"])").arg(keys[row == 0 ? 2 : row - 1]));
      QCOMPARE(w.reloads.last(), QStringLiteral("reload lang=%1 changed=%2").arg(keys[row == 0 ? 2 : row - 1]).arg(changes));
    }
  }

  // The device shown after a choice is the stored one: the tab is built again only once the core
  // has taken the write.
  void audioChoiceRebuildsAfterTheWrite() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(core.setFact("sound_inputs", R"(["Mic A", "Mic B"])"));
    w.setMain("audio-input", QStringLiteral("Mic A"));
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("audioInputCombo")));
    auto* combo = w.find<ComboBox>(QStringLiteral("audioInputCombo"));
    QCOMPARE(ComboBox::TestAccess::selectedValue(*combo), QStringLiteral("Mic A"));
    const auto queries = core.calls("main_get_sound_inputs");
    core.scriptPosts("main_set_option", "[]"); // the write does not land yet
    const auto writes = core.calls("main_set_option");
    combo->choose(1);
    QTRY_COMPARE(core.calls("main_set_option"), writes + 1);
    core.drain();
    QCOMPARE(core.calls("main_get_sound_inputs"), queries);
    QPointer<ComboBox> shown = w.find<ComboBox>(QStringLiteral("audioInputCombo"));
    QVERIFY(shown);
    QCOMPARE(ComboBox::TestAccess::selectedValue(*shown), QStringLiteral("Mic B"));
    // The write lands: the tab asks again and shows what the store holds.
    const int64_t port = core.lastPort("main_set_option");
    w.setMain("audio-input", QStringLiteral("Mic B"));
    QVERIFY(core.post(port, "[0, null]"));
    QTRY_VERIFY(core.calls("main_get_sound_inputs") > queries);
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("audioInputCombo")) &&
                w.find<ComboBox>(QStringLiteral("audioInputCombo")) != shown.data());
    QCOMPARE(ComboBox::TestAccess::selectedValue(*w.find<ComboBox>(QStringLiteral("audioInputCombo"))),
             QStringLiteral("Mic B"));
  }

  // The service card shows the flag on the button that was pressed: one card throughout, never a
  // second one beside the old while the first waits to go.
  void theServiceButtonChangesInPlace() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::general));
    QPointer<QPushButton> service = w.find<QPushButton>(QStringLiteral("serviceButton"));
    QVERIFY(service);
    const auto buttons = [&] { return DesktopSettingPage::TestAccess::currentTabPage(*w.page())->findChildren<QPushButton*>(QStringLiteral("serviceButton")).size(); };
    for (const auto& [stored, shown] : {std::pair{"Y", "Start"}, std::pair{"", "Stop"}}) {
      QTest::mouseClick(service, Qt::LeftButton);
      QVERIFY(service);
      QVERIFY(!service->isEnabled());
      QCOMPARE(buttons(), 1);
      QTRY_COMPARE(w.main("stop-service"), QString::fromLatin1(stored));
      QTRY_COMPARE(service->text(), QString::fromLatin1(shown));
      w.clock->advance(1s);
      QVERIFY(service);
      QVERIFY(service->isEnabled());
      QCOMPARE(buttons(), 1);
    }
  }

  // The service button's re-enable and the "Test" count-down run on their widgets' own timers:
  // once the widget is gone nothing of it is left ticking.
  void timersDieWithTheirWidgets() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::general));
    const int pageTimers = w.clock->activeTimers(); // the page's own one-second check
    auto* service = w.find<QPushButton>(QStringLiteral("serviceButton"));
    QVERIFY(service);
    QCOMPARE(service->text(), QStringLiteral("Stop"));
    QTest::mouseClick(service, Qt::LeftButton);
    QTRY_COMPARE(w.main("stop-service"), QStringLiteral("Y"));
    QTRY_COMPARE(w.clock->activeTimers(), pageTimers + 1);
    QVERIFY(!w.find<QPushButton>(QStringLiteral("serviceButton"))->isEnabled());
    w.clock->advance(999ms);
    QVERIFY(!w.find<QPushButton>(QStringLiteral("serviceButton"))->isEnabled());
    w.clock->advance(1ms);
    QTRY_VERIFY(w.find<QPushButton>(QStringLiteral("serviceButton"))->isEnabled());
    QCOMPARE(w.clock->activeTimers(), pageTimers);

    // Pressed again, then the tab goes before the second is up.
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("serviceButton")), Qt::LeftButton);
    QTRY_COMPARE(w.clock->activeTimers(), pageTimers + 1);
    QPointer<QWidget> general = DesktopSettingPage::TestAccess::currentTabPage(*w.page());
    w.page()->selectTab(SettingsTabKey::about);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTRY_VERIFY(!general);
    QCOMPARE(w.clock->activeTimers(), pageTimers);
    w.clock->advance(2s);

    int pressed = 0;
    auto test = std::make_unique<setting_page::CountDownButton>(*w.app, [&] { ++pressed; }, w.clock);
    QCOMPARE(test->text(), QStringLiteral("Test"));
    QTest::mouseClick(test.get(), Qt::LeftButton);
    QCOMPARE(pressed, 1);
    QCOMPARE(test->text(), QStringLiteral("5 s"));
    QVERIFY(!test->isEnabled());
    w.clock->advance(5s);
    QCOMPARE(test->text(), QStringLiteral("0 s"));
    w.clock->advance(1s);
    QVERIFY(test->isEnabled());
    QTest::mouseClick(test.get(), Qt::LeftButton);
    QCOMPARE(w.clock->activeTimers(), pageTimers + 1);
    test.reset();
    QCOMPARE(w.clock->activeTimers(), pageTimers);
    w.clock->advance(10s);
  }

  // ---- Security

  void accessModeDecidesThePermissions_data() {
    QTest::addColumn<QString>("mode");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("checked"); // 1 all, 0 none, -1 each its own
    QTest::newRow("full") << "full" << "Full Access" << 1;
    QTest::newRow("view") << "view" << "Screen Share" << 0;
    QTest::newRow("x") << "x" << "Custom" << -1;
    QTest::newRow("empty") << "" << "Custom" << -1;
  }
  void accessModeDecidesThePermissions() {
    QFETCH(QString, mode);
    QFETCH(QString, shown);
    QFETCH(int, checked);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("access-mode", mode);
    w.setMain("enable-keyboard", QStringLiteral("N"));
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* combo = w.find<ComboBox>(QStringLiteral("accessModeCombo"));
    QVERIFY(combo);
    QCOMPARE(ComboBox::TestAccess::selectedValue(*combo), shown);
    for (const char* key : {"enable-keyboard", "enable-audio", "allow-remote-config-modification"}) {
      OptionCheckBox* box = w.box(QString::fromLatin1(key));
      QVERIFY2(box, key);
      const bool own = QByteArray(key) == "enable-audio"; // enable-keyboard "N", the allow- key empty: off
      QCOMPARE(setting_page::OptionCheckBox::TestAccess::box(*box)->isChecked(), checked == -1 ? own : checked == 1);
      QCOMPARE(box->isInteractive(), checked == -1);
    }
  }

  void choosingCustomStoresTheDefault_data() {
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("stored");
    QTest::newRow("ordinary client") << false << "";
    QTest::newRow("custom client") << true << "custom";
  }
  void choosingCustomStoresTheDefault() {
    QFETCH(bool, custom);
    QFETCH(QString, stored);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("access-mode", QStringLiteral("full"));
    QVERIFY(w.open(SettingsTabKey::safety));
    const auto writes = core.calls("main_set_option");
    w.find<ComboBox>(QStringLiteral("accessModeCombo"))->choose(0);
    QTRY_COMPARE(core.calls("main_set_option"), writes + 1);
    QTRY_COMPARE(w.main("access-mode"), stored);
    QTRY_COMPARE(ComboBox::TestAccess::selectedValue(*w.find<ComboBox>(QStringLiteral("accessModeCombo"))),
                 QStringLiteral("Custom"));
  }

  // The wheel over a drop-down or a slider scrolls the page and leaves the setting alone; once the
  // user gave the control the focus, the wheel steps it and the step is stored.
  void theWheelScrollsPastADropDown_data() {
    QTest::addColumn<SettingsTabKey>("tab");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("userDefault"); // stored as a user default, else as a main option
    QTest::addColumn<int>("angle");
    QTest::addColumn<bool>("focused");
    QTest::addColumn<QString>("stored");
    const auto safety = SettingsTabKey::safety;
    const auto display = SettingsTabKey::display;
    QTest::newRow("approve mode, up") << safety << "approveModeCombo" << "approve-mode" << false << 120 << false << "";
    QTest::newRow("approve mode, down") << safety << "approveModeCombo" << "approve-mode" << false << -120 << false << "";
    QTest::newRow("access mode, down") << safety << "accessModeCombo" << "access-mode" << false << -120 << false << "";
    QTest::newRow("approve mode focused, up") << safety << "approveModeCombo" << "approve-mode" << false << 120 << true << "click";
    QTest::newRow("access mode focused, down") << safety << "accessModeCombo" << "access-mode" << false << -120 << true << "full";
    // The page's sliders: edge thickness (preset 40) and trackpad speed (preset 100).
    QTest::newRow("edge thickness, down") << display << "edgeThicknessControl" << "edge-scroll-edge-thickness" << true << -120 << false << "40";
    QTest::newRow("trackpad speed, up") << display << "speedSlider" << "trackpad-speed" << true << 120 << false << "100";
    QTest::newRow("trackpad speed, down") << display << "speedSlider" << "trackpad-speed" << true << -120 << false << "100";
    QTest::newRow("edge thickness focused, down") << display << "edgeThicknessControl" << "edge-scroll-edge-thickness" << true << -120 << true << "37";
    QTest::newRow("trackpad speed focused, down") << display << "speedSlider" << "trackpad-speed" << true << -120 << true << "90";
  }
  void theWheelScrollsPastADropDown() {
    QFETCH(SettingsTabKey, tab);
    QFETCH(QString, control);
    QFETCH(QString, key);
    QFETCH(bool, userDefault);
    QFETCH(int, angle);
    QFETCH(bool, focused);
    QFETCH(QString, stored);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setUserDefault("scroll_style", QStringLiteral("scrolledge")); // the thickness shows only then
    w.setUserDefault("edge-scroll-edge-thickness", QStringLiteral("40"));
    w.setUserDefault("trackpad-speed", QStringLiteral("100"));
    const QByteArray name = key.toLatin1();
    const auto read = [&] { return userDefault ? w.userDefault(name.constData()) : w.main(name.constData()); };
    const char* call = userDefault ? "main_set_user_default_option" : "main_set_option";
    QVERIFY(w.open(tab));
    QTRY_VERIFY(w.find<QWidget>(control));
    QPointer<QWidget> box = w.find<QWidget>(control);
    QVERIFY(box->isVisibleTo(w.page()));
    // What the control shows: a drop-down's row, a slider's position.
    const auto shownOf = [](QWidget* widget) {
      if (auto* combo = qobject_cast<QComboBox*>(widget)) return combo->currentText();
      if (auto* slider = qobject_cast<QAbstractSlider*>(widget)) return QString::number(slider->value());
      return QString();
    };
    auto* page = qobject_cast<QScrollArea*>(DesktopSettingPage::TestAccess::currentTabPage(*w.page()));
    QVERIFY(page);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QScrollBar* bar = page->verticalScrollBar();
    QVERIFY2(bar->maximum() > 0, "the tab must scroll for the check to mean anything");
    // The control in the middle of the view, with room to scroll either way.
    bar->setValue(box->mapTo(page->widget(), QPoint(0, 0)).y() - page->viewport()->height() / 2);
    QVERIFY2(angle > 0 ? bar->value() > 0 : bar->value() < bar->maximum(), "room to scroll the wheel's way");
    const int scrolled = bar->value();
    const QString shown = shownOf(box);
    QVERIFY(!shown.isEmpty());
    if (focused) {
      box->window()->activateWindow(); // a window that is not active gives no focus
      QVERIFY(QTest::qWaitForWindowActive(box->window()));
      box->setFocus(Qt::MouseFocusReason);
    }
    QTRY_COMPARE(box->hasFocus(), focused);
    const auto writes = core.calls(call);
    wheelOver(box, box->rect().center(), angle);
    if (focused) {
      QTRY_COMPARE(read(), stored);
      QVERIFY(shownOf(box) != shown);
      QCOMPARE(bar->value(), scrolled);
      return;
    }
    QTRY_VERIFY(angle > 0 ? bar->value() < scrolled : bar->value() > scrolled);
    core.drain();
    QVERIFY(box);
    QCOMPARE(shownOf(box), shown);
    QCOMPARE(core.calls(call), writes);
    QCOMPARE(read(), stored);
  }

  // The Password card shows the server model's news in place: a press on its button whose release
  // comes after the news still clicks, an open drop-down stays open and shows the new mode, and the
  // radios and the rows under them follow.
  void thePasswordCardShowsNewsInPlace() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    ServerModel& server = w.global().serverModel();
    w.setMain("verification-method", QStringLiteral("use-permanent-password"));
    await(server.updatePasswordModel());
    QVERIFY(w.open(SettingsTabKey::safety));
    QTRY_VERIFY(w.find<QPushButton>(QStringLiteral("setPermanentPassword")));
    const QPointer<QPushButton> setPassword = w.find<QPushButton>(QStringLiteral("setPermanentPassword"));
    const QPointer<ComboBox> approve = w.find<ComboBox>(QStringLiteral("approveModeCombo"));
    const QPointer<setting_page::RadioRow> eight = w.find<setting_page::RadioRow>(QStringLiteral("radio:8"));
    QVERIFY(approve && eight && setPassword->isEnabled());
    const auto news = [&](const char* key, const QString& value) {
      w.setMain(key, value);
      await(server.updatePasswordModel());
    };

    // Pressed before the news, released after it.
    QVERIFY(waitUntil([&] { return setPassword->isVisible(); }));
    QTest::mousePress(setPassword, Qt::LeftButton, {}, setPassword->rect().center());
    news("temporary-password-length", QStringLiteral("8"));
    QVERIFY(setPassword);
    QVERIFY(setPassword->isDown());
    QTest::mouseRelease(setPassword, Qt::LeftButton, {}, setPassword->rect().center());
    QTRY_VERIFY(w.top());
    buttonNamed(w.top(), translate(*w.app, QStringLiteral("Cancel")))->click();
    QTRY_VERIFY(!w.top());
    QVERIFY(eight && setting_page::RadioRow::TestAccess::radio(*eight)->isChecked());

    // An open drop-down stays open over news, and shows a mode stored elsewhere.
    static_cast<QComboBox*>(approve.data())->showPopup(); // as a click on it does
    QTRY_VERIFY(approve->view()->isVisible());
    news("approve-mode", QStringLiteral("password"));
    QVERIFY(approve);
    QVERIFY(approve->view()->isVisible());
    QCOMPARE(ComboBox::TestAccess::selectedValue(*approve), translate(*w.app, QStringLiteral("Accept sessions via password")));
    approve->hidePopup();

    // The method's news moves the radios and what they enable.
    news("verification-method", QStringLiteral("use-temporary-password"));
    QVERIFY(setPassword && !setPassword->isEnabled());
    QVERIFY(eight && setting_page::RadioRow::TestAccess::radio(*eight)->isEnabled());
    QCOMPARE(radioRows(w.find<QWidget>(QStringLiteral("card:Password"))).filter(QStringLiteral("=on")),
             (QStringList{translate(*w.app, QStringLiteral("Use one-time password")) + "=on", "8=on"}));
    news("verification-method", QStringLiteral("use-permanent-password"));
    QVERIFY(setPassword && setPassword->isEnabled());
    QVERIFY(!setting_page::RadioRow::TestAccess::radio(*eight)->isEnabled());
    // Approval by click leaves only the drop-down.
    news("approve-mode", QStringLiteral("click"));
    QVERIFY(!w.find<QWidget>(QStringLiteral("verificationRows"))->isVisible());
    news("approve-mode", QString());
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("verificationRows"))->isVisible());
    QCOMPARE(approve.data(), w.find<ComboBox>(QStringLiteral("approveModeCombo")));
    QCOMPARE(setPassword.data(), w.find<QPushButton>(QStringLiteral("setPermanentPassword")));
  }

  void anUnknownLengthSelectsSix() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("temporary-password-length", QStringLiteral("7"));
    await(w.global().serverModel().updatePasswordModel());
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* six = w.find<setting_page::RadioRow>(QStringLiteral("radio:6"));
    QVERIFY(six);
    QVERIFY(setting_page::RadioRow::TestAccess::radio(*six)->isChecked());
    QVERIFY(!setting_page::RadioRow::TestAccess::radio(*w.find<setting_page::RadioRow>(QStringLiteral("radio:8")))->isChecked());
    QCOMPARE(w.main("temporary-password-length"), QStringLiteral("7")); // opening rewrites nothing
  }

  // ---- blocking

  // Remote mouse input just before the pointer came in blocks the page; older input does not.
  void remoteMouseInputBlocks_data() {
    QTest::addColumn<int>("ago");
    QTest::addColumn<bool>("blocked");
    QTest::newRow("50 ms before") << 50 << true;
    QTest::newRow("200 ms before") << 200 << false;
  }
  void remoteMouseInputBlocks() {
    QFETCH(int, ago);
    QFETCH(bool, blocked);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("access-mode", QStringLiteral("view"));
    QVERIFY(w.open(SettingsTabKey::general));
    OptionCheckBox* abr = w.box(QStringLiteral("enable-abr"));
    QVERIFY(abr);
    QVERIFY(core.setFact("mouse_time", std::to_string(w.wallNow() - ago)));
    auto* guard = w.page()->findChild<RemoteBlock*>();
    QVERIFY(guard);
    const int timers = w.clock->activeTimers();
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(guard, &enter);
    QTRY_COMPARE(w.clock->activeTimers(), timers + 1); // the 120 ms wait
    w.clock->advance(120ms);
    QTRY_VERIFY(core.calls("main_get_mouse_time") >= 1);
    QTRY_COMPARE(DesktopSettingPage::TestAccess::blockFlag(*w.page())(), blocked);
    const auto writes = core.calls("main_set_option");
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*abr));
    core.waitIdle(); // the click's write, if any, has reached the core
    QTRY_COMPARE(core.calls("main_set_option"), writes + (blocked ? 0 : 1));
  }

  void anIncomingVideoSessionDimsThePage() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("access-mode", QStringLiteral("view"));
    QVERIFY(w.open(SettingsTabKey::general));
    // The core reports a client watching the screen; the window's status polls bring it.
    QVERIFY(core.setFact("video_conn_count", "1"));
    w.clock->advance(1000ms);
    QTRY_COMPARE(w.app->stateGlobal().videoConnCount(), 1);
    QTRY_VERIFY(DesktopSettingPage::TestAccess::canBeBlockedFlag(*w.page())());
    QVERIFY(DesktopSettingPage::TestAccess::isBlocked(*w.page()));
    QVERIFY(DesktopSettingPage::TestAccess::videoMask(*w.page())->isVisible());
    const auto writes = core.calls("main_set_option");
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.box(QStringLiteral("enable-abr"))));
    core.drain(); // a write the click started would have reached the core
    QCOMPARE(core.calls("main_set_option"), writes);
    QVERIFY(core.setFact("video_conn_count", "0"));
    w.clock->advance(1000ms);
    QTRY_VERIFY(!DesktopSettingPage::TestAccess::isBlocked(*w.page()));
    QVERIFY(!DesktopSettingPage::TestAccess::videoMask(*w.page())->isVisible());
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.box(QStringLiteral("enable-abr"))));
    QTRY_COMPARE(core.calls("main_set_option"), writes + 1);
  }

  // ---- whole flows

  // An installed program opens Security locked; the PIN unlocks it and its controls write again.
  void installedSecurityOpensLocked() {
    QVERIFY(core.setFact("installed", "true"));
    SettingsWindow w(core);
    QVERIFY(w.start());
    QCOMPARE(w.bridge().mainSetUnlockPin(QStringLiteral("1357")), QString());
    QVERIFY(w.open(SettingsTabKey::safety));
    auto* unlock = w.find<QPushButton>(QStringLiteral("unlockButton"));
    QVERIFY(unlock);
    QCOMPARE(unlock->text(), QStringLiteral("Unlock Security Settings"));
    const auto writes = core.calls("main_set_option");
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.box(QStringLiteral("enable-keyboard"))));
    core.drain(); // a write the click started would have reached the core
    QCOMPARE(core.calls("main_set_option"), writes);
    QTest::mouseClick(unlock, Qt::LeftButton);
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("pin")));
    auto* pin = w.top()->findChild<QLineEdit*>(QStringLiteral("pin"));
    pin->setFocus();
    QTest::keyClicks(pin, QStringLiteral("1357"));
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.find<QPushButton>(QStringLiteral("unlockButton")));
    QTRY_VERIFY(w.box(QStringLiteral("enable-keyboard")));
    OptionCheckBox* keyboard = w.box(QStringLiteral("enable-keyboard"));
    QVERIFY(setting_page::OptionCheckBox::TestAccess::box(*keyboard)->isChecked());
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*keyboard));
    QTRY_COMPARE(w.main("enable-keyboard"), QStringLiteral("N"));
    QTRY_VERIFY(!setting_page::OptionCheckBox::TestAccess::box(*w.box(QStringLiteral("enable-keyboard")))->isChecked());
    w.find<ComboBox>(QStringLiteral("accessModeCombo"))->choose(1);
    QTRY_COMPARE(w.main("access-mode"), QStringLiteral("full"));
  }

  // ---- tab icons, the monitor switch rows, fixed whitelists

  // Each tab of the list draws a filled icon while selected and its outline otherwise.
  void tabIconsAreFilledWhenSelected() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::general));
    const auto coverage = [&](const QString& tab) {
      auto* entry = w.page()->findChild<QWidget*>(QStringLiteral("tabEntry:") + tab);
      auto* icon = entry ? entry->findChild<QLabel*>(QStringLiteral("tabIcon")) : nullptr;
      if (!icon) return -1;
      const QImage image = icon->pixmap().toImage();
      int covered = 0;
      for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) covered += qAlpha(image.pixel(x, y)) > 128;
      return covered;
    };
    const QStringList tabs{"general", "safety", "network", "display", "account", "printer", "about"};
    std::map<QString, int> selected, unselected;
    selected["general"] = coverage(QStringLiteral("general"));
    for (const QString& tab : tabs.mid(1)) unselected[tab] = coverage(tab);
    for (const QString& tab : tabs.mid(1)) {
      QVERIFY(w.open(settingsTabKeyFromName(tab).value()));
      QTRY_VERIFY(coverage(tab) != unselected[tab]);
      selected[tab] = coverage(tab);
    }
    unselected["general"] = coverage(QStringLiteral("general"));
    for (const QString& tab : tabs)
      QVERIFY2(unselected[tab] > 0 && selected[tab] > unselected[tab] * 5 / 4,
               qPrintable(QStringLiteral("%1: %2 filled against %3 outlined").arg(tab).arg(selected[tab]).arg(unselected[tab])));
  }

  // The tab icons take the theme's colours when the theme card switches it, not only when the
  // list is built: the unselected ones the text colour, the selected one the accent.
  void tabIconsFollowTheTheme() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setLocal("theme", QStringLiteral("light"));
    await(MyTheme::changeDarkMode(*w.app, ThemeMode::light));
    QVERIFY(w.open(SettingsTabKey::general));
    const auto ink = [&](const char* tab) {
      auto* entry = w.page()->findChild<QWidget*>(QStringLiteral("tabEntry:") + QLatin1String(tab));
      auto* icon = entry ? entry->findChild<QLabel*>(QStringLiteral("tabIcon")) : nullptr;
      return icon ? inkOf(icon->pixmap().toImage().convertToFormat(QImage::Format_ARGB32)) : QColor();
    };
    const auto expect = [](Brightness brightness) {
      const ThemeData theme = MyTheme::theme(brightness);
      return std::pair{QColor(theme.palette().color(QPalette::WindowText).rgb()), QColor(theme.colorScheme.primary.rgb())};
    };
    QVERIFY(expect(Brightness::light).first != expect(Brightness::dark).first);
    QCOMPARE(ink("safety"), expect(Brightness::light).first);
    QCOMPARE(ink("general"), expect(Brightness::light).second);
    for (auto [row, brightness] : {std::pair{1, Brightness::dark}, std::pair{0, Brightness::light}}) {
      auto* choice = w.find<QWidget>(QStringLiteral("card:Theme"))->findChildren<setting_page::RadioRow*>().at(row);
      w.clickThrough(setting_page::RadioRow::TestAccess::label(*choice));
      QTRY_COMPARE(w.app->themeMode()(), brightness == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
      QTRY_COMPARE(ink("safety"), expect(brightness).first);
      QCOMPARE(ink("about"), expect(brightness).first);
      QCOMPARE(ink("general"), expect(brightness).second);
      shot(&w.host, brightness == Brightness::dark ? "general_dark" : "general_light");
    }
  }

  // Icons of a tab that stays open take the new theme's colours on a switch, as the tab list's do.
  void openTabIconsFollowTheTheme_data() {
    QTest::addColumn<SettingsTabKey>("tab");
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("onPrimary"); // the on-primary colour, else the window text's
    QTest::newRow("unlock shield") << SettingsTabKey::safety << "unlockButton" << true;
  }
  void openTabIconsFollowTheTheme() {
    QFETCH(SettingsTabKey, tab);
    QFETCH(QString, button);
    QFETCH(bool, onPrimary);
    QVERIFY(core.setFact("installed", "true")); // Security opens locked
    SettingsWindow w(core);
    QVERIFY(w.start());
    await(MyTheme::changeDarkMode(*w.app, ThemeMode::light));
    QVERIFY(w.open(tab));
    QTRY_VERIFY(w.find<QAbstractButton>(button));
    const QPointer<QAbstractButton> shown = w.find<QAbstractButton>(button);
    const auto ink = [&] {
      return inkOf(shown->icon().pixmap(shown->iconSize(), 2.0));
    };
    const auto expect = [onPrimary](Brightness brightness) {
      const ThemeData theme = MyTheme::theme(brightness);
      return QColor((onPrimary ? theme.colorScheme.onPrimary : theme.palette().color(QPalette::WindowText)).rgb());
    };
    QVERIFY(expect(Brightness::light) != expect(Brightness::dark));
    QCOMPARE(ink(), expect(Brightness::light));
    for (Brightness next : {Brightness::dark, Brightness::light}) {
      await(MyTheme::changeDarkMode(*w.app, next == Brightness::dark ? ThemeMode::dark : ThemeMode::light));
      QTRY_COMPARE(ink(), expect(next));
      QCOMPARE(w.find<QAbstractButton>(button), shown.data()); // the same button: not built again
      shot(&w.host, next == Brightness::dark ? "open_tab_dark" : "open_tab_light");
    }
  }

  // Turning the main toolbar's monitor switch off turns the minimised toolbar's off too and takes
  // its row away; turning it on brings the row back (off) and scrolls it to the middle over 250 ms.
  void theMonitorSwitchRowsGoTogether() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setLocal("allow-monitor-switch-main-toolbar", QStringLiteral("Y"));
    w.setLocal("allow-monitor-switch-min-toolbar", QStringLiteral("Y"));
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.box(QStringLiteral("allow-monitor-switch-min-toolbar")));
    QVERIFY(setting_page::OptionCheckBox::TestAccess::shownValue(*w.box(QStringLiteral("allow-monitor-switch-min-toolbar"))));
    w.box(QStringLiteral("allow-monitor-switch-main-toolbar"))->toggle();
    QTRY_VERIFY(w.local("allow-monitor-switch-min-toolbar") != QLatin1String("Y"));
    QTRY_VERIFY(!w.box(QStringLiteral("allow-monitor-switch-min-toolbar")));
    QVERIFY(w.local("allow-monitor-switch-main-toolbar") != QLatin1String("Y"));

    auto* area = qobject_cast<QScrollArea*>(DesktopSettingPage::TestAccess::currentTabPage(*w.page()));
    QVERIFY(area);
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);
    QList<int> values;
    connect(bar, &QScrollBar::valueChanged, area, [&](int v) { values << v; });
    w.box(QStringLiteral("allow-monitor-switch-main-toolbar"))->toggle();
    QTRY_VERIFY(w.box(QStringLiteral("allow-monitor-switch-min-toolbar")));
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::shownValue(*w.box(QStringLiteral("allow-monitor-switch-min-toolbar"))));
    QPropertyAnimation* scroll = nullptr;
    QTRY_VERIFY((scroll = bar->findChild<QPropertyAnimation*>()));
    QCOMPARE(scroll->duration(), 250);
    QCOMPARE(scroll->easingCurve().type(), QEasingCurve::BezierSpline);
    // Slow at both ends: a quarter of the time covers less than a quarter of the way.
    QVERIFY(scroll->easingCurve().valueForProgress(0.25) < 0.2);
    QVERIFY(scroll->easingCurve().valueForProgress(0.75) > 0.8);
    QPointer<QPropertyAnimation> running(scroll);
    QTRY_VERIFY(!running);
    QVERIFY2(values.size() > 2, "scrolled in steps, not in one jump");
    QWidget* row = w.box(QStringLiteral("allow-monitor-switch-min-toolbar"));
    const int middle = row->mapTo(area->widget(), QPoint(0, row->height() / 2)).y() - bar->value();
    QVERIFY2(bar->value() == bar->maximum() || std::abs(middle - area->viewport()->height() / 2) <= 1, qPrintable(QString::number(middle)));
  }

  // While its option is fixed a row's box does nothing, but a row that shows its value in a
  // dialog still opens it from a tap on its label; one that takes another option's fixed state
  // follows that option.
  void aFixedRowMayStillOpenItsDialog_data() {
    QTest::addColumn<bool>("opensWhenFixed");
    QTest::addColumn<QString>("fixedBy");
    QTest::newRow("a whitelist") << true << "";
    QTest::newRow("the unlock PIN, by the IP whitelist") << true << "whitelist";
    QTest::newRow("an ordinary row") << false << "";
  }
  void aFixedRowMayStillOpenItsDialog() {
    QFETCH(bool, opensWhenFixed);
    QFETCH(QString, fixedBy);
    SettingsWindow w(core);
    QVERIFY(w.start());
    const int64_t fixedQuestions = core.calls("main_is_option_fixed");
    core.scriptSync("main_is_option_fixed", "[true, true]");
    int opened = 0;
    OptionCheckBoxArgs args;
    args.optGetter = [] { return false; };
    args.optSetter = [&opened](QString, bool) -> QCoro::Task<void> {
      ++opened;
      co_return;
    };
    args.opensWhenFixed = opensWhenFixed;
    args.fixedBy = fixedBy;
    OptionCheckBox row(*w.app, QStringLiteral("Use IP Whitelisting"), fixedBy.isEmpty() ? QStringLiteral("whitelist") : QString(), args);
    QCOMPARE(core.calls("main_is_option_fixed"), fixedQuestions + 1);
    row.resize(300, 30);
    row.show();
    QVERIFY(QTest::qWaitForWindowExposed(&row));
    QVERIFY(!row.isInteractive());
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::box(row)->isEnabled());
    QTest::mouseClick(setting_page::OptionCheckBox::TestAccess::box(row), Qt::LeftButton);
    QCOMPARE(opened, 0);
    QTest::mouseClick(&row, Qt::LeftButton, {}, setting_page::OptionCheckBox::TestAccess::label(row)->geometry().center());
    QTRY_COMPARE(opened, opensWhenFixed ? 1 : 0);
    QVERIFY(!setting_page::OptionCheckBox::TestAccess::shownValue(row));
  }

  // ---- the About tab

  // The core's version, build date, fingerprint and ID as selectable lines; the two links open
  // their addresses; the slogan under them.
  void theAboutTabShowsTheCoresRecord() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::about));
    QTRY_VERIFY(w.find<QLabel>(QStringLiteral("about:ID")));
    const std::pair<const char*, QString> lines[] = {{"Version", await(w.bridge().mainGetVersion())},
                                                     {"Build Date", await(w.bridge().mainGetBuildDate())},
                                                     {"Fingerprint", await(w.bridge().mainGetFingerprint())},
                                                     {"ID", await(w.bridge().mainGetMyId())}};
    for (const auto& [label, value] : lines) {
      QVERIFY2(!value.isEmpty(), label);
      auto* line = w.find<QLabel>(QStringLiteral("about:") + QLatin1String(label));
      QVERIFY2(line, label);
      QCOMPARE(line->text(), translate(*w.app, QString::fromLatin1(label)) + QStringLiteral(": ") + value);
      QVERIFY(line->textInteractionFlags().testFlag(Qt::TextSelectableByMouse));
    }
    QWidget* tab = DesktopSettingPage::TestAccess::currentTabPage(*w.page());
    QVERIFY(labelWithText(tab, translate(*w.app, QStringLiteral("About Tavrisol"))));
    QVERIFY(labelWithText(tab, translate(*w.app, QStringLiteral("Slogan_tip"))));
    for (const auto& [link, address] : {std::pair{"Privacy Statement", "https://brisendesk.example/privacy"},
                                        {"Website", "https://brisendesk.example"}}) {
      QLabel* label = labelWithText(tab, translate(*w.app, QString::fromLatin1(link)));
      QVERIFY2(label && label->font().underline(), link);
      w.launched.clear();
      QTest::mouseClick(label, Qt::LeftButton);
      QCOMPARE(w.launched, QStringList{QString::fromLatin1(address)});
    }
  }

  // ---- the General tab's cards

  // The theme's three choices show the stored one; choosing one stores it and shows it.
  void theThemeCardStoresTheChoice() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setLocal("theme", QStringLiteral("light"));
    QVERIFY(w.open(SettingsTabKey::general));
    const auto shown = [&] { return radioRows(w.find<QWidget>(QStringLiteral("card:Theme"))); };
    QTRY_COMPARE(shown(), (QStringList{"Light=on", "Dark=off", "Follow System=off"}));
    auto* dark = w.find<QWidget>(QStringLiteral("card:Theme"))->findChildren<setting_page::RadioRow*>().at(1);
    w.clickThrough(setting_page::RadioRow::TestAccess::label(*dark));
    QTRY_COMPARE(w.local("theme"), QStringLiteral("dark"));
    QTRY_COMPARE(shown(), (QStringList{"Light=off", "Dark=on", "Follow System=off"}));
  }

  // The Hardware Codec card is there only when the core has a hardware codec or video memory; the
  // Recording card has the two automatic recordings (incoming in the main store, outgoing in the
  // local one) and, for a program not installed, one folder: the core's.
  void hardwareCodecAndRecordingCards_data() {
    QTest::addColumn<bool>("hwcodec");
    QTest::newRow("a hardware codec") << true;
    QTest::newRow("none") << false;
  }
  void hardwareCodecAndRecordingCards() {
    QFETCH(bool, hwcodec);
    SettingsWindow w(core);
    QVERIFY(w.start());
    if (hwcodec) core.scriptSync("main_has_hwcodec", "[true, true]");
    w.setMain("allow-auto-record-incoming", QStringLiteral("Y"));
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("card:Recording")));
    QWidget* codec = w.find<QWidget>(QStringLiteral("card:Hardware Codec"));
    QCOMPARE(codec != nullptr, hwcodec);
    if (codec) QCOMPARE(checkRows(codec), QStringList{"Enable hardware codec=on"}); // on unless stored off
    QWidget* recording = w.find<QWidget>(QStringLiteral("card:Recording"));
    QCOMPARE(checkRows(recording), (QStringList{"Automatically record incoming sessions=on",
                                                "Automatically record outgoing sessions=off"}));
    QVERIFY(!recording->findChild<QWidget*>(QStringLiteral("rootDirectory")));
    auto* folder = recording->findChild<QLabel*>(QStringLiteral("userDirectory"));
    QVERIFY(folder);
    QCOMPARE(folder->text(), w.bridge().mainVideoSaveDirectory(false));
    OptionCheckBox* outgoing = w.box(QStringLiteral("allow-auto-record-outgoing"));
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*outgoing));
    QTRY_COMPARE(w.local("allow-auto-record-outgoing"), QStringLiteral("Y"));
    QCOMPARE(w.main("allow-auto-record-outgoing"), QString());
  }

  // Asking for a note at the end of a connection goes to the account: without a login, turning it
  // on opens the login dialog first, and a dialog closed without logging in stores nothing.
  void theNoteOptionAsksForALogin() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_VERIFY(w.box(QStringLiteral("allow-ask-for-note")));
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*w.box(QStringLiteral("allow-ask-for-note"))));
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    w.key(Qt::Key_Escape);
    QTRY_VERIFY(!w.top());
    QTRY_VERIFY(!setting_page::OptionCheckBox::TestAccess::shownValue(*w.box(QStringLiteral("allow-ask-for-note"))));
    QCOMPARE(w.local("allow-ask-for-note"), QString());
  }

  // The Wayland card stands only while the core keeps a screen-cast restore token. Its button asks
  // first; "Cancel" changes nothing, "OK" clears the token and the card goes, and a failure the core
  // reports is shown under "Error" with the card left standing.
  void theWaylandCard_data() {
    QTest::addColumn<QString>("token");
    QTest::addColumn<QString>("answer"); // "Cancel"; else "OK" and what the core answers the clear
    QTest::newRow("no token: no card") << "" << "";
    QTest::newRow("cancelled") << "restore-token" << "Cancel";
    QTest::newRow("cleared") << "restore-token" << "";
    QTest::newRow("the core refuses") << "restore-token" << "no portal";
  }
  void theWaylandCard() {
    QFETCH(QString, token);
    QFETCH(QString, answer);
    const char* op = "main_handle_wayland_screencast_restore_token";
    SettingsWindow w(core);
    QVERIFY(w.start());
    core.scriptPosts(op, nlohmann::json::array({nlohmann::json::array({0, token.toStdString()})}).dump());
    QVERIFY(w.open(SettingsTabKey::general));
    QTRY_COMPARE(core.calls(op), int64_t(1));
    QCOMPARE(QString::fromStdString(core.lastArgs(op)), QStringLiteral(R"(["wayland-restore-token","get"])"));
    const auto card = [&] { return w.find<QWidget>(QStringLiteral("card:Wayland")); };
    const auto button = [&] { return w.find<QPushButton>(QStringLiteral("button:Clear Wayland screen selection")); };
    if (token.isEmpty()) {
      // Built after the answer came: the Recording card's query takes as long.
      QTRY_VERIFY(w.find<QWidget>(QStringLiteral("card:Recording")));
      core.drain();
      QVERIFY(!card());
      return;
    }
    QTRY_VERIFY(button());
    QCOMPARE(button()->text(), translate(*w.app, QStringLiteral("Clear Wayland screen selection")));
    QCOMPARE(button()->toolTip(), translate(*w.app, QStringLiteral("clear_Wayland_screen_selection_tip")));
    QColor error = MyTheme::of(*w.app).colorScheme.error;
    error.setAlphaF(0.75f);
    QVERIFY2(button()->styleSheet().contains(error.name(QColor::HexArgb), Qt::CaseInsensitive), qPrintable(button()->styleSheet()));
    w.clickThrough(button());
    QTRY_VERIFY(w.top() && labelWithText(w.top(), translate(*w.app, QStringLiteral("confirm_clear_Wayland_screen_selection_tip"))));
    QCOMPARE(w.top()->findChild<QLabel*>(QStringLiteral("dialogTitle"))->text(), translate(*w.app, QStringLiteral("Confirmation")));
    QCOMPARE(buttonTexts(w.top()), (QStringList{translate(*w.app, QStringLiteral("OK")), translate(*w.app, QStringLiteral("Cancel"))}));
    if (answer == QLatin1String("Cancel")) {
      QTest::mouseClick(buttonNamed(w.top(), translate(*w.app, QStringLiteral("Cancel"))), Qt::LeftButton);
      QTRY_VERIFY(!w.top());
      core.drain();
      QCOMPARE(core.calls(op), int64_t(1));
      QVERIFY(card());
      return;
    }
    if (!answer.isEmpty())
      core.scriptPosts(op, nlohmann::json::array({nlohmann::json::array({0, answer.toStdString()})}).dump());
    QTest::mouseClick(buttonNamed(w.top(), translate(*w.app, QStringLiteral("OK"))), Qt::LeftButton);
    QTRY_VERIFY(core.calls(op) >= 2);
    if (answer.isEmpty()) {
      // Cleared: the dialog goes and the card asks again, now for an empty token.
      QTRY_COMPARE(core.calls(op), int64_t(3));
      QCOMPARE(QString::fromStdString(core.lastArgs(op)), QStringLiteral(R"(["wayland-restore-token","get"])"));
      QTRY_VERIFY(!card());
      QVERIFY(!w.top());
      return;
    }
    QCOMPARE(QString::fromStdString(core.lastArgs(op)), QStringLiteral(R"(["wayland-restore-token","clear"])"));
    QTRY_VERIFY(w.top() && labelWithText(w.top(), answer));
    QCOMPARE(w.dialogs().size(), 1); // the question went first
    QVERIFY(labelWithText(w.top(), translate(*w.app, QStringLiteral("Error"))));
    QCOMPARE(core.calls(op), int64_t(2));
    QVERIFY(card());
  }

  // ---- the Security tab's credential and whitelist rows

  // The 2FA card: the two-factor row shows the core's state; with it on come the bot and trusted
  // devices rows, and with trusted devices on the button that manages them.
  void theTwoFactorCard_data() {
    QTest::addColumn<bool>("twoFactor");
    QTest::addColumn<bool>("bot");
    QTest::addColumn<bool>("trusted");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("none") << false << false << false << QStringList{"enable-2fa-title=off"};
    QTest::newRow("two-factor") << true << false << false
                                << QStringList{"enable-2fa-title=on", "Telegram bot=off", "Enable trusted devices=off"};
    QTest::newRow("two-factor, bot, trusted devices")
        << true << true << true << QStringList{"enable-2fa-title=on", "Telegram bot=on", "Enable trusted devices=on"};
  }
  void theTwoFactorCard() {
    QFETCH(bool, twoFactor);
    QFETCH(bool, bot);
    QFETCH(bool, trusted);
    QFETCH(QStringList, rows);
    SettingsWindow w(core);
    QVERIFY(w.start());
    if (twoFactor) w.setMain("2fa", QStringLiteral("JBSWY3DPEHPK3PXP"));
    if (bot) w.setMain("bot", QStringLiteral("123456:ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    w.setMain("enable-trusted-devices", trusted ? QStringLiteral("Y") : QStringLiteral("N")); // unset reads on
    QCOMPARE(w.bridge().mainHasValid2FaSync(), twoFactor);
    QCOMPARE(w.bridge().mainHasValidBotSync(), bot);
    QVERIFY(w.open(SettingsTabKey::safety));
    QStringList expected;
    for (const QString& row : rows) {
      const QString label = row.section(u'=', 0, 0);
      expected << translate(*w.app, label) + u'=' + row.section(u'=', 1);
    }
    QTRY_COMPARE(checkRows(w.find<QWidget>(QStringLiteral("card:2FA"))), expected);
    QWidget* card = w.find<QWidget>(QStringLiteral("card:2FA"));
    QPushButton* manage = nullptr;
    for (QPushButton* b : card->findChildren<QPushButton*>())
      if (b->text() == translate(*w.app, QStringLiteral("Manage trusted devices"))) manage = b;
    QCOMPARE(manage != nullptr, trusted);
  }

  // Turning two-factor login or the bot off asks first, with the credential's own question.
  void turningACredentialOffAsksFirst_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("question");
    QTest::newRow("two-factor") << "enable-2fa-title" << "cancel-2fa-confirm-tip";
    QTest::newRow("bot") << "Telegram bot" << "cancel-bot-confirm-tip";
  }
  void turningACredentialOffAsksFirst() {
    QFETCH(QString, row);
    QFETCH(QString, question);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("2fa", QStringLiteral("JBSWY3DPEHPK3PXP"));
    w.setMain("bot", QStringLiteral("123456:ABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    QVERIFY(w.open(SettingsTabKey::safety));
    OptionCheckBox* box = nullptr;
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("card:2FA")));
    for (OptionCheckBox* b : w.find<QWidget>(QStringLiteral("card:2FA"))->findChildren<OptionCheckBox*>())
      if (setting_page::OptionCheckBox::TestAccess::label(*b)->text() == translate(*w.app, row)) box = b;
    QVERIFY(box && setting_page::OptionCheckBox::TestAccess::shownValue(*box));
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::label(*box));
    QTRY_VERIFY(w.top() && labelWithText(w.top(), translate(*w.app, question)));
    // Nothing changed before the answer.
    QVERIFY(w.bridge().mainHasValid2FaSync());
    QVERIFY(w.bridge().mainHasValidBotSync());
  }

  // A whitelist row is on while its list holds an entry ("," holds none), with a warning mark
  // then; a tap on it, on or off, opens the list's dialog and changes nothing by itself.
  void theWhitelistRows_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("on");
    QTest::newRow("IP, a network") << "whitelist" << "10.0.0.0/8" << true;
    QTest::newRow("IP, a lone comma") << "whitelist" << "," << false;
    QTest::newRow("ID, an ID") << "id-whitelist" << "123456789" << true;
    QTest::newRow("ID, none") << "id-whitelist" << "" << false;
  }
  void theWhitelistRows() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(bool, on);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain(key.toLatin1().constData(), stored);
    QVERIFY(w.open(SettingsTabKey::safety));
    QTRY_VERIFY(w.box(key));
    OptionCheckBox* row = w.box(key);
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::shownValue(*row), on);
    QLabel* warning = labelWithText(row, QStringLiteral("\u26A0"));
    QCOMPARE(warning != nullptr, on);
    if (warning) {
      // The mark stands between the box and the label.
      QVERIFY(waitUntil([row] { return row->isVisible(); }));
      QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
      QVERIFY(setting_page::OptionCheckBox::TestAccess::box(*row)->geometry().right() < warning->geometry().left());
      QVERIFY(warning->geometry().right() < setting_page::OptionCheckBox::TestAccess::label(*row)->geometry().left());
      shot(w.find<QWidget>(QStringLiteral("card:Security")), "security_card");
    }
    QVERIFY(!w.top());
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::label(*row));
    QTRY_VERIFY(w.top());
    QCOMPARE(w.main(key.toLatin1().constData()), stored);
  }

  // The bot's and the trusted devices' tips show after 300 ms of rest, the whitelists' after the
  // style's wait.
  void theCredentialTipsComeSooner_data() {
    QTest::addColumn<QString>("row");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<int>("waitMs"); // 0: the style's
    QTest::newRow("bot") << "Telegram bot" << "enable-bot-tip" << 300;
    QTest::newRow("trusted devices") << "Enable trusted devices" << "enable-trusted-devices-tip" << 300;
    QTest::newRow("IP whitelist") << "Use IP Whitelisting" << "whitelist_tip" << 0;
  }
  void theCredentialTipsComeSooner() {
    QFETCH(QString, row);
    QFETCH(QString, tip);
    QFETCH(int, waitMs);
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("2fa", QStringLiteral("JBSWY3DPEHPK3PXP"));
    QVERIFY(w.open(SettingsTabKey::safety));
    OptionCheckBox* box = nullptr;
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("card:Security")));
    for (OptionCheckBox* b : DesktopSettingPage::TestAccess::currentTabPage(*w.page())->findChildren<OptionCheckBox*>())
      if (setting_page::OptionCheckBox::TestAccess::label(*b)->text() == translate(*w.app, row)) box = b;
    QVERIFY(box);
    QCOMPARE(box->toolTip(), translate(*w.app, tip));
    HoverTooltip* own = HoverTooltip::of(box);
    QCOMPARE(own ? HoverTooltip::TestAccess::delayMs(*own) : 0, waitMs);
    if (!waitMs) {
      QCOMPARE(box->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, box), 1500);
      return;
    }
    // The pointer entering the row over its label: the row's tip shows, not before its wait.
    QLabel* label = setting_page::OptionCheckBox::TestAccess::label(*box);
    QVERIFY(waitUntil([label] { return label->isVisible(); }));
    QElapsedTimer since;
    since.start();
    TooltipShownClock shown(since);
    const QPoint on = label->mapTo(box, label->rect().center());
    QEnterEvent enter(QPointF(on), QPointF(box->mapTo(box->window(), on)), QPointF(box->mapToGlobal(on)));
    QApplication::sendEvent(box, &enter);
    QVERIFY(HoverTooltip::TestAccess::isPending(*own));
    QTRY_VERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), translate(*w.app, tip));
    QVERIFY(shown.shownAfter);
    QVERIFY2(*shown.shownAfter >= waitMs - 30, qPrintable(QString::number(*shown.shownAfter)));
    QToolTip::hideText();
    QTRY_VERIFY(!QToolTip::isVisible());
  }

  // "Set permanent password" stands indented under the radio it belongs to.
  void thePermanentPasswordButtonStandsUnderItsRadio() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::safety));
    QTRY_VERIFY(w.find<QPushButton>(QStringLiteral("setPermanentPassword")));
    auto* button = w.find<QPushButton>(QStringLiteral("setPermanentPassword"));
    auto* radio = w.find<setting_page::RadioRow>(QStringLiteral("radio:Use permanent password"));
    QVERIFY(radio);
    QWidget* card = w.find<QWidget>(QStringLiteral("card:Password"));
    QVERIFY(card);
    QVERIFY(waitUntil([button] { return button->isVisible(); }));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    const int radioLeft = setting_page::RadioRow::TestAccess::radio(*radio)->mapTo(card, QPoint(0, 0)).x();
    const int buttonLeft = button->mapTo(card, QPoint(0, 0)).x();
    QVERIFY2(buttonLeft >= radioLeft + 20, qPrintable(QStringLiteral("%1 against %2").arg(buttonLeft).arg(radioLeft)));
    QVERIFY(button->mapTo(card, QPoint(0, 0)).y() > radio->mapTo(card, QPoint(0, 0)).y());
    shot(card, "password_card");
  }

  // "Change ID" follows the connect status of the window's server model: enabled only above 0, and
  // a status that changes while the tab stands changes the button with it. It opens the dialog.
  void theIdCardFollowsTheConnectStatus() {
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.setMain("stop-service", QStringLiteral("Y")); // a stopped service: the core reports -1
    ServerModel& server = w.global().serverModel();
    QTRY_COMPARE(server.connectStatus, int64_t(-1));
    QVERIFY(w.open(SettingsTabKey::safety));
    const auto changeId = [&] { return w.find<QPushButton>(QStringLiteral("changeIdButton")); };
    QVERIFY(w.find<QWidget>(QStringLiteral("card:ID")));
    QVERIFY(changeId());
    QCOMPARE(changeId()->text(), translate(*w.app, QStringLiteral("Change ID")));
    QVERIFY(!changeId()->isEnabled());
    const QPointer<QPushButton> first = changeId();
    w.setMain("stop-service", QString());
    QTRY_COMPARE(server.connectStatus, int64_t(1));
    QTRY_VERIFY(changeId() && changeId()->isEnabled());
    // The button changes in place: one pressed while the server changes still gets its release.
    QCOMPARE(changeId(), first.data());
    w.clickThrough(changeId());
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("newId")));
    buttonNamed(w.top(), translate(*w.app, QStringLiteral("Cancel")))->click();
    QTRY_VERIFY(!w.top());
    w.setMain("stop-service", QStringLiteral("Y"));
    QTRY_VERIFY(changeId() && !changeId()->isEnabled());
  }

  // "Unlock with PIN" stands only in an installed program and is on while the core keeps a PIN. A
  // tap opens the PIN dialog with the current PIN; what the dialog stores is what the row shows then.
  void theUnlockPinRow_data() {
    QTest::addColumn<bool>("installed");
    QTest::addColumn<QString>("pin");
    QTest::addColumn<QString>("typed"); // "<cancel>": the dialog is cancelled
    QTest::newRow("portable: no row") << false << "" << "";
    QTest::newRow("no PIN, one set") << true << "" << "2468";
    QTest::newRow("a PIN, changed") << true << "1357" << "2468";
    QTest::newRow("a PIN, cleared") << true << "1357" << "";
    QTest::newRow("a PIN, cancelled") << true << "1357" << "<cancel>";
  }
  void theUnlockPinRow() {
    QFETCH(bool, installed);
    QFETCH(QString, pin);
    QFETCH(QString, typed);
    if (installed) QVERIFY(core.setFact("installed", "true"));
    SettingsWindow w(core);
    QVERIFY(w.start());
    QCOMPARE(w.bridge().mainSetUnlockPin(pin), QString());
    QVERIFY(w.open(SettingsTabKey::safety));
    const auto row = [&]() -> OptionCheckBox* {
      QWidget* card = w.find<QWidget>(QStringLiteral("card:Security"));
      for (OptionCheckBox* b : card ? card->findChildren<OptionCheckBox*>() : QList<OptionCheckBox*>())
        if (setting_page::OptionCheckBox::TestAccess::label(*b)->text() == translate(*w.app, QStringLiteral("Unlock with PIN"))) return b;
      return nullptr;
    };
    QVERIFY(w.find<QWidget>(QStringLiteral("card:Security")));
    if (!installed) {
      QVERIFY(!row());
      QVERIFY(!w.find<QPushButton>(QStringLiteral("unlockButton")));
      return;
    }
    // Unlocked first: with the PIN when there is one, else with the administrator's consent.
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("unlockButton")), Qt::LeftButton);
    if (!pin.isEmpty()) {
      QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("pin")));
      auto* field = w.top()->findChild<QLineEdit*>(QStringLiteral("pin"));
      field->setFocus();
      QTest::keyClicks(field, pin);
      w.key(Qt::Key_Return);
      QTRY_VERIFY(!w.top());
    }
    QTRY_VERIFY(!w.find<QPushButton>(QStringLiteral("unlockButton")));
    QTRY_VERIFY(row());
    QCOMPARE(setting_page::OptionCheckBox::TestAccess::shownValue(*row()), !pin.isEmpty());
    QVERIFY(setting_page::OptionCheckBox::TestAccess::box(*row())->isEnabled());
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::label(*row()));
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("pinConfirmation")));
    auto* first = w.top()->findChild<QLineEdit*>(QStringLiteral("pin"));
    auto* second = w.top()->findChild<QLineEdit*>(QStringLiteral("pinConfirmation"));
    QCOMPARE(first->text(), pin);
    QCOMPARE(second->text(), pin);
    if (typed == QLatin1String("<cancel>")) {
      buttonNamed(w.top(), translate(*w.app, QStringLiteral("Cancel")))->click();
      QTRY_VERIFY(!w.top());
      QCOMPARE(w.bridge().mainGetUnlockPin(), pin);
      QVERIFY(row() && setting_page::OptionCheckBox::TestAccess::shownValue(*row()));
      return;
    }
    first->setText(typed);
    second->setText(typed);
    first->setFocus();
    w.key(Qt::Key_Return);
    QTRY_VERIFY(!w.top());
    QCOMPARE(w.bridge().mainGetUnlockPin(), typed);
    QTRY_VERIFY(row() && setting_page::OptionCheckBox::TestAccess::shownValue(*row()) == !typed.isEmpty());
  }

  // Logging in through the Account tab turns its button into the logout button and shows the user.
  void accountLoginShowsTheUser() {
    loopback::ApiServer server;
    server.account().addUser({QStringLiteral("alice"), QStringLiteral("Alice"), QStringLiteral("alice@x.test"),
                              QStringLiteral("pw"), QString()});
    SettingsWindow w(core);
    QVERIFY(w.start());
    w.useServer(server.url(QString()));
    QVERIFY(w.open(SettingsTabKey::account));
    auto* button = w.find<QPushButton>(QStringLiteral("accountButton"));
    QVERIFY(button);
    QCOMPARE(button->text(), QStringLiteral("Login"));
    QVERIFY(!w.find<QWidget>(QStringLiteral("userBox")));
    QTest::mouseClick(button, Qt::LeftButton);
    QTRY_VERIFY(w.top() && w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName")));
    auto* userName = w.top()->findChild<QLineEdit*>(QStringLiteral("loginUserName"));
    userName->setFocus();
    QTest::keyClicks(userName, QStringLiteral("alice"));
    auto* password = w.top()->findChild<QLineEdit*>(QStringLiteral("loginPassword"));
    password->setFocus();
    QTest::keyClicks(password, QStringLiteral("pw"));
    w.key(Qt::Key_Return);
    QTRY_COMPARE(w.user().userName(), QStringLiteral("alice"));
    QTRY_VERIFY(w.find<QPushButton>(QStringLiteral("accountButton")));
    QCOMPARE(w.find<QPushButton>(QStringLiteral("accountButton"))->text(), QStringLiteral("Logout (Alice (@alice))"));
    QTRY_VERIFY(w.find<QWidget>(QStringLiteral("userBox")));
    QCOMPARE(w.find<QLabel>(QStringLiteral("displayName"))->text(), QStringLiteral("Alice"));
    QCOMPARE(w.find<QLabel>(QStringLiteral("userHandle"))->text(), QStringLiteral("@alice"));
  }
};

BRISEN_TEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
