#pragma once
// What kind of failure ended a remote-control read, dial or exchange, for the controller's two roads.
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "TavrinRemote/RemoteError.h"
#include "TavrinRemote/RemoteHandshake.h"

#include <exception>
#include <optional>

namespace orvane::remote_errors {

inline std::optional<tavrin::RemoteError::Case> remoteCase(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const tavrin::RemoteError &remote) {
        return remote.value();
    } catch (...) {
    }
    return std::nullopt;
}

inline std::optional<RemoteProtocolError::Case> protocolCase(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const RemoteProtocolError &protocol) {
        return protocol.value();
    } catch (const tavrin::RemoteHandshakeError &handshake) {
        // A peer of the earlier, token-only handshake is another version too.
        if (handshake.value() == tavrin::RemoteHandshakeError::Case::outdatedPeer) return RemoteProtocolError::Case::unsupportedVersion;
    } catch (...) {
    }
    return std::nullopt;
}

inline bool isClosed(const std::exception_ptr &error) { return remoteCase(error) == tavrin::RemoteError::Case::connectionClosed; }
inline bool isNodeNotRunning(const std::exception_ptr &error) { return remoteCase(error) == tavrin::RemoteError::Case::nodeNotRunning; }
inline bool isUnsupportedVersion(const std::exception_ptr &error)
{
    return protocolCase(error) == RemoteProtocolError::Case::unsupportedVersion;
}

} // namespace orvane::remote_errors
