#pragma once
// What the record store tells the application between syncs: the silent push and the account change.
#include <QtCore/QObject>

#include <memory>

namespace orvane::cloud {

class CloudNotifications : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

Q_SIGNALS:
    // The store holds changes this machine may not have fetched yet.
    void changesAvailable();
    // The signed-in user changed: signed in, signed out or switched.
    void accountChanged();
};

class FolderCloudServer;

// The notifications of a sync folder, from watching it: the accounts' files for the account, and the record
// folders of every computer (and the first layout's zone folder) for changes; the folder coming back after
// it went missing is a change too. Files are replaced by renames (ours, and a file-sync tool's), so the
// folders are watched as well as the files, and a notification is sent only when what they hold has
// changed. `own`, when given, is this computer's server: its record folder changes only by what the server
// did not write (an older copy put back, a file or the folder deleted), which is a change, so that the
// server writes its files again at once. GUI thread.
class FolderWatcher final : public CloudNotifications {
    Q_OBJECT
public:
    explicit FolderWatcher(QString folder, std::shared_ptr<FolderCloudServer> own = nullptr, QObject *parent = nullptr);
    ~FolderWatcher() override;

private:
    void look();

    struct State;
    std::unique_ptr<State> d;
};

} // namespace orvane::cloud
