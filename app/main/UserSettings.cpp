/*
 * Opens INI-format settings in the user's scope, under fixed organization and application names.
 */
#include "app/main/UserSettings.h"

#include <QSettings>

std::unique_ptr<QSettings> OpenUserSettings() {
    return std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("tessavo"),
                                       QStringLiteral("tessavo-xml-test"));
}
