#pragma once
// Places for the loopback engine's folder of networks, laid out for a test: a short scratch folder (so
// that a home in it is short enough for socket paths) holding a temporary folder, mode 1777, in which
// another user made the folder of the old fixed name "orvane-loopnet-<uid>" first.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace testing_support {

struct EngineFolderScratch {
    QTemporaryDir scratch{QStringLiteral("/tmp/t-XXXXXX")};
    QString temporary = made(QStringLiteral("tmp"), 01777);
    QString squatted = made(QStringLiteral("tmp/orvane-loopnet-%1").arg(::geteuid()), 0777, 65534);
    // A runtime folder that is not there.
    QString missing = scratch.filePath(QStringLiteral("no-runtime"));

    // The folder `name` in the scratch folder, its parents made, with `mode` and, when given and this
    // process may, the owner `owner`.
    QString made(const QString &name, mode_t mode, std::optional<uid_t> owner = std::nullopt) const
    {
        const QString path = scratch.filePath(name);
        EXPECT_TRUE(QDir().mkpath(path)) << path.toStdString();
        EXPECT_EQ(::chmod(QFile::encodeName(path).constData(), mode), 0);
        if (owner && ::geteuid() == 0) EXPECT_EQ(::chown(QFile::encodeName(path).constData(), *owner, *owner), 0);
        return path;
    }
};

} // namespace testing_support
