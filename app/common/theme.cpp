#include "common/theme.h"

#include "common/options.h"
#include "generated_bridge/detached_task.h"
#include "generated_bridge/tavrisol_impl.h"
#include "context/app_context.h"
#include "context/platform_ffi.h"

#include <uiengine/engine.h>
#include <uiengine/view.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStringList>
#include <QVariant>

#include <algorithm>
#include <cmath>
#include <exception>
#include <utility>

Q_LOGGING_CATEGORY(lcTheme, "brisen.shell.theme")

using namespace theme_colors;

namespace {

QColor argb(QRgb value) { return QColor::fromRgba(value); }

// The colour `overlay` laid over `base`, as a translucent layer on an opaque button.
QColor blend(const QColor& base, const QColor& overlay) {
  const double a = overlay.alphaF();
  const auto mix = [a](int under, int over) { return int(std::lround(under + (over - under) * a)); };
  return QColor(mix(base.red(), overlay.red()), mix(base.green(), overlay.green()), mix(base.blue(), overlay.blue()),
                base.alpha());
}

QColor withAlphaPercent(const QColor& color, int percent) { return argb(withPercent(color.rgba(), percent)); }

template <class Extension, std::size_t N>
Extension fromColorsIn(const std::array<QColor Extension::*, N>& fields, const std::array<QColor, N>& colors) {
  Extension result;
  for (std::size_t i = 0; i < N; ++i) result.*fields[i] = colors[i];
  return result;
}

template <class Extension, std::size_t N>
std::array<QColor, N> colorsIn(const std::array<QColor Extension::*, N>& fields, const Extension& extension) {
  std::array<QColor, N> result;
  for (std::size_t i = 0; i < N; ++i) result[i] = extension.*fields[i];
  return result;
}

template <class Extension, class Changes, std::size_t N>
Extension copyIn(const std::array<QColor Extension::*, N>& fields,
                 const std::array<std::optional<QColor> Changes::*, N>& changed, const Extension& extension,
                 const Changes& changes) {
  Extension result = extension;
  for (std::size_t i = 0; i < N; ++i)
    if (const auto& value = changes.*changed[i]) result.*fields[i] = *value;
  return result;
}

template <class Extension, std::size_t N>
Extension lerpIn(const std::array<QColor Extension::*, N>& fields, const Extension& from, const ThemeExtension* other,
                 double t) {
  const auto* to = dynamic_cast<const Extension*>(other);
  if (!to) return from;
  Extension result = from;
  for (const auto field : fields) result.*field = lerpColor(from.*field, to->*field, t);
  return result;
}

// The field orders below are the extensions' colour orders.
constexpr std::array<QColor ColorThemeExtension::*, ColorThemeExtension::kCount> kColorFields{
    &ColorThemeExtension::border,        &ColorThemeExtension::border2,        &ColorThemeExtension::border3,
    &ColorThemeExtension::highlight,     &ColorThemeExtension::drag_indicator, &ColorThemeExtension::shadow,
    &ColorThemeExtension::errorBannerBg, &ColorThemeExtension::me,             &ColorThemeExtension::toastBg,
    &ColorThemeExtension::toastText,     &ColorThemeExtension::divider};
constexpr std::array<std::optional<QColor> ColorThemeExtension::Changes::*, ColorThemeExtension::kCount> kColorChanges{
    &ColorThemeExtension::Changes::border,        &ColorThemeExtension::Changes::border2,
    &ColorThemeExtension::Changes::border3,       &ColorThemeExtension::Changes::highlight,
    &ColorThemeExtension::Changes::drag_indicator, &ColorThemeExtension::Changes::shadow,
    &ColorThemeExtension::Changes::errorBannerBg, &ColorThemeExtension::Changes::me,
    &ColorThemeExtension::Changes::toastBg,       &ColorThemeExtension::Changes::toastText,
    &ColorThemeExtension::Changes::divider};

constexpr std::array<QColor TabbarTheme::*, TabbarTheme::kCount> kTabbarFields{
    &TabbarTheme::selectedTabIconColor, &TabbarTheme::unSelectedTabIconColor, &TabbarTheme::selectedTextColor,
    &TabbarTheme::unSelectedTextColor,  &TabbarTheme::selectedIconColor,      &TabbarTheme::unSelectedIconColor,
    &TabbarTheme::dividerColor,         &TabbarTheme::hoverColor,             &TabbarTheme::closeHoverColor,
    &TabbarTheme::selectedTabBackgroundColor};
constexpr std::array<std::optional<QColor> TabbarTheme::Changes::*, TabbarTheme::kCount> kTabbarChanges{
    &TabbarTheme::Changes::selectedTabIconColor, &TabbarTheme::Changes::unSelectedTabIconColor,
    &TabbarTheme::Changes::selectedTextColor,    &TabbarTheme::Changes::unSelectedTextColor,
    &TabbarTheme::Changes::selectedIconColor,    &TabbarTheme::Changes::unSelectedIconColor,
    &TabbarTheme::Changes::dividerColor,         &TabbarTheme::Changes::hoverColor,
    &TabbarTheme::Changes::closeHoverColor,      &TabbarTheme::Changes::selectedTabBackgroundColor};

template <std::size_t N> std::array<QColor, N> toColors(const std::array<QRgb, N>& values) {
  std::array<QColor, N> colors;
  std::transform(values.begin(), values.end(), colors.begin(), argb);
  return colors;
}

} // namespace

QColor withOpacity(QColor color, double opacity) {
  color.setAlphaF(float(color.alphaF() * opacity));
  return color;
}

QFont sized(QFont font, int pixelSize) {
  font.setPixelSize(pixelSize);
  return font;
}

QFont sized(QFont font, int pixelSize, bool bold) {
  font.setBold(bold);
  return sized(std::move(font), pixelSize);
}

QColor lerpColor(const QColor& a, const QColor& b, double t) {
  const auto channel = [t](int from, int to) { return std::clamp(int(std::lround(from + (to - from) * t)), 0, 255); };
  return QColor(channel(a.red(), b.red()), channel(a.green(), b.green()), channel(a.blue(), b.blue()),
                channel(a.alpha(), b.alpha()));
}

// ---- ColorThemeExtension ----

ColorThemeExtension ColorThemeExtension::light() {
  return fromColors(toColors<kCount>({0xFFCCCCCC, 0xFFBBBBBB, withPercent(black, 26), 0xFFE5E5E5, grey800, black,
                                      0xFFFDEEEB, green, withPercent(black, 60), white, withPercent(black, 38)}));
}

ColorThemeExtension ColorThemeExtension::dark() {
  return fromColors(toColors<kCount>({0xFF555555, 0xFFE5E5E5, withPercent(white, 24), 0xFF3F3F3F, grey, grey,
                                      0xFF470F2D, greenAccent, withPercent(white, 60), black, withPercent(white, 38)}));
}

ColorThemeExtension ColorThemeExtension::fromColors(const std::array<QColor, kCount>& colors) {
  return fromColorsIn(kColorFields, colors);
}

std::array<QColor, ColorThemeExtension::kCount> ColorThemeExtension::colors() const {
  return colorsIn(kColorFields, *this);
}

ColorThemeExtension ColorThemeExtension::copyWith(const Changes& changes) const {
  return copyIn(kColorFields, kColorChanges, *this, changes);
}

ColorThemeExtension ColorThemeExtension::lerp(const ThemeExtension* other, double t) const {
  return lerpIn(kColorFields, *this, other, t);
}

// ---- TabbarTheme ----

TabbarTheme TabbarTheme::light() {
  return fromColors(toColors<kCount>({accent, 0xFFA2CBF1, black, 0xFF707070, 0xFF1A1A1A, 0xFF606060, 0xFFEEEEEE,
                                      withPercent(white, 54), white, withPercent(white, 54)}));
}

TabbarTheme TabbarTheme::dark() {
  return fromColors(toColors<kCount>({accent, 0xFF1E4162, white, 0xFFC0C0C0, 0xFFC0C0C0, white, 0xFF404040,
                                      withPercent(black, 26), black, withPercent(black, 26)}));
}

TabbarTheme TabbarTheme::fromColors(const std::array<QColor, kCount>& colors) {
  return fromColorsIn(kTabbarFields, colors);
}

std::array<QColor, TabbarTheme::kCount> TabbarTheme::colors() const { return colorsIn(kTabbarFields, *this); }

TabbarTheme TabbarTheme::copyWith(const Changes& changes) const {
  return copyIn(kTabbarFields, kTabbarChanges, *this, changes);
}

TabbarTheme TabbarTheme::lerp(const ThemeExtension* other, double t) const {
  return lerpIn(kTabbarFields, *this, other, t);
}

// ---- plain styles ----

QFont TextStyle::font(QFont base) const {
  base.setPixelSize(pixelSize);
  base.setBold(bold);
  return base;
}

QColor ScrollbarStyle::thumbColor(bool dragged, bool hovered) const {
  if (dragged) return thumbDragged;
  if (hovered) return thumbHovered;
  return thumbIdle;
}

// ---- the two themes ----

ThemeData MyTheme::lightTheme() {
  ThemeData t;
  t.brightness = Brightness::light;
  t.colorScheme = {Brightness::light, argb(blue),       argb(white), argb(accent),     argb(black),
                   argb(0xFFB00020),  argb(white),      argb(white), argb(black),      argb(0xFFEFEFF2),
                   argb(black)};
  const QColor text = argb(withPercent(black, 87));
  t.scaffoldBackground = argb(white);
  t.cardColor = argb(0xFFEFEFF2);
  t.hintColor = argb(0xFFAAAAAA);
  t.hoverColor = argb(0xFFE0E0E0);
  t.splashColor = t.highlightColor = QColor(Qt::transparent);
  t.disabledColor = argb(withPercent(black, 38));
  t.menuBarBackground = argb(white);
  t.dropDownArrow = argb(grey700);
  t.tabBarLabelColor = text;
  // The toolkit's own tooltip colours for a light theme.
  t.toolTipBackground = argb(withPercent(grey700, 90));
  t.toolTipForeground = argb(white);

  t.dialog = {15, 18, argb(white), argb(0xFFEFEFF2)};
  t.popupMenu = {argb(white), text, 8, argb(0xFFECECEC)};
  t.input = {true, argb(0xFFEFEFF2), 8, t.hintColor, t.colorScheme.primary};

  // Button colours the theme leaves open are the toolkit's: text buttons in the primary colour,
  // filled ones with on-primary text, hover and press as a thin layer of the text colour.
  const QColor primary = t.colorScheme.primary;
  t.textButton = {QColor(Qt::transparent),
                  primary,
                  withAlphaPercent(primary, 4),
                  withAlphaPercent(primary, 12),
                  QColor(Qt::transparent),
                  t.disabledColor,
                  QColor(Qt::transparent),
                  0,
                  18};
  const QColor filled = argb(accent);
  t.filledButton = {filled,
                    t.colorScheme.onPrimary,
                    blend(filled, withAlphaPercent(t.colorScheme.onPrimary, 8)),
                    blend(filled, withAlphaPercent(t.colorScheme.onPrimary, 24)),
                    argb(withPercent(black, 12)),
                    t.disabledColor,
                    QColor(Qt::transparent),
                    0,
                    8};
  const QColor outlined = argb(0xFFEFEFF2);
  t.outlinedButton = {outlined,
                      text,
                      blend(outlined, withAlphaPercent(text, 4)),
                      blend(outlined, withAlphaPercent(text, 12)),
                      outlined,
                      t.disabledColor,
                      argb(withPercent(black, 12)),
                      1,
                      8};

  t.text.titleLarge = {19, text};
  t.text.titleSmall = {14, text};
  t.text.bodyMedium = {14, text, false, 1.25};
  t.text.bodySmall = {12, text, false, 1.25};
  t.text.labelLarge = {16, argb(0xAA0071FF)};

  t.checkbox = {5, 18, argb(accent), argb(white), argb(withPercent(black, 54)), t.disabledColor};
  t.scrollbar.thumbDragged = argb(grey900);
  t.scrollbar.thumbHovered = argb(grey700);
  t.scrollbar.thumbIdle = argb(grey500);
  t.colors = ColorThemeExtension::light();
  t.tabbar = TabbarTheme::light();
  return t;
}

ThemeData MyTheme::darkTheme() {
  ThemeData t;
  t.brightness = Brightness::dark;
  t.colorScheme = {Brightness::dark, argb(blue),       argb(black),      argb(accent),     argb(black),
                   argb(0xFFCF6679), argb(black),      argb(0xFF121212), argb(white),      argb(0xFF24252B),
                   argb(white)};
  t.scaffoldBackground = argb(0xFF18191E);
  t.cardColor = argb(0xFF24252B);
  // No hint colour of its own: the toolkit's for a dark theme.
  t.hintColor = argb(withPercent(white, 60));
  t.hoverColor = argb(0xFF2D2E35);
  t.splashColor = t.highlightColor = QColor(Qt::transparent);
  t.disabledColor = argb(withPercent(white, 38));
  t.menuBarBackground = argb(0xFF121212);
  t.dropDownArrow = argb(withPercent(white, 70));
  t.tabBarLabelColor = argb(withPercent(white, 70));
  t.toolTipBackground = argb(withPercent(white, 90));
  t.toolTipForeground = argb(black);

  t.dialog = {15, 18, argb(0xFF18191E), argb(0xFF24252B)};
  // The default popup background is the card colour.
  t.popupMenu = {t.cardColor, argb(white), 8, argb(withPercent(white, 24))};
  t.input = {true, argb(0xFF24252B), 8, t.hintColor, t.colorScheme.primary};

  const QColor white70 = argb(withPercent(white, 70));
  t.textButton = {QColor(Qt::transparent),
                  white70,
                  withAlphaPercent(white70, 4),
                  withAlphaPercent(white70, 12),
                  QColor(Qt::transparent),
                  white70,
                  QColor(Qt::transparent),
                  0,
                  18};
  const QColor filled = argb(accent);
  t.filledButton = {filled,
                    argb(white),
                    blend(filled, argb(withPercent(white, 8))),
                    blend(filled, argb(withPercent(white, 24))),
                    argb(withPercent(white, 10)),
                    white70,
                    QColor(Qt::transparent),
                    0,
                    8};
  const QColor outlined = argb(0xFF24252B);
  t.outlinedButton = {outlined,
                      white70,
                      blend(outlined, withAlphaPercent(white70, 4)),
                      blend(outlined, withAlphaPercent(white70, 12)),
                      outlined,
                      t.disabledColor,
                      argb(withPercent(white, 12)),
                      0.5,
                      8};

  // The theme gives sizes only; the colours are the toolkit's for dark text.
  t.text.titleLarge = {19, argb(white)};
  t.text.titleSmall = {14, argb(white)};
  t.text.bodyMedium = {14, argb(white), false, 1.25};
  t.text.bodySmall = {12, white70, false, 1.25};
  t.text.labelLarge = {16, argb(0xAA0071FF), true};

  t.checkbox = {5, 18, argb(accent), argb(white), white70, t.disabledColor};
  t.scrollbar.thumbDragged = argb(grey100);
  t.scrollbar.thumbHovered = argb(grey300);
  t.scrollbar.thumbIdle = argb(grey500);
  t.colors = ColorThemeExtension::dark();
  t.tabbar = TabbarTheme::dark();
  return t;
}

ThemeData MyTheme::theme(Brightness brightness) {
  return brightness == Brightness::dark ? darkTheme() : lightTheme();
}

// ---- what a window gets ----

QPalette ThemeData::palette() const {
  QPalette p;
  const QColor textColor = text.bodyMedium.color.value_or(colorScheme.onSurface);
  const auto all = [&p](QPalette::ColorRole role, const QColor& color) { p.setColor(QPalette::All, role, color); };
  all(QPalette::Window, scaffoldBackground);
  all(QPalette::WindowText, textColor);
  all(QPalette::Base, scaffoldBackground);
  all(QPalette::AlternateBase, cardColor);
  all(QPalette::Text, textColor);
  all(QPalette::PlaceholderText, hintColor);
  all(QPalette::Button, outlinedButton.background);
  all(QPalette::ButtonText, outlinedButton.foreground);
  all(QPalette::BrightText, filledButton.foreground);
  all(QPalette::Highlight, colors.highlight);
  all(QPalette::HighlightedText, textColor);
  all(QPalette::Link, colorScheme.secondary);
  all(QPalette::LinkVisited, colorScheme.secondary);
  all(QPalette::ToolTipBase, toolTipBackground);
  all(QPalette::ToolTipText, toolTipForeground);
  all(QPalette::Light, scaffoldBackground);
  all(QPalette::Midlight, cardColor);
  all(QPalette::Mid, colors.border);
  all(QPalette::Dark, colors.border);
  all(QPalette::Shadow, colors.shadow);
  for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText})
    p.setColor(QPalette::Disabled, role, disabledColor);
  return p;
}

namespace {

QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// Rules for one kind of push button; `selector` names the kind, the base rule comes first so that
// the kind's own states win over it.
QString buttonRules(const QString& selector, const ButtonStyle& s, const QString& padding) {
  // Style-sheet borders are whole pixels: a thinner outline still shows as one pixel.
  const int borderWidth = s.border.alpha() == 0 ? 0 : std::max(1, int(std::lround(s.borderWidth)));
  const QString border = borderWidth == 0 ? QStringLiteral("none")
                                          : QStringLiteral("%1px solid %2").arg(borderWidth).arg(css(s.border));
  QStringList selectors = selector.split(QLatin1Char(','));
  const auto with = [&selectors](const QString& state) {
    QStringList out;
    for (const auto& one : selectors) out << one.trimmed() + state;
    return out.join(QStringLiteral(", "));
  };
  return QStringLiteral("%1 { background-color: %2; color: %3; border: %4; border-radius: %5px; padding: %6; }\n"
                        "%7 { background-color: %8; }\n"
                        "%9 { background-color: %10; }\n"
                        "%11 { background-color: %12; color: %13; }\n")
      .arg(with(QString()), css(s.background), css(s.foreground), border, QString::number(s.radius), padding,
           with(QStringLiteral(":hover")), css(s.hoverBackground))
      .arg(with(QStringLiteral(":pressed")), css(s.pressedBackground), with(QStringLiteral(":disabled")),
           css(s.disabledBackground), css(s.disabledForeground));
}

} // namespace

QString ThemeData::styleSheet() const {
  const QString textColor = css(text.bodyMedium.color.value_or(colorScheme.onSurface));
  const QString kind = QString::fromLatin1(MyTheme::kButtonKindProperty);
  QString sheet;
  // One rule that every widget matches: polishing then resolves each widget's palette from its
  // parent's, which Qt skips for a widget added below a parent that has a style sheet.
  sheet += QStringLiteral("QWidget { alternate-background-color: %1; }\n").arg(css(cardColor));
  // Outlined is the plain push button; the other kinds follow so that they win over it.
  sheet += buttonRules(QStringLiteral("QPushButton"), outlinedButton, QStringLiteral("6px 16px"));
  sheet += buttonRules(QStringLiteral("QPushButton[%1=\"outlined\"]").arg(kind), outlinedButton,
                       QStringLiteral("6px 16px"));
  sheet += buttonRules(QStringLiteral("QPushButton[%1=\"filled\"]").arg(kind), filledButton,
                       QStringLiteral("6px 16px"));
  sheet += buttonRules(QStringLiteral("QPushButton:flat, QPushButton[%1=\"text\"]").arg(kind), textButton,
                       QStringLiteral("6px 8px"));

  // A frameless dialog shows the rounded outline; a framed one fills its corners with its background.
  sheet += QStringLiteral("QDialog { background-color: %1; color: %2; border: 1px solid %3; border-radius: %4px; }\n")
               .arg(css(dialog.background), textColor, css(dialog.border), QString::number(dialog.radius));

  sheet += QStringLiteral("QMenu { background-color: %1; color: %2; border: 1px solid %3; border-radius: %4px; "
                          "padding: 4px 0px; }\n"
                          "QMenu::item { background-color: transparent; padding: 6px 24px 6px 16px; }\n"
                          "QMenu::item:selected { background-color: %5; }\n"
                          "QMenu::item:disabled { color: %6; }\n"
                          "QMenu::separator { height: 1px; background-color: %7; margin: 4px 0px; }\n"
                          "QMenuBar { background-color: %8; }\n")
               .arg(css(popupMenu.background), css(popupMenu.foreground), css(popupMenu.border),
                    QString::number(popupMenu.radius), css(hoverColor), css(disabledColor), css(colors.border3),
                    css(menuBarBackground));

  // Not the spin boxes (the colour picker's): a styled frame hands their buttons to the style
  // sheet, which draws them without arrows. The base style draws them, in the window's palette.
  const QString inputs = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit");
  const QString focused = QStringLiteral("QLineEdit:focus, QTextEdit:focus, QPlainTextEdit:focus");
  const QString disabled = QStringLiteral("QLineEdit:disabled, QTextEdit:disabled, QPlainTextEdit:disabled");
  sheet += QStringLiteral("%1 { background-color: %2; color: %3; border: 1px solid %4; border-radius: %5px; "
                          "padding: %6; }\n"
                          "%7 { border-color: %8; }\n"
                          "%9 { color: %10; }\n")
               .arg(inputs, css(input.fill), textColor, css(input.border), QString::number(input.radius),
                    input.dense ? QStringLiteral("4px 8px") : QStringLiteral("8px 12px"), focused,
                    css(input.focusedBorder), disabled)
               .arg(css(disabledColor));

  // Drop-downs: the theme's text on the surface they stand on, and the list in the popup menus'
  // colours. Frames and sizes stay with each drop-down. The settings' drop-down paints its own arrow
  // (paintDropDownArrow) in an empty drop-down part: left unstyled, that part of a framed drop-down
  // is the base style's square button, drawn over the rounded frame.
  sheet += QStringLiteral("QComboBox { background-color: transparent; color: %1; }\n"
                          "QComboBox:disabled { color: %2; }\n"
                          "ComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right; "
                          "width: 20px; border: none; background: transparent; }\n"
                          "ComboBox::down-arrow { image: none; }\n"
                          "QComboBox QAbstractItemView { background-color: %3; color: %4; border: 1px solid %5; "
                          "selection-background-color: %6; selection-color: %4; outline: 0px; }\n")
               .arg(textColor, css(disabledColor), css(popupMenu.background), css(popupMenu.foreground),
                    css(popupMenu.border), css(hoverColor));
  // Qt's own file dialog keeps the base style's drop-downs, which paint their button in the
  // background colour: a transparent one comes out black. They take the fill of the dialog's text
  // field instead.
  sheet += QStringLiteral("QFileDialog QComboBox { background-color: %1; }\n").arg(css(input.fill));

  // The thumb runs `crossAxisMargin` away from the edge it runs along; the arrows are gone.
  const int extent = scrollbar.thickness + scrollbar.crossAxisMargin;
  const int m = scrollbar.crossAxisMargin;
  sheet += QStringLiteral("QScrollBar { background: transparent; border: none; }\n"
                          "QScrollBar:vertical { width: %1px; margin: 0px; }\n"
                          "QScrollBar:horizontal { height: %1px; margin: 0px; }\n"
                          "QScrollBar::handle { background-color: %2; border-radius: %3px; }\n"
                          "QScrollBar::handle:vertical { min-height: 24px; margin: 0px %4px 0px 0px; }\n"
                          "QScrollBar::handle:horizontal { min-width: 24px; margin: 0px 0px %4px 0px; }\n"
                          // Pressed after hover: a dragged thumb is hovered as well, and dragging wins.
                          "QScrollBar::handle:hover { background-color: %5; }\n"
                          "QScrollBar::handle:pressed { background-color: %6; }\n"
                          "QScrollBar::add-line, QScrollBar::sub-line { width: 0px; height: 0px; border: none; "
                          "background: none; }\n"
                          "QScrollBar::add-page, QScrollBar::sub-page { background: none; }\n")
               .arg(QString::number(extent), css(scrollbar.thumbIdle), QString::number(scrollbar.thickness / 2),
                    QString::number(m), css(scrollbar.thumbHovered), css(scrollbar.thumbDragged));

  sheet += QStringLiteral("QToolTip { background-color: %1; color: %2; border: none; border-radius: 4px; "
                          "padding: 4px 8px; }\n")
               .arg(css(toolTipBackground), css(toolTipForeground));
  return sheet;
}

// ---- a window's theme ----

namespace {

// The window's own style under its style sheet: the tooltip wait, and check boxes drawn with the
// theme's radius and colours (a style sheet could round them only by drawing the tick as an image).
class WindowStyle : public QProxyStyle {
public:
  explicit WindowStyle(QStyle* base) : QProxyStyle(base) {}

  void setTheme(const ThemeData& theme) {
    m_checkbox = theme.checkbox;
    m_tooltipWaitMs = int(theme.tooltipWait.count());
  }

  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == SH_ToolTip_WakeUpDelay) return m_tooltipWaitMs;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }

  int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override {
    if (metric == PM_IndicatorWidth || metric == PM_IndicatorHeight || metric == PM_ExclusiveIndicatorWidth ||
        metric == PM_ExclusiveIndicatorHeight)
      return m_checkbox.size;
    return QProxyStyle::pixelMetric(metric, option, widget);
  }

  void drawPrimitive(PrimitiveElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
    if (element == PE_IndicatorCheckBox) return drawCheckbox(*option, *painter);
    // The base style draws its radio outline from the window colour, which all but vanishes on a
    // dark page: radios take the check boxes' colours.
    if (element == PE_IndicatorRadioButton) return drawRadio(*option, *painter);
    QProxyStyle::drawPrimitive(element, option, painter, widget);
  }

private:
  void drawRadio(const QStyleOption& option, QPainter& painter) const {
    MyTheme::paintRadio(painter, option.rect, m_checkbox, option.state & State_On, option.state & State_Enabled);
  }

  void drawCheckbox(const QStyleOption& option, QPainter& painter) const {
    const CheckMark mark = option.state & State_On        ? CheckMark::on
                           : option.state & State_NoChange ? CheckMark::partial
                                                           : CheckMark::off;
    MyTheme::paintCheckBox(painter, option.rect, m_checkbox, mark, option.state & State_Enabled);
  }

  CheckboxStyle m_checkbox;
  int m_tooltipWaitMs = 1500;
};

// What one window keeps for its theme: the platform-brightness answer and the widget it styles.
// Lives in the window's dependency container, so it ends with the window.
class WindowTheme : public QObject {
public:
  explicit WindowTheme(AppContext& app) : m_app(app) {}

  std::function<Brightness()> provider;

  bool following() const { return m_following; }

  void follow() {
    if (m_following) return;
    m_following = true;
    m_brightness = MyTheme::platformBrightness(m_app);
    m_app.themeMode().subscribe(this, [this](const ThemeMode&) { apply(); });
    apply();
  }

  // The platform may have switched between light and dark. While the stored preference follows the
  // system, the window takes the new brightness as its mode, and the main window tells the core.
  void platformChanged() {
    if (!m_following) return;
    const Brightness now = MyTheme::platformBrightness(m_app);
    // A palette change reaches the window and its view: one switch, one reaction.
    if (now == m_brightness) return;
    m_brightness = now;
    if (MyTheme::getThemeModePreference(m_app) != ThemeMode::system) {
      if (m_app.themeMode()() == ThemeMode::system) apply();
      return;
    }
    const ThemeMode mode = now == Brightness::dark ? ThemeMode::dark : ThemeMode::light;
    m_app.themeMode().set(mode);
    if (m_app.themeMode()() == ThemeMode::system) apply();
    if (m_app.currentDesktopType() != DesktopType::main || !m_app.platformFFI().hasBridge()) return;
    startDetached(core(m_app).mainChangeTheme(MyTheme::modeName(mode)), lcTheme(), "telling the core the theme");
  }

  // Gives the window's top-level widget the theme of the window's mode.
  void apply() {
    auto* view = m_app.engine().view();
    if (!view) return; // a headless window shows nothing
    QWidget* window = view->window();
    if (window != m_window) {
      m_window = window;
      // The platform's palette change is sent to widgets inside windows, so the view is watched too.
      window->installEventFilter(this);
      if (view != window) view->installEventFilter(this);
    }
    const ThemeData theme = MyTheme::of(m_app);
    MyTheme::applyTheme(*window, theme);
    qCDebug(lcTheme) << "window theme:" << (theme.brightness == Brightness::dark ? "dark" : "light");
  }

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    // The platform changed its colours.
    if ((event->type() == QEvent::ApplicationPaletteChange || event->type() == QEvent::ThemeChange) && !m_applying) {
      m_applying = true;
      platformChanged();
      m_applying = false;
    }
    return QObject::eventFilter(watched, event);
  }

private:
  AppContext& m_app;
  bool m_following = false;
  bool m_applying = false;
  Brightness m_brightness = Brightness::light; // the platform's, when last looked at
  QPointer<QWidget> m_window;
};

WindowTheme& windowTheme(AppContext& app) {
  auto& container = app.container();
  if (!container.isRegistered<WindowTheme>()) container.put(std::make_shared<WindowTheme>(app));
  return container.find<WindowTheme>();
}

Brightness resolve(AppContext& app, ThemeMode mode) {
  switch (mode) {
  case ThemeMode::light: return Brightness::light;
  case ThemeMode::dark: return Brightness::dark;
  case ThemeMode::system: break;
  }
  return MyTheme::platformBrightness(app);
}

QString themeOption() { return QStringLiteral("theme"); }

} // namespace

ThemeData MyTheme::of(AppContext& app) { return theme(resolve(app, app.themeMode()())); }

void MyTheme::followTheme(AppContext& app, QObject* owner, std::function<void(const ThemeData&)> paint) {
  paint(of(app));
  app.themeMode().subscribe(owner, [context = QPointer<AppContext>(&app), paint](const ThemeMode&) {
    if (context) paint(of(*context));
  });
}

ColorThemeExtension MyTheme::color(AppContext& app) { return of(app).colors; }

TabbarTheme MyTheme::tabbar(AppContext& app) { return of(app).tabbar; }

QString MyTheme::modeName(ThemeMode mode) {
  switch (mode) {
  case ThemeMode::light: return QStringLiteral("light");
  case ThemeMode::dark: return QStringLiteral("dark");
  case ThemeMode::system: break;
  }
  return QStringLiteral("system");
}

ThemeMode MyTheme::getThemeModePreference(AppContext& app) {
  QString stored;
  try {
    stored = core(app).mainGetLocalOption(themeOption());
  } catch (const std::exception& e) {
    qCDebug(lcTheme) << "reading the theme preference failed:" << e.what();
  }
  if (stored == QLatin1String("light")) return ThemeMode::light;
  if (stored == QLatin1String("dark")) return ThemeMode::dark;
  return ThemeMode::system;
}

Brightness MyTheme::platformBrightness(AppContext& app) {
  if (app.container().isRegistered<WindowTheme>()) {
    if (const auto& provider = app.container().find<WindowTheme>().provider) return provider();
  }
  // Qt 6.4 names no colour scheme; the platform's window colour tells light from dark.
  return QGuiApplication::palette().color(QPalette::Window).lightness() < 128 ? Brightness::dark : Brightness::light;
}

void MyTheme::setPlatformBrightnessProvider(AppContext& app, std::function<Brightness()> provider) {
  auto& state = windowTheme(app);
  state.provider = std::move(provider);
  state.platformChanged();
}

ThemeMode MyTheme::currentThemeMode(AppContext& app) {
  const ThemeMode preference = getThemeModePreference(app);
  if (preference != ThemeMode::system) return preference;
  return platformBrightness(app) == Brightness::light ? ThemeMode::light : ThemeMode::dark;
}

void MyTheme::startWindowTheme(AppContext& app) {
  app.themeMode().set(currentThemeMode(app));
  windowTheme(app).follow();
}

QCoro::Task<void> MyTheme::changeDarkMode(AppContext& app, ThemeMode mode) {
  app.themeMode().set(mode); // the window follows at once
  if (app.currentDesktopType() != DesktopType::main) co_return;
  const QString stored = mode == ThemeMode::system ? app.buildFlags().defaultOptionTheme() : modeName(mode);
  co_await core(app).mainSetLocalOption(themeOption(), stored);
  // The core passes the mode on to the other windows as the "theme" event.
  co_await core(app).mainChangeTheme(modeName(mode));
  // The system's own window theme would be updated here; frames on this platform take none.
}

std::optional<QColor> MyTheme::disabledTextColor(const ThemeData& theme, bool enabled) {
  if (enabled || !theme.text.titleLarge.color) return std::nullopt;
  return withAlphaPercent(*theme.text.titleLarge.color, 60);
}

std::optional<QColor> MyTheme::disabledTextColor(AppContext& app, bool enabled) {
  if (enabled) return std::nullopt;
  return disabledTextColor(of(app), enabled);
}

namespace {
constexpr const char* kWindowStyleProperty = "_brisen_window_style";
} // namespace

void MyTheme::applyTheme(QWidget& window, const ThemeData& theme) {
  // Without this, a style sheet cuts every widget below it off its parent's palette, and the
  // window's palette would reach none of its children. All windows of the process want it.
  if (!QCoreApplication::testAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles))
    QCoreApplication::setAttribute(Qt::AA_UseStyleSheetPropagationInWidgetStyles);
  auto* style = dynamic_cast<WindowStyle*>(window.property(kWindowStyleProperty).value<QObject*>());
  if (!style) {
    style = new WindowStyle(QStyleFactory::create(QApplication::style()->name()));
    window.setProperty(kWindowStyleProperty, QVariant::fromValue<QObject*>(style));
    window.setStyle(style);
    // Not a child of the window: its children (a closing dialog, say) still ask the style while the
    // window deletes them, after it has announced its end. The style goes on the next turn of the
    // event loop, or with the application if no turn comes.
    style->setParent(QCoreApplication::instance());
    QObject::connect(&window, &QObject::destroyed, style, &QObject::deleteLater);
  }
  style->setTheme(theme);
  // The palette first: the style sheet's own colours then win where it sets any.
  window.setPalette(theme.palette());
  window.setStyleSheet(theme.styleSheet());
}

void MyTheme::paintCheckBox(QPainter& painter, const QRectF& area, const CheckboxStyle& style, CheckMark mark,
                            bool enabled) {
  const double side = std::min(area.width(), area.height());
  QRectF box(0, 0, side, side);
  box.moveCenter(area.center());
  const double radius = style.radius * side / double(style.size);
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  if (mark != CheckMark::off) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(enabled ? style.fill : style.disabled);
    painter.drawRoundedRect(box, radius, radius);
    QPen pen(style.check, std::max(1.5, side / 9.0));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    painter.setPen(pen);
    const auto at = [&box](double x, double y) {
      return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
    };
    if (mark == CheckMark::on) {
      const QPointF tick[] = {at(0.24, 0.52), at(0.42, 0.70), at(0.76, 0.32)};
      painter.drawPolyline(tick, 3);
    } else {
      painter.drawLine(at(0.26, 0.5), at(0.74, 0.5));
    }
  } else {
    const double width = std::max(1.5, side / 9.0);
    painter.setPen(QPen(enabled ? style.border : style.disabled, width));
    painter.setBrush(Qt::NoBrush);
    const double inset = width / 2;
    painter.drawRoundedRect(box.adjusted(inset, inset, -inset, -inset), radius - inset, radius - inset);
  }
  painter.restore();
}

void MyTheme::paintRadio(QPainter& painter, const QRectF& area, const CheckboxStyle& style, bool on, bool enabled) {
  const double side = std::min(area.width(), area.height());
  QRectF circle(0, 0, side, side);
  circle.moveCenter(area.center());
  const double width = std::max(1.5, side / 9.0);
  const QColor ring = !enabled ? style.disabled : on ? style.fill : style.border;
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(ring, width));
  painter.setBrush(Qt::NoBrush);
  const double inset = width / 2;
  painter.drawEllipse(circle.adjusted(inset, inset, -inset, -inset));
  if (on) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(ring);
    const double dot = side * 0.27;
    painter.drawEllipse(circle.adjusted(dot, dot, -dot, -dot));
  }
  painter.restore();
}

void MyTheme::paintDropDownArrow(QPainter& painter, const QRectF& area, const ThemeData& theme, bool enabled) {
  const double side = std::min({area.width(), area.height(), 20.0});
  QRectF box(0, 0, side, side);
  box.moveCenter(area.center());
  const auto at = [&box](double x, double y) {
    return QPointF(box.left() + x * box.width(), box.top() + y * box.height());
  };
  const QPointF chevron[] = {at(0.29, 0.38), at(0.5, 0.59), at(0.71, 0.38)};
  painter.save();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(QPen(enabled ? theme.dropDownArrow : theme.disabledColor, std::max(1.5, side / 10.0), Qt::SolidLine,
                      Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPolyline(chevron, 3);
  painter.restore();
}

void MyTheme::setButtonKind(QAbstractButton& button, ButtonKind kind) {
  const char* name = kind == ButtonKind::text ? "text" : kind == ButtonKind::filled ? "filled" : "outlined";
  button.setProperty(kButtonKindProperty, QString::fromLatin1(name));
  // A property selector is matched at polish time.
  button.style()->unpolish(&button);
  button.style()->polish(&button);
}
