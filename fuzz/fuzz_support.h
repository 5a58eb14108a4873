#pragma once
// What every fuzz target shares: quiet Qt logging, a fatal check, and the input reader.

#include <fuzzer/FuzzedDataProvider.h>

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace fuzz {

// Bad input is expected to be reported with a warning or a debug line; printed for each of millions of
// inputs it would be most of a run's time and bury a finding. Fatal messages still abort.
inline void quietQtMessages() {
  qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
    if (type == QtFatalMsg) {
      std::fprintf(stderr, "fatal: %s\n", qPrintable(message));
      std::abort();
    }
  });
}

// A broken promise of the code under test: report it as a finding.
[[noreturn]] inline void fail(const char* what, const QString& detail = {}) {
  std::fprintf(stderr, "fuzz finding: %s %s\n", what, qPrintable(detail));
  std::abort();
}

inline QByteArray bytesOf(const uint8_t* data, size_t size) {
  return QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
}

inline QString remainingText(FuzzedDataProvider& in) {
  const std::string rest = in.ConsumeRemainingBytesAsString();
  return QString::fromUtf8(rest.data(), qsizetype(rest.size()));
}

} // namespace fuzz
