/*
 * Holds both ends of passing a command line between processes. The sender encodes the line as
 * UTF-8 and sends it as copy data to the running window; there an event filter on the engine's
 * view decodes it, splits it and forwards the arguments to the app over the deep-link channel. The
 * same channel answers the app's question for the link this process was started with.
 */
#include "runner/deep_link_handover.h"

#include "os/command_line.h"
#include "runner/runner_log.h"
#include "runner/window_message.h"

#include <uiengine/engine.h>
#include <uiengine/messenger.h>
#include <uiengine/registrar.h>
#include <uiengine/view.h>

#include <QDebug>
#include <QPointer>
#include <QRegularExpression>

namespace {

// Takes the window's copy-data messages off the engine's view before the window sees them.
class DeepLinkReceiver : public QObject {
public:
  explicit DeepLinkReceiver(uiengine::PluginRegistrar& registrar) : m_registrar(registrar) {}

protected:
  // Returning false lets other events and messages go on to the view. A copy-data message is
  // consumed and answered with 1 even when it has no block; only the delivery is skipped then.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != TopLevelMessageEvent::eventType()) return false;
    auto* message = static_cast<TopLevelMessageEvent*>(event);
    if (message->message != kMessageCopyData) return false;
    const auto* block = reinterpret_cast<const CopyDataBlock*>(message->param);
    if (block) deliver(block->data);
    message->setResult(1);
    return true;
  }

private:
  void deliver(const QByteArray& data) {
    const QString line = QString::fromUtf8(data);
    const auto args = os::SplitCommandLine(line.toStdU16String());
    uiengine::ValueList list;
    // Skips the program's name: "prog one two" delivers "one" and "two". A line with no arguments
    // still makes the call, with an empty list.
    for (size_t i = 1; i < args.size(); ++i) list.emplace_back(QString::fromStdU16String(args[i]));
    // The arguments may carry a password: only their number goes to the log.
    qCDebug(lcRunner) << "deep links: hand-over from another instance with" << list.size() << "argument(s)";
    uiengine::MethodChannel channel(m_registrar.messenger(), QString::fromLatin1(kDeepLinkChannelName));
    channel.invokeMethod(QString::fromLatin1(kDeepLinkHandoverMethod), uiengine::Value(std::move(list)), {});
  }

  uiengine::PluginRegistrar& m_registrar;
};

} // namespace

QString InitialLinkOf(std::u16string_view commandLine) {
  const auto args = os::SplitCommandLine(commandLine);
  if (args.size() < 2) return {};
  const QString first = QString::fromStdU16String(args[1]);
  // A scheme of two characters at least, so that a drive path ("C:/...") is never taken for one.
  static const QRegularExpression link(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+://"));
  // The pattern is anchored only at the start, and the whole argument is returned, not just the
  // matched scheme.
  return link.match(first).hasMatch() ? first : QString();
}

bool DeepLinkHandOver(const os::WindowHandle& window, std::u16string_view commandLine) {
  // UTF-8 has to match the decoding in DeepLinkReceiver::deliver.
  return os::SendCopyData(window, QString::fromStdU16String(std::u16string(commandLine)).toUtf8());
}

void DeepLinksPluginRegisterWithRegistrar(uiengine::PluginRegistrar* registrar) {
  if (!registrar || !registrar->view()) return; // a headless engine has no window to receive on
  uiengine::MethodChannel(registrar->messenger(), QString::fromLatin1(kDeepLinkChannelName))
      .setMethodCallHandler([](const uiengine::MethodCall& call, std::unique_ptr<uiengine::MethodResult> result) {
        if (call.method != QLatin1String(kDeepLinkInitialLinkMethod)) return result->notImplemented();
        const QString link = InitialLinkOf(os::GetProcessCommandLine());
        // No link is answered as a null value, not as an empty text.
        result->success(link.isEmpty() ? uiengine::Value() : uiengine::Value(link));
      });
  // The filter is installed while the local pointer still holds the receiver; after the move into
  // addPlugin, get() would give null.
  auto receiver = std::make_unique<DeepLinkReceiver>(*registrar);
  registrar->view()->installEventFilter(receiver.get());
  registrar->addPlugin(std::move(receiver));
}
