#pragma once
// A file-sync tool between two copies of a sync folder, for tests: each step looks at every file, brings
// a random part of the differences over (the rest waits for a later step) and settles a file changed on
// both sides as Syncthing does: one version wins, the other is kept as
// "<name>.sync-conflict-<date>-<time>-<device>.<ext>". Now and then it also keeps the old version of a file
// it replaces as such a copy, and on demand it puts older versions of files back.
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QHash>
#include <QtCore/QString>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <random>

namespace syncfixtures {

inline std::optional<QByteArray> fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    return file.readAll();
}

// Writes as a file-sync tool does: a hidden temporary file beside the target, then a rename.
inline void placeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    const QString temporary = QFileInfo(path).path() + QStringLiteral("/.syncthing.") + QFileInfo(path).fileName() + QStringLiteral(".tmp");
    QFile file(temporary);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    file.close();
    ASSERT_EQ(::rename(QFile::encodeName(temporary).constData(), QFile::encodeName(path).constData()), 0);
}

class SimulatedSyncTool {
public:
    SimulatedSyncTool(QString a, QString b, std::mt19937 &random) : m_a(std::move(a)), m_b(std::move(b)), m_random(random) {}

    // A file changed on both sides: the newer one wins, as Syncthing decides, instead of either at random.
    bool newerWins = false;
    // With newerWins: the other version is dropped, with no clash copy (as Syncthing does when two copies
    // of a folder meet for the first time), and a file is never kept as a clash copy when replaced.
    bool noClashCopies = false;
    // A file removed on one side (and unchanged on the other since they last agreed) goes on the other.
    bool deletions = false;

    int clashes() const { return m_clashes; }
    // Each file put back, by its path within the folder, in the order put back.
    const QStringList &putBack() const { return m_putBack; }

    // Puts an older version of a few record files back in place on both sides, as a tool does that
    // restores a file from its version history or from a device that was offline; only files `eligible`
    // accepts, when given.
    void putBackOlder(int count, const std::function<bool(const QString &path)> &eligible = {})
    {
        QStringList candidates;
        for (auto it = m_history.cbegin(); it != m_history.cend(); ++it)
            if (it.value().size() >= 2 && it.key().startsWith(QLatin1String("zones/")) &&
                !QFileInfo(it.key()).fileName().contains(QStringLiteral(".sync-conflict-")) && (!eligible || eligible(it.key())))
                candidates << it.key();
        std::sort(candidates.begin(), candidates.end());
        std::shuffle(candidates.begin(), candidates.end(), m_random);
        for (const QString &path : candidates.mid(0, count)) {
            const QList<QByteArray> &versions = m_history[path];
            const QByteArray older = versions.at(qsizetype(m_random() % quint32(versions.size() - 1)));
            placeFile(m_a + QLatin1Char('/') + path, older);
            if (m_b != m_a) placeFile(m_b + QLatin1Char('/') + path, older);
            m_synced.insert(path, older);
            m_putBack << path;
        }
    }

    // Notes every version of every file as it is now, for putBackOlder() (a tool on one shared folder).
    void look()
    {
        for (const QString &path : filesOf(m_a)) remember(path, *fileBytes(m_a + QLatin1Char('/') + path));
    }

    void step(double share)
    {
        QStringList paths = filesOf(m_a) + filesOf(m_b);
        paths.removeDuplicates();
        std::shuffle(paths.begin(), paths.end(), m_random);
        std::uniform_real_distribution<double> chance(0, 1);
        for (const QString &path : std::as_const(paths)) {
            if (chance(m_random) > share) continue;
            const auto inA = fileBytes(m_a + QLatin1Char('/') + path);
            const auto inB = fileBytes(m_b + QLatin1Char('/') + path);
            if (inA == inB) {
                if (inA) m_synced.insert(path, *inA);
                continue;
            }
            const auto base = m_synced.constFind(path);
            if (deletions && base != m_synced.cend() && (!inA || !inB) && *(inA ? inA : inB) == base.value()) {
                QFile::remove((inA ? m_a : m_b) + QLatin1Char('/') + path);
                m_synced.remove(path);
                continue;
            }
            const bool changedA = inA && (base == m_synced.cend() || *inA != base.value());
            const bool changedB = inB && (base == m_synced.cend() || *inB != base.value());
            if (inA && inB && changedA && changedB) {
                const bool aWins = newerWins ? QFileInfo(m_a + QLatin1Char('/') + path).lastModified() >= QFileInfo(m_b + QLatin1Char('/') + path).lastModified()
                                             : chance(m_random) < 0.5;
                if (!noClashCopies) keepClashCopy(path, aWins ? *inB : *inA);
                settle(path, aWins ? *inA : *inB);
                continue;
            }
            const QByteArray &winner = changedA || !inB ? *inA : *inB;
            // A clash copy of the version being replaced, as when both sides had changed it.
            if (inA && inB && !noClashCopies && chance(m_random) < 0.05) keepClashCopy(path, changedA ? *inB : *inA);
            settle(path, winner);
        }
    }

private:
    static QStringList filesOf(const QString &root)
    {
        QStringList files;
        for (QDirIterator it(root, QDir::Files | QDir::NoDotAndDotDot, QDirIterator::Subdirectories); it.hasNext();) {
            const QString path = it.next();
            if (it.fileName().startsWith(QLatin1Char('.'))) continue;
            files << QDir(root).relativeFilePath(path);
        }
        return files;
    }

    void settle(const QString &path, const QByteArray &bytes)
    {
        placeFile(m_a + QLatin1Char('/') + path, bytes);
        placeFile(m_b + QLatin1Char('/') + path, bytes);
        m_synced.insert(path, bytes);
        remember(path, bytes);
    }

    void remember(const QString &path, const QByteArray &bytes)
    {
        QList<QByteArray> &versions = m_history[path];
        if (versions.isEmpty() || versions.last() != bytes) versions << bytes;
    }

    void keepClashCopy(const QString &path, const QByteArray &bytes)
    {
        const QFileInfo info(path);
        const QString name = info.fileName();
        const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
        if (dot < 0) return;
        ++m_clashes;
        const QString copy = name.left(dot) + QStringLiteral(".sync-conflict-20250101-%1-ABCDEFG").arg(100000 + m_clashes) + name.mid(dot);
        const QString relative = info.path() == QLatin1String(".") ? copy : info.path() + QLatin1Char('/') + copy;
        settle(relative, bytes);
    }

    QString m_a;
    QString m_b;
    std::mt19937 &m_random;
    QHash<QString, QByteArray> m_synced;
    QHash<QString, QList<QByteArray>> m_history;
    int m_clashes = 0;
    QStringList m_putBack;
};

} // namespace syncfixtures
