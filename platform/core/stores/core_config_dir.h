#pragma once
// Where the stand-in core keeps its files.

#include <QString>

namespace core {

// BRISENDESK_CONFIG_DIR when set and not empty, else the user's config folder + "/BrisenDesk".
QString configDir();

// Creates the folder when missing; a folder created here is readable by its owner only, since the
// files in it hold tokens and passwords. An existing folder keeps its permissions.
bool ensurePrivateDir(const QString& dir);

} // namespace core
