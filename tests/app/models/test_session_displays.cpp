// The displays on show and the session size: the rectangle of all displays, the sizes the core is
// told (once per change), a display unplugged while shown, "switch_display" for an unknown display,
// and the peer information's records.
#include "models/canvas_model.h"
#include "models/ffi.h"
#include "models/ffi_model.h"
#include "models/image_model.h"
#include "models/peer_info.h"

#include "session_fixture.h"
#include "test_main.h"

#include <QTest>

#include <limits>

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
  // One window serves every test (its start is most of a test's time); each test has a fresh core
  // and sessions of its own.
  void initTestCase() {
    core.reset();
    f = std::make_unique<SessionFixture>(core);
    QVERIFY(f->start());
  }
  void init() {
    core.reset();
    QVERIFY(f->resetPeers({js("{'id': '900100400', 'frame_interval_ms': 100, 'primary_display': 0, "
                              "'displays': [{'x': 0, 'y': 0, 'width': 1920, 'height': 1080}, "
                              "{'x': 1920, 'y': 0, 'width': 1280, 'height': 1024}]}")}));
  }
  void cleanupTestCase() {
    f.reset();
    core.reset();
  }

  // The peer's displays are known before the peer info's handler waits for the core: a frame that
  // comes meanwhile is shown, not dropped for want of its size.
  void aFrameWhileThePeerInfoWaitsIsShown() {
    core.scriptPosts("session_get_option", "[]"); // the touch-mode question stays unanswered
    auto ffi = f->connect(kDisplaysPeer);
    QVERIFY(ffi);
    QCOMPARE(ffi->imageModel().image()->size(), QSize(1920, 1080));
    QVERIFY(!ffi->ffiModel().peerInfo().loaded());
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
    core.drain();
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
    await(FfiModel::TestAccess::handleEvent(
        ffi->ffiModel(),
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
    // Scaled, the original size is past int's range: not the original resolution.
    QTest::newRow("an original size past int's range")
        << JS("{'width': 1920, 'height': 1080, 'scaled_width': 960, 'original_width': 2147483647, 'original_height': 1080}")
        << 2.0 << 2147483647 << false;
    QTest::newRow("an original size past 64 bits' int")
        << JS("{'width': 1920, 'height': 1080, 'original_width': 1099511627776, 'original_height': 1080}") << 1.0
        << 2147483647 << false;
  }
  void displayFromEvent() {
    QFETCH(QString, object);
    QFETCH(double, scale);
    QFETCH(int, originalWidth);
    QFETCH(bool, original);
    auto ffi = f->makeSession();
    const std::optional<PeerDisplay> d = ffi->ffiModel().evtToDisplay(Json::parse(object.toStdString()));
    QVERIFY(d);
    QCOMPARE(d->scale, scale);
    QCOMPARE(d->originalWidth, originalWidth);
    QCOMPARE(d->isOriginalResolution(), original);
  }

  // The geometry of a display comes from the peer. Whichever event carries it, a display outside
  // sizes 1..16384, positions within ±2^24 and a scale within 0..64, or with a field that is no
  // number, is dropped; the rest keep the session's rectangle in whole pixels.
  void displayGeometryFromThePeer_data() {
    QTest::addColumn<QString>("event");
    QTest::addColumn<QString>("x");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("scaledWidth"); // empty: none (the lists' records only)
    QTest::addColumn<bool>("kept");
    struct Case {
      const char* name;
      const char* x;
      const char* width;
      const char* scaledWidth;
      bool kept;
    };
    const Case cases[] = {
        {"in range, at a fractional position", "10.5", "1600", "", true},
        {"left of the origin", "-1920", "1600", "", true},
        {"the largest", "16777216", "16384", "", true},
        {"a huge position", "1e308", "1600", "", false},
        {"a position past 2^24", "16777217", "1600", "", false},
        {"an infinite position", "inf", "1600", "", false},
        {"a position that is no number", "left", "1600", "", false},
        {"a width past 64 bits' int", "1099511627776", "1600", "", false},
        {"a width past 16384", "0", "16385", "", false},
        {"a negative width", "0", "-1920", "", false},
        {"a zero width", "0", "0", "", false},
        {"a fractional width", "0", "1920.5", "", false},
        {"a width that is no number", "0", "wide", "", false},
    };
    for (const char* event : {"peer_info", "sync_peer_info", "switch_display"})
      for (const Case& c : cases)
        QTest::newRow(qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(event), QLatin1String(c.name))))
            << event << c.x << c.width << c.scaledWidth << c.kept;
    // The scale is the lists' own: a switch keeps the display's.
    for (const char* event : {"peer_info", "sync_peer_info"}) {
      QTest::newRow(qPrintable(QStringLiteral("%1: a scale of 64").arg(QLatin1String(event))))
          << event << "0" << "6400" << "100" << true;
      QTest::newRow(qPrintable(QStringLiteral("%1: a scale past 64").arg(QLatin1String(event))))
          << event << "0" << "16384" << "100" << false;
    }
  }
  void displayGeometryFromThePeer() {
    QFETCH(QString, event);
    QFETCH(QString, x);
    QFETCH(QString, width);
    QFETCH(QString, scaledWidth);
    QFETCH(bool, kept);
    auto ffi = connected();
    QVERIFY(ffi);
    FfiModel& model = ffi->ffiModel();
    const QString peer = QString::fromLatin1(kDisplaysPeer);
    QCOMPARE(model.peerInfo().currentDisplay, 0);
    // A field as the lists carry it: a number where the text reads as one.
    const auto value = [](const QString& text) {
      const Json number = Json::parse(text.toStdString(), nullptr, false);
      return number.is_number() ? number : Json(text.toStdString());
    };
    Json record{{"x", value(x)}, {"y", 0}, {"width", value(width)}, {"height", 900}};
    if (!scaledWidth.isEmpty()) record["scaled_width"] = value(scaledWidth);
    const Json second{{"x", 1920}, {"y", 0}, {"width", 1280}, {"height", 1024}};
    const std::vector<PeerDisplay> before = model.peerInfo().displays();
    if (event == QLatin1String("switch_display")) {
      await(FfiModel::TestAccess::handleEvent(model,
                                              Json{{"name", "switch_display"}, {"display", "0"}, {"x", x.toStdString()},
                                                   {"y", "0"}, {"width", width.toStdString()}, {"height", "900"},
                                                   {"cursor_embedded", "0"}, {"resolutions", "[]"}},
                                              ffi->sessionId, peer));
    } else {
      const std::string displays = Json::array({record, second}).dump();
      if (event == QLatin1String("peer_info"))
        await(model.handlePeerInfo(Json{{"name", "peer_info"}, {"version", "1.4.5"}, {"platform", "Windows"},
                                        {"current_display", "0"}, {"displays", displays}, {"features", "{}"},
                                        {"resolutions", "[]"}},
                                   peer, false));
      else
        await(FfiModel::TestAccess::handleEvent(model, Json{{"name", "sync_peer_info"}, {"displays", displays}},
                                                ffi->sessionId, peer));
    }
    const std::vector<PeerDisplay> after = model.peerInfo().displays();
    if (!kept) {
      // A list goes on without the display; a switch leaves the one there was.
      if (event == QLatin1String("switch_display")) {
        QVERIFY(after == before);
      } else {
        QCOMPARE(after.size(), size_t(1));
        QCOMPARE(after.front().width, 1280);
      }
    } else {
      QCOMPARE(after.size(), size_t(2));
      QCOMPARE(after.front().x, x.toDouble());
      QCOMPARE(after.front().width, width.toInt());
      QCOMPARE(after.front().height, 900);
    }
    // The session's rectangle is the display on show, in whole pixels.
    await(model.updateCurDisplay(ffi->sessionId));
    const PeerDisplay& shown = after.front();
    QCOMPARE(ffi->canvasModel().getDisplayWidth(), shown.width);
    QCOMPARE(ffi->canvasModel().getDisplayHeight(), shown.height);
  }

  // The rectangle in whole pixels: a length with none gives the default size.
  void displaySizeInWholePixels_data() {
    QTest::addColumn<QRectF>("rect");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("whole") << QRectF(0, 0, 1920, 1080) << 1920 << 1080;
    QTest::newRow("fractional: truncated") << QRectF(0.5, 0, 1919.9, 1080.5) << 1919 << 1080;
    QTest::newRow("past int's range") << QRectF(0, 0, 1e12, 3e9) << 1080 << 720;
    QTest::newRow("not a number") << QRectF(0, 0, std::numeric_limits<double>::quiet_NaN(), 1080) << 1080 << 1080;
  }
  void displaySizeInWholePixels() {
    QFETCH(QRectF, rect);
    QFETCH(int, width);
    QFETCH(int, height);
    auto ffi = f->makeSession();
    ffi->ffiModel().lastDisplaysRect = rect;
    QCOMPARE(ffi->canvasModel().getDisplayWidth(), width);
    QCOMPARE(ffi->canvasModel().getDisplayHeight(), height);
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
    for (const auto& r : ffi->ffiModel().peerInfo().resolutions) got << Resolution::TestAccess::toString(r);
    QCOMPARE(got.join(' '), list);
  }
};

BRISEN_TEST_MAIN(TestSessionDisplays)
#include "test_session_displays.moc"
