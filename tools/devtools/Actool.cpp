#include "StandIn.h"

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtGui/QImage>
#include <QtGui/QPainter>

namespace standin {

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

// A 128×128 icon: an opaque rounded body inset by `margin` pixels on every side.
QByteArray iconPng(int margin)
{
    QImage image(128, 128, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    for (int y = margin; y < 128 - margin; ++y) {
        for (int x = margin; x < 128 - margin; ++x) image.setPixel(x, y, qRgba(40, 120, 220, 255));
    }
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

} // namespace

// actool <document> --compile <staging> ... --app-icon <name> --output-partial-info-plist <plist>
int actool(const Call &call, const nlohmann::json &scenario)
{
    const QString staging = argumentAfter(call.arguments, QStringLiteral("--compile"));
    const QString name = argumentAfter(call.arguments, QStringLiteral("--app-icon"));
    const QString partial = argumentAfter(call.arguments, QStringLiteral("--output-partial-info-plist"));
    if (staging.isEmpty() || name.isEmpty()) {
        writeErr("actool: error: --compile and --app-icon are required\n");
        return 64;
    }
    QDir().mkpath(staging);
    if (!partial.isEmpty()) {
        QFile plist(partial);
        if (plist.open(QIODevice::WriteOnly)) plist.write("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict/></plist>\n");
    }
    if (scenario.value("skipOutputFile", false)) return 0;
    const QByteArray png = iconPng(scenario.value("iconMargin", 0));
    const QByteArray entry = QByteArray("ic07") + bigEndian32(static_cast<quint32>(8 + png.size())) + png;
    const QByteArray icns = QByteArray("icns") + bigEndian32(static_cast<quint32>(8 + entry.size())) + entry;
    QFile out(QDir(staging).filePath(name + QStringLiteral(".icns")));
    if (!out.open(QIODevice::WriteOnly) || out.write(icns) != icns.size()) {
        writeErr("actool: error: cannot write the icon\n");
        return 1;
    }
    return 0;
}

} // namespace standin
