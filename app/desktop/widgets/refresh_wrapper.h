#pragma once
// The root of a window's page: rebuilding it redraws the whole window (after a theme or language
// change).

#include <QPointer>
#include <QWidget>

#include <functional>

class AppContext;

class RefreshWrapperState : public QWidget {
  Q_OBJECT
public:
  RefreshWrapperState(AppContext& app, std::function<QWidget*()> builder, QWidget* parent = nullptr);

  // Logs the rebuild, gives the window its theme again and builds the page anew from the builder.
  void rebuild();

private:
  AppContext& m_app;
  std::function<QWidget*()> m_builder;
  QPointer<QWidget> m_child;

  // The nearest wrapper above the widget; none (logged) when there is none.
  static RefreshWrapperState* of(QWidget* context);
  // The page shown now, or null.
  QWidget* child() const { return m_child; }

public:
  // What tests read or set beyond the class's interface.
  struct TestAccess {
    static RefreshWrapperState* of(QWidget* context) { return RefreshWrapperState::of(context); }
    static QWidget* child(const RefreshWrapperState& self) { return self.child(); }
  };
};
