#pragma once
#include <QtCore/QByteArray>
#include <QtCore/QList>
#include <QtCore/QString>

#include <memory>
#include <optional>

namespace orvane {

// A package manifest's UTF-8 bytes and the little of Swift's lexical grammar that argument lists
// need: comments (nested block comments too), string literals (plain, raw with "#" delimiters,
// multi-line, with interpolation), identifiers and punctuation. Offsets are byte offsets; ranges are
// half-open.
//
// All answers together take time linear in the manifest: long answers are remembered by position, so
// no stretch of text is walked again for the same question, however often it is asked or from where.
// Literals nested in interpolations deeper than `deepestLiteral` levels are no literals, which bounds
// the recursion (an answer about the text around such a literal is remembered as first found).
// An object is for one thread at a time (it remembers as it answers).
class SwiftSource {
public:
    static constexpr int deepestLiteral = 256;

    struct ByteRange {
        qsizetype lower = 0;
        qsizetype upper = 0;
        bool operator==(const ByteRange &) const = default;
    };

    // A string literal whose value could be read: single-line and without escapes.
    struct Literal {
        QString value;
        ByteRange range; // the content between the delimiters
        bool operator==(const Literal &) const = default;
    };

    struct Token {
        enum class Kind { identifier, string, punctuation };
        Kind kind = Kind::punctuation;
        QString text;    // identifier and punctuation ("?" for a literal whose value cannot be read)
        ByteRange range; // identifier
        Literal literal; // string

        static Token identifier(QString text) { return {Kind::identifier, std::move(text), ByteRange{0, 0}, {}}; }
        static Token identifier(QString text, ByteRange range) { return {Kind::identifier, std::move(text), range, {}}; }
        static Token string(Literal literal) { return {Kind::string, {}, {}, std::move(literal)}; }
        static Token punctuation(QString text) { return {Kind::punctuation, std::move(text), {}, {}}; }

        // Identifiers and punctuation compare by text only (an identifier's range is not compared);
        // strings by value and range.
        bool operator==(const Token &other) const;
    };

    struct ScannedLiteral {
        qsizetype end = 0; // just after the closing delimiter
        ByteRange content;
        std::optional<QString> value;
        bool operator==(const ScannedLiteral &) const = default;
    };

    using ArgumentGroup = QList<Token>;

    explicit SwiftSource(QByteArray bytes);
    SwiftSource(const SwiftSource &other);
    SwiftSource &operator=(const SwiftSource &other);
    SwiftSource(SwiftSource &&other) noexcept;
    SwiftSource &operator=(SwiftSource &&other) noexcept;
    ~SwiftSource();

    const QByteArray &bytes() const { return m_bytes; }

    // Just after a comment or a whole string literal starting at `at`, or none.
    std::optional<qsizetype> skipComment(qsizetype at) const;
    // The complete string literal starting at `from`, or none.
    std::optional<ScannedLiteral> scanLiteral(qsizetype from) const;
    // The ")" that closes the opener at `from`, skipping comments and literals; none when the closer
    // that returns to its level is "]" or "}", or when there is none.
    std::optional<qsizetype> closingParenthesis(qsizetype from) const;
    // The "(" of a call ".package(" (white space allowed before the parenthesis) starting at `at`.
    std::optional<qsizetype> packageCall(qsizetype at) const;
    // The "(" of the initializer call "Package(" (white space allowed before the parenthesis) starting at
    // `at`, where no identifier or "." comes right before it.
    std::optional<qsizetype> packageInitializer(qsizetype at) const;
    // The arguments between just after a call's "(" and its ")", split at the commas of their level.
    QList<ArgumentGroup> arguments(qsizetype from, qsizetype to) const;
    // The tokens' texts joined: identifiers, strings between double quotes, punctuation.
    static QString text(const QList<Token> &tokens);

private:
    class Scanner;
    Scanner &scanner() const;

    QByteArray m_bytes;
    mutable std::unique_ptr<Scanner> m_scanner;
};

} // namespace orvane

// Made only of Qt containers and plain values: lists may move tokens with a memory copy.
Q_DECLARE_TYPEINFO(orvane::SwiftSource::Token, Q_RELOCATABLE_TYPE);
