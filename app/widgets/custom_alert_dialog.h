#pragma once
// The frame of nearly every dialog: a title, the content in a box of at most the given width, and a
// row of buttons, with the theme's paddings; the body scrolls when it does not fit. It holds the
// keyboard while it is up:
//   Esc            runs onCancel (and is swallowed even without one);
//   Enter          runs onSubmit, unless Tab was pressed since the frame was (re)built: then Enter
//                  goes to the focused element (a focused button is pressed);
//   Tab, Shift+Tab move the focus within the frame, round and round.

#include <QFrame>
#include <QList>
#include <QMargins>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class AppContext;
class QKeyEvent;
class QScrollArea;

class CustomAlertDialog : public QFrame {
  Q_OBJECT
public:
  struct Parts {
    QWidget* title = nullptr;
    std::optional<QMargins> titlePadding = std::nullopt; // none: the theme's dialog title padding
    QWidget* content = nullptr;
    std::optional<QList<QWidget*>> actions = std::nullopt; // given (even empty) changes the content's padding
    int contentMaxWidth = 500;
    std::function<void()> onSubmit = {}; // Enter
    std::function<void()> onCancel = {}; // Esc
  };

  CustomAlertDialog(AppContext& app, Parts parts, QWidget* parent = nullptr);
  ~CustomAlertDialog() override;

  // The dialog was built again (its rebuild callback ran): forget a Tab press and take the focus
  // back if it went elsewhere.
  void rebuilt();

  QSize sizeHint() const override;
  QSize minimumSizeHint() const override;
  bool hasHeightForWidth() const override { return true; }
  int heightForWidth(int width) const override;

protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool focusNextPrevChild(bool next) override;
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

private:
  QWidget* title() const { return m_title; }
  QWidget* content() const { return m_content; }
  QList<QWidget*> actions() const;
  bool tabPressed() const { return m_tabPressed; }

  // True when the frame takes the key (press and release alike).
  bool handleKey(QKeyEvent* key, QObject* receiver);
  void requestFocusLater();
  bool hasFocusWithin() const;
  void refreshColors();

  AppContext& m_app;
  QPointer<QWidget> m_title;
  QPointer<QWidget> m_content;
  QWidget* m_actionsRow = nullptr;
  QScrollArea* m_body = nullptr;
  std::function<void()> m_onSubmit;
  std::function<void()> m_onCancel;
  bool m_tabPressed = false;
  QColor m_background;
  QColor m_border;
  int m_radius = 18;
  QPointer<QWidget> m_filtered; // the focused descendant whose keys pass here first
  QMetaObject::Connection m_focusWatch;

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static QWidget* title(const CustomAlertDialog& self) { return self.title(); }
    static QWidget* content(const CustomAlertDialog& self) { return self.content(); }
    static QList<QWidget*> actions(const CustomAlertDialog& self) { return self.actions(); }
    static bool tabPressed(const CustomAlertDialog& self) { return self.tabPressed(); }
  };
};
