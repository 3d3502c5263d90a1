#include "Orvane/Notes/NoteRichText.h"

#include "Orvane/Notes/AppleNotesPasteboard.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRtf.h"
#include "OrvaneHarnessCore/Content/ContentVault.h"

#include <QtCore/QHash>
#include <QtCore/QMimeData>
#include <QtCore/QRegularExpression>
#include <QtGui/QFontDatabase>
#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextList>

#include <cmath>

namespace orvane::NoteRichText {

namespace {

using ListCache = QHash<quint64, QTextList *>;

QTextListFormat listFormat(const NoteTextList &list)
{
    QTextListFormat format;
    format.setStyle(list.kind == NoteTextList::Kind::disc ? QTextListFormat::ListDisc : QTextListFormat::ListDecimal);
    format.setIndent(0);
    format.setProperty(listIdentityProperty, list.identity);
    format.setProperty(listStartProperty, list.start);
    return format;
}

NoteTextList listOf(const QTextList &list)
{
    const QTextListFormat format = list.format();
    NoteTextList result;
    result.kind = format.style() == QTextListFormat::ListDecimal || format.style() == QTextListFormat::ListLowerAlpha ||
                          format.style() == QTextListFormat::ListUpperAlpha || format.style() == QTextListFormat::ListLowerRoman ||
                          format.style() == QTextListFormat::ListUpperRoman
                      ? NoteTextList::Kind::decimal
                      : NoteTextList::Kind::disc;
    result.start = format.hasProperty(listStartProperty) ? std::max(1, format.intProperty(listStartProperty)) : 1;
    // A list made elsewhere in Qt gets an identity from the list object, stable while it lives.
    result.identity = format.hasProperty(listIdentityProperty) ? format.property(listIdentityProperty).toULongLong()
                                                                : (quint64(1) << 63) | quint64(list.objectIndex());
    return result;
}

QTextList *findList(const QTextDocument &document, quint64 identity, ListCache &cache)
{
    if (QTextList *known = cache.value(identity)) return known;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextList *candidate = block.textList();
        if (candidate && listOf(*candidate).identity == identity) {
            cache.insert(identity, candidate);
            return candidate;
        }
    }
    return nullptr;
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
    if (QTextList *known = findList(*block.document(), wanted.identity, cache)) {
        known->add(block);
    } else {
        QTextCursor cursor(block);
        cache.insert(wanted.identity, cursor.createList(listFormat(wanted)));
    }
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
        for (double stop : paragraph.tabStops) tabs.push_back(QTextOption::Tab(stop, QTextOption::LeftTab));
        format.setTabPositions(tabs);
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
    for (const QTextOption::Tab &tab : block.tabPositions()) paragraph.tabStops.push_back(tab.position);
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

NoteText read(const QTextDocument &document, int start, int end)
{
    if (end < 0) end = document.characterCount() - 1;
    NoteText result;
    // A note holds few distinct formats: each pair of block and character format is read once.
    QHash<quint64, NoteAttributes> known;
    const QList<QTextFormat> formats = document.allFormats();
    for (QTextBlock block = document.findBlock(start); block.isValid() && block.position() <= end; block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        QList<NoteTextList> lists;
        if (const QTextList *list = block.textList()) {
            const NoteTextList innermost = listOf(*list);
            lists = format.property(paragraphProperty).value<QList<NoteTextList>>();
            if (lists.isEmpty() || lists.back().identity != innermost.identity) lists = {innermost};
        }
        const auto runAttributes = [&](int characterFormat) -> const NoteAttributes & {
            const quint64 key = (quint64(quint32(block.blockFormatIndex())) << 32) | quint32(characterFormat);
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
        // The paragraph's newline carries the attributes of its last character (or of the empty block).
        if (separator >= start && separator < end && block.next().isValid()) result.append(QStringLiteral("\n"), runAttributes(last));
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
    const qsizetype total = text.length();
    qsizetype at = 0;
    if (cursor.atBlockStart() && total > 0) {
        const NoteParagraph &first = text.attributesAt(0).paragraph;
        cursor.setBlockFormat(blockFormat(first, prompt));
        attachList(cursor.block(), first, prompt, cache);
    }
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
                const NoteParagraph &paragraph = text.attributesAt(next).paragraph;
                cursor.insertBlock(blockFormat(paragraph, prompt), format);
                attachList(cursor.block(), paragraph, prompt, cache);
            } else {
                cursor.insertBlock(followingFormat, format);
            }
            from = newline + 1;
        }
        at += run.text.size();
    }
    cursor.endEditBlock();
}

void setParagraph(const QTextBlock &block, const NoteParagraph &paragraph, bool prompt)
{
    QTextCursor cursor(block);
    cursor.setBlockFormat(blockFormat(paragraph, prompt));
    ListCache cache;
    attachList(block, paragraph, prompt, cache);
}

bool normalize(QTextDocument &document, bool prompt, int start, int end)
{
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
    for (QTextBlock block = document.findBlock(start); block.isValid(); block = block.next()) {
        const QTextBlockFormat format = block.blockFormat();
        std::optional<NoteParagraph> paragraph;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            NoteAttributes run = attributes(fragment.charFormat(), format);
            if (!fragment.charFormat().hasProperty(sourceAttributesProperty)) {
                run.paragraph.lists = {};
                if (const QTextList *list = block.textList()) {
                    const NoteTextList innermost = listOf(*list);
                    run.paragraph.lists = format.property(paragraphProperty).value<QList<NoteTextList>>();
                    if (run.paragraph.lists.isEmpty() || run.paragraph.lists.back().identity != innermost.identity) run.paragraph.lists = {innermost};
                }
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
        QTextBlockFormat current = format;
        current.clearProperty(QTextFormat::ObjectIndex);
        const QTextBlockFormat wantedBlock = blockFormat(*paragraph, prompt);
        if (current != wantedBlock) {
            QTextCursor &c = edit();
            c.setPosition(block.position());
            c.setBlockFormat(wantedBlock);
        }
        const QTextList *list = block.textList();
        const bool wantsList = !prompt && !paragraph->lists.isEmpty();
        if (bool(list) != wantsList || (list && listOf(*list).identity != paragraph->lists.back().identity)) {
            edit();
            attachList(block, *paragraph, prompt, cache);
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
    cursor.setBlockFormat(QTextBlockFormat());
    cursor.setBlockCharFormat(characterFormat(baseAttributes(), prompt));
    insert(cursor, text, prompt);
    cursor.endEditBlock();
}

NoteText attributedString(const ProjectNote &note)
{
    if (note.richText) {
        if (std::optional<NoteText> decoded = attributedString(*note.richText); decoded && decoded->string() == note.body) return *decoded;
    }
    return NoteText(note.body);
}

std::optional<NoteText> attributedString(const QByteArray &richText) { return NoteRtf::read(richText); }

std::optional<QByteArray> richTextData(const NoteText &text) { return NoteRtf::write(text); }

bool hasFormatting(const NoteText &text)
{
    for (const NoteRun &run : text.runs()) {
        const NoteAttributes &a = run.attributes;
        if (!isBaseFont(a) || !isPlainParagraph(a.paragraph) || a.underline || a.strikeOut || !a.link.isEmpty()) return true;
    }
    return false;
}

std::optional<NoteText> attributedString(const QMimeData &mime, bool plain)
{
    if (plain && mime.hasText()) return NoteText(mime.text());
    std::optional<AppleNotesPasteboard::Note> notes;
    if (mime.hasFormat(QLatin1String(notesMimeType))) notes = AppleNotesPasteboard::read(mime.data(QLatin1String(notesMimeType)));
    std::optional<NoteText> content;
    for (const char *type : {rtfMimeType, applicationRtfMimeType}) {
        if (!content && mime.hasFormat(QLatin1String(type))) content = attributedString(mime.data(QLatin1String(type)));
    }
    if (!content && mime.hasHtml()) content = NoteHTML::attributedString(mime.html());
    if (!content && mime.hasText()) content = NoteText(mime.text());
    if (!content && notes) content = NoteText(notes->text);
    if (!content) return std::nullopt;
    if (plain) return NoteText(content->string());
    if (notes) {
        if (std::optional<NoteText> applied = AppleNotesPasteboard::apply(notes->runs, notes->text, *content)) content = std::move(applied);
    }
    return withListMarkers(*content);
}

void copy(const ProjectNote &note, QMimeData &mime)
{
    mime.clear();
    mime.setText(note.body);
    if (note.isPrompt) return;
    if (std::optional<QByteArray> data = richTextData(attributedString(note))) mime.setData(QLatin1String(rtfMimeType), *data);
}

qint64 itemNumber(const NoteText &text, const NoteTextList &list, qsizetype position)
{
    qint64 number = list.start;
    const QString string = text.string();
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        if (range.start >= position) break;
        const QList<NoteTextList> &lists = text.attributesAt(range.start).paragraph.lists;
        if (!lists.isEmpty() && lists.back().identity == list.identity) ++number;
    }
    return number;
}

NoteText withListMarkers(const NoteText &text)
{
    const QString string = text.string();
    QHash<quint64, qint64> counters;
    struct Insertion {
        qsizetype at;
        NoteText text;
    };
    QList<Insertion> insertions;
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        const NoteAttributes first = text.attributesAt(range.start);
        if (first.paragraph.lists.isEmpty()) continue;
        const NoteTextList &list = first.paragraph.lists.back();
        const qint64 item = counters.value(list.identity, list.start);
        counters.insert(list.identity, item + 1);
        const QString marker = list.marker(item);
        const QString trimmed = string.mid(range.start, range.length).trimmed();
        const bool marked = trimmed == marker || trimmed.startsWith(marker + QLatin1Char('\t')) ||
                            trimmed.startsWith(marker + QLatin1Char(' ')) || visibleMarker().match(trimmed).hasMatch();
        if (!marked) insertions.push_back({range.start, NoteText(marker + QLatin1Char('\t'), first)});
    }
    NoteText result = text;
    for (auto it = insertions.crbegin(); it != insertions.crend(); ++it) result.replace(it->at, 0, it->text);
    return result;
}

QString markdown(const ProjectNote &note)
{
    if (note.isPrompt || !note.richText) return note.body;
    const NoteText text = withListMarkers(attributedString(note));
    const QString string = text.string();
    static const QRegularExpression markerPattern(QStringLiteral("^[\\t ]*\\S+[\\t ]+"));
    QString result;
    for (const NoteParagraphRange &range : noteParagraphs(string)) {
        const NoteParagraph paragraph = text.attributesAt(range.start).paragraph;
        const double levels = std::round(paragraph.firstLineHeadIndent / 24.0);
        const int level = int(std::clamp(levels, 0.0, 32.0));
        result += QString(level * 2, QLatin1Char(' '));
        qsizetype contentStart = range.start;
        if (!paragraph.lists.isEmpty()) {
            const NoteTextList &list = paragraph.lists.back();
            const QRegularExpressionMatch match = markerPattern.match(string.mid(range.start, range.length));
            if (match.hasMatch()) {
                const QString marker = match.captured(0).trimmed();
                qsizetype digits = 0;
                while (digits < marker.size() && marker[digits] >= QLatin1Char('0') && marker[digits] <= QLatin1Char('9')) ++digits;
                bool fits = false;
                qint64 number = digits > 0 ? marker.left(digits).toLongLong(&fits) : 0;
                if (!fits) number = itemNumber(text, list, range.start);
                result += list.ordered() ? QString::number(number) + QStringLiteral(". ") : QStringLiteral("- ");
                contentStart = range.start + match.capturedLength(0);
            }
        }
        const NoteText content = text.mid(contentStart, range.start + range.length - contentStart);
        for (const NoteRun &run : content.runs()) result += markdownOfRun(run);
    }
    return result;
}

} // namespace orvane::NoteRichText
