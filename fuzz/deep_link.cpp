// Links the program is opened with (by the shell, a browser, another start) and the Windows-style
// command lines the runner splits: parsed, turned into switches, and masked for the log.

#include "fuzz_support.h"

#include "foundation/uri_links.h"
#include "os/command_line.h"
#include "runner/command_line.h"
#include "runner/deep_link_handover.h"

namespace {

const QString kPlanted = QStringLiteral("PLANTEDxSECRETx7f3a");

void links(const QString& text) {
  const auto link = parseUriLink(text);
  if (link) {
    (void)queryParameters(*link);
    if (const auto args = urlLinkToCmdArgs(*link)) {
      (void)readConnectionSwitches(*args);
      (void)maskedSwitches(*args);
    }
  }
  (void)switchListOf(std::nullopt, link, text, QStringLiteral("tavrisol://"));
  (void)switchListOf(QStringList{text, QStringLiteral("--relay")}, std::nullopt, std::nullopt, QStringLiteral("tavrisol://"));
  (void)maskedLink(text);
  (void)maskedLinkOrId(text);
  (void)loggablePeerId(text);
  // A password in a link's query never reaches the log, whatever the rest of the link holds.
  if (!text.contains(QStringLiteral("PLANTED")) && !text.contains(u'#')) {
    const QString planted = QStringLiteral("tavrisol://connect/") + text.section(u'?', 0, 0) +
                            QStringLiteral("?password=") + kPlanted;
    if (maskedLink(planted).contains(kPlanted) || maskedLinkOrId(planted).contains(kPlanted))
      fuzz::fail("a link's password reached the log", planted);
  }
}

void commandLine(const std::u16string& line) {
  const std::vector<std::u16string> args = os::SplitCommandLine(line);
  (void)os::SkipProgramName(line);
  (void)CommandLineToUtf8List(line);
  (void)InitialLinkOf(line);
  if (args.empty() || line.empty()) return;
  // What Build makes, Split reads back the same, when the program's name can be written at all.
  for (char16_t c : args[0])
    if (c == u'"' || c < 0x20 || c == 0x7f) return;
  for (const auto& a : args)
    if (a.find(u'\0') != std::u16string::npos) return;
  if (os::SplitCommandLine(os::BuildCommandLine(args)) != args) fuzz::fail("a built command line splits differently");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::quietQtMessages();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
  if (data[0] % 2 == 0) {
    links(text);
  } else {
    // The copy-data route hands the runner UTF-8 it turns into UTF-16.
    commandLine(text.toStdU16String());
  }
  return 0;
}
