#pragma once
// The engine's values in tests: Qt Test's data rows carry them, and map values are written inline.

#include <uiengine/value.h>

#include <QMetaType>
#include <QString>

#include <initializer_list>
#include <utility>

Q_DECLARE_METATYPE(uiengine::Value)

// A map value: map({{"width", 320.0}, {"height", 480}}).
inline uiengine::Value map(std::initializer_list<std::pair<QString, uiengine::Value>> entries) {
  return uiengine::Value(uiengine::makeMap(entries));
}
