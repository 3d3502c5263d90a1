/*
 * Decides which folder holds the app's data when an earlier version may have left some in its
 * container. run prefers a folder stored in the defaults; otherwise migrate reads the journal
 * record in the destination, looks at the source path and branches into migrateLink or
 * migrateFolder. The record carries knowledge from run to run: whether the work is completed, and
 * what has been reported already. The answer is an Outcome, which dataFolder turns into a path, or
 * into none while the user has to act. Clock, rename, link, log and defaults go through the System
 * hooks.
 */
#include "OrvaneHarnessCore/Diagnostics/ContainerMigration.h"

#include "OrvaneHarnessCore/Diagnostics/ContainerMigrationShared.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QLocale>
#include <QtCore/QRegularExpression>
#include <QtCore/QTimeZone>
#include <QtCore/QUrl>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane {

namespace {

using nlohmann::json;
using Kind = ContainerMigration::Outcome::Kind;

// Size bound passed when reading the journal and data-location.json.
constexpr qint64 journalLimit = 4 * 1024 * 1024;
constexpr int asideCandidateLimit = 10'000;

// The root is treated apart so that "/" and "a" give "/a", not "//a". Any other folder must come
// without a trailing slash.
QString childPath(const QString &folder, const QString &name)
{
    return folder == QLatin1String("/") ? folder + name : folder + QLatin1Char('/') + name;
}

QString parentPath(const QString &path)
{
    // Cleaning first removes a trailing slash, so "/a/b/" gives "/a" and not "/a/b". Both "/a" and
    // a bare name without a slash give "/".
    const QString clean = QDir::cleanPath(path);
    const qsizetype slash = clean.lastIndexOf(QLatin1Char('/'));
    if (slash <= 0) return QStringLiteral("/");
    return clean.left(slash);
}

// Writes UTC with a literal Z and no fraction, a form that parseDate accepts; change the two
// together.
QString dateText(const QDateTime &moment)
{
    return moment.toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")) + QLatin1Char('Z');
}

// Cuts the fraction off, so that a time held in memory equals the one later read back from the
// journal.
QDateTime wholeSeconds(const QDateTime &moment)
{
    return QDateTime::fromSecsSinceEpoch(moment.toSecsSinceEpoch(), Qt::UTC);
}

// An internet date-time with whole seconds; fractions are not part of the journal's format.
std::optional<QDateTime> parseDate(const json &value)
{
    if (!value.is_string()) return std::nullopt;
    // Qt's ISO parser also takes other forms, such as a date alone, so the pattern narrows them
    // first. "2024-05-01T10:00:00+02:00" passes and becomes 08:00:00 UTC; "2024-05-01T10:00:00.5Z"
    // does not.
    static const QRegularExpression pattern(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}(Z|[+-]\d{2}:\d{2})$)"));
    const QString text = QString::fromStdString(value.get<std::string>());
    if (!pattern.match(text).hasMatch()) return std::nullopt;
    QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    // The pattern checks digits only: a month 13 gets this far and is refused here.
    if (!moment.isValid()) return std::nullopt;
    return moment.toUTC();
}

QString errorText(const std::exception_ptr &error)
{
    return platform::errorDescription(error);
}

QString systemText(int error)
{
    return platform::systemErrorText(error);
}

// Reads errno, so it has to be called right after the lstat or stat whose result it is given, with
// nothing between that could change errno.
ContainerMigration::ItemState stateFrom(int result, const struct stat &info, bool followed)
{
    using State = ContainerMigration::ItemState;
    if (result != 0) {
        const int error = errno;
        // ENOTDIR means a part of the path above the item is no folder, so the item cannot exist
        // either. Other errors, such as EACCES, must stay apart: "missing" lets the migration
        // record that there is nothing to move, while "unreadable" stops it.
        if (error == ENOENT || error == ENOTDIR) return State{State::Kind::missing, 0};
        return State{State::Kind::unreadable, error};
    }
    // lstat reports the link itself; after stat the type is already that of the target.
    if (!followed && S_ISLNK(info.st_mode)) return State{State::Kind::symbolicLink, 0};
    if (S_ISDIR(info.st_mode)) return State{State::Kind::directory, 0};
    return State{State::Kind::other, 0};
}

// The descriptor of an open folder; closing it releases a lock taken on it.
struct FolderDescriptor {
    int fd = -1;
    ~FolderDescriptor()
    {
        if (fd >= 0) ::close(fd);
    }
};

const QString anotherCopyOpen = QStringLiteral(
    "Another copy of Orvane is open. Quit it, then choose Try Again to bring your projects and saved runs from the previous version.");

QString quoted(const QString &text)
{
    QString escaped = text;
    // Backslashes are escaped first; in the other order the ones added before quotation marks
    // would be doubled. The text a"b becomes "a\"b".
    escaped.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('"'), QLatin1String("\\\""));
    return QLatin1Char('"') + escaped + QLatin1Char('"');
}

// Keeps an unset text, nil, distinct from an empty one, which is shown as "".
QString optionalText(const std::optional<QString> &text)
{
    return text ? quoted(*text) : QStringLiteral("nil");
}

QString listText(const QStringList &items)
{
    QStringList parts;
    for (const QString &item : items) parts.push_back(quoted(item));
    return QLatin1Char('[') + parts.join(QStringLiteral(", ")) + QLatin1Char(']');
}

QString flagText(bool flag)
{
    return flag ? QStringLiteral("true") : QStringLiteral("false");
}

} // namespace

// Locations.

ContainerMigration::Locations ContainerMigration::Locations::forHome(const QString &home, const QString &dataHome)
{
    // The argument wins, then XDG_DATA_HOME, then .local/share under the home. A relative path
    // from either source is replaced by that last default; a relative argument does not lead to
    // the environment being asked. With home "/home/u" and nothing set, the destination is
    // "/home/u/.local/share/Orvane".
    QString data = dataHome;
    if (data.isEmpty()) data = qEnvironmentVariable("XDG_DATA_HOME");
    if (data.isEmpty() || !QDir::isAbsolutePath(data)) data = childPath(home, QStringLiteral(".local/share"));
    return Locations(childPath(home, QStringLiteral("Library/Containers/com.zembra.Orvane/Data")),
                     childPath(QDir::cleanPath(data), QStringLiteral("Orvane")));
}

QString ContainerMigration::Locations::source() const
{
    return childPath(container, QStringLiteral("Library/Application Support/Orvane"));
}

QString ContainerMigration::Locations::preferences() const
{
    return childPath(container, QStringLiteral("Library/Preferences/com.zembra.Orvane.plist"));
}

// Works back from the container to the home it lies in:
// "/Users/u/Library/Containers/com.zembra.Orvane/Data" gives "/Users/u". A container that does not
// end in these four parts has no known home, and problem() then checks against the current user's
// home alone.
std::optional<QString> ContainerMigration::Locations::home() const
{
    QStringList components = standardizedPath(container).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    const QStringList expected{QStringLiteral("Library"), QStringLiteral("Containers"), QStringLiteral("com.zembra.Orvane"),
                               QStringLiteral("Data")};
    // The size is compared first, because a shorter path would give mid() a negative start.
    if (components.size() < expected.size() || components.mid(components.size() - expected.size()) != expected) return std::nullopt;
    components.resize(components.size() - expected.size());
    return QLatin1Char('/') + components.join(QLatin1Char('/'));
}

// Record.

ContainerMigration::Record::Record(QString source, QString destination, QDateTime startedAt)
    : source(std::move(source)), destination(std::move(destination)), startedAt(std::move(startedAt))
{
}

// The four required members are written even when movedAside is empty, since decoded refuses a
// record without them. Optional ones are left out when unset, which keeps "not known" apart from
// false.
QByteArray ContainerMigration::Record::encoded() const
{
    json object = json::object();
    object["source"] = source.toStdString();
    object["destination"] = destination.toStdString();
    object["movedAside"] = json::array();
    for (const QString &path : movedAside) object["movedAside"].push_back(path.toStdString());
    object["startedAt"] = dateText(startedAt).toStdString();
    if (completedAt) object["completedAt"] = dateText(*completedAt).toStdString();
    if (linkCreated) object["linkCreated"] = *linkCreated;
    if (preferencesBackup) object["preferencesBackup"] = preferencesBackup->toStdString();
    if (reappearanceReported) object["reappearanceReported"] = dateText(*reappearanceReported).toStdString();
    if (keptContainer) object["keptContainer"] = *keptContainer;
    if (asideReported) object["asideReported"] = dateText(*asideReported).toStdString();
    return platform::writeJson(object, platform::JsonLayout::pretty, platform::JsonKeys::sorted);
}

// All or nothing: one member of the wrong type makes the whole record unreadable, so no caller
// acts on half a journal. Members it does not know are ignored and therefore lost when the record
// is written again.
std::optional<ContainerMigration::Record> ContainerMigration::Record::decoded(const QByteArray &bytes)
{
    // Malformed text gives a discarded value instead of an exception, and the is_object test
    // catches that too.
    const json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    // A member that is null counts as missing: fatal for a required one, simply unset for an
    // optional one.
    auto member = [&object](const char *key) -> const json * {
        const auto found = object.find(key);
        if (found == object.end() || found->is_null()) return nullptr;
        return &*found;
    };
    const json *source = member("source");
    const json *destination = member("destination");
    const json *aside = member("movedAside");
    const json *started = member("startedAt");
    if (!source || !source->is_string() || !destination || !destination->is_string() || !aside || !aside->is_array() || !started)
        return std::nullopt;
    Record record;
    record.source = QString::fromStdString(source->get<std::string>());
    record.destination = QString::fromStdString(destination->get<std::string>());
    for (const json &path : *aside) {
        if (!path.is_string()) return std::nullopt;
        record.movedAside.push_back(QString::fromStdString(path.get<std::string>()));
    }
    const auto startedAt = parseDate(*started);
    if (!startedAt) return std::nullopt;
    record.startedAt = *startedAt;

    // Optional members may be missing, but one that is present must have its type.
    bool valid = true;
    // These helpers only note a bad value in `valid`; the refusal comes once, after all optional
    // members have been looked at.
    auto date = [&](const char *key, std::optional<QDateTime> &field) {
        if (const json *value = member(key)) {
            field = parseDate(*value);
            if (!field) valid = false;
        }
    };
    auto flag = [&](const char *key, std::optional<bool> &field) {
        if (const json *value = member(key)) {
            if (value->is_boolean()) field = value->get<bool>();
            else valid = false;
        }
    };
    date("completedAt", record.completedAt);
    date("reappearanceReported", record.reappearanceReported);
    date("asideReported", record.asideReported);
    flag("linkCreated", record.linkCreated);
    flag("keptContainer", record.keptContainer);
    if (const json *backup = member("preferencesBackup")) {
        if (backup->is_string()) record.preferencesBackup = QString::fromStdString(backup->get<std::string>());
        else valid = false;
    }
    if (!valid) return std::nullopt;
    return record;
}

QString ContainerMigration::Record::description() const
{
    QStringList parts{QStringLiteral("source: ") + quoted(source), QStringLiteral("destination: ") + quoted(destination),
                      QStringLiteral("movedAside: ") + listText(movedAside), QStringLiteral("startedAt: ") + dateText(startedAt)};
    if (completedAt) parts.push_back(QStringLiteral("completedAt: ") + dateText(*completedAt));
    if (linkCreated) parts.push_back(QStringLiteral("linkCreated: ") + flagText(*linkCreated));
    if (preferencesBackup) parts.push_back(QStringLiteral("preferencesBackup: ") + quoted(*preferencesBackup));
    if (reappearanceReported) parts.push_back(QStringLiteral("reappearanceReported: ") + dateText(*reappearanceReported));
    if (keptContainer) parts.push_back(QStringLiteral("keptContainer: ") + flagText(*keptContainer));
    if (asideReported) parts.push_back(QStringLiteral("asideReported: ") + dateText(*asideReported));
    return QStringLiteral("Record(") + parts.join(QStringLiteral(", ")) + QLatin1Char(')');
}

// Outcome.

ContainerMigration::Outcome ContainerMigration::Outcome::migrated(Record record)
{
    // Like the factories below, this fills only the fields its kind uses. The others keep their
    // defaults, so check `kind` before reading them.
    Outcome outcome;
    outcome.kind = Kind::migrated;
    outcome.record = std::move(record);
    return outcome;
}

ContainerMigration::Outcome ContainerMigration::Outcome::usingFolder(QString folder, bool firstUse, std::optional<QString> preferencesBackup)
{
    Outcome outcome;
    outcome.kind = Kind::usingFolder;
    outcome.folder = std::move(folder);
    outcome.firstUse = firstUse;
    outcome.preferencesBackup = std::move(preferencesBackup);
    return outcome;
}

ContainerMigration::Outcome ContainerMigration::Outcome::containerReappeared(QString folder, bool firstReport)
{
    Outcome outcome;
    outcome.kind = Kind::containerReappeared;
    outcome.folder = std::move(folder);
    outcome.firstReport = firstReport;
    return outcome;
}

ContainerMigration::Outcome ContainerMigration::Outcome::startedEmpty(QString movedAside)
{
    Outcome outcome;
    outcome.kind = Kind::startedEmpty;
    outcome.movedAside = std::move(movedAside);
    return outcome;
}

namespace {

// The outcomes that carry only a message.
ContainerMigration::Outcome withMessage(ContainerMigration::Outcome::Kind kind, QString message)
{
    ContainerMigration::Outcome outcome;
    outcome.kind = kind;
    outcome.message = std::move(message);
    return outcome;
}

} // namespace

ContainerMigration::Outcome ContainerMigration::Outcome::inaccessible(QString message)
{
    return withMessage(Kind::inaccessible, std::move(message));
}

ContainerMigration::Outcome ContainerMigration::Outcome::deferred(QString message)
{
    return withMessage(Kind::deferred, std::move(message));
}

ContainerMigration::Outcome ContainerMigration::Outcome::needsAttention(QString message, QStringList folders, bool useDefault)
{
    Outcome outcome;
    outcome.kind = Kind::needsAttention;
    outcome.message = std::move(message);
    outcome.folders = std::move(folders);
    outcome.useDefault = useDefault;
    return outcome;
}

ContainerMigration::Outcome ContainerMigration::Outcome::failed(QString message)
{
    return withMessage(Kind::failed, std::move(message));
}

ContainerMigration::Outcome ContainerMigration::Outcome::nothingToMigrate()
{
    // Relies on a default-built Outcome already being of this kind.
    return Outcome{};
}

ContainerMigration::Outcome ContainerMigration::Outcome::alreadyMigrated()
{
    Outcome outcome;
    outcome.kind = Kind::alreadyMigrated;
    return outcome;
}

QString ContainerMigration::Outcome::description() const
{
    switch (kind) {
    case Kind::migrated:
        return QStringLiteral("migrated(") + (record ? record->description() : QString()) + QLatin1Char(')');
    case Kind::usingFolder:
        // The arguments are passed in a single arg call, which replaces all places at once.
        // Chained calls would also replace a "%2" that happens to stand in a folder's name.
        return QStringLiteral("usingFolder(%1, firstUse: %2, preferencesBackup: %3)")
            .arg(quoted(folder), flagText(firstUse), optionalText(preferencesBackup));
    case Kind::containerReappeared:
        return QStringLiteral("containerReappeared(%1, firstReport: %2)").arg(quoted(folder), flagText(firstReport));
    case Kind::startedEmpty:
        return QStringLiteral("startedEmpty(movedAside: %1)").arg(quoted(movedAside));
    case Kind::inaccessible:
        return QStringLiteral("inaccessible(%1)").arg(quoted(message));
    case Kind::deferred:
        return QStringLiteral("deferred(%1)").arg(quoted(message));
    case Kind::needsAttention:
        return QStringLiteral("needsAttention(%1, folders: %2, useDefault: %3)").arg(quoted(message), listText(folders), flagText(useDefault));
    case Kind::failed:
        return QStringLiteral("failed(%1)").arg(quoted(message));
    case Kind::nothingToMigrate:
        return QStringLiteral("nothingToMigrate");
    case Kind::alreadyMigrated:
        return QStringLiteral("alreadyMigrated");
    }
    // Reached only by a value outside the enumeration. Without a default case the compiler can
    // warn when a new kind is not handled.
    return {};
}

// Hooks.

ContainerMigration::Defaults ContainerMigration::Defaults::of(platform::UserDefaults defaults)
{
    // Each function holds its own copy of `defaults`, so the hooks outlive this call. The setter
    // takes the value before the key, the reverse of UserDefaults::set.
    return Defaults{
        [defaults](const QString &key) { return defaults.value(key); },
        [defaults](const platform::DefaultsValue &value, const QString &key) { defaults.set(key, value); },
        [defaults](const QString &key) { defaults.remove(key); },
    };
}

ContainerMigration::Defaults ContainerMigration::Defaults::standard()
{
    return of(platform::UserDefaults::standard());
}

ContainerMigration::System ContainerMigration::System::standard(std::function<bool()> otherInstanceRunning)
{
    // Filled by position: the order must follow the declaration of System's members.
    return System{std::move(otherInstanceRunning), [] { return QDateTime::currentDateTimeUtc(); }, &defaultRename, &defaultLink,
                  &defaultLog, Defaults::standard()};
}

void ContainerMigration::System::defaultRename(const QString &from, const QString &to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // RENAME_NOREPLACE makes the kernel refuse an existing target in the same step as the rename.
    // asideLocation depends on that, because a name it found free may be taken by the time it is
    // used.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) return;
    // Saved at once, since building the message may change errno.
    const int error = errno;
    // A rename cannot cross file systems, and nothing is copied instead; the caller gets a plain
    // sentence rather than the system's text.
    if (error == EXDEV) throw platform::HarnessError(QStringLiteral("The folders are on different volumes"));
    throw platform::HarnessError(systemText(error));
}

void ContainerMigration::System::defaultLink(const QString &at, const QString &to)
{
    // The call takes the target first and the link's place second, the reverse of this function's
    // parameters. An existing item at `at` makes it fail and is not replaced.
    if (::symlink(QFile::encodeName(to).constData(), QFile::encodeName(at).constData()) == 0) return;
    const int error = errno;
    throw platform::FileError(QStringLiteral("Could not create the link “%1”: %2.").arg(QFileInfo(at).fileName(), systemText(error)), error);
}

void ContainerMigration::System::defaultLog(const QString &message)
{
    static const tavrin::TavrinLogger logger(QStringLiteral("migration"));
    logger.notice(message);
}

// Construction.

ContainerMigration::ContainerMigration(Locations locations, System system) : m_locations(std::move(locations)), m_system(std::move(system))
{
}

ContainerMigration::ContainerMigration(System system) : ContainerMigration(Locations::forHome(QDir::homePath()), std::move(system))
{
}

QDateTime ContainerMigration::now() const
{
    // The journal keeps whole seconds; so does every time this migration hands out.
    return wholeSeconds(m_system.now());
}

// Journal and helpers.

std::optional<ContainerMigration::Record> ContainerMigration::readRecord(const QString &folder)
{
    try {
        // A journal that cannot be read and one that does not decode look the same to the callers:
        // no record at all.
        return Record::decoded(platform::readRegularFile(childPath(folder, QString::fromLatin1(recordFileName)), journalLimit));
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void ContainerMigration::writeRecord(const Record &record, const QString &folder)
{
    // Errors pass to the caller, which decides their weight: recordKeptContainer lets them
    // through, recordNothingToMove logs them, and the ones that only note a report ignore them.
    platform::atomicReplace(childPath(folder, QString::fromLatin1(recordFileName)), record.encoded());
}

// Looks at the item itself without following a link. A link whose target is gone is a symbolicLink
// here but missing for targetState.
ContainerMigration::ItemState ContainerMigration::itemState(const QString &path)
{
    struct stat info {};
    const int result = ::lstat(QFile::encodeName(path).constData(), &info);
    return stateFrom(result, info, false);
}

// Follows links, so a data folder reached through a link counts as a directory.
ContainerMigration::ItemState ContainerMigration::targetState(const QString &path)
{
    struct stat info {};
    const int result = ::stat(QFile::encodeName(path).constData(), &info);
    return stateFrom(result, info, true);
}

// Local time, with the C locale keeping plain digits: 5 March 2024, 14:07:09 gives
// "2024-03-05-140709".
QString ContainerMigration::stamp(const QDateTime &moment)
{
    return QLocale::c().toString(moment.toLocalTime(), QStringLiteral("yyyy-MM-dd-HHmmss"));
}

QString ContainerMigration::asideLocation() const
{
    // The name lies beside the destination, for example
    // "Orvane-before-migration-2024-03-05-140709", so that setting the old folder aside is
    // normally a rename within one file system.
    const QString base = childPath(parentPath(m_locations.destination), QFileInfo(m_locations.destination).fileName() +
                                                                         QStringLiteral("-before-migration-") + stamp(m_system.now()));
    // Only a name proved missing is taken. A link with no target counts as occupied, and so does a
    // name that cannot be examined.
    if (itemState(base).kind == ItemState::Kind::missing) return base;
    // The plain name counts as the first, so a second folder within the same second gets "-2".
    for (int suffix = 2; suffix < asideCandidateLimit; ++suffix) {
        const QString candidate = base + QLatin1Char('-') + QString::number(suffix);
        if (itemState(candidate).kind == ItemState::Kind::missing) return candidate;
    }
    // Every name reports an error: the rename onto this one fails and says why.
    return base + QLatin1Char('-') + QString::number(asideCandidateLimit);
}

bool ContainerMigration::sameFolder(const QString &first, const QString &second)
{
    // Both sides are resolved, so two spellings or a path through a link compare equal to the
    // folder they lead to.
    return standardizedResolvedPath(first) == standardizedResolvedPath(second);
}

// One of the three names is enough. exists() follows links, so an entry whose target is gone
// counts as absent.
bool ContainerMigration::containsData(const QString &folder)
{
    for (const char *name : {"catalog.json", "preferences.json", "sessions"}) {
        if (QFileInfo::exists(childPath(folder, QString::fromLatin1(name)))) return true;
    }
    return false;
}

bool ContainerMigration::isCompleted(const Record &record) const
{
    // The source is compared as well: a record about another container says nothing about this
    // one, even when it is complete.
    return record.source == m_locations.source() && record.completedAt.has_value();
}

QString ContainerMigration::unreadableMessage(const QString &path, int errorNumber)
{
    // The text promises that nothing was changed, so use it only before anything has been moved or
    // written.
    return QStringLiteral("Orvane cannot read ") + path + QStringLiteral(": ") + systemText(errorNumber) +
           QStringLiteral(". Nothing was changed. Restore access to it, for example its permissions or Orvane's Full Disk Access in "
                          "System Settings, then choose Try Again.");
}

std::optional<QString> ContainerMigration::dataLocation() const
{
    QByteArray bytes;
    try {
        bytes = platform::readRegularFile(childPath(m_locations.source(), QStringLiteral("data-location.json")), journalLimit);
    } catch (const std::exception &) {
        return std::nullopt;
    }
    const json object = json::parse(bytes.begin(), bytes.end(), nullptr, false);
    if (!object.is_object()) return std::nullopt;
    const auto found = object.find("url");
    if (found == object.end() || !found->is_string()) return std::nullopt;
    const QUrl url(QString::fromStdString(found->get<std::string>()), QUrl::StrictMode);
    if (!url.isValid() || !url.isLocalFile()) return std::nullopt;
    const QString path = url.toLocalFile();
    if (!QDir::isAbsolutePath(path)) return std::nullopt;
    return standardizedPath(path);
}

void ContainerMigration::recordKeptContainer(const std::optional<QString> &movedAside, const QString &message) const
{
    const QDateTime time = now();
    // An existing record is extended, so its start time and earlier movedAside entries survive.
    // Without one, the work starts and completes at the same moment.
    Record record = readRecord(m_locations.destination).value_or(Record(m_locations.source(), m_locations.destination, time));
    // Set again even on an existing record: isCompleted compares the source, and a record from
    // another container would otherwise never count.
    record.source = m_locations.source();
    record.destination = m_locations.destination;
    record.keptContainer = true;
    // A completion time already there is kept; only a record still open is closed now.
    if (!record.completedAt) record.completedAt = time;
    // Appended at the end because migrate reports the last entry.
    if (movedAside) record.movedAside.push_back(*movedAside);
    // Written before logging: if this throws, the message is not logged either.
    writeRecord(record, m_locations.destination);
    m_system.log(message);
}

void ContainerMigration::recordNothingToMove() const
{
    const QDateTime time = now();
    Record record(m_locations.source(), m_locations.destination, time);
    // Marking the empty case as completed matters later: a source folder that turns up afterwards
    // is then reported as reappeared and not moved over data already in the destination.
    record.completedAt = time;
    record.linkCreated = false;
    try {
        platform::createDirectories(m_locations.destination);
        writeRecord(record, m_locations.destination);
    } catch (...) {
        // Not fatal, as there was no data at stake. Without the record the next run comes here
        // again.
        m_system.log(QStringLiteral("Cannot record that there was no data to move: ") + errorText(std::current_exception()));
    }
}

// The folder to work in after a run, or nothing while access, another copy or a choice by the user
// stands in the way. Callers must not fall back to a folder of their own in that case.
std::optional<QString> ContainerMigration::dataFolder(const Outcome &outcome) const
{
    switch (outcome.kind) {
    case Kind::usingFolder:
        return outcome.folder;
    case Kind::failed:
        // After a failure work goes on with the data at its old place.
        return m_locations.source();
    case Kind::inaccessible:
    case Kind::deferred:
    case Kind::needsAttention:
        return std::nullopt;
    // This includes containerReappeared: its `folder` names the old source for the message, while
    // the data in use is in the destination.
    default:
        return m_locations.destination;
    }
}

// The run.

ContainerMigration::Outcome ContainerMigration::run() const
{
    const auto stored = m_system.defaults.value(QString::fromLatin1(dataFolderKey));
    const std::optional<QString> path = stored ? stored->asString() : std::nullopt;
    // Without a stored path the decision is migrate's; the count starts at 0 because no retry has
    // happened yet.
    if (!path) return migrate(0);
    const QString folder = standardizedPath(*path);
    const QString parent = parentPath(folder);
    // Follows links, so a stored path may lead through one.
    const ItemState state = targetState(folder);
    switch (state.kind) {
    case ItemState::Kind::directory:
        return Outcome::usingFolder(folder, false, std::nullopt);
    case ItemState::Kind::unreadable:
        return Outcome::needsAttention(QStringLiteral("Orvane cannot read its data folder ") + *path + QStringLiteral(": ") +
                                           systemText(state.errorNumber) +
                                           QStringLiteral(". Restore access to it, then choose Try Again. Or choose Use Default Folder to "
                                                          "continue without it. That folder stays unchanged."),
                                       {parent}, true);
    // Missing, or no folder at all. It is not created here: it may lie on a volume that is not
    // connected, and an empty folder in its place would look like lost data.
    default:
        return Outcome::needsAttention(QStringLiteral("Orvane keeps its data in ") + *path +
                                           QStringLiteral(", which is not available. If it is on a volume that is not connected, connect the "
                                                          "volume and choose Try Again. If the folder was deleted, choose Use Default Folder."),
                                       {parent}, true);
    }
}

ContainerMigration::Outcome ContainerMigration::migrate(int attempt) const
{
    const std::optional<Record> record = readRecord(m_locations.destination);
    // `completed` implies that `record` has a value; the dereferences here and in migrateLink and
    // migrateFolder rest on that.
    const bool completed = record && isCompleted(*record);
    const QString source = m_locations.source();

    // The container was kept on purpose, so its mere presence is no news. Example: the first run
    // after a folder was moved aside answers startedEmpty; the next, if the source holds
    // catalog.json, answers containerReappeared with firstReport true; later ones give false,
    // provided the journal could be written.
    if (completed && record->keptContainer.value_or(false)) {
        if (!record->movedAside.isEmpty() && !record->asideReported) {
            Record reported = *record;
            // The time is stored before the answer is given, so the notice about the folder moved
            // aside appears once.
            reported.asideReported = now();
            try {
                writeRecord(reported, m_locations.destination);
            } catch (const std::exception &) {
                // Reported again on the next run.
            }
            return Outcome::startedEmpty(record->movedAside.last());
        }
        if (itemState(source).kind == ItemState::Kind::directory && containsData(source)) return reportReappearance(*record);
        return Outcome::alreadyMigrated();
    }

    const ItemState state = itemState(source);
    switch (state.kind) {
    case ItemState::Kind::unreadable:
        return Outcome::inaccessible(unreadableMessage(source, state.errorNumber));
    case ItemState::Kind::missing:
        // A record without a completion time while the source is gone means an earlier run was
        // interrupted, so it is resumed. Recording "nothing to move" first would overwrite the
        // journal needed for that.
        if (record && record->source == source && !record->completedAt) return resumeMigration();
        // A completed record stays as it is, with its history.
        if (!completed) recordNothingToMove();
        return Outcome::nothingToMigrate();
    case ItemState::Kind::other:
        return Outcome::needsAttention(source + QStringLiteral(" is not a folder, so Orvane cannot tell where the previous version kept its "
                                                               "data. Choose Use Default Folder to continue without it."),
                                       {parentPath(source)}, true);
    case ItemState::Kind::symbolicLink:
        return migrateLink(record, completed);
    case ItemState::Kind::directory:
        break;
    }
    return migrateFolder(record, completed, attempt);
}

ContainerMigration::Outcome ContainerMigration::migrateLink(const std::optional<Record> &record, bool completed) const
{
    const QString source = m_locations.source();
    const QString resolved = standardizedResolvedPath(source);
    // The link already leads to the destination: either everything is done, or a run stopped
    // before it could mark its record as completed.
    if (sameFolder(resolved, m_locations.destination)) {
        if (record && record->source == source && !record->completedAt) return resumeMigration();
        return Outcome::alreadyMigrated();
    }
    // Completed, yet the link leads elsewhere, so it was put there afterwards and is only
    // reported.
    if (completed) return reportReappearance(*record);
    // Asked before any step that could change something, as another copy may be writing to the
    // same data.
    if (m_system.otherInstanceRunning()) return Outcome::deferred(anotherCopyOpen);

    const ItemState target = targetState(resolved);
    if (target.kind == ItemState::Kind::unreadable) return Outcome::inaccessible(unreadableMessage(resolved, target.errorNumber));
    const QString through = QStringLiteral("The previous version of Orvane kept its data through ") + source + QStringLiteral(", which points to ");
    if (target.kind == ItemState::Kind::directory) {
        // The local variable hides the method of the same name even in its own initializer, hence
        // `this->`.
        if (const auto problem = this->problem(resolved, true))
            return Outcome::needsAttention(through + resolved + QStringLiteral(". ") + *problem +
                                               QStringLiteral(" Orvane does not use it as its data folder. Choose Use Default Folder to "
                                                              "continue without it."),
                                           {parentPath(source)}, true);
        return useInPlace(resolved);
    }
    // The link's own target, as the user wrote it, names the missing folder best.
    QString shown = resolved;
    char buffer[4096];
    const ssize_t length = ::readlink(QFile::encodeName(source).constData(), buffer, sizeof buffer);
    // readlink adds no terminating zero and cuts a long target without an error. A completely
    // filled buffer may therefore be cut, and the resolved path is shown instead.
    if (length > 0 && size_t(length) < sizeof buffer) {
        const QString target = QFile::decodeName(QByteArray(buffer, length));
        // A relative target counts from the folder that holds the link: for a source
        // ".../Application Support/Orvane", "../Data" means ".../Data".
        shown = standardizedPath(QDir::isAbsolutePath(target) ? target : childPath(parentPath(source), target));
    }
    return Outcome::needsAttention(through + shown +
                                       QStringLiteral(". That folder is not available. If it is on a volume that is not connected, connect "
                                                      "the volume and choose Try Again. If the folder was deleted, choose Use Default Folder."),
                                   {parentPath(source)}, true);
}

ContainerMigration::Outcome ContainerMigration::migrateFolder(const std::optional<Record> &record, bool completed, int attempt) const
{
    const QString source = m_locations.source();
    if (completed) return reportReappearance(*record);
    if (m_system.otherInstanceRunning()) return Outcome::deferred(anotherCopyOpen);

    // Declared in the function's outer scope, so the lock goes only when the function returns.
    FolderDescriptor folder;
    // O_DIRECTORY refuses anything but a folder. O_CLOEXEC keeps the descriptor from programs
    // started meanwhile; an inherited one would go on holding the lock.
    folder.fd = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder.fd < 0) {
        const int error = errno;
        // The source changed between the look and the opening, so the whole decision is made
        // again. Attempts 0 and 1 may retry; the third pass, with attempt 2, falls back instead of
        // going round for ever.
        if ((error == ENOTDIR || error == ENOENT) && attempt <= 1) return migrate(attempt + 1);
        return fallBack(QStringLiteral("Cannot open ") + source + QStringLiteral(": ") + systemText(error) + QLatin1Char('.'));
    }
    int locked;
    do {
        // LOCK_NB answers at once instead of waiting for the other holder. Only an interruption by
        // a signal is tried again.
        locked = ::flock(folder.fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    // Any other lock failure is taken as another copy at work. With the lock gained, the path is
    // looked at once more: a copy that finished just before may have moved the folder, and the
    // open descriptor would still refer to it at its new place.
    if (locked != 0) return Outcome::deferred(migration::anotherCopyMoving());

    // The lock is held until the answer is returned, across the move and its completion.
    if (itemState(source).kind != ItemState::Kind::directory) return Outcome::alreadyMigrated();
    // Read under the lock. If a location was noted, the data lives there, and moving the source
    // folder would not bring it along.
    if (const auto location = dataLocation()) return usingRecordedLocation(*location);
    return moveSourceFolder();
}

ContainerMigration::Outcome ContainerMigration::usingRecordedLocation(const QString &location) const
{
    const QString source = m_locations.source();
    const ItemState state = targetState(location);
    if (state.kind == ItemState::Kind::unreadable) return Outcome::inaccessible(unreadableMessage(location, state.errorNumber));
    // Tested before problem(), because the destination is acceptable even when it holds no data
    // yet.
    if (sameFolder(location, m_locations.destination)) {
        if (targetState(m_locations.destination).kind == ItemState::Kind::directory) return useInPlace(m_locations.destination);
        // The noted location is the destination, but there is no folder there.
        return useDefaultFolder();
    }
    const QString used = QStringLiteral("The previous version of Orvane used the data folder ") + location;
    if (state.kind == ItemState::Kind::directory) {
        // Data is required here: an existing folder without any of the known files is not taken on
        // the word of the note alone.
        if (const auto problem = this->problem(location, true))
            return Outcome::needsAttention(used + QStringLiteral(". ") + *problem +
                                               QStringLiteral(" Orvane does not use it as its data folder. Choose Use Default Folder to "
                                                              "continue without it."),
                                           {source}, true);
        return useInPlace(location);
    }
    return Outcome::needsAttention(used + QStringLiteral(", which is not available. If it is on a volume that is not connected, connect the "
                                                         "volume and choose Try Again. If the folder was deleted, choose Use Default Folder."),
                                   {source}, true);
}

// Takes its own copy of the record, as it adds the time of the report. Neither folder is touched;
// only the journal in the destination changes.
ContainerMigration::Outcome ContainerMigration::reportReappearance(Record record) const
{
    const QString source = m_locations.source();
    // Already reported on an earlier run: no second log entry and no new write, and the caller
    // learns that it is a repeat.
    if (record.reappearanceReported) return Outcome::containerReappeared(source, false);
    record.reappearanceReported = now();
    try {
        writeRecord(record, m_locations.destination);
    } catch (const std::exception &) {
        // Reported again on the next run.
    }
    m_system.log(source + QStringLiteral(" appeared after the migration. Both folders stay unchanged."));
    return Outcome::containerReappeared(source, true);
}

// Returns the reason why a folder must not serve as the data folder, or nothing when it may. The
// checks go from the home folders over system places and other apps' folders to the contents.
std::optional<QString> ContainerMigration::problem(const QString &folder, bool requiringData) const
{
    // Links are resolved first, so that a link is judged by the place it leads to.
    const QString path = standardizedResolvedPath(folder);
    QStringList homes;
    // The container's home and the current user's may differ; both are protected, and equal ones
    // are listed once.
    if (const auto home = m_locations.home()) homes.push_back(standardizedResolvedPath(*home));
    const QString user = standardizedResolvedPath(QDir::homePath());
    if (!homes.contains(user)) homes.push_back(user);

    // The added slash keeps the comparison to whole names: "/opt/x" lies within "/opt", "/optical"
    // does not.
    auto within = [&path](const QString &place) { return path == place || path.startsWith(place + QLatin1Char('/')); };

    for (const QString &home : homes) {
        // For the home "/home/u" this refuses "/home/u", "/home" and "/". The root needs its own
        // test, since "/" with a slash added is "//" and begins no path.
        if (path == home || path == QLatin1String("/") || home.startsWith(path + QLatin1Char('/')))
            return QStringLiteral("That is your home folder or a folder that contains it.");
    }
    const QString systemLocation = QStringLiteral("That is a system location.");
    // Refused with everything below them.
    for (const char *place : {"/System", "/Library", "/Applications", "/usr", "/bin", "/sbin", "/etc", "/private/etc", "/dev", "/cores",
                              "/opt", "/proc", "/sys", "/boot", "/run", "/lib", "/lib64"}) {
        if (within(QString::fromLatin1(place))) return systemLocation;
    }
    // Refused only as such, because volumes and users' folders lie below: "/mnt" is refused while
    // "/mnt/disk/Orvane" passes.
    for (const char *place : {"/private", "/private/var", "/var", "/Volumes", "/Users", "/tmp", "/private/tmp", "/media", "/mnt", "/srv"}) {
        if (path == QLatin1String(place)) return systemLocation;
    }
    for (const QString &home : homes) {
        const QString containers = home + QStringLiteral("/Library/Containers");
        const QString own = containers + QStringLiteral("/com.zembra.Orvane");
        // The app's own container is exempt, as the previous version kept its data there.
        if (path.startsWith(containers + QLatin1Char('/')) && path != own && !path.startsWith(own + QLatin1Char('/')))
            return QStringLiteral("That folder belongs to another app.");
        if (within(home + QStringLiteral("/Library/Group Containers"))) return QStringLiteral("That folder belongs to another app.");
    }
    // Comes last, so that a folder in a forbidden place is refused for its place and not for
    // missing files.
    if (requiringData && !containsData(folder))
        return QStringLiteral("It does not contain Orvane data: no catalog.json, preferences.json, or sessions folder.");
    return std::nullopt;
}

} // namespace orvane
