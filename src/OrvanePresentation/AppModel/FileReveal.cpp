/*
 * Shows local files and folders in the desktop's file manager over D-Bus, and falls back to the
 * desktop's default application when that request fails. A location is first reduced to a clean
 * absolute path, then sent as a percent-encoded URI through the RevealDesktop. The bus call is
 * asynchronous and its outcome comes back through a callback. That callback shares ownership of
 * the desktop object, so the fallback still works when the FileReveal is gone by then.
 */
#include "OrvanePresentation/AppModel/FileReveal.h"

#include <QtCore/QDir>
#include <QtCore/QFileInfo>
#include <QtDBus/QDBusConnection>
#include <QtDBus/QDBusMessage>
#include <QtDBus/QDBusPendingCall>
#include <QtDBus/QDBusPendingCallWatcher>
#include <QtGui/QDesktopServices>

namespace orvane {

namespace {

class BusRevealDesktop final : public RevealDesktop {
public:
    explicit BusRevealDesktop(QDBusConnection bus) : m_bus(std::move(bus)) {}

    void showItems(const QStringList &uris, const QString &startupId, std::function<void(bool shown)> answered) override
    {
        call(QStringLiteral("ShowItems"), uris, startupId, std::move(answered));
    }

    void showFolders(const QStringList &uris, const QString &startupId, std::function<void(bool shown)> answered) override
    {
        call(QStringLiteral("ShowFolders"), uris, startupId, std::move(answered));
    }

    bool openUrl(const QUrl &url) override { return QDesktopServices::openUrl(url); }

private:
    void call(const QString &method, const QStringList &uris, const QString &startupId, std::function<void(bool shown)> answered)
    {
        // Here the callback runs before the call returns, while an answer from the bus comes
        // later; callers have to cope with both.
        if (!m_bus.isConnected()) {
            answered(false);
            return;
        }
        QDBusMessage message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.FileManager1"),
                                                           QStringLiteral("/org/freedesktop/FileManager1"),
                                                           QStringLiteral("org.freedesktop.FileManager1"), method);
        // Both methods take a list of URIs and then a startup id, so one helper serves them; the
        // order of these arguments is the order of the D-Bus signature.
        message << uris << startupId;
        // Never blocks the caller: the file manager may take its time to start.
        auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(message));
        // The watcher is released from its own signal, which is why it uses deleteLater and not
        // delete: it is still emitting at this point.
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher, [watcher, answered = std::move(answered)] {
            watcher->deleteLater();
            answered(!watcher->isError());
        });
    }

    QDBusConnection m_bus;
};

} // namespace

std::shared_ptr<RevealDesktop> busRevealDesktop(const QDBusConnection &bus)
{
    return std::make_shared<BusRevealDesktop>(bus);
}

FileReveal::FileReveal(std::shared_ptr<RevealDesktop> desktop) : m_desktop(std::move(desktop)) {}

FileReveal FileReveal::live()
{
    return FileReveal(busRevealDesktop(QDBusConnection::sessionBus()));
}

QString FileReveal::itemUri(const QString &path)
{
    return QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded);
}

void FileReveal::reveal(const QUrl &location, std::function<void(bool shown)> done) const
{
    // Serves only the early returns: it refers to `done`, which is moved into the callback further
    // down.
    const auto answer = [&done](bool shown) {
        if (done) done(shown);
    };
    if (!location.isLocalFile()) return answer(false);
    const QString path = QDir::cleanPath(location.toLocalFile());
    if (!QDir::isAbsolutePath(path)) return answer(false);
    // Needs the cleaned path: "/a/b/" has become "/a/b", whose folder is "/a". With the trailing
    // slash the folder would come out as "/a/b" itself.
    const QUrl folder = QUrl::fromLocalFile(QFileInfo(path).absolutePath());
    m_desktop->showItems({itemUri(path)}, QString(), [desktop = m_desktop, folder, done = std::move(done)](bool shown) {
        if (!shown) shown = desktop->openUrl(folder);
        if (done) done(shown);
    });
}

void FileReveal::openFolder(const QUrl &folder) const
{
    if (!folder.isLocalFile()) return;
    const QString path = QDir::cleanPath(folder.toLocalFile());
    if (!QDir::isAbsolutePath(path)) return;
    const QUrl location = QUrl::fromLocalFile(path);
    m_desktop->showFolders({itemUri(path)}, QString(), [desktop = m_desktop, location](bool shown) {
        if (!shown) desktop->openUrl(location);
    });
}

void FileReveal::open(const QUrl &location) const
{
    m_desktop->openUrl(location);
}

} // namespace orvane
