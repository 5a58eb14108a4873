/*
 * Builds a dialog's push button from a label, an action and options. The theme gives the basic
 * look through the button kind, and a style sheet made here from the valid colours is laid over
 * it. The text style arrives by two ways: size and weight through the button's font, colour
 * through the sheet.
 */
#include "widgets/dialog_button.h"

#include "common/options.h"

#include <QPushButton>
#include <QStringList>

namespace {

// HexArgb keeps the alpha as #AARRGGBB; the default name() would drop it and turn translucent
// colours opaque.
QString css(const QColor& color) { return color.name(QColor::HexArgb); }

// A style sheet for one button from the colours that are given (valid) and the text style.
QString buttonSheet(const std::optional<ButtonStyle>& style, const std::optional<TextStyle>& text) {
  QStringList normal, hover, pressed, disabled;
  if (style) {
    if (style->background.isValid()) normal << QStringLiteral("background-color: %1;").arg(css(style->background));
    if (style->foreground.isValid()) normal << QStringLiteral("color: %1;").arg(css(style->foreground));
    if (style->border.isValid())
      normal << QStringLiteral("border: %1px solid %2;").arg(style->borderWidth).arg(css(style->border));
    if (style->radius > 0) normal << QStringLiteral("border-radius: %1px;").arg(style->radius);
    if (style->hoverBackground.isValid())
      hover << QStringLiteral("background-color: %1;").arg(css(style->hoverBackground));
    if (style->pressedBackground.isValid())
      pressed << QStringLiteral("background-color: %1;").arg(css(style->pressedBackground));
    if (style->disabledBackground.isValid())
      disabled << QStringLiteral("background-color: %1;").arg(css(style->disabledBackground));
    if (style->disabledForeground.isValid())
      disabled << QStringLiteral("color: %1;").arg(css(style->disabledForeground));
  }
  // Appended after the button style's foreground: when both are set, the later declaration in the
  // same rule wins, so the text style's colour shows. A disabled foreground still overrides it
  // through its own rule.
  if (text && text->color) normal << QStringLiteral("color: %1;").arg(css(*text->color));
  QString sheet;
  // A state without declarations adds no rule, so with no colours given the sheet stays empty and
  // the caller sets none.
  const auto rule = [&sheet](const QString& selector, const QStringList& body) {
    if (!body.isEmpty()) sheet += selector + QStringLiteral(" { ") + body.join(QLatin1Char(' ')) + QStringLiteral(" }\n");
  };
  // The order matters: a pressed button is normally hovered too, and of two equally specific rules
  // the later one wins, so pressed must follow hover.
  rule(QStringLiteral("QPushButton"), normal);
  rule(QStringLiteral("QPushButton:hover"), hover);
  rule(QStringLiteral("QPushButton:pressed"), pressed);
  rule(QStringLiteral("QPushButton:disabled"), disabled);
  return sheet;
}

} // namespace

QPushButton* dialogButton(AppContext& app, const QString& text, std::function<void()> onPressed,
                          const DialogButtonOptions& options, QWidget* parent) {
  auto* button = new QPushButton(translate(app, text), parent);
  button->setObjectName(QStringLiteral("dialogButton"));
  MyTheme::setButtonKind(*button, options.isOutline ? ButtonKind::outlined : ButtonKind::filled);
  if (!options.icon.isNull()) button->setIcon(options.icon);
  if (options.style) {
    QFont font = button->font();
    font.setPixelSize(options.style->pixelSize);
    font.setBold(options.style->bold);
    button->setFont(font);
  }
  // Outlined buttons keep the theme's outline; only filled ones take the merged colours.
  const QString sheet = buttonSheet(options.isOutline ? std::nullopt : options.buttonStyle, options.style);
  if (!sheet.isEmpty()) button->setStyleSheet(sheet);
  // Read before the move below, which leaves the function in an unspecified state.
  button->setEnabled(bool(onPressed));
  if (onPressed) {
    QObject::connect(button, &QPushButton::clicked, button, [onPressed = std::move(onPressed)] {
      // Deleting the button also destroys this lambda and its captured function; the local copy
      // keeps the callable alive until it returns.
      const auto run = onPressed; // the action may end the button
      run();
    });
  }
  return button;
}
