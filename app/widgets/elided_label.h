#pragma once
// A one-line label that keeps its whole text and shows what fits its width, cut with an ellipsis
// at the end (or the start); its layout may make it as narrow as it likes.

#include <QFontMetrics>
#include <QLabel>
#include <QResizeEvent>
#include <QString>

#include <algorithm>
#include <utility>

class ElidedLabel : public QLabel {
public:
  // ellipsis: what stands for the cut part, Qt's one character unless given.
  explicit ElidedLabel(QString text = QString(), Qt::TextElideMode mode = Qt::ElideRight, QString ellipsis = QString(),
                       QWidget* parent = nullptr)
      : QLabel(parent), m_mode(mode), m_ellipsis(std::move(ellipsis)) {
    setTextFormat(Qt::PlainText);
    setMinimumWidth(0);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    setFullText(std::move(text));
  }

  void setFullText(QString text) {
    m_full = std::move(text);
    reflow();
  }
  const QString& fullText() const { return m_full; }

protected:
  void resizeEvent(QResizeEvent* event) override {
    QLabel::resizeEvent(event);
    reflow();
  }

private:
  void reflow() {
    QString shown = fontMetrics().elidedText(m_full, m_mode, std::max(0, width()));
    if (!m_ellipsis.isEmpty()) shown.replace(QChar(0x2026), m_ellipsis);
    setText(shown);
  }

  Qt::TextElideMode m_mode;
  QString m_ellipsis;
  QString m_full;
};
