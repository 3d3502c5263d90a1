#include "OrvaneHarnessCore/ProjectDetails/SwiftSource.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <map>
#include <unordered_map>
#include <vector>

namespace orvane {

namespace {

constexpr qsizetype none = -1;
// An answer found within this many bytes is cheaper to find again than to remember and look up;
// longer ones are remembered, which is what keeps repeated questions linear.
constexpr qsizetype rememberedSpan = 256;

bool isIdentifierByte(unsigned char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c >= 0x80;
}

bool isWhiteSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

bool isOpener(unsigned char c)
{
    return c == '(' || c == '[' || c == '{';
}

bool isCloser(unsigned char c)
{
    return c == ')' || c == ']' || c == '}';
}

// First index at or after a position whose value reaches a threshold, over a fixed list of positions:
// a segment tree of maxima, so each question costs a logarithm however many entries fall short.
class ThresholdIndex {
public:
    void add(qsizetype position, qsizetype value)
    {
        m_positions.push_back(position);
        m_values.push_back(value);
    }

    void build()
    {
        m_leaves = 1;
        while (m_leaves < qsizetype(m_values.size())) m_leaves *= 2;
        m_tree.assign(size_t(2 * m_leaves), -1);
        for (size_t i = 0; i < m_values.size(); ++i) m_tree[size_t(m_leaves) + i] = m_values[i];
        for (qsizetype i = m_leaves - 1; i >= 1; --i) m_tree[size_t(i)] = std::max(m_tree[size_t(2 * i)], m_tree[size_t(2 * i + 1)]);
    }

    // The first position at or after `from` whose value is at least `threshold`, or `none`.
    qsizetype next(qsizetype from, qsizetype threshold) const
    {
        const auto first = std::lower_bound(m_positions.begin(), m_positions.end(), from);
        if (first == m_positions.end()) return none;
        qsizetype node = m_leaves + (first - m_positions.begin());
        if (m_tree[size_t(node)] < threshold) {
            // Climb until a right sibling holds a large enough value, then descend to its first leaf.
            for (;;) {
                if (node == 1) return none;
                if (node % 2 == 0 && m_tree[size_t(node + 1)] >= threshold) {
                    ++node;
                    break;
                }
                node /= 2;
            }
            while (node < m_leaves) node = m_tree[size_t(2 * node)] >= threshold ? 2 * node : 2 * node + 1;
        }
        return m_positions[size_t(node - m_leaves)];
    }

private:
    std::vector<qsizetype> m_positions;
    std::vector<qsizetype> m_values;
    std::vector<qsizetype> m_tree;
    qsizetype m_leaves = 1;
};

} // namespace

// The remembered answers of one source. Literals, openers and literal contents are keyed by position
// alone, so a second question about the same place costs little and long stretches of text are never
// walked again for the same purpose; the literal depth only decides whether a literal may start at all.
class SwiftSource::Scanner {
public:
    struct LiteralResult {
        qsizetype end = 0;
        qsizetype contentStart = 0;
        qsizetype contentEnd = 0;
        bool readable = false;
    };

    explicit Scanner(const QByteArray &bytes)
        : m_data(reinterpret_cast<const unsigned char *>(bytes.constData())), m_size(bytes.size())
    {
    }

    // Just after a comment or literal at `at`, or `none`.
    qsizetype skip(qsizetype at, int depth)
    {
        if (at < 0 || at >= m_size) return none;
        const unsigned char c = m_data[at];
        if (c == '/') return commentEnd(at);
        if (c != '"' && c != '#') return none;
        const std::optional<LiteralResult> result = literal(at, depth);
        return result ? result->end : none;
    }

    // Just after the comment starting at `at`, or `none` when none starts there.
    qsizetype commentEnd(qsizetype at)
    {
        if (at + 1 >= m_size || m_data[at] != '/' || (m_data[at + 1] != '/' && m_data[at + 1] != '*')) return none;
        if (!m_comments.empty()) {
            if (const auto found = m_comments.find(at); found != m_comments.end()) return found->second;
        }
        qsizetype end = m_size;
        if (m_data[at + 1] == '/') {
            if (const void *feed = std::memchr(m_data + at + 2, '\n', size_t(m_size - at - 2))) {
                end = static_cast<const unsigned char *>(feed) - m_data;
            }
        } else {
            qsizetype level = 0;
            qsizetype p = at;
            while (p < m_size) {
                if (m_data[p] == '/' && p + 1 < m_size && m_data[p + 1] == '*') {
                    ++level;
                    p += 2;
                } else if (m_data[p] == '*' && p + 1 < m_size && m_data[p + 1] == '/') {
                    p += 2;
                    if (level == 1) {
                        end = p;
                        break;
                    }
                    --level;
                } else {
                    ++p;
                }
            }
        }
        if (end - at > rememberedSpan) m_comments.emplace(at, end);
        return end;
    }

    // The literal starting at `at` when `depth` literals enclose it, or none.
    std::optional<LiteralResult> literal(qsizetype at, int depth)
    {
        if (depth >= SwiftSource::deepestLiteral || at < 0 || at >= m_size) return std::nullopt;
        if (m_data[at] != '"' && m_data[at] != '#') return std::nullopt;
        if (!m_literals.empty()) {
            if (const auto found = m_literals.find(at); found != m_literals.end()) return found->second;
        }
        const qsizetype hashes = hashesAt(at);
        const qsizetype quote = at + hashes;
        if (quote >= m_size || m_data[quote] != '"') return std::nullopt;
        const bool multiLine = quote + 2 < m_size && m_data[quote + 1] == '"' && m_data[quote + 2] == '"';
        const qsizetype contentStart = quote + (multiLine ? 3 : 1);
        if (contentStart >= m_size) return std::nullopt;
        const ContentResult content = walkContent(contentStart, hashes, multiLine, depth);
        std::optional<LiteralResult> result;
        if (content.close != none) {
            result = LiteralResult{content.close + (multiLine ? 3 : 1) + hashes, contentStart, content.close, !multiLine && !content.escaped};
        }
        if (content.costly) m_literals.emplace(at, result);
        return result;
    }

    // The closer (of any kind) that brings the level opened at `opener` back to zero, or `none`.
    // Openers met on the way are matched by the same walk; long matches, and every opener left
    // unclosed, are remembered, so no stretch of text is walked again to match them.
    qsizetype match(qsizetype opener, int depth)
    {
        if (const qsizetype known = rememberedMatch(opener); known != unknown) return known;
        std::vector<qsizetype> open{opener};
        qsizetype p = opener + 1;
        while (p < m_size) {
            const unsigned char c = m_data[p];
            if (isOpener(c)) {
                if (const qsizetype known = rememberedMatch(p); known != unknown) {
                    if (known == none) break;
                    p = known + 1;
                    continue;
                }
                open.push_back(p++);
            } else if (isCloser(c)) {
                if (p - open.back() > rememberedSpan) m_matches.emplace(open.back(), p);
                open.pop_back();
                if (open.empty()) return p;
                ++p;
            } else if (const qsizetype after = (c == '/' || c == '"' || c == '#') ? skip(p, depth) : none; after != none) {
                p = after;
            } else {
                ++p;
            }
        }
        for (qsizetype unclosed : open) m_matches.emplace(unclosed, none);
        return none;
    }

private:
    static constexpr qsizetype unknown = -2;

    qsizetype rememberedMatch(qsizetype opener) const
    {
        if (m_matches.empty()) return unknown;
        const auto found = m_matches.find(opener);
        return found == m_matches.end() ? unknown : found->second;
    }

    struct ContentResult {
        qsizetype close = none; // where the closing delimiter starts, or `none` when the literal never closes
        bool escaped = false;   // whether an escape occurred from the walk's start on
        qsizetype stop = 0;     // how far the walk went
        bool costly = false;    // whether walking it again would cost more than remembering it
    };

    // A content walk that was long or found no end, remembered with what it found. Walks of one kind
    // that reach the same byte go on identically, and a literal's content never starts on a byte an
    // escape skips, so a later literal whose content starts on this walk's way ends where it ended.
    struct WalkRecord {
        qsizetype stop = 0;       // the byte where it ended (a closing quote or line feed), or the end of the bytes
        qsizetype close = none;   // where the closing delimiter starts, or `none`
        qsizetype lastEscape = none;
        std::vector<std::pair<qsizetype, qsizetype>> jumps; // interpolations passed over: first and last byte skipped
    };
    using WalkKind = std::pair<qsizetype, bool>; // "#" count, multi-line

    // The remembered walk whose way passes `start`, or null.
    const WalkRecord *walkThrough(const WalkKind &kind, qsizetype start) const
    {
        const auto walks = m_walks.find(kind);
        if (walks == m_walks.end()) return nullptr;
        auto found = walks->second.upper_bound(start);
        if (found == walks->second.begin()) return nullptr;
        --found;
        const WalkRecord &walk = found->second;
        if (start > walk.stop) return nullptr;
        const auto jump = std::upper_bound(walk.jumps.begin(), walk.jumps.end(), std::make_pair(start, std::numeric_limits<qsizetype>::max()));
        if (jump != walk.jumps.begin() && start <= std::prev(jump)->second) return nullptr;
        return &walk;
    }

    qsizetype hashesAt(qsizetype at)
    {
        if (m_data[at] != '#') return 0;
        if (at < m_runStart || at >= m_runEnd) {
            m_runStart = at;
            m_runEnd = at;
            while (m_runEnd < m_size && m_data[m_runEnd] == '#') ++m_runEnd;
        }
        return m_runEnd - at;
    }

    bool hashesFollow(qsizetype at, qsizetype count) const
    {
        if (at + count > m_size) return false;
        for (qsizetype i = 0; i < count; ++i) {
            if (m_data[at + i] != '#') return false;
        }
        return true;
    }

    // The next byte from `from` that can change a walk of this kind, or `none`.
    qsizetype nextEvent(qsizetype from, qsizetype hashes, bool multiLine)
    {
        if (hashes == 0) {
            for (qsizetype p = from; p < m_size; ++p) {
                const unsigned char c = m_data[p];
                if (c == '\\' || c == '"' || (c == '\n' && !multiLine)) return p;
            }
            return none;
        }
        // With "#" delimiters only a backslash or quote followed by that many "#" counts, and every
        // such one stands more than `hashes` bytes from the next: an index finds them directly.
        buildRawIndex();
        qsizetype next = m_rawEscapes.next(from, hashes);
        const qsizetype close = (multiLine ? m_rawMultiLineCloses : m_rawCloses).next(from, hashes);
        if (close != none && (next == none || close < next)) next = close;
        if (!multiLine) {
            const auto feed = std::lower_bound(m_lineFeeds.begin(), m_lineFeeds.end(), from);
            if (feed != m_lineFeeds.end() && (next == none || *feed < next)) next = *feed;
        }
        return next;
    }

    void buildRawIndex()
    {
        if (m_rawIndexBuilt) return;
        m_rawIndexBuilt = true;
        // A run of "#" follows one byte only, so counting each run where it starts is linear.
        const auto hashesFrom = [this](qsizetype at) {
            qsizetype end = at;
            while (end < m_size && m_data[end] == '#') ++end;
            return end - at;
        };
        for (qsizetype p = 0; p < m_size; ++p) {
            const unsigned char c = m_data[p];
            if (c == '\n') {
                m_lineFeeds.push_back(p);
            } else if (c == '\\') {
                if (const qsizetype run = hashesFrom(p + 1)) m_rawEscapes.add(p, run);
            } else if (c == '"') {
                if (const qsizetype run = hashesFrom(p + 1)) m_rawCloses.add(p, run);
                if (p + 2 < m_size && m_data[p + 1] == '"' && m_data[p + 2] == '"') {
                    if (const qsizetype run = hashesFrom(p + 3)) m_rawMultiLineCloses.add(p, run);
                }
            }
        }
        m_rawEscapes.build();
        m_rawCloses.build();
        m_rawMultiLineCloses.build();
    }

    // Walks a literal's content from `start` to its closing delimiter, or takes the outcome of a
    // remembered walk of the same kind that passed `start`.
    ContentResult walkContent(qsizetype start, qsizetype hashes, bool multiLine, int depth)
    {
        const WalkKind kind{hashes, multiLine};
        if (const WalkRecord *walk = walkThrough(kind, start)) return {walk->close, walk->lastEscape >= start, walk->stop, false};
        WalkRecord record;
        ContentResult result;
        qsizetype events = 0;
        qsizetype p = start;
        for (;;) {
            p = p < m_size ? nextEvent(p, hashes, multiLine) : none;
            if (p == none) break;
            ++events;
            const unsigned char c = m_data[p];
            if (c == '\\' && hashesFollow(p + 1, hashes)) {
                record.lastEscape = p;
                if (hashes == 0 && p + 1 < m_size && m_data[p + 1] == '(') {
                    const qsizetype closer = match(p + 1, depth + 1);
                    if (closer != none && m_data[closer] == ')') {
                        record.jumps.emplace_back(p + 2, closer);
                        p = closer + 1;
                    } else {
                        p += 2;
                    }
                } else {
                    p += hashes + 2;
                }
            } else if (c == '\n' && !multiLine) {
                break;
            } else if (c == '"' && closesAt(p, hashes, multiLine)) {
                result.close = p;
                break;
            } else {
                ++p;
            }
        }
        result.stop = p == none ? m_size : p;
        result.escaped = record.lastEscape != none;
        // Without "#" every byte on the way is looked at; with them only the few that can matter are.
        result.costly = hashes == 0 ? result.stop - start > rememberedSpan : events > rememberedSpan / 8;
        if (result.costly) {
            record.stop = result.stop;
            record.close = result.close;
            m_walks[kind].emplace(start, std::move(record));
        }
        return result;
    }

    bool closesAt(qsizetype quote, qsizetype hashes, bool multiLine) const
    {
        if (!multiLine) return hashesFollow(quote + 1, hashes);
        return quote + 2 < m_size && m_data[quote + 1] == '"' && m_data[quote + 2] == '"' && hashesFollow(quote + 3, hashes);
    }

    const unsigned char *m_data;
    qsizetype m_size;
    std::unordered_map<qsizetype, qsizetype> m_comments;
    std::unordered_map<qsizetype, std::optional<LiteralResult>> m_literals;
    std::unordered_map<qsizetype, qsizetype> m_matches;
    std::map<WalkKind, std::map<qsizetype, WalkRecord>> m_walks;
    qsizetype m_runStart = 0;
    qsizetype m_runEnd = 0;
    bool m_rawIndexBuilt = false;
    std::vector<qsizetype> m_lineFeeds;
    ThresholdIndex m_rawEscapes;
    ThresholdIndex m_rawCloses;
    ThresholdIndex m_rawMultiLineCloses;
};

bool SwiftSource::Token::operator==(const Token &other) const
{
    if (kind != other.kind) return false;
    if (kind == Kind::string) return literal == other.literal;
    return text == other.text;
}

SwiftSource::SwiftSource(QByteArray bytes) : m_bytes(std::move(bytes)) {}
SwiftSource::SwiftSource(const SwiftSource &other) : m_bytes(other.m_bytes) {}

SwiftSource &SwiftSource::operator=(const SwiftSource &other)
{
    if (this != &other) {
        m_bytes = other.m_bytes;
        m_scanner.reset();
    }
    return *this;
}

SwiftSource::SwiftSource(SwiftSource &&other) noexcept = default;
SwiftSource &SwiftSource::operator=(SwiftSource &&other) noexcept = default;
SwiftSource::~SwiftSource() = default;

SwiftSource::Scanner &SwiftSource::scanner() const
{
    if (!m_scanner) m_scanner = std::make_unique<Scanner>(m_bytes);
    return *m_scanner;
}

std::optional<qsizetype> SwiftSource::skipComment(qsizetype at) const
{
    const qsizetype after = scanner().skip(at, 0);
    if (after == none) return std::nullopt;
    return after;
}

std::optional<SwiftSource::ScannedLiteral> SwiftSource::scanLiteral(qsizetype from) const
{
    const auto result = scanner().literal(from, 0);
    if (!result) return std::nullopt;
    ScannedLiteral scanned{result->end, {result->contentStart, result->contentEnd}, std::nullopt};
    if (result->readable) scanned.value = QString::fromUtf8(m_bytes.constData() + result->contentStart, result->contentEnd - result->contentStart);
    return scanned;
}

std::optional<qsizetype> SwiftSource::closingParenthesis(qsizetype from) const
{
    if (from < 0 || from >= m_bytes.size() || !isOpener(uchar(m_bytes[from]))) return std::nullopt;
    const qsizetype closer = scanner().match(from, 0);
    if (closer == none || m_bytes[closer] != ')') return std::nullopt;
    return closer;
}

std::optional<qsizetype> SwiftSource::packageCall(qsizetype at) const
{
    static constexpr char word[] = ".package";
    constexpr qsizetype length = sizeof word - 1;
    if (at < 0 || at + length >= m_bytes.size() || m_bytes[at] != '.') return std::nullopt;
    if (std::memcmp(m_bytes.constData() + at, word, size_t(length)) != 0) return std::nullopt;
    qsizetype p = at + length;
    if (isIdentifierByte(uchar(m_bytes[p]))) return std::nullopt;
    while (p < m_bytes.size() && isWhiteSpace(uchar(m_bytes[p]))) ++p;
    if (p >= m_bytes.size() || m_bytes[p] != '(') return std::nullopt;
    return p;
}

std::optional<qsizetype> SwiftSource::packageInitializer(qsizetype at) const
{
    static constexpr char word[] = "Package";
    constexpr qsizetype length = sizeof word - 1;
    if (at < 0 || at + length >= m_bytes.size()) return std::nullopt;
    if (std::memcmp(m_bytes.constData() + at, word, size_t(length)) != 0) return std::nullopt;
    if (at > 0 && (isIdentifierByte(uchar(m_bytes[at - 1])) || m_bytes[at - 1] == '.')) return std::nullopt;
    qsizetype p = at + length;
    if (isIdentifierByte(uchar(m_bytes[p]))) return std::nullopt;
    while (p < m_bytes.size() && isWhiteSpace(uchar(m_bytes[p]))) ++p;
    if (p >= m_bytes.size() || m_bytes[p] != '(') return std::nullopt;
    return p;
}

QList<SwiftSource::ArgumentGroup> SwiftSource::arguments(qsizetype from, qsizetype to) const
{
    Scanner &scan = scanner();
    QList<ArgumentGroup> groups(1);
    int level = 0;
    qsizetype p = std::max<qsizetype>(from, 0);
    to = std::min(to, m_bytes.size());
    const auto punctuation = [&](const char *text) { groups.back().push_back(Token::punctuation(QString::fromLatin1(text))); };
    while (p < to) {
        if (const auto literal = scan.literal(p, 0)) {
            if (literal->readable) {
                groups.back().push_back(Token::string(
                    {QString::fromUtf8(m_bytes.constData() + literal->contentStart, literal->contentEnd - literal->contentStart),
                     {literal->contentStart, literal->contentEnd}}));
            } else {
                punctuation("?");
            }
            p = literal->end;
            continue;
        }
        if (const qsizetype after = scan.commentEnd(p); after != none) {
            p = after;
            continue;
        }
        const unsigned char c = uchar(m_bytes[p]);
        if (isWhiteSpace(c)) {
            ++p;
        } else if (isIdentifierByte(c)) {
            qsizetype end = p;
            while (end < to && isIdentifierByte(uchar(m_bytes[end]))) ++end;
            groups.back().push_back(Token::identifier(QString::fromUtf8(m_bytes.constData() + p, end - p), {p, end}));
            p = end;
        } else if (isOpener(c) || isCloser(c)) {
            level += isOpener(c) ? 1 : -1;
            groups.back().push_back(Token::punctuation(QString(QLatin1Char(char(c)))));
            ++p;
        } else if (c == ',') {
            if (level == 0) {
                groups.push_back({});
            } else {
                punctuation(",");
            }
            ++p;
        } else if (c == '.' && p + 2 < m_bytes.size() && m_bytes[p + 1] == '.' && (m_bytes[p + 2] == '.' || m_bytes[p + 2] == '<')) {
            punctuation(m_bytes[p + 2] == '.' ? "..." : "..<");
            p += 3;
        } else {
            groups.back().push_back(Token::punctuation(QString(QLatin1Char(char(c)))));
            ++p;
        }
    }
    groups.removeIf([](const ArgumentGroup &group) { return group.isEmpty(); });
    return groups;
}

QString SwiftSource::text(const QList<Token> &tokens)
{
    QString text;
    for (const Token &token : tokens) {
        if (token.kind == Token::Kind::string) {
            text += QLatin1Char('"') + token.literal.value + QLatin1Char('"');
        } else {
            text += token.text;
        }
    }
    return text;
}

} // namespace orvane
