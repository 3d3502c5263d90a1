#pragma once
// The property-list reader for files the developer tools write (an application's Info.plist). The
// XML form is read; values become JSON: dictionaries, arrays, strings, integers, reals, booleans;
// <data> as its base64 text and <date> as its text.
#include "Platform/UserDefaults.h"

#include <QtCore/QByteArray>
#include <nlohmann/json.hpp>

namespace platform {

// Throws UserError "The data couldn’t be read because it isn’t in the correct format." for anything
// that is not a well-formed property list of a form this reader knows.
nlohmann::json parsePropertyList(const QByteArray &bytes);

// The same document with every value keeping its kind, as preferences hold them: <data> as bytes,
// <date> as a moment, <integer> and <real> apart. Throws like parsePropertyList, also for a date or
// data element whose text does not read.
DefaultsValue parseTypedPropertyList(const QByteArray &bytes);

// The XML form of a value, as the platform writes it: header, document type, tab indentation.
QByteArray xmlPropertyList(const DefaultsValue &value);

} // namespace platform
