// The displays on show and the session size: the rectangle of all displays, the sizes the core is
// told (once per change), a display unplugged while shown, "switch_display" for an unknown display,
// and the peer information's records.
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"

#include "session_fixture.h"
#include "test_main.h"

#include <QTest>

using Json = nlohmann::ordered_json;

namespace {

const char* kDisplaysPeer = "900100400";

} // namespace

class TestSessionDisplays : public QObject {
  Q_OBJECT

  StandInCore core;
  std::unique_ptr<SessionFixture> f;

  std::unique_ptr<FFI> connected() { return f->connect(kDisplaysPeer, SessionFixture::Ready::frameAndPeerInfo); }
  std::vector<std::string> sizes(FFI& ffi) {
    std::vector<std::string> out;
    for (const auto& e : f->peers.logged(ffi.sessionId, "session_set_size"))
      out.push_back(std::to_string(e.value("display", -1)) + ":" + std::to_string(e.value("width", 0)) + "x" +
                    std::to_string(e.value("height", 0)));
    return out;
  }

private slots:
  void init() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->startWith({js("{'id': '900100400', 'frame_interval_ms': 100, 'primary_display': 0, "
                                "'displays': [{'x': 0, 'y': 0, 'width': 1920, 'height': 1080}, "
                                "{'x': 1920, 'y': 0, 'width': 1280, 'height': 1024}]}")}));
  }
  void cleanup() {
    f.reset();
    core.reset();
  }

  void allDisplaysShown() {
    auto ffi = connected();
    QVERIFY(ffi);
    QVERIFY(waitUntil([&] { return sizes(*ffi).size() == 1; }));
    QCOMPARE(sizes(*ffi), std::vector<std::string>{"0:1920x1080"});

    openMonitorInTheSameTab(-1, *ffi, ffi->ffiModel().peerInfo());
    QVERIFY(waitUntil([&] { return sizes(*ffi).size() == 3; }));
    const auto rect = ffi->ffiModel().displaysRect();
    QVERIFY(rect);
    QCOMPARE(*rect, QRectF(0, 0, 3200, 1080));
    QCOMPARE(sizes(*ffi), (std::vector<std::string>{"0:1920x1080", "0:1920x1080", "1:1280x1024"}));
    // The same rectangle again tells the core nothing.
    await(ffi->ffiModel().updateCurDisplay(ffi->sessionId));
    settleFor(100);
    QCOMPARE(sizes(*ffi).size(), size_t(3));
  }

  void unpluggedDisplayOnShow() {
    auto ffi = connected();
    QVERIFY(ffi);
    openMonitorInTheSameTab(1, *ffi, ffi->ffiModel().peerInfo());
    QVERIFY(waitUntil([&] { return f->peers.shownDisplays(ffi->sessionId) == nlohmann::json::array({1}); }));
    QVERIFY(f->peers.unplugDisplay(ffi->sessionId, 1));
    QVERIFY(waitUntil([&] { return f->ui.hasBox(QStringLiteral("display_is_plugged_out_msg")); }));
    QCOMPARE(ffi->ffiModel().peerInfo().displays().size(), size_t(1));
    QVERIFY(waitUntil([&] { return f->peers.shownDisplays(ffi->sessionId) == nlohmann::json::array({0}); }));
    // The cached record carries the displays left, for a window that takes the session over.
    const auto cached = Json::parse(ffi->ffiModel().cachedPeerData.peerInfo()["displays"].get<std::string>());
    QCOMPARE(int(cached.size()), 1);
    // Frames come again, from the primary display.
    ffi->imageModel().disposeImage();
    QVERIFY(waitUntil([&] { return ffi->imageModel().image() != nullptr; }));
    QCOMPARE(ffi->imageModel().image()->size(), QSize(1920, 1080));
  }

  void switchDisplayOutsideTheListDropped() {
    auto ffi = connected();
    QVERIFY(ffi);
    const auto before = ffi->ffiModel().peerInfo().displays();
    QTest::ignoreMessage(QtWarningMsg, "switch_display for display 5 of 2 dropped");
    await(ffi->ffiModel().handleEvent(
        Json::parse(js("{'name': 'switch_display', 'display': '5', 'x': '0', 'y': '0', 'width': '640', "
                       "'height': '480', 'cursor_embedded': '0', 'resolutions': '[]'}")),
        ffi->sessionId, QString::fromLatin1(kDisplaysPeer)));
    QVERIFY(ffi->ffiModel().peerInfo().displays() == before);
  }

  void displayFromEvent_data() {
    QTest::addColumn<QString>("object");
    QTest::addColumn<double>("scale");
    QTest::addColumn<int>("originalWidth");
    QTest::addColumn<bool>("original");
    QTest::newRow("no scaled_width") << JS("{'width': 1920, 'height': 1080}") << 1.0 << -1 << false;
    QTest::newRow("scaled to half") << JS("{'width': 2560, 'height': 1440, 'scaled_width': 1280}") << 2.0 << -1 << false;
    QTest::newRow("scaled up") << JS("{'width': 1280, 'height': 720, 'scaled_width': 2560}") << 1.0 << -1 << false;
    QTest::newRow("original") << JS("{'width': 1920, 'height': 1080, 'original_width': 1920, 'original_height': 1080}")
                              << 1.0 << 1920 << true;
  }
  void displayFromEvent() {
    QFETCH(QString, object);
    QFETCH(double, scale);
    QFETCH(int, originalWidth);
    QFETCH(bool, original);
    auto ffi = f->makeSession();
    const PeerDisplay d = ffi->ffiModel().evtToDisplay(Json::parse(object.toStdString()));
    QCOMPARE(d.scale, scale);
    QCOMPARE(d.originalWidth, originalWidth);
    QCOMPARE(d.isOriginalResolution(), original);
  }

  void resolutions_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("list");
    QTest::newRow("list") << JS("[{'width': 1280, 'height': 720}, {'width': 1920, 'height': 1080}, "
                                "{'width': 1920, 'height': 1200}, {'width': 0, 'height': 600}]")
                          << "Resolution(1920,1200) Resolution(1920,1080) Resolution(1280,720)";
    QTest::newRow("object") << JS("{'resolutions': [{'width': 800, 'height': 600}]}") << "Resolution(800,600)";
    QTest::newRow("not JSON keeps the old") << "[" << "Resolution(1,1)";
  }
  void resolutions() {
    QFETCH(QString, text);
    QFETCH(QString, list);
    auto ffi = f->makeSession();
    ffi->ffiModel().peerInfo().resolutions = {Resolution{1, 1}};
    ffi->ffiModel().handleResolutions(text);
    QStringList got;
    for (const auto& r : ffi->ffiModel().peerInfo().resolutions) got << r.toString();
    QCOMPARE(got.join(' '), list);
  }
};

BRISEN_TEST_MAIN(TestSessionDisplays)
#include "test_session_displays.moc"
