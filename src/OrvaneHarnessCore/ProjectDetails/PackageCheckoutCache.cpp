/*
 * Makes package resolution forget chosen packages by editing the workspace state and deleting
 * their checkout folders. `forgetCachedCheckouts` reads the state, filters its records by
 * identity, writes the rest back, and then has `removeCheckout` delete the folders those records
 * named. A state that cannot be read or has an unexpected shape goes to `discard`, which removes
 * the whole file.
 */
#include "OrvaneHarnessCore/ProjectDetails/PackageCheckoutCache.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticLogDetails.h"
#include "OrvaneHarnessCore/ProjectDetails/JsonDocument.h"
#include "OrvaneHarnessCore/ProjectDetails/PathText.h"
#include "OrvaneHarnessCore/ProjectDetails/ProjectDetailsService.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvaneHarnessCore/Projects/ProjectFileLimits.h"
#include "OrvaneHarnessCore/Projects/TextOrder.h"
#include "Platform/FileOperations.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSet>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string_view>
#include <sys/stat.h>
#include <system_error>

namespace orvane::PackageCheckoutCache {

namespace {

using json = nlohmann::json;

QString statePath(const QString &sourcePackages)
{
    return pathText::appending(sourcePackages, QStringLiteral("workspace-state.json"));
}

// The lower-case identity of a record, or empty when it names none.
QString recordIdentity(const json &record)
{
    if (!record.is_object()) return {};
    const auto reference = record.find("packageRef");
    if (reference == record.end() || !reference->is_object()) return {};
    const auto identity = reference->find("identity");
    if (identity == reference->end() || !identity->is_string()) return {};
    return QString::fromStdString(identity->get_ref<const std::string &>()).toLower();
}

// Absent, null and array all pass, and the filter loop skips the first two. Any other type means a
// shape that cannot be filtered.
bool isListOrNothing(const json &object, const char *key)
{
    const auto member = object.find(key);
    return member == object.end() || member->is_null() || member->is_array();
}

} // namespace

void discard(const QString &sourcePackages)
{
    const QString path = statePath(sourcePackages);
    // unlink removes the entry itself and does not follow a link. A file that is already gone
    // counts as removed, since no state is left either way.
    if (::unlink(QFile::encodeName(path).constData()) == 0 || errno == ENOENT) {
        projectLogger().warning(QStringLiteral("Removed an unreadable package workspace state at ") + path
                                + QStringLiteral(" so resolution can continue."));
        return;
    }
    const platform::FileError error(QStringLiteral("Could not remove “workspace-state.json”: ") + platform::systemErrorText(errno) + QLatin1Char('.'),
                                    errno);
    projectLogger().warning(QStringLiteral("Could not remove an unreadable package workspace state at ") + path + QStringLiteral(": ")
                            + DiagnosticLogDetails::errorSummary(error));
}

void forgetCachedCheckouts(const QString &sourcePackages, const QStringList &identities)
{
    // recordIdentity lower-cases its result as well, so the two sides match in any case.
    QSet<QString> wanted;
    for (const QString &identity : identities) wanted.insert(identity.toLower());
    if (wanted.isEmpty()) return;

    const QString path = statePath(sourcePackages);
    QByteArray bytes;
    try {
        bytes = platform::readRegularFile(path, projectMetadataReadLimit);
    } catch (const platform::FileError &error) {
        // Without a state file there is nothing to forget; any other failure to read it means that
        // the file is unusable.
        if (error.errorNumber() != ENOENT) discard(sourcePackages);
        return;
    } catch (...) {
        discard(sourcePackages);
        return;
    }
    json document;
    try {
        document = parseJsonDocument(bytes);
    } catch (...) {
        discard(sourcePackages);
        return;
    }
    const auto object = document.is_object() ? document.find("object") : document.end();
    // The whole shape is checked before a record is moved. The test for an object stands first, so
    // the iterator is not dereferenced when the document is something else.
    if (!document.is_object() || object == document.end() || !object->is_object() || !isListOrNothing(*object, "dependencies")
        || !isListOrNothing(*object, "artifacts")) {
        discard(sourcePackages);
        return;
    }

    QStringList forgotten;
    QStringList subpaths;
    bool dropped = false;
    for (const char *key : {"dependencies", "artifacts"}) {
        const auto records = object->find(key);
        if (records == object->end() || !records->is_array()) continue;
        const bool dependencies = std::string_view(key) == "dependencies";
        // Records that stay are moved here in their old order, and the list then replaces the
        // original array.
        json kept = json::array();
        for (json &record : *records) {
            const QString identity = recordIdentity(record);
            // A record without a readable identity is kept, as nothing ties it to a wanted
            // package.
            if (identity.isEmpty() || !wanted.contains(identity)) {
                kept.push_back(std::move(record));
                continue;
            }
            dropped = true;
            // A dropped artifact counts as a change to the state but leads to no checkout folder.
            if (!dependencies) continue;
            if (!forgotten.contains(identity)) forgotten.push_back(identity);
            const auto subpath = record.find("subpath");
            if (subpath != record.end() && subpath->is_string()) subpaths.push_back(QString::fromStdString(subpath->get_ref<const std::string &>()));
        }
        *records = std::move(kept);
    }
    // Without a dropped record the file is left as it is on disk.
    if (!dropped) return;

    // The writer recurses once per level: a state deeper than any tool writes cannot be written back.
    if (jsonDepth(document) > maximumRewriteDepth) throwJsonFormatError();
    QByteArray out = platform::writeJson(document, platform::JsonLayout::pretty, platform::JsonKeys::sorted, platform::JsonSlashes::unescaped);
    out.append('\n');
    writeAtomically(out, path);

    // Folders go only after the new state is written: if writing throws, the old state still finds
    // its checkouts. The result is not looked at, so a folder that stays does not stop the others.
    for (const QString &subpath : subpaths) removeCheckout(sourcePackages, subpath);
    if (!forgotten.isEmpty()) {
        std::stable_sort(forgotten.begin(), forgotten.end(), textLess);
        projectLogger().info(QStringLiteral("Forgot the cached checkout for ") + forgotten.join(QStringLiteral(", "))
                             + QStringLiteral(" so resolution can fetch a newer version."));
    }
}

bool removeCheckout(const QString &sourcePackages, const QString &subpath)
{
    // The name comes from the state file and must be a single component: "a/b" and ".." are
    // refused, and so is an embedded null, which would cut the path short in a system call.
    if (subpath.isEmpty() || subpath == QLatin1String(".") || subpath == QLatin1String("..") || subpath.contains(QLatin1Char('/'))
        || subpath.contains(QLatin1Char('\\')) || subpath.contains(QChar(u'\0'))) {
        return false;
    }
    // Links are resolved for the root but not for the target, so the target still names the entry
    // directly inside the root.
    const QString root = standardizedResolvedPath(pathText::appending(sourcePackages, QStringLiteral("checkouts")));
    const QString target = standardizedPath(pathText::appending(root, subpath));
    if (pathText::deletingLastComponent(target) != root) return false;
    // The slash keeps a sibling such as "/s/checkouts2" from passing as part of "/s/checkouts".
    const QString prefix = root + QLatin1Char('/');
    if (!target.startsWith(prefix)) return false;
    // An entry that is a link is followed here: one inside "/s/checkouts" that leads to
    // "/other/kit" loses the prefix and is refused.
    if (!standardizedResolvedPath(target).startsWith(prefix)) return false;
    if (!platform::entryExists(target)) return false;
    std::error_code error;
    // The overload with an error code reports file system failures through `error`, so a failed
    // removal ends as a log line and false, not as an exception.
    std::filesystem::remove_all(QFile::encodeName(target).toStdString(), error);
    if (!error) return true;
    const platform::FileError failure(QStringLiteral("Could not remove “") + subpath + QStringLiteral("”: ")
                                          + QString::fromStdString(error.message()) + QLatin1Char('.'),
                                      error.value());
    projectLogger().warning(QStringLiteral("Could not remove the cached checkout ") + subpath + QStringLiteral(": ")
                            + DiagnosticLogDetails::errorSummary(failure));
    return false;
}

} // namespace orvane::PackageCheckoutCache
