/*
 * Turns XML property lists into JSON or typed values, and typed values back into XML. Both parsers
 * move one forward-only stream reader through the document: check the head, read the top-level
 * value recursively, then read to the end. Every step relies on where the one before it left the
 * reader, so the order of calls matters. Malformed input ends in one exception, and a parser
 * returns its value only after the rest of the document has been read without error. Writing
 * appends to one buffer, with the nesting depth setting the indentation.
 */
#include "Platform/PropertyList.h"

#include "Platform/UserError.h"

#include <QtCore/QDateTime>
#include <QtCore/QRegularExpression>
#include <QtCore/QXmlStreamReader>

#include <cmath>

namespace platform {

namespace {

// Never returns, which lets the value readers end on a call to it without a return statement.
[[noreturn]] void malformed()
{
    throw dataFormatError();
}

// Reads the element the reader stands on (a start element) and leaves it on that element's end.
nlohmann::json readValue(QXmlStreamReader &xml, int depth)
{
    // Bounds the recursion, and with it the stack a document can use. The top-level value has
    // depth 0, so 513 arrays inside one another are read and a 514th is refused.
    if (depth > 512) malformed();
    const QStringView name = xml.name();
    if (name == u"dict") {
        nlohmann::json object = nlohmann::json::object();
        // The loop stops at the dictionary's end but also on a reader error, so a cut-off document
        // can yield a partial object here. The error check at the end of the parse rejects it.
        while (xml.readNextStartElement()) {
            if (xml.name() != u"key") malformed();
            const std::string key = xml.readElementText().toStdString();
            // A key must be followed by a value: if the dictionary ends right after the key, no
            // start element is found and the document is refused.
            if (xml.hasError() || !xml.readNextStartElement()) malformed();
            // A repeated key keeps its last value. The recursive call must stop on the value's own
            // end element, or the loop would take the wrong element for the next key.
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
        // Compared before skipping, because the name is a view into the reader and moving on may
        // invalidate it.
        const bool value = name == u"true";
        xml.skipCurrentElement();
        return value;
    }
    const QString text = xml.readElementText();
    if (xml.hasError()) malformed();
    if (name == u"string" || name == u"date") return text.toStdString();
    // XML writers wrap and indent base64. Runs of whitespace first become single spaces, then the
    // spaces go: "AQ", a line break and "ID" give "AQID". The text is not checked as base64 here.
    if (name == u"data") return text.simplified().remove(QLatin1Char(' ')).toStdString();
    if (name == u"integer") {
        bool ok = false;
        // Decimal only, with surrounding whitespace allowed. Text outside the signed 64-bit range,
        // such as 9223372036854775808, clears ok and is refused.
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

// Walks the document as readValue does, with the same depth limit and end position, but builds
// typed values and also checks the content of data and date elements.
DefaultsValue readTypedValue(QXmlStreamReader &xml, int depth)
{
    if (depth > 512) malformed();
    const QStringView name = xml.name();
    if (name == u"dict") {
        DefaultsValue::Dictionary dictionary;
        while (xml.readNextStartElement()) {
            if (xml.name() != u"key") malformed();
            const QString key = xml.readElementText();
            if (xml.hasError() || !xml.readNextStartElement()) malformed();
            dictionary.insert_or_assign(key, readTypedValue(xml, depth + 1));
        }
        return DefaultsValue(std::move(dictionary));
    }
    if (name == u"array") {
        DefaultsValue::Array array;
        while (xml.readNextStartElement()) array.push_back(readTypedValue(xml, depth + 1));
        return DefaultsValue(std::move(array));
    }
    if (name == u"true" || name == u"false") {
        const bool value = name == u"true";
        xml.skipCurrentElement();
        return DefaultsValue(value);
    }
    // A copy, since reading the text moves the reader on while the name is still needed for the
    // comparisons below.
    const QString elementName = name.toString();
    const QString text = xml.readElementText();
    if (xml.hasError()) malformed();
    if (elementName == u"string") return DefaultsValue(text);
    if (elementName == u"integer") {
        bool ok = false;
        const qlonglong value = text.trimmed().toLongLong(&ok);
        if (!ok) malformed();
        return DefaultsValue(qint64(value));
    }
    if (elementName == u"real") {
        bool ok = false;
        const double value = text.trimmed().toDouble(&ok);
        if (!ok) malformed();
        return DefaultsValue(value);
    }
    if (elementName == u"data") {
        const QByteArray compact = text.simplified().remove(QLatin1Char(' ')).toLatin1();
        // Without the abort option, Qt skips characters outside the base64 alphabet and returns
        // altered bytes instead of failing.
        const auto decoded = QByteArray::fromBase64Encoding(compact, QByteArray::AbortOnBase64DecodingErrors);
        if (!decoded) malformed();
        return DefaultsValue(*decoded);
    }
    if (elementName == u"date") {
        static const QRegularExpression pattern(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z$)"));
        const QString trimmed = text.trimmed();
        // The pattern fixes the form, as Qt's ISO parser also takes others, such as a UTC offset.
        // The validity check after it catches impossible dates: 2024-02-30T00:00:00Z has the right
        // form but is refused.
        if (!pattern.match(trimmed).hasMatch()) malformed();
        const QDateTime moment = QDateTime::fromString(trimmed, Qt::ISODate);
        if (!moment.isValid()) malformed();
        return DefaultsValue(moment.toUTC());
    }
    malformed();
}

// Positions the reader on the top-level value of a property list document.
void openDocument(QXmlStreamReader &xml)
{
    // Entities are never resolved from outside; a document declaring its own is refused.
    xml.setEntityResolver(nullptr);
    // A document that declares its own entities could expand without bound: refuse it at its DTD.
    while (!xml.atEnd() && xml.readNext() != QXmlStreamReader::StartElement) {
        if (xml.tokenType() == QXmlStreamReader::DTD && !xml.entityDeclarations().isEmpty()) malformed();
    }
    // The loop also ends when no element was found, as with empty input, so the token type is
    // checked before the name.
    if (xml.tokenType() != QXmlStreamReader::StartElement || xml.name() != u"plist") malformed();
    if (!xml.readNextStartElement()) malformed();
}

// Expects the reader on the end of the top-level value. Reading on to the end of the document
// brings out errors behind that value, and the last check also catches those that ended a
// container's loop early.
void closeDocument(QXmlStreamReader &xml)
{
    if (xml.readNextStartElement()) malformed(); // a second top-level value
    while (!xml.atEnd()) xml.readNext();
    if (xml.hasError()) malformed();
}

// Works in one pass, so the ampersand of an inserted entity is not escaped again. Quotes stay as
// they are because the result is used as element text, not in attributes.
QString escapedText(const QString &text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar c : text) {
        if (c == u'&') escaped += QLatin1String("&amp;");
        else if (c == u'<') escaped += QLatin1String("&lt;");
        else if (c == u'>') escaped += QLatin1String("&gt;");
        else escaped += c;
    }
    return escaped;
}

void writeValue(QByteArray &out, const DefaultsValue &value, int depth)
{
    const QByteArray indent(depth, '\t');
    switch (value.kind()) {
    case DefaultsValue::Kind::string:
        out += indent + "<string>" + escapedText(*value.asString()).toUtf8() + "</string>\n";
        return;
    case DefaultsValue::Kind::integer:
        out += indent + "<integer>" + QByteArray::number(*value.asInteger()) + "</integer>\n";
        return;
    case DefaultsValue::Kind::real: {
        const double number = *value.asDouble();
        // Throwing halfway is harmless to the caller: the partly filled buffer belongs to
        // xmlPropertyList and is dropped.
        if (!std::isfinite(number)) throw UserError(QStringLiteral("A property list cannot hold a number that is not finite."));
        // Seventeen significant digits bring back the same double: 0.1 is written as
        // 0.10000000000000001. A whole number such as 2.0 becomes "2", and the element name alone
        // keeps it a real.
        out += indent + "<real>" + QByteArray::number(number, 'g', 17) + "</real>\n";
        return;
    }
    case DefaultsValue::Kind::boolean:
        out += indent + (*value.asBool() ? "<true/>\n" : "<false/>\n");
        return;
    case DefaultsValue::Kind::data:
        out += indent + "<data>" + value.asData()->toBase64() + "</data>\n";
        return;
    case DefaultsValue::Kind::date:
        // Converted to UTC first because the Z is appended as plain text: 12:00 at +02:00 is
        // written as 10:00:00Z. Milliseconds are dropped, which the pattern in readTypedValue
        // requires.
        out += indent + "<date>" + value.asDate()->toUTC().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss")).toLatin1() + "Z</date>\n";
        return;
    case DefaultsValue::Kind::array: {
        const auto array = *value.asArray();
        if (array.empty()) {
            out += indent + "<array/>\n";
            return;
        }
        out += indent + "<array>\n";
        for (const DefaultsValue &item : array) writeValue(out, item, depth + 1);
        out += indent + "</array>\n";
        return;
    }
    case DefaultsValue::Kind::dictionary: {
        const auto dictionary = *value.asDictionary();
        if (dictionary.empty()) {
            out += indent + "<dict/>\n";
            return;
        }
        out += indent + "<dict>\n";
        for (const auto &[key, item] : dictionary) {
            out += indent + "\t<key>" + escapedText(key).toUtf8() + "</key>\n";
            writeValue(out, item, depth + 1);
        }
        out += indent + "</dict>\n";
        return;
    }
    }
}

} // namespace

DefaultsValue parseTypedPropertyList(const QByteArray &bytes)
{
    QXmlStreamReader xml(bytes);
    openDocument(xml);
    DefaultsValue value = readTypedValue(xml, 0);
    closeDocument(xml);
    return value;
}

QByteArray xmlPropertyList(const DefaultsValue &value)
{
    // The document type declares no entities of its own, so openDocument accepts this header when
    // the output is read back.
    QByteArray out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                     "<!DOCTYPE plist PUBLIC \"-//Apple//DTD PLIST 1.0//EN\" \"http://www.apple.com/DTDs/PropertyList-1.0.dtd\">\n"
                     "<plist version=\"1.0\">\n";
    writeValue(out, value, 0);
    out += "</plist>\n";
    return out;
}

// Repeats the checks of openDocument and closeDocument inline, so a change to the accepted
// document form has to be made in both places.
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
