#pragma once
// A record store kept in a folder that a file-sync tool (Syncthing, Nextcloud, Dropbox) keeps equal on the
// user's computers, or that they share directly. Nothing in the folder is a counter or a lock that assumes
// one copy:
// - "accounts/<account>.json" names one account of the folder; it is written when the user chooses an
//   empty folder (or enters the folder's key before the file arrived), and only by computers of that
//   account, so no file-sync tool can drop one account's file for another's. When two computers each made
//   an account (the second chose its empty copy before the first's arrived), every computer takes the same
//   one for the folder's from what the files are, never from a clock or from who ran when, in this order:
//   an account some computer still uses before one whose every computer left the folder (Stop Using, or
//   its records marked left); an account an earlier version's "account.json" names; an account a computer
//   moved to from a workspace of its own in the folder, or went on with because the other's computers all
//   left ("joined" in its file: a settled workspace, which a newcomer's account arriving later does not
//   move); then the smaller account name (fixed when it was made). Every computer of the other account,
//   maker or joined, is asked for the folder's key, writes again under it what it holds, and removes its
//   own records of the other; the last one removes its files.
// - "account.json" (and a tool's clash copies of it) named the account in earlier versions: still read
//   (of two, the older by its file's time, as they chose), never written for a new account.
// - "zones/<zone>/<writer>/" holds the records one computer wrote, one file per record name; a computer
//   writes only its own writer folder (its name is a UUID kept outside the folder, in the server's local
//   state) and never a file another computer writes. Record files of the first layout, directly in
//   "zones/<zone>/", are read as well (a folder made by an earlier version is carried over as it is).
// - "zones/<zone>/<writer>/left" says that the computer stopped using the folder and left its records for
//   the others: they no longer count as their account being in use.
// - "computers/<writer>.json" is what one computer says of itself, written by it alone: the name it goes
//   by, the account it uses in the folder, and whether it left. The sentences that ask for the key name
//   computers by it; a computer of an earlier build without one counts for the accounts its records are
//   sealed under.
// - A copy that a file-sync tool made on a clash (Syncthing's "<name>.sync-conflict-…", Dropbox's and
//   Nextcloud's "… (… conflicted copy …)") is read as one more version of its record.
// - "zones/<zone>.deleted" marks a removed zone.
// A computer finds changes by comparing each file's content tag (the first 16 bytes of its SHA-256) with
// the tag it read last: its change token names a list of those tags kept in its local state, not anything
// in the folder. Fields are sealed under the folder's key from the secret store. Everything read from the
// folder is outside input: only regular files named like a record, 1 MiB at most, are read; a record file
// that does not read, or that a newer version made, is set aside by name (ZoneChanges::setAside) and read
// again when it changes, while the other records keep syncing.
#include "OrvaneHarnessCore/Cloud/CloudServer.h"
#include "Platform/SecretStore.h"

#include <functional>
#include <memory>
#include <mutex>

namespace orvane::cloud {

class FolderCloudServer final : public CloudServer {
public:
    static constexpr qint64 maximumRecordBytes = 1024 * 1024;
    // Record files of one save written at the same time, at most.
    static constexpr int recordWriters = 4;
    // The record file format this version writes; a file of a greater one was made by a newer version.
    static constexpr int recordFormat = 2;
    static QString keyService() { return QStringLiteral("com.zembra.Orvane.WorkspaceCloud.v1"); }
    // Milliseconds since 1970 on this computer's clock; none: the system's.
    using Clock = std::function<qint64()>;

    // `localState`: this computer's own folder for the server, outside the sync folder (its writer name,
    // the tags it read, its lock). Empty: kept in memory, so each such server is a computer of its own.
    // `mayCreateAccount`: an empty folder gets a new account and key at the first call (tests and tools);
    // the application creates accounts only when the user chooses an empty folder (createAccount).
    FolderCloudServer(QString folder, platform::SecretStore secrets, QString localState = {}, bool mayCreateAccount = true);
    ~FolderCloudServer() override;

    const QString &folder() const { return m_folder; }
    void setClock(Clock clock) { m_clock = std::move(clock); }
    // The name this computer goes by in the folder (by default its host name).
    void setComputerName(QString name) { m_computer = std::move(name); }
    // This computer's writer folder name.
    QString writer();

    AccountStatus accountStatus() override;
    QString userRecordName() override;
    void saveZone(const QString &zoneName) override;
    void saveSubscription(const QString &subscriptionID, const QString &recordType) override;
    DatabaseChanges fetchDatabaseChanges(const std::optional<QString> &token) override;
    ZoneChanges fetchZoneChanges(const QString &zoneName, const std::optional<QString> &token) override;
    SaveResults saveRecords(const QString &zoneName, const QList<Record> &records) override;

    // Accounts the folder's account takes the place of: the others its files name, and those this computer
    // used in the folder before.
    QStringList replacedAccounts() override;
    // The folder's account (see the top of this file): the same on every computer.
    std::optional<QString> currentAccount() const;
    // The folder's other accounts that a computer still uses, the one that would come first after this one
    // first: each by the names of its computers still using the folder other than this one (or, where none
    // is named, of its maker; empty: unknown).
    QList<QStringList> otherAccountComputers(const QString &account) const;
    // What a computer without the key of the folder's account is told: the other computers that must enter
    // it too, and those that can show it (none known: "your other computer").
    static QString missingKeyText(const QStringList &alsoMissing, const QStringList &showing);

    // Administration, as the user might do it.
    void deleteZone(const QString &zoneName);
    // Removes every file of the record name.
    void deleteRecord(const QString &zoneName, const QString &recordName);
    // A new account takes the folder over, with a key of its own.
    void switchAccount();

    // The folder's account as any computer reads it, if its files name one. Read without a lock: the files
    // are only ever replaced whole.
    static std::optional<QString> accountName(const QString &folder);
    // What a folder is to a user choosing it.
    enum class FolderKind { missing, empty, account, other };
    static FolderKind folderKind(const QString &folder);
    // Makes the folder (when missing) and a new account with a new key in it; the account's name. Throws a
    // CloudError with a sentence when the folder holds anything. With `localState` (the local state of this
    // computer's server for the folder) the account is remembered as used here: should another account be
    // the folder's, the journal moves to it (replacedAccounts()). A folder that holds an account is used
    // (again): its account's name, once this computer's marks of having left are gone.
    static QString createAccount(const QString &folder, const platform::SecretStore &secrets, const QString &localState = QString(),
                                 const Clock &clock = {}, const QString &computer = QString());
    // This computer stops using the folder. What it wrote for the folder's account stays, and so does what
    // it wrote for an account other computers still use (they carry it over); what it wrote for an account
    // nobody else uses goes with that account's files. Its record folders that are left empty go; the others
    // say that it left, and so does its own file of "computers" while its account is in the folder. Until
    // it chooses the folder again (createAccount()), a server of it changes none of that.
    static void leaveFolder(const QString &folder, const QString &localState);
    // The folder key as the user copies it: 64 hexadecimal digits, as the notes' recovery key. None when
    // the folder names no account or the store has no key for the folder's account; `status` is the store's.
    struct KeyText {
        std::optional<QString> text;
        int status = platform::SecretStatus::success;
    };
    static KeyText keyText(const QString &folder, const platform::SecretStore &secrets);
    // Keeps a key the user entered for the folder. When the folder names no account yet (the file-sync tool
    // has not brought it), writes the file of the one the key belongs to. Throws a CloudError with a sentence
    // when the text is no key or the key does not open the folder's records.
    static void enterKey(const QString &folder, const platform::SecretStore &secrets, const QString &text);
    // The account name a key of this version belongs to.
    static QString accountNameOfKey(const QByteArray &key);

    // Whether this computer's last write or removal of a file of its own record folders left it as it is:
    // `path` within the "zones" folder ("<zone>/<writer>/<name>"), `inode` the file's number now, none when
    // it is gone. The folder watcher tells of no change that is this computer's own.
    bool leftOwnFile(const QString &path, std::optional<quint64> inode) const;

    // Whether a file name has the form of a record name: 64 lower-case hex digits, ".", an upper-case UUID.
    static bool isRecordName(const QString &name);
    // The record a file holds: its own name, or the name a file-sync tool's clash copy was made from.
    static std::optional<QString> recordNameOfFile(const QString &fileName);
    // "The sync folder is missing: <folder>", a CloudError that waits for the folder.
    static bool isMissingFolderError(const std::exception_ptr &error);

    struct LocalState;

private:
    void requireFolder() const;
    // Remembers the folder's account as used here; once this computer holds its key, writes its file where
    // only copies name it and, for every other account it used here, withdraws from it.
    void settleAccount();
    // "The sync folder's key is missing on this computer…", naming who must enter it and who can show it.
    CloudError missingKeyError();
    std::optional<QByteArray> folderKey() const;

    QString m_folder;
    platform::SecretStore m_secrets;
    bool m_mayCreateAccount;
    Clock m_clock;
    QString m_computer;
    std::unique_ptr<LocalState> d;
};

} // namespace orvane::cloud
