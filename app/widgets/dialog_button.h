#pragma once
// The standard button of dialogs: the translated label, filled without elevation or outlined, with
// an optional icon before the label. Without an action the button is disabled.

#include "common/theme.h"

#include <QIcon>
#include <QString>

#include <functional>
#include <optional>

class AppContext;
class QPushButton;
class QWidget;

struct DialogButtonOptions {
  QIcon icon = {}; // shown before the label
  bool isOutline = false;
  std::optional<TextStyle> style = std::nullopt; // the label's text style
  std::optional<ButtonStyle> buttonStyle = std::nullopt; // colours merged over the filled style (valid ones only)
};

QPushButton* dialogButton(AppContext& app, const QString& text, std::function<void()> onPressed,
                          const DialogButtonOptions& options = {}, QWidget* parent = nullptr);
