// The connection manager's permission board and its click check against the stand-in core: which
// toggles a client gets, fixed permissions, a tap's road to the core, the record it reads after a
// refresh, and clicks the remote side may have made.
#include "desktop/pages/server_page_board.h"
#include "models/cm_click_time.h"
#include "models/ffi.h"
#include "models/server_model.h"

#include "cm_parts_fixture.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "wait_until.h"

#include <QTest>
#include <QToolTip>
#include <QWindow>

#include <nlohmann/json.hpp>

#include <chrono>
#include <string>

using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

namespace {

// A moment of the wall clock the tests note clicks at.
constexpr int64_t kBoardClickMs = 1'800'000'000'000;

QStringList boardToggleNames(const PrivilegeBoard& board) {
  QStringList names;
  for (const PermissionToggle* t : PrivilegeBoard::TestAccess::toggles(board)) names << t->name();
  return names;
}

PermissionToggle* boardToggle(const PrivilegeBoard& board, const QString& name) {
  for (PermissionToggle* t : PrivilegeBoard::TestAccess::toggles(board))
    if (t->name() == name) return t;
  return nullptr;
}

} // namespace

class TestCmPrivilegeBoard : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<CmPartsWindow> w;

  Json cmLog() { return Json::parse(core.cmLog(), nullptr, false); }
  int switchCalls() {
    int n = 0;
    for (const Json& call : cmLog())
      if (call.value("op", std::string()) == "cm_switch_permission") ++n;
    return n;
  }
  std::unique_ptr<PrivilegeBoard> makeBoard(int64_t id) {
    auto board = std::make_unique<PrivilegeBoard>(*w->ffi, id);
    PrivilegeBoard::TestAccess::setWallClock(*board, [] { return kBoardClickMs; });
    board->resize(300, PrivilegeBoard::kHeight);
    board->show();
    return board;
  }
  // Runs the click check's wait: the core's answer to the check, then its 120 ms.
  bool passClickWindow() {
    if (!waitUntil([&] { return w->clock->activeTimers() == 1; })) return false;
    w->clock->advance(120ms);
    return true;
  }

private slots:
  void init() {
    core.reset();
    w = std::make_unique<CmPartsWindow>();
    QVERIFY(w->init());
    w->setLocalOption("allow-remote-cm-modification", "");
  }
  void cleanup() {
    if (w && w->ffi) w->setLocalOption("allow-remote-cm-modification", "");
    w.reset();
    core.reset();
  }

  void toggles_data() {
    QTest::addColumn<bool>("camera");
    QTest::addColumn<QString>("privacyImpls");
    QTest::addColumn<QStringList>("names");
    const QStringList remote{"keyboard", "clipboard", "audio", "file", "restart", "recording", "block_input"};
    QTest::newRow("remote desktop") << false << "[]" << remote;
    QTest::newRow("remote desktop with privacy modes")
        << false << R"([["privacy_mode_impl_mag", "Screen capture"]])" << (QStringList(remote) << "privacy_mode");
    QTest::newRow("camera") << true << "[]" << QStringList{"audio", "recording"};
    QTest::newRow("camera, privacy modes or not")
        << true << R"([["privacy_mode_impl_mag", "Screen capture"]])" << QStringList{"audio", "recording"};
  }
  void toggles() {
    QFETCH(bool, camera);
    QFETCH(QString, privacyImpls);
    QFETCH(QStringList, names);
    QVERIFY(core.setFact("privacy_mode_impls", privacyImpls.toStdString()));
    w->putClient(1, camera ? ClientType::camera : ClientType::remote);
    auto board = makeBoard(1);
    QCOMPARE(boardToggleNames(*board), names);
    QCOMPARE(board->height(), PrivilegeBoard::kHeight);
  }

  // The built-in option "N": states shown, granted ones dimmed, taps ignored even when clicks act at once.
  void fixedPermissions() {
    w->setLocalOption("allow-remote-cm-modification", "Y");
    auto client = w->putClient(1);
    client->keyboard = true;
    client->clipboard = false;
    core.scriptSync("main_get_buildin_option", R"(["N", true])");
    auto board = makeBoard(1);
    PermissionToggle* keyboard = boardToggle(*board, QStringLiteral("keyboard"));
    PermissionToggle* clipboard = boardToggle(*board, QStringLiteral("clipboard"));
    QVERIFY(keyboard && clipboard);
    QVERIFY(!keyboard->changeable());
    QCOMPARE(keyboard->tileColor(), QColor::fromRgba(qRgba(0x00, 0x71, 0xFF, 153)));
    QCOMPARE(clipboard->tileColor(), QColor::fromRgba(0xFF616161));
    QCOMPARE(keyboard->toolTip(), QStringLiteral("Enable keyboard/mouse: ON"));
    QTest::mouseClick(keyboard, Qt::LeftButton);
    QTest::mouseClick(clipboard, Qt::LeftButton);
    QCoreApplication::processEvents();
    QCOMPARE(switchCalls(), 0);
    QCOMPARE(core.calls("cm_check_click_time"), 0);
    QVERIFY(client->keyboard);
    QVERIFY(!client->clipboard);
  }

  // A tap on a granted toggle, then the click check: a local click switches it off, a click the
  // remote side made (the core's click within 120 ms) changes nothing.
  void tapGranted_data() {
    QTest::addColumn<int64_t>("coreClickMs");
    QTest::addColumn<bool>("switched");
    QTest::newRow("local click") << kBoardClickMs - 10'000 << true;
    QTest::newRow("remote click") << kBoardClickMs - 50 << false;
  }
  void tapGranted() {
    QFETCH(int64_t, coreClickMs);
    QFETCH(bool, switched);
    QVERIFY(core.setFact("click_time", std::to_string(coreClickMs)));
    auto client = w->putClient(1);
    client->keyboard = true;
    auto board = makeBoard(1);
    PermissionToggle* keyboard = boardToggle(*board, QStringLiteral("keyboard"));
    QVERIFY(keyboard && keyboard->changeable());
    QCOMPARE(keyboard->tileColor(), QColor::fromRgba(0xFF0071FF));
    QTest::mouseClick(keyboard, Qt::LeftButton);
    QVERIFY(passClickWindow());
    QVERIFY(waitUntil([&] { return w->clock->activeTimers() == 0 && core.calls("cm_get_click_time") == 1; }));
    if (switched) {
      QVERIFY(waitUntil([&] { return switchCalls() == 1; }));
      QVERIFY(cmLog().back() == Json::parse(R"({"op":"cm_switch_permission","id":1,"name":"keyboard","enabled":false})"));
    } else {
      QVERIFY(!waitUntil([&] { return switchCalls() > 0; }, 300));
    }
    keyboard = boardToggle(*board, QStringLiteral("keyboard"));
    QCOMPARE(keyboard->granted(), !switched);
    QCOMPARE(client->keyboard, !switched);
    QCOMPARE(keyboard->toolTip(), switched ? QStringLiteral("Enable keyboard/mouse: OFF") : QStringLiteral("Enable keyboard/mouse: ON"));
  }

  // A tile's state shows as soon as the pointer is on it, without the style's wait.
  void theStateShowsAtOnce() {
    auto client = w->putClient(1);
    client->keyboard = true;
    client->clipboard = false;
    auto board = makeBoard(1);
    QVERIFY(QTest::qWaitForWindowExposed(board.get()));
    for (const auto& [name, text] : {std::pair{"keyboard", "Enable keyboard/mouse: ON"}, {"clipboard", "Enable clipboard: OFF"}}) {
      PermissionToggle* tile = boardToggle(*board, QString::fromLatin1(name));
      QTest::mouseMove(board->windowHandle(), tile->mapTo(board.get(), tile->rect().center()));
      QVERIFY(QToolTip::isVisible());
      QCOMPARE(QToolTip::text(), QString::fromLatin1(text));
    }
    QToolTip::hideText();
  }

  // The core's refresh replaces the client's record: the board shows and writes the new one.
  void readsTheCurrentRecord() {
    w->setLocalOption("allow-remote-cm-modification", "Y");
    auto first = w->putClient(1);
    first->keyboard = true;
    auto board = makeBoard(1);
    auto refreshed = w->putClient(1);
    refreshed->keyboard = false;
    emit w->ffi->serverModel().changed();
    PermissionToggle* keyboard = boardToggle(*board, QStringLiteral("keyboard"));
    QVERIFY(keyboard);
    QCOMPARE(keyboard->toolTip(), QStringLiteral("Enable keyboard/mouse: OFF"));
    QTest::mouseClick(keyboard, Qt::LeftButton);
    QVERIFY(waitUntil([&] { return switchCalls() == 1; }));
    QVERIFY(cmLog().back() == Json::parse(R"({"op":"cm_switch_permission","id":1,"name":"keyboard","enabled":true})"));
    QVERIFY(refreshed->keyboard);
    QCOMPARE(boardToggle(*board, QStringLiteral("keyboard"))->toolTip(), QStringLiteral("Enable keyboard/mouse: ON"));
  }

  // The click check alone: the core's click 120 ms before the local one or later is the remote
  // side's; with remote changes allowed the action runs at once, without asking the core.
  void clickCheck_data() {
    QTest::addColumn<QString>("allowRemote");
    QTest::addColumn<int64_t>("coreClickMs");
    QTest::addColumn<bool>("ran");
    QTest::newRow("core click at T-120") << "" << kBoardClickMs - 120 << false;
    QTest::newRow("core click at T-121") << "" << kBoardClickMs - 121 << true;
    QTest::newRow("remote changes allowed") << "Y" << kBoardClickMs << true;
  }
  void clickCheck() {
    QFETCH(QString, allowRemote);
    QFETCH(int64_t, coreClickMs);
    QFETCH(bool, ran);
    w->setLocalOption("allow-remote-cm-modification", allowRemote.toLatin1().constData());
    QVERIFY(core.setFact("click_time", std::to_string(coreClickMs)));
    int runs = 0;
    auto settled = settle(checkClickTime(*w->ffi, 1, [&] { ++runs; }, [] { return kBoardClickMs; }));
    if (allowRemote == QLatin1String("Y")) {
      // At once: no await, no timer, no call to the core.
      QVERIFY(settled->done);
      QCOMPARE(runs, 1);
      QCOMPARE(w->clock->activeTimers(), 0);
      QCOMPARE(core.calls("cm_check_click_time"), 0);
      return;
    }
    QVERIFY(waitUntil([&] { return w->clock->activeTimers() == 1; }));
    QCOMPARE(core.calls("cm_check_click_time"), 1);
    QVERIFY(cmLog().back() == Json::parse(R"({"op":"cm_check_click_time","id":1})"));
    w->clock->advance(119ms);
    QCOMPARE(core.calls("cm_get_click_time"), 0);
    w->clock->advance(1ms);
    QVERIFY(waitUntil([&] { return settled->done; }));
    QVERIFY(!settled->error);
    QCOMPARE(*settled->value, ran);
    QCOMPARE(runs, ran ? 1 : 0);
    QCOMPARE(core.calls("cm_get_click_time"), 1);
  }
};

BRISEN_TEST_MAIN(TestCmPrivilegeBoard)
#include "test_cm_privilege_board.moc"
