// A stand-in app library: its entry records its arguments on the engine it ran on, and answers the
// "engine_test_app" channel: "set" keeps a text for its window, "get" answers it (null before a set).
#include <uiengine/engine.h>
#include <uiengine/messenger.h>

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

namespace {

// The window's own state: made by the entry, owned by that window's engine.
class WindowState : public QObject {
public:
  explicit WindowState(uiengine::Engine* engine) : QObject(engine) {}
  uiengine::Value stored;
};

} // namespace

extern "C" __attribute__((visibility("default"))) void uiengine_app_main(uiengine::Engine* engine, int argc,
                                                                         const char* const* argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i]);
  engine->setProperty("entryArguments", args);
  engine->setProperty("entryRuns", engine->property("entryRuns").toInt() + 1);

  auto* state = new WindowState(engine);
  uiengine::MethodChannel channel(engine->appMessenger(), QStringLiteral("engine_test_app"));
  channel.setMethodCallHandler(
      [state](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
        if (call.method == QLatin1String("set")) {
          state->stored = call.arguments;
          result->success();
        } else if (call.method == QLatin1String("get")) {
          result->success(state->stored);
        }
      });
}
