#include "common/plain_text.h"

#include <QLabel>
#include <QTextDocument>

QLabel* plainLabel(const QString& text, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setTextFormat(Qt::PlainText);
  return label;
}

QString plainToolTip(const QString& text) {
  // A plain tooltip wraps and spaces as it always did; only what would be read as markup changes.
  if (!Qt::mightBeRichText(text)) return text;
  return QStringLiteral("<p style='white-space:pre-wrap'>") + text.toHtmlEscaped() + QStringLiteral("</p>");
}
