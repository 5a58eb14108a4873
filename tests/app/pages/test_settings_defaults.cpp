// The settings' Display and Printer tabs in a started main window against the stand-in core: the
// defaults of new sessions in the user-default store, and remote printing (the driver install and
// what happens to incoming print jobs) over the local options and the core's printer answers.
#include "common/formatters.h"
#include "widgets/setting_editors.h"
#include "widgets/setting_widgets.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"
#include "desktop/pages/desktop_setting_page.h"
#include "desktop/pages/setting_controls.h"
#include "desktop/pages/setting_tabs.h"
#include "desktop/widgets/edge_thickness_control.h"
#include "generated_bridge/tavrisol_impl.h"

#include "bridge_fixture.h"
#include "message_log.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "tests/app/widgets/account_window.h"
#include "wait_until.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <uiengine/view.h>

#include <nlohmann/json.hpp>

using setting_page::OptionCheckBox;
using setting_page::RadioRow;

namespace settings_defaults_test {

// A started main window with its settings page open at a tab.
struct DefaultsWindow : AccountWindow {
  // The fixture's view keeps a child's first size: it is made to fill the window, as the runner's does.
  bool start() {
    if (!AccountWindow::start()) return false;
    host.findChild<uiengine::EngineView*>()->setGeometry(host.rect());
    return true;
  }
  DesktopSettingPage* page() const { return host.findChild<DesktopSettingPage*>(); }
  QWidget* open(SettingsTabKey key) {
    DesktopSettingPage::switch2page(*app, global(), {}, key);
    if (!waitUntil([&] { return page() && page()->isVisible() && DesktopSettingPage::TestAccess::currentTabPage(*page()); })) return nullptr;
    page()->selectTab(key);
    return tab();
  }
  QWidget* tab() const { return page() ? DesktopSettingPage::TestAccess::currentTabPage(*page()) : nullptr; }
  // Builds the open tab again from the stores, as a change does.
  void rebuild() { dynamic_cast<setting_page::RebuildingTab&>(*tab()).rebuild(); }
  template <class T> T* find(const QString& name) const { return tab() ? tab()->findChild<T*>(name) : nullptr; }
  QWidget* card(const QString& title) const { return find<QWidget>(QStringLiteral("card:") + title); }
  // The labels of a card's radio rows, and of the checked ones.
  QStringList radios(const QString& cardTitle, bool checkedOnly = false) const {
    QStringList labels;
    if (QWidget* c = card(cardTitle))
      for (auto* row : c->findChildren<RadioRow*>())
        if (!checkedOnly || setting_page::RadioRow::TestAccess::radio(*row)->isChecked()) labels << setting_page::RadioRow::TestAccess::label(*row)->text();
    return labels;
  }
  QString userDefault(const char* key) { return bridge().mainGetUserDefaultOption(QString::fromLatin1(key)); }
  void setUserDefault(const char* key, const QString& value) {
    await(bridge().mainSetUserDefaultOption(QString::fromLatin1(key), value));
  }
  void setLocal(const char* key, const QString& value) { await(bridge().mainSetLocalOption(QString::fromLatin1(key), value)); }
  // A look at the window when BRISEN_SHOTS names a folder (run under Xvfb with QT_QPA_PLATFORM=xcb).
  void shot(const char* name) {
    if (!qEnvironmentVariableIsSet("BRISEN_SHOTS")) return;
    QCoreApplication::sendPostedEvents(); // laid out before the look
    host.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/settings_%1.png").arg(QLatin1String(name)));
  }
  // Clicks a widget where the window would route the click.
  void clickThrough(QWidget* w) {
    // A widget just built is laid out first: its place is known only then.
    waitUntil([w] { return w->isVisible(); });
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    for (QWidget* up = w->parentWidget(); up; up = up->parentWidget())
      if (auto* scroll = qobject_cast<QScrollArea*>(up)) scroll->ensureWidgetVisible(w);
    clickAt(w->mapTo(&host, w->rect().center()));
  }
};

constexpr const char* kUserDefaultKeys[] = {
    "view_style", "scroll_style", "edge-scroll-edge-thickness", "image_quality", "custom_image_quality", "custom-fps",
    "codec-preference", "trackpad-speed", "view_only", "show_remote_cursor", "enable-file-copy-paste"};
constexpr const char* kLocalKeys[] = {"allow-terminal-clipboard-write", "printer-incomming-job-action", "printer-selected-name",
                                      "allow-printer-auto-print"};

// Where a slider's handle is drawn.
QPoint handleCentre(QAbstractSlider* slider) {
  if (auto* edge = qobject_cast<EdgeThicknessControl*>(slider)) return edge->thumbCentre().toPoint();
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = Qt::Horizontal;
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.sliderPosition = slider->sliderPosition();
  option.sliderValue = slider->value();
  option.upsideDown = slider->layoutDirection() == Qt::RightToLeft;
  return slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider).center();
}

} // namespace settings_defaults_test

using namespace settings_defaults_test;

class TestSettingsDefaults : public QObject {
  Q_OBJECT
  StandInCore core;

  void clearStores() {
    BridgeWindow bare(core);
    for (const char* key : kUserDefaultKeys) await(bare.bridge().mainSetUserDefaultOption(QString::fromLatin1(key), QString()));
    for (const char* key : kLocalKeys) await(bare.bridge().mainSetLocalOption(QString::fromLatin1(key), QString()));
    await(bare.bridge().mainSetOption(QStringLiteral("privacy-mode-impl-key"), QString()));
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

  // ---- Display

  // Each radio card selects the radio of the stored text, and none for a text no radio has.
  void radiosFollowTheStore_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("card");
    QTest::addColumn<QStringList>("checked");
    QTest::newRow("view style original") << "view_style" << "original" << "Default View Style" << QStringList{"Scale original"};
    QTest::newRow("view style x") << "view_style" << "x" << "Default View Style" << QStringList{};
    QTest::newRow("scroll style scrollbar") << "scroll_style" << "scrollbar" << "Default Scroll Style" << QStringList{"Scrollbar"};
    QTest::newRow("scroll style x") << "scroll_style" << "x" << "Default Scroll Style" << QStringList{};
    QTest::newRow("image quality low") << "image_quality" << "low" << "Default Image Quality"
                                       << QStringList{"Optimize reaction time"};
    QTest::newRow("image quality Custom, not custom") << "image_quality" << "Custom" << "Default Image Quality" << QStringList{};
    QTest::newRow("codec vp9") << "codec-preference" << "vp9" << "Default Codec" << QStringList{"VP9"};
    QTest::newRow("codec h264 without the decoder") << "codec-preference" << "h264" << "Default Codec" << QStringList{};
  }
  void radiosFollowTheStore() {
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, card);
    QFETCH(QStringList, checked);
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setUserDefault(key.toLatin1().constData(), stored);
    QVERIFY(w.open(SettingsTabKey::display));
    QVERIFY(!w.radios(card).isEmpty());
    QCOMPARE(w.radios(card, true), checked);
  }

  // A choice is shown in place once stored: the tab keeps its widgets (a press elsewhere on it
  // survives), and what depends on the choice shows or hides with it.
  void choicesShowInPlace_data() {
    QTest::addColumn<bool>("printer"); // else the Display tab
    QTest::addColumn<QString>("row"); // the radio row or other-default row clicked
    QTest::addColumn<QString>("key"); // "user:", "local:" or "main:" and the key
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("follower"); // a widget that shows with the choice; empty: none
    QTest::newRow("view style") << false << "radio:Scale adaptive" << "user:view_style" << "adaptive" << "";
    QTest::newRow("edge scrolling") << false << "radio:ScrollEdge" << "user:scroll_style" << "scrolledge"
                                    << "edgeThicknessControl";
    QTest::newRow("custom quality") << false << "radio:Custom" << "user:image_quality" << "custom"
                                    << "customImageQuality";
    QTest::newRow("codec") << false << "radio:VP9" << "user:codec-preference" << "vp9" << "";
    QTest::newRow("other default") << false << "otherDefault:view_only" << "user:view_only" << "Y" << "";
    QTest::newRow("print job action") << true << "radio:use-the-selected-printer-tip"
                                      << "local:printer-incomming-job-action" << "selected" << "";
  }
  void choicesShowInPlace() {
    QFETCH(bool, printer);
    QFETCH(QString, row);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    QFETCH(QString, follower);
    DefaultsWindow w;
    QVERIFY(w.start());
    QVERIFY(w.open(printer ? SettingsTabKey::printer : SettingsTabKey::display));
    const QPointer<QWidget> content = qobject_cast<QScrollArea*>(w.tab())->widget();
    const QPointer<QWidget> clicked = w.find<QWidget>(row);
    QVERIFY(content && clicked);
    const QPointer<QWidget> follows = follower.isEmpty() ? nullptr : w.find<QWidget>(follower);
    if (follows) QVERIFY(!follows->isVisibleTo(w.tab()));
    const QString name = key.section(u':', 1);
    const auto read = [&] {
      const QString store = key.section(u':', 0, 0);
      if (store == u"user") return w.userDefault(name.toLatin1().constData());
      return store == u"local" ? w.local(name.toLatin1().constData()) : w.bridge().mainGetOptionSync(name);
    };
    w.clickThrough(clicked);
    QTRY_COMPARE(read(), stored);
    core.drain();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(content);
    QCOMPARE(qobject_cast<QScrollArea*>(w.tab())->widget(), content.data());
    QVERIFY(clicked && clicked->isVisible());
    if (auto* radio = qobject_cast<RadioRow*>(clicked.data()))
      QTRY_VERIFY(setting_page::RadioRow::TestAccess::radio(*radio)->isChecked());
    else
      QTRY_VERIFY(clicked->findChild<QCheckBox*>()->isChecked());
    if (!follower.isEmpty()) {
      QVERIFY(follows);
      QTRY_VERIFY(follows->isVisibleTo(w.tab()));
    }
    if (printer) {
      // The printer's drop-down and automatic printing open with the choice, in place too.
      auto* combo = w.find<ComboBox>(QStringLiteral("printerCombo"));
      QTRY_VERIFY(ComboBox::TestAccess::isChoosable(*combo));
      QCOMPARE(combo->focusPolicy(), Qt::StrongFocus);
      combo->choose(1);
      QTRY_COMPARE(w.local("printer-selected-name"), QStringLiteral("Photo Inkjet"));
      core.drain();
      QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
      QCOMPARE(w.find<ComboBox>(QStringLiteral("printerCombo")), combo);
      w.clickThrough(w.find<RadioRow>(QStringLiteral("radio:Dismiss")));
      QTRY_VERIFY(!ComboBox::TestAccess::isChoosable(*combo));
      QVERIFY(!w.find<OptionCheckBox>(QStringLiteral("option:allow-printer-auto-print"))->isInteractive());
      QCOMPARE(w.find<ComboBox>(QStringLiteral("printerCombo")), combo);
    }
  }

  // A radio stores its value and the tab shows it; a fixed key's radios are disabled.
  void aRadioStoresItsValue() {
    DefaultsWindow w;
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::display));
    w.clickThrough(w.find<RadioRow>(QStringLiteral("radio:Scale adaptive")));
    QTRY_COMPARE(w.userDefault("view_style"), QStringLiteral("adaptive"));
    QTRY_COMPARE(w.radios(QStringLiteral("Default View Style"), true), QStringList{QStringLiteral("Scale adaptive")});
    // The tab asks first whether "view_style" is fixed.
    core.scriptSync("main_is_option_fixed", "[true, true]");
    w.rebuild();
    auto* original = w.find<RadioRow>(QStringLiteral("radio:Scale original"));
    QVERIFY(!setting_page::RadioRow::TestAccess::radio(*original)->isEnabled());
    w.clickThrough(original);
    core.drain(); // a write the click started would have reached the core
    QCOMPARE(w.userDefault("view_style"), QStringLiteral("adaptive"));
    QVERIFY(setting_page::RadioRow::TestAccess::radio(*w.find<RadioRow>(QStringLiteral("radio:ScrollEdge")))->isEnabled());
  }

  // The edge thickness reads 100 unless the store holds a finite number; the slider shows only
  // with edge scrolling and stores whole pixels.
  void edgeThickness_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("scrollStyle");
    QTest::addColumn<double>("shown");
    QTest::addColumn<bool>("visible");
    QTest::newRow("empty") << "" << "scrolledge" << 100.0 << true;
    QTest::newRow("abc") << "abc" << "scrolledge" << 100.0 << true;
    QTest::newRow("nan") << "nan" << "scrolledge" << 100.0 << true;
    QTest::newRow("inf") << "inf" << "scrolledge" << 100.0 << true;
    QTest::newRow("40") << "40" << "scrolledge" << 40.0 << true;
    QTest::newRow("scrollbar hides it") << "40" << "scrollbar" << 40.0 << false;
    QTest::newRow("ScrollEdge is not scrolledge") << "40" << "ScrollEdge" << 40.0 << false;
  }
  void edgeThickness() {
    QFETCH(QString, stored);
    QFETCH(QString, scrollStyle);
    QFETCH(double, shown);
    QFETCH(bool, visible);
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setUserDefault("edge-scroll-edge-thickness", stored);
    w.setUserDefault("scroll_style", scrollStyle);
    QVERIFY(w.open(SettingsTabKey::display));
    auto* slider = w.find<EdgeThicknessControl>(QStringLiteral("edgeThicknessControl"));
    QVERIFY(slider);
    QCOMPARE(EdgeThicknessControl::TestAccess::thickness(*slider), shown);
    QCOMPARE(slider->isVisibleTo(w.tab()), visible);
    if (!visible) return;
    QVERIFY(slider->isEnabled());
    slider->setValue(38); // as a drag to 38 does
    QTRY_COMPARE(w.userDefault("edge-scroll-edge-thickness"), QStringLiteral("38"));
  }

  // The codec card: the four fixed radios, then the hardware decoders the core reports as true; a
  // malformed answer is logged and leaves out what was not added yet.
  void hardwareCodecs_data() {
    QTest::addColumn<QString>("answer"); // JSON of the fact: a JSON text stands for itself
    QTest::addColumn<QStringList>("radios");
    QTest::addColumn<bool>("logged");
    const QStringList four{"Auto", "VP8", "VP9", "AV1"};
    QTest::newRow("h265 only") << R"({"h265":true})" << (four + QStringList{"H265"}) << false;
    QTest::newRow("both") << R"({"h265":true,"h264":true})" << (four + QStringList{"H264", "H265"}) << false;
    QTest::newRow("none true") << R"({"h264":false,"h265":false})" << four << false;
    QTest::newRow("h264 a text") << R"({"h264":"yes","h265":true})" << four << true;
    QTest::newRow("h265 a number after h264") << R"({"h264":true,"h265":1})" << (four + QStringList{"H264"}) << true;
    QTest::newRow("a list") << R"([true])" << four << true;
    QTest::newRow("no JSON") << R"("oops")" << four << true;
  }
  void hardwareCodecs() {
    QFETCH(QString, answer);
    QFETCH(QStringList, radios);
    QFETCH(bool, logged);
    QVERIFY(core.setFact("hwdecodings", answer.toStdString()));
    DefaultsWindow w;
    QVERIFY(w.start());
    MessageLog log;
    QVERIFY(w.open(SettingsTabKey::display));
    QCOMPARE(w.radios(QStringLiteral("Default Codec")), radios);
    QCOMPARE(log.count(QStringLiteral("failed to parse supported hwdecodings, err=")) > 0, logged);
  }

  // Privacy mode: no card for fewer than two implementations; the core's default stands for an
  // empty choice; a choice is stored in the main store.
  void privacyModeImplementations() {
    QVERIFY(core.setFact("privacy_mode_impls", R"([["impl_a", "Mode A"]])"));
    DefaultsWindow w;
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::display));
    QVERIFY(!w.card(QStringLiteral("Privacy mode")));
    QVERIFY(core.setFact("privacy_mode_impls", R"([["impl_a", "Mode A"], ["impl_b", "Mode B"]])"));
    core.scriptSync("main_default_privacy_mode_impl", R"(["impl_b", true])");
    w.rebuild();
    QCOMPARE(w.radios(QStringLiteral("Privacy mode")), (QStringList{"Mode A", "Mode B"}));
    QCOMPARE(w.radios(QStringLiteral("Privacy mode"), true), QStringList{QStringLiteral("Mode B")});
    w.shot("display");
    w.clickThrough(w.find<RadioRow>(QStringLiteral("radio:Mode A")));
    QTRY_COMPARE(w.bridge().mainGetOptionSync(QStringLiteral("privacy-mode-impl-key")), QStringLiteral("impl_a"));
    QTRY_COMPARE(w.radios(QStringLiteral("Privacy mode"), true), QStringList{QStringLiteral("Mode A")});
  }

  // A slide the core refuses: the handle stays under the pointer while it is held, and shows what
  // the store holds once let go; sliding to the refused value again writes it again.
  void aRefusedSlideShowsTheStoreOnceLetGo_data() {
    QTest::addColumn<QString>("slider");
    QTest::addColumn<QString>("key");
    QTest::addColumn<double>("stored"); // what the store holds and the slider shows first
    QTest::newRow("edge thickness") << "edgeThicknessControl" << "edge-scroll-edge-thickness" << 40.0;
    QTest::newRow("trackpad speed") << "speedSlider" << "trackpad-speed" << 100.0;
    QTest::newRow("image quality") << "qualitySlider" << "custom_image_quality" << 50.0;
    QTest::newRow("frame rate") << "fpsSlider" << "custom-fps" << 30.0;
  }
  void aRefusedSlideShowsTheStoreOnceLetGo() {
    QFETCH(QString, slider);
    QFETCH(QString, key);
    QFETCH(double, stored);
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setUserDefault("scroll_style", QStringLiteral("scrolledge"));
    w.setUserDefault("image_quality", QStringLiteral("custom"));
    const QByteArray name = key.toLatin1();
    w.setUserDefault(name.constData(), QString::number(stored));
    QVERIFY(w.open(SettingsTabKey::display));
    QAbstractSlider* handle = w.find<QAbstractSlider>(slider);
    QVERIFY(handle);
    const auto shown = [handle] {
      if (auto* steps = qobject_cast<ValueSlider*>(handle)) return steps->value();
      return EdgeThicknessControl::TestAccess::thickness(*qobject_cast<EdgeThicknessControl*>(handle));
    };
    QCOMPARE(shown(), stored);
    const auto storedNumber = [&] { return w.userDefault(name.constData()).toDouble(); };
    // Pressed where the handle is drawn, on whatever lies there; moved along the track.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    qobject_cast<QScrollArea*>(w.tab())->ensureWidgetVisible(handle);
    const QPoint from = handleCentre(handle);
    const QPoint to = from + QPoint(40, 0);
    QCOMPARE(w.host.childAt(handle->mapTo(&w.host, from)), handle);
    core.scriptPosts("main_set_user_default_option", R"([[1, "INTERNAL", "the store is read-only", null]])");
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, to);
    const double dragged = shown();
    QVERIFY(dragged > stored);
    QTRY_COMPARE(w.toastTexts(), QStringList{QStringLiteral("The change could not be saved: the store is read-only")});
    core.drain();
    QCOMPARE(shown(), dragged);
    QVERIFY(handle->isSliderDown());
    QCOMPARE(storedNumber(), stored);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QTRY_COMPARE(shown(), stored);
    if (slider == QLatin1String("speedSlider"))
      QCOMPARE(w.find<QLineEdit>(QStringLiteral("speedField"))->text(), QStringLiteral("100"));
    if (slider == QLatin1String("qualitySlider"))
      QCOMPARE(w.find<QLabel>(QStringLiteral("qualityValue"))->text(), QStringLiteral("50%"));
    // The same slide again is no repeat of a value already given: it is written.
    QCOMPARE(handleCentre(handle), from);
    QTest::mousePress(handle, Qt::LeftButton, {}, from);
    QTest::mouseMove(handle, to);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, to);
    QCOMPARE(shown(), dragged);
    QTRY_COMPARE(storedNumber(), dragged);
    core.drain();
    QCOMPARE(shown(), dragged);
  }

  // Non-finite stored quality and frame rate read as 50 and 30.
  void customQualityReadsFiniteNumbers() {
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setUserDefault("image_quality", QStringLiteral("custom"));
    w.setUserDefault("custom_image_quality", QStringLiteral("nan"));
    w.setUserDefault("custom-fps", QStringLiteral("inf"));
    QVERIFY(w.open(SettingsTabKey::display));
    QWidget* editor = w.find<QWidget>(QStringLiteral("customImageQuality"));
    QVERIFY(editor && editor->isVisibleTo(w.tab()));
    const auto sliders = editor->findChildren<ValueSlider*>();
    QCOMPARE(sliders.size(), 2);
    QCOMPARE(sliders[0]->value(), 50.0);
    QCOMPARE(sliders[1]->value(), 30.0);
    w.setUserDefault("image_quality", QStringLiteral("best"));
    w.rebuild();
    QVERIFY(!w.find<QWidget>(QStringLiteral("customImageQuality"))->isVisibleTo(w.tab()));
  }

  // A row of the other defaults: on is exactly "Y"; turning on stores "Y", turning off "N" for
  // file copy and paste and in a custom client, else the empty text.
  void otherDefaults_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("shownOn");
    QTest::addColumn<QString>("written");
    QTest::newRow("file copy off: N") << "enable-file-copy-paste" << false << "Y" << true << "N";
    QTest::newRow("remote cursor off: empty") << "show_remote_cursor" << false << "Y" << true << "";
    QTest::newRow("remote cursor off, custom client: N") << "show_remote_cursor" << true << "Y" << true << "N";
    QTest::newRow("view only on: Y") << "view_only" << false << "" << false << "Y";
    QTest::newRow("lower-case y reads off") << "view_only" << false << "y" << false << "Y";
  }
  void otherDefaults() {
    QFETCH(QString, key);
    QFETCH(bool, custom);
    QFETCH(QString, stored);
    QFETCH(bool, shownOn);
    QFETCH(QString, written);
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setUserDefault(key.toLatin1().constData(), stored);
    QVERIFY(w.open(SettingsTabKey::display));
    auto* row = w.find<QWidget>(QStringLiteral("otherDefault:") + key);
    QVERIFY(row);
    QCOMPARE(row->findChild<QCheckBox*>()->isChecked(), shownOn);
    w.clickThrough(row->findChild<QLabel*>(QStringLiteral("otherDefaultLabel")));
    QTRY_COMPARE(w.userDefault(key.toLatin1().constData()), written);
    QTRY_COMPARE(w.find<QWidget>(QStringLiteral("otherDefault:") + key)->findChild<QCheckBox*>()->isChecked(),
                 written == QLatin1String("Y"));
  }

  // The table's twenty rows, in order, the last one the local store's.
  void otherDefaultsTable() {
    const auto rows = otherDefaultSettings();
    QCOMPARE(rows.size(), size_t(20));
    QCOMPARE(rows.front().key, QStringLiteral("view_only"));
    QCOMPARE(rows[9].label, QStringLiteral("Enable file copy and paste"));
    QCOMPARE(rows.back().key, QStringLiteral("allow-terminal-clipboard-write"));
  }

  // "allow-terminal-clipboard-write" lives in the local store, only as "Y" or "N", and is read-only
  // while the build disables settings; fixed keys are read-only everywhere.
  void terminalClipboardIsLocal() {
    DefaultsWindow w;
    QVERIFY(w.start());
    AppContext& app = *w.app;
    const QString key = QStringLiteral("allow-terminal-clipboard-write");
    w.setLocal("allow-terminal-clipboard-write", QStringLiteral("Y"));
    QCOMPARE(getOtherDefaultSettingOption(app, key), QStringLiteral("Y"));
    QVERIFY(w.open(SettingsTabKey::display));
    auto* row = w.find<QWidget>(QStringLiteral("otherDefault:") + key);
    QVERIFY(row->findChild<QCheckBox*>()->isChecked());
    w.clickThrough(row->findChild<QLabel*>(QStringLiteral("otherDefaultLabel")));
    QTRY_COMPARE(w.local("allow-terminal-clipboard-write"), QStringLiteral("N"));
    QCOMPARE(w.userDefault("allow-terminal-clipboard-write"), QString());
    for (const QString& value : {QStringLiteral(""), QStringLiteral("yes"), QStringLiteral("Y")}) {
      await(setOtherDefaultSettingOption(app, key, value));
      QCOMPARE(w.local("allow-terminal-clipboard-write"), value == QLatin1String("Y") ? QStringLiteral("Y") : QStringLiteral("N"));
    }
    // Settings disabled: only this row is read-only, and a tap changes nothing.
    const auto asked = core.calls("is_disable_settings");
    QVERIFY(!isOtherDefaultSettingReadOnly(app, QStringLiteral("view_only")));
    QCOMPARE(core.calls("is_disable_settings"), asked);
    core.scriptSync("is_disable_settings", "[true, true]");
    QVERIFY(isOtherDefaultSettingReadOnly(app, key));
    core.scriptSync("is_disable_settings", "[true, true]");
    w.rebuild();
    row = w.find<QWidget>(QStringLiteral("otherDefault:") + key);
    QVERIFY(!row->findChild<QCheckBox*>()->isEnabled());
    QVERIFY(w.find<QWidget>(QStringLiteral("otherDefault:view_only"))->findChild<QCheckBox*>()->isEnabled());
    w.clickThrough(row->findChild<QLabel*>(QStringLiteral("otherDefaultLabel")));
    core.waitIdle(); // a write the tap started would have landed
    QCOMPARE(w.local("allow-terminal-clipboard-write"), QStringLiteral("Y"));
    core.scriptSync("main_is_option_fixed", "[true, true]");
    QVERIFY(isOtherDefaultSettingReadOnly(app, QStringLiteral("view_only")));
  }

  // ---- Printer

  // The outgoing card by what the system takes and what is installed.
  void outgoingCard_data() {
    QTest::addColumn<bool>("supported");
    QTest::addColumn<bool>("installed");
    QTest::addColumn<bool>("driver");
    QTest::addColumn<QString>("text"); // {} stands for the app's name
    QTest::addColumn<bool>("button");
    QTest::newRow("no driver support") << false << true << false << "Remote printing needs Windows 10 or later." << false;
    QTest::newRow("not installed") << true << false << false << "Remote printing needs the installed {} client." << false;
    QTest::newRow("driver missing") << true << true << false << "The {} Printer is not installed." << true;
    QTest::newRow("driver installed") << true << true << true << "The {} Printer is installed and ready." << false;
  }
  void outgoingCard() {
    QFETCH(bool, supported);
    QFETCH(bool, installed);
    QFETCH(bool, driver);
    QFETCH(QString, text);
    QFETCH(bool, button);
    QVERIFY(core.setFact("printer_driver_supported", supported ? "true" : "false"));
    QVERIFY(core.setFact("installed", installed ? "true" : "false"));
    DefaultsWindow w;
    QVERIFY(w.start());
    // The driver put in as the "install-printer" command does (an installation with the printer
    // would copy the program first).
    if (driver) {
      QVERIFY(core.setFact("printer_install_result", R"("ok")"));
      await(w.bridge().mainSetCommon(QStringLiteral("install-printer"), QString()));
      QTRY_COMPARE(w.bridge().mainGetCommonSync(QStringLiteral("is-printer-installed")), QStringLiteral("true"));
    }
    QVERIFY(w.open(SettingsTabKey::printer));
    const QString name = appName(*w.app);
    auto* tip = w.find<QWidget>(QStringLiteral("outgoingPrinterTip"));
    QVERIFY(tip);
    auto* label = qobject_cast<QLabel*>(tip) ? qobject_cast<QLabel*>(tip) : tip->findChild<QLabel*>();
    QCOMPARE(label->text(), QString(text).replace(QStringLiteral("{}"), name));
    auto* install = w.find<QPushButton>(QStringLiteral("installPrinter"));
    QCOMPARE(bool(install), button);
    if (install) QCOMPARE(install->text(), QStringLiteral("Install %1 Printer").arg(name));
  }

  // A failed install shows the core's message in red; the button clears it and tries again; a
  // successful one shows the ready text without leaving the tab.
  void installingTheDriver() {
    QVERIFY(core.setFact("printer_driver_supported", "true"));
    QVERIFY(core.setFact("installed", "true"));
    QVERIFY(core.setFact("printer_install_result", R"("no spooler")"));
    DefaultsWindow w;
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::printer));
    const QString name = appName(*w.app);
    const QString notInstalled = QStringLiteral("The %1 Printer is not installed.").arg(name);
    auto* text = w.find<QLabel>(QStringLiteral("printerNotInstalledText"));
    QCOMPARE(text->text(), notInstalled);
    QVERIFY(text->styleSheet().isEmpty());
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("installPrinter")), Qt::LeftButton);
    QTRY_COMPARE(text->text(), QStringLiteral("no spooler"));
    QVERIFY(text->styleSheet().contains(QStringLiteral("color")));
    w.shot("printer");
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("installPrinter")), Qt::LeftButton);
    QCOMPARE(text->text(), notInstalled); // cleared at once, before the answer
    QVERIFY(text->styleSheet().isEmpty());
    QTRY_COMPARE(text->text(), QStringLiteral("no spooler"));
    QCOMPARE(core.calls("main_set_common"), 2);
    QVERIFY(core.setFact("printer_install_result", R"("ok")"));
    QTest::mouseClick(w.find<QPushButton>(QStringLiteral("installPrinter")), Qt::LeftButton);
    QTRY_VERIFY(!w.find<QPushButton>(QStringLiteral("installPrinter")));
    QTRY_COMPARE(w.find<QLabel>(QStringLiteral("outgoingPrinterTip"))->text(),
                 QStringLiteral("The %1 Printer is installed and ready.").arg(name));
    QCOMPARE(w.bridge().mainGetCommonSync(QStringLiteral("is-printer-installed")), QStringLiteral("true"));
  }

  // The tip's handler of "install-printer-res" goes with the tip, but not while a newer tip holds it.
  void theInstallHandlerGoesWithItsTip() {
    QVERIFY(core.setFact("printer_driver_supported", "true"));
    QVERIFY(core.setFact("installed", "true"));
    DefaultsWindow w;
    QVERIFY(w.start());
    QVERIFY(w.open(SettingsTabKey::printer));
    PlatformFFI& ffi = w.app->platformFFI();
    const nlohmann::ordered_json failure{{"name", "install-printer-res"}, {"success", false}, {"msg", "busy"}};
    QVERIFY(await(ffi.tryHandle(failure)));
    QTRY_COMPARE(w.find<QLabel>(QStringLiteral("printerNotInstalledText"))->text(), QStringLiteral("busy"));
    // A build of the tab again (an installed driver's): the new tip takes the event over before
    // the old one goes.
    QPointer<QLabel> oldTip = w.find<QLabel>(QStringLiteral("printerNotInstalledText"));
    w.rebuild();
    QTRY_VERIFY((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), !oldTip));
    QVERIFY(await(ffi.tryHandle(failure)));
    QTRY_COMPARE(w.find<QLabel>(QStringLiteral("printerNotInstalledText"))->text(), QStringLiteral("busy"));
    // Another tab: the tip is gone, and so is its handler.
    oldTip = w.find<QLabel>(QStringLiteral("printerNotInstalledText"));
    QVERIFY(oldTip);
    w.page()->selectTab(SettingsTabKey::about);
    QTRY_VERIFY((QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete), !oldTip));
    QVERIFY(!await(ffi.tryHandle(failure)));
  }

  // What the incoming-jobs card enables for each stored action.
  void incomingActions_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("checked");
    QTest::addColumn<bool>("comboChoosable");
    QTest::addColumn<bool>("autoPrintEnabled");
    QTest::newRow("dismiss") << "dismiss" << "Dismiss" << false << false;
    QTest::newRow("ask each time") << "" << "Use the default printer" << false << true;
    QTest::newRow("selected") << "selected" << "Use the selected printer" << true << true;
    QTest::newRow("anything else reads as ask") << "print" << "Use the default printer" << false << true;
  }
  void incomingActions() {
    QFETCH(QString, action);
    QFETCH(QString, checked);
    QFETCH(bool, comboChoosable);
    QFETCH(bool, autoPrintEnabled);
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setLocal("printer-incomming-job-action", action);
    w.setLocal("printer-selected-name", QStringLiteral("Photo Inkjet"));
    QVERIFY(w.open(SettingsTabKey::printer));
    QCOMPARE(w.radios(QStringLiteral("Incoming Print Jobs"), true), QStringList{checked});
    auto* combo = w.find<ComboBox>(QStringLiteral("printerCombo"));
    QVERIFY(combo);
    QCOMPARE(ComboBox::TestAccess::isChoosable(*combo), comboChoosable);
    QCOMPARE(ComboBox::TestAccess::selectedValue(*combo), QStringLiteral("Photo Inkjet"));
    QCOMPARE(comboValuesOf(combo), (QStringList{"Office Laser", "Photo Inkjet", "Label Printer"}));
    auto* autoPrint = w.find<OptionCheckBox>(QStringLiteral("option:allow-printer-auto-print"));
    QVERIFY(autoPrint);
    QCOMPARE(autoPrint->isInteractive(), autoPrintEnabled);
  }

  // A stored "selected" printer that is gone: the default radio, the first printer, both stored.
  void aVanishedPrinterFallsBackToTheDefault() {
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setLocal("printer-incomming-job-action", QStringLiteral("selected"));
    w.setLocal("printer-selected-name", QStringLiteral("Gone Printer"));
    QVERIFY(w.open(SettingsTabKey::printer));
    QCOMPARE(w.radios(QStringLiteral("Incoming Print Jobs"), true), QStringList{QStringLiteral("Use the default printer")});
    QCOMPARE(ComboBox::TestAccess::selectedValue(*w.find<ComboBox>(QStringLiteral("printerCombo"))),
             QStringLiteral("Office Laser"));
    QTRY_COMPARE(w.local("printer-incomming-job-action"), QString());
    QTRY_COMPARE(w.local("printer-selected-name"), QStringLiteral("Office Laser"));
  }

  // The radios and the combo store their choice; the empty text is a value of its own. Choosing the
  // selected printer before any was picked picks the first one, so that the choice stays.
  void choosingStoresTheChoice() {
    DefaultsWindow w;
    QVERIFY(w.start());
    w.setLocal("printer-incomming-job-action", QStringLiteral("dismiss"));
    QVERIFY(w.open(SettingsTabKey::printer));
    w.clickThrough(w.find<RadioRow>(QStringLiteral("radio:use-the-selected-printer-tip")));
    QTRY_COMPARE(w.local("printer-incomming-job-action"), QStringLiteral("selected"));
    QCOMPARE(w.local("printer-selected-name"), QStringLiteral("Office Laser"));
    QTRY_COMPARE(w.radios(QStringLiteral("Incoming Print Jobs"), true), QStringList{QStringLiteral("Use the selected printer")});
    core.drain(); // a second write would have reached the core
    QCOMPARE(w.local("printer-incomming-job-action"), QStringLiteral("selected"));
    QTRY_VERIFY(w.find<ComboBox>(QStringLiteral("printerCombo")) &&
                ComboBox::TestAccess::isChoosable(*w.find<ComboBox>(QStringLiteral("printerCombo"))));
    w.find<ComboBox>(QStringLiteral("printerCombo"))->choose(2);
    QTRY_COMPARE(w.local("printer-selected-name"), QStringLiteral("Label Printer"));
    QTRY_COMPARE(ComboBox::TestAccess::selectedValue(*w.find<ComboBox>(QStringLiteral("printerCombo"))),
                 QStringLiteral("Label Printer"));
    w.clickThrough(w.find<RadioRow>(QStringLiteral("radio:use-the-default-printer-tip")));
    QTRY_COMPARE(w.radios(QStringLiteral("Incoming Print Jobs"), true), QStringList{QStringLiteral("Use the default printer")});
    QCOMPARE(w.local("printer-incomming-job-action"), QString());
    auto* autoPrint = w.find<OptionCheckBox>(QStringLiteral("option:allow-printer-auto-print"));
    w.clickThrough(setting_page::OptionCheckBox::TestAccess::box(*autoPrint));
    QTRY_COMPARE(w.local("allow-printer-auto-print"), QStringLiteral("Y"));
    QCOMPARE(w.bridge().mainGetOptionSync(QStringLiteral("allow-printer-auto-print")), QString());
  }

private:
  static QStringList comboValuesOf(QComboBox* combo) {
    QStringList values;
    for (int i = 0; i < combo->count(); ++i) values << combo->itemText(i);
    return values;
  }
};

BRISEN_TEST_MAIN(TestSettingsDefaults)
#include "test_settings_defaults.moc"
