#pragma once
// The app side of the deep-link facility, one per window engine: the link the program was started
// with ("getInitialLink", answered by the platform's side) and the command lines that a second
// start of the program hands to the running one ("handover" calls from the platform's side).

#include <QObject>
#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <memory>
#include <optional>

namespace uiengine {
class Engine;
class MethodChannel;
} // namespace uiengine

inline constexpr const char* kUniLinksChannelName = "org.tavrisol.tavrisol/deep_links";

class UniLinks : public QObject {
  Q_OBJECT
public:
  // The engine's facility, made on first use and owned by the engine.
  static UniLinks& forEngine(uiengine::Engine& engine);
  ~UniLinks() override;

  // None when the program was started without a link or nobody on the platform's side keeps one;
  // a failing answer throws.
  QCoro::Task<std::optional<QString>> initialLink();

signals:
  // The arguments of a hand-over, the program's name left out.
  void received(const QStringList& args);
  void failed(const QString& error);

private:
  explicit UniLinks(uiengine::Engine& engine);

  std::unique_ptr<uiengine::MethodChannel> m_channel;
};
