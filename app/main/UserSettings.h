#pragma once
// The settings kept for the user (the endpoint list, the last folder, the
// XPath bar's expressions).

#include <memory>

class QSettings;

// The settings kept for the user (endpoint list, last folder): the user's
// own, or the scratch ones tests point QSettings at.
std::unique_ptr<QSettings> OpenUserSettings();
