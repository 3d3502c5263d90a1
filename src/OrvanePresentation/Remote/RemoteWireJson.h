#pragma once
// The JSON forms of the remote-control values: keys are the field names, absent optionals are left out
// (a missing key or null reads as absent), UUIDs are upper-case text and read in either case. A missing
// required key or a value of the wrong type throws.
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include <QtCore/QByteArrayView>
#include <nlohmann/json.hpp>

#include <optional>
#include <string>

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

// The message read through its parsed document, with the text of its kind (no kind checks): slower than
// the streamed reader, and the one that says exactly what is wrong with a text. Throws as decode does.
RemoteMessage readMessageDocument(QByteArrayView text, QString &kind);

// The same text as writeJson(messageJson(message)), written straight from the fields.
void appendMessageText(std::string &out, const RemoteMessage &message);

// The message read in one pass over its text, with the text of its kind (no kind checks). Nothing for
// text that is not a message of this version whose values all read, or that nests too deep: the
// document form then gives the exact error.
std::optional<RemoteMessage> readMessageText(QByteArrayView text, QString &kind);

// The document forms of a message's arguments and installations.
nlohmann::json argumentsJson(const QMap<QString, QString> &arguments);
QMap<QString, QString> argumentsFromJson(const nlohmann::json &j);
QList<AgentInstallation> installationsFromJson(const nlohmann::json &j);

} // namespace remotewire

} // namespace orvane
