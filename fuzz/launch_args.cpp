// What a window is started with (its command line and launch JSON) and what other windows send it:
// the launch plan, the session launch map, and the masked forms that go to the log.

#include "fuzz_support.h"

#include "common/launch_arguments.h"
#include "context/launch_plan.h"
#include "consts.h"

#include <uiengine/codec.h>

#include <nlohmann/json.hpp>

namespace {

const QString kPlanted = QStringLiteral("PLANTEDxSECRETx7f3a");

QStringList argumentsOf(FuzzedDataProvider& in) {
  QStringList args;
  const int count = in.ConsumeIntegralInRange(0, 6);
  for (int i = 0; i < count && in.remaining_bytes() > 0; ++i) {
    const std::string a = in.ConsumeRandomLengthString(256);
    args << QString::fromUtf8(a.data(), qsizetype(a.size()));
  }
  return args;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  switch (in.ConsumeIntegralInRange(0, 2)) {
  case 0: {
    QStringList args = argumentsOf(in);
    const LaunchPlan plan = planLaunch(args);
    (void)plan.launchParams();
    // A password given on the command line never reaches the log.
    if (!args.join(QString()).contains(QStringLiteral("PLANTED"))) {
      const auto at = qsizetype(size % size_t(args.size() + 1));
      if (at == 0 || args[at - 1] != QStringLiteral("--password")) {
        args.insert(at, kPlanted);
        args.insert(at, QStringLiteral("--password"));
        if (maskedLaunchArguments(args).contains(kPlanted)) fuzz::fail("a password reached the log", args.join(u' '));
      }
    }
    break;
  }
  case 1: {
    const auto kind = WindowType(in.ConsumeIntegralInRange(1, 5));
    const QString text = fuzz::remainingText(in);
    (void)maskSecretsInJson(text);
    try {
      const SessionLaunch launch = readSessionLaunch(text, kind);
      (void)launch;
    } catch (const LaunchArgumentsError&) {
    }
    const auto params = nlohmann::ordered_json::parse(text.toStdString(), nullptr, false);
    if (!params.is_discarded()) {
      try {
        (void)parseParamScreenRect(params);
      } catch (const LaunchArgumentsError&) {
      }
    }
    break;
  }
  default: {
    // An inter-window call's argument, as the codec hands it over.
    const std::string bytes = in.ConsumeRemainingBytesAsString();
    try {
      const uiengine::Value argument =
          uiengine::StandardMessageCodec::decode(QByteArray(bytes.data(), qsizetype(bytes.size())));
      (void)loggableCallArgument(argument);
    } catch (const uiengine::DecodeError&) {
    }
    break;
  }
  }
  return 0;
}
