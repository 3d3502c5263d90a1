#pragma once
// The JSON forms of the remote-control values: keys are the field names, absent optionals are left out
// (a missing key or null reads as absent), UUIDs are upper-case text and read in either case. A missing
// required key or a value of the wrong type throws.
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include <QtCore/QByteArrayView>
#include <nlohmann/json.hpp>

namespace orvane {

void to_json(nlohmann::json &j, const RemoteTerminalRequest &request);
void from_json(const nlohmann::json &j, RemoteTerminalRequest &request);
void to_json(nlohmann::json &j, const RemoteTerminalPhase &phase);
void from_json(const nlohmann::json &j, RemoteTerminalPhase &phase);
void to_json(nlohmann::json &j, const RemoteClaudeSetup &setup);
void from_json(const nlohmann::json &j, RemoteClaudeSetup &setup);
void to_json(nlohmann::json &j, const RemoteDirectoryListing &listing);
void from_json(const nlohmann::json &j, RemoteDirectoryListing &listing);
void to_json(nlohmann::json &j, const RemoteGitArguments &arguments);
void from_json(const nlohmann::json &j, RemoteGitArguments &arguments);
void to_json(nlohmann::json &j, const RemoteGitResult &result);
void from_json(const nlohmann::json &j, RemoteGitResult &result);
void to_json(nlohmann::json &j, const RemoteArtifactResult &result);
void from_json(const nlohmann::json &j, RemoteArtifactResult &result);
void to_json(nlohmann::json &j, const RemoteActionBody &body);
void from_json(const nlohmann::json &j, RemoteActionBody &body);
void to_json(nlohmann::json &j, const RemoteWorkspaceSnapshot &snapshot);
void from_json(const nlohmann::json &j, RemoteWorkspaceSnapshot &snapshot);

namespace remotewire {

// Whether a received text nests within the protocol's limit of 64 levels; checked before anything is parsed.
bool nestsWithinLimit(QByteArrayView text);

// The message's JSON form as a document, and the message read from one (no version or kind checks).
nlohmann::json messageJson(const RemoteMessage &message);

} // namespace remotewire

} // namespace orvane
