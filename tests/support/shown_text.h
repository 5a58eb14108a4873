#pragma once
// What a label or a tooltip puts on the screen, as text: markup is read the way Qt reads it, so an
// "<img>" read as rich text comes out as an object mark rather than as its letters.

#include <QLabel>
#include <QString>
#include <QTextDocument>

inline QString shownAsRichText(const QString& text) {
  QTextDocument document;
  document.setHtml(text);
  return document.toPlainText();
}

inline QString shownText(const QLabel& label) {
  const bool rich = label.textFormat() == Qt::RichText ||
                    (label.textFormat() == Qt::AutoText && Qt::mightBeRichText(label.text()));
  return rich ? shownAsRichText(label.text()) : label.text();
}

// Tooltips are rich text whenever they look like it.
inline QString shownToolTip(const QString& toolTip) {
  return Qt::mightBeRichText(toolTip) ? shownAsRichText(toolTip) : toolTip;
}
