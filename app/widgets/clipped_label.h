#pragma once
// A text wrapped at words on at most a number of lines; a text that needs more ends the last one
// with an ellipsis. Plain text: callers show names and messages from outside with it too.

#include <QLabel>
#include <QString>
#include <QStringList>

class ClippedLabel : public QLabel {
  Q_OBJECT
public:
  ClippedLabel(QString text, int maxLines, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  void reflow();
  // The lines shown in a label of that outer width (contents margins included).
  QStringList linesFor(int width) const;

  QString m_full;
  int m_maxLines;
};
