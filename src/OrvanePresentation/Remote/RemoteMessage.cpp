/*
 * Converts control messages to and from their JSON form and refuses those that lack what their
 * kind requires. Decoding tries readMessageText first and falls back to parsing a JSON tree when
 * that yields nothing. Either reader hands back the kind as raw text, which decode then resolves
 * before it checks the required fields and cleans the names. Format errors and protocol errors
 * keep separate exception types throughout.
 */
#include "OrvanePresentation/Remote/RemoteMessage.h"

#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/Remote/RemoteControl.h"
#include "OrvanePresentation/Remote/RemoteWireJson.h"
#include "Platform/JsonQt.h"

#include <array>

namespace orvane {

namespace {

using Json = nlohmann::json;
using Kind = RemoteMessage::Kind;

// Indexed by Kind, so the order must match the enum. A new kind needs the size raised as well; an
// entry left out at the end would be a null pointer.
constexpr std::array<const char *, 16> messageKindNames = {"hello",  "approveWait", "denied", "welcome", "attach",
                                                           "snapshot", "patch",   "resync", "action",  "result",
                                                           "error",  "subscribeTerminal", "unsubscribeTerminal",
                                                           "detach", "ping",        "pong"};

[[noreturn]] void messageMalformed() { throw RemoteProtocolError(RemoteProtocolError::Case::malformed); }

// An absent value writes no key at all, not a null.
void putMessageText(Json &j, const char *key, const std::optional<QString> &value)
{
    if (value) j[key] = value->toStdString();
}

// A missing key and an explicit null both count as absent. The pointer refers into `j` and is
// valid only as long as that object lives.
const Json *messageMember(const Json &j, const char *key)
{
    const auto found = j.find(key);
    return found == j.end() || found->is_null() ? nullptr : &*found;
}

// Absent gives none, but an empty string is returned as a present value; meetsItsKind decides
// later whether empty is acceptable. The type is tested before get_ref so that the error names the
// key.
std::optional<QString> messageText(const Json &j, const char *key)
{
    const Json *v = messageMember(j, key);
    if (!v) return std::nullopt;
    if (!v->is_string()) throw RemoteDecodingError(QStringLiteral("Expected a string for \"%1\".").arg(QLatin1String(key)));
    return QString::fromStdString(v->get_ref<const std::string &>());
}

// A value of the wrong shape makes get throw an exception of the JSON library, which
// readMessageDocument turns into a RemoteDecodingError.
template <typename T>
std::optional<T> messageValue(const Json &j, const char *key)
{
    const Json *v = messageMember(j, key);
    return v ? std::optional(v->get<T>()) : std::nullopt;
}

bool nonEmpty(const std::optional<QString> &text) { return text && !text->isEmpty(); }

// The fields a received message of its kind must have.
bool meetsItsKind(const RemoteMessage &m)
{
    // For a welcome, the model and system version must be present but may be empty, while the
    // computer name may not. A kind missing from this switch ends at the final false, so decode
    // would refuse it.
    switch (m.kind) {
    case Kind::hello: return nonEmpty(m.computerName);
    case Kind::denied: return nonEmpty(m.reason);
    case Kind::welcome: return nonEmpty(m.computerName) && m.model && m.osVersion;
    case Kind::snapshot: return m.snapshot.has_value();
    case Kind::patch: return m.revision.has_value();
    case Kind::action: return nonEmpty(m.id) && nonEmpty(m.name);
    case Kind::result:
    case Kind::error: return nonEmpty(m.id);
    case Kind::subscribeTerminal:
    case Kind::unsubscribeTerminal: return m.tab.has_value();
    case Kind::detach: return nonEmpty(m.reason);
    case Kind::approveWait:
    case Kind::attach:
    case Kind::resync:
    case Kind::ping:
    case Kind::pong: return true;
    }
    return false;
}

// The library stores parsed non-negative integers as unsigned; the second test admits a signed
// value that is not negative. So 5 is accepted, while -1 and 5.0 throw.
std::uint64_t messageUnsigned(const Json &v, const char *key)
{
    if (v.is_number_unsigned()) return v.get<std::uint64_t>();
    if (v.is_number_integer() && v.get<std::int64_t>() >= 0) return std::uint64_t(v.get<std::int64_t>());
    throw RemoteDecodingError(QStringLiteral("Expected an unsigned 64-bit integer for \"%1\".").arg(QLatin1String(key)));
}

// Fills the fields and leaves `kind` at its default; the caller gets the kind as text through
// `kindText` and must resolve it.
RemoteMessage readMessage(const Json &j, QString &kindText)
{
    if (!j.is_object()) throw RemoteDecodingError(QStringLiteral("Expected an object."));
    const Json *version = messageMember(j, "v");
    if (!version) throw RemoteDecodingError(QStringLiteral("No value associated with key \"v\"."));
    if (!version->is_number_integer()) throw RemoteDecodingError(QStringLiteral("Expected a whole number for \"v\"."));
    const std::optional<QString> kind = messageText(j, "kind");
    if (!kind) throw RemoteDecodingError(QStringLiteral("No value associated with key \"kind\"."));
    kindText = *kind;

    RemoteMessage m;
    m.id = messageText(j, "id");
    m.computerName = messageText(j, "computerName");
    m.model = messageText(j, "model");
    m.osVersion = messageText(j, "osVersion");
    m.reason = messageText(j, "reason");
    m.message = messageText(j, "message");
    if (const Json *revision = messageMember(j, "revision")) m.revision = messageUnsigned(*revision, "revision");
    if (const Json *domains = messageMember(j, "domains")) {
        if (!domains->is_array()) throw RemoteDecodingError(QStringLiteral("Expected an array for \"domains\"."));
        m.domains = domains->get<QStringList>();
    }
    m.name = messageText(j, "name");
    if (const std::optional<QString> tab = messageText(j, "tab")) {
        m.tab = catalogIdFromText(*tab);
        // Text that is present but no valid identifier rejects the whole message rather than
        // counting as an absent tab.
        if (!m.tab) throw RemoteDecodingError(QStringLiteral("Attempted to decode UUID from invalid UUID string."));
    }
    m.snapshot = messageValue<RemoteWorkspaceSnapshot>(j, "snapshot");
    if (const Json *arguments = messageMember(j, "arguments")) m.arguments = remotewire::argumentsFromJson(*arguments);
    m.body = messageValue<RemoteActionBody>(j, "body");
    m.gitResult = messageValue<RemoteGitResult>(j, "gitResult");
    m.listing = messageValue<RemoteDirectoryListing>(j, "listing");
    if (const Json *installations = messageMember(j, "installations")) m.installations = remotewire::installationsFromJson(*installations);
    m.artifact = messageValue<RemoteArtifactResult>(j, "artifact");

    // Compared after the fields are read, so a mistyped field in a message of another version is
    // reported as a decoding error. An unknown kind is judged later still, in decode.
    if (*version != Json(RemoteControl::protocolVersion)) throw RemoteProtocolError(RemoteProtocolError::Case::unsupportedVersion);
    return m;
}

} // namespace

QString RemoteMessage::kindName(Kind kind) { return QLatin1String(messageKindNames[size_t(kind)]); }

std::optional<RemoteMessage::Kind> RemoteMessage::kindFromName(const QString &name)
{
    for (size_t i = 0; i < messageKindNames.size(); ++i)
        if (name == QLatin1String(messageKindNames[i])) return Kind(i);
    return std::nullopt;
}

// The base class gets a general sentence for the user; the precise cause is kept apart in
// detail().
RemoteDecodingError::RemoteDecodingError(QString detail)
    : platform::UserError(QStringLiteral("The data couldn’t be read because it isn’t in the correct format.")), m_detail(std::move(detail))
{
}

namespace remotewire {

// The JSON object sorts its keys itself, so the order of these assignments does not affect the
// text.
Json messageJson(const RemoteMessage &m)
{
    Json j = Json::object();
    j["v"] = RemoteControl::protocolVersion;
    j["kind"] = RemoteMessage::kindName(m.kind).toStdString();
    putMessageText(j, "id", m.id);
    putMessageText(j, "computerName", m.computerName);
    putMessageText(j, "model", m.model);
    putMessageText(j, "osVersion", m.osVersion);
    putMessageText(j, "reason", m.reason);
    putMessageText(j, "message", m.message);
    if (m.revision) j["revision"] = *m.revision;
    if (m.domains) j["domains"] = *m.domains;
    putMessageText(j, "name", m.name);
    if (m.tab) j["tab"] = catalogIdText(*m.tab).toStdString();
    if (m.snapshot) j["snapshot"] = *m.snapshot;
    if (m.arguments) j["arguments"] = remotewire::argumentsJson(*m.arguments);
    if (m.body) j["body"] = *m.body;
    if (m.gitResult) j["gitResult"] = *m.gitResult;
    if (m.listing) j["listing"] = *m.listing;
    // An empty list is written as [], which keeps it distinct from an absent one.
    if (m.installations) {
        Json installations = Json::array();
        for (const AgentInstallation &installation : *m.installations) installations.push_back(installation);
        j["installations"] = std::move(installations);
    }
    if (m.artifact) j["artifact"] = *m.artifact;
    return j;
}

RemoteMessage readMessageDocument(QByteArrayView payload, QString &kindText)
{
    // A hostile nesting never reaches the parser's recursion.
    if (!nestsWithinLimit(payload)) messageMalformed();
    // With exceptions turned off, the parser reports bad text as a discarded value, which has to
    // be tested before the document is used.
    const Json document = Json::parse(payload.begin(), payload.end(), nullptr, false);
    if (document.is_discarded()) throw RemoteDecodingError(QStringLiteral("The given data was not valid JSON."));
    // Errors already in the message's own types pass unchanged, so unsupportedVersion stays
    // recognisable to the caller. Others, such as a type error from get, are wrapped with their
    // description as the detail.
    try {
        return readMessage(document, kindText);
    } catch (const RemoteProtocolError &) {
        throw;
    } catch (const RemoteDecodingError &) {
        throw;
    } catch (const std::exception &error) {
        throw RemoteDecodingError(platform::errorDescription(error));
    }
}

} // namespace remotewire

QByteArray RemoteMessage::encoded() const
{
    std::string text;
    remotewire::appendMessageText(text, *this);
    return QByteArray(text.data(), qsizetype(text.size()));
}

RemoteMessage RemoteMessage::decode(QByteArrayView payload)
{
    QString kindText;
    // An empty result means that this reader did not handle the payload, so the tree reader starts
    // again from the whole of it. Both must yield the same message for the same text.
    std::optional<RemoteMessage> read = remotewire::readMessageText(payload, kindText);
    RemoteMessage message = read ? std::move(*read) : remotewire::readMessageDocument(payload, kindText);
    const std::optional<Kind> kind = kindFromName(kindText);
    if (!kind) messageMalformed();
    // Has to be set before meetsItsKind, which switches on it: the default, ping, requires no
    // fields and would let everything through.
    message.kind = *kind;
    if (!meetsItsKind(message)) messageMalformed();
    // Names a peer chose are shown only cleaned.
    if (message.computerName) message.computerName = RemoteComputerName::received(*message.computerName);
    // A snapshot carries a computer name of its own, separate from the message's, so it is cleaned
    // too.
    if (message.snapshot) message.snapshot->computerName = RemoteComputerName::received(message.snapshot->computerName);
    return message;
}

RemoteFrame RemoteFrame::message(const RemoteMessage &message)
{
    return RemoteFrame(Kind::json, message.encoded());
}

} // namespace orvane
