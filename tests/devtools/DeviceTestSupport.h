#pragma once
// Helpers for the fake-device tests: a C compiler run, the Sample application as an installable bundle,
// and polling for a condition.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QProcess>
#include <QtCore/QTemporaryDir>

#include <chrono>
#include <functional>
#include <thread>

namespace testing_support {

// Compiles one C file; empty on success, else what the compiler said.
inline QString compileC(const QString &source, const QString &output, const QStringList &extraArguments = {})
{
    QProcess cc;
    cc.setProcessChannelMode(QProcess::MergedChannels);
    cc.start(QStringLiteral("cc"), QStringList{QStringLiteral("-g"), QStringLiteral("-o"), output, source} + extraArguments);
    if (!cc.waitForFinished(120000)) return QStringLiteral("cc did not finish: ") + cc.errorString();
    const QString said = QString::fromLocal8Bit(cc.readAll());
    return cc.exitStatus() == QProcess::NormalExit && cc.exitCode() == 0 ? QString() : QStringLiteral("cc failed: ") + said;
}

inline QString sampleSource() { return QStringLiteral(STANDIN_FIXTURES_DIR "/Sample/Sample/main.c"); }

inline QByteArray infoPlist(const QString &identifier, const QString &executable)
{
    return QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                          "<plist version=\"1.0\">\n<dict>\n"
                          "\t<key>CFBundleIdentifier</key>\n\t<string>%1</string>\n"
                          "\t<key>CFBundleExecutable</key>\n\t<string>%2</string>\n"
                          "\t<key>CFBundleShortVersionString</key>\n\t<string>1.0</string>\n"
                          "\t<key>CFBundleSupportedPlatforms</key>\n\t<array><string>iPhoneOS</string></array>\n"
                          // Only the top-level keys name the bundle.
                          "\t<key>Nested</key>\n\t<dict><key>CFBundleIdentifier</key><string>not.this.one</string></dict>\n"
                          "</dict>\n</plist>\n")
        .arg(identifier, executable)
        .toUtf8();
}

// <folder>/Sample.app with the compiled Sample and its Info.plist ("dev.orvane.Sample"); built once per
// test executable. Throws std::runtime_error when the compiler fails.
inline QString sampleBundle()
{
    static QTemporaryDir folder;
    static const QString bundle = [] {
        const QString path = folder.filePath(QStringLiteral("Sample.app"));
        QDir().mkpath(path);
        const QString failed = compileC(sampleSource(), path + QStringLiteral("/Sample"));
        if (!failed.isEmpty()) throw std::runtime_error(failed.toStdString());
        QFile plist(path + QStringLiteral("/Info.plist"));
        if (!plist.open(QIODevice::WriteOnly) || plist.write(infoPlist(QStringLiteral("dev.orvane.Sample"), QStringLiteral("Sample"))) < 0)
            throw std::runtime_error("cannot write Info.plist");
        return path;
    }();
    return bundle;
}

// Polls every 10 ms for up to 60 s; true once the condition holds.
inline bool eventually(const std::function<bool()> &condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

} // namespace testing_support
