/*
 * Creates, checks, orders and serialises revisions of shared keys. A new revision starts from the
 * merged clocks of the tips it was written on top of, with its own actor's count raised by one, so
 * it supersedes them all. A register folds revisions by comparing clocks: superseded ones drop out
 * and concurrent ones stay side by side as tips. Checked insertion runs the full validation first,
 * while the JSON readers only rebuild the structure, so a decoded revision has not been validated
 * until it is inserted or validated explicitly.
 */
#include "OrvaneHarnessCore/Sync/WorkspaceSyncRevision.h"

#include "OrvaneHarnessCore/Sync/SyncJson.h"
#include "Platform/HarnessError.h"

#include <QtCore/QTextBoundaryFinder>
#include <openssl/sha.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace orvane {

namespace {

[[noreturn]] void failRevision(const char *sentence) { throw platform::HarnessError(QString::fromUtf8(sentence)); }

constexpr char invalidRecordText[] = "A shared workspace record is invalid or exceeds 700 KB. Its local content was retained.";

// Not empty, no U+0000, at most `limit` user-perceived characters.
bool isValidSyncText(const QString &text, qsizetype limit, bool nulAllowed = false)
{
    // Empty text is refused even where U+0000 is allowed.
    if (text.isEmpty() || (!nulAllowed && text.contains(QChar(0)))) return false;
    // size() counts UTF-16 units and a user-perceived character takes at least one, so text this
    // short fits without a scan. Only longer text needs counting: with a limit of 80, 50 emoji of
    // two units each are 100 units but 50 characters, and pass.
    if (text.size() <= limit) return true;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype characters = 0;
    while (finder.toNextBoundary() >= 0) {
        // Stops at the first character over the limit, so very long text is not walked to its end.
        if (++characters > limit) return false;
    }
    return true;
}

// The file-name extension as a file address has it: what follows the last "." unless that is the first character.
QString containerExtension(const QString &name)
{
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // Covers both no dot (-1) and a leading dot (0): ".xcodeproj" has no extension, while
    // "App.xcodeproj" has its dot at 3 and gives "xcodeproj".
    if (dot <= 0) return QString();
    return name.mid(dot + 1);
}

// A fixed order lets two registers with the same tips compare equal, whatever order the tips
// arrived in, because the list comparison is positional.
void sortTips(QList<WorkspaceSyncRevision> &tips)
{
    std::sort(tips.begin(), tips.end(), [](const WorkspaceSyncRevision &a, const WorkspaceSyncRevision &b) {
        return compareIdText(a.id, b.id) < 0;
    });
}

// Requires revision.value to be set, since it is dereferenced at once; validate() calls this only
// for revisions that are not deletions.
void validateContent(const WorkspaceSyncRevision &revision)
{
    const WorkspaceSyncKey &key = revision.key;
    const WorkspaceSyncValue &value = *revision.value;
    // Must come before the switch: the cases choose their std::get by the key's kind, and std::get
    // throws std::bad_variant_access when the payload holds another type.
    if (value.kind() != key.kind) failRevision("The shared workspace record has an incorrect content type.");
    switch (key.kind) {
    case WorkspaceSyncKey::Kind::project: {
        const auto &project = std::get<SharedWorkspaceProject>(value.payload);
        const QString extension = containerExtension(project.containerName);
        // The payload repeats the id held in the key, and the two must agree. The container name
        // must be a single path component, and its extension is compared case-sensitively, so
        // "App.XCODEPROJ" is refused.
        if (project.id != key.project || !isValidSyncText(project.name, 512, true) || project.containerName.contains(QLatin1Char('/'))
            || (extension != QLatin1String("xcodeproj") && extension != QLatin1String("xcworkspace"))
            || (project.computer && !isValidSyncText(*project.computer, 256, true)))
            failRevision("Invalid shared project.");
        return;
    }
    case WorkspaceSyncKey::Kind::note:
        if (std::get<SharedWorkspaceNote>(value.payload).value.id != key.item) failRevision("Invalid shared note.");
        return;
    case WorkspaceSyncKey::Kind::list: {
        const ProjectTaskList &list = std::get<SharedWorkspaceList>(value.payload).value;
        if (list.id != key.item) failRevision("Invalid shared task list.");
        // The list is wrapped in a throwaway vault with one project, so that the vault's own
        // validation applies to it. The fresh ids and the current time only fill in the wrapper
        // and are discarded with it.
        ProjectContentVault vault;
        ProjectContent content;
        content.id = QUuid::createUuid();
        content.catalogID = QUuid::createUuid();
        content.lists = {list};
        content.modified = ContentDate::now();
        vault.projects = {content};
        vault.validate();
        return;
    }
    case WorkspaceSyncKey::Kind::fontSize: {
        const double size = std::get<double>(value.payload);
        // Written as a negated range so that NaN, for which both comparisons are false, is refused
        // too. Exactly 10 and 24 are accepted.
        if (!(size >= 10 && size <= 24)) failRevision("Invalid shared font size.");
        return;
    }
    case WorkspaceSyncKey::Kind::wrapConsole:
        return;
    case WorkspaceSyncKey::Kind::claude:
        if (!isValidSyncText(std::get<SharedClaudeSetup>(value.payload).name, 80)) failRevision("Invalid shared Claude setup.");
        return;
    case WorkspaceSyncKey::Kind::runSelection: {
        const auto &selection = std::get<SharedRunSelection>(value.payload);
        if (!isValidSyncText(selection.target, 512) || !isValidSyncText(selection.scheme, 512) || !isValidSyncText(selection.configuration, 512))
            failRevision("Invalid shared run selection.");
        return;
    }
    case WorkspaceSyncKey::Kind::sentry: {
        const auto &associations = std::get<QList<SharedSentryAssociation>>(value.payload);
        // An empty list is valid, and the size is tested first so that an oversized list is
        // refused without measuring its texts.
        const bool valid = associations.size() <= 256 && std::all_of(associations.cbegin(), associations.cend(), [](const SharedSentryAssociation &a) {
                               return isValidSyncText(a.userID, 512) && isValidSyncText(a.regionHost, 512) && isValidSyncText(a.organizationID, 512)
                                      && isValidSyncText(a.projectID, 512);
                           });
        if (!valid) failRevision("Invalid shared Sentry associations.");
        return;
    }
    }
}

} // namespace

// Stores the fields as given and checks nothing; callers that need a valid revision must call
// validate() themselves, as after() does.
WorkspaceSyncRevision WorkspaceSyncRevision::make(const QUuid &id, const QUuid &replica, const WorkspaceSyncKey &key, WorkspaceSyncClock clock,
                                                  std::optional<WorkspaceSyncValue> value, std::optional<QUuid> actor)
{
    WorkspaceSyncRevision revision;
    revision.id = id;
    revision.replica = replica;
    revision.actor = actor;
    revision.key = key;
    revision.clock = std::move(clock);
    revision.value = std::move(value);
    return revision;
}

WorkspaceSyncRevision WorkspaceSyncRevision::after(const QUuid &replica, const WorkspaceSyncKey &key, std::optional<WorkspaceSyncValue> value,
                                                   const QList<WorkspaceSyncRevision> &tips)
{
    WorkspaceSyncClock clock;
    // Merging the tips makes the result supersede each of them. Tips {A:2, B:1} and {A:1, B:3}
    // merge to {A:2, B:3}, and a write by actor A then gives {A:3, B:3}. With no tips the clock
    // starts empty and the first write counts 1.
    for (const WorkspaceSyncRevision &tip : tips) mergeClock(clock, tip.clock);
    const QUuid actor = actorFor(replica, key);
    // operator[] adds a zero entry for an actor that has not written yet. The reference points
    // into the clock, so it must not be used once the clock has been moved below.
    quint64 &count = clock[actor];
    // Incrementing the top value would wrap to 0, and the new revision would no longer supersede
    // its tips.
    if (count == std::numeric_limits<quint64>::max()) failRevision("The workspace revision limit was reached.");
    ++count;
    WorkspaceSyncRevision revision = make(QUuid::createUuid(), replica, key, std::move(clock), std::move(value), actor);
    // Valid tips do not guarantee a valid result: the merged clock may exceed the entry limit, or
    // the new value may fail its content check.
    revision.validate();
    return revision;
}

QUuid WorkspaceSyncRevision::actorFor(const QUuid &replica, const WorkspaceSyncKey &key)
{
    // Keys without a project use the replica id itself. For the others, one replica has a
    // different actor in each project but the same actor for all keys within a project.
    if (!key.project) return replica;
    const QByteArray text = (contentIdText(*key.project) + QLatin1Char(':') + contentIdText(replica)).toUtf8();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()), digest);
    // fromRfc4122 needs exactly 16 bytes and returns a null id for any other length, so only the
    // first half of the 32-byte digest is passed.
    return QUuid::fromRfc4122(QByteArrayView(reinterpret_cast<const char *>(digest), 16));
}

QString WorkspaceSyncRevision::recordName() const
{
    const QByteArray text = key.identifier().toUtf8();
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()), digest);
    // The name is 64 hex digits, a dot and the replica. Neither the revision's id nor its clock
    // takes part, so a later revision of the same key by the same replica has the same name.
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), SHA256_DIGEST_LENGTH).toHex()) + QLatin1Char('.')
           + contentIdText(replica);
}

void mergeClock(WorkspaceSyncClock &into, const WorkspaceSyncClock &other)
{
    for (auto entry = other.cbegin(); entry != other.cend(); ++entry) {
        // An actor not yet in the target is added with 0, so the maximum takes over the other
        // clock's count.
        quint64 &count = into[entry.key()];
        count = std::max(count, entry.value());
    }
}

// An actor absent from a clock counts as 0. The first loop requires a to have seen everything in
// b, the second that it has seen something more. {A:2, B:1} dominates {A:1, B:1}; equal clocks do
// not dominate each other; {A:2} and {B:1} are concurrent, as neither dominates.
bool clockDominates(const WorkspaceSyncClock &a, const WorkspaceSyncClock &b)
{
    for (auto entry = b.cbegin(); entry != b.cend(); ++entry)
        if (a.value(entry.key(), 0) < entry.value()) return false;
    for (auto entry = a.cbegin(); entry != a.cend(); ++entry)
        if (entry.value() > b.value(entry.key(), 0)) return true;
    return false;
}

bool WorkspaceSyncRevision::dominates(const WorkspaceSyncRevision &other) const { return clockDominates(clock, other.clock); }

void WorkspaceSyncRevision::validate() const
{
    const auto actorEntry = clock.constFind(clockActor());
    // The end test must precede reading the actor's entry. Zero counts are refused because absence
    // already means 0: {A:1, B:0} and {A:1} would be unequal as clocks, yet neither would dominate
    // the other.
    if (version != currentVersion || clock.isEmpty() || clock.size() > maximumClockEntries || actorEntry == clock.cend() || actorEntry.value() == 0
        || std::any_of(clock.cbegin(), clock.cend(), [](quint64 count) { return count == 0; }))
        failRevision(invalidRecordText);
    // Measures the encoded JSON of the whole revision, clock and key included; exactly
    // maximumBytes is still accepted.
    if (syncJsonLength(*this) > maximumBytes) failRevision(invalidRecordText);
    const bool hasProject = key.project.has_value();
    const bool hasItem = key.item.has_value();
    switch (key.kind) {
    case WorkspaceSyncKey::Kind::note:
    case WorkspaceSyncKey::Kind::list:
        if (!hasProject || !hasItem) failRevision("Invalid shared content identity.");
        break;
    case WorkspaceSyncKey::Kind::fontSize:
    case WorkspaceSyncKey::Kind::wrapConsole:
        if (hasProject || hasItem) failRevision("Invalid shared preference identity.");
        break;
    default:
        // The remaining kinds belong to a project as a whole, so they need a project and must not
        // name an item. A new kind added to the enum would fall under this rule unless given its
        // own case.
        if (!hasProject || hasItem) failRevision("Invalid shared project identity.");
        break;
    }
    // A deletion has no content to check, but its clock, size and key have been checked above like
    // those of any other revision.
    if (value) validateContent(*this);
}

void WorkspaceSyncRegister::insert(const WorkspaceSyncRevision &revision)
{
    revision.validate();
    // Identity is settled before causal order: the same revision arriving again is ignored, while
    // a known id with different contents is an error even if its clock would supersede the tip.
    for (const WorkspaceSyncRevision &tip : std::as_const(tips)) {
        if (tip.id != revision.id) continue;
        if (tip == revision) return;
        failRevision("A shared revision changed without a new identifier.");
    }
    // A revision that a tip already supersedes is dropped silently, so late arrivals are harmless.
    for (const WorkspaceSyncRevision &tip : std::as_const(tips))
        if (tip.dominates(revision)) return;
    // Equal clocks do not dominate each other, so without this test two different writes claiming
    // the same version would both stay as if concurrent.
    for (const WorkspaceSyncRevision &tip : std::as_const(tips))
        if (tip.clock == revision.clock) failRevision("Two shared revisions have the same causal version.");
    // The register changes only from here on, after the checks that throw. With tips {A:1} and
    // {B:1}, inserting {A:2} replaces the first and keeps the second; {A:1, B:1} replaces both.
    tips.removeIf([&revision](const WorkspaceSyncRevision &tip) { return revision.dominates(tip); });
    tips.append(revision);
    sortTips(tips);
}

void WorkspaceSyncRegister::insertUnchecked(const WorkspaceSyncRevision &revision)
{
    // Compares whole revisions rather than ids. Unlike insert(), different revisions with the same
    // id or equal clocks can therefore end up side by side as tips.
    for (const WorkspaceSyncRevision &tip : std::as_const(tips))
        if (tip == revision || tip.dominates(revision)) return;
    tips.removeIf([&revision](const WorkspaceSyncRevision &tip) { return revision.dominates(tip); });
    tips.append(revision);
    sortTips(tips);
}

void appendSyncJson(std::string &out, const WorkspaceSyncClock &clock)
{
    syncjson::appendFlatMap(out, clock, syncjson::appendUuid, syncjson::appendCount);
}

void appendSyncJson(std::string &out, const WorkspaceSyncRevision &revision)
{
    syncjson::ObjectWriter object(out);
    object.integer("version", revision.version);
    object.uuid("id", revision.id);
    object.uuid("replica", revision.replica);
    // An absent actor is left out rather than written as the replica, so that it is still absent
    // after decoding and the revision compares equal to the one encoded.
    if (revision.actor) object.uuid("actor", *revision.actor);
    appendSyncJson(object.key("key"), revision.key);
    appendSyncJson(object.key("clock"), revision.clock);
    // Leaving out "value" is what marks a deletion in the JSON; the reader turns its absence back
    // into an empty optional.
    if (revision.value) appendSyncJson(object.key("value"), *revision.value);
}

void appendSyncJson(std::string &out, const WorkspaceSyncRegister &reg)
{
    syncjson::ObjectWriter object(out);
    std::string &tips = object.key("tips");
    tips.push_back('[');
    for (qsizetype i = 0; i < reg.tips.size(); ++i) {
        if (i) tips.push_back(',');
        appendSyncJson(tips, reg.tips[i]);
    }
    tips.push_back(']');
}

void appendSyncJson(std::string &out, const WorkspaceSyncValues &values)
{
    syncjson::appendFlatMap(
        out, values, [](std::string &into, const WorkspaceSyncKey &key) { appendSyncJson(into, key); },
        [](std::string &into, const WorkspaceSyncValue &value) { appendSyncJson(into, value); });
}

void appendSyncJson(std::string &out, const WorkspaceSyncSnapshot &snapshot)
{
    syncjson::ObjectWriter object(out);
    appendSyncJson(object.key("values"), snapshot.values);
    std::string &projects = object.key("connectedProjects");
    projects.push_back('[');
    // A set has no index to test, so a flag places the commas. The ids follow the set's
    // unspecified iteration order, so equal snapshots may produce different text.
    bool first = true;
    for (const QUuid &id : snapshot.connectedProjects) {
        if (!first) projects.push_back(',');
        first = false;
        syncjson::appendUuid(projects, id);
    }
    projects.push_back(']');
}

WorkspaceSyncClock workspaceSyncClockFromJson(const nlohmann::json &json)
{
    return syncjson::flatMap<WorkspaceSyncClock>(json, syncjson::uuid, syncjson::count);
}

WorkspaceSyncRevision workspaceSyncRevisionFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    WorkspaceSyncRevision revision;
    // The version is only read here; one other than currentVersion still decodes and is refused by
    // validate().
    revision.version = integer(required(json, "version"));
    revision.id = uuid(required(json, "id"));
    revision.replica = uuid(required(json, "replica"));
    if (const Json *actor = optional(json, "actor")) revision.actor = uuid(*actor);
    revision.key = workspaceSyncKeyFromJson(required(json, "key"));
    revision.clock = workspaceSyncClockFromJson(required(json, "clock"));
    if (const Json *value = optional(json, "value")) revision.value = workspaceSyncValueFromJson(*value);
    return revision;
}

WorkspaceSyncRegister workspaceSyncRegisterFromJson(const nlohmann::json &json)
{
    WorkspaceSyncRegister reg;
    const nlohmann::json &tips = syncjson::array(syncjson::required(json, "tips"));
    reg.tips.reserve(qsizetype(tips.size()));
    // Tips are appended in the order of the array, without going through insert(), so no sorting,
    // validation or removal of superseded tips takes place.
    for (const nlohmann::json &tip : tips) reg.tips.append(workspaceSyncRevisionFromJson(tip));
    return reg;
}

WorkspaceSyncValues workspaceSyncValuesFromJson(const nlohmann::json &json)
{
    return syncjson::flatMap<WorkspaceSyncValues>(json, workspaceSyncKeyFromJson, workspaceSyncValueFromJson);
}

WorkspaceSyncSnapshot workspaceSyncSnapshotFromJson(const nlohmann::json &json)
{
    using namespace syncjson;
    WorkspaceSyncSnapshot snapshot;
    snapshot.values = workspaceSyncValuesFromJson(required(json, "values"));
    // Repeated ids collapse into one, since they go into a set.
    for (const Json &id : array(required(json, "connectedProjects"))) snapshot.connectedProjects.insert(uuid(id));
    return snapshot;
}

WorkspaceSyncRevision decodeWorkspaceSyncRevision(const QByteArray &bytes)
{
    return workspaceSyncRevisionFromJson(syncjson::parse(bytes));
}

} // namespace orvane
