// A stand-in app library: its entry records its arguments on the engine it ran on.
#include <uiengine/engine.h>

#include <QVariant>

extern "C" __attribute__((visibility("default"))) void uiengine_app_main(uiengine::Engine* engine, int argc,
                                                                         const char* const* argv) {
  QStringList args;
  for (int i = 0; i < argc; ++i) args << QString::fromUtf8(argv[i]);
  engine->setProperty("entryArguments", args);
  engine->setProperty("entryRuns", engine->property("entryRuns").toInt() + 1);
}
