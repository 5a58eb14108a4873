// A stand-in app library for the runner's process tests. When RUNNER_TEST_APP_REPORT names a file,
// it appends one JSON line per event: what it was started with and how its window looks, later the
// deep-link hand-overs it receives and the changes of its window's state. RUNNER_TEST_APP_MODE:
// "quit" closes the window at once (the process should then end), "stay" shows it and stays,
// "stay-minimized" shows it minimised and stays. Without the variable it does nothing.

#include <uiengine/codec.h>
#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/view.h>

#include <QEvent>
#include <QFile>
#include <QTimer>
#include <QWidget>

#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

void append(const QString& path, const Json& line) {
  QFile file(path);
  if (!file.open(QIODevice::Append)) return;
  file.write(QByteArray::fromStdString(line.dump() + "\n"));
}

Json stateOf(const QWidget* window) {
  return {{"event", "state"}, {"visible", window->isVisible()}, {"minimized", window->isMinimized()}};
}

// Reports the window's state changes, as the window manager shows it.
class StateReporter : public QObject {
public:
  StateReporter(QString path, QObject* parent) : QObject(parent), m_path(std::move(path)) {}

protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::WindowStateChange)
      append(m_path, stateOf(static_cast<QWidget*>(watched)));
    return false;
  }

private:
  QString m_path;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void uiengine_app_main(uiengine::Engine* engine, int argc,
                                                                         const char* const* argv) {
  const QString report = qEnvironmentVariable("RUNNER_TEST_APP_REPORT");
  QWidget* window = engine->view() ? engine->view()->window() : nullptr;
  if (report.isEmpty() || !window) return;

  Json args = Json::array();
  for (int i = 0; i < argc; ++i) args.push_back(argv[i]);
  const QRect frame = window->geometry();
  Json start = {{"event", "start"},
                {"args", args},
                {"title", window->windowTitle().toStdString()},
                {"taskbar", (window->windowFlags() & Qt::WindowType_Mask) != Qt::Tool},
                {"geometry", {frame.x(), frame.y(), frame.width(), frame.height()}},
                {"visible", window->isVisible()}};
  start["set_foreground_window"] =
      qEnvironmentVariableIsSet("SET_FOREGROUND_WINDOW") ? Json(qgetenv("SET_FOREGROUND_WINDOW").toStdString()) : Json();
  append(report, start);

  const QString mode = qEnvironmentVariable("RUNNER_TEST_APP_MODE");
  if (mode == QLatin1String("quit")) {
    QTimer::singleShot(0, window, [window] { window->close(); });
    return;
  }

  engine->appMessenger().setMessageHandler(
      QStringLiteral("org.tavrisol.tavrisol/deep_links"), [report](const QByteArray& message, uiengine::BinaryReply reply) {
        const uiengine::MethodCall call = uiengine::StandardMethodCodec::decodeMethodCall(message);
        Json received = Json::array();
        if (call.arguments.isList())
          for (const auto& value : call.arguments.asList())
            received.push_back((value.isString() ? value.asString() : value.toString()).toStdString());
        append(report, {{"event", "deep_link"}, {"method", call.method.toStdString()}, {"args", received}});
        if (reply) reply(std::nullopt);
      });
  window->installEventFilter(new StateReporter(report, engine));
  if (mode == QLatin1String("stay-minimized")) window->showMinimized();
  else window->show();
  append(report, {{"event", "ready"}});
}
