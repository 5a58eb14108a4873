#pragma once
// What to do with a screenshot the core has taken ("screenshot"): save it as PNG, copy it to the
// clipboard or let it go; a message from the core is shown instead of the choices.

#include <QString>
#include <QUuid>

#include <nlohmann/json_fwd.hpp>

class FFI;

inline constexpr const char* kScreenshotBoxType = "custom-nook-nocancel-hasclose";
inline constexpr const char* kScreenshotTitle = "Take screenshot";
// The tag of the choices' dialog: "<type>-<title>-<title>".
QString screenshotDialogTag();

// The core's answers: "0:<path>" save there, "1" copy to the clipboard, "2" discard.
void handleScreenshot(FFI& ffi, const nlohmann::ordered_json& evt, QUuid sessionId);
