/*
 * Cuts a text to a limited number of lines for the label's current width and hands QLabel the
 * result with explicit line breaks. linesFor() does the wrapping; reflow() shows its lines after
 * construction, a resize or a change of font or margins, and heightForWidth() counts lines the
 * same way, so the height asked for fits the text drawn.
 */
#include "widgets/clipped_label.h"

#include <QEvent>
#include <QTextLayout>

#include <algorithm>

ClippedLabel::ClippedLabel(QString text, int maxLines, QWidget* parent)
    : QLabel(parent), m_full(std::move(text)), m_maxLines(std::max(1, maxLines)) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  setMinimumWidth(1);
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setAccessibleName(m_full); // the whole text, however it is cut
  reflow();
}

int ClippedLabel::heightForWidth(int width) const {
  const QMargins m = contentsMargins();
  return int(linesFor(width).size()) * fontMetrics().lineSpacing() + m.top() + m.bottom();
}

QSize ClippedLabel::sizeHint() const {
  const QMargins m = contentsMargins();
  return {fontMetrics().horizontalAdvance(m_full) + m.left() + m.right(),
          heightForWidth(width() > 1 ? width() : QWIDGETSIZE_MAX)};
}

QSize ClippedLabel::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  return {1, fontMetrics().lineSpacing() + m.top() + m.bottom()};
}

void ClippedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  reflow();
}

void ClippedLabel::changeEvent(QEvent* event) {
  QLabel::changeEvent(event);
  if (event->type() == QEvent::FontChange || event->type() == QEvent::ContentsRectChange) reflow();
}

void ClippedLabel::reflow() {
  const QString shown = linesFor(width()).join(u'\n');
  // Setting a text asks for a new layout pass, so an unchanged one is left alone; otherwise a
  // resize could set off another.
  if (shown != text()) setText(shown);
}

QStringList ClippedLabel::linesFor(int width) const {
  const QMargins m = contentsMargins();
  width = std::max(1, width - m.left() - m.right());
  QTextLayout layout(m_full, font());
  QTextOption option;
  option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  layout.setTextOption(option);
  QStringList lines;
  layout.beginLayout();
  for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
    line.setLineWidth(width);
    // With a maximum of 3, two lines are stored as wrapped; the third gets everything from its
    // start on.
    if (int(lines.size()) == m_maxLines - 1) {
      // The last line allowed takes the rest of the text, cut to fit.
      lines << fontMetrics().elidedText(m_full.mid(line.textStart()), Qt::ElideRight, width);
      break;
    }
    lines << m_full.mid(line.textStart(), line.textLength()).trimmed();
  }
  layout.endLayout();
  // Callers count on at least one line, even if it is empty.
  if (lines.isEmpty()) lines << QString();
  return lines;
}

#include "moc_clipped_label.cpp"
