#pragma once
// A key only this copy of the application holds: an Ed25519 key kept in a file of the user's alone
// beside the device identifier, so that a service on this computer can tell the copy that owns a device
// identifier from any other process that names it.
#include "TavrinCore/SigningKey.h"

#include <QtCore/QString>

#include <memory>

namespace tavrin::DeviceKey {

// The key kept at `path`, made at random and kept there (mode 0600, its folder made when missing) when
// there is none or an unreadable one. Two processes making it at once keep the same one. A file that
// cannot be written gives a key for this launch only.
std::shared_ptr<const SigningKey> kept(const QString &path);

} // namespace tavrin::DeviceKey
