#pragma once
// A check box whose text wraps at words instead of being cut at the box's edge: in a narrow window
// (the connection manager's is 300 wide) a long translated text shows whole, on more lines. The
// box stands beside the first line, on the side the layout direction starts from.

#include <QCheckBox>
#include <QString>

class QStyleOptionButton;

class WrappingCheckBox : public QCheckBox {
  Q_OBJECT
public:
  explicit WrappingCheckBox(const QString& text, QWidget* parent = nullptr);

  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;
  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;

protected:
  void paintEvent(QPaintEvent* event) override;
  // The text is part of the button: a click on any of its lines toggles it.
  bool hitButton(const QPoint& pos) const override { return rect().contains(pos); }

private:
  QSize indicatorSize(const QStyleOptionButton& option) const;
  // Where the text starts, after the box and the label spacing.
  int textIndent(const QStyleOptionButton& option) const;
  int textHeight(int textWidth) const;
};
