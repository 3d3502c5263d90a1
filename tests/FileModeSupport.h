#pragma once
// Whether files a test made are kept from other users.
#include <QtCore/QDir>
#include <QtCore/QDirIterator>
#include <QtCore/QFileInfo>
#include <QtCore/QStringList>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace testing_support {

// The files and folders under `path` (itself included) that others than the owner may use.
inline QStringList openToOthers(const QString &path)
{
    QStringList open;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo(path).permissions() & others) open.push_back(path);
    QDirIterator entries(path, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (entries.hasNext()) {
        const QFileInfo entry(entries.next());
        if (entry.permissions() & others) open.push_back(entry.filePath());
    }
    return open;
}

// The same for `path` and the files directly in it; what a tool writes in its subfolders is left out.
inline QStringList filesOpenToOthers(const QString &path)
{
    QStringList open;
    const auto others = QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup | QFileDevice::ReadOther
        | QFileDevice::WriteOther | QFileDevice::ExeOther;
    if (QFileInfo(path).permissions() & others) open.push_back(path);
    for (const QFileInfo &entry : QDir(path).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.permissions() & others) open.push_back(entry.filePath());
    }
    return open;
}

inline mode_t modeOf(const QString &path)
{
    struct stat info {};
    EXPECT_EQ(::lstat(QFile::encodeName(path).constData(), &info), 0) << path.toStdString();
    return info.st_mode & 07777;
}

} // namespace testing_support
