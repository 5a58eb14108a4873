#pragma once
// The app's two themes (light and dark), the theme-mode preference and the switch between them.
// A theme is a plain value; a window shows one by giving its top-level widget the theme's palette
// and style sheet, so every screen follows one switch. Widgets take their colours from here.

#include <QColor>
#include <QFont>
#include <QMargins>
#include <QPalette>
#include <QRgb>
#include <QString>

#include <qcoro/qcorotask.h>

#include <array>
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <utility>

class AppContext;
class QAbstractButton;
class QObject;
class QPainter;
class QRectF;
class QWidget;
enum class ThemeMode; // light, dark, system (main/app_context.h)

enum class Brightness { light, dark };

namespace theme_colors {
// An ARGB colour with its alpha given in percent, rounded to the nearest step of 255.
constexpr QRgb withPercent(QRgb rgb, int percent) {
  const int alpha = (percent * 255 + 50) / 100;
  return (QRgb(alpha) << 24) | (rgb & 0x00FFFFFFu);
}
inline constexpr QRgb white = 0xFFFFFFFF;
inline constexpr QRgb black = 0xFF000000;
inline constexpr QRgb grey = 0xFF9E9E9E; // grey 500
inline constexpr QRgb grey100 = 0xFFF5F5F5;
inline constexpr QRgb grey300 = 0xFFE0E0E0;
inline constexpr QRgb grey500 = 0xFF9E9E9E;
inline constexpr QRgb grey700 = 0xFF616161;
inline constexpr QRgb grey800 = 0xFF424242;
inline constexpr QRgb grey900 = 0xFF212121;
inline constexpr QRgb green = 0xFF4CAF50;
inline constexpr QRgb greenAccent = 0xFF69F0AE;
inline constexpr QRgb blue = 0xFF2196F3;
inline constexpr QRgb lightBlue = 0xFF03A9F4; // light blue 500
inline constexpr QRgb red = 0xFFF44336; // red 500
inline constexpr QRgb accent = 0xFF0071FF; // the app's own blue
inline constexpr QRgb orange = 0xFFFF9800; // orange 500
inline constexpr QRgb orange800 = 0xFFEF6C00; // orange 800
inline constexpr QRgb purple = 0xFF9C27B0; // purple 500
// The local service's status dot.
inline constexpr QRgb serviceConnecting = 0xFFF5853B; // amber: stopped or not yet connected
inline constexpr QRgb serviceReady = 0xFF32BEA6;
inline constexpr QRgb serviceNotReady = 0xFFE04F5F;
} // namespace theme_colors

// The base of a theme's own colour sets: lets one extension be asked to blend with any other and
// refuse the ones of another kind.
class ThemeExtension {
public:
  virtual ~ThemeExtension() = default;
  bool operator==(const ThemeExtension&) const = default;

protected:
  ThemeExtension() = default;
  ThemeExtension(const ThemeExtension&) = default;
  ThemeExtension& operator=(const ThemeExtension&) = default;
};

// Each channel (alpha included) moved from a to b by t, rounded; t outside 0..1 extrapolates.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// The colour with its alpha scaled by `opacity`.
QColor withOpacity(QColor color, double opacity);
// The font at a pixel size; the second form also sets (or clears) bold.
QFont sized(QFont font, int pixelSize);
QFont sized(QFont font, int pixelSize, bool bold);

// The app's general named colours.
class ColorThemeExtension : public ThemeExtension {
public:
  static constexpr std::size_t kCount = 11;

  QColor border; // window border and general borders
  QColor border2; // borders of enabled combo boxes
  QColor border3; // light separators
  QColor highlight; // background of a selected item
  QColor drag_indicator; // drag handles
  QColor shadow; // toolbar shadows
  QColor errorBannerBg;
  QColor me; // marks the signed-in user in lists
  QColor toastBg;
  QColor toastText;
  QColor divider; // dividers of the session toolbar

  static ColorThemeExtension light();
  static ColorThemeExtension dark();
  // From the eleven colours in the order above.
  static ColorThemeExtension fromColors(const std::array<QColor, kCount>& colors);

  struct Changes {
    std::optional<QColor> border = {}, border2 = {}, border3 = {}, highlight = {}, drag_indicator = {}, shadow = {},
                          errorBannerBg = {}, me = {}, toastBg = {}, toastText = {}, divider = {};
  };

  bool operator==(const ColorThemeExtension&) const = default;

private:
  // Every colour blended towards the other's at t; this set unchanged when the other is absent or
  // not a ColorThemeExtension.
  ColorThemeExtension lerp(const ThemeExtension* other, double t) const;
  // The eleven colours in the order above.
  std::array<QColor, kCount> colors() const;
  // This set with the given colours replaced: copyWith({.me = Qt::red}).
  ColorThemeExtension copyWith(const Changes& changes) const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static ColorThemeExtension lerp(const ColorThemeExtension& self, const ThemeExtension* other, double t) {
      return self.lerp(other, t);
    }
    static std::array<QColor, kCount> colors(const ColorThemeExtension& self) { return self.colors(); }
    static ColorThemeExtension copyWith(const ColorThemeExtension& self, const Changes& changes) {
      return self.copyWith(changes);
    }
  };
};

// The colours of a window's tab strip.
class TabbarTheme : public ThemeExtension {
public:
  static constexpr std::size_t kCount = 10;

  QColor selectedTabIconColor;
  QColor unSelectedTabIconColor;
  QColor selectedTextColor; // also the text of a selected switch
  QColor unSelectedTextColor;
  QColor selectedIconColor; // action icons of the selected tab
  QColor unSelectedIconColor;
  QColor dividerColor;
  QColor hoverColor; // hover background of action icons
  QColor closeHoverColor; // hover background of a tab's close button
  QColor selectedTabBackgroundColor;

  static TabbarTheme light();
  static TabbarTheme dark();
  static TabbarTheme fromColors(const std::array<QColor, kCount>& colors);

  struct Changes {
    std::optional<QColor> selectedTabIconColor = {}, unSelectedTabIconColor = {}, selectedTextColor = {},
                          unSelectedTextColor = {}, selectedIconColor = {}, unSelectedIconColor = {}, dividerColor = {},
                          hoverColor = {}, closeHoverColor = {}, selectedTabBackgroundColor = {};
  };

  bool operator==(const TabbarTheme&) const = default;

private:
  TabbarTheme lerp(const ThemeExtension* other, double t) const;
  std::array<QColor, kCount> colors() const;
  TabbarTheme copyWith(const Changes& changes) const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static TabbarTheme lerp(const TabbarTheme& self, const ThemeExtension* other, double t) {
      return self.lerp(other, t);
    }
    static std::array<QColor, kCount> colors(const TabbarTheme& self) { return self.colors(); }
    static TabbarTheme copyWith(const TabbarTheme& self, const Changes& changes) { return self.copyWith(changes); }
  };
};

struct ColorScheme {
  Brightness brightness = Brightness::light;
  QColor primary, onPrimary;
  QColor secondary, onSecondary;
  QColor error, onError;
  QColor surface, onSurface;
  QColor background, onBackground;
};

struct TextStyle {
  int pixelSize = 14; // logical pixels
  std::optional<QColor> color = std::nullopt; // absent: the text keeps the colour around it
  bool bold = false;
  std::optional<double> height = std::nullopt; // line height as a multiple of the size
  // The base font at this size and weight.
  QFont font(QFont base = {}) const;
};

struct TextTheme {
  TextStyle titleLarge, titleSmall, bodyMedium, bodySmall, labelLarge;
};

struct ButtonStyle {
  QColor background; // transparent for text buttons
  QColor foreground;
  QColor hoverBackground;
  QColor pressedBackground;
  QColor disabledBackground;
  QColor disabledForeground;
  QColor border; // transparent: no border
  double borderWidth = 0;
  int radius = 0;
};

struct DialogStyle {
  int elevation = 15;
  int radius = 18;
  QColor background;
  QColor border;
};

struct PopupMenuStyle {
  QColor background;
  QColor foreground;
  int radius = 8;
  QColor border;
};

struct InputStyle {
  bool dense = true;
  QColor fill;
  int radius = 8;
  QColor border; // the outline while not focused
  QColor focusedBorder;
};

struct CheckboxStyle {
  int radius = 5;
  int size = 18;
  QColor fill; // the box when checked
  QColor check; // the tick on the fill
  QColor border; // the box's outline when unchecked
  QColor disabled;
};

struct ScrollbarStyle {
  int thickness = 6;
  int crossAxisMargin = 4; // between the thumb and the edge it runs along
  QColor thumbDragged, thumbHovered, thumbIdle;

private:
  // Dragging wins over hovering: a dragged thumb is under the pointer too.
  QColor thumbColor(bool dragged, bool hovered) const;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QColor thumbColor(const ScrollbarStyle& self, bool dragged, bool hovered) {
      return self.thumbColor(dragged, hovered);
    }
  };
};

// One of the app's two themes, with everything its screens read and the palette and style sheet
// that a window gets from it.
struct ThemeData {
  Brightness brightness = Brightness::light;
  ColorScheme colorScheme;
  QColor scaffoldBackground;
  QColor cardColor;
  QColor hintColor;
  QColor hoverColor;
  QColor splashColor; // transparent: pressing shows no ripple
  QColor highlightColor;
  QColor disabledColor; // disabled text and outlines
  QColor menuBarBackground;
  QColor dropDownArrow; // the "expand" arrow at a drop-down's end
  QColor tabBarLabelColor;
  QColor toolTipBackground;
  QColor toolTipForeground;
  DialogStyle dialog;
  PopupMenuStyle popupMenu;
  InputStyle input;
  ButtonStyle textButton, filledButton, outlinedButton;
  TextTheme text;
  int listTileRadius = 5;
  CheckboxStyle checkbox;
  ScrollbarStyle scrollbar;
  std::chrono::milliseconds tooltipWait{1500};
  ColorThemeExtension colors;
  TabbarTheme tabbar;

  QPalette palette() const;
  // A style sheet for a window's top-level widget, from the named colours above.
  QString styleSheet() const;
};

// What a check box shows: empty, ticked, or a dash for a value that is neither.
enum class CheckMark { off, on, partial };

// How a push button is drawn by the theme's style sheet (an outlined button when not said).
enum class ButtonKind { text, filled, outlined };

// The theme's static face: no instances, no state of its own; a window's theme is its
// AppContext's theme mode.
class MyTheme {
public:
  MyTheme() = delete;

  static ThemeData lightTheme();
  static ThemeData darkTheme();
  static ThemeData theme(Brightness brightness);
  // The theme the window shows now.
  static ThemeData of(AppContext& app);
  static ColorThemeExtension color(AppContext& app);
  static TabbarTheme tabbar(AppContext& app);

  // The local option "theme": "light" or "dark", anything else (or no core) reads as system.
  static ThemeMode getThemeModePreference(AppContext& app);
  // The preference with system resolved by the platform's brightness: light or dark.
  static ThemeMode currentThemeMode(AppContext& app);
  // Whether the platform is in its light or dark mode, as this window sees it.
  static Brightness platformBrightness(AppContext& app);

  // Switches the window at once. The main window also stores the preference and tells the core,
  // which passes it on to the other windows; a failing core call is thrown to the caller.
  static QCoro::Task<void> changeDarkMode(AppContext& app, ThemeMode mode);
  // Sets the window's mode from currentThemeMode and keeps its top-level widget in the theme of
  // its mode from now on. Called once when the window starts, before its first page shows.
  static void startWindowTheme(AppContext& app);

  // Runs `paint` with the window's theme now and again after every switch of it, for as long as
  // `owner` lives: for what takes the theme's colours once (a tinted icon, a style sheet of its
  // own), which neither the palette nor the window's style sheet carries along.
  static void followTheme(AppContext& app, QObject* owner, std::function<void(const ThemeData&)> paint);

  // Absent when enabled; else the title-large colour at 60 % (absent when that style has none).
  static std::optional<QColor> disabledTextColor(AppContext& app, bool enabled);
  static std::optional<QColor> disabledTextColor(const ThemeData& theme, bool enabled);

  // The theme's check box and radio, as the window's style draws them; for marks that no check box
  // or radio widget carries (menu rows in their own pop-up windows).
  static void paintCheckBox(QPainter& painter, const QRectF& area, const CheckboxStyle& style, CheckMark mark,
                            bool enabled);
  static void paintRadio(QPainter& painter, const QRectF& area, const CheckboxStyle& style, bool on, bool enabled);

  // The "expand" chevron of a drop-down, centred in `area`, in the theme's arrow colour (the
  // disabled colour when not enabled).
  static void paintDropDownArrow(QPainter& painter, const QRectF& area, const ThemeData& theme, bool enabled);

  // Dialog paddings in logical pixels.
  static QMargins dialogTitlePadding() { return {24, 24, 24, 0}; }
  static QMargins dialogContentPadding(bool hasActions = true) { return {24, 24, 24, hasActions ? 20 : 24}; }
  static QMargins dialogActionsPadding() { return {24, 0, 24, 20}; }
  static QMargins dialogButtonPadding() { return {24, 0, 0, 0}; }

  // Gives a top-level widget the theme: its palette, its style sheet, and a style of its own for
  // the tooltip wait and the check boxes. Every child follows; windows call it through their mode.
  static void applyTheme(QWidget& window, const ThemeData& theme);

  // Marks the button for the style sheet's kind of button.
  static void setButtonKind(QAbstractButton& button, ButtonKind kind);
  static constexpr const char* kButtonKindProperty = "buttonKind";

  static QString modeName(ThemeMode mode); // "light", "dark" or "system"

private:
  // Tests and embedders answer the platform's brightness for one window; an empty function
  // restores the platform's own answer. A window in system mode follows at once.
  static void setPlatformBrightnessProvider(AppContext& app, std::function<Brightness()> provider);

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static void setPlatformBrightnessProvider(AppContext& app, std::function<Brightness()> provider) {
      MyTheme::setPlatformBrightnessProvider(app, std::move(provider));
    }
  };
};
