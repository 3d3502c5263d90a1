#include "OrvaneHarnessCore/Sentry/SentryDSN.h"

#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"

#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QRegularExpression>
#include <QtCore/QSet>
#include <QtCore/QStringDecoder>

#include <array>
#include <cerrno>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace orvane {

namespace {

const QRegularExpression &dsnExpression()
{
    static const QRegularExpression expression(QStringLiteral("https://([0-9a-fA-F]{32})(?::[0-9a-fA-F]{32})?@([A-Za-z0-9.-]+\\.")
                                               + QRegularExpression::escape(SentryOAuthConfiguration::serviceDomain())
                                               + QStringLiteral(")/([0-9]+)\\b"));
    return expression;
}

const std::array<QLatin1StringView, 10> skippedFolders = {
    QLatin1StringView(".git"),     QLatin1StringView("DerivedData"), QLatin1StringView("build"),        QLatin1StringView(".build"),
    QLatin1StringView("Pods"),     QLatin1StringView("Carthage"),    QLatin1StringView("node_modules"), QLatin1StringView(".artifacts"),
    QLatin1StringView("xcuserdata"), QLatin1StringView(".swiftpm"),
};

// Folders shown as one file on the Mac: their contents are the package's own, never the app's sources.
const std::array<QLatin1StringView, 9> packageSuffixes = {
    QLatin1StringView(".app"),         QLatin1StringView(".appex"),       QLatin1StringView(".bundle"),
    QLatin1StringView(".framework"),   QLatin1StringView(".xcodeproj"),   QLatin1StringView(".xcworkspace"),
    QLatin1StringView(".xcarchive"),   QLatin1StringView(".dSYM"),        QLatin1StringView(".playground"),
};

const std::array<QLatin1StringView, 9> readExtensions = {
    QLatin1StringView("swift"), QLatin1StringView("m"),        QLatin1StringView("mm"),   QLatin1StringView("h"),          QLatin1StringView("plist"),
    QLatin1StringView("xcconfig"), QLatin1StringView("json"), QLatin1StringView("env"), QLatin1StringView("properties"),
};

const std::array<QLatin1StringView, 3> readNames = {QLatin1StringView(".env"), QLatin1StringView(".sentryclirc"), QLatin1StringView("sentry.properties")};

bool isEntered(const QString &name)
{
    for (QLatin1StringView skipped : skippedFolders)
        if (name == skipped) return false;
    for (QLatin1StringView suffix : packageSuffixes)
        if (name.endsWith(suffix, Qt::CaseInsensitive) && name.size() > suffix.size()) return false;
    return true;
}

bool isCandidate(const QString &name)
{
    const QString lower = name.toLower();
    for (QLatin1StringView known : readNames)
        if (lower == known) return true;
    if (lower.startsWith(QLatin1StringView(".env."))) return true;
    const qsizetype dot = lower.lastIndexOf(QLatin1Char('.'));
    if (dot < 0) return false;
    const QStringView extension = QStringView(lower).mid(dot + 1);
    for (QLatin1StringView known : readExtensions)
        if (extension == known) return true;
    return false;
}

// The text of a regular file of at most fileSizeLimit bytes. The file is opened without following a
// link and without blocking, so a link swapped in or a named pipe is refused at the open; one that
// grew past the limit after it was listed is skipped like any other large file.
std::optional<QString> candidateText(const QString &path)
{
    const QByteArray encoded = QFile::encodeName(path);
    const int fd = ::open(encoded.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    const auto closing = std::unique_ptr<const int, void (*)(const int *)>(&fd, [](const int *descriptor) { ::close(*descriptor); });
    struct stat status {};
    if (::fstat(fd, &status) != 0 || !S_ISREG(status.st_mode) || status.st_size > SentryDSNScanner::fileSizeLimit) return std::nullopt;
    // Sized by what fstat saw; a file that grows meanwhile is read until it passes the limit.
    QByteArray data;
    data.reserve(qsizetype(status.st_size) + 1);
    char chunk[16384];
    while (data.size() <= SentryDSNScanner::fileSizeLimit) {
        const ssize_t count = ::read(fd, chunk, sizeof chunk);
        if (count < 0 && errno == EINTR) continue;
        if (count < 0) return std::nullopt;
        if (count == 0) break;
        data.append(chunk, count);
    }
    if (data.size() > SentryDSNScanner::fileSizeLimit) return std::nullopt;
    // Most files hold no address at all: they are not decoded. "https:/" also starts the "/$()/" form,
    // "https:\/" JSON's escaped slashes.
    if (!data.contains("https:/") && !data.contains("https:\\/")) return QString();
    QStringDecoder decoder(QStringDecoder::Utf8, QStringConverter::Flag::Stateless);
    QString text = decoder.decode(data);
    if (decoder.hasError()) return std::nullopt;
    return text;
}

} // namespace

SentryDSN::SentryDSN(const QString &key, const QString &host, const QString &project)
    : publicKey(key.toLower()), host(host.toLower()), projectID(project)
{
    const QStringList labels = this->host.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    const QString label = labels.value(0);
    if (label.size() > 1 && label.startsWith(QLatin1Char('o'))) {
        const QStringView digits = QStringView(label).mid(1);
        if (std::all_of(digits.begin(), digits.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }))
            organizationID = digits.toString();
    }
}

QList<SentryDSN> SentryDSN::all(const QString &input)
{
    const QRegularExpression &expression = dsnExpression();
    if (!expression.isValid()) return {};
    QString text = input;
    // Settings files write "//" as "/$()/", since "//" starts a comment there; JSON may escape every "/".
    if (text.contains(QLatin1StringView("/$()/"))) text.replace(QLatin1StringView(":/$()/"), QLatin1StringView("://"));
    if (text.contains(QLatin1StringView("\\/"))) text.replace(QLatin1StringView("\\/"), QLatin1StringView("/"));
    QList<SentryDSN> found;
    QRegularExpressionMatchIterator matches = expression.globalMatch(text);
    while (matches.hasNext()) {
        const QRegularExpressionMatch match = matches.next();
        SentryDSN dsn(match.captured(1), match.captured(2), match.captured(3));
        if (!found.contains(dsn)) found.append(std::move(dsn));
    }
    return found;
}

std::optional<SentryDSN> SentryDSN::first(const QString &text)
{
    const QList<SentryDSN> found = all(text);
    if (found.isEmpty()) return std::nullopt;
    return found.first();
}

QList<SentryDSNMatch> SentryDSNScanner::scan(const QString &folder)
{
    const QString root = QDir::cleanPath(QDir(folder).absolutePath());
    if (!QFileInfo(root).isDir()) return {};
    constexpr QDir::Filters filters = QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot;

    // Depth first with an explicit stack: a deep tree costs memory per level, never call depth.
    struct Level {
        std::unique_ptr<QDirIterator> entries;
        QString relative; // "" or "a/b/"
    };
    std::vector<Level> levels;
    levels.push_back({std::make_unique<QDirIterator>(root, filters), QString()});

    QList<SentryDSNMatch> result;
    QSet<QString> found; // key, host and project: the organisation follows from the host
    int candidates = 0;
    while (!levels.empty()) {
        Level &level = levels.back();
        if (!level.entries->hasNext()) {
            levels.pop_back();
            continue;
        }
        const QFileInfo entry = level.entries->nextFileInfo();
        const QString name = entry.fileName();
        const QString relative = level.relative + name;
        // A link is never followed, whatever it points to: it could lead out of the folder or back into it.
        if (entry.isSymLink()) continue;
        if (entry.isDir()) {
            if (isEntered(name)) levels.push_back({std::make_unique<QDirIterator>(entry.filePath(), filters), relative + QLatin1Char('/')});
            continue;
        }
        if (!entry.isFile() || !isCandidate(name)) continue;
        if (++candidates > candidateLimit) break;
        if (entry.size() > fileSizeLimit) continue;
        const std::optional<QString> text = candidateText(entry.filePath());
        if (!text) continue;
        for (const SentryDSN &dsn : SentryDSN::all(*text)) {
            const QString key = dsn.publicKey + QLatin1Char('@') + dsn.host + QLatin1Char('/') + dsn.projectID;
            if (found.contains(key)) continue;
            found.insert(key);
            result.append({dsn, relative});
        }
    }
    return result;
}

} // namespace orvane
