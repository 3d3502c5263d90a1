#pragma once
#include "Platform/UserError.h"

#include <QtCore/QByteArray>
#include <QtCore/QString>
#include <QtCore/QXmlStreamAttributes>

#include <exception>
#include <optional>

namespace orvane {

// The XML parser's own error, passed on unchanged: its message and where the document broke.
class XMLParseError : public platform::UserError {
public:
    using UserError::UserError;
};

// Drives QXmlStreamReader over one untrusted document and captures how it failed. No entity resolver
// is ever installed, so external entities are never fetched, and the reader's entity-expansion limit
// stays in force. One reader parses one document.
class XMLReader {
public:
    virtual ~XMLReader();
    XMLReader(const XMLReader &) = delete;
    XMLReader &operator=(const XMLReader &) = delete;

    // The results stand in the subclass's fields. Throws parseFailure() when set, else
    // platform::HarnessError "Invalid XML" when the parser failed without a message of its own.
    void parse(const QByteArray &document);

    // The error that ended the parse: the parser's error (XMLParseError) or one a subclass stored.
    const std::exception_ptr &parseFailure() const { return m_parseFailure; }

protected:
    XMLReader() = default;

    // Names are the element and attribute names as written (namespaces are not processed).
    virtual void didStartElement(const QString &name, const QXmlStreamAttributes &attributes);
    virtual void didEndElement(const QString &name);

    // Stores `failure` and stops the parse once the current callback returns.
    void abortParsing(std::exception_ptr failure);

    // The attribute's value, or nothing when the element lacks it.
    static std::optional<QString> attribute(const QXmlStreamAttributes &attributes, QLatin1StringView name);

private:
    std::exception_ptr m_parseFailure;
};

} // namespace orvane
