#include "StandIn.h"

#include "OrvaneHarnessCore/Diagnostics/DiagnosticSubmission.h"

#include <QtCore/QDir>
#include <QtCore/QFile>

namespace standin {

namespace {

QByteArray bigEndian32(quint32 value)
{
    QByteArray bytes(4, '\0');
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<char>((value >> (24 - 8 * i)) & 0xFF);
    return bytes;
}

QByteArray pngChunk(const char *type, const QByteArray &data)
{
    const QByteArray typed = QByteArray(type) + data;
    return bigEndian32(static_cast<quint32>(data.size())) + typed + bigEndian32(orvane::DiagnosticSubmission::crc32(typed));
}

// A 128×128 icon: an opaque body inset by `margin` pixels on every side, transparent around it. The PNG
// is written here rather than through an image library, which the tool would have to load at every start.
QByteArray iconPng(int margin)
{
    constexpr int side = 128;
    QByteArray rows;
    rows.reserve(side * (1 + 4 * side));
    for (int y = 0; y < side; ++y) {
        rows.append('\0'); // no filter
        for (int x = 0; x < side; ++x) {
            const bool body = x >= margin && x < side - margin && y >= margin && y < side - margin;
            rows.append(body ? "\x28\x78\xDC\xFF" : "\0\0\0\0", 4);
        }
    }
    // 8-bit RGBA, no interlace.
    const QByteArray header = bigEndian32(side) + bigEndian32(side) + QByteArray::fromRawData("\x08\x06\x00\x00\x00", 5);
    // qCompress writes a zlib stream after four bytes of length.
    return QByteArray::fromRawData("\x89PNG\r\n\x1A\n", 8) + pngChunk("IHDR", header) + pngChunk("IDAT", qCompress(rows).mid(4)) +
           pngChunk("IEND", {});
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
