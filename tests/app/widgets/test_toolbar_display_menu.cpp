// The display menu and the entries it is built from: the codec choice from the peer's alternatives,
// the resolutions submenu (scaled displays, custom sizes, the local main display) and the menu's
// sections over a session with a demo Windows peer, down to what reaches the stand-in core.
#include "context/shared_state.h"
#include "widgets/toolbar.h"
#include "widgets/toolbar_display.h"
#include "desktop/widgets/animated_height_box.h"
#include "desktop/widgets/remote_toolbar_display_menu.h"
#include "desktop/widgets/remote_toolbar_kit.h"
#include "desktop/widgets/remote_toolbar_scale.h"
#include "generated_bridge/tavrisol_impl.h"
#include "models/ffi.h"
#include "models/shortcut_model.h"
#include "models/ffi_model.h"
#include "models/peer_info.h"
#include "models/quality_monitor_model.h"
#include "context/state_global.h"

#include "tests/app/models/session_fixture.h"
#include "test_main.h"

#include <QChildEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMenu>
#include <QRegularExpression>
#include <QTest>

#include <memory>
#include <vector>

using remote_toolbar::AnimatedHeightBox;
using remote_toolbar::DisplayMenu;
using remote_toolbar::MenuEntry;
using remote_toolbar::ResolutionsMenu;
using remote_toolbar::ScreenAdjustor;

namespace {

const char* kDisplayMenuPeer = "700800970";

std::string displayMenuPeerJson() {
  return "{\"id\": \"" + std::string(kDisplayMenuPeer) + "\", \"version\": \"1.4.2\", \"platform\": \"Windows\", "
         "\"frame_interval_ms\": 100, \"displays\": [{\"x\": 0, \"y\": 0, \"width\": 64, \"height\": 48, "
         "\"resolutions\": [[1920, 1080], [1024, 576], [64, 48]]}]}";
}

// What an entry shows: its label, "-" for a divider, "[widget]" for a row of its own.
QString displayMenuLabel(const MenuEntry& entry) {
  return std::visit(
      [](const auto& e) -> QString {
        using E = std::decay_t<decltype(e)>;
        if constexpr (std::is_same_v<E, remote_toolbar::MenuDivider>) return QStringLiteral("-");
        else if constexpr (std::is_same_v<E, remote_toolbar::MenuWidget>) return QStringLiteral("[widget]");
        else return e.child.text;
      },
      entry);
}
QStringList displayMenuLabels(const std::vector<MenuEntry>& entries) {
  QStringList out;
  for (const auto& e : entries) out << displayMenuLabel(e);
  return out;
}
QStringList recordLabels(const std::vector<TRadioMenu<QString>>& records) {
  QStringList out;
  for (const auto& r : records) out << r.child.text;
  return out;
}
const remote_toolbar::SubmenuButton* findSubmenu(const std::vector<MenuEntry>& entries, const QString& label) {
  for (const auto& e : entries)
    if (const auto* sub = std::get_if<remote_toolbar::SubmenuButton>(&e); sub && sub->child.text == label) return sub;
  return nullptr;
}

QString codecAnswer(const QString& text) {
  return QString::fromStdString(nlohmann::json::array({nlohmann::json::array({0, text.toStdString()})}).dump());
}

// Each height box as it is built into a menu, before any step of its motion: whether it holds the
// custom-scale controls, whether it moves, and its first height. Seen then, not by watching frames,
// which a loaded machine may skip.
class HeightBoxBuilds : public QObject {
public:
  struct Build {
    bool controls = false;
    bool animating = false;
    int height = 0;
  };
  HeightBoxBuilds() { qApp->installEventFilter(this); }
  ~HeightBoxBuilds() override { qApp->removeEventFilter(this); }
  std::vector<Build> builds;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::ChildAdded) return false;
    const auto* box = qobject_cast<AnimatedHeightBox*>(static_cast<QChildEvent*>(event)->child());
    if (box && watched->isWidgetType())
      builds.push_back({box->findChild<remote_toolbar::CustomScaleControls*>() != nullptr, remote_toolbar::AnimatedHeightBox::TestAccess::isAnimating(*box), box->height()});
    return false;
  }
};

// Shows the menu's button, opens its menu and waits until every section is in and the menu shows.
bool openLoadedMenu(DisplayMenu& menu) {
  menu.show();
  DisplayMenu::TestAccess::openMenu(menu);
  QMenu* top = DisplayMenu::TestAccess::button(menu)->menu();
  return top && waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu); }) && QTest::qWaitForWindowExposed(top);
}

// A look at a widget when BRISEN_SHOTS names a folder (run under Xvfb with QT_QPA_PLATFORM=xcb).
void saveShot(QWidget& widget, const char* name) {
  if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
    widget.grab().save(qEnvironmentVariable("BRISEN_SHOTS") + QLatin1Char('/') + QLatin1String(name) + QStringLiteral(".png"));
}

} // namespace

class TestToolbarDisplayMenu : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;
  std::unique_ptr<FFI> ffi;

  QString peerId() const { return QString::fromLatin1(kDisplayMenuPeer); }
  PeerInfo& pi() { return ffi->ffiModel().peerInfo(); }
  std::vector<nlohmann::json> resolutionChanges() { return f->peers.logged(ffi->sessionId, "session_change_resolution"); }
  void setViewStyle(const char* style) { await(f->bridge().sessionSetViewStyle(ffi->sessionId, QString::fromLatin1(style))); }
  // One display of the peer as the session keeps it.
  void setDisplay(int width, int height, double scale, int originalWidth, int originalHeight,
                  std::vector<Resolution> resolutions) {
    PeerDisplay d;
    d.width = width;
    d.height = height;
    d.scale = scale;
    d.originalWidth = originalWidth;
    d.originalHeight = originalHeight;
    pi().displays.set({d});
    pi().displayCount.set(1);
    pi().currentDisplay = 0;
    pi().resolutions = std::move(resolutions);
  }

  // The toggles' situation: "version=", "platform=", "displays=" (that many), "current=" (display),
  // "viewOnly", "codec=" (the quality monitor's), "fileClipboard" (this build has one),
  // "additions=" (the peer's platform additions, JSON), "on=" (a session toggle option turned on),
  // "locked" (the cursor switch locked). The rest as the demo peer: Windows, 1.4.2, one display.
  bool applyToggleSetup(const QStringList& setup) {
    pi().platformAdditions() = nlohmann::ordered_json::object();
    // The peer's session options outlive its sessions: each row starts from all off.
    for (const char* option : {"show-remote-cursor", "follow-remote-cursor", "disable-clipboard", "i444"})
      if (toggleOption(option)) await(f->bridge().sessionToggleOption(ffi->sessionId, QString::fromLatin1(option)));
    for (const QString& item : setup) {
      const QString key = item.section(QLatin1Char('='), 0, 0);
      const QString value = item.section(QLatin1Char('='), 1);
      if (key == QLatin1String("version")) {
        pi().version = value;
      } else if (key == QLatin1String("platform")) {
        pi().platform = value;
      } else if (key == QLatin1String("displays")) {
        pi().displays.set(std::vector<PeerDisplay>(size_t(value.toInt())));
        pi().displayCount.set(value.toInt());
      } else if (key == QLatin1String("current")) {
        pi().currentDisplay = value.toInt();
      } else if (key == QLatin1String("viewOnly")) {
        ffi->ffiModel().viewOnly = true;
      } else if (key == QLatin1String("codec")) {
        QualityMonitorData data = ffi->qualityMonitorModel().data();
        data.codecFormat = value;
        ffi->qualityMonitorModel().data.set(data);
      } else if (key == QLatin1String("additions")) {
        pi().platformAdditions() = nlohmann::ordered_json::parse(value.toStdString());
      } else if (key == QLatin1String("on")) {
        if (!toggleOption(value.toLatin1().constData())) await(f->bridge().sessionToggleOption(ffi->sessionId, value));
        if (!toggleOption(value.toLatin1().constData())) return false;
      } else if (key == QLatin1String("locked")) {
        cursorLock().set(true);
      } else if (key != QLatin1String("fileClipboard")) {
        return false;
      }
    }
    // As the page does at its start.
    showCursor().set(toggleOption("show-remote-cursor"));
    return true;
  }
  bool toggleOption(const char* option) {
    return f->bridge().sessionGetToggleOptionSync(ffi->sessionId, QString::fromLatin1(option));
  }
  Rx<bool>& showCursor() { return ShowRemoteCursorState::find(f->app().container(), peerId()); }
  Rx<bool>& cursorLock() { return ShowRemoteCursorLockState::find(f->app().container(), peerId()); }
  static QStringList cursorToggleLabels() {
    return {"Show remote cursor", "Follow remote cursor", "Follow remote window focus", "Zoom cursor"};
  }
  static const TToggleMenu* findToggle(const std::vector<TToggleMenu>& entries, const QString& label) {
    for (const auto& e : entries)
      if (e.child.text == label) return &e;
    return nullptr;
  }

private slots:
  void init() {
    // The slide's arithmetic starts no session.
    if (QTest::currentTestFunction() == QLatin1String("customControlsHeight")) return;
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({displayMenuPeerJson()}));
    initSharedStates(f->app().container(), peerId());
    ffi = f->connect(kDisplayMenuPeer, SessionFixture::Ready::frameAndPeerInfo,
                     [](FFI& s) { return s.ffiModel().peerInfo().resolutions.size() == 3; });
    QVERIFY(ffi);
    f->app().stateGlobal().resetLastResolutionGroupValues(peerId());
  }
  void cleanup() {
    if (!f) return;
    ffi.reset();
    removeSharedStates(f->app().container(), peerId());
    f.reset();
    core.reset();
  }

  // ---- codecs

  void codecs_data() {
    QTest::addColumn<QString>("alternatives");
    QTest::addColumn<QString>("preference");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<bool>("error");
    const QString allFalse = QStringLiteral(R"({"vp8":false,"av1":false,"h264":false,"h265":false})");
    QTest::newRow("four false flags") << allFalse << "" << "" << QStringList{} << false;
    QTest::newRow("av1 alone") << R"({"av1":true})" << "" << "" << QStringList{"Auto", "VP9", "AV1"} << false;
    QTest::newRow("all of them") << R"({"vp8":true,"av1":true,"h264":true,"h265":true})" << "vp9" << ""
                                 << QStringList{"Auto", "VP8", "VP9", "AV1", "H264", "H265"} << false;
    QTest::newRow("auto names the codec in use") << R"({"h264":true})" << "auto" << "H264"
                                                 << QStringList{"Auto (H264)", "VP9", "H264"} << false;
    QTest::newRow("auto before a codec is reported") << R"({"h264":true})" << "auto" << ""
                                                     << QStringList{"Auto", "VP9", "H264"} << false;
    QTest::newRow("bad JSON") << "{" << "" << "" << QStringList{} << true;
    QTest::newRow("a flag that is no bool") << R"({"vp8":true,"av1":"yes"})" << "" << "" << QStringList{} << true;
    QTest::newRow("not a map") << "[true]" << "" << "" << QStringList{} << true;
  }
  void codecs() {
    QFETCH(QString, alternatives);
    QFETCH(QString, preference);
    QFETCH(QString, reported);
    QFETCH(QStringList, labels);
    QFETCH(bool, error);
    await(f->bridge().sessionPeerOption(ffi->sessionId, QStringLiteral("codec-preference"), preference));
    QualityMonitorData data = ffi->qualityMonitorModel().data();
    data.codecFormat = reported.isEmpty() ? std::nullopt : std::optional<QString>(reported);
    ffi->qualityMonitorModel().data.set(data);
    // A handler left from before must go when the list has no such entry.
    ffi->shortcutModel().registerAction(QStringLiteral("codec_vp9"), std::function<void()>([] {}));
    core.scriptPosts("session_alternative_codecs", codecAnswer(alternatives).toStdString());
    if (error) QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Show Codec Preference err=")));
    const auto records = await(toolbarCodec(*ffi));
    QCOMPARE(recordLabels(records), labels);
    QCOMPARE(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("codec_vp9")), !labels.isEmpty());
    QCOMPARE(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), QStringLiteral("codec_av1")), labels.contains(QStringLiteral("AV1")));
    // An unset preference reads as what a session starts with: "auto" is marked.
    const QString marked = preference.isEmpty() ? QStringLiteral("auto") : preference;
    for (const auto& r : records) QCOMPARE(r.groupValue, marked);
  }

  void choosingCodecStoresAndApplies() {
    core.scriptPosts("session_alternative_codecs", codecAnswer(QStringLiteral(R"({"av1":true})")).toStdString());
    const auto records = await(toolbarCodec(*ffi));
    QCOMPARE(records.size(), size_t(3));
    const int64_t before = core.calls("session_change_prefer_codec");
    records[2].onChanged(QStringLiteral("av1"));
    QVERIFY(f->waitCalls("session_change_prefer_codec", before + 1));
    QCOMPARE(await(f->bridge().sessionGetOption(ffi->sessionId, QStringLiteral("codec-preference"))),
             std::optional<QString>(QStringLiteral("av1")));
    records[0].onChanged(std::nullopt); // nothing asked: nothing sent
    core.waitIdle();
    QTest::qWait(30); // no change of codec follows
    QCOMPARE(core.calls("session_change_prefer_codec"), before + 1);
  }

  // ---- cursor and display toggles

  // One entry of the cursor or display toggles after the menu was opened twice (with the row's step
  // between the two): "absent", or its value and whether it can be used. An entry that cannot be used
  // leaves its shortcut without a handler.
  void toggleEntries_data() {
    QTest::addColumn<QStringList>("setup"); // see applyToggleSetup
    QTest::addColumn<QString>("step"); // "" or "follow": the user flips "Follow remote cursor"
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("shown");
    const QString show = QStringLiteral("Show remote cursor");
    const QString follow = QStringLiteral("Follow remote cursor");
    const QString clipboard = QStringLiteral("Disable clipboard");
    const QString files = QStringLiteral("Enable file copy and paste");
    const QString trueColor = QStringLiteral("True color (4:4:4)");
    const QString fileAdditions = QStringLiteral(R"(additions={"has_file_clipboard":true})");
    // The remote cursor.
    QTest::newRow("all displays shown: no following, the lock released")
        << QStringList{"displays=2", "current=-1", "locked", "on=follow-remote-cursor"} << "" << show << "off";
    QTest::newRow("all displays shown: following left out")
        << QStringList{"displays=2", "current=-1", "on=follow-remote-cursor"} << "" << follow << "absent";
    QTest::newRow("following kept on while the cursor is hidden: shown and locked")
        << QStringList{"displays=2", "on=follow-remote-cursor"} << "" << show << "on, disabled";
    QTest::newRow("following turned on while the cursor is hidden: shown and locked")
        << QStringList{"displays=2"} << "follow" << show << "on, disabled";
    QTest::newRow("following turned on") << QStringList{"displays=2"} << "follow" << follow << "on";
    QTest::newRow("following turned off: unlocked, the cursor stays")
        << QStringList{"displays=2", "on=follow-remote-cursor", "on=show-remote-cursor"} << "follow" << show << "on";
    QTest::newRow("view only: the cursor switch disabled") << QStringList{"viewOnly"} << "" << show << "off, disabled";
    QTest::newRow("one display: no following") << QStringList{"displays=1"} << "" << follow << "absent";
    QTest::newRow("a peer before 1.2.4: no following") << QStringList{"displays=2", "version=1.2.3"} << "" << follow << "absent";
    QTest::newRow("a Wayland peer: no cursor switch") << QStringList{R"(additions={"is_wayland":true})"} << "" << show << "absent";
    // The clipboard.
    QTest::newRow("view only: clipboard shown disabled, and on") << QStringList{"viewOnly"} << "" << clipboard << "on, disabled";
    QTest::newRow("clipboard on") << QStringList{"on=disable-clipboard"} << "" << clipboard << "on";
    QTest::newRow("clipboard off") << QStringList{} << "" << clipboard << "off";
    // Copying files: an older Windows peer, or a newer peer offering it to a build that has it.
    QTest::newRow("files: newer peer and build") << QStringList{"fileClipboard", fileAdditions} << "" << files << "off";
    QTest::newRow("files: the build lacks it") << QStringList{fileAdditions} << "" << files << "absent";
    QTest::newRow("files: the peer does not offer it") << QStringList{"fileClipboard", "additions={}"} << "" << files << "absent";
    QTest::newRow("files: older Windows peer") << QStringList{"version=1.2.3"} << "" << files << "off";
    QTest::newRow("files: older Linux peer") << QStringList{"version=1.2.3", "platform=Linux"} << "" << files << "absent";
    QTest::newRow("files: view only") << QStringList{"viewOnly", "fileClipboard", fileAdditions} << "" << files << "off, disabled";
    // True colour, with the codec in use.
    QTest::newRow("true color: AV1") << QStringList{"codec=AV1", "on=i444"} << "" << trueColor << "on";
    QTest::newRow("true color: VP9") << QStringList{"codec=VP9"} << "" << trueColor << "off";
    QTest::newRow("true color: H264") << QStringList{"codec=H264"} << "" << trueColor << "absent";
    QTest::newRow("true color: no codec yet") << QStringList{} << "" << trueColor << "absent";
    QTest::newRow("true color: a peer before 1.2.4") << QStringList{"codec=AV1", "version=1.2.3"} << "" << trueColor << "absent";
  }
  void toggleEntries() {
    QFETCH(QStringList, setup);
    QFETCH(QString, step);
    QFETCH(QString, label);
    QFETCH(QString, shown);
    QVERIFY(applyToggleSetup(setup));
    const bool cursor = cursorToggleLabels().contains(label);
    const bool fileClipboard = setup.contains(QStringLiteral("fileClipboard"));
    const auto build = [&] {
      if (fileClipboard) core.scriptSync("main_has_file_clipboard", "[true, true]");
      return await(cursor ? toolbarCursor(peerId(), *ffi) : toolbarDisplayToggle(peerId(), *ffi));
    };
    std::vector<TToggleMenu> entries = build();
    if (step == QLatin1String("follow")) {
      const TToggleMenu* entry = findToggle(entries, QStringLiteral("Follow remote cursor"));
      QVERIFY(entry);
      const bool showWasOn = toggleOption("show-remote-cursor");
      const int64_t toggles = core.calls("session_toggle_option");
      entry->onChanged(!entry->value);
      // The follow option flips; a hidden cursor is then shown too.
      QTRY_COMPARE(core.calls("session_toggle_option"), toggles + (showWasOn ? 1 : 2));
      QTRY_COMPARE(cursorLock()(), !entry->value);
      // Either way the cursor ends up shown: the core may count the second toggle before it applies it.
      QTRY_VERIFY(toggleOption("show-remote-cursor"));
      QTRY_COMPARE(showCursor()(), toggleOption("show-remote-cursor"));
    }
    entries = build();
    const TToggleMenu* entry = findToggle(entries, label);
    if (shown == QLatin1String("absent")) {
      QVERIFY(!entry);
      return;
    }
    QVERIFY(entry);
    const bool enabled = bool(entry->onChanged);
    QCOMPARE(QStringLiteral("%1%2").arg(entry->value ? "on" : "off", enabled ? "" : ", disabled"), shown);
    QVERIFY(!entry->actionId.isEmpty());
    QCOMPARE(ShortcutModel::TestAccess::hasHandler(ffi->shortcutModel(), entry->actionId), enabled);
  }

  // ---- resolutions
  // ---- resolutions

  void scaledDisplaySelectsItsSize() {
    ScreenAdjustor adjustor(*ffi, {});
    ResolutionsMenu menu(f->app(), peerId(), *ffi, adjustor);
    setDisplay(3840, 2160, 2, 1920, 1080, {{3840, 2160}, {1920, 1080}});
    const auto entries = menu.entries();
    const auto* sub = findSubmenu(entries, QStringLiteral("Resolution"));
    QVERIFY(sub);
    QCOMPARE(displayMenuLabels(sub->menuChildren), (QStringList{"3840x2160", "1920x1080"}));
    QCOMPARE(remote_toolbar::ResolutionsMenu::TestAccess::groupValue(menu), QStringLiteral("1920x1080"));
    const auto* selected = std::get_if<remote_toolbar::RdoMenuButton>(&sub->menuChildren[1]);
    QVERIFY(selected && selected->value == selected->groupValue);
    // The size already shown sends nothing; another size is asked for.
    const size_t before = resolutionChanges().size();
    selected->onChanged(selected->value);
    core.waitIdle();
    QTest::qWait(30); // no change of resolution follows
    QCOMPARE(resolutionChanges().size(), before);
    QCOMPARE(f->app().stateGlobal().getLastResolutionGroupValue(peerId(), 0), std::optional<QString>(QStringLiteral("1920x1080")));
  }

  void noSubmenu_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<bool>("keyboard");
    QTest::addColumn<int>("resolutions");
    QTest::addColumn<bool>("isVirtual");
    QTest::addColumn<bool>("shown");
    QTest::newRow("two resolutions") << 0 << true << 2 << false << true;
    QTest::newRow("all displays shown") << -1 << true << 2 << false << false;
    QTest::newRow("no keyboard permission") << 0 << false << 2 << false << false;
    QTest::newRow("one resolution, physical") << 0 << true << 1 << false << false;
    QTest::newRow("one resolution, virtual") << 0 << true << 1 << true << true;
  }
  void noSubmenu() {
    QFETCH(int, current);
    QFETCH(bool, keyboard);
    QFETCH(int, resolutions);
    QFETCH(bool, isVirtual);
    QFETCH(bool, shown);
    ScreenAdjustor adjustor(*ffi, {});
    ResolutionsMenu menu(f->app(), peerId(), *ffi, adjustor);
    std::vector<Resolution> list{{1920, 1080}, {1024, 576}};
    list.resize(size_t(resolutions));
    setDisplay(1920, 1080, 1, isVirtual ? 0 : 1920, isVirtual ? 0 : 1080, list);
    pi().currentDisplay = current;
    ffi->ffiModel().setPermissions({{QStringLiteral("keyboard"), keyboard}});
    const auto entries = menu.entries();
    QCOMPARE(!entries.empty(), shown);
    if (shown && isVirtual) {
      const auto* sub = findSubmenu(entries, QStringLiteral("Resolution"));
      QVERIFY(sub);
      QVERIFY(std::holds_alternative<remote_toolbar::RdoMenuButton>(sub->menuChildren[0]));
      QCOMPARE(std::get<remote_toolbar::RdoMenuButton>(sub->menuChildren[0]).value, QStringLiteral("custom"));
      QCOMPARE(displayMenuLabel(sub->menuChildren[1]), QStringLiteral("-"));
    }
  }

  void originalEntry_data() {
    QTest::addColumn<bool>("announced");
    QTest::addColumn<QStringList>("labels");
    QTest::newRow("original size announced") << true
                                             << QStringList{"Original resolution 2560x1440", "-", "2560x1440", "1920x1080"};
    QTest::newRow("original size not announced") << false << QStringList{"-", "1920x1080", "1280x720"};
  }
  void originalEntry() {
    QFETCH(bool, announced);
    QFETCH(QStringList, labels);
    ScreenAdjustor adjustor(*ffi, {});
    ResolutionsMenu menu(f->app(), peerId(), *ffi, adjustor);
    std::vector<Resolution> list = announced ? std::vector<Resolution>{{2560, 1440}, {1920, 1080}}
                                             : std::vector<Resolution>{{1920, 1080}, {1280, 720}};
    setDisplay(1920, 1080, 1, 2560, 1440, list);
    const auto entries = menu.entries();
    const auto* sub = findSubmenu(entries, QStringLiteral("Resolution"));
    QVERIFY(sub);
    QCOMPARE(displayMenuLabels(sub->menuChildren), labels);
  }

  // A zero or empty custom side is no size: nothing reaches the peer.
  void customSizes_data() {
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<bool>("sent");
    QTest::newRow("a size") << "1024" << "576" << true;
    QTest::newRow("empty width") << "" << "576" << false;
    QTest::newRow("zero width") << "0" << "576" << false;
    QTest::newRow("zero height") << "1024" << "0" << false;
    QTest::newRow("the size shown") << "1920" << "1080" << false;
  }
  void customSizes() {
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(bool, sent);
    ScreenAdjustor adjustor(*ffi, {});
    ResolutionsMenu menu(f->app(), peerId(), *ffi, adjustor);
    setDisplay(1920, 1080, 1, 0, 0, {{1920, 1080}});
    QCOMPARE(menu.entries().size(), size_t(1));
    QCOMPARE(menu.customWidth(), QStringLiteral("1920")); // the fields start with the size shown
    ResolutionsMenu::TestAccess::setCustomSize(menu, width, height);
    const size_t before = resolutionChanges().size();
    menu.onChanged(QStringLiteral("custom"));
    if (sent) QVERIFY(waitUntil([&] { return resolutionChanges().size() == before + 1; }));
    core.waitIdle();
    QTest::qWait(30); // no (further) change of resolution follows
    QCOMPARE(resolutionChanges().size(), before + (sent ? 1 : 0));
    if (sent) {
      const auto last = resolutionChanges().back();
      QCOMPARE(last.value("width", 0), 1024);
      QCOMPARE(last.value("height", 0), 576);
    }
    // "custom" stays chosen for this display, also when nothing was sent.
    menu.entries();
    QCOMPARE(remote_toolbar::ResolutionsMenu::TestAccess::groupValue(menu), QStringLiteral("custom"));
  }

  void localResolution_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("log");
    QTest::newRow("a display") << R"({"w":1024,"h":576})" << "1024x576" << "";
    QTest::newRow("no display") << "" << "none" << "";
    QTest::newRow("without a height") << R"({"w":1024})" << "none" << "";
    QTest::newRow("bad JSON") << "{" << "none" << "^Failed to decode \\{, ";
  }
  void localResolution() {
    QFETCH(QString, answer);
    QFETCH(QString, local);
    QFETCH(QString, log);
    f->peers.setMainDisplay(answer.toStdString());
    ScreenAdjustor adjustor(*ffi, {});
    ResolutionsMenu menu(f->app(), peerId(), *ffi, adjustor);
    if (!log.isEmpty()) QTest::ignoreMessage(QtDebugMsg, QRegularExpression(log));
    menu.readLocalResolution();
    const auto l = remote_toolbar::ResolutionsMenu::TestAccess::localResolution(menu);
    QCOMPARE(l ? remote_toolbar::resolutionText(l->first, l->second) : QStringLiteral("none"), local);
    // Fitting to the local display is offered when the peer offers that size and shows another.
    setDisplay(1920, 1080, 1, 1920, 1080, {{1920, 1080}, {1024, 576}});
    const auto entries = menu.entries();
    const auto* sub = findSubmenu(entries, QStringLiteral("Resolution"));
    QVERIFY(sub);
    const bool fit = displayMenuLabel(sub->menuChildren[0]).startsWith(QLatin1String("Fit the local resolution"));
    QCOMPARE(fit, l.has_value());
    if (!fit) return;
    QCOMPARE(displayMenuLabel(sub->menuChildren[0]), QStringLiteral("Fit the local resolution 1024x576"));
    std::get<remote_toolbar::MenuButton>(sub->menuChildren[0]).onPressed();
    QVERIFY(waitUntil([&] { return !resolutionChanges().empty(); }));
  }

  // ---- the menu

  void sections_data() {
    QTest::addColumn<QString>("viewStyle");
    QTest::addColumn<bool>("scrollShown");
    QTest::newRow("adaptive") << "adaptive" << false;
    QTest::newRow("original") << "original" << true;
    QTest::newRow("custom") << "custom" << true;
  }
  void sections() {
    QFETCH(QString, viewStyle);
    QFETCH(bool, scrollShown);
    setViewStyle(viewStyle.toLatin1().constData());
    DisplayMenu menu(f->app(), peerId(), *ffi, [](bool) {});
    DisplayMenu::TestAccess::openMenu(menu);
    QVERIFY(waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu); }));
    const auto entries = DisplayMenu::TestAccess::menuChildren(menu);
    const QStringList labels = displayMenuLabels(entries);
    QVERIFY2(labels.mid(0, 3) == (QStringList{"Scale original", "Scale adaptive", "Scale custom"}), qPrintable(labels.join('|')));
    QCOMPARE(labels.contains(QStringLiteral("ScrollAuto")), scrollShown);
    QVERIFY(labels.contains(QStringLiteral("Image Quality")));
    QVERIFY(labels.contains(QStringLiteral("Codec"))); // the demo peer offers VP8 and AV1
    QVERIFY(labels.contains(QStringLiteral("Resolution")));
    QVERIFY(labels.contains(QStringLiteral("Show quality monitor")));
    // The custom-scale controls show while "custom" is the view style.
    QCOMPARE(labels.contains(QStringLiteral("[widget]")), viewStyle == QLatin1String("custom"));
    // The image of the demo peer fits the view: the scroll styles are there but cannot be chosen.
    for (const auto& e : entries)
      if (const auto* r = std::get_if<remote_toolbar::RdoMenuButton>(&e); r && r->value == QLatin1String("scrollauto"))
        QVERIFY(!r->onChanged);
    // "Scale custom" keeps the menu open unless it is the style already.
    const auto* custom = std::get_if<remote_toolbar::RdoMenuButton>(&entries[2]);
    QVERIFY(custom);
    QCOMPARE(custom->closeOnActivate, viewStyle == QLatin1String("custom"));
  }

  // The menu is loaded before it first opens and shows every section as it opens, rather than
  // growing under the pointer as the answers come in; the load an opening starts changes it at
  // most once, when all its answers are in.
  void theFirstOpeningShowsEverySection() {
    setViewStyle("original"); // the scroll styles are offered
    DisplayMenu menu(f->app(), peerId(), *ffi, [](bool) {});
    menu.show();
    QVERIFY(waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu); }));
    const QStringList loaded = displayMenuLabels(DisplayMenu::TestAccess::menuChildren(menu));
    QVERIFY2(loaded.contains(QStringLiteral("ScrollAuto")) && loaded.contains(QStringLiteral("Codec")), qPrintable(loaded.join('|')));
    DisplayMenu::TestAccess::openMenu(menu);
    QMenu* top = DisplayMenu::TestAccess::button(menu)->menu();
    QVERIFY(top);
    QCOMPARE(displayMenuLabels(DisplayMenu::TestAccess::menuChildren(menu)), loaded); // as it opens
    QVERIFY(QTest::qWaitForWindowExposed(top));
    const int height = top->height();
    QVERIFY(waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu); }));
    QCOMPARE(displayMenuLabels(DisplayMenu::TestAccess::menuChildren(menu)), loaded);
    QCoreApplication::sendPostedEvents(); // the menu's rebuild with the answers, and its layout
    QCOMPARE(top->height(), height);
    top->close();
  }

  // The custom-scale controls' row: ease-out while it opens (ahead of a straight line), ease-in while it
  // closes (slow at first), ending at the full height or at nothing.
  void customControlsHeight_data() {
    QTest::addColumn<double>("progress");
    QTest::addColumn<bool>("expanding");
    QTest::addColumn<int>("minHeight");
    QTest::addColumn<int>("maxHeight");
    QTest::newRow("opening, start") << 0.0 << true << 0 << 0;
    QTest::newRow("opening, half way") << 0.5 << true << 51 << 99;
    QTest::newRow("opening, end") << 1.0 << true << 100 << 100;
    QTest::newRow("closing, start") << 0.0 << false << 100 << 100;
    QTest::newRow("closing, half way") << 0.5 << false << 51 << 99;
    QTest::newRow("closing, end") << 1.0 << false << 0 << 0;
    QTest::newRow("past the end") << 1.5 << true << 100 << 100;
  }
  void customControlsHeight() {
    QFETCH(double, progress);
    QFETCH(bool, expanding);
    QFETCH(int, minHeight);
    QFETCH(int, maxHeight);
    const int h = AnimatedHeightBox::heightAt(progress, 100, expanding);
    QVERIFY2(h >= minHeight && h <= maxHeight, qPrintable(QString::number(h)));
  }

  // Choosing "Scale custom" in the open menu slides the controls in over about 220 ms, the menu
  // growing with them; another style while the menu is open slides them out; a menu opened on
  // "custom" shows them at once.
  void customControlsSlideWhileTheMenuIsOpen() {
    setViewStyle("adaptive");
    DisplayMenu menu(f->app(), peerId(), *ffi, [](bool) {});
    QVERIFY(openLoadedMenu(menu));
    QMenu* top = DisplayMenu::TestAccess::button(menu)->menu();
    // The last section's rebuild is queued behind it.
    QCoreApplication::sendPostedEvents();
    QVERIFY(top->findChildren<AnimatedHeightBox*>().isEmpty());
    const int closedHeight = top->height();

    const auto choose = [&](const char* value) {
      const auto entries = DisplayMenu::TestAccess::menuChildren(menu);
      for (const auto& e : entries)
        if (const auto* r = std::get_if<remote_toolbar::RdoMenuButton>(&e); r && r->value == QLatin1String(value)) {
          QVERIFY(r->onChanged);
          r->onChanged(QString::fromLatin1(value));
          return;
        }
      QFAIL(value);
    };
    const auto box = [&]() -> AnimatedHeightBox* {
      const auto boxes = top->findChildren<AnimatedHeightBox*>();
      for (AnimatedHeightBox* b : boxes)
        if (b->isVisible()) return b;
      return nullptr;
    };

    HeightBoxBuilds built;
    choose("custom");
    QElapsedTimer clock;
    clock.start();
    int full = 0;
    bool shotPartial = false;
    QVERIFY(waitUntil([&] {
      AnimatedHeightBox* b = box();
      if (!b || !b->findChild<remote_toolbar::CustomScaleControls*>()) return false;
      full = b->findChild<remote_toolbar::CustomScaleControls*>()->sizeHint().height();
      if (remote_toolbar::AnimatedHeightBox::TestAccess::isAnimating(*b) && b->height() > 0 && b->height() < full && !shotPartial) {
        shotPartial = true;
        saveShot(*top, "display_menu_custom_opening");
      }
      return !remote_toolbar::AnimatedHeightBox::TestAccess::isAnimating(*b) && b->height() == full;
    }));
    saveShot(*top, "display_menu_custom_open");
    QVERIFY(full > 0);
    // The first box of the controls came in moving, from nothing.
    QVERIFY(!built.builds.empty());
    QVERIFY(built.builds.front().controls);
    QVERIFY(built.builds.front().animating);
    QCOMPARE(built.builds.front().height, 0);
    QVERIFY2(clock.elapsed() >= 150, qPrintable(QString::number(clock.elapsed())));
    QVERIFY(waitUntil([&] { return top->height() >= closedHeight + full; }));
    const int openHeight = top->height();

    // Another style while the menu stays open (a key, another window): the next build lets them go.
    built.builds.clear();
    setViewStyle("adaptive");
    DisplayMenu::TestAccess::button(menu)->setState({});
    // The sections load again first (each shows when its query ends), then the empty box shrinks.
    const auto collapse = [&]() -> const HeightBoxBuilds::Build* {
      for (const auto& b : built.builds)
        if (!b.controls) return &b;
      return nullptr;
    };
    QVERIFY(waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu) && collapse(); }));
    // It came in moving, from the controls' full height.
    QVERIFY(collapse()->animating);
    QCOMPARE(collapse()->height, full);
    QVERIFY(waitUntil([&] {
      AnimatedHeightBox* b = box();
      return !(b && (remote_toolbar::AnimatedHeightBox::TestAccess::isAnimating(*b) || b->findChild<remote_toolbar::CustomScaleControls*>()));
    }));
    QVERIFY(waitUntil([&] { return top->height() < openHeight && top->height() <= closedHeight + 2; }));

    top->close();
    setViewStyle("custom");
    DisplayMenu::TestAccess::openMenu(menu);
    QVERIFY(waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu) && box() != nullptr; }));
    QVERIFY(!remote_toolbar::AnimatedHeightBox::TestAccess::isAnimating(*box()));
    QCOMPARE(box()->height(), full);
  }

  void cameraSessionLeavesOutRemoteSections() {
    ffi->connType = ConnType::viewCamera;
    DisplayMenu menu(f->app(), peerId(), *ffi, [](bool) {});
    DisplayMenu::TestAccess::openMenu(menu);
    QVERIFY(waitUntil([&] { return DisplayMenu::TestAccess::sectionsLoaded(menu); }));
    const QStringList labels = displayMenuLabels(DisplayMenu::TestAccess::menuChildren(menu));
    QVERIFY(!labels.contains(QStringLiteral("Resolution")));
    QVERIFY(!labels.contains(QStringLiteral("Show remote cursor")));
    QVERIFY(labels.contains(QStringLiteral("Image Quality")));
    QVERIFY(labels.contains(QStringLiteral("Show quality monitor")));
    ffi->connType = ConnType::defaultConn;
  }

  // From the toolbar's menu to the peer: a click on "1024x576" in the "Resolution" submenu.
  void resolutionEndToEnd() {
    DisplayMenu menu(f->app(), peerId(), *ffi, [](bool) {});
    // The menu is built again as its sections come in: the submenu is taken from the last build.
    QVERIFY(openLoadedMenu(menu));
    QMenu* top = DisplayMenu::TestAccess::button(menu)->menu();
    // A build that lands after the submenu opened replaces it: the current one is popped up again.
    QWidget* row = nullptr;
    QVERIFY(waitUntil([&] {
      QAction* resolutionAction = nullptr;
      for (QAction* a : top->actions())
        if (a->text() == QLatin1String("Resolution") && a->menu<QMenu*>()) resolutionAction = a;
      if (!resolutionAction) return false;
      QMenu* resolutionMenu = resolutionAction->menu<QMenu*>();
      if (!resolutionMenu->isVisible()) resolutionMenu->popup(top->mapToGlobal(top->actionGeometry(resolutionAction).topRight()));
      for (QLabel* label : resolutionMenu->findChildren<QLabel*>())
        if (label->text() == QLatin1String("1024x576") && label->isVisible()) row = label->parentWidget();
      return row != nullptr;
    }));
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 10));
    QVERIFY(waitUntil([&] { return !resolutionChanges().empty(); }));
    QCOMPARE(resolutionChanges().size(), size_t(1));
    QCOMPARE(QString::fromStdString(resolutionChanges().back().dump()),
             QString::fromStdString(
                 nlohmann::json::parse(R"({"op":"session_change_resolution","display":0,"width":1024,"height":576})").dump()));
  }
};

BRISEN_TEST_MAIN(TestToolbarDisplayMenu)
#include "test_toolbar_display_menu.moc"
