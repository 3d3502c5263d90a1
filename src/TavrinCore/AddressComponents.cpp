/*
 * Cuts an address into its parts from the outside in: scheme, fragment, query, authority, and what
 * is left is the path. Each piece is checked against its allowed characters as it is cut, and one
 * bad piece refuses the whole address. The parts stay percent-encoded as written; `path` and
 * `queryFields` decode on demand, after the splitting, so an escaped delimiter can't move a
 * boundary. Letters and digits are tested as ASCII ranges, so characters outside ASCII are refused
 * unless they are percent-encoded.
 */
#include "TavrinCore/AddressComponents.h"

#include <QtCore/QByteArray>
#include <QtCore/QStringDecoder>

namespace tavrin {

namespace {
bool isAlpha(QChar c) { return (c >= QLatin1Char('a') && c <= QLatin1Char('z')) || (c >= QLatin1Char('A') && c <= QLatin1Char('Z')); }
bool isDigit(QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); }
bool isHexDigit(QChar c)
{
    return isDigit(c) || (c >= QLatin1Char('a') && c <= QLatin1Char('f')) || (c >= QLatin1Char('A') && c <= QLatin1Char('F'));
}
// `set` ends at its terminating zero, so an empty set matches nothing.
bool isOneOf(QChar c, const char *set)
{
    for (const char *p = set; *p; ++p)
        if (c == QLatin1Char(*p)) return true;
    return false;
}
bool isUnreserved(QChar c) { return isAlpha(c) || isDigit(c) || isOneOf(c, "-._~"); }
bool isSubDelim(QChar c) { return isOneOf(c, "!$&'()*+,;="); }

// Every character is unreserved, a sub-delimiter, one of `extra`, or part of a "%" HEXDIG HEXDIG escape.
bool isValidPart(QStringView part, const char *extra)
{
    for (qsizetype i = 0; i < part.size(); ++i) {
        const QChar c = part[i];
        if (c == QLatin1Char('%')) {
            // Both digits must lie inside the part: for "%4" at index 0 the size is 2, 0 + 2 >= 2
            // holds, and the part is refused before anything is read past its end.
            if (i + 2 >= part.size() || !isHexDigit(part[i + 1]) || !isHexDigit(part[i + 2])) return false;
            i += 2;
        } else if (!isUnreserved(c) && !isSubDelim(c) && !isOneOf(c, extra)) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(QStringView scheme)
{
    if (scheme.isEmpty() || !isAlpha(scheme.front())) return false;
    for (QChar c : scheme)
        if (!isAlpha(c) && !isDigit(c) && !isOneOf(c, "+-.")) return false;
    return true;
}

bool isValidHost(QStringView host)
{
    // A bracketed IP literal is checked for its characters only, not for being a real address. The
    // minimum of three characters refuses "[]".
    if (host.startsWith(QLatin1Char('['))) {
        if (!host.endsWith(QLatin1Char(']')) || host.size() < 3) return false;
        const QStringView literal = host.sliced(1, host.size() - 2);
        for (QChar c : literal)
            if (!isUnreserved(c) && !isSubDelim(c) && c != QLatin1Char(':')) return false;
        return true;
    }
    return isValidPart(host, "");
}

std::optional<QString> percentDecoded(QStringView text)
{
    QByteArray bytes = QByteArray::fromPercentEncoding(text.toUtf8());
    // Stateless makes a sequence cut off at the end count as an error: "%C3" alone gives nothing,
    // while "%C3%A9" gives one letter. Otherwise the decoder would hold the lone byte back,
    // waiting for more input.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) return std::nullopt;
    return decoded;
}
} // namespace

std::optional<AddressComponents> AddressComponents::split(const QString &text)
{
    AddressComponents parts;
    QStringView rest(text);

    // scheme ":" — only when the colon comes before any "/", "?" or "#".
    qsizetype colon = -1;
    // In "a/b:c" the "/" ends the search first, so there is no scheme and the colon belongs to the
    // path; in "x:b/c" the scheme is "x".
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == QLatin1Char(':')) {
            colon = i;
            break;
        }
        if (isOneOf(c, "/?#")) break;
    }
    if (colon >= 0) {
        const QStringView scheme = rest.first(colon);
        // A relative reference may not have a colon in its first segment.
        if (!isValidScheme(scheme)) return std::nullopt;
        parts.scheme = scheme.toString();
        rest = rest.sliced(colon + 1);
    }

    // The fragment goes before the query because it may itself contain "?": "a#b?c" has the
    // fragment "b?c" and no query.
    const qsizetype hash = rest.indexOf(QLatin1Char('#'));
    if (hash >= 0) {
        const QStringView fragment = rest.sliced(hash + 1);
        if (!isValidPart(fragment, ":@/?")) return std::nullopt;
        parts.fragment = fragment.toString();
        rest = rest.first(hash);
    }

    // Only the first "?" separates; later ones are ordinary query characters.
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    if (question >= 0) {
        const QStringView query = rest.sliced(question + 1);
        if (!isValidPart(query, ":@/?")) return std::nullopt;
        parts.percentEncodedQuery = query.toString();
        rest = rest.first(question);
    }

    // Without "//" there is no authority, so user, password, host and port stay absent.
    if (rest.startsWith(QLatin1String("//"))) {
        rest = rest.sliced(2);
        const qsizetype slash = rest.indexOf(QLatin1Char('/'));
        QStringView authority = slash >= 0 ? rest.first(slash) : rest;
        // The slash stays with the path, so after an authority the path is either empty or begins
        // with "/".
        rest = slash >= 0 ? rest.sliced(slash) : QStringView();

        // Cut at the first "@"; a second one stays in the remainder, where the port or host check
        // refuses it.
        const qsizetype at = authority.indexOf(QLatin1Char('@'));
        if (at >= 0) {
            const QStringView userInfo = authority.first(at);
            if (!isValidPart(userInfo, ":")) return std::nullopt;
            const qsizetype separator = userInfo.indexOf(QLatin1Char(':'));
            parts.user = (separator >= 0 ? userInfo.first(separator) : userInfo).toString();
            if (separator >= 0) parts.password = userInfo.sliced(separator + 1).toString();
            authority = authority.sliced(at + 1);
        }

        // The port follows the last colon that is not inside an IP literal.
        const qsizetype closingBracket = authority.lastIndexOf(QLatin1Char(']'));
        // In "[::1]:80" the bracket closes at 4 and the last colon is at 5, giving port "80" and
        // host "[::1]". In "[::1]" alone the last colon is at 2, before the bracket, so there is
        // no port.
        const qsizetype portColon = authority.lastIndexOf(QLatin1Char(':'));
        if (portColon >= 0 && portColon > closingBracket) {
            const QStringView port = authority.sliced(portColon + 1);
            for (QChar c : port)
                if (!isDigit(c)) return std::nullopt;
            // "host:" gives a port that is present but empty, which differs from no port at all.
            parts.port = port.toString();
            authority = authority.first(portColon);
        }
        if (!isValidHost(authority)) return std::nullopt;
        parts.host = authority.toString();
    }

    // The path may be empty, but a "?" or "#" can't occur here since both were cut off above.
    if (!isValidPart(rest, ":@/")) return std::nullopt;
    parts.percentEncodedPath = rest.toString();
    return parts;
}

std::optional<QString> AddressComponents::path() const
{
    return percentDecoded(percentEncodedPath);
}

std::optional<QList<QueryField>> AddressComponents::queryFields() const
{
    if (!percentEncodedQuery) return std::nullopt;
    QList<QueryField> fields;
    // Splitting empty text would give one item, and so one field with an empty name.
    if (percentEncodedQuery->isEmpty()) return fields;
    for (QStringView item : QStringView(*percentEncodedQuery).split(QLatin1Char('&'))) {
        // "a=1&b&c=x=y" gives a with "1", b with no value, and c with "x=y". With "b=" the value
        // would be present but empty.
        const qsizetype equals = item.indexOf(QLatin1Char('='));
        const auto name = percentDecoded(equals >= 0 ? item.first(equals) : item);
        if (!name) return std::nullopt;
        QueryField field{*name, std::nullopt};
        if (equals >= 0) {
            field.value = percentDecoded(item.sliced(equals + 1));
            if (!field.value) return std::nullopt;
        }
        fields.append(std::move(field));
    }
    return fields;
}

} // namespace tavrin
