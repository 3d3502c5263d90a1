#include "OrvaneHarnessCore/Projects/XMLReader.h"

#include "Platform/HarnessError.h"

#include <QtCore/QXmlStreamReader>

namespace orvane {

XMLReader::~XMLReader() = default;

void XMLReader::didStartElement(const QString &, const QXmlStreamAttributes &) {}

void XMLReader::didEndElement(const QString &) {}

void XMLReader::abortParsing(std::exception_ptr failure)
{
    m_parseFailure = std::move(failure);
}

std::optional<QString> XMLReader::attribute(const QXmlStreamAttributes &attributes, QLatin1StringView name)
{
    const QStringView value = attributes.value(name);
    if (value.isNull())
        return std::nullopt;
    return value.toString();
}

void XMLReader::parse(const QByteArray &document)
{
    QXmlStreamReader reader(document);
    // Plain names as written: a prefix is part of the name and never has to be declared.
    reader.setNamespaceProcessing(false);
    while (!m_parseFailure && !reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            didStartElement(reader.qualifiedName().toString(), reader.attributes());
            break;
        case QXmlStreamReader::EndElement:
            didEndElement(reader.qualifiedName().toString());
            break;
        case QXmlStreamReader::DTD:
            // Project files never declare entities. An internal entity can be referenced thousands of times
            // and expand each time (the expansion limit counts one entity at a time), so none is accepted;
            // external ones are never resolved and stay harmless.
            for (const QXmlStreamEntityDeclaration &entity : reader.entityDeclarations()) {
                if (entity.systemId().isEmpty() && entity.publicId().isEmpty()) {
                    m_parseFailure = std::make_exception_ptr(XMLParseError(
                        QStringLiteral("The document declares the internal entity \u201C%1\u201D (line %2).").arg(entity.name().toString()).arg(reader.lineNumber())));
                    break;
                }
            }
            break;
        default:
            break;
        }
    }
    if (!m_parseFailure && reader.hasError()) {
        QString message = reader.errorString();
        if (message.isEmpty()) {
            m_parseFailure = std::make_exception_ptr(platform::HarnessError(QStringLiteral("Invalid XML")));
        } else {
            if (message.endsWith(QLatin1Char('.')))
                message.chop(1);
            m_parseFailure = std::make_exception_ptr(XMLParseError(
                QStringLiteral("%1 (line %2, column %3).").arg(message).arg(reader.lineNumber()).arg(reader.columnNumber())));
        }
    }
    if (m_parseFailure)
        std::rethrow_exception(m_parseFailure);
}

} // namespace orvane
