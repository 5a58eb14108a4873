/*
 * Shows a list of values and reports picks by the key at the same index. The constructor selects
 * the initial row; later picks run through choose(), which compares with m_selected and calls the
 * handler only on a change. A disabled box is not disabled in Qt's sense, so the pop-up, the wheel
 * and choose() each check m_enabled themselves.
 */
#include "common/widgets/setting_widgets.h"

#include <QWheelEvent>

#include "common/theme.h"
#include "context/app_context.h"

#include <QLoggingCategory>

#include <algorithm>

Q_LOGGING_CATEGORY(lcSettingWidgets, "brisen.dialogs.settingwidgets")

ComboBox::ComboBox(AppContext& app, QStringList keys, QStringList values, const QString& initialKey,
                   std::function<void(const QString& key)> onChanged, bool enabled, QWidget* parent)
    : QComboBox(parent), m_keys(std::move(keys)), m_values(std::move(values)), m_onChanged(std::move(onChanged)),
      m_enabled(enabled) {
  if (m_keys.isEmpty() || m_keys.size() != m_values.size())
    qCWarning(lcSettingWidgets) << "ComboBox needs as many keys as values, and at least one";
  const ThemeData theme = MyTheme::of(app);
  QFont f = font();
  f.setPixelSize(15);
  setFont(f);
  setFixedHeight(42);
  addItems(m_values);
  // indexOf() gives -1 for an unknown key, which becomes row 0. The check below covers a value
  // list that is too short, where m_selected stays empty.
  const qsizetype index = std::max<qsizetype>(0, m_keys.indexOf(initialKey));
  if (index < m_values.size()) {
    m_selected = m_values[index];
    setCurrentIndex(int(index));
  }
  const QColor border = enabled ? MyTheme::color(app).border2 : QColor(0xFFCCCCCC);
  const std::optional<QColor> text = MyTheme::disabledTextColor(theme, enabled);
  setStyleSheet(QStringLiteral("QComboBox { border: 1px solid %1; border-radius: 8px; padding: 0 8px; margin-bottom: 5px; %2 }")
                    .arg(border.name(QColor::HexArgb), text ? QStringLiteral("color: %1;").arg(text->name(QColor::HexArgb)) : QString()));
  // Disabled, it keeps its look in the disabled colours and neither opens nor takes keys.
  if (!enabled) setFocusPolicy(Qt::NoFocus);
  // activated comes from the user's picks only, so the setCurrentIndex() calls here and in
  // choose() do not return as choices.
  connect(this, qOverload<int>(&QComboBox::activated), this, &ComboBox::choose);
}

void ComboBox::showPopup() {
  if (!m_enabled) return;
  QComboBox::showPopup();
}

// QComboBox steps through its rows under the wheel even without focus: a fixed choice must not.
void ComboBox::wheelEvent(QWheelEvent* event) {
  if (!m_enabled) {
    event->ignore();
    return;
  }
  QComboBox::wheelEvent(event);
}

void ComboBox::choose(int row) {
  if (!m_enabled || row < 0 || row >= m_values.size()) return;
  const QString value = m_values[row];
  if (value == m_selected) return;
  m_selected = value;
  // With the values A, B, A and B selected, picking row 2 moves the box to row 0 and reports the
  // key of row 0.
  const int first = int(m_values.indexOf(value));
  setCurrentIndex(first);
  if (m_onChanged) m_onChanged(m_keys.value(first));
}

#include "moc_setting_widgets.cpp"
