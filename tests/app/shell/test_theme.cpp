// The app's themes: the named colours and their blending, scrollbar and text colours, dialog
// paddings, what the style sheet paints, the theme-mode preference, and the switch in main and
// session windows started against the stand-in core.
#include "common/theme.h"
#include "context/app_context.h"
#include "main/window_start.h"

#include "bridge_fixture.h"
#include "stand_in_core.h"
#include "window_host.h"
#include "test_main.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFileDialog>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOption>
#include <QTest>
#include <QVBoxLayout>

#include <qcoro/qcorotask.h>

#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <cstdlib>
#include <utility>

// Checks the themes at three depths: values against hand-written tables, pixels and palettes of
// widgets styled by applyTheme, and whole windows whose calls to the core are counted. A window
// test stores a preference through the separate store bridge, starts a ThemeWindow that reads it,
// changes the mode, the platform or the event stream, and then looks at both the painted theme and
// the core's record. The windows share one core, which init resets before each test function and
// data row. The application palette is shared as well but is not reset there, so a test that
// changes it puts it back before its comparisons can return early.
Q_DECLARE_METATYPE(ThemeMode)
Q_DECLARE_METATYPE(Brightness)
Q_DECLARE_METATYPE(std::optional<QColor>)

namespace {

// A global because a Qt message handler is a plain function pointer and can carry no state of its
// own.
QStringList g_warnings;
// Keeps warnings and worse and drops debug and info messages. While it is installed, what it
// receives is collected instead of printed.
void collectWarnings(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type != QtDebugMsg && type != QtInfoMsg) g_warnings << message;
}

// An empty argument list starts the main window, which stores the mode and tells the core. The
// list below starts a session window, which takes part in the same tests without writing the
// preference.
const QStringList kMain{};
const QStringList kFileTransfer{"multi_window", "3", R"({"type":2})"};

// A window as the runner hosts it: a top-level widget holding the engine's view.
struct ThemeWindow {
  // The provider is installed here, before start(), so the first resolution of the system mode
  // already uses the test's platform and not the machine's palette. Its lambda holds this, so a
  // ThemeWindow has to stay where it was built.
  explicit ThemeWindow(const QStringList& args) {
    // No pointer is kept: tests reach the view again through engine.view().
    new uiengine::EngineView(engine, &host);
    host.resize(480, 320);
    registerWindowManagerPlugin(engine);
    AppContext::Options options;
    // With BRISEN_BIN_DIR unset the variable reads as empty and the path becomes
    // "/libtavrisol.so", so the test runner has to set it.
    options.coreLibraryPath = qEnvironmentVariable("BRISEN_BIN_DIR") + "/libtavrisol.so";
    options.documentsDir = QStringLiteral("/home/u/Documents");
    options.deviceName = QStringLiteral("deskhost");
    app = makeWindowContext(engine, args, options).release(); // owned by the engine
    // The platform's brightness as this window sees it, changeable by the test.
    MyTheme::TestAccess::setPlatformBrightnessProvider(*app, [this] { return platform; });
  }
  // Runs the event loop until the context reports that it has started, for at most 30 seconds. A
  // false result means the time ran out, so callers check it before they touch the window's theme.
  bool start() {
    WindowStart::of(*app).start();
    return QTest::qWaitFor([&] { return AppContext::TestAccess::started(*app); }, 30000);
  }
  QColor windowColor() const { return host.palette().color(QPalette::Window); }
  // Needs the palette and the style sheet to match together, so a switch that updated just one of
  // them does not pass. The sheet is compared as text, which relies on styleSheet() giving the
  // same string for the same brightness.
  bool shows(Brightness brightness) const {
    const ThemeData theme = MyTheme::theme(brightness);
    return windowColor() == theme.scaffoldBackground && host.styleSheet() == theme.styleSheet();
  }

  // Set it before start() to choose what a system preference resolves to. It is declared ahead of
  // engine, so it is destroyed after the engine and the context that the engine owns.
  Brightness platform = Brightness::light;
  uiengine::Engine engine;
  HostWindow host{engine};
  AppContext* app = nullptr;
};

// The event is serialised twice: its own JSON text becomes a string inside the outer array. A
// theme event for dark gives [0,"{\"dark\":\"dark\",\"name\":\"theme\"}"], with the keys sorted by
// nlohmann's default object.
std::string eventItem(const nlohmann::json& event) { return nlohmann::json::array({0, event.dump()}).dump(); }

// Runs the task to its end; false when it did not end in time or threw.
bool settleThemeTask(QCoro::Task<void> task) {
  bool done = false, failed = false;
  // The lambda captures nothing and takes everything as parameters, because a coroutine's frame
  // keeps its parameters while captures would die with the temporary lambda at the end of the
  // statement.
  [](QCoro::Task<void> task, bool* done, bool* failed) -> QCoro::Task<void> {
    // Nobody awaits this outer task, so an exception has to be turned into a flag here. done is
    // set on both paths, which lets a throwing task end the wait at once instead of using up the
    // timeout.
    try {
      co_await std::move(task);
    } catch (...) {
      *failed = true;
    }
    *done = true;
  }(std::move(task), &done, &failed);
  // qWaitFor runs the event loop, which the awaited answers need in order to arrive, and gives up
  // after its default of five seconds.
  return QTest::qWaitFor([&] { return done; }) && !failed;
}

// A grab holds the widget and its children but not what lies behind it. Checks of something that
// shows through therefore grab the root and add the child's position.
QColor grabbedAt(QWidget& widget, QPoint at) { return widget.grab().toImage().pixelColor(at); }

// A translucent colour painted over an opaque one.
QColor over(const QColor& top, const QColor& bottom) {
  // Moves each channel from the lower colour towards the upper one by the upper one's alpha. Black
  // with alpha 0x61 over white gives 255 - 255 * 97 / 255 = 158 in each channel. The result is
  // opaque.
  const auto mix = [a = top.alphaF()](int under, int above) { return int(std::lround(under + (above - under) * a)); };
  return QColor(mix(bottom.red(), top.red()), mix(bottom.green(), top.green()), mix(bottom.blue(), top.blue()));
}

// Equal within one step per channel, as antialiased edges round.
bool near(const QColor& a, const QColor& b) {
  const auto close = [](int x, int y) { return std::abs(x - y) <= 1; };
  // Alpha gets no tolerance: a transparent pixel would otherwise pass for an opaque black one.
  return close(a.red(), b.red()) && close(a.green(), b.green()) && close(a.blue(), b.blue()) && a.alpha() == b.alpha();
}

using Colors11 = std::array<QRgb, ColorThemeExtension::kCount>;
using Colors10 = std::array<QRgb, TabbarTheme::kCount>;

// The two extension tables as the themes give them, alphas worked out by hand (26 % = 0x42,
// 24 % = 0x3D, 60 % = 0x99, 38 % = 0x61, 54 % = 0x8A).
constexpr Colors11 kLightColors{0xFFCCCCCC, 0xFFBBBBBB, 0x42000000, 0xFFE5E5E5, 0xFF424242, 0xFF000000,
                                0xFFFDEEEB, 0xFF4CAF50, 0x99000000, 0xFFFFFFFF, 0x61000000};
// The order is that of kColorNames and of colors(). Should kCount grow, a missing last entry here
// would be zero. Alphas blend like any other channel: 0x42 and this table's 0x3D are 66 and 61, so
// half way is 63.5, rounded to 64, the 0x40 in the third entry below.
constexpr Colors11 kDarkColors{0xFF555555, 0xFFE5E5E5, 0x3DFFFFFF, 0xFF3F3F3F, 0xFF9E9E9E, 0xFF9E9E9E,
                               0xFF470F2D, 0xFF69F0AE, 0x99FFFFFF, 0xFF000000, 0x61FFFFFF};
// Half way, each channel rounded half up: e.g. 0xCC and 0x55 give 144.5, so 0x91.
constexpr Colors11 kHalfWayColors{0xFF919191, 0xFFD0D0D0, 0x40808080, 0xFF929292, 0xFF707070, 0xFF4F4F4F,
                                  0xFFA27F8C, 0xFF5BD07F, 0x99808080, 0xFF808080, 0x61808080};
// In the order TabbarTheme's colors() returns them. The second entry is unSelectedTabIconColor,
// whose half-way value tabbarLerpBlendsEveryColour works out.
constexpr Colors10 kLightTabbar{0xFF0071FF, 0xFFA2CBF1, 0xFF000000, 0xFF707070, 0xFF1A1A1A,
                                0xFF606060, 0xFFEEEEEE, 0x8AFFFFFF, 0xFFFFFFFF, 0x8AFFFFFF};
// Pairs with the light table position by position, so an entry inserted in one has to go to the
// same place in the other.
constexpr Colors10 kDarkTabbar{0xFF0071FF, 0xFF1E4162, 0xFFFFFFFF, 0xFFC0C0C0, 0xFFC0C0C0,
                               0xFFFFFFFF, 0xFF404040, 0x42000000, 0xFF000000, 0x42000000};

// Packs each colour to eight bits per channel, so the comparison is on the final ARGB value and
// not on how a QColor stores it. N is part of the type, so tables of different length do not
// compile together.
template <std::size_t N> std::array<QRgb, N> rgba(const std::array<QColor, N>& colors) {
  std::array<QRgb, N> out;
  for (std::size_t i = 0; i < N; ++i) out[i] = colors[i].rgba();
  return out;
}

// Row names for lerpBlendsEveryColour_data, which indexes this array up to
// ColorThemeExtension::kCount. The array takes its length from its entries, so it needs a name for
// each colour, in the order of the tables.
const char* const kColorNames[] = {"border", "border2",       "border3", "highlight", "drag_indicator", "shadow",
                                   "errorBannerBg", "me", "toastBg", "toastText", "divider"};

} // namespace

// core is declared before store, so it outlives the bridge that uses it. Each private slot is run
// by Qt Test, and a slot whose name ends in _data fills the rows for the slot of the same name.
class TestTheme : public QObject {
  Q_OBJECT
  StandInCore core;
  // Separate from the windows under test, so a test can set the preference before its window
  // exists and read it back without going through that window.
  std::unique_ptr<BridgeWindow> store; // writes and reads options as the core keeps them

  // Waits for the write to finish, so a window started next reads the new value. The write itself
  // is recorded by the core as a main_set_local_option call, which is why tests take their
  // starting count after calling this.
  void storeTheme(const QString& value) {
    QVERIFY(settleThemeTask(store->bridge().mainSetLocalOption(QStringLiteral("theme"), value)));
  }
  QString storedTheme() { return store->bridge().mainGetLocalOption(QStringLiteral("theme")); }
  // The arguments of the latest call of that name, as JSON text. A later call by any window or by
  // store replaces them, so read them before making another.
  QString args(const char* op) { return QString::fromStdString(core.lastArgs(op)); }

private slots:
  void initTestCase() { store = std::make_unique<BridgeWindow>(core); }
  void cleanupTestCase() { store.reset(); }
  // Absolute counts, such as the one main_change_theme expected per row further down, rest on this
  // reset. Tests that depend on the stored preference write it themselves.
  void init() {
    core.reset();
    g_warnings.clear();
  }

  // ---- the extensions ----

  void colorExtensionsHoldTheirElevenColoursInOrder() {
    // Compares positions, not names: colors() gives the fields as an array in a fixed order.
    QCOMPARE(rgba(ColorThemeExtension::TestAccess::colors(ColorThemeExtension::light())), kLightColors);
    QCOMPARE(rgba(ColorThemeExtension::TestAccess::colors(ColorThemeExtension::dark())), kDarkColors);
    QCOMPARE(MyTheme::lightTheme().colors, ColorThemeExtension::light());
    QCOMPARE(MyTheme::darkTheme().colors, ColorThemeExtension::dark());
    const auto light = ColorThemeExtension::light();
    // The array comparisons above would not notice two fields swapped together with their values.
    // These tie positions 0, 7 and 10 to the members border, me and divider.
    QCOMPARE(light.border.rgba(), kLightColors[0]);
    QCOMPARE(light.me.rgba(), kLightColors[7]);
    QCOMPARE(light.divider.rgba(), kLightColors[10]);
  }

  void tabbarThemesHoldTheirTenColoursInOrder() {
    QCOMPARE(rgba(TabbarTheme::TestAccess::colors(TabbarTheme::light())), kLightTabbar);
    QCOMPARE(rgba(TabbarTheme::TestAccess::colors(TabbarTheme::dark())), kDarkTabbar);
    // Checks members by name, and through the full themes, so it also shows that each theme
    // carries its own tab bar colours.
    QCOMPARE(MyTheme::darkTheme().tabbar.hoverColor.rgba(), QRgb(0x42000000));
    QCOMPARE(MyTheme::lightTheme().tabbar.selectedTabBackgroundColor.rgba(), QRgb(0x8AFFFFFF));
  }

  void lerpBlendsEveryColour_data() {
    QTest::addColumn<int>("index");
    // One row for each colour, so a failure names the colour that is off.
    for (int i = 0; i < int(ColorThemeExtension::kCount); ++i) QTest::newRow(kColorNames[i]) << i;
  }
  void lerpBlendsEveryColour() {
    QFETCH(int, index);
    const auto light = ColorThemeExtension::light();
    const auto dark = ColorThemeExtension::dark();
    // The ends at 0.0 and 1.0 must give the two tables exactly, and the middle shows the rounding.
    // For me, red goes from 0x4C to 0x69, that is 76 and 105, and 90.5 becomes 91, or 0x5B.
    QCOMPARE(ColorThemeExtension::TestAccess::colors(ColorThemeExtension::TestAccess::lerp(light, &dark, 0.0))[index].rgba(),
             kLightColors[index]);
    QCOMPARE(ColorThemeExtension::TestAccess::colors(ColorThemeExtension::TestAccess::lerp(light, &dark, 1.0))[index].rgba(),
             kDarkColors[index]);
    QCOMPARE(ColorThemeExtension::TestAccess::colors(ColorThemeExtension::TestAccess::lerp(light, &dark, 0.5))[index].rgba(),
             kHalfWayColors[index]);
  }

  void lerpWithAnotherKindKeepsThisOne() {
    const auto light = ColorThemeExtension::light();
    const auto tabbar = TabbarTheme::dark();
    // lerp takes the other side by pointer and accepts either kind of extension, so the kind is
    // settled at run time. Another kind, or null, leaves the first theme as it was and does not
    // blend half way.
    QCOMPARE(ColorThemeExtension::TestAccess::lerp(light, &tabbar, 0.5), light);
    QCOMPARE(ColorThemeExtension::TestAccess::lerp(light, nullptr, 0.5), light);
    const auto dark = ColorThemeExtension::dark();
    // At 1.0 a blend would have moved fully to the other side, so getting the light colours back
    // shows that the foreign extension was ignored.
    QCOMPARE(TabbarTheme::TestAccess::lerp(TabbarTheme::light(), &dark, 1.0), TabbarTheme::light());
  }

  void tabbarLerpBlendsEveryColour() {
    const auto light = TabbarTheme::light();
    const auto dark = TabbarTheme::dark();
    QCOMPARE(rgba(TabbarTheme::TestAccess::colors(TabbarTheme::TestAccess::lerp(light, &dark, 0.0))), kLightTabbar);
    QCOMPARE(rgba(TabbarTheme::TestAccess::colors(TabbarTheme::TestAccess::lerp(light, &dark, 1.0))), kDarkTabbar);
    const auto half = TabbarTheme::TestAccess::lerp(light, &dark, 0.5);
    // Red is (162 + 30) / 2 = 96 = 0x60, green (203 + 65) / 2 = 134 = 0x86, and blue (241 + 98) /
    // 2 = 169.5, rounded up to 170 = 0xAA.
    QCOMPARE(half.unSelectedTabIconColor.rgba(), QRgb(0xFF6086AA)); // A2,CB,F1 to 1E,41,62
    QCOMPARE(half.hoverColor.rgba(), QRgb(0x66808080)); // 0x8A and 0x42 alphas meet at 0x66
  }

  void copyWithReplacesOnlyTheNamedColours() {
    const auto light = ColorThemeExtension::light();
    // Fields left out of the braces keep their colour. Designated initialisers must follow the
    // order of declaration, so highlight comes before toastText.
    const auto changed =
        ColorThemeExtension::TestAccess::copyWith(light, {.highlight = QColor(Qt::red), .toastText = QColor(Qt::blue)});
    auto expected = kLightColors;
    // highlight is position 3 and toastText position 9. The rest of the table stays as it was, so
    // an unwanted change to another colour fails the comparison.
    expected[3] = 0xFFFF0000;
    expected[9] = 0xFF0000FF;
    QCOMPARE(rgba(ColorThemeExtension::TestAccess::colors(changed)), expected);
    QCOMPARE(ColorThemeExtension::TestAccess::copyWith(light, {}), light);
    const auto tabs = TabbarTheme::TestAccess::copyWith(TabbarTheme::dark(), {.dividerColor = QColor(Qt::green)});
    QCOMPARE(tabs.dividerColor, QColor(Qt::green));
    QCOMPARE(tabs.closeHoverColor, TabbarTheme::dark().closeHoverColor);
  }

  // ---- values of the two themes ----

  void scrollbarThumbColourFollowsItsState_data() {
    // The two flags are independent, and the rows with both set fix the order of precedence:
    // dragging is decided first, then hovering, then idle.
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<bool>("dragged");
    QTest::addColumn<bool>("hovered");
    QTest::addColumn<uint>("expected");
    QTest::newRow("dark idle: grey 500") << Brightness::dark << false << false << 0xFF9E9E9Eu;
    QTest::newRow("dark hovered: grey 300") << Brightness::dark << false << true << 0xFFE0E0E0u;
    QTest::newRow("dark dragged: grey 100") << Brightness::dark << true << false << 0xFFF5F5F5u;
    QTest::newRow("dark dragged wins over hovered") << Brightness::dark << true << true << 0xFFF5F5F5u;
    QTest::newRow("light idle: grey 500") << Brightness::light << false << false << 0xFF9E9E9Eu;
    QTest::newRow("light hovered: grey 700") << Brightness::light << false << true << 0xFF616161u;
    QTest::newRow("light dragged wins over hovered") << Brightness::light << true << true << 0xFF212121u;
  }
  void scrollbarThumbColourFollowsItsState() {
    QFETCH(Brightness, brightness);
    QFETCH(bool, dragged);
    QFETCH(bool, hovered);
    QFETCH(uint, expected);
    const ThemeData theme = MyTheme::theme(brightness);
    QCOMPARE(ScrollbarStyle::TestAccess::thumbColor(theme.scrollbar, dragged, hovered).rgba(), QRgb(expected));
    // Together these make the 10 pixels that scrollbarThumbIsPaintedByState expects as the width
    // of the bar.
    QCOMPARE(theme.scrollbar.thickness, 6);
    QCOMPARE(theme.scrollbar.crossAxisMargin, 4);
  }

  void dialogPaddings_data() {
    QTest::addColumn<QMargins>("padding");
    QTest::addColumn<QMargins>("expected");
    // QMargins are left, top, right, bottom. The title has no bottom margin and the actions have
    // no top one, so between stacked parts the content's own top 24 and bottom 20 make the gaps.
    QTest::newRow("title") << MyTheme::dialogTitlePadding() << QMargins(24, 24, 24, 0);
    QTest::newRow("content with actions") << MyTheme::dialogContentPadding(true) << QMargins(24, 24, 24, 20);
    QTest::newRow("content without actions") << MyTheme::dialogContentPadding(false) << QMargins(24, 24, 24, 24);
    QTest::newRow("actions") << MyTheme::dialogActionsPadding() << QMargins(24, 0, 24, 20);
    QTest::newRow("button") << MyTheme::dialogButtonPadding() << QMargins(24, 0, 0, 0);
  }
  void dialogPaddings() {
    QFETCH(QMargins, padding);
    QFETCH(QMargins, expected);
    QCOMPARE(padding, expected);
  }

  void themesGiveTheirNamedValues() {
    const ThemeData light = MyTheme::lightTheme();
    const ThemeData dark = MyTheme::darkTheme();
    QCOMPARE(light.brightness, Brightness::light);
    QCOMPARE(dark.brightness, Brightness::dark);
    QCOMPARE(light.colorScheme.background.rgba(), QRgb(0xFFEFEFF2));
    QCOMPARE(dark.colorScheme.surface.rgba(), QRgb(0xFF121212));
    QCOMPARE(dark.colorScheme.error.rgba(), QRgb(0xFFCF6679));
    QCOMPARE(light.text.titleLarge.pixelSize, 19);
    QCOMPARE(light.text.bodySmall.pixelSize, 12);
    // A text style's colour is optional, so this dereference relies on the theme setting one. 87 %
    // of 255 is 221.85, rounded to 222 = 0xDE.
    QCOMPARE(light.text.bodyMedium.color->rgba(), QRgb(0xDE000000)); // black at 87 %
    QCOMPARE(light.text.labelLarge.color->rgba(), QRgb(0xAA0071FF));
    QVERIFY(!light.text.labelLarge.bold);
    QVERIFY(dark.text.labelLarge.bold);
    // Opacities round to the nearest step with halves going up: 70 % of 255 is 178.5, so 179 =
    // 0xB3, and 10 % is 25.5, so 26 = 0x1A.
    QCOMPARE(dark.filledButton.disabledForeground.rgba(), QRgb(0xB3FFFFFF)); // white at 70 %
    QCOMPARE(dark.filledButton.disabledBackground.rgba(), QRgb(0x1AFFFFFF)); // white at 10 %
    QCOMPARE(dark.outlinedButton.border.rgba(), QRgb(0x1FFFFFFF)); // white at 12 %
    QCOMPARE(dark.outlinedButton.borderWidth, 0.5);
    QCOMPARE(light.textButton.radius, 18);
    QCOMPARE(light.filledButton.radius, 8);
    QCOMPARE(dark.dialog.radius, 18);
    QCOMPARE(dark.dialog.border.rgba(), QRgb(0xFF24252B));
    QCOMPARE(dark.popupMenu.border.rgba(), QRgb(0x3DFFFFFF));
    QCOMPARE(light.popupMenu.border.rgba(), QRgb(0xFFECECEC));
    QCOMPARE(dark.input.fill.rgba(), QRgb(0xFF24252B));
    QCOMPARE(light.checkbox.radius, 5);
    // Widgets receive this value through the window's style as SH_ToolTip_WakeUpDelay, and later
    // tests use the 1500 to tell that the style has reached a child.
    QCOMPARE(dark.tooltipWait, std::chrono::milliseconds(1500));
    // The Window role is what ThemeWindow::shows reads back and compares with scaffoldBackground.
    QCOMPARE(dark.palette().color(QPalette::Window).rgba(), QRgb(0xFF18191E));
    QCOMPARE(light.palette().color(QPalette::Window).rgba(), QRgb(0xFFFFFFFF));
  }

  void disabledTextColorIsTitleLargeAtSixtyPercent_data() {
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<bool>("enabled");
    QTest::addColumn<std::optional<QColor>>("expected");
    // An enabled text yields an empty optional and not the normal text colour. For disabled text,
    // 60 % of 255 is exactly 153 = 0x99, over the black or white of the mode.
    QTest::newRow("light enabled: none") << ThemeMode::light << true << std::optional<QColor>();
    QTest::newRow("dark enabled: none") << ThemeMode::dark << true << std::optional<QColor>();
    QTest::newRow("light disabled") << ThemeMode::light << false << std::optional(QColor::fromRgba(0x99000000));
    QTest::newRow("dark disabled") << ThemeMode::dark << false << std::optional(QColor::fromRgba(0x99FFFFFF));
  }
  void disabledTextColorIsTitleLargeAtSixtyPercent() {
    QFETCH(ThemeMode, mode);
    QFETCH(bool, enabled);
    QFETCH(std::optional<QColor>, expected);
    // This overload takes the theme from the app, so it needs a started window that has been
    // switched to the row's mode.
    ThemeWindow window(kFileTransfer);
    QVERIFY(window.start());
    QVERIFY(settleThemeTask(MyTheme::changeDarkMode(*window.app, mode)));
    QCOMPARE(MyTheme::disabledTextColor(*window.app, enabled), expected);
  }

  void disabledTextColorIsAbsentForAStyleWithoutColour() {
    ThemeData theme = MyTheme::darkTheme();
    // Covers the overload that takes a theme directly: with no base colour to fade, the answer is
    // empty even for disabled text.
    theme.text.titleLarge.color.reset();
    QCOMPARE(MyTheme::disabledTextColor(theme, false), std::optional<QColor>());
  }

  // ---- what the style sheet paints ----

  void styleSheetPaintsTheThemeColours_data() {
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("light") << Brightness::light;
    QTest::newRow("dark") << Brightness::dark;
  }
  void styleSheetPaintsTheThemeColours() {
    QFETCH(Brightness, brightness);
    const ThemeData theme = MyTheme::theme(brightness);
    // Installed before the sheet is applied because Qt reports a sheet it cannot parse as a
    // message, not as an error the caller could check.
    qInstallMessageHandler(collectWarnings);
    QWidget root;
    // Applied while root has no children yet, so the widgets created below take the theme by
    // inheritance.
    MyTheme::applyTheme(root, theme);
    auto* layout = new QVBoxLayout(&root);
    auto* filled = new QPushButton(QStringLiteral("OK"), &root);
    MyTheme::setButtonKind(*filled, ButtonKind::filled);
    // Gets no kind on purpose: a button that setButtonKind has not touched must come out as the
    // outlined one.
    auto* outlined = new QPushButton(QStringLiteral("Cancel"), &root);
    auto* text = new QPushButton(QStringLiteral("More"), &root);
    MyTheme::setButtonKind(*text, ButtonKind::text);
    auto* edit = new QLineEdit(&root);
    auto* checked = new QCheckBox(QStringLiteral("On"), &root);
    checked->setChecked(true);
    auto* unchecked = new QCheckBox(QStringLiteral("Off"), &root);
    auto* radio = new QRadioButton(QStringLiteral("Off"), &root);
    // A drop-down with a frame of its own, as the settings' drop-downs have.
    auto* dropDown = new QComboBox(&root);
    dropDown->addItem(QStringLiteral("Default"));
    dropDown->setStyleSheet(QStringLiteral("QComboBox { border: 1px solid #888888; border-radius: 8px; padding: 0 8px; }"));
    auto* menu = new QMenu(&root);
    menu->addAction(QStringLiteral("Item"));
    for (QWidget* w : std::initializer_list<QWidget*>{filled, outlined, text, edit, checked, unchecked, radio, dropDown})
      layout->addWidget(w);
    root.resize(240, 320);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // The menu is not shown, so it would not be polished by itself. This makes Qt work out its
    // style while warnings are still collected and fills the palette that is read below.
    menu->ensurePolished();
    qInstallMessageHandler(nullptr);
    QVERIFY2(g_warnings.filter("Could not parse").isEmpty(), qPrintable(g_warnings.join('\n')));

    // At half height and 6 pixels in, the point is past the border and away from the rounded
    // corners, yet still left of a centred label.
    const auto middleLeft = [](QWidget* w) { return QPoint(6, w->height() / 2); };
    QCOMPARE(grabbedAt(*filled, middleLeft(filled)), theme.filledButton.background);
    QCOMPARE(grabbedAt(*outlined, middleLeft(outlined)), theme.outlinedButton.background);
    QCOMPARE(grabbedAt(*edit, middleLeft(edit)), theme.input.fill);
    // A text button has no background of its own: the window's shows through.
    QCOMPARE(grabbedAt(root, text->geometry().topLeft() + middleLeft(text)), theme.scaffoldBackground);
    // Read from the palette because the menu is not on screen to be grabbed.
    QCOMPARE(menu->palette().color(QPalette::Window), theme.popupMenu.background);

    // Check boxes: the theme's size, a filled box when checked, an empty one when not.
    const auto indicator = [](QCheckBox* box) {
      // initFrom copies the widget's rectangle and state, from which the style works out the
      // indicator. The result is in the box's own coordinates, so grabs of root add the box's
      // position.
      QStyleOptionButton option;
      option.initFrom(box);
      return box->style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, box);
    };
    const QRect on = indicator(checked);
    QCOMPARE(on.size(), QSize(theme.checkbox.size, theme.checkbox.size));
    // Three tenths across and a quarter down lies inside the edge and above the stroke of the
    // tick. For a box 20 pixels wide that is the point (6, 5).
    const QPoint insideFill = on.topLeft() + QPoint(on.width() * 3 / 10, on.height() / 4);
    QCOMPARE(grabbedAt(*checked, insideFill), theme.checkbox.fill);
    const QRect off = indicator(unchecked);
    QCOMPARE(grabbedAt(root, unchecked->geometry().topLeft() + off.center()), theme.scaffoldBackground);
    // The outline is translucent: it shows over the window's background.
    const QColor outline = grabbedAt(root, unchecked->geometry().topLeft() + QPoint(off.left() + 1, off.center().y()));
    // What reaches the screen is the border colour blended with the page, so the expected value is
    // blended the same way. near allows one step for edge smoothing.
    const QColor expectedOutline = over(theme.checkbox.border, theme.scaffoldBackground);
    QVERIFY2(near(outline, expectedOutline), qPrintable(outline.name() + " vs " + expectedOutline.name()));

    // An unselected radio has the check boxes' outline, which shows on a dark page too.
    QStyleOptionButton radioOption;
    // The same steps as for the check box, against the same expected outline, as both indicators
    // share the theme's size and border.
    radioOption.initFrom(radio);
    const QRect ring = radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &radioOption, radio);
    QCOMPARE(ring.size(), QSize(theme.checkbox.size, theme.checkbox.size));
    const QColor ringColour = grabbedAt(root, radio->geometry().topLeft() + QPoint(ring.left() + 1, ring.center().y()));
    QVERIFY2(near(ringColour, expectedOutline), qPrintable(ringColour.name() + " vs " + expectedOutline.name()));

    // A drop-down shows the page under it and the theme's text, not a light box of the base style.
    QCOMPARE(grabbedAt(root, dropDown->geometry().topLeft() + QPoint(dropDown->width() / 2, 3)), theme.scaffoldBackground);
    // The body style may come without a colour, and onSurface then takes its place.
    const QColor textColour = theme.text.bodyMedium.color.value_or(theme.colorScheme.onSurface);
    QCOMPARE(dropDown->palette().color(QPalette::ButtonText), textColour);
  }

  // The folder chooser is Qt's own dialog under the window's style sheet: its drop-downs ("Look in",
  // "Files of type") show the fill of its text field, not black.
  void fileDialogDropDownsAreFilled_data() {
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("light") << Brightness::light;
    QTest::newRow("dark") << Brightness::dark;
  }
  void fileDialogDropDownsAreFilled() {
    QFETCH(Brightness, brightness);
    const ThemeData theme = MyTheme::theme(brightness);
    QWidget root;
    MyTheme::applyTheme(root, theme);
    root.resize(200, 200);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // As a child of root the dialog inherits the style sheet. Without that parent it would show
    // the base style.
    QFileDialog dialog(&root);
    // A native dialog has no Qt combo boxes for findChildren to find, so this has to be set before
    // the dialog is shown.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    // A folder that exists on any machine, so the dialog has something to list.
    dialog.setDirectory(QDir::tempPath());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const QList<QComboBox*> dropDowns = dialog.findChildren<QComboBox*>();
    // Guards the loop below: with an empty list it would check nothing and still pass.
    QCOMPARE(dropDowns.size(), 2);
    const QImage shown = dialog.grab().toImage();
    for (QComboBox* dropDown : dropDowns) {
      QVERIFY(dropDown->isVisible());
      // Left of the middle: past the frame and the icon, clear of the text and the arrow.
      const QPoint inside = dropDown->mapTo(&dialog, QPoint(dropDown->width() / 2, 4));
      // The grabbed image is in device pixels while mapTo gives logical ones. On a screen with
      // ratio 2, the point (100, 4) is read at (200, 8).
      const QColor colour = shown.pixelColor(inside * shown.devicePixelRatio());
      // The base style shades its button a little; black is far off either theme's fill.
      const auto close = [](int x, int y) { return std::abs(x - y) <= 24; };
      const QColor fill = theme.input.fill;
      QVERIFY2(close(colour.red(), fill.red()) && close(colour.green(), fill.green()) && close(colour.blue(), fill.blue()),
               qPrintable(dropDown->objectName() + ": " + colour.name() + " vs " + fill.name()));
    }
  }

  void scrollbarThumbIsPaintedByState_data() {
    QTest::addColumn<Brightness>("brightness");
    QTest::newRow("light") << Brightness::light;
    QTest::newRow("dark") << Brightness::dark;
  }
  void scrollbarThumbIsPaintedByState() {
    QFETCH(Brightness, brightness);
    const ThemeData theme = MyTheme::theme(brightness);
    QWidget root;
    MyTheme::applyTheme(root, theme);
    auto* bar = new QScrollBar(Qt::Vertical, &root);
    // Together with the page step this sets the thumb's length: 10 / (100 + 10) of a 200 pixel
    // groove is about 18. At value 0 the thumb starts at the top, so y = 8 lies on it.
    bar->setRange(0, 100);
    bar->setPageStep(10);
    // As thick as the thumb and its margin.
    QCOMPARE(bar->sizeHint().width(), theme.scrollbar.thickness + theme.scrollbar.crossAxisMargin);
    bar->setGeometry(20, 10, bar->sizeHint().width(), 200);
    root.resize(60, 240);
    root.show();
    QVERIFY(QTest::qWaitForWindowExposed(&root));
    // The thumb covers the first 6 of the bar's 10 pixels and the margin the last 4, so x = 2 is
    // on the thumb and x = 8, used in the next check, is in the margin.
    const QPoint onThumb(2, 8);
    // The margin between the thumb and the edge it runs along stays clear.
    QVERIFY(grabbedAt(*bar, QPoint(bar->width() - 2, 8)) != theme.scrollbar.thumbIdle);
    // Hover, press and release reach the screen through events and repaints, so each colour is
    // polled with QTRY_COMPARE and not read at once.
    QTest::mouseMove(bar, onThumb);
    QTRY_COMPARE(grabbedAt(*bar, onThumb), theme.scrollbar.thumbHovered);
    QTest::mousePress(bar, Qt::LeftButton, {}, onThumb);
    QTRY_COMPARE(grabbedAt(*bar, onThumb), theme.scrollbar.thumbDragged); // dragged, and still hovered
    QTest::mouseRelease(bar, Qt::LeftButton, {}, onThumb);
    // Releasing the button alone would leave the thumb hovered, so the pointer has to leave the
    // bar before the idle colour returns.
    QTest::mouseMove(&root, QPoint(50, 230)); // away from the bar
    QTRY_COMPARE(grabbedAt(*bar, onThumb), theme.scrollbar.thumbIdle);
  }

  // Children still ask the window's style while the window ends (a closing dialog asks it about
  // activation), so the style must outlive them all.
  void windowEndsCleanlyWithChildrenThatAskItsStyle() {
    struct Asking : QWidget {
      using QWidget::QWidget;
      // Runs while the parent is deleting its children, which is when a style destroyed too early
      // would be used after its end.
      ~Asking() override { wait = style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, this); }
      int wait = 0;
    };
    // Counts styles that are direct children of the application. applyTheme is expected to add one
    // there, not under the window, where it could be deleted ahead of the other children.
    const auto styles = [] { return qApp->findChildren<QStyle*>(QString(), Qt::FindDirectChildrenOnly).size(); };
    const auto stylesBefore = styles();
    auto* root = new QWidget;
    MyTheme::applyTheme(*root, MyTheme::darkTheme());
    MyTheme::applyTheme(*root, MyTheme::lightTheme()); // a switch keeps the one style
    QCOMPARE(styles(), stylesBefore + 1);
    root->show();
    auto* dialog = new QDialog(root);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The dialog has had no applyTheme of its own, so the 1500 shows that it uses its window's
    // style.
    QCOMPARE(dialog->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, dialog), 1500);
    // One asker sits directly under the window and one inside the dialog, so the style is
    // questioned at both depths of the teardown.
    new Asking(root);
    new Asking(dialog);
    QPointer<QDialog> watch(dialog);
    delete root;
    QVERIFY(!watch);
    // Polled because the style may go only after control returns to the event loop.
    QTRY_COMPARE(styles(), stylesBefore); // the style ends with its window
  }

  // ---- the preference ----

  void preferenceReadsTheLocalOption_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<ThemeMode>("expected");
    QTest::newRow("light") << "light" << ThemeMode::light;
    QTest::newRow("dark") << "dark" << ThemeMode::dark;
    QTest::newRow("empty: system") << "" << ThemeMode::system;
    QTest::newRow("system") << "system" << ThemeMode::system;
    // The match is case sensitive, so "Dark" is an unknown value and reads as system.
    QTest::newRow("garbage: system") << "Dark" << ThemeMode::system;
  }
  void preferenceReadsTheLocalOption() {
    QFETCH(QString, stored);
    QFETCH(ThemeMode, expected);
    ThemeWindow window(kFileTransfer);
    QVERIFY(window.start());
    // Stored after the window has started, so a right answer shows that the preference is fetched
    // from the core on each request and not remembered from the start.
    storeTheme(stored);
    QCOMPARE(MyTheme::getThemeModePreference(*window.app), expected);
    QCOMPARE(args("main_get_local_option"), QStringLiteral(R"(["theme"])"));
  }

  void preferenceWithoutACoreIsSystem() {
    uiengine::Engine engine;
    auto appOwned = makeWindowContext(engine, {}); // never started: no bridge
    AppContext& app = *appOwned;
    // Takes the context out of the engine's ownership and leaves the unique_ptr as its sole owner.
    // ThemeWindow does the opposite and releases the pointer to the engine.
    app.setParent(nullptr);
    QCOMPARE(MyTheme::getThemeModePreference(app), ThemeMode::system);
  }

  void currentThemeModeResolvesSystemByThePlatform_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Brightness>("platform");
    QTest::addColumn<ThemeMode>("expected");
    QTest::newRow("system, platform dark") << "" << Brightness::dark << ThemeMode::dark;
    QTest::newRow("system, platform light") << "" << Brightness::light << ThemeMode::light;
    QTest::newRow("custom-client system, platform dark") << "system" << Brightness::dark << ThemeMode::dark;
    // A stored light or dark stands against the platform. Just the system rows look at the
    // platform's brightness.
    QTest::newRow("light, platform dark") << "light" << Brightness::dark << ThemeMode::light;
    QTest::newRow("dark, platform light") << "dark" << Brightness::light << ThemeMode::dark;
  }
  void currentThemeModeResolvesSystemByThePlatform() {
    QFETCH(QString, stored);
    QFETCH(Brightness, platform);
    QFETCH(ThemeMode, expected);
    ThemeWindow window(kFileTransfer);
    QVERIFY(window.start());
    storeTheme(stored);
    // Changed after the start: the system mode is resolved at the moment of the call.
    window.platform = platform;
    QCOMPARE(MyTheme::currentThemeMode(*window.app), expected);
  }

  void platformBrightnessReadsTheApplicationPalette() {
    uiengine::Engine engine;
    auto appOwned = makeWindowContext(engine, {});
    AppContext& app = *appOwned;
    app.setParent(nullptr);
    const QPalette original = QApplication::palette();
    QApplication::setPalette(MyTheme::darkTheme().palette());
    // Both answers are taken first and compared after the palette is back, because a failing
    // QCOMPARE returns from the function and would leave the dark palette to the tests that
    // follow.
    const Brightness underDark = MyTheme::platformBrightness(app);
    QApplication::setPalette(MyTheme::lightTheme().palette());
    const Brightness underLight = MyTheme::platformBrightness(app);
    QApplication::setPalette(original);
    QCOMPARE(underDark, Brightness::dark);
    QCOMPARE(underLight, Brightness::light);
    // A provider takes the place of the palette for this one context.
    MyTheme::TestAccess::setPlatformBrightnessProvider(app, [] { return Brightness::dark; });
    QCOMPARE(MyTheme::platformBrightness(app), Brightness::dark); // this window's own answer
  }

  // ---- windows ----

  void windowStartsInTheStoredTheme_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<Brightness>("platform");
    QTest::addColumn<Brightness>("expected");
    QTest::newRow("session, dark") << kFileTransfer << "dark" << Brightness::light << Brightness::dark;
    QTest::newRow("session, system on a dark platform") << kFileTransfer << "" << Brightness::dark << Brightness::dark;
    QTest::newRow("main, light on a dark platform") << kMain << "light" << Brightness::dark << Brightness::light;
    QTest::newRow("main, system on a light platform") << kMain << "" << Brightness::light << Brightness::light;
  }
  void windowStartsInTheStoredTheme() {
    QFETCH(QStringList, args);
    QFETCH(QString, stored);
    QFETCH(Brightness, platform);
    QFETCH(Brightness, expected);
    // Comes before the window is built, and the platform is set before start(), because the
    // starting theme depends on both.
    storeTheme(stored);
    ThemeWindow window(args);
    window.platform = platform;
    QVERIFY(window.start());
    // At the start a system preference is already resolved: with an empty option on a dark
    // platform the mode reads dark, not system.
    QCOMPARE(window.app->themeMode()(), expected == Brightness::dark ? ThemeMode::dark : ThemeMode::light);
    QVERIFY(window.shows(expected));
    // Every child follows the top-level widget.
    QWidget* page = window.engine.view()->content();
    QVERIFY(page);
    QCOMPARE(page->palette().color(QPalette::Window), MyTheme::theme(expected).scaffoldBackground);
    QCOMPARE(page->style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay, nullptr, page), 1500);
    QCOMPARE(MyTheme::color(*window.app), MyTheme::theme(expected).colors);
    QCOMPARE(MyTheme::tabbar(*window.app), MyTheme::theme(expected).tabbar);
  }

  void mainWindowStoresTheModeAndTellsTheCore_data() {
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("told");
    QTest::newRow("light") << ThemeMode::light << false << "light" << "light";
    QTest::newRow("dark") << ThemeMode::dark << false << "dark" << "dark";
    // What is stored and what is told differ here: an ordinary build stores system as an empty
    // string but still sends the word to the core.
    QTest::newRow("system, ordinary build: empty") << ThemeMode::system << false << "" << "system";
    QTest::newRow("system, custom client") << ThemeMode::system << true << "system" << "system";
    QTest::newRow("dark, custom client") << ThemeMode::dark << true << "dark" << "dark";
  }
  void mainWindowStoresTheModeAndTellsTheCore() {
    QFETCH(ThemeMode, mode);
    QFETCH(bool, custom);
    QFETCH(QString, stored);
    QFETCH(QString, told);
    // Differs from each expected value, so a mode that was not written cannot pass as one that
    // was.
    storeTheme(QStringLiteral("stale"));
    // The window asks once whether it is a custom client, early in its start.
    core.scriptSync("is_custom_client", custom ? "[true, true]" : "[false, true]");
    ThemeWindow window(kMain);
    window.platform = Brightness::dark; // system shows dark
    QVERIFY(window.start());
    QCOMPARE(window.app->buildFlags().isCustomClient(), custom);
    QVERIFY(window.shows(Brightness::dark)); // "stale" reads as system
    // storeTheme has already written once, so the writes are compared as a difference. Theme
    // changes are counted from zero.
    const auto writes = core.calls("main_set_local_option");

    QVERIFY(settleThemeTask(MyTheme::changeDarkMode(*window.app, mode)));

    QCOMPARE(window.app->themeMode()(), mode);
    QVERIFY(window.shows(mode == ThemeMode::light ? Brightness::light : Brightness::dark));
    QCOMPARE(storedTheme(), stored);
    QCOMPARE(core.calls("main_set_local_option"), writes + 1);
    QCOMPARE(args("main_set_local_option"), QStringLiteral(R"(["theme","%1"])").arg(stored));
    QCOMPARE(core.calls("main_change_theme"), 1);
    QCOMPARE(args("main_change_theme"), QStringLiteral(R"(["%1"])").arg(told));
  }

  void mainWindowSwitchesBeforeTheCoreAnswers() {
    storeTheme(QString());
    ThemeWindow window(kMain);
    QVERIFY(window.start());
    QVERIFY(window.shows(Brightness::light));
    const auto writes = core.calls("main_set_local_option");
    // The empty list means that no answer is posted for the write, so changeDarkMode stays
    // suspended until the test posts one itself.
    core.scriptPosts("main_set_local_option", "[]"); // the core holds the write
    bool done = false;
    // A QCoro task starts running at once and returns here at its first suspension. The switch to
    // dark is therefore visible on the next line without a turn of the event loop.
    [](AppContext& app, bool* done) -> QCoro::Task<void> {
      co_await MyTheme::changeDarkMode(app, ThemeMode::dark);
      *done = true;
    }(*window.app, &done);
    QVERIFY(window.shows(Brightness::dark)); // at once
    QTRY_COMPARE(core.calls("main_set_local_option"), writes + 1);
    core.waitIdle();
    QTest::qWait(50); // no theme change reaches the core while the write is held
    QCOMPARE(core.calls("main_change_theme"), 0); // only once the preference is stored
    QVERIFY(!done);
    // Answers the held write on the port that the call supplied. The coroutine then resumes, tells
    // the core and sets done.
    QVERIFY(core.post(core.lastPort("main_set_local_option"), "[0, null]"));
    QTRY_VERIFY(done);
    QCOMPARE(args("main_change_theme"), QStringLiteral(R"(["dark"])"));
  }

  void sessionWindowFollowsTheThemeEventWithoutStoring_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("dark");
    QTest::addColumn<ThemeMode>("mode");
    QTest::addColumn<Brightness>("shown");
    // The platform is dark: system shows dark.
    QTest::newRow("to dark") << "light" << "dark" << ThemeMode::dark << Brightness::dark;
    QTest::newRow("to light") << "dark" << "light" << ThemeMode::light << Brightness::light;
    // The word system keeps the mode at system while the window shows the platform's brightness.
    // Unknown values end the same way.
    QTest::newRow("to system") << "light" << "system" << ThemeMode::system << Brightness::dark;
    QTest::newRow("unknown value: system") << "light" << "sepia" << ThemeMode::system << Brightness::dark;
  }
  void sessionWindowFollowsTheThemeEventWithoutStoring() {
    QFETCH(QString, stored);
    QFETCH(QString, dark);
    QFETCH(ThemeMode, mode);
    QFETCH(Brightness, shown);
    storeTheme(stored);
    ThemeWindow window(kFileTransfer);
    window.platform = Brightness::dark;
    QVERIFY(window.start());
    // Read after start(), because the window opens its event stream while starting and the latest
    // port is then its own.
    const int64_t port = core.lastPort("start_global_event_stream");
    QVERIFY(window.shows(stored == "dark" ? Brightness::dark : Brightness::light));
    const auto writes = core.calls("main_set_local_option");
    // Posts on the window's stream as the core would. The value travels in the event's "dark"
    // field, whichever mode it names.
    QVERIFY(core.post(port, eventItem({{"name", "theme"}, {"dark", dark.toStdString()}}).c_str()));
    QTRY_COMPARE(window.app->themeMode()(), mode);
    QVERIFY(window.shows(shown));
    // A widget added after the switch takes the window's colours too.
    auto* label = new QLabel(QStringLiteral("late"), window.engine.view()->content());
    label->show();
    // The label was created after the switch and took part in no update, so its colours have to
    // come by inheritance.
    QCOMPARE(label->palette().color(QPalette::WindowText), *MyTheme::theme(shown).text.bodyMedium.color);
    QCOMPARE(label->palette().color(QPalette::Window), MyTheme::theme(shown).scaffoldBackground);
    // The change came from the core, so writing it back or announcing it again would send the same
    // news round in a circle.
    QCOMPARE(core.calls("main_set_local_option"), writes);
    QCOMPARE(core.calls("main_change_theme"), 0);
    QCOMPARE(storedTheme(), stored);
  }

  void aChangeInTheMainWindowReachesASessionWindow() {
    storeTheme(QString());
    ThemeWindow mainWindow(kMain);
    QVERIFY(mainWindow.start());
    ThemeWindow session(kFileTransfer);
    QVERIFY(session.start());
    QVERIFY(session.shows(Brightness::light));
    // Taken once both windows run, so the one further write expected below covers the two of them
    // together.
    const auto writes = core.calls("main_set_local_option");
    // The test posts no event itself here, unlike the one before, so the switch has to travel from
    // one window to the other on its own.
    QVERIFY(settleThemeTask(MyTheme::changeDarkMode(*mainWindow.app, ThemeMode::dark)));
    QTRY_VERIFY(session.shows(Brightness::dark));
    QCOMPARE(session.app->themeMode()(), ThemeMode::dark);
    QCOMPARE(core.calls("main_set_local_option"), writes + 1); // the main window's only
  }

  // At the default preference every window follows the platform's brightness from its start, and
  // the main window tells the core; a stored mode holds.
  void theDefaultPreferenceFollowsThePlatform_data() {
    QTest::addColumn<QStringList>("windowArgs");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<bool>("follows");
    // A window tells the core only if it is the main one and also follows, so the row for main
    // with light stored expects no call.
    QTest::addColumn<bool>("tells");
    QTest::newRow("main, system") << kMain << "" << true << true;
    QTest::newRow("main, light") << kMain << "light" << false << false;
    QTest::newRow("session, system") << kFileTransfer << "" << true << false;
    QTest::newRow("session, light") << kFileTransfer << "light" << false << false;
  }
  void theDefaultPreferenceFollowsThePlatform() {
    QFETCH(QStringList, windowArgs);
    QFETCH(QString, stored);
    QFETCH(bool, follows);
    QFETCH(bool, tells);
    storeTheme(stored);
    ThemeWindow window(windowArgs);
    QVERIFY(window.start());
    QVERIFY(window.shows(Brightness::light));
    const QPalette original = QApplication::palette();
    // The desktop turns dark: the platform's palette changes, which every window hears.
    window.platform = Brightness::dark;
    QApplication::setPalette(MyTheme::darkTheme().palette());
    // Waits up to five seconds for a switch that should come, but 50 ms where none is expected,
    // since that wait has to run out in full.
    const bool followedToDark = QTest::qWaitFor([&] { return window.shows(Brightness::dark); }, follows ? 5000 : 50);
    const ThemeMode modeInDark = window.app->themeMode()();
    window.platform = Brightness::light;
    QApplication::setPalette(MyTheme::lightTheme().palette());
    const bool backToLight = QTest::qWaitFor([&] { return window.shows(Brightness::light); });
    // Restored before the comparisons, which may return early. The provider still says light, so
    // this third palette change adds no further call to the two counted below.
    QApplication::setPalette(original);
    QCOMPARE(followedToDark, follows);
    QCOMPARE(modeInDark, follows ? ThemeMode::dark : ThemeMode::light);
    QVERIFY(backToLight);
    QCOMPARE(window.app->themeMode()(), ThemeMode::light);
    // One call for the turn to dark and one for the way back, which is why the last argument is
    // light.
    QTRY_COMPARE(core.calls("main_change_theme"), tells ? 2 : 0);
    if (tells) QCOMPARE(args("main_change_theme"), QStringLiteral(R"(["light"])"));
    QCOMPARE(storedTheme(), stored); // the preference stays the system's
  }

  void systemModeFollowsThePlatform() {
    storeTheme(QString());
    ThemeWindow window(kFileTransfer);
    QVERIFY(window.start());
    QVERIFY(settleThemeTask(MyTheme::changeDarkMode(*window.app, ThemeMode::system)));
    QVERIFY(window.shows(Brightness::light));
    window.platform = Brightness::dark;
    // Setting platform alone sends no signal. Installing a provider makes the window look again at
    // once, so the next check needs no wait.
    MyTheme::TestAccess::setPlatformBrightnessProvider(*window.app, [&window] { return window.platform; });
    QVERIFY(window.shows(Brightness::dark));
    // Without a provider the window reads the platform's palette, and follows when it changes.
    MyTheme::TestAccess::setPlatformBrightnessProvider(*window.app, {});
    const QPalette original = QApplication::palette();
    // Computed and not fixed, because the palette of the machine running the test may be light or
    // dark.
    QVERIFY(window.shows(MyTheme::platformBrightness(*window.app)));
    QApplication::setPalette(MyTheme::darkTheme().palette());
    const bool followedToDark = QTest::qWaitFor([&] { return window.shows(Brightness::dark); });
    QApplication::setPalette(MyTheme::lightTheme().palette());
    const bool followedToLight = QTest::qWaitFor([&] { return window.shows(Brightness::light); });
    QApplication::setPalette(original);
    QVERIFY(followedToDark);
    QVERIFY(followedToLight);
    // An explicit mode, stored as the main window stores it, no longer follows.
    storeTheme(QStringLiteral("light"));
    QVERIFY(settleThemeTask(MyTheme::changeDarkMode(*window.app, ThemeMode::light)));
    QApplication::setPalette(MyTheme::darkTheme().palette());
    // Gives the palette change time to be delivered, without which the window would look unchanged
    // for the wrong reason.
    QTest::qWait(20); // the palette change is not followed
    const bool stayedLight = window.shows(Brightness::light);
    QApplication::setPalette(original);
    QVERIFY(stayedLight);
  }
};

BRISEN_TEST_MAIN(TestTheme)
#include "test_theme.moc"
