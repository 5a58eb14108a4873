#pragma once
// Types that several tests of one suite carry in Qt Test's data rows, declared once: sources compiled
// together in one batch cannot each declare them.

#include "consts.h"
#include "models/desktop_tab_controller.h"

#include <QMetaType>
#include <QRectF>
#include <QString>

#include <optional>

Q_DECLARE_METATYPE(WindowType)
Q_DECLARE_METATYPE(DesktopTabType)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(std::optional<QRectF>)
