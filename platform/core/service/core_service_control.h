#pragma once
// The installed copy's service in the service manager: the "stop-service" flag stops its process
// and starting again runs it, as a real core asks its service manager.

#include <QString>

namespace core {

// Stops (stop) or starts the service `name` of the service manager whose records are in `folder`.
// A service that is already as asked, or that is not registered, is left alone. False (and logged)
// when the service manager refused.
bool controlService(const QString& folder, const QString& name, bool stop);

} // namespace core
