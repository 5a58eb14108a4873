#pragma once
// The stored printer choices and the confirmation of a print job the peer sends here
// ("printer_request").

#include <QString>
#include <QStringList>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

class AppContext;
class FFI;

struct PrinterOptions {
  QString action; // "" default printer, "selected", "dismiss"
  QStringList printerNames;
  QString printerName;

  // A stored "selected" printer that is gone is replaced by the first one, the action reset.
  static PrinterOptions load(AppContext& app);
};

// The printer list's height: 30 a row, at least 3 rows and at most 8.
int printerListHeight(int printerCount);

// Shows the dialog; its OK answers the core with the event's "id" and "path". A request whose "id"
// is not an integer or whose "path" is not a text sends nothing and keeps the dialog open.
void handlePrinterRequest(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId);
