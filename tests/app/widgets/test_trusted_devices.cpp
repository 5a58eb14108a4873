// The trusted devices: decoding the core's list, the dialog with a fixed clock against devices put
// into the stand-in core, and the trust duration chooser.
#include "common/options.h"
#include "widgets/custom_alert_dialog.h"
#include "widgets/dialog_manager.h"
#include "widgets/dialog_trusted_devices.h"
#include "widgets/setting_widgets.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "shown_text.h"
#include "stand_in_core.h"
#include "test_main.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDir>
#include <QImage>
#include <QStyle>
#include <QLabel>
#include <QTest>
#include <QToolButton>
#include <QWheelEvent>

#include <dlfcn.h>
#include <nlohmann/json.hpp>

#include <stdexcept>

namespace trusted_devices_test {

// Times here are milliseconds since the epoch, so a span in hours is a plain multiple: 36 * kHour
// is 129,600,000.
constexpr int64_t kHour = 3'600'000;

// Far enough ahead that the stand-in core (on the real clock) keeps every device listed.
int64_t fixedNow() {
  // Read once per process, so the records made in putThree and the clock given to the dialog refer
  // to the same instant. A device that ended an hour before this time still ends about 239 hours
  // after the real one.
  static const int64_t now = QDateTime::currentMSecsSinceEpoch() + 10 * 24 * kHour;
  return now;
}

// The helper is looked up by name in the loaded core. False means that the symbol is not there or
// that the core refused the record, so callers check the result.
bool addDevice(StandInCore& core, const nlohmann::json& device) {
  auto add = reinterpret_cast<bool (*)(const char*)>(dlsym(core.handle(), "tavrisol_test_add_trusted_device"));
  return add && add(device.dump().c_str());
}

// A braced record id becomes a JSON array: {4} arrives as [4] and {1, 2} as [1,2]. An expiresAt of
// 0 stands for a device without an end. Tests that need another name or platform overwrite the
// field in the returned object.
nlohmann::json device(nlohmann::json recordId, int64_t time, int64_t expiresAt, const char* id) {
  return {{"record_id", recordId}, {"time", time}, {"expires_at", expiresAt}, {"id", id}, {"name", "user"}, {"platform", "Windows"}};
}

// Looks the children up again on each call instead of keeping pointers, because the table rebuilds
// its contents when selection or data change. A null table means the dialog did not open, so tests
// check it before calling anything else.
struct TableView {
  TrustedDevicesTable* table = nullptr;
  QList<QCheckBox*> rows() const { return table->findChildren<QCheckBox*>(QStringLiteral("select")); }
  QCheckBox* selectAll() const { return table->findChild<QCheckBox*>(QStringLiteral("selectAll")); }
  QStringList days() const {
    QStringList out;
    for (auto* label : table->findChildren<QLabel*>(QStringLiteral("daysRemaining"))) out << label->text();
    return out;
  }
  int renewButtons() const { return int(table->findChildren<QToolButton*>(QStringLiteral("renew")).size()); }
};

} // namespace trusted_devices_test

namespace tdt = trusted_devices_test;

class TestTrustedDevices : public QObject {
  Q_OBJECT
  StandInCore core;

  // Three devices: no end (newest), ending in 36 hours, ended an hour ago (oldest).
  void putThree() {
    // Added oldest first, so the newest-first order seen in the table cannot come from insertion
    // order. In the table, row 0 is "100", row 1 is "200" and row 2 is "300"; the tests below pick
    // rows by these indexes.
    QVERIFY(tdt::addDevice(core, tdt::device({4}, 1, tdt::fixedNow() - tdt::kHour, "300")));
    QVERIFY(tdt::addDevice(core, tdt::device({3}, 2, tdt::fixedNow() + 36 * tdt::kHour, "200")));
    QVERIFY(tdt::addDevice(core, tdt::device({1, 2}, 3, 0, "100")));
  }

  // Opens the dialog on the fixed clock and waits for it to come up. On a timeout the returned
  // view has a null table.
  tdt::TableView open(DialogWindow& window) {
    await(manageTrustedDeviceDialog(*window.app, [] { return tdt::fixedNow(); }));
    if (!waitUntil([&] { return window.top() != nullptr; })) return {};
    return {window.top()->findChild<TrustedDevicesTable*>()};
  }

private slots:
  // Runs before each test function and each data row. The devices and the option are cleared
  // through a real window, which the inner braces destroy before the core is reset.
  void init() {
    {
      DialogWindow window;
      QVERIFY(window.start());
      // The leading :: is needed because the member `core` hides the function of the same name.
      await(::core(*window.app).mainClearTrustedDevices());
      await(::core(*window.app).mainSetOption(QStringLiteral("trusted-device-expiration-days"), QString()));
    }
    // Comes after the clearing above, whose own main_clear_trusted_devices call would otherwise
    // count towards the single one that deleteAllClears expects.
    core.reset();
  }
  // Lets work still queued in the core finish, so that it cannot run into the next test.
  void cleanup() { core.waitIdle(); }

  void decode_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("fails");
    // Wraps one record in the list object. Each failing record departs from the good one in a
    // single point, so a row that goes wrong names the check at fault.
    const auto one = [](const char* record) { return QStringLiteral(R"({"devices": [%1]})").arg(QString::fromLatin1(record)); };
    // 0 and 255 are the two ends of the byte range; the rows with 256 and -1 lie just outside it.
    QTest::newRow("good") << one(R"({"record_id": [0, 255], "time": 1, "expires_at": 0, "id": "1", "name": "n", "platform": "p"})") << false;
    QTest::newRow("no expiry") << one(R"({"record_id": [1], "time": 1, "id": "1", "name": "n", "platform": "p"})") << true;
    QTest::newRow("real expiry") << one(R"({"record_id": [1], "time": 1, "expires_at": 1.5, "id": "1", "name": "n", "platform": "p"})") << true;
    QTest::newRow("text time") << one(R"({"record_id": [1], "time": "1", "expires_at": 0, "id": "1", "name": "n", "platform": "p"})") << true;
    QTest::newRow("byte 256") << one(R"({"record_id": [256], "time": 1, "expires_at": 0, "id": "1", "name": "n", "platform": "p"})") << true;
    QTest::newRow("byte -1") << one(R"({"record_id": [-1], "time": 1, "expires_at": 0, "id": "1", "name": "n", "platform": "p"})") << true;
    QTest::newRow("no name") << one(R"({"record_id": [1], "time": 1, "expires_at": 0, "id": "1", "platform": "p"})") << true;
    QTest::newRow("no list") << "{}" << true;
  }
  // A missing or mistyped field, or a record id element outside a byte, fails the whole load.
  void decode() {
    QFETCH(QString, text);
    QFETCH(bool, fails);
    bool threw = false;
    try {
      const auto devices = TrustedDevice::decodeList(text);
      QCOMPARE(devices.size(), 1);
      // The length is given because the id starts with a zero byte; without it the expected array
      // would be empty.
      QCOMPARE(devices[0].recordId, QByteArray("\x00\xff", 2));
    } catch (const std::exception&) {
      threw = true;
    }
    QCOMPARE(threw, fails);
  }

  void sortedNewestFirst() {
    // Listed with time 5 before time 9, so "b" comes first only if decoding sorts.
    const auto devices = TrustedDevice::decodeList(QStringLiteral(
        R"({"devices": [{"record_id": [1], "time": 5, "expires_at": 0, "id": "a", "name": "", "platform": ""},
                        {"record_id": [2], "time": 9, "expires_at": 0, "id": "b", "name": "", "platform": ""}]})"));
    QCOMPARE(devices.size(), 2);
    QCOMPARE(devices[0].id, QStringLiteral("b"));
    QCOMPARE(trustedDeviceIdsJson({QByteArray("\x01\x02", 2), QByteArray("\x03", 1)}), QStringLiteral("[[1,2],[3]]"));
  }

  // Days remaining by the fixed clock; only a device with an end has a renew button.
  void table() {
    putThree();
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    // 36 hours are 1.5 days and show as 2. The device that ended an hour ago shows 0, not a
    // negative number.
    QCOMPARE(view.days(), (QStringList{"Forever", "2", "0"}));
    // The device already past its end can be renewed too, which makes two of the three.
    QCOMPARE(view.renewButtons(), 2);
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Delete", "Close"}));
    QVERIFY(!buttonNamed(window.top(), QStringLiteral("Delete"))->isEnabled());
    // Every row by hand sets select-all; unchecking one clears it.
    for (QCheckBox* box : view.rows()) box->click();
    QTRY_VERIFY(view.selectAll()->isChecked());
    QVERIFY(buttonNamed(window.top(), QStringLiteral("Delete"))->isEnabled());
    // Fetched afresh, since the clicks before may have rebuilt the rows.
    view.rows()[1]->click();
    QTRY_VERIFY(!view.selectAll()->isChecked());
    // The key only reaches the dialog if it holds the focus, so that is checked first.
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Escape);
    QTRY_VERIFY(!window.top());
  }

  // A device's platform, id and name come from the client: each cell shows its text as typed,
  // whatever markup it holds.
  void clientTextsShowAsTyped_data() {
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::newRow("platform") << "platform" << R"(<img src="http://198.51.100.7/t.png">)";
    QTest::newRow("id") << "id" << "<b>300</b>";
    QTest::newRow("name") << "name" << "<a href=\"http://x\">Support</a>";
  }
  void clientTextsShowAsTyped() {
    QFETCH(QString, field);
    QFETCH(QString, text);
    nlohmann::json record = tdt::device({7}, 1, 0, "700");
    record[field.toStdString()] = text.toStdString();
    QVERIFY(tdt::addDevice(core, record));
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    QLabel* shown = nullptr;
    // text() returns the string that was set even when a label renders it as markup, so this only
    // finds the cell. The comparison with shownText below is what tells plain text from rendered
    // markup.
    for (QLabel* label : view.table->findChildren<QLabel*>())
      if (label->text() == text) shown = label;
    QVERIFY(shown);
    QCOMPARE(shownText(*shown), text);
  }

  // The header's select-all box shows in the header row and is drawn (in the window's own check-box
  // style, as every box of the table), before and after the table is rebuilt; checking it selects
  // every row.
  void selectAllBoxShows() {
    putThree();
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    // The style's own indicator width serves as the smallest acceptable box size, so the test does
    // not depend on one style's measures.
    const int side = window.host.style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, &window.host);
    const QString dir = qEnvironmentVariable("BRISEN_SCREENSHOT_DIR");
    // Returns an empty string when all is well, otherwise the reason, so that a failed comparison
    // prints what was wrong.
    const auto shows = [&](const QString& when) {
      QCheckBox* all = view.selectAll();
      if (!all || !waitUntil([&] { return all->isVisible(); })) return QStringLiteral("%1: not shown").arg(when);
      auto* title = view.table->findChildren<QLabel*>().value(0);
      const QRect box = all->geometry();
      if (box.width() < side || box.height() < side || !view.table->rect().contains(box))
        return QStringLiteral("%1: box at %2,%3 %4x%5").arg(when).arg(box.x()).arg(box.y()).arg(box.width()).arg(box.height());
      // The box and the "Platform" title must overlap vertically; they need not be aligned
      // exactly.
      if (!title || title->text() != QLatin1String("Platform") || box.bottom() < title->geometry().top() ||
          box.top() > title->geometry().bottom())
        return QStringLiteral("%1: not in the header row").arg(when);
      for (QLabel* label : view.table->findChildren<QLabel*>())
        if (label->isVisible() && label->width() < label->sizeHint().width())
          return QStringLiteral("%1: \"%2\" cut short").arg(when, label->text());
      // Geometry alone would pass for a box that paints nothing, so opaque pixels are counted.
      // With a 16 pixel indicator, at least 16 of them are needed.
      const QImage drawn = all->grab().toImage();
      int painted = 0;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x)
          if (qAlpha(drawn.pixel(x, y)) > 128) ++painted;
      if (painted < side) return QStringLiteral("%1: %2 pixels drawn").arg(when).arg(painted);
      if (!dir.isEmpty()) window.host.grab().save(QDir(dir).filePath(QStringLiteral("trusted_devices_%1.png").arg(when)));
      return QString();
    };
    QTRY_COMPARE(shows(QStringLiteral("opened")), QString());
    // Two clicks select the row and release it again: the table is rebuilt, yet the selection ends
    // as it began.
    view.rows()[0]->click();
    view.rows()[0]->click();
    QCOMPARE(shows(QStringLiteral("rebuilt")), QString());
    view.selectAll()->click();
    QTRY_VERIFY(view.selectAll()->isChecked());
    for (QCheckBox* row : view.rows()) QVERIFY(row->isChecked());
    QVERIFY(buttonNamed(window.top(), QStringLiteral("Delete"))->isEnabled());
    QCOMPARE(shows(QStringLiteral("checked")), QString());
  }

  // Every device selected: the list is cleared, not removed entry by entry.
  void deleteAllClears() {
    putThree();
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    // Kept because window.top() becomes the confirmation dialog after Delete is clicked, while the
    // last check is on this one's button.
    CustomAlertDialog* frame = window.top();
    view.selectAll()->click();
    QCOMPARE(view.rows().size(), 3);
    buttonNamed(frame, QStringLiteral("Delete"))->click();
    QTRY_VERIFY(window.top() != frame);
    QCOMPARE(buttonTexts(window.top()), (QStringList{"Cancel", "OK"}));
    buttonNamed(window.top(), QStringLiteral("OK"))->click();
    QTRY_COMPARE(core.calls("main_clear_trusted_devices"), int64_t(1));
    QCOMPARE(core.calls("main_remove_trusted_devices"), int64_t(0));
    QTRY_COMPARE(view.rows().size(), 0);
    // With no rows left, "all rows selected" must not count as true.
    QVERIFY(!view.selectAll()->isChecked());
    QVERIFY(!buttonNamed(frame, QStringLiteral("Delete"))->isEnabled());
  }

  // Two of three selected: their ids go to the core as lists of ints, and only they leave the table.
  void deleteSelected() {
    putThree();
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    view.rows()[0]->click();
    view.rows()[1]->click();
    buttonNamed(window.top(), QStringLiteral("Delete"))->click();
    QTRY_COMPARE(buttonTexts(window.top()), (QStringList{"Cancel", "OK"}));
    QVERIFY(window.topHasFocus());
    window.key(Qt::Key_Return);
    QTRY_COMPARE(core.calls("main_remove_trusted_devices"), int64_t(1));
    // The core's arguments are a JSON array, here with one string that itself holds the JSON list
    // of ids.
    QCOMPARE(core.lastArgs("main_remove_trusted_devices"), std::string(R"(["[[1,2],[3]]"])"));
    QTRY_COMPARE(view.days(), QStringList{"0"});
    const auto left = await(TrustedDevice::get(*window.app));
    QCOMPARE(left.size(), 1);
    QCOMPARE(left[0].id, QStringLiteral("300"));
  }

  // Renewing sends that one id and reloads the list.
  void renew() {
    putThree();
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    // Selected beforehand so that the last check can show that renewing drops the selection.
    view.rows()[2]->click();
    // Index 1 among the renew buttons is row 2 of the table, because row 0 has no end and so no
    // button.
    view.table->findChildren<QToolButton*>(QStringLiteral("renew"))[1]->click(); // the oldest
    QTRY_COMPARE(core.calls("main_renew_trusted_devices"), int64_t(1));
    QCOMPARE(core.lastArgs("main_renew_trusted_devices"), std::string(R"(["[[4]]"])"));
    QTRY_COMPARE(view.days(), (QStringList{"Forever", "2", "80"})); // 90 days from the real clock, seen 10 days on
    QVERIFY(!view.rows()[2]->isChecked());
  }

  // An empty list: nothing selectable, Delete stays off.
  void emptyList() {
    DialogWindow window;
    QVERIFY(window.start());
    tdt::TableView view = open(window);
    QVERIFY(view.table);
    QCOMPARE(view.rows().size(), 0);
    QVERIFY(!view.selectAll()->isChecked());
    // A click with no rows to select must not leave the box checked.
    view.selectAll()->click();
    QTRY_VERIFY(!view.selectAll()->isChecked());
    QVERIFY(!buttonNamed(window.top(), QStringLiteral("Delete"))->isEnabled());
  }

  // A bad record fails the load: a toast, no dialog.
  void badRecordOpensNothing() {
    DialogWindow window;
    QVERIFY(window.start());
    // The scripted answer reports success but its record lacks several fields, so the failure
    // comes from decoding and not from the call.
    core.scriptPosts("main_get_trusted_devices",
                     nlohmann::json::array({nlohmann::json::array({0, R"({"devices": [{"record_id": [1], "time": 1}]})"})}).dump());
    await(manageTrustedDeviceDialog(*window.app));
    QTRY_COMPARE(window.host.findChildren<QLabel*>(QStringLiteral("toast")).size(), 1);
    QVERIFY(!window.top());
  }

  // A stored "14" shows 90; choosing Forever stores "0" and calls back; a refused store is a toast
  // and still calls back.
  void expirationChooser() {
    DialogWindow window;
    QVERIFY(window.start());
    await(::core(*window.app).mainSetOption(QStringLiteral("trusted-device-expiration-days"), QStringLiteral("14")));
    int callbacks = 0;
    QWidget* row = trustedDeviceExpiration(*window.app, true, [&] { ++callbacks; });
    row->setParent(&window.host);
    auto* combo = row->findChild<ComboBox*>();
    QVERIFY(combo);
    QCOMPARE(combo->size(), QSize(140, 36));
    QCOMPARE(combo->currentText(), QStringLiteral("90"));
    QCOMPARE(row->findChild<QLabel*>()->text(), QStringLiteral("Trust duration (days)"));
    // Index 4 is Forever, the choice stored as "0".
    combo->choose(4);
    QTRY_COMPARE(callbacks, 1);
    QCOMPARE(::core(*window.app).mainGetOptionSync(QStringLiteral("trusted-device-expiration-days")), QStringLiteral("0"));
    QCOMPARE(combo->currentText(), translate(*window.app, QStringLiteral("Forever")));
    // Scripts a refusal for the next store, so choosing index 0 takes the error path.
    core.scriptPosts("main_set_option", nlohmann::json::array({nlohmann::json::array({1, "E", "refused", nullptr})}).dump());
    combo->choose(0);
    QTRY_COMPARE(callbacks, 2);
    // One toast in total: the successful store before it showed none.
    QCOMPARE(window.host.findChildren<QLabel*>(QStringLiteral("toast")).size(), 1);
    delete row;
    // Disabled: neither the wheel nor a pick changes it.
    QWidget* unlabelled = trustedDeviceExpiration(*window.app, false, [&] { ++callbacks; }, false);
    unlabelled->setParent(&window.host);
    QVERIFY(!unlabelled->findChild<QLabel*>());
    auto* fixed = unlabelled->findChild<ComboBox*>();
    QCOMPARE(fixed->focusPolicy(), Qt::NoFocus);
    const QString before = fixed->currentText();
    const QPointF centre = QRectF(fixed->rect()).center();
    // An angle delta of -120 is one notch of a common mouse wheel, turned towards the user.
    QWheelEvent wheel(centre, fixed->mapToGlobal(centre), QPoint(), QPoint(0, -120), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
    QApplication::sendEvent(fixed, &wheel);
    fixed->choose(1);
    settleFor(100); // the disabled box keeps its value and calls nothing back
    QCOMPARE(fixed->currentText(), before);
    // Still the two calls made by the first chooser, since both share this counter.
    QCOMPARE(callbacks, 2);
    delete unlabelled;
  }
};

BRISEN_TEST_MAIN(TestTrustedDevices)
#include "test_trusted_devices.moc"
