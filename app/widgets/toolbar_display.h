#pragma once
// The on/off and choice entries of a session's display and keyboard menus: view style, image
// quality, codec, cursor toggles, display toggles and keyboard toggles. Each builder reads the
// session when called, answers fresh records (widgets/toolbar.h) and, as its last step,
// rebinds its shortcut group so that a key does what the entry would do now.

#include "widgets/toolbar.h"

#include <QString>
#include <QStringList>

#include <qcoro/qcorotask.h>

#include <optional>
#include <vector>

class FFI;

// The shortcut groups, each in its order.
QStringList displayToggleActionIds();
QStringList cursorToggleActionIds();
QStringList keyboardToggleActionIds();
QStringList viewStyleActionIds();
QStringList imageQualityActionIds();
QStringList codecActionIds();

QCoro::Task<std::vector<TRadioMenu<QString>>> toolbarViewStyle(FFI& ffi);
QCoro::Task<std::vector<TRadioMenu<QString>>> toolbarImageQuality(QString id, FFI& ffi);
// Empty when the peer offers no codec choice.
QCoro::Task<std::vector<TRadioMenu<QString>>> toolbarCodec(FFI& ffi);
QCoro::Task<std::vector<TToggleMenu>> toolbarCursor(QString id, FFI& ffi);
QCoro::Task<std::vector<TToggleMenu>> toolbarDisplayToggle(QString id, FFI& ffi);
std::vector<TToggleMenu> toolbarKeyboardToggles(FFI& ffi);

// The codec alternatives' flags "vp8", "av1", "h264", "h265" in this order (a missing key is
// false); none when the text is not a JSON object of such booleans, which is logged as
// "Show Codec Preference err=...".
std::optional<std::vector<bool>> parseCodecAlternatives(const QString& json);
