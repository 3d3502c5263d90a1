#include "OrvaneHarnessCore/Cloud/FolderCloudServer.h"

#include "OrvaneHarnessCore/Cloud/CloudNotifications.h"
#include "OrvaneHarnessCore/Cloud/SyncEngine.h"
#include "OrvaneHarnessCore/Content/ContentVaultError.h"
#include "OrvaneHarnessCore/Content/SealedEnvelope.h"
#include "Platform/FileOperations.h"

#include <QtCore/QDateTime>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QSysInfo>
#include <QtCore/QUuid>

#include <nlohmann/json.hpp>
#include <openssl/sha.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <thread>
#include <vector>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvane::cloud {

namespace {

using FolderJson = nlohmann::json;

constexpr const char *folderLabelPrefix = "Orvane.WorkspaceCloud/";
// The second form: a list the first wrote is read no more, so every file is read once again, this
// computer's own among them, which it now compares with what it saved.
constexpr const char *seenHeader = "orvane-folder-seen 2 ";
constexpr const char *tokenPrefix = "seen:";
// A file whose change time is this close to the scan that read it is read again next time: file times
// are coarser than the clock.
constexpr qint64 timeMarginNanoseconds = 2'000'000'000;

QString accountPath(const QString &folder) { return folder + QStringLiteral("/account.json"); }
QString zonePath(const QString &folder, const QString &zone) { return folder + QStringLiteral("/zones/") + zone; }

CloudError userFacingError(CloudErrorCode code, QString text)
{
    CloudError error(code, std::move(text));
    error.userFacing = true;
    return error;
}

// The folder this computer may only read (a read-only share, another user's folder): what it holds still
// arrives; what this computer writes waits in its journal.
CloudError cannotWriteError(const QString &folder)
{
    return userFacingError(CloudErrorCode::serverRejectedRequest,
                           QStringLiteral("The sync folder cannot be written: %1. Changes from other computers still arrive; this computer's "
                                          "changes wait here.")
                               .arg(folder));
}

// The folder names no account this computer has the key of, and nothing says who could show it.
CloudError noKeyError() { return userFacingError(CloudErrorCode::permissionFailure, FolderCloudServer::missingKeyText({}, {})); }

// "Loft", "Loft and Den", "Loft, Den and Attic" (with `last` between the last two).
QString namesText(QStringList names, const QString &last)
{
    if (names.size() <= 1) return names.value(0);
    const QString final = names.takeLast();
    return names.join(QStringLiteral(", ")) + last + final;
}

bool isPermissionError(const platform::FileError &error)
{
    return error.errorNumber() == EACCES || error.errorNumber() == EPERM || error.errorNumber() == EROFS;
}

CloudError missingFolderError(const QString &folder)
{
    return userFacingError(CloudErrorCode::accountTemporarilyUnavailable, QStringLiteral("The sync folder is missing: %1").arg(folder));
}

// The zone name comes from our own code, but it still becomes a path.
void checkZoneName(const QString &zone)
{
    static const QRegularExpression shape(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
    if (!shape.match(zone).hasMatch() || zone.contains(QStringLiteral("..")))
        throw CloudError(CloudErrorCode::invalidArguments, QStringLiteral("Invalid zone name"));
}

bool isFolder(const QString &path)
{
    struct stat status {};
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 && S_ISDIR(status.st_mode);
}

// A regular file's bytes, never through a link: all of them when there are at most `limit`, or with `head`
// the first `limit` (fewer in a shorter file); nothing otherwise.
std::optional<QByteArray> readRegular(const QString &path, qint64 limit, bool head)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    struct stat status {};
    std::optional<QByteArray> result;
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && (head || status.st_size <= limit)) {
        QByteArray bytes(static_cast<qsizetype>(std::min<qint64>(limit, status.st_size)), Qt::Uninitialized);
        qsizetype done = 0;
        bool failed = false;
        while (done < bytes.size()) {
            const ssize_t n = ::read(fd, bytes.data() + done, static_cast<size_t>(bytes.size() - done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                failed = !head;
                break;
            }
            done += n;
        }
        bytes.truncate(done);
        if (!failed) result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

std::optional<QByteArray> readRegularFile(const QString &path, qint64 limit) { return readRegular(path, limit, false); }
std::optional<QByteArray> readRegularFileHead(const QString &path, qint64 length) { return readRegular(path, length, true); }

bool isAccountName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^_[0-9a-f]{32}$"));
    return shape.match(name).hasMatch();
}

// The files that name accounts of the folder. Each account has a file of its own,
// "accounts/<account>.json", which only computers of that account write, so a file-sync tool that keeps
// one of two versions of a path never drops an account. "account.json" (and a tool's clash copies of it)
// is how earlier versions named the folder's account: still read, never written for a new account.
QStringList directoryEntries(const QString &folder);

QString accountsPath(const QString &folder) { return folder + QStringLiteral("/accounts"); }
QString ownAccountPath(const QString &folder, const QString &name) { return accountsPath(folder) + QLatin1Char('/') + name + QStringLiteral(".json"); }

struct AccountFile {
    QString file; // within the folder
    QString name;
    qint64 created = 0;
    QString computer;
    QByteArray bytes;
    bool legacy = false; // "account.json" or a copy of it
    bool main = false;   // "account.json", or the account's own "accounts/<account>.json"
    // An own file that says its account is one an earlier version's "account.json" names: where it
    // arrives before that file, it still ranks the account as that file does.
    bool earlier = false;
    // The folder's workspace is settled on the account (see FolderAccountInfo::joined).
    bool joined = false;
};

bool isLegacyAccountFileName(const QString &fileName)
{
    static const QRegularExpression clash(
        QStringLiteral("^account(?:\\.sync-conflict-[0-9A-Za-z-]+| \\([^/]*conflicted copy[^/]*\\))\\.json$"));
    return fileName == QLatin1String("account.json") || clash.match(fileName).hasMatch();
}

// "<account>.json" in "accounts", or a file-sync tool's clash copy of it.
bool isOwnAccountFileName(const QString &fileName)
{
    static const QRegularExpression shape(
        QStringLiteral("^_[0-9a-f]{32}(?:\\.sync-conflict-[0-9A-Za-z-]+| \\([^/]*conflicted copy[^/]*\\))?\\.json$"));
    return shape.match(fileName).hasMatch();
}

std::optional<AccountFile> readAccountFile(const QString &folder, const QString &file)
{
    const auto bytes = readRegularFile(folder + QLatin1Char('/') + file, 64 * 1024);
    if (!bytes) return std::nullopt;
    const FolderJson json = FolderJson::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("userRecordName") || !json["userRecordName"].is_string()) return std::nullopt;
    AccountFile account;
    account.file = file;
    account.name = QString::fromStdString(json["userRecordName"].get<std::string>());
    account.bytes = *bytes;
    if (!isAccountName(account.name)) return std::nullopt;
    const QString fileName = QFileInfo(file).fileName();
    account.legacy = !file.startsWith(QLatin1String("accounts/"));
    // A file of "accounts" names the account it is named after.
    if (!account.legacy && !fileName.startsWith(account.name)) return std::nullopt;
    account.main = account.legacy ? fileName == QLatin1String("account.json") : fileName == account.name + QStringLiteral(".json");
    if (json.contains("created")) {
        if (!json["created"].is_number_integer() || json["created"].get<qint64>() < 0) return std::nullopt;
        account.created = json["created"].get<qint64>();
    }
    if (json.contains("computer") && json["computer"].is_string()) account.computer = QString::fromStdString(json["computer"].get<std::string>());
    account.earlier = !account.legacy && json.contains("earlierVersion") && json["earlierVersion"].is_boolean() && json["earlierVersion"].get<bool>();
    account.joined = !account.legacy && json.contains("joined") && json["joined"].is_boolean() && json["joined"].get<bool>();
    return account;
}

// Every file of the folder that names an account and reads: the main files first.
QList<AccountFile> accountFiles(const QString &folder)
{
    QStringList names;
    for (const QString &name : directoryEntries(folder))
        if (isLegacyAccountFileName(name)) names << name;
    for (const QString &name : directoryEntries(accountsPath(folder)))
        if (isOwnAccountFileName(name)) names << QStringLiteral("accounts/") + name;
    QList<AccountFile> files;
    for (const QString &name : std::as_const(names))
        if (auto file = readAccountFile(folder, name)) files << std::move(*file);
    std::sort(files.begin(), files.end(), [](const AccountFile &a, const AccountFile &b) {
        if (a.main != b.main) return a.main;
        if (a.legacy != b.legacy) return !a.legacy;
        return a.file < b.file;
    });
    return files;
}

// One account as all its files tell it.
struct FolderAccountInfo {
    QString name;
    // When and where it was made, as its maker wrote it (written again with its file, never compared).
    qint64 created = 0;
    QString computer;
    // Named by an earlier version's file: those versions read no other, so it is the account they use.
    bool legacy = false;
    // The latest time its earlier version's files say, as those versions compare accounts.
    qint64 legacyCreated = 0;
    // The folder's workspace is settled on it: a computer moved to it from a workspace of its own, or went
    // on with it because another account's computers all left.
    bool joined = false;
    // The computers that use it in the folder (see membersOf()), those that have not left, and the names
    // of these (this computer's own left out) as they gave them. Counted only where it decides something.
    int members = 0;
    int live = 0;
    QStringList liveComputers;
    // Every computer of it left the folder: nobody can show its key any more. Earlier versions say
    // nothing of leaving, so an account they name is never taken for one.
    bool departed() const { return !legacy && members > 0 && live == 0; }
};

QMap<QString, FolderAccountInfo> accountsOf(const QList<AccountFile> &files)
{
    QMap<QString, FolderAccountInfo> accounts;
    for (const AccountFile &file : files) {
        const bool known = accounts.contains(file.name);
        FolderAccountInfo &account = accounts[file.name];
        if (!known) {
            account.name = file.name;
            account.created = file.created;
        }
        if (account.computer.isEmpty()) account.computer = file.computer;
        if (account.created == 0) account.created = file.created;
        account.joined = account.joined || file.joined;
        if (file.legacy || file.earlier) {
            account.legacyCreated = account.legacy ? std::max(account.legacyCreated, file.created) : file.created;
            account.legacy = true;
        }
    }
    return accounts;
}

// Whether `a` is the folder's account rather than `b`, from what every copy of the folder shows alike once
// the same files are there: an account some computer still uses comes before one whose every computer left
// (nobody could show its key); then an account an earlier version's file names (computers of those versions
// read no other file, and no file of this version names an account there), of two such the one those
// versions take (the older by that file, then the smaller name); then a settled workspace's account (one a
// computer moved to, or went on with when the other's computers left: a newcomer's account does not move
// it, nor does one whose computers come back); otherwise the smaller
// account name, which is fixed when the account is made. Nothing here depends on a clock of this version,
// on which computers run, or on the order in which the files arrived; an account is marked joined only
// while it is already the folder's, so the mark never changes what the folder's account is.
bool comesFirst(const FolderAccountInfo &a, const FolderAccountInfo &b)
{
    if (a.departed() != b.departed()) return !a.departed();
    if (a.legacy != b.legacy) return a.legacy;
    if (a.legacy && a.legacyCreated != b.legacyCreated) return a.legacyCreated < b.legacyCreated;
    if (a.joined != b.joined) return a.joined;
    return a.name < b.name;
}

// The folder's account, the same on every computer that sees the same accounts: it is never undecided,
// and an account that arrives or goes later never takes the place of the one that stays ahead of it.
std::optional<QString> decidedAccount(const QMap<QString, FolderAccountInfo> &accounts)
{
    const auto first = std::min_element(accounts.cbegin(), accounts.cend(), comesFirst);
    if (first == accounts.cend()) return std::nullopt;
    return first->name;
}

bool isWriterName(const QString &name);

QString computersPath(const QString &folder) { return folder + QStringLiteral("/computers"); }
QString computerPath(const QString &folder, const QString &writer) { return computersPath(folder) + QLatin1Char('/') + writer + QStringLiteral(".json"); }

// A computer stopping using the folder leaves this in its record folders that still hold records: they
// stay for the computers that read them, and no longer count as the account being in use.
constexpr const char *leftMarkName = "left";

// The account a record file was sealed under, from the head of the file: the writer puts "account" first.
std::optional<QString> accountOfFile(const QString &path)
{
    const auto bytes = readRegularFileHead(path, 64);
    if (!bytes) return std::nullopt;
    static const QRegularExpression head(QStringLiteral("^\\{\"account\":\"(_[0-9a-f]{32})\""));
    const QRegularExpressionMatch match = head.match(QString::fromLatin1(*bytes));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1);
}

// What one computer says of itself in "computers/<writer>.json".
struct ComputerFile {
    QString computer;
    QString account;
    bool left = false;
};

std::optional<ComputerFile> readComputerFile(const QString &folder, const QString &writer)
{
    const auto bytes = readRegularFile(computerPath(folder, writer), 64 * 1024);
    if (!bytes) return std::nullopt;
    const FolderJson json = FolderJson::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("account") || !json["account"].is_string()) return std::nullopt;
    ComputerFile file;
    file.account = QString::fromStdString(json["account"].get<std::string>());
    if (!isAccountName(file.account)) return std::nullopt;
    if (json.contains("computer") && json["computer"].is_string()) file.computer = QString::fromStdString(json["computer"].get<std::string>());
    file.left = json.contains("left") && json["left"].is_boolean() && json["left"].get<bool>();
    return file;
}

QByteArray computerFileBytes(const ComputerFile &file)
{
    FolderJson json{{"account", file.account.toStdString()}};
    if (!file.computer.isEmpty()) json["computer"] = file.computer.toStdString();
    if (file.left) json["left"] = true;
    return QByteArray::fromStdString(json.dump());
}

// Writes this computer's own file of "computers" when it says something else.
void writeComputerFile(const QString &folder, const QString &writer, const ComputerFile &file)
{
    if (writer.isEmpty()) return;
    const QByteArray bytes = computerFileBytes(file);
    if (readRegularFile(computerPath(folder, writer), 64 * 1024) == bytes) return;
    platform::createDirectories(computersPath(folder), 0700);
    platform::atomicReplace(computerPath(folder, writer), bytes, 0600);
}

// One computer using an account of the folder.
struct FolderMember {
    QString writer;
    QString computer;
    QString account;
    bool left = false;
};

// Every computer of the folder with the account it uses: as its file of "computers" says, or, for one of an
// earlier build that wrote none, every account its records are sealed under; it left when it says so, or
// when a record folder of it holds the mark.
QList<FolderMember> membersOf(const QString &folder)
{
    QHash<QString, ComputerFile> described;
    for (const QString &name : directoryEntries(computersPath(folder)))
        if (name.endsWith(QLatin1String(".json")) && isWriterName(name.chopped(5)))
            if (auto file = readComputerFile(folder, name.chopped(5))) described.insert(name.chopped(5), std::move(*file));
    QSet<QString> marked;
    QHash<QString, QSet<QString>> sealed;
    const QString zones = folder + QStringLiteral("/zones");
    for (const QString &zone : directoryEntries(zones)) {
        const QString zoneFolder = zones + QLatin1Char('/') + zone;
        for (const QString &writer : directoryEntries(zoneFolder)) {
            if (!isWriterName(writer)) continue;
            const QString records = zoneFolder + QLatin1Char('/') + writer;
            const QStringList names = directoryEntries(records);
            if (names.contains(QLatin1String(leftMarkName))) marked.insert(writer);
            if (described.contains(writer)) continue;
            for (const QString &name : names)
                if (FolderCloudServer::recordNameOfFile(name))
                    if (const auto account = accountOfFile(records + QLatin1Char('/') + name)) sealed[writer].insert(*account);
        }
    }
    QList<FolderMember> members;
    for (auto it = described.cbegin(); it != described.cend(); ++it)
        members.append({it.key(), it.value().computer, it.value().account, it.value().left || marked.contains(it.key())});
    for (auto it = sealed.cbegin(); it != sealed.cend(); ++it)
        for (const QString &account : it.value()) members.append({it.key(), QString(), account, marked.contains(it.key())});
    std::sort(members.begin(), members.end(), [](const FolderMember &a, const FolderMember &b) {
        return std::tie(a.computer, a.writer, a.account) < std::tie(b.computer, b.writer, b.account);
    });
    return members;
}

// Counts the computers of each account (`own`: this computer's writer, named by none).
void countMembers(QMap<QString, FolderAccountInfo> &accounts, const QList<FolderMember> &members, const QString &own = QString())
{
    for (const FolderMember &member : members) {
        const auto found = accounts.find(member.account);
        if (found == accounts.end()) continue;
        ++found->members;
        if (member.left) continue;
        ++found->live;
        if (member.writer != own && !member.computer.isEmpty() && !found->liveComputers.contains(member.computer))
            found->liveComputers << member.computer;
    }
}

// The folder's accounts, with their computers counted where more than one could be the folder's.
QMap<QString, FolderAccountInfo> folderAccounts(const QString &folder, const QList<AccountFile> &files)
{
    QMap<QString, FolderAccountInfo> accounts = accountsOf(files);
    if (accounts.size() > 1) countMembers(accounts, membersOf(folder));
    return accounts;
}

// The folder's account as anyone reads it.
std::optional<QString> readUser(const QString &folder) { return decidedAccount(folderAccounts(folder, accountFiles(folder))); }

// The accounts this computer used in a folder (made there, joined, or moved to), kept in its local state:
// when the folder's account replaced one of them, the journal moves on from it even after its files went.
// "made-account" is what an earlier version kept of an account it made.
QString usedAccountsPath(const QString &localState) { return localState + QStringLiteral("/accounts"); }
QString madeAccountPath(const QString &localState) { return localState + QStringLiteral("/made-account"); }

std::optional<FolderJson> localJson(const QString &path, const QString &folder)
{
    const auto bytes = readRegularFile(path, 64 * 1024);
    if (!bytes) return std::nullopt;
    FolderJson json = FolderJson::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false);
    if (!json.is_object() || !json.contains("folder") || !json["folder"].is_string()) return std::nullopt;
    if (QString::fromStdString(json["folder"].get<std::string>()) != QDir::cleanPath(folder)) return std::nullopt;
    return json;
}

QStringList usedAccounts(const QString &localState, const QString &folder)
{
    QStringList used;
    if (localState.isEmpty()) return used;
    if (const auto json = localJson(usedAccountsPath(localState), folder); json && json->contains("used") && (*json)["used"].is_array())
        for (const FolderJson &name : (*json)["used"])
            if (name.is_string() && isAccountName(QString::fromStdString(name.get<std::string>()))) used << QString::fromStdString(name.get<std::string>());
    if (const auto json = localJson(madeAccountPath(localState), folder); json && json->contains("account") && (*json)["account"].is_string()) {
        const QString made = QString::fromStdString((*json)["account"].get<std::string>());
        if (isAccountName(made) && !used.contains(made)) used << made;
    }
    return used;
}

void rememberUsedAccount(const QString &localState, const QString &folder, const QString &account)
{
    if (localState.isEmpty()) return;
    QStringList used = usedAccounts(localState, folder);
    if (used.contains(account)) return;
    used << account;
    FolderJson names = FolderJson::array();
    for (const QString &name : std::as_const(used)) names.push_back(name.toStdString());
    platform::createDirectories(localState, 0700);
    platform::atomicReplace(usedAccountsPath(localState), QByteArray::fromStdString(FolderJson{{"folder", QDir::cleanPath(folder).toStdString()}, {"used", names}}.dump()),
                            0600);
}

bool holdsKey(const platform::SecretStore &secrets, const QString &account)
{
    const platform::SecretRead key = secrets.read(FolderCloudServer::keyService(), account);
    return key.status == platform::SecretStatus::success && key.data;
}

QString leftPath(const QString &localState);
QString madeWriterOf(const QString &localState);
void useAgain(const QString &folder, const platform::SecretStore &secrets, const QString &writer, const QStringList &used, const QString &computer,
              qint64 now);

QByteArray ownAccountBytes(const QString &name, qint64 created, const QString &computer, bool earlier = false, bool joined = false)
{
    FolderJson json{{"userRecordName", name.toStdString()}};
    if (created > 0) json["created"] = created;
    if (!computer.isEmpty()) json["computer"] = computer.toStdString();
    if (earlier) json["earlierVersion"] = true;
    if (joined) json["joined"] = true;
    return QByteArray::fromStdString(json.dump());
}

void storeKey(const platform::SecretStore &secrets, const QString &name, const QByteArray &key)
{
    const int status = secrets.write(FolderCloudServer::keyService(), name, key, QStringLiteral("Orvane sync folder key"));
    if (status != platform::SecretStatus::success)
        throw userFacingError(CloudErrorCode::notAuthenticated, QStringLiteral("Cannot store the sync folder key (%1).").arg(status));
}

// Writes the account's own file when it has none, with what its other files say of it: the choice of the
// folder's account reads the same from it as from them. Every computer of the account that writes it
// writes the same bytes from the same files.
void writeOwnAccountFile(const QString &folder, const FolderAccountInfo &info)
{
    const QString path = ownAccountPath(folder, info.name);
    if (QFileInfo::exists(path)) {
        const auto own = readAccountFile(folder, QStringLiteral("accounts/") + info.name + QStringLiteral(".json"));
        if (!own) return;
        // One an earlier build wrote for an earlier version's account says so from now on, and one of an
        // account a computer moved to says that.
        if ((!info.legacy || own->earlier) && (!info.joined || own->joined)) return;
    }
    platform::createDirectories(accountsPath(folder), 0700);
    platform::atomicReplace(path, ownAccountBytes(info.name, info.legacy ? info.legacyCreated : info.created, info.computer, info.legacy, info.joined),
                            0600);
}

// The account a record file says it was sealed under; none in files of earlier versions.
std::optional<QString> recordAccount(const FolderJson &json)
{
    if (!json.is_object() || !json.contains("account") || !json["account"].is_string()) return std::nullopt;
    return QString::fromStdString(json["account"].get<std::string>());
}

qint64 clockNow(const FolderCloudServer::Clock &clock) { return clock ? clock() : QDateTime::currentMSecsSinceEpoch(); }

std::string fieldLabel(const QString &recordName, const QString &field)
{
    return std::string(folderLabelPrefix) + recordName.toStdString() + "/" + field.toStdString();
}

qint64 timeNanoseconds(const struct timespec &time) { return qint64(time.tv_sec) * 1'000'000'000 + time.tv_nsec; }

qint64 nowNanoseconds()
{
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return timeNanoseconds(now);
}

// What a file was when it was read. The inode alone is not enough (a replaced file's number is given
// again); its change time cannot be set from outside.
struct FileIdentity {
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0;
    qint64 changed = 0;
    bool operator==(const FileIdentity &) const = default;
};

FileIdentity fileIdentityOf(const struct stat &status)
{
    return {quint64(status.st_ino), qint64(status.st_size), timeNanoseconds(status.st_mtim), timeNanoseconds(status.st_ctim)};
}

QString contentTag(const QByteArray &bytes)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char *>(bytes.constData()), size_t(bytes.size()), digest);
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 16).toHex());
}

quint64 seenChecksum(const char *data, qsizetype size)
{
    quint64 hash = 14695981039346656037ull;
    for (qsizetype i = 0; i < size; ++i) hash = (hash ^ quint8(data[i])) * 1099511628211ull;
    return hash;
}

// How a file read: a record, a file that does not read as one, one of a newer version's format, or one
// sealed under another account of the folder.
enum class FileStatus { record, unreadable, newer, otherAccount };

QString statusName(FileStatus status)
{
    switch (status) {
    case FileStatus::record:
        return QStringLiteral("record");
    case FileStatus::unreadable:
        return QStringLiteral("unreadable");
    case FileStatus::newer:
        return QStringLiteral("newer");
    case FileStatus::otherAccount:
        return QStringLiteral("other");
    }
    return QString();
}

std::optional<FileStatus> statusOf(const QByteArray &name)
{
    if (name == "record") return FileStatus::record;
    if (name == "unreadable") return FileStatus::unreadable;
    if (name == "newer") return FileStatus::newer;
    if (name == "other") return FileStatus::otherAccount;
    return std::nullopt;
}

// The record format of a file's JSON: 1 for the first layout (no member), else the member.
qint64 formatOf(const FolderJson &json)
{
    if (!json.contains("format")) return 1;
    return json["format"].is_number_integer() ? json["format"].get<qint64>() : -1;
}

struct ReadFile {
    FileStatus status = FileStatus::unreadable;
    Record record;
};

// A record file's bytes as a record of the given name; sealed fields open under the key. A file that does
// not read whole (torn, empty, a field that does not authenticate, a member of the wrong type) is unreadable.
ReadFile parseRecordFile(const QByteArray &bytes, const QString &zone, const QString &name, const QByteArray &key,
                         const QString &account = QString())
{
    ReadFile read;
    read.record.recordType = QStringLiteral("WorkspaceRevision");
    read.record.recordID = RecordID{name, zone};
    const FolderJson json = FolderJson::parse(bytes.constBegin(), bytes.constEnd(), nullptr, false);
    if (!json.is_object()) return read;
    const qint64 format = formatOf(json);
    if (format > FolderCloudServer::recordFormat) {
        read.status = FileStatus::newer;
        return read;
    }
    if (format < 1) return read;
    if (const auto sealedUnder = recordAccount(json); sealedUnder && !account.isEmpty() && *sealedUnder != account) {
        read.status = FileStatus::otherAccount;
        return read;
    }
    if (json.contains("type")) {
        if (!json["type"].is_string()) return read;
        read.record.recordType = QString::fromStdString(json["type"].get<std::string>());
    }
    // The first layout's change tag; a file whose tag is not text is not whole.
    if (json.contains("tag") && !json["tag"].is_string()) return read;
    if (!json.contains("fields") || !json["fields"].is_object()) return read;
    for (const auto &[field, value] : json["fields"].items()) {
        if (!value.is_object() || value.size() != 1) return read;
        const std::string kind = value.begin().key();
        const FolderJson &sealedText = value.begin().value();
        if (!sealedText.is_string() || (kind != "bytes" && kind != "string")) return read;
        const QByteArray sealed = QByteArray::fromBase64(QByteArray::fromStdString(sealedText.get<std::string>()));
        const QString fieldName = QString::fromStdString(field);
        try {
            const QByteArray plain = SealedEnvelope::read(sealed).openBox(key, fieldLabel(name, fieldName).c_str());
            if (kind == "bytes") read.record.encryptedValues[fieldName] = plain;
            else read.record.encryptedValues[fieldName] = QString::fromUtf8(plain);
        } catch (const std::exception &) {
            return read;
        }
    }
    read.status = FileStatus::record;
    return read;
}

bool isWriterName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return shape.match(name).hasMatch();
}

QStringList directoryEntries(const QString &folder)
{
    QStringList names;
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir) return names;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        if (name != QLatin1String(".") && name != QLatin1String("..")) names << name;
    }
    ::closedir(dir);
    return names;
}

// Every record file of a zone, as paths within it: the first layout's files, then each writer's.
QStringList recordFiles(const QString &zoneFolder)
{
    QStringList files;
    for (const QString &name : directoryEntries(zoneFolder)) {
        if (name.contains(QLatin1Char('\n'))) continue;
        if (isWriterName(name)) {
            for (const QString &inner : directoryEntries(zoneFolder + QLatin1Char('/') + name))
                if (!inner.contains(QLatin1Char('\n')) && FolderCloudServer::recordNameOfFile(inner)) files << name + QLatin1Char('/') + inner;
        } else if (FolderCloudServer::recordNameOfFile(name)) {
            files << name;
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

// What this computer read of the folder: by file path within the zone, its content tag, how it read and
// the file's identity then. Kept in files of the local state named by a generation, which the change token
// names, so a token the journal never recorded (the process died first) still finds what it stood for.
struct Seen {
    struct Entry {
        QString tag;
        FileStatus status = FileStatus::record;
        FileIdentity file;
        bool operator==(const Entry &) const = default;
    };
    qint64 writtenAt = 0;
    QHash<QString, Entry> entries;

    QByteArray serialized() const
    {
        QByteArray out = seenHeader + QByteArray::number(writtenAt) + '\n';
        out.reserve(out.size() + entries.size() * 180 + 40);
        for (auto it = entries.cbegin(); it != entries.cend(); ++it) {
            const Entry &entry = it.value();
            out += entry.tag.toLatin1() + ' ' + statusName(entry.status).toLatin1() + ' ' + QByteArray::number(entry.file.inode) + ' ' +
                   QByteArray::number(entry.file.size) + ' ' + QByteArray::number(entry.file.modified) + ' ' +
                   QByteArray::number(entry.file.changed) + ' ' + it.key().toUtf8() + '\n';
        }
        out += "end " + QByteArray::number(entries.size()) + ' ' + QByteArray::number(seenChecksum(out.constData(), out.size()), 16) + '\n';
        return out;
    }

    // Nothing unless every line reads and the count and checksum at the end agree.
    static std::optional<Seen> parse(const QByteArray &bytes)
    {
        if (!bytes.startsWith(seenHeader) || !bytes.endsWith('\n')) return std::nullopt;
        const qsizetype endLine = bytes.lastIndexOf("\nend ", bytes.size() - 2);
        if (endLine < 0) return std::nullopt;
        const QList<QByteArray> trailer = bytes.mid(endLine + 5).trimmed().split(' ');
        if (trailer.size() != 2) return std::nullopt;
        bool countRead = false, sumRead = false;
        const qsizetype count = trailer[0].toLongLong(&countRead);
        const quint64 sum = trailer[1].toULongLong(&sumRead, 16);
        if (!countRead || !sumRead || sum != seenChecksum(bytes.constData(), endLine + 1)) return std::nullopt;
        Seen seen;
        const QList<QByteArray> lines = bytes.left(endLine).split('\n');
        bool timeRead = false;
        seen.writtenAt = lines[0].mid(qsizetype(qstrlen(seenHeader))).toLongLong(&timeRead);
        if (!timeRead) return std::nullopt;
        seen.entries.reserve(lines.size());
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &line = lines[i];
            QList<QByteArray> parts;
            qsizetype from = 0;
            for (int field = 0; field < 6; ++field) {
                const qsizetype blank = line.indexOf(' ', from);
                if (blank < 0) return std::nullopt;
                parts << line.mid(from, blank - from);
                from = blank + 1;
            }
            const QString path = QString::fromUtf8(line.mid(from));
            bool ok[4] = {};
            const auto status = statusOf(parts[1]);
            Entry entry{QString::fromLatin1(parts[0]), status.value_or(FileStatus::unreadable),
                        {parts[2].toULongLong(&ok[0]), parts[3].toLongLong(&ok[1]), parts[4].toLongLong(&ok[2]), parts[5].toLongLong(&ok[3])}};
            if (!status || !std::all_of(std::begin(ok), std::end(ok), [](bool read) { return read; }) || path.isEmpty()) return std::nullopt;
            seen.entries.insert(path, entry);
        }
        if (seen.entries.size() != count) return std::nullopt;
        return seen;
    }
};

struct FolderCloudServer::LocalState {
    QString folder; // empty: in memory
    std::mutex mutex;
    std::optional<QString> writer;
    // This computer's own record files as its last write or removal of each left them, by path within the
    // zones folder: the file's number, none when removed. Under a lock of its own, which a save does not hold
    // while it writes.
    std::mutex ownMutex;
    QHash<QString, std::optional<quint64>> ownFiles;

    void noteOwnFile(const QString &path, const QString &absolute)
    {
        struct stat status {};
        const std::optional<quint64> inode =
            ::stat(QFile::encodeName(absolute).constData(), &status) == 0 ? std::optional<quint64>(quint64(status.st_ino)) : std::nullopt;
        const std::lock_guard guard(ownMutex);
        ownFiles.insert(path, inode);
    }
    // In memory: the generations by name. On disk: the last one read or written, kept parsed.
    QHash<QString, std::shared_ptr<const Seen>> generations;

    QString seenFolder() const { return folder + QStringLiteral("/seen"); }

    // Holds the local lock (processes of one data root) for one operation.
    std::optional<platform::FileLock> lock()
    {
        if (folder.isEmpty()) return std::nullopt;
        platform::createDirectories(folder, 0700);
        return platform::FileLock::lock(folder + QStringLiteral("/.lock"));
    }

    QString writerName()
    {
        if (writer) return *writer;
        if (folder.isEmpty()) {
            writer = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
            return *writer;
        }
        const QString path = folder + QStringLiteral("/writer");
        if (const auto bytes = readRegularFile(path, 64)) {
            const QString text = QString::fromLatin1(bytes->trimmed());
            if (isWriterName(text)) {
                writer = text;
                return text;
            }
        }
        const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        platform::createDirectories(folder, 0700);
        platform::atomicReplace(path, made.toLatin1(), 0600);
        writer = made;
        return made;
    }

    std::shared_ptr<const Seen> load(const std::optional<QString> &token)
    {
        if (!token || !token->startsWith(QLatin1String(tokenPrefix))) return nullptr;
        const QString generation = token->mid(qsizetype(qstrlen(tokenPrefix)));
        if (!isWriterName(generation)) return nullptr;
        if (const auto known = generations.constFind(generation); known != generations.cend()) return known.value();
        if (folder.isEmpty()) return nullptr;
        const auto bytes = readRegularFile(seenFolder() + QLatin1Char('/') + generation, 512 * 1024 * 1024);
        if (!bytes) return nullptr;
        auto parsed = Seen::parse(*bytes);
        if (!parsed) return nullptr;
        auto seen = std::make_shared<const Seen>(std::move(*parsed));
        generations.clear();
        generations.insert(generation, seen);
        return seen;
    }

    // Keeps a new generation; every other but the one the fetch began from goes.
    QString store(std::shared_ptr<const Seen> seen, const std::optional<QString> &from)
    {
        const QString generation = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
        const QString kept = from && from->startsWith(QLatin1String(tokenPrefix)) ? from->mid(qsizetype(qstrlen(tokenPrefix))) : QString();
        if (!folder.isEmpty()) {
            platform::createDirectories(seenFolder(), 0700);
            platform::atomicReplace(seenFolder() + QLatin1Char('/') + generation, seen->serialized(), 0600);
            for (const QString &name : directoryEntries(seenFolder()))
                if (name != generation && name != kept && isWriterName(name)) QFile::remove(seenFolder() + QLatin1Char('/') + name);
        }
        const auto previous = generations.constFind(kept);
        std::shared_ptr<const Seen> keptSeen = previous != generations.cend() ? previous.value() : nullptr;
        generations.clear();
        if (keptSeen && folder.isEmpty()) generations.insert(kept, keptSeen);
        generations.insert(generation, std::move(seen));
        return QLatin1String(tokenPrefix) + generation;
    }
};

FolderCloudServer::FolderCloudServer(QString folder, platform::SecretStore secrets, QString localState, bool mayCreateAccount)
    : m_folder(std::move(folder)), m_secrets(std::move(secrets)), m_mayCreateAccount(mayCreateAccount), m_computer(QSysInfo::machineHostName()),
      d(std::make_unique<LocalState>())
{
    d->folder = std::move(localState);
}

FolderCloudServer::~FolderCloudServer() = default;

QString FolderCloudServer::writer()
{
    std::lock_guard guard(d->mutex);
    return d->writerName();
}

bool FolderCloudServer::isRecordName(const QString &name)
{
    static const QRegularExpression shape(QStringLiteral("^[0-9a-f]{64}\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$"));
    return shape.match(name).hasMatch();
}

std::optional<QString> FolderCloudServer::recordNameOfFile(const QString &fileName)
{
    if (isRecordName(fileName)) return fileName;
    // A clash copy keeps the name's start and its "extension" (the part after the last dot, the writer's
    // UUID) and puts the tool's words between: Syncthing's ".sync-conflict-<date>-<time>-<device>",
    // Dropbox's " (<computer>'s conflicted copy <date>)", Nextcloud's " (conflicted copy <date> <time>)".
    static const QRegularExpression clash(QStringLiteral(
        "^([0-9a-f]{64})(?:\\.sync-conflict-[0-9A-Za-z-]+| \\([^/]*conflicted copy[^/]*\\))(\\.[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12})$"));
    const QRegularExpressionMatch match = clash.match(fileName);
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1) + match.captured(2);
}

bool FolderCloudServer::isMissingFolderError(const std::exception_ptr &error)
{
    try {
        std::rethrow_exception(error);
    } catch (const CloudError &e) {
        return e.userFacing && e.is(CloudErrorCode::accountTemporarilyUnavailable);
    } catch (...) {
        return false;
    }
}

std::optional<QString> FolderCloudServer::accountName(const QString &folder) { return readUser(folder); }

QString FolderCloudServer::accountNameOfKey(const QByteArray &key)
{
    unsigned char digest[SHA256_DIGEST_LENGTH];
    const QByteArray text = QByteArray("Orvane sync folder account/") + key;
    SHA256(reinterpret_cast<const unsigned char *>(text.constData()), size_t(text.size()), digest);
    return QStringLiteral("_") + QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest), 16).toHex());
}

FolderCloudServer::FolderKind FolderCloudServer::folderKind(const QString &folder)
{
    if (!isFolder(folder)) return FolderKind::missing;
    if (readUser(folder)) return FolderKind::account;
    const QStringList entries = directoryEntries(folder);
    // A file-sync tool's own marks (".stfolder", ".stignore", ".sync", ".dropbox") make no workspace, nor do
    // computers that say what they were once their accounts are gone.
    const bool empty = std::all_of(entries.cbegin(), entries.cend(),
                                   [](const QString &name) { return name.startsWith(QLatin1Char('.')) || name == QLatin1String("computers"); });
    return empty ? FolderKind::empty : FolderKind::other;
}

QString FolderCloudServer::createAccount(const QString &folder, const platform::SecretStore &secrets, const QString &localState, const Clock &clock,
                                         const QString &computer)
{
    const FolderKind kind = folderKind(folder);
    const QString name = computer.isEmpty() ? QSysInfo::machineHostName() : computer;
    if (kind == FolderKind::account) {
        // Chosen again: what this computer left there counts as in use again.
        if (!localState.isEmpty()) {
            QFile::remove(leftPath(localState));
            try {
                useAgain(folder, secrets, madeWriterOf(localState), usedAccounts(localState, folder), name, clockNow(clock));
            } catch (const platform::FileError &) {
                // A folder this computer may only read keeps its files as they are.
            }
        }
        if (const auto account = readUser(folder)) return *account;
    }
    if (kind != FolderKind::empty && kind != FolderKind::missing)
        throw userFacingError(CloudErrorCode::invalidArguments,
                              QStringLiteral("Choose an empty folder, or a sync folder that Orvane made on another computer."));
    platform::createDirectories(folder, 0700);
    const QByteArray key = makeContentKey();
    const QString account = accountNameOfKey(key);
    storeKey(secrets, account, key);
    platform::createDirectories(accountsPath(folder), 0700);
    platform::atomicReplace(ownAccountPath(folder, account), ownAccountBytes(account, clockNow(clock), name), 0600);
    rememberUsedAccount(localState, folder, account);
    if (!localState.isEmpty()) {
        QFile::remove(leftPath(localState));
        // Its maker counts for it from now on, whether or not it writes anything before it leaves.
        writeComputerFile(folder, madeWriterOf(localState), {name, account, false});
    }
    return account;
}

QStringList FolderCloudServer::replacedAccounts()
{
    const QMap<QString, FolderAccountInfo> accounts = folderAccounts(m_folder, accountFiles(m_folder));
    const std::optional<QString> account = decidedAccount(accounts);
    if (!account) return {};
    QStringList replaced;
    for (const FolderAccountInfo &other : accounts)
        if (other.name != *account) replaced << other.name;
    QStringList used;
    {
        std::lock_guard guard(d->mutex);
        used = usedAccounts(d->folder, m_folder);
    }
    for (const QString &name : std::as_const(used))
        if (name != *account && !replaced.contains(name)) replaced << name;
    return replaced;
}

std::optional<QString> FolderCloudServer::currentAccount() const { return readUser(m_folder); }

namespace {

// The folder's other accounts still in use, as otherAccountComputers() gives them (`own`: this computer's writer).
QList<QStringList> otherComputers(const QString &folder, const QString &account, const QString &own)
{
    QMap<QString, FolderAccountInfo> accounts = accountsOf(accountFiles(folder));
    if (accounts.size() < 2) return {};
    countMembers(accounts, membersOf(folder), own);
    QList<FolderAccountInfo> others;
    for (const FolderAccountInfo &other : std::as_const(accounts))
        if (other.name != account && !other.departed()) others << other;
    std::sort(others.begin(), others.end(), comesFirst);
    QList<QStringList> computers;
    for (const FolderAccountInfo &other : std::as_const(others))
        computers << (other.liveComputers.isEmpty() ? QStringList{other.computer} : other.liveComputers);
    return computers;
}

} // namespace

QList<QStringList> FolderCloudServer::otherAccountComputers(const QString &account) const
{
    QString own;
    {
        std::lock_guard guard(d->mutex);
        own = d->writer.value_or(QString());
    }
    return otherComputers(m_folder, account, own);
}

QString FolderCloudServer::missingKeyText(const QStringList &alsoMissing, const QStringList &showing)
{
    const QString where = showing.isEmpty() ? QStringLiteral("your other computer") : namesText(showing, QStringLiteral(" or "));
    if (alsoMissing.isEmpty())
        return QStringLiteral("The sync folder's key is missing on this computer. Select Enter Key\u2026 in Settings \u203a Shared Workspace and paste "
                              "the key that Show Key\u2026 shows on %1. Local changes are safe.")
            .arg(where);
    return QStringLiteral("The sync folder's key is missing on this computer and on %1. On each, select Enter Key\u2026 in Settings \u203a Shared "
                          "Workspace and paste the key that Show Key\u2026 shows on %2. Local changes are safe.")
        .arg(namesText(alsoMissing, QStringLiteral(" and ")), where);
}

CloudError FolderCloudServer::missingKeyError()
{
    QMap<QString, FolderAccountInfo> accounts = accountsOf(accountFiles(m_folder));
    const QString own = writer();
    countMembers(accounts, membersOf(m_folder), own);
    const std::optional<QString> account = decidedAccount(accounts);
    if (!account) return noKeyError();
    // Who can show it: its computers still using the folder, else its maker.
    const FolderAccountInfo &folders = accounts[*account];
    QStringList showing = folders.liveComputers;
    if (showing.isEmpty() && folders.live == 0 && !folders.computer.isEmpty()) showing << folders.computer;
    // Who must enter it besides this computer: every computer still using another account.
    QStringList alsoMissing;
    for (const FolderAccountInfo &other : std::as_const(accounts))
        if (other.name != *account && !other.departed())
            for (const QString &computer : other.liveComputers)
                if (!alsoMissing.contains(computer) && !showing.contains(computer)) alsoMissing << computer;
    return userFacingError(CloudErrorCode::permissionFailure, missingKeyText(alsoMissing, showing));
}

namespace {

// Every record file of a writer folder in every zone, as paths within the sync folder.
QStringList writerFiles(const QString &folder, const QString &writer)
{
    QStringList files;
    const QString zones = folder + QStringLiteral("/zones");
    for (const QString &zone : directoryEntries(zones)) {
        const QString relative = QStringLiteral("zones/") + zone + QLatin1Char('/') + writer;
        for (const QString &name : directoryEntries(folder + QLatin1Char('/') + relative))
            if (FolderCloudServer::recordNameOfFile(name)) files << relative + QLatin1Char('/') + name;
    }
    return files;
}

// Removes this computer's record files sealed under the account.
void removeOwnRecords(const QString &folder, const QString &writer, const QString &account)
{
    if (writer.isEmpty()) return;
    for (const QString &file : writerFiles(folder, writer))
        if (accountOfFile(folder + QLatin1Char('/') + file) == account) QFile::remove(folder + QLatin1Char('/') + file);
}

// Whether a computer other than this one, still using the folder, says it uses the account or holds
// records sealed under it.
bool othersUse(const QString &folder, const QString &writer, const QString &account)
{
    for (const QString &name : directoryEntries(computersPath(folder)))
        if (name.endsWith(QLatin1String(".json")) && name.chopped(5) != writer && isWriterName(name.chopped(5)))
            if (const auto file = readComputerFile(folder, name.chopped(5)); file && file->account == account && !file->left) return true;
    const QString zones = folder + QStringLiteral("/zones");
    for (const QString &zone : directoryEntries(zones)) {
        const QString zoneFolder = zones + QLatin1Char('/') + zone;
        for (const QString &other : directoryEntries(zoneFolder)) {
            if (other == writer || !isWriterName(other) || QFileInfo::exists(zoneFolder + QLatin1Char('/') + other + QLatin1Char('/') + QLatin1String(leftMarkName)))
                continue;
            for (const QString &name : directoryEntries(zoneFolder + QLatin1Char('/') + other))
                if (FolderCloudServer::recordNameOfFile(name) && accountOfFile(zoneFolder + QLatin1Char('/') + other + QLatin1Char('/') + name) == account)
                    return true;
        }
    }
    return false;
}

// Removes every file that names the account, as the folder holds them now.
void removeAccountFiles(const QString &folder, const QString &account)
{
    for (const AccountFile &file : accountFiles(folder))
        if (file.name == account) QFile::remove(folder + QLatin1Char('/') + file.file);
}

// An account this computer used that is not the folder's: its own records of it go (its journal keeps
// them and writes them again under the folder's account), and where it was a computer of that account (it
// has its key) and no other computer still uses it, so do its files. One whose key it never had (the
// folder's account while it waited for that key) is not its to remove.
void withdrawFrom(const QString &folder, const QString &writer, const QString &account, bool member)
{
    removeOwnRecords(folder, writer, account);
    if (member && !othersUse(folder, writer, account)) removeAccountFiles(folder, account);
}

QString writerOf(const QString &localState)
{
    if (localState.isEmpty()) return QString();
    const auto bytes = readRegularFile(localState + QStringLiteral("/writer"), 64);
    const QString text = bytes ? QString::fromLatin1(bytes->trimmed()) : QString();
    return isWriterName(text) ? text : QString();
}

// This computer's writer name, made now if it has none yet.
QString madeWriterOf(const QString &localState)
{
    if (localState.isEmpty()) return QString();
    if (QString known = writerOf(localState); !known.isEmpty()) return known;
    const QString made = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    platform::createDirectories(localState, 0700);
    platform::atomicReplace(localState + QStringLiteral("/writer"), made.toLatin1(), 0600);
    return made;
}

// This computer's record folder in each zone.
QStringList ownRecordFolders(const QString &folder, const QString &writer)
{
    QStringList folders;
    if (writer.isEmpty()) return folders;
    const QString zones = folder + QStringLiteral("/zones");
    for (const QString &zone : directoryEntries(zones))
        if (isFolder(zones + QLatin1Char('/') + zone + QLatin1Char('/') + writer)) folders << zones + QLatin1Char('/') + zone + QLatin1Char('/') + writer;
    return folders;
}

// That this computer stopped using the folder, kept in its local state until it chooses the folder again:
// a server of it that still makes a call meanwhile does not undo its leaving.
QString leftPath(const QString &localState) { return localState + QStringLiteral("/left"); }

bool hasLeft(const QString &localState, const QString &folder) { return !localState.isEmpty() && localJson(leftPath(localState), folder); }

// This computer uses the folder (again): its marks of having left go, so what it wrote counts as in use.
// Where every account the folder names is one whose computers all left and it has the key of none of them,
// an account of its own that went with its leaving (it withdrew from it, as the folder's account was
// another's then) is named again: it goes on under its own workspace instead of waiting for a key that no
// computer of the folder can show.
void useAgain(const QString &folder, const platform::SecretStore &secrets, const QString &writer, const QStringList &used, const QString &computer,
              qint64 now)
{
    if (writer.isEmpty()) return;
    for (const QString &own : ownRecordFolders(folder, writer)) QFile::remove(own + QLatin1Char('/') + QLatin1String(leftMarkName));
    std::optional<ComputerFile> self = readComputerFile(folder, writer);
    if (self && self->left) {
        self->left = false;
        writeComputerFile(folder, writer, *self);
    }
    QMap<QString, FolderAccountInfo> accounts = folderAccounts(folder, accountFiles(folder));
    const std::optional<QString> decided = decidedAccount(accounts);
    if (!decided || holdsKey(secrets, *decided)) return;
    if (accounts.size() == 1) countMembers(accounts, membersOf(folder));
    if (!accounts.value(*decided).departed()) return;
    QStringList candidates;
    if (self) candidates << self->account;
    candidates += used;
    for (const QString &own : std::as_const(candidates)) {
        if (accounts.contains(own) || !holdsKey(secrets, own)) continue;
        FolderAccountInfo info;
        info.name = own;
        info.created = now;
        info.computer = computer;
        writeOwnAccountFile(folder, info);
        writeComputerFile(folder, writer, {computer, own, false});
        return;
    }
}

} // namespace

void FolderCloudServer::settleAccount()
{
    QStringList used;
    QString writer;
    bool left = false;
    try {
        std::lock_guard guard(d->mutex);
        used = usedAccounts(d->folder, m_folder);
        left = hasLeft(d->folder, m_folder);
        if (!d->folder.isEmpty()) writer = d->writerName();
    } catch (const std::exception &) {
        // Local state that cannot be written is written at the next call.
    }
    try {
        if (!left) useAgain(m_folder, m_secrets, writer, used, m_computer, clockNow(m_clock));
    } catch (const std::exception &) {
        // A folder this computer may only read keeps its files as they are.
    }
    const QList<AccountFile> files = accountFiles(m_folder);
    const QMap<QString, FolderAccountInfo> accounts = folderAccounts(m_folder, files);
    const std::optional<QString> account = decidedAccount(accounts);
    if (!account) return;
    try {
        // The journal binds to it, with or without its key.
        if (!writer.isEmpty()) {
            std::lock_guard guard(d->mutex);
            rememberUsedAccount(d->folder, m_folder, *account);
        }
    } catch (const std::exception &) {
    }
    // Only a computer of an account writes its files.
    if (left || !holdsKey(m_secrets, *account)) return;
    try {
        FolderAccountInfo info = accounts.value(*account);
        // The workspace is settled on the folder's account, which stays its account when a newcomer's arrives
        // (or one whose computers left comes back), once this computer moves here from a workspace of its own
        // in the folder, or goes on here because another account's computers all left.
        for (const QString &other : std::as_const(used))
            if (other != *account && holdsKey(m_secrets, other)) info.joined = true;
        for (const FolderAccountInfo &other : accounts)
            if (other.name != *account && other.departed()) info.joined = true;
        writeOwnAccountFile(m_folder, info);
        writeComputerFile(m_folder, writer, {m_computer, *account, false});
        // Clash copies of its own file say nothing more.
        for (const AccountFile &file : files)
            if (file.name == *account && !file.legacy && !file.main) QFile::remove(m_folder + QLatin1Char('/') + file.file);
        // Files of earlier versions: "account.json" names the folder's account, and copies of it go.
        if (info.legacy) {
            const auto named = std::find_if(files.cbegin(), files.cend(), [&](const AccountFile &file) { return file.legacy && file.name == *account; });
            const auto current = std::find_if(files.cbegin(), files.cend(), [](const AccountFile &file) { return file.legacy && file.main; });
            if (named != files.cend() && (current == files.cend() || current->bytes != named->bytes))
                platform::atomicReplace(m_folder + QStringLiteral("/account.json"), named->bytes, 0600);
            for (const AccountFile &file : files)
                if (file.legacy && !file.main && file.name == *account) QFile::remove(m_folder + QLatin1Char('/') + file.file);
        }
        // Every other account it used here, whether or not the folder still names it.
        for (const QString &other : std::as_const(used))
            if (other != *account) withdrawFrom(m_folder, writer, other, holdsKey(m_secrets, other));
    } catch (const std::exception &) {
        // A folder this computer may only read keeps its files as they are.
    }
}

void FolderCloudServer::leaveFolder(const QString &folder, const QString &localState)
{
    if (localState.isEmpty() || !isFolder(folder)) return;
    try {
        platform::createDirectories(localState, 0700);
        platform::atomicReplace(leftPath(localState), QByteArray::fromStdString(FolderJson{{"folder", QDir::cleanPath(folder).toStdString()}}.dump()), 0600);
    } catch (const std::exception &) {
    }
    const QString writer = writerOf(localState);
    const std::optional<QString> account = readUser(folder);
    if (!account) return;
    // Every account this computer used here, or wrote records under.
    QStringList used = usedAccounts(localState, folder);
    if (!writer.isEmpty())
        for (const QString &file : writerFiles(folder, writer))
            if (const auto sealedUnder = accountOfFile(folder + QLatin1Char('/') + file); sealedUnder && !used.contains(*sealedUnder)) used << *sealedUnder;
    try {
        // What it wrote for the folder's account stays, for the computers that join later; so does what it
        // wrote for an account others still use, until they move on. Only an account nobody else uses goes.
        for (const QString &other : std::as_const(used))
            if (other != account && !othersUse(folder, writer, other)) {
                removeOwnRecords(folder, writer, other);
                removeAccountFiles(folder, other);
            }
        bool holdsAny = false;
        for (const QString &own : ownRecordFolders(folder, writer)) {
            const QStringList names = directoryEntries(own);
            const bool holdsRecords = std::any_of(names.cbegin(), names.cend(), [](const QString &name) { return bool(recordNameOfFile(name)); });
            if (holdsRecords) {
                platform::atomicReplace(own + QLatin1Char('/') + QLatin1String(leftMarkName), QByteArray("left\n"), 0600);
                holdsAny = true;
            } else {
                QFile::remove(own + QLatin1Char('/') + QLatin1String(leftMarkName));
                QDir().rmdir(own);
            }
        }
        // Its own file says it left while its account is in the folder (a computer that made the folder's
        // account and wrote nothing yet still counts for it), and goes with what it held otherwise.
        if (std::optional<ComputerFile> self = readComputerFile(folder, writer)) {
            if (holdsAny || accountsOf(accountFiles(folder)).contains(self->account)) {
                self->left = true;
                writeComputerFile(folder, writer, *self);
            } else {
                QFile::remove(computerPath(folder, writer));
            }
        }
    } catch (const std::exception &) {
        // A folder this computer may only read keeps its files as they are.
    }
}

FolderCloudServer::KeyText FolderCloudServer::keyText(const QString &folder, const platform::SecretStore &secrets)
{
    const auto user = readUser(folder);
    if (!user) return {};
    const platform::SecretRead key = secrets.read(keyService(), *user);
    if (key.status != platform::SecretStatus::success || !key.data) return {std::nullopt, key.status};
    return {recoveryKeyText(*key.data), key.status};
}

void FolderCloudServer::enterKey(const QString &folder, const platform::SecretStore &secrets, const QString &text)
{
    QByteArray key;
    try {
        key = keyFromRecoveryKey(text);
    } catch (const std::exception &) {
        throw userFacingError(CloudErrorCode::invalidArguments, QStringLiteral("This is not a sync folder key. Copy the key from Show Key… on the other computer."));
    }
    const QMap<QString, FolderAccountInfo> accounts = accountsOf(accountFiles(folder));
    const QString name = accountNameOfKey(key);
    if (accounts.isEmpty() || accounts.contains(name)) {
        if (!isFolder(folder)) platform::createDirectories(folder, 0700);
        storeKey(secrets, name, key);
        // Before the account's own files arrive, this computer cannot tell what they say of it (an earlier
        // version's account comes first), and a file written now would say otherwise: it writes the
        // account's file once it has seen them.
        if (accounts.contains(name)) writeOwnAccountFile(folder, accounts.value(name));
        return;
    }
    // An account of the first layout has a name of its own: the key must open one of its records.
    const QString zones = folder + QStringLiteral("/zones");
    for (const QString &zone : directoryEntries(zones)) {
        const QString zoneFolder = zones + QLatin1Char('/') + zone;
        for (const QString &file : recordFiles(zoneFolder)) {
            const auto bytes = readRegularFile(zoneFolder + QLatin1Char('/') + file, maximumRecordBytes);
            const auto record = recordNameOfFile(QFileInfo(file).fileName());
            if (!bytes || !record) continue;
            const ReadFile read = parseRecordFile(*bytes, zone, *record, key);
            if (read.status != FileStatus::record) continue;
            const auto sealedUnder = recordAccount(FolderJson::parse(bytes->constBegin(), bytes->constEnd(), nullptr, false));
            const QString user = sealedUnder.value_or(*readUser(folder));
            if (!accounts.contains(user)) continue;
            storeKey(secrets, user, key);
            return;
        }
    }
    throw userFacingError(CloudErrorCode::permissionFailure, QStringLiteral("This key does not open the sync folder. Copy the key from Show Key… on the other computer."));
}

void FolderCloudServer::requireFolder() const
{
    if (!isFolder(m_folder)) throw missingFolderError(m_folder);
}

std::optional<QByteArray> FolderCloudServer::folderKey() const
{
    const auto user = currentAccount();
    if (!user) return std::nullopt;
    const platform::SecretRead key = m_secrets.read(keyService(), *user);
    if (key.status != platform::SecretStatus::success || !key.data) return std::nullopt;
    return *key.data;
}

AccountStatus FolderCloudServer::accountStatus()
{
    if (m_mayCreateAccount && folderKind(m_folder) != FolderKind::account && folderKind(m_folder) != FolderKind::other) {
        createAccount(m_folder, m_secrets);
        return AccountStatus::available;
    }
    requireFolder();
    if (readUser(m_folder)) return AccountStatus::available;
    if (QFileInfo::exists(accountPath(m_folder))) return AccountStatus::couldNotDetermine;
    return AccountStatus::noAccount;
}

QString FolderCloudServer::userRecordName()
{
    requireFolder();
    settleAccount();
    if (const auto user = currentAccount()) return *user;
    if (m_mayCreateAccount && folderKind(m_folder) == FolderKind::empty) return createAccount(m_folder, m_secrets);
    throw CloudError(CloudErrorCode::notAuthenticated, QStringLiteral("The sync folder's account cannot be read"));
}

void FolderCloudServer::saveZone(const QString &zoneName)
{
    checkZoneName(zoneName);
    requireFolder();
    // A folder this computer may only read still syncs what it holds.
    if (isFolder(zonePath(m_folder, zoneName))) return;
    try {
        platform::createDirectories(zonePath(m_folder, zoneName), 0700);
    } catch (const platform::FileError &error) {
        if (isPermissionError(error)) throw cannotWriteError(m_folder);
        throw;
    }
}

void FolderCloudServer::saveSubscription(const QString &, const QString &)
{
    // Changes are noticed by watching the folder; there is nothing to keep.
    requireFolder();
}

DatabaseChanges FolderCloudServer::fetchDatabaseChanges(const std::optional<QString> &token)
{
    requireFolder();
    const QStringList seen = token ? token->split(QLatin1Char(','), Qt::SkipEmptyParts) : QStringList();
    DatabaseChanges changes;
    QStringList all;
    QDir zones(m_folder + QStringLiteral("/zones"));
    for (const QString &marker : zones.entryList({QStringLiteral("*.deleted")}, QDir::Files | QDir::NoSymLinks, QDir::Name)) {
        const auto bytes = readRegularFile(zones.filePath(marker), 64);
        const QString mark = bytes ? QString::fromLatin1(bytes->trimmed()) : QString();
        if (QUuid::fromString(mark).isNull()) continue;
        all << mark;
        if (!seen.contains(mark)) changes.deletedZones << marker.chopped(8);
    }
    changes.changeToken = all.join(QLatin1Char(','));
    return changes;
}

ZoneChanges FolderCloudServer::fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token)
{
    checkZoneName(zoneName);
    requireFolder();
    const QString zoneFolder = zonePath(m_folder, zoneName);
    struct stat status {};
    if (::lstat(QFile::encodeName(zoneFolder).constData(), &status) != 0 || !S_ISDIR(status.st_mode))
        throw CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone not found"));
    const std::optional<QString> account = currentAccount();
    const std::optional<QByteArray> key = folderKey();
    if (!account) throw noKeyError();
    if (!key) throw missingKeyError();

    std::lock_guard guard(d->mutex);
    const auto held = d->lock();
    const QString own = d->writerName() + QLatin1Char('/');
    const std::shared_ptr<const Seen> before = d->load(token);
    auto after = std::make_shared<Seen>();
    after->writtenAt = nowNanoseconds();
    struct Change {
        QString path;
        QString name;
        ReadFile read;
    };
    QList<Change> changes;
    const QStringList files = recordFiles(zoneFolder);
    after->entries.reserve(files.size());
    const QByteArray zoneFolderName = QFile::encodeName(zoneFolder);
    const int zoneFd = ::open(zoneFolderName.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    for (const QString &path : files) {
        struct stat file {};
        if (zoneFd < 0 || ::fstatat(zoneFd, QFile::encodeName(path).constData(), &file, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Links and folders are not records at all.
        if (!S_ISREG(file.st_mode)) continue;
        Seen::Entry entry{QString(), FileStatus::unreadable, fileIdentityOf(file)};
        const Seen::Entry *known = nullptr;
        if (before) {
            const auto found = before->entries.constFind(path);
            if (found != before->entries.cend()) known = &found.value();
        }
        // A file of another account is looked at again each time: this computer may have moved to it.
        if (known && known->status == FileStatus::otherAccount) known = nullptr;
        if (known && known->file == entry.file && known->file.changed < before->writtenAt - timeMarginNanoseconds) {
            after->entries.insert(path, *known);
            continue;
        }
        // Read after the status taken above: a file that changes in between is read again next time.
        const std::optional<QByteArray> bytes =
            file.st_size <= maximumRecordBytes ? readRegularFile(zoneFolder + QLatin1Char('/') + path, maximumRecordBytes) : std::nullopt;
        if (!bytes && file.st_size <= maximumRecordBytes) continue; // gone meanwhile
        entry.tag = bytes ? contentTag(*bytes) : QStringLiteral("oversized");
        if (known && known->tag == entry.tag) {
            entry.status = known->status;
            after->entries.insert(path, entry);
            continue;
        }
        const QString name = *recordNameOfFile(QFileInfo(path).fileName());
        ReadFile read;
        if (bytes) read = parseRecordFile(*bytes, zoneName, name, *key, *account);
        read.record.changeTag = entry.tag;
        read.record.origin = path;
        entry.status = read.status;
        after->entries.insert(path, entry);
        changes.append({path, name, std::move(read)});
    }
    if (zoneFd >= 0) ::close(zoneFd);

    ZoneChanges result;
    result.moreComing = changes.size() > pageSize;
    if (result.moreComing) {
        // What is not on this page stays as it was read before, so the next page brings it.
        for (qsizetype i = pageSize; i < changes.size(); ++i) {
            const QString &path = changes[i].path;
            const auto found = before ? before->entries.constFind(path) : QHash<QString, Seen::Entry>::const_iterator();
            if (before && found != before->entries.cend()) after->entries.insert(path, found.value());
            else after->entries.remove(path);
        }
        changes.resize(pageSize);
    }
    for (Change &change : changes)
        if (change.read.status == FileStatus::record) result.modified << std::move(change.read.record);
    if (!result.moreComing) {
        // Records that read whole from some file: a clash copy of one that does not read is an old
        // version, not something missing.
        QSet<QString> whole;
        for (auto it = after->entries.cbegin(); it != after->entries.cend(); ++it)
            if (it.value().status == FileStatus::record) whole.insert(*recordNameOfFile(QFileInfo(it.key()).fileName()));
        QHash<QString, QString> ownFiles;
        for (auto it = after->entries.cbegin(); it != after->entries.cend(); ++it) {
            const QString fileName = QFileInfo(it.key()).fileName();
            const QString name = *recordNameOfFile(fileName);
            if (it.key() == own + fileName && fileName == name)
                ownFiles.insert(name, it.value().status == FileStatus::newer ? QString() : it.value().tag);
            // Another account's files are not this one's to read, nor unreadable.
            if (it.value().status == FileStatus::record || it.value().status == FileStatus::otherAccount) continue;
            if (fileName != name && it.value().status == FileStatus::unreadable && whole.contains(name)) continue;
            // This computer's own file that does not read is no one's trouble but its own: it writes it again.
            if (it.value().status == FileStatus::unreadable && it.key() == own + name) {
                result.rewrite << name;
                continue;
            }
            result.setAside.append({it.key(), statusName(it.value().status)});
        }
        std::sort(result.setAside.begin(), result.setAside.end());
        result.ownFiles = std::move(ownFiles);
        result.otherAccounts = otherComputers(m_folder, *account, d->writerName());
    }
    if (before && before->entries == after->entries) {
        result.changeToken = *token;
        return result;
    }
    result.changeToken = d->store(std::move(after), token);
    return result;
}

SaveResults FolderCloudServer::saveRecords(const QString &zoneName, const QList<Record> &records)
{
    checkZoneName(zoneName);
    requireFolder();
    const QString zoneFolder = zonePath(m_folder, zoneName);
    SaveResults results;
    if (!isFolder(zoneFolder) || QFileInfo(zoneFolder).isSymLink()) {
        for (const Record &record : records)
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::zoneNotFound, QStringLiteral("Zone not found")))});
        return results;
    }
    const std::optional<QString> account = currentAccount();
    const std::optional<QByteArray> key = folderKey();
    if (!account) throw noKeyError();
    if (!key) throw missingKeyError();
    const std::string sealedUnder = account->toStdString();

    std::lock_guard guard(d->mutex);
    const auto held = d->lock();
    const QString ownFolder = zoneFolder + QLatin1Char('/') + d->writerName();
    // Its files' paths within the zones folder.
    const QString ownPath = zoneName + QLatin1Char('/') + d->writerName() + QLatin1Char('/');
    try {
        if (!isFolder(ownFolder)) platform::createDirectories(ownFolder, 0700);
    } catch (const platform::FileError &) {
        throw cannotWriteError(m_folder);
    }

    QList<const Record *> accepted;
    for (const Record &record : records) {
        const QString &name = record.recordID.recordName;
        if (!isRecordName(name)) {
            results.failed.append({record, std::make_exception_ptr(CloudError(CloudErrorCode::invalidArguments, QStringLiteral("Invalid record name")))});
            continue;
        }
        // A newer version's file is kept: this version never writes over it.
        if (const auto existing = readRegularFile(ownFolder + QLatin1Char('/') + name, maximumRecordBytes)) {
            const FolderJson json = FolderJson::parse(existing->constBegin(), existing->constEnd(), nullptr, false);
            if (json.is_object() && formatOf(json) > recordFormat) {
                results.failed.append({record, std::make_exception_ptr(userFacingError(
                                                   CloudErrorCode::serverRejectedRequest,
                                                   QStringLiteral("The sync folder holds a file made by a newer version of Orvane: %1. Update "
                                                                  "Orvane on this computer.")
                                                       .arg(d->writerName() + QLatin1Char('/') + name)))});
                continue;
            }
        }
        accepted << &record;
    }
    if (accepted.isEmpty()) return results;
    const QByteArray folderKey = *key;
    std::vector<Record> saved(size_t(accepted.size()));
    std::vector<std::exception_ptr> errors(size_t(accepted.size()));
    const auto write = [&](qsizetype i) {
        const Record &record = *accepted.at(i);
        const QString &name = record.recordID.recordName;
        FolderJson fields = FolderJson::object();
        for (const auto &[field, value] : record.encryptedValues) {
            const bool bytes = std::holds_alternative<QByteArray>(value);
            const QByteArray plain = bytes ? std::get<QByteArray>(value) : std::get<QString>(value).toUtf8();
            const QByteArray sealed = SealedEnvelope::seal(plain, folderKey, QUuid::createUuid(), fieldLabel(name, field).c_str());
            fields[field.toStdString()] = FolderJson{{bytes ? "bytes" : "string", sealed.toBase64().toStdString()}};
        }
        FolderJson json{{"format", recordFormat}, {"account", sealedUnder}, {"type", record.recordType.toStdString()}, {"fields", fields}};
        const QByteArray bytes = QByteArray::fromStdString(json.dump());
        try {
            platform::atomicReplace(ownFolder + QLatin1Char('/') + name, bytes, 0600);
        } catch (const platform::FileError &error) {
            if (isPermissionError(error)) throw cannotWriteError(m_folder);
            throw;
        }
        d->noteOwnFile(ownPath + name, ownFolder + QLatin1Char('/') + name);
        Record stored = record;
        stored.changeTag = contentTag(bytes);
        stored.origin = d->writer.value_or(QString()) + QLatin1Char('/') + name;
        saved[size_t(i)] = std::move(stored);
    };
    // Each file is synced to disk on its own; a few written side by side share the disk's flushes, which a
    // batch written one by one waits for in turn. After a failure no further record is begun.
    std::atomic<qsizetype> next{0};
    std::atomic<bool> failed{false};
    const auto writeSome = [&] {
        for (qsizetype i = next++; i < accepted.size() && !failed; i = next++) {
            try {
                write(i);
            } catch (...) {
                errors[size_t(i)] = std::current_exception();
                failed = true;
            }
        }
    };
    {
        std::vector<std::jthread> writers;
        for (qsizetype n = 1; n < std::min<qsizetype>(recordWriters, accepted.size()); ++n) writers.emplace_back(writeSome);
        writeSome();
    }
    for (const std::exception_ptr &error : errors)
        if (error) std::rethrow_exception(error);
    for (Record &record : saved) results.saved << std::move(record);
    return results;
}

void FolderCloudServer::deleteZone(const QString &zoneName)
{
    checkZoneName(zoneName);
    QDir(zonePath(m_folder, zoneName)).removeRecursively();
    platform::atomicReplace(zonePath(m_folder, zoneName) + QStringLiteral(".deleted"), QUuid::createUuid().toString(QUuid::WithoutBraces).toLatin1(),
                            0600);
}

void FolderCloudServer::deleteRecord(const QString &zoneName, const QString &recordName)
{
    checkZoneName(zoneName);
    if (!isRecordName(recordName)) return;
    const QString zoneFolder = zonePath(m_folder, zoneName);
    for (const QString &path : recordFiles(zoneFolder))
        if (recordNameOfFile(QFileInfo(path).fileName()) == recordName) {
            QFile::remove(zoneFolder + QLatin1Char('/') + path);
            d->noteOwnFile(zoneName + QLatin1Char('/') + path, zoneFolder + QLatin1Char('/') + path);
        }
}

bool FolderCloudServer::leftOwnFile(const QString &path, std::optional<quint64> inode) const
{
    const std::lock_guard guard(d->ownMutex);
    const auto found = d->ownFiles.constFind(path);
    return found != d->ownFiles.cend() && found.value() == inode;
}

void FolderCloudServer::switchAccount()
{
    platform::createDirectories(m_folder, 0700);
    // The old account's files go: the new one takes the folder over.
    for (const AccountFile &file : accountFiles(m_folder)) QFile::remove(m_folder + QLatin1Char('/') + file.file);
    const QByteArray key = makeContentKey();
    storeKey(m_secrets, accountNameOfKey(key), key);
    FolderAccountInfo made;
    made.name = accountNameOfKey(key);
    made.created = clockNow(m_clock);
    writeOwnAccountFile(m_folder, made);
}

QString chosenSyncFolder(const QMap<QString, QString> &environment, const platform::UserDefaults &defaults)
{
    const QString overridden = environment.value(QStringLiteral("ORVANE_SYNC_FOLDER"));
    if (!overridden.isEmpty()) return overridden;
    const auto chosen = defaults.value(syncFolderPreferenceKey());
    return chosen ? chosen->asString().value_or(QString()) : QString();
}

Container applicationContainer(const QString &folder, platform::SecretStore secrets, const QString &localState)
{
    if (folder.isEmpty()) return Container();
    auto server = std::make_shared<FolderCloudServer>(folder, std::move(secrets), localState, false);
    auto watcher = std::make_shared<FolderWatcher>(folder, localState.isEmpty() ? nullptr : server);
    return Container(std::move(server), std::move(watcher));
}

} // namespace orvane::cloud
