// Session overlays and small elements: stored positions (reading, writing, adjusting, dragging,
// the 500 ms store and its flush), the chat window reopening where it was left, the overlay's
// middle layer, and type-to-find in lists.
#include "widgets/animated_rotation_widget.h"
#include "widgets/overlay.h"
#include "desktop/widgets/button.h"
#include "desktop/widgets/dragable_divider.h"
#include "desktop/widgets/list_search_action_listener.h"
#include "desktop/widgets/refresh_wrapper.h"
#include "context/app_context.h"
#include "models/chat_model.h"
#include "models/ffi.h"

#include "bridge_fixture.h"
#include "dialog_window.h"
#include "stand_in_core.h"
#include "test_main.h"
#include "widgets/dialog_manager.h"

#include <QAbstractItemView>
#include <QEnterEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPointer>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <QVariantAnimation>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

#include <chrono>
#include <memory>

namespace {

// A store that keeps what was written and counts the writes.
struct RecordingStore {
  QMap<QString, QString> values;
  int writes = 0;
  DraggableKeyPosition::Store store() {
    return {[this](const QString& key) { return values.value(key); },
            [this](const QString& key, const QString& value) {
              values[key] = value;
              ++writes;
            }};
  }
};

QString describe(QPointF p, const DraggableKeyPosition& position) {
  return position.isInvalid() ? QStringLiteral("invalid") : QStringLiteral("%1,%2").arg(p.x()).arg(p.y());
}

} // namespace

namespace overlay_layers_test {

// Counts the presses that reach a widget.
class PressCounter : public QObject {
public:
  explicit PressCounter(QWidget* watched) : QObject(watched) { watched->installEventFilter(this); }
  int presses = 0;

protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::MouseButtonPress) ++presses;
    return false;
  }
};

// A click on the middle of `target`, given to the window as the platform gives it: whatever lies
// on top at that point receives it.
bool clickWindowOn(QWidget& host, QWidget* target) {
  if (!target) return false;
  QTest::mouseClick(host.windowHandle(), Qt::LeftButton, {}, target->mapTo(&host, target->rect().center()));
  return true;
}

} // namespace overlay_layers_test

class TestSessionOverlays : public QObject {
  Q_OBJECT
  StandInCore core;

private slots:
  void init() { core.reset(); }

  void load_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("loaded");
    QTest::newRow("decimal and whole") << "12.5,40" << "12.5,40";
    QTest::newRow("as written") << "20.0,80.0" << "20,80";
    QTest::newRow("negative") << "-3,0.25" << "-3,0.25";
    QTest::newRow("empty") << "" << "invalid";
    QTest::newRow("one part") << "12.5" << "invalid";
    QTest::newRow("three parts") << "1,2,3" << "invalid";
    QTest::newRow("not a number") << "a,5" << "invalid";
    QTest::newRow("nan") << "nan,5" << "invalid";
    QTest::newRow("inf") << "5,inf" << "invalid";
    QTest::newRow("-inf") << "-inf,5" << "invalid";
  }
  void load() {
    QFETCH(QString, stored);
    QFETCH(QString, loaded);
    RecordingStore recorder;
    recorder.values[QStringLiteral("k")] = stored;
    QObject owner;
    DraggableKeyPosition position(QStringLiteral("k"));
    position.load(recorder.store(), &owner);
    QCOMPARE(describe(position.position(), position), loaded);
    QCOMPARE(recorder.writes, 0);
  }

  void storedForm_data() {
    QTest::addColumn<QPointF>("position");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole numbers") << QPointF(20, 80) << "20.0,80.0";
    QTest::newRow("shortest") << QPointF(12.5, 0.1) << "12.5,0.1";
    QTest::newRow("negative") << QPointF(-3, 622) << "-3.0,622.0";
    QTest::newRow("third") << QPointF(1.0 / 3, 2) << "0.3333333333333333,2.0";
  }
  void storedForm() {
    QFETCH(QPointF, position);
    QFETCH(QString, text);
    QCOMPARE(DraggableKeyPosition::storedForm(position), text);
    QCOMPARE(DraggableKeyPosition::parse(text), std::optional<QPointF>(position));
  }

  void tryAdjust_data() {
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QSizeF>("box");
    QTest::addColumn<double>("scale");
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QString>("after");
    QTest::addColumn<int>("writes");
    QTest::newRow("below the bottom reserve") << QPointF(0, 900) << QSizeF(250, 350) << 1.0 << QSizeF(1000, 1000) << "0,622" << 1;
    QTest::newRow("past the right edge") << QPointF(900, 10) << QSizeF(250, 350) << 1.0 << QSizeF(1000, 1000) << "750,10" << 1;
    QTest::newRow("larger than the window") << QPointF(50, 50) << QSizeF(250, 350) << 1.0 << QSizeF(200, 200) << "0,0" << 1;
    QTest::newRow("scaled") << QPointF(900, 0) << QSizeF(200, 45) << 2.0 << QSizeF(1000, 1000) << "600,0" << 1;
    QTest::newRow("inside: no write") << QPointF(10, 10) << QSizeF(250, 350) << 1.0 << QSizeF(1000, 1000) << "10,10" << 0;
  }
  void tryAdjust() {
    QFETCH(QPointF, start);
    QFETCH(QSizeF, box);
    QFETCH(double, scale);
    QFETCH(QSizeF, window);
    QFETCH(QString, after);
    QFETCH(int, writes);
    RecordingStore recorder;
    QObject owner;
    DraggableKeyPosition position(QStringLiteral("k"));
    position.load(recorder.store(), &owner);
    position.update(start);
    position.flush();
    recorder.writes = 0;
    position.tryAdjust(box.width(), box.height(), scale, window);
    QCOMPARE(describe(position.position(), position), after);
    position.flush();
    QCOMPARE(recorder.writes, writes);
    if (writes) QCOMPARE(recorder.values.value(QStringLiteral("k")), DraggableKeyPosition::storedForm(position.position()));
  }

  void drag_data() {
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QSizeF>("window");
    QTest::addColumn<QPointF>("after");
    QTest::newRow("past the right edge") << QPointF(700, 0) << QPointF(100, 0) << QSizeF(1000, 1000) << QPointF(750, 0);
    QTest::newRow("past the left edge") << QPointF(10, 0) << QPointF(-50, 0) << QSizeF(1000, 1000) << QPointF(0, 0);
    QTest::newRow("past the bottom: no reserve") << QPointF(0, 600) << QPointF(0, 100) << QSizeF(1000, 1000) << QPointF(0, 650);
    QTest::newRow("window smaller than the box: the far edge wins") << QPointF(0, 0) << QPointF(5, 5) << QSizeF(200, 200)
                                                                    << QPointF(-50, -150);
    QTest::newRow("window narrower than the box, dragged left") << QPointF(0, 100) << QPointF(-30, 0) << QSizeF(200, 1000)
                                                                << QPointF(-50, 100);
    QTest::newRow("window lower than the box, dragged up") << QPointF(100, 0) << QPointF(0, -30) << QSizeF(1000, 300)
                                                           << QPointF(100, -50);
    QTest::newRow("past the top") << QPointF(100, 10) << QPointF(0, -40) << QSizeF(1000, 1000) << QPointF(100, 0);
    QTest::newRow("inside") << QPointF(100, 100) << QPointF(-20, 30) << QSizeF(1000, 1000) << QPointF(80, 130);
  }
  void drag() {
    QFETCH(QPointF, start);
    QFETCH(QPointF, delta);
    QFETCH(QSizeF, window);
    QFETCH(QPointF, after);
    QCOMPARE(draggedPosition(start, delta, QSizeF(250, 350), window), after);
  }

  // A box with the screen check (the chat window) is placed again after each pan, so a drag down
  // stops 28 above the window's bottom and that is the place stored; a box without it (the mobile
  // actions bar) goes down to the bottom.
  void dragOfABoxOnTheWindow_data() {
    QTest::addColumn<bool>("checkScreenSize");
    QTest::addColumn<QPointF>("start");
    QTest::addColumn<QPointF>("delta");
    QTest::addColumn<QPoint>("after");
    QTest::newRow("past the bottom") << true << QPointF(0, 600) << QPointF(0, 100) << QPoint(0, 622);
    QTest::newRow("into the bottom reserve") << true << QPointF(100, 615) << QPointF(0, 10) << QPoint(100, 622);
    QTest::newRow("past the right edge") << true << QPointF(700, 0) << QPointF(100, 0) << QPoint(750, 0);
    QTest::newRow("inside") << true << QPointF(100, 100) << QPointF(-20, 30) << QPoint(80, 130);
    QTest::newRow("no screen check: no reserve") << false << QPointF(0, 600) << QPointF(0, 100) << QPoint(0, 650);
  }
  void dragOfABoxOnTheWindow() {
    QFETCH(bool, checkScreenSize);
    QFETCH(QPointF, start);
    QFETCH(QPointF, delta);
    QFETCH(QPoint, after);
    RecordingStore recorder;
    QWidget window;
    window.resize(1000, 1000);
    DraggableKeyPosition position(QStringLiteral("k"));
    position.load(recorder.store(), &window);
    position.update(start);
    QList<QPointF> moved;
    auto* box = new Draggable(position,
                              {.checkScreenSize = checkScreenSize,
                               .width = 250,
                               .height = 350,
                               .onMoved = [&moved](QPointF to) { moved << to; }},
                              [](Draggable::PanHandler) { return new QWidget; }, &window);
    QCOMPARE(box->pos(), start.toPoint());
    box->onPanUpdate(delta);
    QCOMPARE(box->pos(), after);
    QCOMPARE(position.position(), QPointF(after));
    QCOMPARE(moved.size(), 1);
    position.flush();
    QCOMPARE(recorder.values.value(QStringLiteral("k")), DraggableKeyPosition::storedForm(QPointF(after)));
  }

  // Twenty pans within 500 ms write once, with the last position; a pending write is flushed when
  // the position goes (its window closes).
  void storeOnceAndFlush() {
    RecordingStore recorder;
    QObject owner;
    auto position = std::make_unique<DraggableKeyPosition>(QStringLiteral("k"));
    position->load(recorder.store(), &owner);
    for (int i = 1; i <= 20; ++i) position->update(QPointF(i, 5));
    QCOMPARE(recorder.writes, 0);
    QTRY_COMPARE_WITH_TIMEOUT(recorder.writes, 1, 3000);
    // Writes come only from the single-shot trigger, and it is spent: no second write follows.
    const auto* trigger = owner.findChild<QTimer*>();
    QVERIFY(trigger);
    QVERIFY(!trigger->isActive());
    QCOMPARE(recorder.writes, 1);
    QCOMPARE(recorder.values.value(QStringLiteral("k")), QStringLiteral("20.0,5.0"));
    position->update(QPointF(7, 8));
    position.reset();
    QCOMPARE(recorder.writes, 2);
    QCOMPARE(recorder.values.value(QStringLiteral("k")), QStringLiteral("7.0,8.0"));
  }

  // A dragged chat window reopens where it was left, in a window started later.
  void chatWindowReopens() {
    QPointF left;
    {
      DialogWindow window;
      QVERIFY(window.start());
      draggablePositions(*window.app).load(*window.app);
      // The home tab's peer views store their sort key when none is stored; that write is not the chat's.
      // Nor is the window's frame, stored a quiet second after the window was placed (on a loaded
      // machine inside the count below): written now, it is out of the way.
      QVERIFY(window.saveStartFrame());
      core.waitIdle();
      const int64_t before = core.calls("set_local_ui_option");
      auto* chat = buildDraggableChatWindow(*window.app, QPointF(20, 80), nullptr, {}, &window.host);
      chat->show();
      auto* draggable = qobject_cast<Draggable*>(chat);
      QVERIFY(draggable);
      QCOMPARE(draggable->pos(), QPoint(20, 80));
      for (int i = 0; i < 20; ++i) draggable->onPanUpdate(QPointF(3, 2));
      left = draggablePositions(*window.app).chat.position();
      QCOMPARE(left, QPointF(80, 120));
      QTRY_COMPARE(core.calls("set_local_ui_option"), before + 1);
      QCOMPARE(QString::fromStdString(core.lastArgs("set_local_ui_option")), QStringLiteral("[\"draggablePositionChat\",\"80.0,120.0\"]"));
    }
    core.waitIdle();
    DialogWindow later;
    QVERIFY(later.start());
    draggablePositions(*later.app).load(*later.app);
    auto* chat = buildDraggableChatWindow(*later.app, QPointF(20, 80), nullptr, {}, &later.host);
    QCOMPARE(chat->pos(), left.toPoint());
  }

  // While blocked, the middle layer takes a press meant for the page and unblocks; the next press
  // reaches the page.
  void middleLayer() {
    DialogWindow window;
    QVERIFY(window.start());
    auto state = std::make_shared<BlockableOverlayState>(*window.app);
    state->applyFfi(window.manager(), state);
    auto* page = new QLineEdit;
    auto* overlay = new BlockableOverlay(page, state, &window.host);
    overlay->setGeometry(0, 0, 400, 300);
    overlay->show();
    QList<bool> seen;
    state->addMiddleBlockedListener(overlay, [&](bool blocked) { seen << blocked; });
    state->setMiddleBlocked(true);
    QVERIFY(BlockableOverlay::TestAccess::middleLayer(*overlay)->isVisible());
    QTest::mouseClick(window.host.childAt(QPoint(50, 50)), Qt::LeftButton);
    QVERIFY(!state->middleBlocked().value());
    QCOMPARE(seen, (QList<bool>{true, false}));
    QCOMPARE(window.host.childAt(QPoint(50, 50)), page);
    QCOMPARE(&window.manager().overlayState(), state.get());
  }

  // The open chat window stays above the middle layer when the overlay is resized: a click inside
  // it reaches the chat (the page stays blocked), its close button closes it, and only then does a
  // click reach the page.
  void chatAboveMiddleLayerAfterResize() {
    DialogWindow window;
    QVERIFY(window.start());
    auto state = std::make_shared<BlockableOverlayState>(*window.app);
    state->applyFfi(window.manager(), state);
    auto* page = new QWidget;
    auto* pagePresses = new overlay_layers_test::PressCounter(page);
    auto* overlay = new BlockableOverlay(page, state, &window.host);
    overlay->setGeometry(0, 0, 600, 500);
    overlay->show();
    FFI session(*window.app);
    ChatModel& chat = session.chatModel();
    chat.setOverlayState(*window.app, state);
    chat.showChatWindowOverlay(QPointF(20, 40));
    QVERIFY(chat.isChatWindowShown());
    QVERIFY(state->middleBlocked().value());
    // The chat window frames the chat panel; its message list takes a press inside it.
    auto* panel = ChatModel::TestAccess::chatWindow(chat)->findChild<QWidget*>(QStringLiteral("chatPanel"));
    QVERIFY(panel);
    auto* messages = panel->findChild<QAbstractItemView*>(QStringLiteral("chatMessages"));
    QVERIFY(messages);
    auto* panelPresses = new overlay_layers_test::PressCounter(messages->viewport());
    overlay->resize(700, 560);
    overlay->resize(640, 520);
    QCOMPARE(page->geometry(), overlay->rect());
    QCOMPARE(BlockableOverlay::TestAccess::middleLayer(*overlay)->geometry(), overlay->rect());

    QVERIFY(overlay_layers_test::clickWindowOn(window.host, messages->viewport()));
    QTRY_COMPARE(panelPresses->presses, 1);
    QVERIFY(state->middleBlocked().value());
    QVERIFY(ChatModel::TestAccess::chatWindowFocused(chat).value());
    QCOMPARE(pagePresses->presses, 0);

    QVERIFY(overlay_layers_test::clickWindowOn(
        window.host, ChatModel::TestAccess::chatWindow(chat)->findChild<QToolButton*>(QStringLiteral("chatClose"))));
    QTRY_VERIFY(!chat.isChatWindowShown());
    QVERIFY(!state->middleBlocked().value());
    QCOMPARE(pagePresses->presses, 0);

    overlay->resize(600, 500);
    QTest::mouseClick(window.host.windowHandle(), Qt::LeftButton, {}, overlay->mapTo(&window.host, QPoint(30, 60)));
    QTRY_COMPARE(pagePresses->presses, 1);
  }

  void qualityDelay_data() {
    QTest::addColumn<QString>("delay"); // "none" for none
    QTest::addColumn<QString>("fps");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no delay") << "none" << "30" << "-";
    QTest::newRow("fps 0") << "35" << "0" << "0";
    QTest::newRow("fps ' 00 '") << "35" << " 00 " << "0";
    QTest::newRow("no fps") << "35" << "none" << "0";
    QTest::newRow("fps 30") << "35" << "30" << "35";
    QTest::newRow("fps 10: its zero is no reason") << "35" << "10" << "35";
  }
  void qualityDelay() {
    QFETCH(QString, delay);
    QFETCH(QString, fps);
    QFETCH(QString, shown);
    const auto opt = [](const QString& v) { return v == QLatin1String("none") ? std::nullopt : std::optional<QString>(v); };
    QCOMPARE(qualityDelayText(opt(delay), opt(fps)), shown);
  }

  // Hidden, the panel takes no space; shown, its rows follow the model.
  void qualityMonitor() {
    Rx<QualityMonitorData> model;
    QWidget host;
    auto* layout = new QVBoxLayout(&host);
    auto* panel = new QualityMonitor(model);
    layout->addWidget(panel);
    host.show();
    QVERIFY(panel->isHidden());
    QVERIFY(QualityMonitor::TestAccess::rows(*panel).isEmpty());
    model.set({.show = true, .fps = QStringLiteral("0"), .delay = QStringLiteral("35")});
    QCOMPARE(QualityMonitor::TestAccess::rows(*panel), (QStringList{"Speed: -", "FPS: 0", "Delay: 0ms", "Target Bitrate: -kb", "Codec: -", "Chroma: -"}));
    model.set({.show = true, .speed = QStringLiteral("1.2MB/s"), .fps = QStringLiteral("30"), .delay = QStringLiteral("35"),
               .targetBitrate = QStringLiteral("2000"), .codecFormat = QStringLiteral("VP9"), .chroma = QStringLiteral("4:2:0")});
    QCOMPARE(QualityMonitor::TestAccess::rows(*panel), (QStringList{"Speed: 1.2MB/s", "FPS: 30", "Delay: 35ms", "Target Bitrate: 2000kb", "Codec: VP9",
                                         "Chroma: 4:2:0"}));
    QVERIFY(panel->width() <= 200);
  }

  // Each text of a row keeps to one line and to its share of the row: one too wide shrinks its font
  // only as far as it must, down to 12 px, so "Target Bitrate" does not run into its value.
  void qualityMonitorTextsShrinkToFit() {
    Rx<QualityMonitorData> model;
    QWidget host;
    host.resize(400, 300);
    auto* layout = new QVBoxLayout(&host);
    auto* panel = new QualityMonitor(model);
    layout->addWidget(panel, 0, Qt::AlignTop | Qt::AlignRight);
    model.set({.show = true, .speed = QStringLiteral("12345.67kB/s"), .fps = QStringLiteral("30"),
               .delay = QStringLiteral("29"), .targetBitrate = QStringLiteral("2000"),
               .codecFormat = QStringLiteral("VP9"), .chroma = QStringLiteral("4:2:0")});
    host.show();
    QVERIFY(QTest::qWaitForWindowExposed(&host));
    QVERIFY(panel->width() <= 200);
    const QList<QLabel*> texts = panel->findChildren<QLabel*>();
    QCOMPARE(texts.size(), 12); // a name and a value per row
    QCOMPARE(texts[6]->text() + ": " + texts[7]->text(), QStringLiteral("Target Bitrate: 2000kb"));
    const auto pixels = [](const QLabel* l) { return QFontInfo(l->font()).pixelSize(); };
    const auto needs = [](const QLabel* l, int px) {
      QFont f = l->font();
      f.setPixelSize(px);
      return QFontMetrics(f).horizontalAdvance(l->text());
    };
    for (qsizetype i = 0; i < texts.size(); ++i) {
      const QLabel* text = texts[i];
      const QString what = QStringLiteral("\"%1\" at %2 px in %3").arg(text->text()).arg(pixels(text)).arg(text->width());
      QVERIFY2(!text->wordWrap(), qPrintable(what));
      QVERIFY2(pixels(text) >= 12 && pixels(text) <= 14, qPrintable(what));
      const int room = text->contentsRect().width();
      if (pixels(text) > 12) QVERIFY2(needs(text, pixels(text)) <= room, qPrintable(what));
      if (pixels(text) < 14) QVERIFY2(needs(text, pixels(text) + 1) > room, qPrintable(what));
      if (i % 2 == 1) QVERIFY2(texts[i - 1]->geometry().right() < text->geometry().left(), qPrintable(what));
    }
    QVERIFY2(needs(texts[6], pixels(texts[6])) <= texts[6]->contentsRect().width(), "Target Bitrate fits");
    QCOMPARE(pixels(texts[2]), 14); // "FPS" keeps the full size
    QCOMPARE(pixels(texts[1]), 12); // "12345.67kB/s" is clipped at the least size
  }

  // Pressing fills it blue; dragging off cancels the tap; the grey border shows only while hovered
  // and not pressed.
  void fixedWidthButton() {
    DialogWindow window;
    QVERIFY(window.start());
    int taps = 0;
    auto* button = new FixedWidthButton(*window.app, QStringLiteral("Install"), [&] { ++taps; }, &window.host);
    button->move(10, 10);
    button->show();
    QCOMPARE(button->width(), 150);
    QCOMPARE(button->borderColor(), QColor(Qt::white));
    FixedWidthButton::TestAccess::hovered(*button).set(true);
    QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF999999));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(button->fillColor(), QColor::fromRgba(0xFF0071FF));
    QCOMPARE(button->borderColor(), QColor::fromRgba(0xFF0071FF));
    QTest::mouseMove(button, QPoint(400, 5));
    QVERIFY(!FixedWidthButton::TestAccess::pressed(*button).value());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(400, 5));
    QCOMPARE(taps, 0);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(taps, 1);
    QVERIFY(!FixedWidthButton::TestAccess::pressed(*button).value());
  }

  void divider() {
    QList<double> moves;
    DraggableDivider divider([&](double dx) { moves << dx; }, QMargins(2, 0, 2, 0));
    divider.resize(5, 100);
    divider.show();
    QCOMPARE(divider.cursor().shape(), Qt::SizeHorCursor);
    QTest::mouseMove(&divider, QPoint(2, 50)); // hover: nothing
    QTest::mousePress(&divider, Qt::LeftButton, {}, QPoint(2, 50));
    QMouseEvent move(QEvent::MouseMove, QPointF(7, 50), divider.mapToGlobal(QPointF(7, 50)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&divider, &move);
    QMouseEvent back(QEvent::MouseMove, QPointF(4, 50), divider.mapToGlobal(QPointF(4, 50)), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&divider, &back);
    QCOMPARE(moves, (QList<double>{5, -3}));
  }

  void refreshWrapper() {
    DialogWindow window;
    QVERIFY(window.start());
    int built = 0;
    RefreshWrapperState wrapper(*window.app, [&] {
      ++built;
      return new QLabel(QStringLiteral("page %1").arg(built));
    });
    auto* inner = RefreshWrapperState::TestAccess::child(wrapper);
    QCOMPARE(RefreshWrapperState::TestAccess::of(inner), &wrapper);
    QLabel outside;
    QCOMPARE(RefreshWrapperState::TestAccess::of(&outside), nullptr);
    // The old page goes on a later turn: the rebuild may have been asked for from inside it.
    const QPointer<QWidget> old(inner);
    wrapper.rebuild();
    QVERIFY(old && old->isHidden());
    QTRY_VERIFY(!old);
    QCOMPARE(built, 2);
    QCOMPARE(qobject_cast<QLabel*>(RefreshWrapperState::TestAccess::child(wrapper))->text(), QStringLiteral("page 2"));
  }

  // Three quick taps: three presses at once, and the child ends three turns further, upright.
  void rotationTaps() {
    int pressed = 0;
    AnimatedRotationWidget widget(new QLabel(QStringLiteral("R")), [&] { ++pressed; });
    widget.resize(24, 24);
    widget.show();
    for (int i = 0; i < 3; ++i) QTest::mouseClick(&widget, Qt::LeftButton, {}, QPoint(5, 5));
    QCOMPARE(pressed, 3);
    QCOMPARE(RotatingBox::TestAccess::turns(widget), 3.0);
    QTRY_COMPARE(RotatingBox::TestAccess::shownTurns(widget), 3.0);
  }

  // Spinning keeps it turning; switched off mid-turn, it ends that turn and stops upright.
  void refreshSpinning() {
    Rx<bool> spinning;
    RefreshWidget widget(new QLabel(QStringLiteral("R")), {}, spinning, Qt::white);
    widget.resize(24, 24);
    widget.show();
    spinning.set(true);
    QTRY_VERIFY_WITH_TIMEOUT(RotatingBox::TestAccess::turns(widget) >= 3.0, 3000);
    QTRY_VERIFY(RotatingBox::TestAccess::shownTurns(widget) > RotatingBox::TestAccess::turns(widget) - 0.9 &&
                RotatingBox::TestAccess::shownTurns(widget) < RotatingBox::TestAccess::turns(widget) - 0.1); // mid-turn
    spinning.set(false);
    const double last = RotatingBox::TestAccess::turns(widget);
    QTRY_COMPARE(RotatingBox::TestAccess::shownTurns(widget), last);
    // A new turn starts only when one ends while spinning: the last has ended with it off, none follows.
    const auto* animation = widget.findChild<QVariantAnimation*>();
    QVERIFY(animation);
    QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
    QCOMPARE(RotatingBox::TestAccess::turns(widget), last);
    QCOMPARE(RotatingBox::TestAccess::shownTurns(widget), last);
  }

  // Hovered, the box takes the hover colour with rounded corners; its 1-pixel side margins stay clear.
  void refreshHover() {
    Rx<bool> spinning;
    const QColor hover(0x12, 0x34, 0x56);
    RefreshWidget widget(new QLabel, {}, spinning, hover);
    widget.resize(28, 26);
    widget.show();
    const auto pixel = [&widget](QPoint at) { return widget.grab().toImage().pixelColor(at); };
    const QPoint middle(14, 13);
    QVERIFY(pixel(middle) != hover);
    QEnterEvent enter(QPointF(14, 13), QPointF(14, 13), widget.mapToGlobal(QPointF(14, 13)));
    QCoreApplication::sendEvent(&widget, &enter);
    QVERIFY(RefreshWidget::TestAccess::isHovered(widget));
    QCOMPARE(pixel(middle), hover);
    QCOMPARE(pixel(QPoint(1, 13)), hover);
    QVERIFY(pixel(QPoint(0, 13)) != hover); // the margin
    QVERIFY(pixel(QPoint(1, 0)) != hover); // a rounded corner
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(&widget, &leave);
    QVERIFY(pixel(middle) != hover);
  }

  void listSearch_data() {
    QTest::addColumn<QStringList>("keys"); // "<text>@<ms>"
    QTest::addColumn<QStringList>("actions");
    QTest::newRow("same letter twice") << QStringList{"a@0", "a@100"} << QStringList{"search a", "next a"};
    QTest::newRow("two letters") << QStringList{"a@0", "b@100"} << QStringList{"search a", "search ab"};
    QTest::newRow("after a pause") << QStringList{"a@0", "b@100", "c@2100"} << QStringList{"search a", "search ab", "search c"};
    QTest::newRow("upper case") << QStringList{"A@0", "a@100"} << QStringList{"search a", "next a"};
    QTest::newRow("exactly 1500 ms") << QStringList{"a@0", "b@1500"} << QStringList{"search a", "search ab"};
    QTest::newRow("control characters") << QStringList{"\t@0", "\r@10", "\b@20", "@30"} << QStringList{};
  }
  void listSearch() {
    QFETCH(QStringList, keys);
    QFETCH(QStringList, actions);
    std::chrono::milliseconds now{0};
    TimeoutStringBuffer buffer([&] { return now; });
    QStringList seen;
    ListSearchActionListener listener(nullptr, buffer, nullptr, [&](const QString& b) { seen << "next " + b; },
                                      [&](const QString& b) { seen << "search " + b; });
    for (const QString& key : keys) {
      const qsizetype at = key.lastIndexOf(QLatin1Char('@'));
      now = std::chrono::milliseconds(key.mid(at + 1).toInt());
      ListSearchActionListener::TestAccess::handleText(listener, key.left(at));
    }
    QCOMPARE(seen, actions);
  }

  // The listener reads the key and leaves it to the list.
  void listSearchKeepsTheKey() {
    auto* list = new QLineEdit;
    TimeoutStringBuffer buffer;
    QStringList seen;
    ListSearchActionListener listener(list, buffer, list, {}, [&](const QString& b) { seen << b; });
    listener.show();
    QTest::keyClicks(list, QStringLiteral("xy"));
    QCOMPARE(seen, (QStringList{"x", "xy"}));
    QCOMPARE(list->text(), QStringLiteral("xy"));
  }
};

BRISEN_TEST_MAIN(TestSessionOverlays)
#include "test_session_overlays.moc"
