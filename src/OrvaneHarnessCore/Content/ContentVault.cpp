/*
 * Creates the vault's values with fresh ids and the current time, converts dates and id texts, and
 * checks the structure of a whole vault. validate() goes from the version to the projects and then
 * into each project's notes, lists and tasks, and throws the same invalidData error at the first
 * broken rule. It changes nothing.
 */
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include "OrvaneHarnessCore/Content/ContentVaultError.h"

#include <QtCore/QHash>

#include <chrono>
#include <cstring>
#include <vector>

namespace orvane {

namespace {

// Seconds from 1970-01-01 to 2001-01-01.
constexpr double secondsFrom1970To2001 = 978307200.0;

bool isIdTextDigit(QChar c)
{
    const char16_t u = c.unicode();
    return (u >= u'0' && u <= u'9') || (u >= u'a' && u <= u'f') || (u >= u'A' && u <= u'F');
}

} // namespace

ContentDate ContentDate::now()
{
    // Whole microseconds are counted first and divided as a double, so the fraction of a second is
    // kept.
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch());
    return {double(since.count()) / 1e6 - secondsFrom1970To2001};
}

// 978307200500 milliseconds become 978307200.5 seconds and then 0.5, half a second into 2001.
// Moments before 2001 are negative.
ContentDate ContentDate::fromMSecsSinceEpoch(qint64 milliseconds) { return {double(milliseconds) / 1e3 - secondsFrom1970To2001}; }

QString contentIdText(const QUuid &id) { return id.toString(QUuid::WithoutBraces).toUpper(); }

std::optional<QUuid> contentIdFromText(QStringView text)
{
    // Checked first so that the dash positions exist. It also refuses the form with braces, which
    // has 38 characters and which QUuid::fromString would accept.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        // At the four dash positions only "-" passes, elsewhere only a hexadecimal digit, so a
        // dash out of place is refused as well.
        if (dash ? text.at(i) != QLatin1Char('-') : !isIdTextDigit(text.at(i))) return std::nullopt;
    }
    return QUuid::fromString(text);
}

// Fixed-width upper-case hexadecimal compares like the numbers it spells, group after group.
std::strong_ordering compareIdText(const QUuid &a, const QUuid &b)
{
    if (a.data1 != b.data1) return a.data1 <=> b.data1;
    if (a.data2 != b.data2) return a.data2 <=> b.data2;
    if (a.data3 != b.data3) return a.data3 <=> b.data3;
    // memcmp compares the bytes as unsigned values, which is the order of their two-digit
    // hexadecimal texts.
    const int bytes = std::memcmp(a.data4, b.data4, sizeof a.data4);
    return bytes <=> 0;
}

ProjectTask ProjectTask::make(QString text, std::optional<QUuid> parentID, qint64 position)
{
    ProjectTask task;
    task.id = QUuid::createUuid();
    task.parentID = parentID;
    task.position = position;
    task.text = std::move(text);
    task.modified = ContentDate::now();
    return task;
}

// The id breaks ties, so two tasks at position 2 still sort the same way whatever order they are
// stored in. Tasks equal in both position and id precede each other in neither direction, as a
// sort requires.
bool ProjectTask::precedes(const ProjectTask &other) const
{
    if (position != other.position) return position < other.position;
    return compareIdText(id, other.id) < 0;
}

ProjectTaskList ProjectTaskList::make(QString title)
{
    ProjectTaskList list;
    list.id = QUuid::createUuid();
    list.title = std::move(title);
    list.modified = ContentDate::now();
    return list;
}

ProjectNote ProjectNote::make(QString title, QString body)
{
    ProjectNote note;
    note.id = QUuid::createUuid();
    note.title = std::move(title);
    note.body = std::move(body);
    note.modified = ContentDate::now();
    return note;
}

ProjectContent ProjectContent::make(const QUuid &catalogID, QString name, QString path)
{
    ProjectContent content;
    content.id = QUuid::createUuid();
    content.catalogID = catalogID;
    content.name = std::move(name);
    content.path = std::move(path);
    content.modified = ContentDate::now();
    return content;
}

namespace {

[[noreturn]] void failVaultValidation() { throw ContentVaultError::invalidData(); }

// The set drops repeated ids, so the sizes differ when there is a duplicate: ids A, B, A give a
// set of 2 for 3 items. The key function selects which id is compared.
template <typename Items, typename Key>
void requireUniqueContentIDs(const Items &items, Key key)
{
    QSet<QUuid> seen;
    seen.reserve(items.size());
    for (const auto &item : items) seen.insert(key(item));
    if (seen.size() != items.size()) failVaultValidation();
}

// Every parent chain of the list names tasks of the list and ends at the top level. Each task is walked
// once: a walk stops at a task already known to reach the top level, and meeting a task of the walk
// under way again is a loop.
void validateTaskParentChains(const ProjectTaskList &list)
{
    const qsizetype count = list.tasks.size();
    QHash<QUuid, qsizetype> indexOf;
    indexOf.reserve(count);
    // Inserting an id again replaces its entry instead of adding one, so a duplicate shows up as a
    // smaller size below.
    for (qsizetype i = 0; i < count; ++i) indexOf.insert(list.tasks.at(i).id, i);
    if (indexOf.size() != count) failVaultValidation();

    enum : unsigned char { unknown, walking, reachesTop };
    std::vector<unsigned char> state(size_t(count), unknown);
    std::vector<qsizetype> walk;
    // With C under B, B under A and A at the top, stored in that order, the walk from C visits all
    // three and marks them, and the starts at B and A are skipped. The loop is iterative, so a
    // deep outline does not use up the call stack.
    for (qsizetype start = 0; start < count; ++start) {
        if (state[size_t(start)] != unknown) continue;
        walk.clear();
        qsizetype current = start;
        for (;;) {
            state[size_t(current)] = walking;
            walk.push_back(current);
            const std::optional<QUuid> &parent = list.tasks.at(current).parentID;
            if (!parent) break;
            const auto found = indexOf.constFind(*parent);
            // Deleted tasks are in the index too, so a parent that is only softly deleted still
            // counts as present.
            if (found == indexOf.cend()) failVaultValidation();
            current = *found;
            // Catches a loop before the task is marked again. If A and B name each other, the walk
            // goes A, B and meets A still walking; a task that is its own parent is caught on its
            // first step.
            if (state[size_t(current)] == walking) failVaultValidation();
            if (state[size_t(current)] == reachesTop) break;
        }
        // Runs only after the walk ended at the top level or at a task known to reach it, so the
        // mark is true for each task on the walk.
        for (const qsizetype index : walk) state[size_t(index)] = reachesTop;
    }
}

} // namespace

void ProjectContentVault::validate() const
{
    // Comes first, so a vault of another version is refused before its contents are examined.
    if (version != currentVersion) failVaultValidation();
    requireUniqueContentIDs(projects, [](const ProjectContent &project) { return project.id; });
    // Two projects with different ids must not share a catalog id either, so a catalog project has
    // at most one content entry.
    requireUniqueContentIDs(projects, [](const ProjectContent &project) { return project.catalogID; });
    for (const ProjectContent &project : projects) {
        // Note ids are compared within one project only; two projects may hold the same note id.
        // Softly deleted notes count as well.
        requireUniqueContentIDs(project.notes, [](const ProjectNote &note) { return note.id; });
        requireUniqueContentIDs(project.lists, [](const ProjectTaskList &list) { return list.id; });
        for (const ProjectTaskList &list : project.lists) validateTaskParentChains(list);
    }
}

QString OutlineImport::tooLargeText() { return QStringLiteral("The text is larger than 1 MB. Import a shorter outline."); }

// The number is written out in the text, so a change of maximumTasks needs a change here too.
QString OutlineImport::tooManyTasksText() { return QStringLiteral("The text has more than 10,000 tasks. Import a shorter outline."); }

} // namespace orvane
