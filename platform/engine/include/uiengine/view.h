#pragma once
// The engine's root view: the widget a window embeds, which the app fills with its content.

#include <QPointer>
#include <QWidget>

namespace uiengine {

class Engine;

class EngineView : public QWidget {
  Q_OBJECT
public:
  explicit EngineView(Engine& engine, QWidget* parent = nullptr);
  ~EngineView() override;

  // Replaces the app's content widget; the view owns it. The old one is hidden at once and deleted
  // on the next turn of the event loop.
  void setContent(QWidget* content);
  QWidget* content() const { return m_content; }
  Engine* engine() const;

protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

private:
  QPointer<Engine> m_engine;
  QPointer<QWidget> m_content;
};

} // namespace uiengine
