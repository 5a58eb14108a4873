#include "widgets/wrapping_check_box.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRegularExpression>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>

#include <algorithm>
#include <climits>

namespace {

constexpr int kTextFlags = int(Qt::AlignLeft) | int(Qt::AlignTop) | int(Qt::TextWordWrap);

} // namespace

WrappingCheckBox::WrappingCheckBox(const QString& text, QWidget* parent) : QCheckBox(text, parent) {
  QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Minimum, QSizePolicy::CheckBox);
  policy.setHeightForWidth(true);
  setSizePolicy(policy);
}

QSize WrappingCheckBox::indicatorSize(const QStyleOptionButton& option) const {
  return {style()->pixelMetric(QStyle::PM_IndicatorWidth, &option, this),
          style()->pixelMetric(QStyle::PM_IndicatorHeight, &option, this)};
}

int WrappingCheckBox::textIndent(const QStyleOptionButton& option) const {
  return indicatorSize(option).width() + style()->pixelMetric(QStyle::PM_CheckBoxLabelSpacing, &option, this);
}

int WrappingCheckBox::textHeight(int textWidth) const {
  if (text().isEmpty()) return 0;
  return fontMetrics().boundingRect(QRect(0, 0, std::max(1, textWidth), INT_MAX), kTextFlags, text()).height();
}

int WrappingCheckBox::heightForWidth(int width) const {
  QStyleOptionButton option;
  initStyleOption(&option);
  return std::max(indicatorSize(option).height(), textHeight(width - textIndent(option)));
}

QSize WrappingCheckBox::sizeHint() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  // One line when there is room for it; a narrower width wraps.
  const int width = textIndent(option) + fontMetrics().horizontalAdvance(text()) + 1;
  return {width, heightForWidth(width)};
}

QSize WrappingCheckBox::minimumSizeHint() const {
  QStyleOptionButton option;
  initStyleOption(&option);
  // Down to the longest word (words are never broken), and one line high: the layout asks the
  // height for the width it gives; a minimum of the narrowest width's lines would hold a scroll
  // area's content taller than the dialog it sits in.
  int longestWord = 0;
  for (const QString& word : text().split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
    longestWord = std::max(longestWord, fontMetrics().horizontalAdvance(word));
  return {textIndent(option) + longestWord + 1, sizeHint().height()};
}

void WrappingCheckBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  const QSize indicator = indicatorSize(option);
  const int lineHeight = fontMetrics().height();
  // The box and the first line share their middle.
  const int indicatorTop = std::max(0, (lineHeight - indicator.height()) / 2);
  const int textTop = std::max(0, (indicator.height() - lineHeight) / 2);
  const int indent = textIndent(option);

  QStyleOptionButton box = option;
  box.rect = QStyle::visualRect(layoutDirection(), rect(), QRect(QPoint(0, indicatorTop), indicator));
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &box, &painter, this);

  const QRect textRect =
      QStyle::visualRect(layoutDirection(), rect(), QRect(indent, textTop, width() - indent, height() - textTop));
  style()->drawItemText(&painter, textRect, kTextFlags, option.palette, isEnabled(), text(), QPalette::WindowText);

  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Aligned by the box's own direction (the style's helper would take the application's).
    const int shownFlags =
        QStyle::visualAlignment(layoutDirection(), Qt::AlignLeft | Qt::AlignTop).toInt() | int(Qt::TextWordWrap);
    focus.rect = fontMetrics().boundingRect(textRect, shownFlags, text()).adjusted(-1, 0, 1, 0);
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &painter, this);
  }
}

#include "moc_wrapping_check_box.cpp"
