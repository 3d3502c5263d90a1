#include "OrvaneHarnessCore/Sentry/SentryLinkStore.h"

#include "OrvaneHarnessCore/Sentry/SentryJson.h"
#include "Platform/FileOperations.h"
#include "Platform/HarnessError.h"
#include "Platform/JsonWriter.h"
#include "Platform/UserError.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace orvane {

namespace {

using LinkJson = nlohmann::json;

const LinkJson &linkMember(const LinkJson &object, const char *key)
{
    if (!object.is_object()) throw platform::dataFormatError();
    const auto found = object.find(key);
    if (found == object.end()) throw platform::dataFormatError();
    return *found;
}

QString linkText(const LinkJson &object, const char *key)
{
    const LinkJson &value = linkMember(object, key);
    if (!value.is_string()) throw platform::dataFormatError();
    return QString::fromStdString(value.get<std::string>());
}

std::optional<QString> linkOptionalText(const LinkJson &object, const char *key)
{
    const auto found = object.find(key);
    if (found == object.end() || found->is_null()) return std::nullopt;
    if (!found->is_string()) throw platform::dataFormatError();
    return QString::fromStdString(found->get<std::string>());
}

QUrl linkAddress(const QString &text)
{
    QUrl url(text, QUrl::StrictMode);
    if (!url.isValid() || text.isEmpty()) throw platform::dataFormatError();
    return url;
}

SentryProjectLink storedLink(const LinkJson &object)
{
    SentryProjectLink link;
    link.connectionID = linkText(object, "connectionID");
    const LinkJson &organization = linkMember(object, "organization");
    link.organization.id = linkText(organization, "id");
    link.organization.slug = linkText(organization, "slug");
    link.organization.name = linkText(organization, "name");
    link.organization.regionURL = linkAddress(linkText(organization, "regionURL"));
    if (const std::optional<QString> web = linkOptionalText(organization, "webURL")) link.organization.webURL = linkAddress(*web);
    const LinkJson &project = linkMember(object, "project");
    link.project.id = linkText(project, "id");
    link.project.slug = linkText(project, "slug");
    link.project.name = linkText(project, "name");
    link.project.platform = linkOptionalText(project, "platform");
    return link;
}

LinkJson linkObject(const SentryProjectLink &link)
{
    LinkJson organization{{"id", link.organization.id.toStdString()},
                      {"slug", link.organization.slug.toStdString()},
                      {"name", link.organization.name.toStdString()},
                      {"regionURL", link.organization.regionURL.toString(QUrl::FullyEncoded).toStdString()}};
    if (link.organization.webURL) organization["webURL"] = link.organization.webURL->toString(QUrl::FullyEncoded).toStdString();
    LinkJson project{{"id", link.project.id.toStdString()}, {"slug", link.project.slug.toStdString()}, {"name", link.project.name.toStdString()}};
    if (link.project.platform) project["platform"] = link.project.platform->toStdString();
    return LinkJson{{"connectionID", link.connectionID.toStdString()}, {"organization", std::move(organization)}, {"project", std::move(project)}};
}

// At most limit + 1 bytes, so an oversized file is known without reading all of it. Nothing when
// there is no file.
std::optional<QByteArray> readLinkFile(const QString &path, qint64 limit)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_CLOEXEC);
    const auto failed = [&path](int error) {
        return platform::FileError(QStringLiteral("Could not read “%1”: %2.").arg(QFileInfo(path).fileName(), platform::systemErrorText(error)), error);
    };
    if (fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        throw failed(errno);
    }
    QByteArray data;
    char buffer[65536];
    while (data.size() <= limit) {
        const ssize_t count = ::read(fd, buffer, sizeof buffer);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) {
            const int error = errno;
            ::close(fd);
            throw failed(error);
        }
        if (count == 0) break;
        data.append(buffer, count);
    }
    ::close(fd);
    return data;
}

} // namespace

SentryLinkMap SentryLinkStore::decode(const QByteArray &data)
{
    const std::optional<LinkJson> parsed = SentryJson::parse(data);
    if (!parsed) throw platform::dataFormatError();
    const LinkJson &version = linkMember(*parsed, "version");
    if (!version.is_number_integer() && !version.is_number_unsigned()) throw platform::dataFormatError();
    const LinkJson &links = linkMember(*parsed, "links");
    if (!links.is_object()) throw platform::dataFormatError();

    QList<std::pair<QString, QList<SentryProjectLink>>> members;
    if (version == 2) {
        for (const auto &[key, value] : links.items()) {
            if (!value.is_array()) throw platform::dataFormatError();
            QList<SentryProjectLink> list;
            for (const LinkJson &object : value) list.append(storedLink(object));
            members.append({QString::fromStdString(key), list});
        }
    } else if (version == 1) {
        for (const auto &[key, value] : links.items()) members.append({QString::fromStdString(key), {storedLink(value)}});
    } else {
        throw platform::HarnessError(QStringLiteral("The saved Sentry project links use an unsupported format."));
    }

    SentryLinkMap result;
    for (const auto &[key, list] : members) {
        // Only the canonical 36-character form, in either letter case.
        const QUuid uuid = key.size() == 36 ? QUuid::fromString(key) : QUuid();
        if (uuid.isNull() && key != QStringLiteral("00000000-0000-0000-0000-000000000000")) continue;
        result.insert(uuid, SentryProjectLink::uniqued(list));
    }
    return result;
}

QByteArray SentryLinkStore::encode(const SentryLinkMap &links)
{
    LinkJson members = LinkJson::object();
    for (auto it = links.cbegin(); it != links.cend(); ++it) {
        LinkJson list = LinkJson::array();
        for (const SentryProjectLink &link : it.value()) list.push_back(linkObject(link));
        members[it.key().toString(QUuid::WithoutBraces).toUpper().toStdString()] = std::move(list);
    }
    return platform::writeJson(LinkJson{{"links", std::move(members)}, {"version", currentVersion}}, platform::JsonLayout::pretty);
}

SentryLinkMap SentryLinkStore::load() const
{
    std::lock_guard lock(m_mutex);
    const std::optional<QByteArray> data = readLinkFile(m_path, sizeLimit);
    if (!data) return {};
    if (data->size() > sizeLimit) throw platform::HarnessError(QStringLiteral("The saved Sentry project links are too large."));
    return decode(*data);
}

void SentryLinkStore::save(const SentryLinkMap &links, qint64 revision)
{
    std::lock_guard lock(m_mutex);
    if (revision < m_lastRevision) return;
    platform::createDirectories(QFileInfo(m_path).absolutePath());
    platform::atomicReplace(m_path, encode(links));
    m_lastRevision = revision;
}

qint64 SentryLinkStore::lastRevision() const
{
    std::lock_guard lock(m_mutex);
    return m_lastRevision;
}

} // namespace orvane
