/*
 * Converts catalog entries to and from JSON, with strict readers for the two fields that travel as
 * encoded text. The identifier goes through catalogIdText and catalogIdFromText, the bookmark
 * through Base64. Both readers return nothing for malformed text, and from_json turns that into a
 * failed read.
 */
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"

namespace orvane {

using namespace modeljson;

namespace {

// Accepts ASCII digits only; QChar::isDigit would also take the decimal digits of other scripts.
bool isHexDigit(QChar c)
{
    return (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (c >= QLatin1Char('a') && c <= QLatin1Char('f'))
        || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}

// "YQ==" has four characters and decodes to one byte, while the unpadded "YQ" is refused by the
// length test. An empty text passes and gives an empty array, not nullopt.
std::optional<QByteArray> base64FromText(const QString &text)
{
    // Padding is required, as for the platform's decoder.
    if (text.size() % 4 != 0) return std::nullopt;
    // Characters outside Latin-1 become "?", which the decoder refuses like any other stray character.
    auto decoded = QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded) return std::nullopt;
    return *decoded;
}

} // namespace

CatalogEntry::CatalogEntry(QUuid id, ProjectContainer container, CatalogSelection selection)
    : id(id), container(std::move(container)), selection(std::move(selection))
{
}

QString catalogIdText(const QUuid &id)
{
    // QUuid writes its digits in lower case, hence the conversion.
    return id.toString(QUuid::WithoutBraces).toUpper();
}

// Only the plain 8-4-4-4-12 form: QUuid alone would also take braces.
std::optional<QUuid> catalogIdFromText(const QString &text)
{
    // 32 digits and 4 dashes make 36; counted from 0, the dashes stand after 8, 12, 16 and 20
    // digits, at 8, 13, 18 and 23.
    if (text.size() != 36) return std::nullopt;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
        if (dash ? text.at(i) != QLatin1Char('-') : !isHexDigit(text.at(i))) return std::nullopt;
    }
    return QUuid::fromString(text);
}

void to_json(nlohmann::json &j, const CatalogEntry &entry)
{
    j = Json::object();
    // Tests presence, not content: a bookmark that is present but empty is still written, as an
    // empty text.
    if (entry.bookmark) j["bookmark"] = entry.bookmark->toBase64().toStdString();
    j["container"] = entry.container;
    j["id"] = catalogIdText(entry.id);
    j["selection"] = entry.selection;
}

void from_json(const nlohmann::json &j, CatalogEntry &entry)
{
    // A failure in any field, even the bookmark read last, leaves the caller's entry unchanged.
    CatalogEntry read;
    const Json &idValue = j.at("id");
    const auto id = catalogIdFromText(idValue.get<QString>());
    if (!id) failUnknownValue(idValue, "UUID");
    read.id = *id;
    read.container = j.at("container").get<ProjectContainer>();
    read.selection = j.at("selection").get<CatalogSelection>();
    if (const Json *bookmark = optionalValue(j, "bookmark")) {
        auto bytes = base64FromText(bookmark->get<QString>());
        if (!bytes) failUnknownValue(*bookmark, "Base64 text");
        read.bookmark = std::move(*bytes);
    }
    entry = std::move(read);
}

} // namespace orvane
