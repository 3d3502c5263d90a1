#include "TavrinDevice/DeviceKey.h"

#include "Platform/FileOperations.h"
#include "Platform/UserError.h"
#include "TavrinCore/Base64URL.h"
#include "TavrinCore/TavrinLogger.h"

#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QUuid>

#include <optional>

namespace tavrin::DeviceKey {

namespace {

const TavrinLogger &keyLog()
{
    static const TavrinLogger logger(QStringLiteral("device"));
    return logger;
}

// The key kept at `path`: one line of base64url, its 32-byte seed.
std::shared_ptr<const SigningKey> stored(const QString &path)
{
    try {
        const std::optional<QByteArray> seed = dataFromBase64URL(QString::fromLatin1(platform::readRegularFile(path, 256).trimmed()));
        if (seed && seed->size() == 32) return std::make_shared<const SigningKey>(*seed);
    } catch (const platform::FileError &) {
        // None yet, or not readable: made anew.
    }
    return nullptr;
}

} // namespace

std::shared_ptr<const SigningKey> kept(const QString &path)
{
    if (std::shared_ptr<const SigningKey> key = stored(path)) return key;
    auto made = std::make_shared<const SigningKey>();
    const QByteArray line = base64URLEncoded(made->seed()).toLatin1() + '\n';
    const QString pending = path + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    try {
        platform::createDirectories(QFileInfo(path).absolutePath());
        // Written whole beside it, then put in place only where no other process put one first.
        platform::atomicReplace(pending, line, 0600);
        if (!platform::moveNoReplace(pending, path)) {
            QFile::remove(pending);
            if (std::shared_ptr<const SigningKey> theirs = stored(path)) return theirs;
            // What is there is no key: ours takes its place.
            platform::atomicReplace(path, line, 0600);
        }
    } catch (const platform::FileError &failure) {
        QFile::remove(pending);
        keyLog().error(QStringLiteral("Could not keep the device key; this launch's key will not be reused"), failure);
    }
    return made;
}

} // namespace tavrin::DeviceKey
