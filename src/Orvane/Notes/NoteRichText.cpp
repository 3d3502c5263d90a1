#include "Orvane/Notes/NoteRichText.h"

#include "Orvane/Notes/AppleNotesPasteboard.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRtf.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QHash>
#include <QtCore/QMutex>
#include <QtCore/QSet>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QFontMetricsF>
#include <QtGui/QGuiApplication>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <cmath>
#include <limits>

namespace orvane::NoteRichText {

namespace {

using ListCache = QHash<quint64, QTextList *>;

int hashKey(size_t hash) { return int(quint32(hash) ^ quint32(quint64(hash) >> 32)); }

size_t listsHash(const QList<NoteTextList> &lists, size_t seed = 0)
{
    for (const NoteTextList &list : lists) seed = qHashMulti(seed, list.identity, int(list.kind), list.start);
    return seed;
}

size_t paragraphHash(const NoteParagraph &paragraph)
{
    size_t seed = qHashRange(paragraph.tabStops.cbegin(), paragraph.tabStops.cend());
    seed = qHashMulti(seed, paragraph.firstLineHeadIndent, paragraph.headIndent, int(paragraph.alignment), paragraph.paragraphSpacing);
    return listsHash(paragraph.lists, seed);
}

QTextListFormat listFormat(const NoteTextList &list)
{
    QTextListFormat format;
    // Each item's marker is text of its own (a marker and a tab at the paragraph's start): Qt draws none.
    format.setStyle(QTextListFormat::ListStyleUndefined);
    if (list.kind != NoteTextList::Kind::disc) format.setProperty(listOrderedProperty, true);
    format.setIndent(0);
    format.setProperty(listIdentityProperty, list.identity);
    format.setProperty(listStartProperty, list.start);
    format.setProperty(hashKeyProperty, hashKey(size_t(list.identity)));
    return format;
}

NoteTextList listOf(const QTextList &list)
{
    const QTextListFormat format = list.format();
    NoteTextList result;
    result.kind = format.boolProperty(listOrderedProperty) || format.style() == QTextListFormat::ListDecimal ||
                          format.style() == QTextListFormat::ListLowerAlpha || format.style() == QTextListFormat::ListUpperAlpha ||
                          format.style() == QTextListFormat::ListLowerRoman || format.style() == QTextListFormat::ListUpperRoman
                      ? NoteTextList::Kind::decimal
                      : NoteTextList::Kind::disc;
    result.start = format.hasProperty(listStartProperty) ? std::max(1, format.intProperty(listStartProperty)) : 1;
    // A list made elsewhere in Qt gets an identity from the list object, stable while it lives.
    result.identity = format.hasProperty(listIdentityProperty) ? format.property(listIdentityProperty).toULongLong()
                                                                : (quint64(1) << 63) | quint64(list.objectIndex());
    return result;
}

// Blocks looked at on each side of where an item goes for a piece of its list to join: a piece further
// away would do no better, and looking through a long note's every block for each Return holds the key.
constexpr int listSearchBlocks = 4 * listPieceLength;

// A piece of the list, near `near`, with room for another block, or none.
QTextList *findList(const QTextBlock &near, quint64 identity, ListCache &cache)
{
    const auto known = cache.constFind(identity);
    if (known != cache.cend()) return *known && (*known)->count() < listPieceLength ? *known : nullptr;
    QTextList *found = nullptr;
    const auto look = [&](const QTextBlock &block) {
        QTextList *candidate = block.textList();
        if (candidate && candidate->count() < listPieceLength && listOf(*candidate).identity == identity) found = candidate;
    };
    QTextBlock before = near, after = near.next();
    for (int step = 0; step < listSearchBlocks && !found && (before.isValid() || after.isValid()); ++step) {
        if (before.isValid()) {
            look(before);
            before = before.previous();
        }
        if (!found && after.isValid()) {
            look(after);
            after = after.next();
        }
    }
    // Remembered when none has room too: the next block starts a piece, and no search is made again.
    cache.insert(identity, found);
    return found;
}

// Puts the block into the paragraph's innermost list, or out of any list.
void attachList(const QTextBlock &block, const NoteParagraph &paragraph, bool prompt, ListCache &cache)
{
    QTextList *current = block.textList();
    if (prompt || paragraph.lists.isEmpty()) {
        if (current) current->remove(block);
        return;
    }
    const NoteTextList &wanted = paragraph.lists.back();
    if (current && listOf(*current).identity == wanted.identity) return;
    if (current) current->remove(block);
    if (QTextList *known = findList(block, wanted.identity, cache)) {
        known->add(block);
    } else {
        QTextCursor cursor(block);
        cache.insert(wanted.identity, cursor.createList(listFormat(wanted)));
    }
}

// The first block of the line a block belongs to.
QTextBlock lineHead(QTextBlock block)
{
    while (continuesLine(block) && block.previous().isValid()) block = block.previous();
    return block;
}

// The lists of a line's first block: its own list, and the outer ones its format keeps.
QList<NoteTextList> blockLists(const QTextBlock &block, const QTextBlockFormat &format)
{
    const QTextList *list = block.textList();
    if (!list) return {};
    const NoteTextList innermost = listOf(*list);
    QList<NoteTextList> lists = format.property(paragraphProperty).value<QList<NoteTextList>>();
    if (lists.isEmpty() || lists.back().identity != innermost.identity) lists = {innermost};
    return lists;
}

// The paragraph a line's first block gives the line: that of its first character, or of the empty block
// (or the line's own, when the block has a piece's format).
NoteParagraph lineParagraph(const QTextBlock &head)
{
    const QTextBlockFormat format = head.blockFormat();
    if (format.hasProperty(lineParagraphProperty)) return format.property(lineParagraphProperty).value<NoteParagraph>();
    const QTextBlock::iterator first = head.begin();
    if (first.atEnd()) {
        NoteAttributes empty = attributes(head.charFormat(), format);
        if (const QTextList *list = head.textList()) empty.paragraph.lists = {listOf(*list)};
        return empty.paragraph;
    }
    const QTextCharFormat character = first.fragment().charFormat();
    NoteAttributes run = attributes(character, format);
    if (!character.hasProperty(sourceAttributesProperty)) run.paragraph.lists = blockLists(head, format);
    return run.paragraph;
}

// The format of a piece that goes on with a line: the line's indentation without its first-line indent,
// in no list (only the line's first block carries its marker).
QTextBlockFormat continuationFormat(const NoteParagraph &paragraph, bool prompt)
{
    NoteParagraph piece = paragraph;
    piece.firstLineHeadIndent = piece.headIndent;
    piece.lists.clear();
    QTextBlockFormat format = blockFormat(piece, prompt);
    format.setProperty(lineParagraphProperty, QVariant::fromValue(paragraph));
    format.setProperty(hashKeyProperty, hashKey(paragraphHash(paragraph)));
    return format;
}

// The character format of the separator before a piece.
QTextCharFormat softBreakFormat(QTextCharFormat format)
{
    format.setProperty(softBreakProperty, true);
    return format;
}

// The document's dynamic property that says it may hold pieces of long lines.
constexpr char piecesProperty[] = "orvaneNoteLinePieces";

// Cuts the blocks from `first` to `last` that are longer than twice layoutRunLength into pieces of
// layoutRunLength (the last piece longer), inside the cursor's current edit; true when it cut any.
bool cutLongBlocks(QTextCursor &cursor, QTextBlock first, const QTextBlock &last, bool prompt, const std::function<void()> &opening = {})
{
    const QTextDocument &document = *cursor.document();
    bool cut = false;
    for (QTextBlock block = first; block.isValid();) {
        const QTextBlock next = block.next();
        const bool final = block == last;
        if (block.length() - 1 > 2 * layoutRunLength) {
            if (opening && !cut) opening();
            cut = true;
            cursor.document()->setProperty(piecesProperty, true);
            const QTextBlockFormat piece = continuationFormat(lineParagraph(lineHead(block)), prompt);
            int end = block.position() + block.length() - 1;
            int at = block.position() + layoutRunLength;
            while (end - at > layoutRunLength) {
                // Never between the halves of a surrogate pair.
                if (document.characterAt(at).isLowSurrogate()) ++at;
                cursor.setPosition(at);
                cursor.insertBlock(piece, softBreakFormat(cursor.charFormat()));
                ++end;
                at += 1 + layoutRunLength;
            }
        }
        if (final) break;
        block = next;
    }
    return cut;
}

bool isBaseFont(const NoteAttributes &attributes)
{
    return attributes.family.isEmpty() && attributes.pointSize == 13 && !attributes.bold && !attributes.italic;
}

bool isPlainParagraph(const NoteParagraph &paragraph)
{
    return paragraph.firstLineHeadIndent == 0 && paragraph.headIndent == 0 && paragraph.lists.isEmpty() &&
           paragraph.alignment == NoteAlignment::natural && paragraph.paragraphSpacing == 0;
}

const QRegularExpression &visibleMarker()
{
    static const QRegularExpression pattern(
        QStringLiteral("^(?:[•◦▪●○■‣⁃\\-]|[0-9]+[.)]|[a-zA-Z][.)]|[ivxlcdmIVXLCDM]+[.)])(?:\\s|$)"));
    return pattern;
}

QString markdownOfRun(const NoteRun &run)
{
    const QString &text = run.text;
    qsizetype lead = 0;
    while (lead < text.size() && text[lead].isSpace()) ++lead;
    if (lead == text.size()) return text;
    qsizetype trail = text.size();
    while (trail > lead && text[trail - 1].isSpace()) --trail;
    QString core = text.mid(lead, trail - lead);
    const NoteAttributes &a = run.attributes;
    if (!a.link.isEmpty()) {
        QString target = a.link;
        target.replace(QLatin1Char(' '), QStringLiteral("%20")).replace(QLatin1Char(')'), QStringLiteral("%29"));
        core = QLatin1Char('[') + core + QStringLiteral("](") + target + QLatin1Char(')');
    }
    QString open, close;
    if (a.bold) open += QStringLiteral("**");
    if (a.italic) open += QStringLiteral("*");
    if (a.strikeOut) open += QStringLiteral("~~");
    if (a.underline) open += QStringLiteral("<u>");
    if (a.underline) close += QStringLiteral("</u>");
    if (a.strikeOut) close += QStringLiteral("~~");
    if (a.italic) close += QStringLiteral("*");
    if (a.bold) close += QStringLiteral("**");
    return text.left(lead) + open + core + close + text.mid(trail);
}

// An item's text that Markdown would read as the start of a block of its own (a heading, a quote, a
// rule, another list's marker) gets a backslash before the character that makes it one.
QString escapedBlockStart(QString content)
{
    static const QRegularExpression blockStart(QStringLiteral("^(?:(#{1,6}|>)|([-+*])(?=\\s|$)|([-*_])(?:[ \\t]*\\3){2,}[ \\t]*(?=\\n|$)|[0-9]{1,9}([.)])(?=\\s|$))"));
    const QRegularExpressionMatch match = blockStart.match(content);
    if (!match.hasMatch()) return content;
    for (int group = 1; group <= 4; ++group) {
        if (match.capturedStart(group) < 0) continue;
        content.insert(group == 4 ? match.capturedStart(4) : 0, QLatin1Char('\\'));
        break;
    }
    return content;
}

} // namespace

NoteAttributes baseAttributes() { return {}; }

QString monospacedFamily()
{
    static const QString family = QFontDatabase::systemFont(QFontDatabase::FixedFont).family();
    return family;
}

QTextCharFormat characterFormat(const NoteAttributes &attributes, bool prompt)
{
    QTextCharFormat format;
    if (prompt) {
        format.setFontFamilies(QStringList{monospacedFamily()});
        format.setFontFixedPitch(true);
        format.setFontPointSize(13);
        format.setFontWeight(QFont::Normal);
        format.setProperty(sourceAttributesProperty, QVariant::fromValue(attributes));
        const size_t hash = qHashMulti(paragraphHash(attributes.paragraph), attributes.family, attributes.pointSize, attributes.bold, attributes.italic,
                                       attributes.underline, attributes.strikeOut, attributes.link);
        format.setProperty(hashKeyProperty, hashKey(hash));
        return format;
    }
    if (!attributes.family.isEmpty()) format.setFontFamilies(QStringList{attributes.family});
    format.setFontPointSize(attributes.pointSize);
    format.setFontWeight(attributes.bold ? QFont::Bold : QFont::Normal);
    if (attributes.italic) format.setFontItalic(true);
    if (attributes.underline) format.setFontUnderline(true);
    if (attributes.strikeOut) format.setFontStrikeOut(true);
    if (!attributes.link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(attributes.link);
    }
    return format;
}

QTextBlockFormat blockFormat(const NoteParagraph &paragraph, bool prompt)
{
    QTextBlockFormat format;
    if (prompt || paragraph.isDefault()) return format;
    if (paragraph.headIndent != 0) format.setLeftMargin(paragraph.headIndent);
    if (paragraph.firstLineHeadIndent != paragraph.headIndent) format.setTextIndent(paragraph.firstLineHeadIndent - paragraph.headIndent);
    if (!paragraph.tabStops.isEmpty()) {
        QList<QTextOption::Tab> tabs;
        // A note's stops are measured from the text's left edge, Qt's from where the first line starts:
        // a nested item's text then lines up with its head indent. The note's own values are kept beside.
        for (double stop : paragraph.tabStops) tabs.push_back(QTextOption::Tab(stop - paragraph.firstLineHeadIndent, QTextOption::LeftTab));
        format.setTabPositions(tabs);
        format.setProperty(tabStopsProperty, QVariant::fromValue(paragraph.tabStops));
    }
    switch (paragraph.alignment) {
    case NoteAlignment::natural: break;
    case NoteAlignment::left: format.setAlignment(Qt::AlignLeft | Qt::AlignAbsolute); break;
    case NoteAlignment::center: format.setAlignment(Qt::AlignHCenter); break;
    case NoteAlignment::right: format.setAlignment(Qt::AlignRight | Qt::AlignAbsolute); break;
    case NoteAlignment::justified: format.setAlignment(Qt::AlignJustify); break;
    }
    if (paragraph.paragraphSpacing != 0) format.setBottomMargin(paragraph.paragraphSpacing);
    if (!paragraph.lists.isEmpty()) format.setProperty(paragraphProperty, QVariant::fromValue(paragraph.lists));
    if (!paragraph.lists.isEmpty() || !paragraph.tabStops.isEmpty())
        format.setProperty(hashKeyProperty, hashKey(listsHash(paragraph.lists, qHashRange(paragraph.tabStops.cbegin(), paragraph.tabStops.cend()))));
    return format;
}

NoteAttributes attributes(const QTextCharFormat &character, const QTextBlockFormat &block)
{
    const QVariant source = character.property(sourceAttributesProperty);
    if (source.canConvert<NoteAttributes>() && source.metaType() == QMetaType::fromType<NoteAttributes>()) return source.value<NoteAttributes>();
    NoteAttributes result;
    if (character.hasProperty(QTextFormat::FontFamilies)) result.family = character.fontFamilies().toStringList().value(0);
    if (character.fontPointSize() > 0) result.pointSize = character.fontPointSize();
    result.bold = character.hasProperty(QTextFormat::FontWeight) && character.fontWeight() >= QFont::DemiBold;
    result.italic = character.fontItalic();
    result.underline = character.fontUnderline();
    result.strikeOut = character.fontStrikeOut();
    if (character.isAnchor()) result.link = character.anchorHref();
    NoteParagraph &paragraph = result.paragraph;
    paragraph.headIndent = block.leftMargin();
    paragraph.firstLineHeadIndent = block.leftMargin() + block.textIndent();
    if (block.hasProperty(tabStopsProperty))
        paragraph.tabStops = block.property(tabStopsProperty).value<QList<double>>();
    else
        for (const QTextOption::Tab &tab : block.tabPositions()) paragraph.tabStops.push_back(tab.position + paragraph.firstLineHeadIndent);
    if (block.hasProperty(QTextFormat::BlockAlignment)) {
        const Qt::Alignment alignment = block.alignment();
        if (alignment & Qt::AlignHCenter) paragraph.alignment = NoteAlignment::center;
        else if (alignment & Qt::AlignJustify) paragraph.alignment = NoteAlignment::justified;
        else if (alignment & Qt::AlignRight) paragraph.alignment = NoteAlignment::right;
        else if (alignment & Qt::AlignLeft) paragraph.alignment = NoteAlignment::left;
    }
    paragraph.paragraphSpacing = block.bottomMargin();
    return result;
}

bool continuesLine(const QTextBlock &block) { return block.isValid() && block.position() > 0 && block.charFormat().boolProperty(softBreakProperty); }

bool holdsPieces(const QTextDocument &document) { return document.property(piecesProperty).toBool(); }

int notePosition(const QTextDocument &document, int position)
{
    if (!holdsPieces(document)) return position;
    int soft = 0;
    for (QTextBlock block = document.begin(); block.isValid() && block.position() <= position; block = block.next())
        if (continuesLine(block)) ++soft;
    return position - soft;
}

int documentPosition(const QTextDocument &document, qsizetype position)
{
    if (!holdsPieces(document)) return int(std::clamp<qsizetype>(position, 0, document.characterCount() - 1));
    qsizetype note = 0; // the note's position of the block's start
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const int length = block.length() - 1;
        const QTextBlock next = block.next();
        if (position <= note + length || !next.isValid()) return block.position() + int(std::clamp<qsizetype>(position - note, 0, length));
        note += length + (continuesLine(next) ? 0 : 1);
    }
    return 0;
}

NoteText read(const QTextDocument &document, int start, int end)
{
    if (end < 0) end = document.characterCount() - 1;
    NoteText result;
    // A note holds few distinct formats: each pair of block and character format is read once, and the
    // lists of each block format (it names the list piece the block is in).
    QHash<quint64, NoteAttributes> known;
    QHash<int, QList<NoteTextList>> listsByFormat;
    const QList<QTextFormat> formats = document.allFormats();
    QTextBlock block = document.findBlock(start);
    // The pieces of a long line take its paragraph from its first block.
    QTextBlock head = lineHead(block);
    for (; block.isValid() && block.position() <= end; block = block.next()) {
        if (!continuesLine(block)) head = block;
        const QTextBlockFormat format = head.blockFormat();
        auto listed = listsByFormat.find(head.blockFormatIndex());
        if (listed == listsByFormat.end()) listed = listsByFormat.insert(head.blockFormatIndex(), blockLists(head, format));
        const QList<NoteTextList> &lists = *listed;
        const auto runAttributes = [&](int characterFormat) -> const NoteAttributes & {
            const quint64 key = (quint64(quint32(head.blockFormatIndex())) << 32) | quint32(characterFormat);
            auto found = known.find(key);
            if (found == known.end()) {
                const QTextCharFormat character = formats.at(characterFormat).toCharFormat();
                NoteAttributes run = attributes(character, format);
                if (!character.hasProperty(sourceAttributesProperty)) run.paragraph.lists = lists;
                found = known.insert(key, run);
            } else if (found->paragraph.lists != lists && !formats.at(characterFormat).hasProperty(sourceAttributesProperty)) {
                // Blocks of one format in different lists.
                found->paragraph.lists = lists;
            }
            return *found;
        };
        int last = block.charFormatIndex();
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            last = fragment.charFormatIndex();
            const int position = fragment.position();
            const int length = fragment.length();
            const int from = std::max(start, position);
            const int to = std::min(end, position + length);
            if (to <= from) continue;
            const QString characters = fragment.text();
            result.append(from == position && to == position + length ? characters : characters.mid(from - position, to - from), runAttributes(last));
        }
        const int separator = block.position() + block.length() - 1;
        // The paragraph's newline carries the attributes of its last character (or of the empty block);
        // the break before a piece of the same line is no character.
        if (separator >= start && separator < end && block.next().isValid() && !continuesLine(block.next()))
            result.append(QStringLiteral("\n"), runAttributes(last));
    }
    return result;
}

void insert(QTextCursor &cursor, const NoteText &text, bool prompt)
{
    const QTextDocument &document = *cursor.document();
    ListCache cache;
    cursor.beginEditBlock();
    // The block after the replaced range keeps its own format when the text ends with a newline.
    const QTextBlockFormat followingFormat = document.findBlock(cursor.selectionEnd()).blockFormat();
    cursor.removeSelectedText();
    const int start = cursor.position();
    const qsizetype total = text.length();
    NoteRunCursor paragraphs(text);
    qsizetype at = 0;
    // Text inserted inside a long line's piece joins that line.
    if (cursor.atBlockStart() && total > 0 && !continuesLine(cursor.block())) {
        const NoteParagraph &first = paragraphs.at(0).paragraph;
        cursor.setBlockFormat(blockFormat(first, prompt));
        attachList(cursor.block(), first, prompt, cache);
    }
    // Paragraphs in a row are mostly alike (a list's items): each format is made once.
    std::optional<std::pair<NoteParagraph, QTextBlockFormat>> lastFormat;
    for (const NoteRun &run : text.runs()) {
        const QTextCharFormat format = characterFormat(run.attributes, prompt);
        qsizetype from = 0;
        while (from <= run.text.size()) {
            const qsizetype newline = run.text.indexOf(QLatin1Char('\n'), from);
            const qsizetype pieceEnd = newline < 0 ? run.text.size() : newline;
            if (pieceEnd > from) cursor.insertText(run.text.mid(from, pieceEnd - from), format);
            if (newline < 0) break;
            const qsizetype next = at + newline + 1;
            if (next < total) {
                const NoteParagraph &paragraph = paragraphs.at(next).paragraph;
                if (!lastFormat || lastFormat->first != paragraph) lastFormat = {paragraph, blockFormat(paragraph, prompt)};
                // Made in its list's piece where one has room: joining it afterwards is a format change
                // of its own (half the cost of a list item).
                QTextList *list = prompt || paragraph.lists.isEmpty() ? nullptr : findList(cursor.block(), paragraph.lists.back().identity, cache);
                QTextBlockFormat block = lastFormat->second;
                if (list) block.setObjectIndex(list->objectIndex());
                cursor.insertBlock(block, format);
                if (!list) attachList(cursor.block(), paragraph, prompt, cache);
            } else {
                cursor.insertBlock(followingFormat, format);
            }
            from = newline + 1;
        }
        at += run.text.size();
    }
    // Long lines are laid out in pieces, cut before the edit ends (and Qt lays the text out).
    const QTextCursor end(cursor); // moves along with the cuts
    cutLongBlocks(cursor, document.findBlock(start), end.block(), prompt);
    cursor.setPosition(end.position());
    cursor.endEditBlock();
}

void setParagraph(const QTextBlock &block, const NoteParagraph &paragraph, bool prompt)
{
    QTextCursor cursor(block);
    cursor.setBlockFormat(blockFormat(paragraph, prompt));
    ListCache cache;
    attachList(block, paragraph, prompt, cache);
}

bool normalize(QTextDocument &document, bool prompt, int start, int end, FormsInForm *known)
{
    if (known && known->prompt != prompt) *known = FormsInForm{prompt, {}, {}};
    if (end < 0) end = document.characterCount();
    const QTextBlock last = document.findBlock(std::min(end, document.characterCount() - 1));
    bool changed = false;
    ListCache cache;
    QTextCursor cursor(&document);
    bool open = false;
    const auto edit = [&]() -> QTextCursor & {
        if (!open) {
            // Joined to the edit that made the change, so normalizing never adds an undo step of its own.
            cursor.joinPreviousEditBlock();
            open = true;
        }
        changed = true;
        return cursor;
    };
    // The paragraph of the line the block belongs to, once known.
    std::optional<NoteParagraph> line;
    for (QTextBlock block = document.findBlock(start); block.isValid(); block = block.next()) {
        const bool piece = continuesLine(block);
        // A block of formats seen in form, not too long, is in form: only a piece of a long line takes
        // its paragraph from elsewhere.
        std::optional<FormsInForm::Block> key;
        if (known && !piece) {
            const QTextBlock::iterator first = block.begin();
            const QTextList *list = block.textList();
            key = FormsInForm::Block{block.blockFormatIndex(), first.atEnd() ? block.charFormatIndex() : first.fragment().charFormatIndex(),
                                     list ? list->objectIndex() : -1};
            bool seen = known->blocks.contains(*key) && block.length() - 1 <= 2 * layoutRunLength;
            for (auto it = first; seen && !it.atEnd(); ++it) seen = known->characters.contains(it.fragment().charFormatIndex());
            if (seen) {
                line.reset();
                if (block == last) break;
                continue;
            }
        }
        const bool changedBefore = changed;
        const QTextBlockFormat format = block.blockFormat();
        if (piece && !line) line = lineParagraph(lineHead(block));
        const QList<NoteTextList> lists = piece ? QList<NoteTextList>() : blockLists(block, format);
        std::optional<NoteParagraph> paragraph;
        if (piece) paragraph = line;
        else if (format.hasProperty(lineParagraphProperty)) paragraph = lineParagraph(block);
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            NoteAttributes run = attributes(fragment.charFormat(), format);
            if (!fragment.charFormat().hasProperty(sourceAttributesProperty)) {
                if (piece) run.paragraph = *line;
                else run.paragraph.lists = lists;
            }
            if (!paragraph) paragraph = run.paragraph;
            const QTextCharFormat wanted = characterFormat(run, prompt);
            if (fragment.charFormat() != wanted) {
                QTextCursor &c = edit();
                c.setPosition(fragment.position());
                c.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
                c.setCharFormat(wanted);
            }
        }
        if (!paragraph) {
            NoteAttributes empty = attributes(block.charFormat(), format);
            if (const QTextList *list = block.textList()) empty.paragraph.lists = {listOf(*list)};
            paragraph = empty.paragraph;
        }
        if (!piece) line = paragraph;
        QTextBlockFormat current = format;
        current.clearProperty(QTextFormat::ObjectIndex);
        const QTextBlockFormat wantedBlock = piece ? continuationFormat(*paragraph, prompt) : blockFormat(*paragraph, prompt);
        if (current != wantedBlock) {
            QTextCursor &c = edit();
            c.setPosition(block.position());
            c.setBlockFormat(wantedBlock);
        }
        const QTextList *list = block.textList();
        const bool wantsList = !piece && !prompt && !paragraph->lists.isEmpty();
        if (bool(list) != wantsList || (list && listOf(*list).identity != paragraph->lists.back().identity)) {
            edit();
            attachList(block, piece ? NoteParagraph() : *paragraph, prompt, cache);
        }
        // A piece that typing grew past twice its length is cut again.
        cutLongBlocks(cursor, block, block, prompt, [&] { edit(); });
        if (key && changed == changedBefore) {
            // Found in form as it is: its formats are, wherever they come again.
            known->blocks.insert(*key);
            // Runs of a prompt take their paragraph from the block: only the block's key says them.
            if (!prompt)
                for (auto it = block.begin(); !it.atEnd(); ++it) known->characters.insert(it.fragment().charFormatIndex());
        }
        if (block == last) break;
    }
    if (open) cursor.endEditBlock();
    return changed;
}

void load(QTextDocument &document, const NoteText &text, bool prompt)
{
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    cursor.select(QTextCursor::Document);
    cursor.removeSelectedText();
    document.setProperty(piecesProperty, false);
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(characterFormat(baseAttributes(), prompt));
    insert(cursor, text, prompt);
    cursor.endEditBlock();
}

namespace {

bool isInstalledFamily(const QString &family)
{
    // Asked once: the database answers each question with a search of its own.
    static const QSet<QString> families = [] {
        QSet<QString> names;
        for (const QString &name : QFontDatabase::families()) names.insert(name.toCaseFolded());
        return names;
    }();
    return families.contains(family.toCaseFolded());
}

// Long notes' texts by their RTF, as lately written or read, one a note: a note shown again is not read
// again.
struct Remembered {
    QUuid note;
    QByteArray richText;
    QString body;
    NoteText text;
};
constexpr qsizetype rememberedFrom = 256 * 1024;
constexpr qsizetype rememberedNotes = 4;
QMutex rememberedLock;
QList<Remembered> &remembered()
{
    static QList<Remembered> notes;
    return notes;
}

std::optional<NoteText> recalled(const ProjectNote &note)
{
    if (!note.richText || note.richText->size() < rememberedFrom) return std::nullopt;
    const QMutexLocker locker(&rememberedLock);
    QList<Remembered> &notes = remembered();
    for (qsizetype i = 0; i < notes.size(); ++i) {
        if (notes[i].note != note.id) continue;
        if (notes[i].richText != *note.richText || notes[i].body != note.body) return std::nullopt;
        notes.move(i, 0);
        return notes.front().text;
    }
    return std::nullopt;
}

} // namespace

void remember(const QUuid &note, const QByteArray &richText, const QString &body, const NoteText &text)
{
    const QMutexLocker locker(&rememberedLock);
    QList<Remembered> &notes = remembered();
    notes.removeIf([&](const Remembered &known) { return known.note == note; });
    if (richText.size() < rememberedFrom) return;
    notes.prepend({note, richText, body, text});
    if (notes.size() > rememberedNotes) notes.resize(rememberedNotes);
}

NoteText attributedString(const ProjectNote &note)
{
    if (note.richText) {
        if (std::optional<NoteText> known = recalled(note)) return *known;
        // A note's own RTF may be longer than a pasted one may: it holds up to the note's bound of text.
        std::optional<NoteText> decoded = NoteRtf::read(*note.richText, isInstalledFamily, NoteRtf::maximumNoteInput);
        if (decoded && decoded->string() == note.body) {
            remember(note.id, *note.richText, note.body, *decoded);
            return *decoded;
        }
    }
    return NoteText(note.body);
}

NoteText withInstalledFamilies(const NoteText &text)
{
    QHash<QString, bool> installed;
    bool missing = false;
    for (const NoteRun &run : text.runs()) {
        const QString &family = run.attributes.family;
        if (family.isEmpty()) continue;
        auto known = installed.find(family);
        if (known == installed.end()) known = installed.insert(family, isInstalledFamily(family));
        missing = missing || !*known;
    }
    if (!missing) return text;
    NoteText result;
    for (const NoteRun &run : text.runs()) {
        NoteAttributes attributes = run.attributes;
        if (!attributes.family.isEmpty() && !installed.value(attributes.family)) attributes.family.clear();
        result.append(run.text, attributes);
    }
    return result;
}

// Families are looked at in the font table, before the runs that use them are made.
std::optional<NoteText> attributedString(const QByteArray &richText) { return NoteRtf::read(richText, isInstalledFamily); }

std::optional<QByteArray> richTextData(const NoteText &text) { return NoteRtf::write(text); }

bool hasFormatting(const NoteText &text)
{
    for (const NoteRun &run : text.runs()) {
        const NoteAttributes &a = run.attributes;
        if (!isBaseFont(a) || !isPlainParagraph(a.paragraph) || a.underline || a.strikeOut || !a.link.isEmpty()) return true;
    }
    return false;
}

std::optional<NoteText> attributedString(const QMimeData &mime, bool plain, bool startsParagraph)
{
    return attributedString(pastePayload(mime, plain), plain, startsParagraph);
}

std::optional<NoteText> attributedString(const PastePayload &payload, bool plain, bool startsParagraph)
{
    std::optional<NoteText> content = read(payload, plain, startsParagraph);
    if (!content || plain) return content;
    return withMarkerRoom(*content);
}

qsizetype PastePayload::richSize() const
{
    qsizetype size = html ? html->size() : 0;
    for (const QByteArray &data : richTexts) size += data.size();
    return size;
}

PastePayload pastePayload(const QMimeData &mime, bool plain)
{
    PastePayload payload;
    if (mime.hasText()) payload.text = mime.text();
    if (plain && payload.text) return payload;
    if (mime.hasFormat(QLatin1String(notesMimeType))) payload.notes = mime.data(QLatin1String(notesMimeType));
    for (const char *type : {rtfMimeType, applicationRtfMimeType})
        if (mime.hasFormat(QLatin1String(type))) payload.richTexts.push_back(mime.data(QLatin1String(type)));
    if (mime.hasHtml()) payload.html = mime.html();
    // What the readers ask of the font database is asked here first, on the window's thread, and kept.
    isInstalledFamily(QString());
    monospacedFamily();
    return payload;
}

std::optional<NoteText> read(const PastePayload &payload, bool plain, bool startsParagraph)
{
    if (plain && payload.text) return NoteText(*payload.text);
    std::optional<AppleNotesPasteboard::Note> notes;
    if (payload.notes) notes = AppleNotesPasteboard::read(*payload.notes);
    std::optional<NoteText> content;
    for (const QByteArray &data : payload.richTexts) {
        if (!content) content = attributedString(data);
    }
    if (!content && payload.html) {
        content = NoteHTML::attributedString(*payload.html);
        if (content) content = withInstalledFamilies(*content);
    }
    if (!content && payload.text) content = NoteText(*payload.text);
    if (!content && notes) content = NoteText(notes->text);
    if (!content) return std::nullopt;
    if (plain) return NoteText(content->string());
    if (notes) {
        if (std::optional<NoteText> applied = AppleNotesPasteboard::apply(notes->runs, notes->text, *content)) content = std::move(applied);
    }
    return withListMarkers(*content, startsParagraph);
}

bool exceedsPasteLimit(const NoteText &text)
{
    qsizetype bytes = 0;
    for (const NoteRun &run : text.runs()) {
        for (const QChar c : run.text) {
            const char16_t u = c.unicode();
            bytes += u < 0x80 ? 1 : u < 0x800 || QChar::isSurrogate(u) ? 2 : 3; // a surrogate pair: 4
        }
        if (bytes > pasteLimit) return true;
    }
    return false;
}

bool pasteOverReaderBounds(const PastePayload &payload, bool plain)
{
    if (payload.text && payload.text->size() > pasteLimit) return true;
    if (plain) return false;
    for (const QByteArray &data : payload.richTexts)
        if (data.size() > NoteRtf::maximumInput) return true;
    return payload.html && payload.html->size() > NoteHTML::maximumInput;
}

void copy(const ProjectNote &note, QMimeData &mime)
{
    mime.clear();
    mime.setText(note.body);
    if (note.isPrompt) return;
    if (std::optional<QByteArray> data = richTextData(attributedString(note))) mime.setData(QLatin1String(rtfMimeType), *data);
}

NoteTextList itemList(const QTextList &list) { return listOf(list); }

QList<qint64> itemNumbers(const QTextDocument &document)
{
    QList<qint64> numbers(document.blockCount(), 0);
    QHash<quint64, qint64> next;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        const QTextList *list = block.textList();
        if (!list || !list->format().boolProperty(listOrderedProperty) || block.blockNumber() >= numbers.size()) continue;
        const NoteTextList of = listOf(*list);
        const auto counted = next.find(of.identity);
        const qint64 number = counted == next.end() ? of.start : *counted;
        next.insert(of.identity, number + 1);
        numbers[block.blockNumber()] = number;
    }
    return numbers;
}

qint64 itemNumber(const NoteText &text, const NoteTextList &list, qsizetype position)
{
    qint64 number = list.start;
    const QString string = text.string();
    NoteRunCursor attributes(text);
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        if (range.start >= position) break;
        const QList<NoteTextList> &lists = attributes.at(range.start).paragraph.lists;
        if (!lists.isEmpty() && lists.back().identity == list.identity) ++number;
    }
    return number;
}

NoteText withListMarkers(const NoteText &text, bool markFirst)
{
    const QString string = text.string();
    QHash<quint64, qint64> counters;
    struct Insertion {
        qsizetype at;
        NoteText text;
    };
    QList<Insertion> insertions;
    NoteRunCursor attributes(text);
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        const NoteAttributes &first = attributes.at(range.start);
        if (first.paragraph.lists.isEmpty()) continue;
        const NoteTextList &list = first.paragraph.lists.back();
        const qint64 item = counters.value(list.identity, list.start);
        counters.insert(list.identity, item + 1);
        // Counted all the same: the items after it keep their numbers.
        if (range.start == 0 && !markFirst) continue;
        const QString marker = list.marker(item);
        const QString trimmed = string.mid(range.start, range.length).trimmed();
        const bool marked = trimmed == marker || trimmed.startsWith(marker + QLatin1Char('\t')) ||
                            trimmed.startsWith(marker + QLatin1Char(' ')) || visibleMarker().match(trimmed).hasMatch();
        if (!marked) insertions.push_back({range.start, NoteText(marker + QLatin1Char('\t'), first)});
    }
    if (insertions.isEmpty()) return text;
    // One pass over the runs, the markers put in as their places come.
    NoteText result;
    qsizetype at = 0;
    qsizetype next = 0;
    for (const NoteRun &run : text.runs()) {
        qsizetype from = 0;
        while (next < insertions.size() && insertions[next].at < at + run.text.size()) {
            const qsizetype offset = insertions[next].at - at;
            result.append(run.text.mid(from, offset - from), run.attributes);
            result.append(insertions[next].text);
            from = offset;
            ++next;
        }
        result.append(run.text.mid(from), run.attributes);
        at += run.text.size();
    }
    return result;
}

namespace {

// The list of a paragraph's text (from its start), if it is in one.
const NoteTextList *listOfParagraph(const NoteText &paragraph)
{
    if (paragraph.isEmpty()) return nullptr;
    const QList<NoteTextList> &lists = paragraph.runs().first().attributes.paragraph.lists;
    return lists.isEmpty() ? nullptr : &lists.back();
}

// The characters of the marker a list paragraph's text (from its start) opens with; 0 outside lists.
qsizetype markerLength(const NoteText &paragraph)
{
    if (!listOfParagraph(paragraph)) return 0;
    return NoteRtf::markerPrefixLength(paragraph.mid(0, openingLength).string());
}

// The number a marker says ("12.\t": 12), if it says one.
std::optional<qint64> markerNumber(QStringView marker)
{
    if (marker.startsWith(QLatin1Char('\t'))) marker = marker.mid(1);
    qsizetype digits = 0;
    while (digits < marker.size() && marker[digits] >= QLatin1Char('0') && marker[digits] <= QLatin1Char('9')) ++digits;
    bool fits = false;
    const qint64 number = marker.left(digits).toLongLong(&fits);
    return digits > 0 && fits ? std::optional(number) : std::nullopt;
}

} // namespace

Landing landing(const NoteText &pasted, qsizetype start, qsizetype end, const NoteText &head, qsizetype headStart, const NoteText &tail,
                qsizetype tailStart)
{
    Landing result{start, std::max(start, end), pasted};
    const qsizetype headMarker = markerLength(head);
    const qsizetype tailMarker = markerLength(tail);
    bool paragraphs = false;
    for (const NoteRun &run : pasted.runs()) paragraphs = paragraphs || run.text.contains(QLatin1Char('\n'));
    const bool endsParagraph = !pasted.isEmpty() && pasted.runs().back().text.endsWith(QLatin1Char('\n'));
    if ((start > headStart && start < headStart + headMarker) || (start == headStart && headMarker > 0 && !paragraphs)) {
        result.start = headStart + headMarker;
        result.end = std::max(result.end, result.start);
    }
    if (result.start > headStart) {
        if (const qsizetype own = markerLength(pasted)) result.text = pasted.mid(own, pasted.length() - own);
    }
    if (tailMarker == 0) return result;
    const qsizetype tailMarkerEnd = tailStart + tailMarker;
    if (!endsParagraph) {
        result.end = std::max(result.end, tailMarkerEnd);
        return result;
    }
    if (result.end <= tailStart) return result;
    result.end = std::max(result.end, tailMarkerEnd);
    // The rest of the item, a paragraph of its own: numbered after the items of its list before it.
    const NoteTextList list = *listOfParagraph(tail);
    const QString tailString = tail.string();
    qint64 number = markerNumber(QStringView(tailString).left(tailMarker)).value_or(list.start);
    if (list.ordered()) {
        std::optional<qint64> last;
        const auto counted = [&](const NoteAttributes &first, QStringView opening) {
            if (first.paragraph.lists.isEmpty() || first.paragraph.lists.back().identity != list.identity) return;
            const std::optional<qint64> said = markerNumber(opening.left(NoteRtf::markerPrefixLength(opening)));
            last = said ? *said : last ? *last + 1 : list.start;
        };
        if (result.start > headStart && !head.isEmpty()) {
            const QString opening = head.mid(0, openingLength).string();
            counted(head.runs().first().attributes, opening);
        }
        // One pass over the runs: a moved or pasted text may hold many thousands of items.
        const QString text = result.text.string();
        NoteRunCursor attributes(result.text);
        for (const NoteParagraphRange &range : noteParagraphs(text)) {
            if (range.start == 0 && result.start > headStart) continue;
            if (range.start >= text.size()) break;
            counted(attributes.at(range.start), QStringView(text).mid(range.start, std::min(range.length, openingLength)));
        }
        if (last) number = *last == std::numeric_limits<qint64>::max() ? *last : *last + 1;
    }
    NoteAttributes attributes = tail.runs().first().attributes;
    attributes.link.clear();
    const QString marker = list.marker(number) + QLatin1Char('\t');
    result.text.append(marker, attributes);
    result.marker = marker.size();
    return result;
}

Landing leaving(qsizetype start, qsizetype end, const NoteText &head, qsizetype headStart, const NoteText &tail, qsizetype tailStart)
{
    // Whole paragraphs from a paragraph's start: the paragraph after them stays as it is.
    if (start == headStart && end == tailStart) return {start, end, {}};
    // From a paragraph's start into a later one, the rest of that one is what is left, in its own
    // paragraph (as the document keeps it): an item's rest keeps the item's marker.
    if (start == headStart && tailStart > headStart) {
        Landing result{start, end, {}};
        if (const qsizetype marker = markerLength(tail)) {
            result.end = std::max(end, tailStart + marker);
            result.text = tail.mid(0, marker);
            result.marker = marker;
        }
        return result;
    }
    // Else what is left goes on with the paragraph it started in, as after a paste of nothing.
    return landing(NoteText(), start, end, head, headStart, tail, tailStart);
}

namespace {

// Qt's tab stops where a paragraph sets none.
constexpr double defaultTabDistance = 80;

QFont markerFont(const NoteAttributes &attributes)
{
    QFont font = QGuiApplication::font();
    if (!attributes.family.isEmpty()) font.setFamilies({attributes.family});
    font.setPointSizeF(attributes.pointSize);
    font.setBold(attributes.bold);
    font.setItalic(attributes.italic);
    return font;
}

// Where text after `x` goes on at a tab in a paragraph: the next stop right of it, else a hanging
// paragraph's head indent, else Qt's next default stop.
double nextTab(const NoteParagraph &paragraph, double x)
{
    double next = std::numeric_limits<double>::max();
    for (double stop : paragraph.tabStops)
        if (stop > x) next = std::min(next, stop);
    if (next < std::numeric_limits<double>::max()) return next;
    if (paragraph.headIndent > x) return paragraph.headIndent;
    return (std::floor(x / defaultTabDistance) + 1) * defaultTabDistance;
}

} // namespace

NoteText withMarkerRoom(const NoteText &text)
{
    const QString string = text.string();
    // Where an item's marker ends, and whether a tab stop lies between it and the item's text; for the
    // last marker measured, which the next items mostly share (a bulleted list's every item).
    struct Measured {
        QString prefix;
        std::tuple<QString, double, bool, bool> font;
        double firstLineHeadIndent = 0;
        double headIndent = 0;
        QList<double> tabStops;
        double markerEnd = 0;
        double needed = 0;
        bool stopBeforeText = false;
    };
    std::optional<Measured> last;
    std::optional<std::tuple<QString, double, bool, bool>> fontOfMetrics;
    std::optional<QFontMetricsF> metrics;
    // The marker of the list item starting at `range`, measured; nothing for a paragraph that is none.
    const auto measure = [&](const NoteParagraphRange &range, const NoteAttributes &first) -> const Measured * {
        const NoteParagraph &paragraph = first.paragraph;
        if (paragraph.lists.isEmpty() || paragraph.headIndent <= paragraph.firstLineHeadIndent) return nullptr;
        // Blanks, the marker, and the tab before the item's text.
        const qsizetype end = range.start + range.length;
        qsizetype at = range.start;
        while (at < end && (string[at] == QLatin1Char('\t') || string[at] == QLatin1Char(' '))) ++at;
        const qsizetype markerStart = at;
        while (at < end && !string[at].isSpace()) ++at;
        if (at == markerStart || at >= end || string[at] != QLatin1Char('\t')) return nullptr;
        const QStringView prefix = QStringView(string).mid(range.start, at - range.start);
        const auto font = std::tuple{first.family, first.pointSize, first.bold, first.italic};
        if (last && last->prefix == prefix && last->font == font && last->firstLineHeadIndent == paragraph.firstLineHeadIndent &&
            last->headIndent == paragraph.headIndent && last->tabStops == paragraph.tabStops)
            return &*last;
        if (fontOfMetrics != font) {
            fontOfMetrics = font;
            metrics.emplace(markerFont(first));
        }
        double x = paragraph.firstLineHeadIndent;
        for (const QChar c : prefix) x = c == QLatin1Char('\t') ? nextTab(paragraph, x) : x + metrics->horizontalAdvance(c);
        const bool stop = std::any_of(paragraph.tabStops.cbegin(), paragraph.tabStops.cend(), [&](double s) { return s > x && s <= paragraph.headIndent; });
        // The marker and a blank's room before the text.
        last = Measured{prefix.toString(), font, paragraph.firstLineHeadIndent, paragraph.headIndent, paragraph.tabStops, x,
                        std::ceil(x + metrics->horizontalAdvance(QLatin1Char(' ')) - paragraph.headIndent), stop};
        return &*last;
    };
    const QList<NoteParagraphRange> ranges = noteParagraphs(string);
    // How far each list's texts must move right for its widest marker, and whether anything changes.
    QHash<quint64, double> shifts;
    bool changes = false;
    {
        NoteRunCursor attributes(text);
        for (const NoteParagraphRange &range : ranges) {
            const NoteAttributes &first = attributes.at(range.start);
            const Measured *item = measure(range, first);
            if (!item) continue;
            if (item->needed > 0) {
                double &shift = shifts[first.paragraph.lists.back().identity];
                shift = std::max(shift, item->needed);
            }
            changes = changes || item->needed > 0 || !item->stopBeforeText;
        }
    }
    if (!changes) return text;
    // The new paragraph of each item that changes, by its start.
    QHash<qsizetype, NoteParagraph> changed;
    {
        NoteRunCursor attributes(text);
        for (const NoteParagraphRange &range : ranges) {
            const NoteAttributes &first = attributes.at(range.start);
            const Measured *item = measure(range, first);
            if (!item) continue;
            const double shift = shifts.value(first.paragraph.lists.back().identity);
            if (shift <= 0 && item->stopBeforeText) continue;
            NoteParagraph paragraph = first.paragraph;
            const double head = paragraph.headIndent + std::max(0.0, shift);
            bool moved = false;
            for (double &stop : paragraph.tabStops) {
                if (std::abs(stop - paragraph.headIndent) < 0.5) {
                    stop = head;
                    moved = true;
                }
            }
            // The stop the marker's tab was at: where the text starts now.
            if (!moved) {
                const double markerEnd = item->markerEnd;
                paragraph.tabStops.erase(std::remove_if(paragraph.tabStops.begin(), paragraph.tabStops.end(),
                                                        [&](double stop) { return stop > markerEnd && stop < head; }),
                                         paragraph.tabStops.end());
                paragraph.tabStops.push_back(head);
                std::sort(paragraph.tabStops.begin(), paragraph.tabStops.end());
            }
            paragraph.headIndent = head;
            changed.insert(range.start, paragraph);
        }
    }
    // One pass over the runs, each paragraph's characters with its new paragraph where it has one.
    NoteText result;
    qsizetype at = 0;
    const NoteParagraph *replaced = nullptr;
    for (const NoteRun &run : text.runs()) {
        qsizetype from = 0;
        while (from < run.text.size()) {
            const qsizetype start = at + from;
            if (start == 0 || string[start - 1] == QLatin1Char('\n')) {
                const auto found = changed.constFind(start);
                replaced = found == changed.cend() ? nullptr : &*found;
            }
            const qsizetype newline = run.text.indexOf(QLatin1Char('\n'), from);
            const qsizetype to = newline < 0 ? run.text.size() : newline + 1;
            NoteAttributes a = run.attributes;
            if (replaced) a.paragraph = *replaced;
            result.append(run.text.mid(from, to - from), a);
            from = to;
        }
        at += run.text.size();
    }
    return result;
}

QString markdown(const ProjectNote &note)
{
    if (note.isPrompt || !note.richText) return note.body;
    const NoteText text = withListMarkers(attributedString(note));
    const QString string = text.string();
    static const QRegularExpression markerPattern(QStringLiteral("^[\\t ]*\\S+[\\t ]+"));
    // The lists the paragraph being written is in, outermost first, as Markdown nests them: an item's
    // marker starts where the content of the item it is in starts.
    struct Open {
        NoteTextList list;
        bool alternate = false; // "*" for "-", ")" for "."
        int markerColumn = 0;
        int contentColumn = 0;
    };
    QList<Open> open;
    QHash<quint64, qint64> items; // the items of each list written so far
    enum class Line { none, blank, paragraph, item } previous = Line::none;
    QString result;
    NoteRunCursor attributes(text);
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        const NoteParagraph paragraph = attributes.at(range.start).paragraph;
        const QStringView characters = QStringView(string).mid(range.start, range.length);
        const bool blank = characters.trimmed().isEmpty();
        const NoteText whole = text.mid(range.start, range.length);
        QRegularExpressionMatch match;
        if (!paragraph.lists.isEmpty()) match = markerPattern.match(characters);
        if (paragraph.lists.isEmpty() || !match.hasMatch()) {
            if (blank) {
                // A blank line keeps Markdown's lists open, as a blank paragraph between items does.
                for (const NoteRun &run : whole.runs()) result += run.text;
                previous = Line::blank;
                continue;
            }
            // A paragraph after a list would go on with its last item's text without a blank line.
            if (previous == Line::item) result += QLatin1Char('\n');
            open.clear();
            const double levels = std::round(paragraph.firstLineHeadIndent / 24.0);
            result += QString(int(std::clamp(levels, 0.0, 32.0)) * 2, QLatin1Char(' '));
            for (const NoteRun &run : whole.runs()) result += markdownOfRun(run);
            previous = Line::paragraph;
            continue;
        }
        const QList<NoteTextList> &chain = paragraph.lists;
        const NoteTextList &list = chain.back();
        qsizetype kept = 0;
        while (kept < open.size() && kept < chain.size() && open[kept].list == chain[kept]) ++kept;
        // The list that ends where this one starts at the same depth: Markdown would read the two as one
        // list unless their markers differ.
        const std::optional<Open> ended = kept < open.size() ? std::optional(open[kept]) : std::nullopt;
        open.resize(kept);
        const bool starts = open.size() < chain.size();
        while (open.size() < chain.size()) {
            const NoteTextList &level = chain[open.size()];
            const int column = open.isEmpty() ? 0 : open.back().contentColumn;
            const bool alternate = ended && open.size() == kept && ended->list.ordered() == level.ordered() && !ended->alternate;
            open.push_back({level, alternate, column, column});
        }
        const QString marker = match.captured(0).trimmed();
        qsizetype digits = 0;
        while (digits < marker.size() && marker[digits] >= QLatin1Char('0') && marker[digits] <= QLatin1Char('9')) ++digits;
        bool fits = false;
        qint64 number = digits > 0 ? marker.left(digits).toLongLong(&fits) : 0;
        qint64 &counted = items[list.identity];
        if (!fits) number = list.start + counted;
        ++counted;
        Open &innermost = open.back();
        const QString prefix = list.ordered() ? QString::number(number) + (innermost.alternate ? QLatin1Char(')') : QLatin1Char('.'))
                                              : QString(innermost.alternate ? QLatin1Char('*') : QLatin1Char('-'));
        innermost.contentColumn = innermost.markerColumn + int(prefix.size()) + 1;
        QString content;
        const NoteText item = whole.mid(match.capturedLength(0), range.length - match.capturedLength(0));
        for (const NoteRun &run : item.runs()) content += markdownOfRun(run);
        // Only a numbered list from 1, of an item with text, may start right after a line of text.
        const bool empty = content.trimmed().isEmpty();
        if ((previous == Line::paragraph) || (previous == Line::item && starts && ((list.ordered() && number != 1) || empty))) result += QLatin1Char('\n');
        result += QString(innermost.markerColumn, QLatin1Char(' ')) + prefix + QLatin1Char(' ') + escapedBlockStart(content);
        previous = Line::item;
    }
    return result;
}

} // namespace orvane::NoteRichText
