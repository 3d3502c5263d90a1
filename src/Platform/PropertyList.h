#pragma once
// The property-list reader for files the developer tools write (an application's Info.plist). The
// XML form is read; values become JSON: dictionaries, arrays, strings, integers, reals, booleans;
// <data> as its base64 text and <date> as its text.
#include <QtCore/QByteArray>
#include <nlohmann/json.hpp>

namespace platform {

// Throws UserError "The data couldn’t be read because it isn’t in the correct format." for anything
// that is not a well-formed property list of a form this reader knows.
nlohmann::json parsePropertyList(const QByteArray &bytes);

} // namespace platform
