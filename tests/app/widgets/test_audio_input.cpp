// The audio input chooser and the card against the stand-in core: which devices it offers, which
// one it marks as current, and where a choice is stored (the voice-call device of the session or of
// the connection manager, or the main option "audio-input").
#include "common/options.h"
#include "common/theme.h"
#include "widgets/audio_input.h"
#include "widgets/card.h"
#include "widgets/msgbox.h"
#include "generated_bridge/tavrisol_impl.h"
#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"

#include <QAction>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QMenu>
#include <QTest>

namespace {

// Brace lists such as {"Mic B", "Mic A", "Mic A"} fill the three fields in this order, so
// reordering them would silently change what the tests store and expect. An empty list gives three
// empty strings.
struct AudioStore {
  QString session; // the session window's voice-call device
  QString cm; // the connection manager's
  QString option; // "audio-input"
};

} // namespace

class TestAudioInput : public QObject {
  Q_OBJECT
  StandInCore standIn;
  // One window serves all the tests, so whatever a test opens or changes in it has to be undone
  // before the next. Being declared after standIn, it is destroyed first.
  std::unique_ptr<DialogWindow> window;

  // Dereferences the window, so it may be called only once initTestCase has made it.
  TavrisolImpl& bridge() { return core(*window->app); }
  // The flag of the voice-call setter picks the slot: false for the session, true for the
  // connection manager. Each write is awaited, so all three are in place on return. These writes
  // go through the same setters that a choice uses, so a test that counts calls must take its
  // starting count after this.
  void store(const AudioStore& s) {
    await(bridge().setVoiceCallInputDevice(false, s.session));
    await(bridge().setVoiceCallInputDevice(true, s.cm));
    await(bridge().mainSetOption(QStringLiteral("audio-input"), s.option));
  }
  AudioStore stored() {
    return {await(bridge().getVoiceCallInputDevice(false)), await(bridge().getVoiceCallInputDevice(true)),
            await(bridge().mainGetOption(QStringLiteral("audio-input")))};
  }
  void inputs(const QStringList& names, bool loopback) {
    QVERIFY(standIn.setFact("sound_inputs", QJsonDocument(QJsonArray::fromStringList(names)).toJson().toStdString()));
    QVERIFY(standIn.setFact("audio_loopback", loopback ? "true" : "false"));
  }

private slots:
  void initTestCase() {
    window = std::make_unique<DialogWindow>();
    QVERIFY(window->start());
  }
  void init() { standIn.reset(); }
  void cleanup() {
    // A message box, such as the one managerChooserWithoutDevicesPrompts leaves open, would
    // otherwise still be the top dialog of the shared window in the next test.
    window->manager().dismissAll();
    store({});
  }

  void devicesAndCurrent_data() {
    QTest::addColumn<QStringList>("inputs");
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<bool>("isCm");
    QTest::addColumn<bool>("isVoiceCall");
    QTest::addColumn<QStringList>("devices");
    QTest::addColumn<QString>("current");
    const QStringList mics{"Mic A", "Mic B"};
    // Stored: the session's call "Mic B", the manager's call "Mic A", the option "Mic A".
    QTest::newRow("session call") << mics << false << false << true << mics << "Mic B";
    QTest::newRow("manager call") << mics << false << true << true << mics << "Mic A";
    QTest::newRow("main option") << mics << false << false << false << mics << "Mic A";
    // Loopback puts "System Sound" ahead of the microphones, yet the current device stays "Mic B":
    // a stored choice wins over the default.
    QTest::newRow("loopback first") << mics << true << false << true << QStringList{"System Sound", "Mic A", "Mic B"}
                                    << "Mic B";
  }
  void devicesAndCurrent() {
    QFETCH(QStringList, inputs);
    QFETCH(bool, loopback);
    QFETCH(bool, isCm);
    QFETCH(bool, isVoiceCall);
    QFETCH(QStringList, devices);
    QFETCH(QString, current);
    // The fetched local variable `inputs` hides the method of the same name, hence the explicit
    // this.
    this->inputs(inputs, loopback);
    store({"Mic B", "Mic A", "Mic A"});
    QStringList builtDevices;
    QString builtCurrent;
    // The builder writes to locals captured by reference, so they are declared before the input
    // and outlive it.
    AudioInput input(
        *window->app,
        [&](const QStringList& d, const QString& c, const AudioInput::SetDevice&) -> QWidget* {
          builtDevices = d;
          builtCurrent = c;
          return new QLabel(QStringLiteral("chooser"));
        },
        isCm, isVoiceCall);
    // The builder runs only after the device answers have come in; comparing earlier would see the
    // empty locals.
    QTRY_VERIFY(AudioInput::TestAccess::isSettled(input));
    QVERIFY(AudioInput::TestAccess::content(input));
    QCOMPARE(builtDevices, devices);
    QCOMPARE(builtCurrent, current);
  }

  // Nothing stored: the default device, named only when the machine's own sound can be captured.
  void defaultDevice_data() {
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<QString>("current");
    QTest::newRow("loopback") << true << "System Sound";
    QTest::newRow("no loopback") << false << "";
  }
  void defaultDevice() {
    QFETCH(bool, loopback);
    QFETCH(QString, current);
    inputs({"Mic A"}, loopback);
    // Neither slot holds anything here, so both the session's voice call and the main option must
    // fall back to the same default.
    for (bool isVoiceCall : {false, true}) {
      const AudioDevicesInfo info = await(AudioInput::getDevicesInfo(*window->app, false, isVoiceCall));
      QCOMPARE(info.current, current);
    }
  }

  // The last three columns are the whole store expected after the choice: one slot changes and the
  // other two must still read "old".
  void choiceIsStoredWhereItBelongs_data() {
    QTest::addColumn<bool>("loopback");
    QTest::addColumn<bool>("isCm");
    QTest::addColumn<bool>("isVoiceCall");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("session");
    QTest::addColumn<QString>("cm");
    QTest::addColumn<QString>("option");
    // Everything starts as "old".
    QTest::newRow("session call") << false << false << true << "Mic B" << "Mic B" << "old" << "old";
    QTest::newRow("manager call") << false << true << true << "Mic B" << "old" << "Mic B" << "old";
    QTest::newRow("main option") << false << false << false << "Mic B" << "old" << "old" << "Mic B";
    // Choosing "System Sound" writes an empty string to the manager's slot, the counterpart of
    // defaultDevice, where an empty slot reads back as "System Sound".
    QTest::newRow("the default is stored empty") << true << true << true << "System Sound" << "old" << "" << "old";
  }
  void choiceIsStoredWhereItBelongs() {
    QFETCH(bool, loopback);
    QFETCH(bool, isCm);
    QFETCH(bool, isVoiceCall);
    QFETCH(QString, chosen);
    QFETCH(QString, session);
    QFETCH(QString, cm);
    QFETCH(QString, option);
    inputs({"Mic A", "Mic B"}, loopback);
    store({"old", "old", "old"});
    AudioInput::SetDevice set;
    AudioInput input(
        *window->app,
        [&](const QStringList&, const QString&, const AudioInput::SetDevice& s) -> QWidget* {
          set = s;
          return new QWidget;
        },
        isCm, isVoiceCall);
    QTRY_VERIFY(AudioInput::TestAccess::isSettled(input));
    // Stays unset if the builder was never called, for instance when no device was found.
    QVERIFY(set);
    // Session and manager share one operation, so the count shows only that a write happened; the
    // read-back below shows where it went.
    const char* op = isVoiceCall ? "set_voice_call_input_device" : "main_set_option";
    const int64_t before = standIn.calls(op);
    set(chosen);
    // The setter is not awaited here, so the test waits for the core to count exactly one more
    // call before it reads the slots.
    QVERIFY(QTest::qWaitFor([&] { return standIn.calls(op) == before + 1; }));
    const AudioStore now = stored();
    QCOMPARE(now.session, session);
    QCOMPARE(now.cm, cm);
    QCOMPARE(now.option, option);
  }

  void noDeviceShowsNothing() {
    inputs({}, false);
    bool built = false;
    AudioInput input(
        *window->app,
        [&](const QStringList&, const QString&, const AudioInput::SetDevice&) -> QWidget* {
          built = true;
          return new QWidget;
        },
        false, true);
    // Without this wait the next check would pass merely because the builder had not had its turn
    // yet.
    QTRY_VERIFY(AudioInput::TestAccess::isSettled(input));
    QVERIFY(!built);
    QVERIFY(!AudioInput::TestAccess::content(input));
  }

  // The connection manager's "Audio input": its devices with the current one checked; a choice
  // goes to the manager's voice-call device, never to "audio-input".
  void managerChooserListsAndStores() {
    inputs({"Mic A", "Mic B", "Mic C"}, false);
    store({"old", "Mic B", "old"});
    // The QPointer turns null when the menu is deleted, which the end of this test relies on.
    QPointer<QMenu> menu = await(showCmAudioInputChooser(*window->app, window->app->globalFFI(), window->host.mapToGlobal(QPoint(40, 40)), &window->host));
    QVERIFY(menu);
    QVERIFY(QTest::qWaitForWindowExposed(menu));
    QStringList texts;
    QStringList checked;
    for (QAction* action : menu->actions()) {
      texts << action->text();
      if (action->isChecked()) checked << action->text();
    }
    QCOMPARE(texts, (QStringList{"Mic A", "Mic B", "Mic C"}));
    // Comparing the whole list also proves that no second entry is checked.
    QCOMPARE(checked, QStringList{"Mic B"});
    const int64_t before = standIn.calls("set_voice_call_input_device");
    // Index 2 is "Mic C", neither the checked entry nor a value stored before, so finding it in
    // the manager's slot can only come from this choice.
    menu->actions().at(2)->trigger();
    QVERIFY(QTest::qWaitFor([&] { return standIn.calls("set_voice_call_input_device") == before + 1; }));
    QCOMPARE(QString::fromStdString(standIn.lastArgs("set_voice_call_input_device")), QStringLiteral(R"([true,"Mic C"])"));
    const AudioStore now = stored();
    QCOMPARE(now.cm, QStringLiteral("Mic C"));
    QCOMPARE(now.session, QStringLiteral("old"));
    QCOMPARE(now.option, QStringLiteral("old"));
    menu->hide();
    // Hiding the menu must also delete it, though not necessarily before hide() returns, so the
    // test polls.
    QTRY_VERIFY(!menu);
  }

  void managerChooserWithoutDevicesPrompts() {
    inputs({}, false);
    QPointer<QMenu> menu = await(showCmAudioInputChooser(*window->app, window->app->globalFFI(), window->host.mapToGlobal(QPoint(40, 40)), &window->host));
    // With no device there is no menu to return; a message box in the window takes its place.
    QVERIFY(!menu);
    QTRY_VERIFY(window->top());
    auto* text = window->top()->findChild<QLabel*>(QStringLiteral("msgboxText"));
    QVERIFY(text);
    QCOMPARE(text->text(), msgboxText(*window->app, QStringLiteral("no_audio_input_device_tip")));
  }

  void cardTakesTheChildInTheThemesColour_data() {
    QTest::addColumn<int>("mode");
    QTest::newRow("light") << int(ThemeMode::light);
    QTest::newRow("dark") << int(ThemeMode::dark);
  }
  void cardTakesTheChildInTheThemesColour() {
    QFETCH(int, mode);
    AppContext& app = *window->app;
    // The theme belongs to the shared window's context, so the mode found here is put back at the
    // end.
    const ThemeMode before = app.themeMode()();
    app.themeMode().set(ThemeMode(mode));
    auto* child = new QLabel; // transparent: the card shows through
    // The card becomes the label's parent, so deleting the card deletes the label too.
    std::unique_ptr<QWidget> card(generateCard(app, child));
    QCOMPARE(child->parentWidget(), card.get());
    card->resize(120, 80);
    const QImage face = card->grab().toImage();
    const QColor expected = MyTheme::of(app).cardColor;
    // (60, 40) is the middle of the 120 by 80 card, well away from its rounded corners.
    QCOMPARE(face.pixelColor(60, 40), expected);
    QVERIFY(face.pixelColor(0, 0) != expected); // a rounded corner
    app.themeMode().set(before);
  }
};

BRISEN_TEST_MAIN(TestAudioInput)
#include "test_audio_input.moc"
