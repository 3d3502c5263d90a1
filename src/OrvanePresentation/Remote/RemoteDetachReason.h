#pragma once
#include <QtCore/QString>

namespace orvane {

// Why a remote-control session ends; the case name travels as the reason of a detach message.
enum class RemoteDetachReason { disconnect, revoke, hostingOff, replaced, dropped, controllerQuit };

QString toString(RemoteDetachReason reason);

} // namespace orvane
