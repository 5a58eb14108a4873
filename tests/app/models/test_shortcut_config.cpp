// The stored shortcut configuration: parsing, the platform filter, the per-window cache, the two
// switches' writers with the one-time seeding of the core's defaults, and the session's registry of
// action handlers.

#include "tests/app/models/key_input_fixture.h"
#include "test_main.h"

#include <nlohmann/json.hpp>
#include <qcoro/qcorotask.h>

#include <QTest>

#include <stdexcept>

using Json = nlohmann::ordered_json;

namespace {

// Joins the actions in binding order, so one string comparison checks which bindings survived and
// in what order. A config without bindings gives an empty string.
QString actions(const ShortcutConfig& config) {
  QStringList out;
  for (const ShortcutBinding& b : config.bindings()) out << b.action;
  return out.join(QLatin1Char(','));
}

// Parses what the store holds now. Json::parse throws on empty or broken text, so this is for use
// after a write has gone through.
Json stored(const MemoryShortcutStore& store) { return Json::parse(store.text.toStdString()); }

// reset_canvas sits in the middle, so a seeding that leaves it out has to keep the entries on both
// sides of it: toggle_fullscreen moves to index 0 and close_tab to index 1.
const char* kDefaults = R"([{"action":"toggle_fullscreen","mods":["primary","alt","shift"],"key":"f"},)"
                        R"({"action":"reset_canvas","mods":["primary","alt","shift"],"key":"r"},)"
                        R"({"action":"close_tab","mods":["primary","alt","shift"],"key":"w"}])";

// Messages logged while `run` runs.
QStringList logged(const std::function<void()>& run) {
  // Qt takes the message handler as a plain function pointer, so the lambda cannot capture
  // anything. The static pointer is how it reaches this call's list.
  static QStringList* sink = nullptr;
  QStringList messages;
  sink = &messages;
  const auto previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
    if (sink) *sink << m;
  });
  run();
  // The earlier handler goes back in before the sink is cleared, so later messages take their
  // usual way again and the list is no longer referenced once it is returned.
  qInstallMessageHandler(previous);
  sink = nullptr;
  return messages;
}

// Whether awaiting the task throws (QCoro's waitFor does not come back from a task that throws).
QCoro::Task<bool> throws(QCoro::Task<void> task) {
  // A QCoro task keeps its exception until it is awaited, and co_await rethrows it here. The
  // caller then waits for a plain bool, which comes back in both cases.
  try {
    co_await task;
  } catch (const std::exception&) {
    co_return true;
  }
  co_return false;
}

} // namespace

// No state is shared between the slots. A test that needs a store makes its own
// MemoryShortcutStore, so the read, write and reload counters start afresh in it.
class TestShortcutConfig : public QObject {
  Q_OBJECT
private slots:
  // The last column is the comma-joined list that the actions helper makes. Text that cannot be
  // read as an object must give both switches off and no bindings, not an error.
  void parse_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<bool>("passThrough");
    QTest::addColumn<QString>("actions");
    // The one valid binding. Rows put it beside malformed entries through %1 to show that a bad
    // entry is dropped alone and does not take its neighbours with it.
    const QString b = QStringLiteral(R"({"action":"a1","key":"k","mods":["primary"]})");
    QTest::newRow("never configured") << QString() << false << false << QString();
    QTest::newRow("not JSON") << QStringLiteral("{enabled") << false << false << QString();
    QTest::newRow("not an object") << QStringLiteral("[true]") << false << false << QString();
    // Only a JSON boolean turns a switch on. Neither the text "true" nor the number 1 is
    // converted.
    QTest::newRow("enabled as text") << QStringLiteral(R"({"enabled": "true"})") << false << false << QString();
    QTest::newRow("enabled as number") << QStringLiteral(R"({"enabled": 1})") << false << false << QString();
    QTest::newRow("both on") << QStringLiteral(R"({"enabled": true, "pass_through": true})") << true << true << QString();
    QTest::newRow("valid binding") << QStringLiteral(R"({"enabled": true, "bindings": [%1]})").arg(b) << true << false
                                   << QStringLiteral("a1");
    QTest::newRow("meta mod dropped")
        << QStringLiteral(R"({"bindings": [%1, {"action":"a2","key":"k","mods":["meta"]}]})").arg(b) << false << false
        << QStringLiteral("a1");
    // The bad entry comes first here and last in the row above, so parsing must go on after a
    // drop. One wrong modifier discards its whole binding, even next to a valid "alt".
    QTest::newRow("number mod dropped")
        << QStringLiteral(R"({"bindings": [{"action":"a2","key":"k","mods":["alt", 3]}, %1]})").arg(b) << false << false
        << QStringLiteral("a1");
    // Four bad entries stand before the valid one: a2 has no key, the second has a number as its
    // action, a3 has text for its mods, and the last is a bare string instead of an object.
    QTest::newRow("no key, action not text, mods not list dropped")
        << QStringLiteral(R"({"bindings": [{"action":"a2","mods":[]}, {"action":5,"key":"k","mods":[]},)"
                          R"({"action":"a3","key":"k","mods":"alt"}, "x", %1]})")
               .arg(b)
        << false << false << QStringLiteral("a1");
    // The fields are read independently: bindings of the wrong type count as none, while the
    // enabled switch beside them still holds.
    QTest::newRow("bindings not a list") << QStringLiteral(R"({"enabled": true, "bindings": {"a": 1}})") << true << false
                                         << QString();
  }
  void parse() {
    QFETCH(QString, text);
    QFETCH(bool, enabled);
    QFETCH(bool, passThrough);
    QFETCH(QString, actions);
    const ShortcutConfig config = ShortcutConfig::parse(text);
    QCOMPARE(config.enabled(), enabled);
    QCOMPARE(config.passThrough(), passThrough);
    // The fetched local variable hides the helper of the same name, so the helper needs the
    // leading colons.
    QCOMPARE(::actions(config), actions);
  }

  void activeConfigDropsResetCanvasOnly() {
    MemoryShortcutStore store;
    store.text = QStringLiteral(
        R"({"enabled": true, "bindings": [{"action":"reset_canvas","key":"r","mods":["alt"]},)"
        R"({"action":"not_in_the_table","key":"n","mods":["alt"]},{"action":"refresh","key":"f5","mods":["alt"]}]})");
    ShortcutSettings settings(store);
    // Without the flag the configuration is complete and in stored order, reset_canvas included.
    QCOMPARE(actions(settings.config()), QStringLiteral("reset_canvas,not_in_the_table,refresh"));
    // With the flag only reset_canvas goes. An action that the table does not know stays in.
    QCOMPARE(actions(settings.config(true)), QStringLiteral("not_in_the_table,refresh"));
    // The filtered configuration must carry the switches over, not just the remaining bindings.
    QVERIFY(settings.config(true).enabled());
  }

  void excludedActionsAreFiltered() {
    // Both excluded ids have a binding below, so the difference in the result comes from the
    // action table alone: refresh is in it and goes, the other stays.
    const ShortcutPlatformCapabilities caps({QStringLiteral("refresh"), QStringLiteral("not_in_the_table")});
    const ShortcutConfig config = ShortcutConfig::parse(QStringLiteral(
        R"({"bindings": [{"action":"refresh","key":"f5","mods":["alt"]},{"action":"not_in_the_table","key":"n","mods":["alt"]}]})"));
    // Only ids of the action table are dropped.
    QCOMPARE(actions(config.forPlatform(caps)), QStringLiteral("not_in_the_table"));
  }

  void configFollowsTheStoredText() {
    MemoryShortcutStore store;
    ShortcutSettings settings(store);
    QVERIFY(!settings.isEnabled());
    // The text is changed behind the settings object, with no notice to it. The next query has to
    // see the change by itself.
    store.text = QStringLiteral(R"({"enabled": true})");
    QVERIFY(settings.isEnabled());
    QVERIFY(!settings.isPassThrough());
    // Text that turns unreadable must switch the shortcuts off, not leave the last good
    // configuration in force.
    store.text = QStringLiteral("garbage");
    QVERIFY(!settings.isEnabled());
    // Three isEnabled calls and one isPassThrough call make four reads: each query reads the store
    // once, even when the text has not changed in between.
    QCOMPARE(store.reads, 4);
  }

  void firstEnableSeedsDefaultsWithoutResetCanvas() {
    MemoryShortcutStore store;
    store.defaults = QString::fromLatin1(kDefaults);
    ShortcutSettings settings(store);
    // The store's text has not been set, so there is no bindings key yet. That is what makes this
    // enable seed the defaults.
    QCoro::waitFor(settings.setEnabled(true));
    const Json s = stored(store);
    QCOMPARE(s["enabled"], Json(true));
    // Three defaults less reset_canvas leave two.
    QCOMPARE(s["bindings"].size(), size_t(2));
    QCOMPARE(s["bindings"][0]["action"], Json("toggle_fullscreen"));
    QCOMPARE(s["bindings"][1]["action"], Json("close_tab"));
    QCOMPARE(store.reloads, 1);
    QVERIFY(settings.isEnabled());
  }

  void offAndOnKeepsEdits() {
    MemoryShortcutStore store;
    store.defaults = QString::fromLatin1(kDefaults);
    ShortcutSettings settings(store);
    QCoro::waitFor(settings.setEnabled(true));
    Json s = stored(store);
    // The inner braces around "alt" make a one-element list. As plain text the mods would be
    // malformed and the refresh entry would be dropped as well. The second entry is broken on
    // purpose by its numeric key.
    s["bindings"] = Json::array({Json{{"action", "refresh"}, {"key", "f5"}, {"mods", {"alt"}}, {"note", "mine"}},
                                 Json{{"action", "broken"}, {"key", 5}, {"mods", Json::array()}}});
    s["other"] = "kept";
    store.text = QString::fromStdString(s.dump());
    QCoro::waitFor(settings.setEnabled(false));
    // The bindings key exists by now, so this second enable must not seed again, though the store
    // still offers its defaults.
    QCoro::waitFor(settings.setEnabled(true));
    s = stored(store);
    QCOMPARE(s["bindings"].size(), size_t(1)); // the malformed entry dropped
    QCOMPARE(s["bindings"][0]["action"], Json("refresh"));
    // A field the parser has no use for survives inside a kept entry, as does the unknown
    // top-level key below. The writers edit the stored JSON and do not rebuild it from the parsed
    // bindings.
    QCOMPARE(s["bindings"][0]["note"], Json("mine"));
    QCOMPARE(s["other"], Json("kept"));
    // One reload for each of the three setEnabled calls.
    QCOMPARE(store.reloads, 3);
  }

  void emptyBindingsStayEmpty() {
    MemoryShortcutStore store;
    store.defaults = QString::fromLatin1(kDefaults);
    // An empty list is a choice already made, unlike an absent key, so enabling must not fill it
    // with defaults.
    store.text = QStringLiteral(R"({"enabled": false, "bindings": []})");
    ShortcutSettings settings(store);
    QCoro::waitFor(settings.setEnabled(true));
    QCOMPARE(stored(store)["bindings"], Json::array());
  }

  void passThroughWritesOnlyItsSwitch() {
    MemoryShortcutStore store;
    store.defaults = QString::fromLatin1(kDefaults);
    store.text = QStringLiteral("[1, 2]"); // unreadable: replaced
    ShortcutSettings settings(store);
    QCoro::waitFor(settings.setPassThrough(true));
    // The whole object is compared: the pass-through writer adds neither an enabled key nor seeded
    // bindings, although defaults are at hand.
    QCOMPARE(stored(store), Json({{"pass_through", true}}));
    QVERIFY(settings.isPassThrough());
    QCOMPARE(store.reloads, 1);
  }

  void defaultsThatAreNotAListStoreNothing() {
    MemoryShortcutStore store;
    store.defaults = QStringLiteral(R"({"action": "x"})");
    ShortcutSettings settings(store);
    // The failure has to reach the caller as an exception, and before anything is stored: the
    // counters below show neither a write nor a reload.
    QVERIFY(QCoro::waitFor(throws(settings.setEnabled(true))));
    QCOMPARE(store.writes, 0);
    QCOMPARE(store.reloads, 0);
  }

  void registryRunsRefresherThenHandler() {
    bool open = true;
    ShortcutModel model([&] { return open; });
    QStringList ran;
    // One refresher serves both ids. It has to finish before the handler runs, so that the handler
    // works on refreshed state.
    model.registerRefresher({QStringLiteral("a"), QStringLiteral("b")}, [&]() -> QCoro::Task<void> {
      ran << QStringLiteral("refresh");
      co_return;
    });
    model.registerAction(QStringLiteral("a"), std::function<void()>([&] { ran << QStringLiteral("a"); }));
    QCoro::waitFor(model.triggered(QStringLiteral("a")));
    QCOMPARE(ran, (QStringList{QStringLiteral("refresh"), QStringLiteral("a")}));
    // A later registration replaces the handler.
    model.registerAction(QStringLiteral("a"), std::function<void()>([&] { ran << QStringLiteral("a2"); }));
    ran.clear();
    // This entry point returns no task to wait for. Neither the refresher nor the handler
    // suspends, so both have run by the time it returns and the list can be checked at once.
    model.onTriggered(QStringLiteral("a"));
    QCOMPARE(ran, (QStringList{QStringLiteral("refresh"), QStringLiteral("a2")}));
  }

  void refresherThatClearsStopsTheHandler() {
    ShortcutModel model([] { return true; });
    bool handled = false;
    model.registerAction(QStringLiteral("a"), std::function<void()>([&] { handled = true; }));
    model.registerRefresher({QStringLiteral("a")}, [&]() -> QCoro::Task<void> {
      // The registry is emptied between the refresher and the handler. The handler that was
      // registered when the trigger began must then not run.
      model.clear();
      co_return;
    });
    QCoro::waitFor(model.triggered(QStringLiteral("a")));
    QVERIFY(!handled);
  }

  void closedSessionDoesNothing() {
    bool open = true;
    ShortcutModel model([&] { return open; });
    bool handled = false;
    model.registerAction(QStringLiteral("a"), std::function<void()>([&] { handled = true; }));
    // The model asks through a lambda that holds the flag by reference, so closing takes effect
    // after the handler was registered.
    open = false;
    const QStringList messages = logged([&] { QCoro::waitFor(model.triggered(QStringLiteral("a"))); });
    QVERIFY(!handled);
    // A closed session is an ordinary state: not even the line about an absent handler may appear.
    QVERIFY2(messages.isEmpty(), qPrintable(messages.join(QLatin1Char('\n'))));
    // Nor is anything registered while closed.
    model.registerAction(QStringLiteral("b"), std::function<void()>([] {}));
    // Looks into the registry directly, since a trigger does nothing while closed and could not
    // tell whether b was stored.
    QVERIFY(!ShortcutModel::TestAccess::hasHandler(model, QStringLiteral("b")));
  }

  void missingHandlerAndFailureAreLogged() {
    ShortcutModel model([] { return true; });
    QStringList messages = logged([&] { QCoro::waitFor(model.triggered(QStringLiteral("nope"))); });
    QCOMPARE(messages, QStringList{QStringLiteral("shortcut_triggered: no handler for nope")});
    model.registerAction(QStringLiteral("boom"), std::function<void()>([] { throw std::runtime_error("bad"); }));
    // The handler's exception is caught and logged inside the model. It must not come out of the
    // task, because waitFor would not return then.
    messages = logged([&] { QCoro::waitFor(model.triggered(QStringLiteral("boom"))); });
    QCOMPARE(messages.size(), 1);
    // Only the start is fixed, up to the line break after the exception's text. What follows it is
    // left open.
    QVERIFY2(messages[0].startsWith(QStringLiteral("shortcut_triggered: handler failed for boom: bad\n")),
             qPrintable(messages[0]));
  }

  // The usages are USB HID codes with the page in the upper 16 bits. Letters run on from a at
  // 0x04, so z is 0x04 + 25 = 0x1D, while the digits run from 1 to 9 with 0 last, at 0x27.
  void keyNamesAndModifierOrder_data() {
    QTest::addColumn<quint32>("usage");
    QTest::addColumn<QString>("name");
    QTest::newRow("a") << 0x70004u << QStringLiteral("a");
    QTest::newRow("z") << 0x7001Du << QStringLiteral("z");
    QTest::newRow("digit1") << 0x7001Eu << QStringLiteral("digit1");
    QTest::newRow("digit0") << 0x70027u << QStringLiteral("digit0");
    QTest::newRow("enter") << 0x70028u << QStringLiteral("enter");
    // Both enter keys share one name, so a binding to enter fires from either.
    QTest::newRow("numpad enter") << 0x70058u << QStringLiteral("enter");
    QTest::newRow("f5") << 0x7003Eu << QStringLiteral("f5");
    QTest::newRow("f12") << 0x70045u << QStringLiteral("f12");
    QTest::newRow("page_up") << 0x7004Bu << QStringLiteral("page_up");
    QTest::newRow("arrow_up") << 0x70052u << QStringLiteral("arrow_up");
    QTest::newRow("escape") << 0x70029u << QString();
    // The low 16 bits are the same as for a, but the page is another one. A lookup that ignored
    // the page would return "a" here.
    QTest::newRow("consumer page") << 0xC0004u << QString();
  }
  void keyNamesAndModifierOrder() {
    QFETCH(quint32, usage);
    QFETCH(QString, name);
    QCOMPARE(physicalKeyName(usage).value_or(QString()), name);
    // The order for saving is fixed as primary, alt, shift, whatever order the modifiers come in.
    // This check does not depend on the row.
    QCOMPARE(canonicalShortcutModsForSave({QStringLiteral("shift"), QStringLiteral("primary"), QStringLiteral("alt")}),
             (QStringList{QStringLiteral("primary"), QStringLiteral("alt"), QStringLiteral("shift")}));
  }
};

BRISEN_TEST_GUILESS_MAIN(TestShortcutConfig)
#include "test_shortcut_config.moc"
