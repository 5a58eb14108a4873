// The edge thickness slider and its value thumb, in a window started against the stand-in core: the
// label and the values read out, where the thumb stands, whole-pixel steps by key and pointer, the
// disabled slider, and the painted thumb.
#include "common/theme.h"
#include "desktop/widgets/edge_thickness_control.h"

#include "dialog_window.h"
#include "test_main.h"
#include "widgets/custom_alert_dialog.h"

#include <QAccessible>
#include <QAccessibleValueInterface>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

constexpr int kThicknessWidth = 312; // a track of 260 pixels: two pixels a step

// The control alone in a window of its own, shown.
struct ThicknessWindow {
  ThicknessWindow(AppContext& app, double value, std::function<void(double)> onChanged,
                  const ColorScheme* scheme = nullptr) {
    control = new EdgeThicknessControl(app, value, std::move(onChanged), scheme, &window);
    control->setGeometry(0, 0, kThicknessWidth, 40);
    window.resize(kThicknessWidth, 40);
    window.move(100, 100);
  }
  bool show() {
    window.show();
    return QTest::qWaitForWindowExposed(&window);
  }
  QWidget window;
  EdgeThicknessControl* control = nullptr;
};

int thicknessAccessibleValue(QWidget* widget) {
  QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(widget);
  if (!iface || !iface->valueInterface()) return std::numeric_limits<int>::min();
  return iface->valueInterface()->currentValue().toInt();
}

int thicknessWhitePixels(const QImage& image, const QRect& box) {
  int count = 0;
  for (int y = box.top(); y <= box.bottom(); ++y)
    for (int x = box.left(); x <= box.right(); ++x)
      if (image.pixelColor(x, y) == QColor(Qt::white)) ++count;
  return count;
}

} // namespace

class TestEdgeThicknessControl : public QObject {
  Q_OBJECT

  std::unique_ptr<DialogWindow> m_window;
  AppContext& app() { return *m_window->app; }

private slots:
  void initTestCase() {
    m_window = std::make_unique<DialogWindow>();
    QVERIFY(m_window->start());
  }
  void cleanupTestCase() { m_window.reset(); }

  // What the thumb reads, what is read out, where the thumb stands (its slider position).
  void values_data() {
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("label");
    QTest::addColumn<int>("accessible");
    QTest::addColumn<double>("position");
    QTest::newRow("lower end") << 20.0 << "20px" << 20 << 0.0;
    QTest::newRow("upper end") << 150.0 << "150px" << 150 << 1.0;
    QTest::newRow("the middle") << 85.0 << "85px" << 85 << 0.5;
    QTest::newRow("100") << 100.0 << "100px" << 100 << 80.0 / 130;
    QTest::newRow("a fraction rounds up for the eye, not for the ear") << 99.6 << "100px" << 99 << 79.6 / 130;
    QTest::newRow("a half rounds away from zero") << 84.5 << "85px" << 84 << 64.5 / 130;
    QTest::newRow("below the range stands at the lower end") << 5.0 << "20px" << 20 << 0.0;
    QTest::newRow("above the range stands at the upper end") << 300.0 << "150px" << 150 << 1.0;
    QTest::newRow("not a number stands at the lower end") << std::numeric_limits<double>::quiet_NaN() << "20px" << 20
                                                         << 0.0;
  }
  void values() {
    QFETCH(double, value);
    QFETCH(QString, label);
    QFETCH(int, accessible);
    QFETCH(double, position);
    ThicknessWindow w(app(), value, [](double) {});
    QVERIFY(w.show());
    EdgeThicknessControl* c = w.control;
    QCOMPARE(EdgeThicknessControl::TestAccess::thumbLabel(*c), label);
    QCOMPARE(c->semanticValueText(), label);
    QCOMPARE(c->accessibleDescription(), label);
    QCOMPARE(thicknessAccessibleValue(c), accessible);
    QCOMPARE(c->position(), position);
    // The thumb's centre runs between half a thumb from either end.
    QCOMPARE(c->thumbCentre().x(), 26 + position * (kThicknessWidth - 52));
    QCOMPARE(c->thumbCentre().y(), 20.0);
  }

  // The thumb's label: a number of the range (rounded, halves away from zero) or the formatter's
  // text, then the unit.
  void shapeLabel_data() {
    QTest::addColumn<double>("min");
    QTest::addColumn<double>("max");
    QTest::addColumn<QString>("unit");
    QTest::addColumn<bool>("formatted");
    QTest::addColumn<double>("t");
    QTest::addColumn<QString>("expected");
    QTest::newRow("edge thickness at the middle") << 20.0 << 150.0 << "px" << false << 0.5 << "85px";
    QTest::newRow("a half up") << 0.0 << 1.0 << "" << false << 0.5 << "1";
    QTest::newRow("a half below zero") << -1.0 << 0.0 << "" << false << 0.5 << "-1";
    QTest::newRow("just below a half") << 0.0 << 1.0 << "" << false << 0.49 << "0";
    QTest::newRow("a formatter's number, with the unit") << 50.0 << 200.0 << "%" << true << 0.25 << "t25%";
  }
  void shapeLabel() {
    QFETCH(double, min);
    QFETCH(double, max);
    QFETCH(QString, unit);
    QFETCH(bool, formatted);
    QFETCH(double, t);
    QFETCH(QString, expected);
    RectValueThumbShape::Formatter formatter;
    if (formatted) formatter = [](double t) { return QStringLiteral("t%1").arg(std::lround(t * 100)); };
    const RectValueThumbShape shape(min, max, unit, formatter);
    QCOMPARE(shape.label(t), expected);
    QCOMPARE(shape.preferredSize(), QSizeF(52, 24));
    QCOMPARE(RectValueThumbShape::TestAccess::radius(shape), 4.0);
  }

  // The disabled colour blended toward the thumb colour by how enabled the slider is; the thumb
  // colour without a disabled one; blue accent without either.
  void thumbColor_data() {
    QTest::addColumn<QColor>("disabled");
    QTest::addColumn<QColor>("thumb");
    QTest::addColumn<double>("enabled");
    QTest::addColumn<QColor>("expected");
    const QColor grey(100, 100, 100);
    const QColor blue(0, 0, 200);
    QTest::newRow("enabled") << grey << blue << 1.0 << blue;
    QTest::newRow("disabled") << grey << blue << 0.0 << grey;
    QTest::newRow("half way") << grey << blue << 0.5 << QColor(50, 50, 150);
    QTest::newRow("no disabled colour") << QColor() << blue << 0.0 << blue;
    QTest::newRow("no colour at all") << QColor() << QColor() << 1.0 << QColor::fromRgba(0xFF448AFF);
  }
  void thumbColor() {
    QFETCH(QColor, disabled);
    QFETCH(QColor, thumb);
    QFETCH(double, enabled);
    QFETCH(QColor, expected);
    auto opt = [](const QColor& c) { return c.isValid() ? std::optional<QColor>(c) : std::nullopt; };
    QCOMPARE(RectValueThumbShape::thumbColor(opt(disabled), opt(thumb), enabled), expected);
  }

  // Keys and the pointer move the value in whole pixels, each change reported once.
  void stepsOfOne() {
    QList<double> reported;
    ThicknessWindow w(app(), 100, [&](double v) { reported << v; });
    QVERIFY(w.show());
    EdgeThicknessControl* c = w.control;
    QTest::keyClick(c, Qt::Key_Right);
    QTest::keyClick(c, Qt::Key_Left);
    QTest::keyClick(c, Qt::Key_Left);
    QCOMPARE(reported, (QList<double>{101, 100, 99}));
    QCOMPARE(EdgeThicknessControl::TestAccess::thumbLabel(*c), QStringLiteral("99px"));

    reported.clear();
    // Two pixels a step: 26 + 2 × (85 − 20) is the middle of the track.
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(156, 20));
    QTest::mouseMove(c, QPoint(159, 20));
    QTest::mouseMove(c, QPoint(163, 20));
    QTest::mouseMove(c, QPoint(400, 20));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(400, 20));
    QCOMPARE(reported, (QList<double>{85, 87, 89, 150}));
    for (double v : reported) QCOMPARE(v, std::round(v));
    QCOMPARE(EdgeThicknessControl::TestAccess::thumbLabel(*c), QStringLiteral("150px"));
  }

  // The caller's value is shown without being reported back.
  void setThicknessDoesNotReport() {
    int reports = 0;
    ThicknessWindow w(app(), 100, [&](double) { ++reports; });
    QVERIFY(w.show());
    w.control->setThickness(120.4);
    QCOMPARE(EdgeThicknessControl::TestAccess::thumbLabel(*w.control), QStringLiteral("120px"));
    QCOMPARE(w.control->value(), 120);
    QCOMPARE(reports, 0);
  }

  // Without onChanged the slider is disabled: drawn in the disabled thumb colour, it does not move.
  void disabledDoesNotMove() {
    ThicknessWindow w(app(), 100, nullptr);
    QVERIFY(w.show());
    EdgeThicknessControl* c = w.control;
    QVERIFY(!c->isEnabled());
    QTest::mousePress(c, Qt::LeftButton, {}, QPoint(40, 20));
    QTest::mouseMove(c, QPoint(30, 20));
    QTest::mouseRelease(c, Qt::LeftButton, {}, QPoint(30, 20));
    QTest::keyClick(c, Qt::Key_Left);
    QCOMPARE(EdgeThicknessControl::TestAccess::thumbLabel(*c), QStringLiteral("100px"));
    QCOMPARE(c->value(), 100);
    QVERIFY(c->thumbColor() != MyTheme::of(app()).colorScheme.primary);
    const QPoint centre = c->thumbCentre().toPoint();
    QCOMPARE(c->grab().toImage().pixelColor(centre.x() - 23, centre.y()), c->thumbColor());

    int reports = 0;
    c->setOnChanged([&](double) { ++reports; });
    QVERIFY(c->isEnabled());
    QTest::keyClick(c, Qt::Key_Left);
    QCOMPARE(reports, 1);
  }

  // The thumb: a box of 52 x 24 in the scheme's primary colour, centred on the thumb's place, the
  // label in white inside it; the track in the primary colour left of it and faint right of it.
  void paintedThumb() {
    ColorScheme scheme = MyTheme::of(app()).colorScheme;
    scheme.primary = QColor(200, 30, 30);
    ThicknessWindow w(app(), 85, [](double) {}, &scheme);
    QVERIFY(w.show());
    EdgeThicknessControl* c = w.control;
    QCOMPARE(c->thumbColor(), scheme.primary);
    const QImage image = c->grab().toImage();
    if (qEnvironmentVariableIsSet("BRISEN_SHOTS"))
      image.save(qEnvironmentVariable("BRISEN_SHOTS") + QStringLiteral("/edge_thickness_control.png"));
    const QPoint centre = c->thumbCentre().toPoint();
    QCOMPARE(centre, QPoint(156, 20));
    QCOMPARE(image.pixelColor(centre.x() - 23, centre.y() - 10), scheme.primary);
    QCOMPARE(image.pixelColor(centre.x() + 23, centre.y() + 10), scheme.primary);
    // Outside the box, above and below it: not the thumb.
    QVERIFY(image.pixelColor(centre.x(), centre.y() - 14) != scheme.primary);
    QVERIFY(image.pixelColor(centre.x() - 28, centre.y() - 5) != scheme.primary);
    QVERIFY(thicknessWhitePixels(image, QRect(centre.x() - 24, centre.y() - 8, 48, 16)) > 10);
    // The active track left of the thumb; the inactive one right of it is lighter.
    QCOMPARE(image.pixelColor(60, 20), scheme.primary);
    QVERIFY(image.pixelColor(260, 20) != scheme.primary);
  }
};

BRISEN_TEST_MAIN(TestEdgeThicknessControl)
#include "test_edge_thickness_control.moc"
