#pragma once
#include <QtCore/QString>
#include <QtCore/QStringList>
#include <QtCore/QUrl>

#include <functional>
#include <memory>

class QDBusConnection;

namespace orvane {

// What revealing a file needs of the desktop.
class RevealDesktop {
public:
    virtual ~RevealDesktop() = default;
    // Asks the file manager to show the items selected (org.freedesktop.FileManager1.ShowItems).
    // `answered` is called once on the calling thread: true when the file manager took the request,
    // false when there is no bus, no file manager on it, or the call failed.
    virtual void showItems(const QStringList &uris, const QString &startupId, std::function<void(bool shown)> answered) = 0;
    // Opens the location with the desktop's default application; false when the desktop has no way
    // to open it (no opener at all, or none for such a location).
    virtual bool openUrl(const QUrl &url) = 0;
    // Asks the file manager to open the folders themselves (org.freedesktop.FileManager1.ShowFolders);
    // `answered` as for showItems. Without a bus the request is not taken.
    virtual void showFolders(const QStringList &uris, const QString &startupId, std::function<void(bool shown)> answered)
    {
        (void)uris;
        (void)startupId;
        answered(false);
    }
};

// The desktop reached through the given bus, opening locations with QDesktopServices.
std::shared_ptr<RevealDesktop> busRevealDesktop(const QDBusConnection &bus);

// Shows a file or folder in the desktop's file manager.
class FileReveal {
public:
    explicit FileReveal(std::shared_ptr<RevealDesktop> desktop);
    // Through the session bus.
    static FileReveal live();

    // The item selected in a file manager window; where no file manager answers on the bus, the folder
    // that holds it is opened instead. Locations that are not local files are ignored. `done`, when
    // given, is called once on the calling thread: true when the file manager or the opener took the
    // request, false when both failed or the location was ignored.
    void reveal(const QUrl &location, std::function<void(bool shown)> done = {}) const;
    // A file manager window showing the folder's contents, nothing selected; where no file manager
    // answers on the bus, the folder is opened with the desktop's default application.
    void openFolder(const QUrl &folder) const;
    // Hands the location to the desktop's default application, as it is.
    void open(const QUrl &location) const;

    // The file URI the file manager is given: "file://" and the path, percent-encoded as UTF-8.
    static QString itemUri(const QString &path);

private:
    std::shared_ptr<RevealDesktop> m_desktop;
};

} // namespace orvane
