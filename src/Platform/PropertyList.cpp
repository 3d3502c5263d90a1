#include "Platform/PropertyList.h"

#include "Platform/UserError.h"

#include <QtCore/QXmlStreamReader>

namespace platform {

namespace {

[[noreturn]] void malformed()
{
    throw dataFormatError();
}

// Reads the element the reader stands on (a start element) and leaves it on that element's end.
nlohmann::json readValue(QXmlStreamReader &xml, int depth)
{
    if (depth > 512) malformed();
    const QStringView name = xml.name();
    if (name == u"dict") {
        nlohmann::json object = nlohmann::json::object();
        while (xml.readNextStartElement()) {
            if (xml.name() != u"key") malformed();
            const std::string key = xml.readElementText().toStdString();
            if (xml.hasError() || !xml.readNextStartElement()) malformed();
            object[key] = readValue(xml, depth + 1);
        }
        return object;
    }
    if (name == u"array") {
        nlohmann::json array = nlohmann::json::array();
        while (xml.readNextStartElement()) array.push_back(readValue(xml, depth + 1));
        return array;
    }
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        xml.skipCurrentElement();
        return value;
    }
    const QString text = xml.readElementText();
    if (xml.hasError()) malformed();
    if (name == u"string" || name == u"date") return text.toStdString();
    if (name == u"data") return text.simplified().remove(QLatin1Char(' ')).toStdString();
    if (name == u"integer") {
        bool ok = false;
        const qlonglong value = text.trimmed().toLongLong(&ok);
        if (!ok) malformed();
        return static_cast<std::int64_t>(value);
    }
    if (name == u"real") {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok) malformed();
        return value;
    }
    malformed();
}

} // namespace

nlohmann::json parsePropertyList(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    // Entities are never resolved from outside; a document declaring its own is refused.
    xml.setEntityResolver(nullptr);
    // A document that declares its own entities could expand without bound: refuse it at its DTD.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) malformed();
    }
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"plist") malformed();
    if (!xml.readNextStartElement()) malformed();
    nlohmann::json value = readValue(xml, 0);
    if (xml.readNextStartElement()) malformed(); // a second top-level value
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) malformed();
    return value;
}

} // namespace platform
