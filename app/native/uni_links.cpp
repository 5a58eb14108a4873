/*
 * Carries the deep-link traffic between one window engine and the platform's side. Incoming calls
 * are checked in the channel's handler, and a hand-over ends as the received or the failed signal;
 * the start link goes the other way, asked for by initialLink. The object is a direct child of its
 * engine, which is how forEngine finds it again.
 */
#include "native/uni_links.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/value.h>

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUniLinks, "brisen.native.links")

using uiengine::MethodCall;
using uiengine::MethodResult;
using uiengine::Value;

UniLinks& UniLinks::forEngine(uiengine::Engine& engine) {
  if (auto* existing = engine.findChild<UniLinks*>(QString(), Qt::FindDirectChildrenOnly)) return *existing;
  return *new UniLinks(engine); // owned by the engine
}

UniLinks::UniLinks(uiengine::Engine& engine)
    : QObject(&engine),
      m_channel(std::make_unique<uiengine::MethodChannel>(engine.appMessenger(), QString::fromLatin1(kUniLinksChannelName))) {
  m_channel->setMethodCallHandler([this](const MethodCall& call, std::unique_ptr<MethodResult> result) {
    if (call.method != QLatin1String("handover")) {
      result->notImplemented();
      return;
    }
    QStringList args;
    bool texts = call.arguments.isList();
    if (texts)
      for (const Value& item : call.arguments.asList()) {
        if (!item.isString()) {
          texts = false;
          break;
        }
        args << item.asString();
      }
    if (!texts) {
      // Never the arguments themselves: they may hold a password.
      result->error(QStringLiteral("bad_arguments"), QStringLiteral("a hand-over is a list of texts"));
      emit failed(QStringLiteral("a hand-over that is not a list of texts"));
      return;
    }
    // The reply is given before the signal, so it does not depend on the slots that run inside
    // emit.
    result->success();
    emit received(args);
  });
}

// The handler captures this, so it is taken off before the object goes.
UniLinks::~UniLinks() { m_channel->setMethodCallHandler({}); }

QCoro::Task<std::optional<QString>> UniLinks::initialLink() {
  try {
    const Value answer = co_await m_channel->call(QStringLiteral("getInitialLink"));
    // An empty text counts as no link.
    if (answer.isString() && !answer.asString().isEmpty()) co_return answer.asString();
    co_return std::nullopt;
  } catch (const uiengine::MissingPluginError&) {
    qCDebug(lcUniLinks) << "no deep-link facility on the platform's side: no initial link";
    co_return std::nullopt;
  }
}

#include "moc_uni_links.cpp"
