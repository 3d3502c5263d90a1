#pragma once
#include "OrvaneHarnessCore/Projects/PreferenceReading.h"

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace orvane::XcodeDerivedData {

inline constexpr auto preferenceDomain = "com.apple.dt.Xcode";
inline constexpr auto preferenceKey = "IDECustomDerivedDataLocation";

// "Orvane/DerivedData" in the user's cache folder ($XDG_CACHE_HOME, else ~/.cache), as a folder location.
QUrl defaultLocation();

// The folder Xcode uses for DerivedData: the user's preference resolved, else the default. Never fails;
// the preference may change between calls.
QUrl location(const PreferenceReading &preferences);
// The same through the system's preference store.
QUrl location();

// A leading "~" expanded to the home folder; an absolute result becomes a standardized folder
// location. No text, empty text or a relative path give the default location.
QUrl resolve(const std::optional<QString> &preference);

} // namespace orvane::XcodeDerivedData
