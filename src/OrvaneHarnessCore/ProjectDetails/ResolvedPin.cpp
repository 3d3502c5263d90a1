/*
 * Reads the pins of a "Package.resolved" file into values, and re-encodes the file without chosen
 * pins. Both paths find the pin list through one helper, which accepts it at the top level or
 * inside "object". Reading converts each pin to a `ResolvedPin`, whereas rewriting moves the
 * original JSON pins, so fields this type does not know survive in the pins that stay. The reading
 * and the matching look for an identity in the same order of keys, so they have to be changed
 * together.
 */
#include "OrvaneHarnessCore/ProjectDetails/ResolvedPin.h"

#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/PackageIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"

#include <QtCore/QFile>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <sys/stat.h>

namespace orvane {

namespace {

using json = nlohmann::json;

[[noreturn]] void notAnObject()
{
    throw platform::HarnessError(QStringLiteral("Package.resolved is not a JSON object."));
}

// The pointer refers into `object` and is good only as long as that value lives unchanged.
const json *member(const json &object, const char *key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

std::optional<QString> text(const json &object, const char *key)
{
    // A value of another type counts as missing, so a null "version" reads the same as none.
    const json *value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return QString::fromStdString(value->get_ref<const std::string &>());
}

bool isArrayOfObjects(const json *value)
{
    if (!value || !value->is_array()) return false;
    for (const json &element : *value) {
        if (!element.is_object()) return false;
    }
    return true;
}

// The pin list of either shape, or null.
json *pinList(json &document)
{
    // One element that is not an object makes the whole list unusable. Reading then yields no pins
    // and rewriting removes none. The callers have already made sure that `document` is an object.
    const auto usable = [](json &object) -> json * {
        const auto pins = object.find("pins");
        return pins != object.end() && isArrayOfObjects(&*pins) ? &*pins : nullptr;
    };
    if (json *pins = usable(document)) return pins;
    const auto object = document.find("object");
    if (object != document.end() && object->is_object()) return usable(*object);
    return nullptr;
}

} // namespace

QList<ResolvedPin> ResolvedPin::read(const QString &path)
{
    struct stat info;
    // Only a path that does not exist counts as "no pins". Other stat errors fall through to the
    // read, so that they are not mistaken for a missing file.
    if (::stat(QFile::encodeName(path).constData(), &info) != 0 && (errno == ENOENT || errno == ENOTDIR)) return {};
    json document = parseJsonDocument(platform::readRegularFile(path, projectMetadataReadLimit));
    if (!document.is_object()) notAnObject();
    QList<ResolvedPin> pins;
    if (const json *list = pinList(document)) {
        for (const json &pin : *list) {
            if (auto value = fromPin(pin)) pins.push_back(std::move(*value));
        }
    }
    return pins;
}

std::optional<ResolvedPin> ResolvedPin::fromPin(const json &pin)
{
    // Static, because `state` below is a reference and needs something that outlives the
    // expression. With this empty object a pin without a state simply has no version, revision or
    // branch.
    static const json emptyState = json::object();
    const json *stateMember = member(pin, "state");
    const json &state = stateMember && stateMember->is_object() ? *stateMember : emptyState;
    ResolvedPin result;
    result.location = text(pin, "location").value_or(text(pin, "repositoryURL").value_or(QString()));
    // The first key present decides, even when its text is empty: a pin with an empty "identity"
    // is dropped, not looked up by its package or location.
    if (auto identity = text(pin, "identity")) {
        result.identity = *identity;
    } else if (auto package = text(pin, "package")) {
        result.identity = packageIdentity(*package);
    } else {
        result.identity = packageIdentity(result.location);
    }
    result.identity = result.identity.toLower();
    if (result.identity.isEmpty()) return std::nullopt;
    result.versionText = text(state, "version");
    // Text that is not a version leaves `version` unset, while `versionText` still holds what was
    // written.
    if (result.versionText) result.version = PackageVersion::parse(*result.versionText);
    result.revision = text(state, "revision");
    result.branch = text(state, "branch");
    return result;
}

QString ResolvedPin::identityOfPin(const json &pin)
{
    if (auto identity = text(pin, "identity")) return identity->toLower();
    for (const char *key : {"package", "location", "repositoryURL"}) {
        if (auto value = text(pin, key)) return packageIdentity(*value);
    }
    return {};
}

QByteArray ResolvedPin::rewrite(const QByteArray &bytes, const QSet<QString> &identities)
{
    json document = parseJsonDocument(bytes);
    if (!document.is_object()) notAnObject();
    // The writer recurses once per level of nesting; a document deeper than any resolver writes is
    // refused as unreadable rather than risking the stack.
    if (jsonDepth(document) > maximumRewriteDepth) throwJsonFormatError();
    QSet<QString> removing;
    for (const QString &identity : identities) removing.insert(identity.toLower());
    // Depends on the identities asked for, not on a match: the hash goes even when no pin is
    // removed, and stays when the set is empty.
    if (!removing.isEmpty()) document.erase("originHash");
    if (json *pins = pinList(document)) {
        json kept = json::array();
        for (json &pin : *pins) {
            // The identity is taken before the pin is moved from. Kept pins stay in their order,
            // and one without an identity yields an empty text, which matches only if the set
            // holds an empty text.
            if (!removing.contains(identityOfPin(pin))) kept.push_back(std::move(pin));
        }
        *pins = std::move(kept);
    }
    QByteArray out = platform::writeJson(document, platform::JsonLayout::pretty, platform::JsonKeys::sorted,
                                         platform::JsonSlashes::unescaped);
    out.append('\n');
    return out;
}

} // namespace orvane
