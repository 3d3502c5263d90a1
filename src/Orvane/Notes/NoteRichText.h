#pragma once
#include "Orvane/Notes/NoteText.h"

#include <QtCore/QByteArray>
#include <QtCore/QSet>
#include <QtCore/QUuid>
#include <QtGui/QTextFormat>

#include <optional>

class QMimeData;
class QTextBlock;
class QTextCursor;
class QTextDocument;
class QTextList;

namespace orvane {

struct ProjectNote;

// What formatting a note may carry and how it travels: between a stored note and a QTextDocument, into
// and out of RTF, on and off the clipboard, and out to Markdown. Stateless.
namespace NoteRichText {

// The clipboard flavour of the Notes app, read alongside RTF and HTML for paragraph indentation.
inline constexpr auto notesMimeType = "com.apple.notes.richtext";
inline constexpr auto rtfMimeType = "text/rtf";
inline constexpr auto applicationRtfMimeType = "application/rtf";
inline constexpr auto htmlMimeType = "text/html";
inline constexpr auto plainMimeType = "text/plain";

// Character format property of the prompt display form: the run's own NoteAttributes, kept while the
// run is shown in the monospaced font.
inline constexpr int sourceAttributesProperty = QTextFormat::UserProperty + 0x4e01;
// Block format property: the paragraph's NoteParagraph (its lists among them).
inline constexpr int paragraphProperty = QTextFormat::UserProperty + 0x4e02;
// List format properties: the list's identity and its first item number (QTextListFormat has no start).
inline constexpr int listIdentityProperty = QTextFormat::UserProperty + 0x4e03;
inline constexpr int listStartProperty = QTextFormat::UserProperty + 0x4e04;
// Qt lays a block out whole, in time that grows faster than its length, so a long line is kept in
// pieces of layoutRunLength (a piece grown past twice that by typing is cut again): one unbroken line
// of a megabyte never holds the window. The separator before a piece is no character of the note; it
// says so in its own character format, which goes with it whatever edit removes it, however Qt merges
// the blocks around it.
inline constexpr int softBreakProperty = QTextFormat::UserProperty + 0x4e05;
// Block format property of a piece: the paragraph of its whole line, should the piece's format become
// that of the line's first block (Qt keeps the last block's format when a removal starts at a block's
// start).
inline constexpr int lineParagraphProperty = QTextFormat::UserProperty + 0x4e06;
inline constexpr int layoutRunLength = 1024;
// Qt marks every block of a list for layout again whenever one joins or leaves it, so a list built or
// emptied item by item costs the square of its length (10,000 items: seconds). A note's list is kept in
// Qt lists of at most listPieceLength blocks (short: each join still marks its piece), each with the
// list's identity. The markers are the items' own text, so neither Qt nor the view draws one.
inline constexpr int listPieceLength = 16;
// List format property: the list is ordered (Qt's list style says nothing: it is always undefined).
inline constexpr int listOrderedProperty = QTextFormat::UserProperty + 0x4e07;
// Block format property: the paragraph's tab stops as the note has them (Qt's are shifted).
inline constexpr int tabStopsProperty = QTextFormat::UserProperty + 0x4e08;
// Format property: a number made of the values above that Qt cannot hash (it hashes a value of a type of
// ours, and a 64-bit number, by its type's name alone). Without it every list's format, and every list
// paragraph's, would share one hash, and Qt would compare each new one with all the others.
inline constexpr int hashKeyProperty = QTextFormat::UserProperty + 0x4e09;

// Plain note text: the system font of 13 points.
NoteAttributes baseAttributes();
// The monospaced family prompts are shown in.
QString monospacedFamily();

// The display form of attributes in a document: the note's own, or for a prompt the monospaced font
// with the note's attributes kept under sourceAttributesProperty.
QTextCharFormat characterFormat(const NoteAttributes &attributes, bool prompt);
QTextBlockFormat blockFormat(const NoteParagraph &paragraph, bool prompt);
// The note attributes of a run of a document (the kept ones for a prompt's display form); everything
// outside the note attribute set is dropped.
NoteAttributes attributes(const QTextCharFormat &character, const QTextBlockFormat &block);

// Whether the block goes on with the line of the block before it.
bool continuesLine(const QTextBlock &block);
// Whether any long line of the document may be in pieces (since its text was last loaded): without,
// document and note positions are the same, and nothing need look for pieces.
bool holdsPieces(const QTextDocument &document);
// The note's position of a document position, and the document position of a note's position (one at
// a soft break is the end of the earlier piece).
int notePosition(const QTextDocument &document, int position);
int documentPosition(const QTextDocument &document, qsizetype position);

// The normalized text of a document, or of [start, end) of it (document positions).
NoteText read(const QTextDocument &document, int start = 0, int end = -1);
// Inserts text in display form at the cursor (one edit of the cursor's document).
void insert(QTextCursor &cursor, const NoteText &text, bool prompt);
// Sets a block's paragraph in display form (its format and its list).
void setParagraph(const QTextBlock &block, const NoteParagraph &paragraph, bool prompt);
// The formats of one document found in display form, by their indexes (a document's format never
// changes under its index): a block or a run made of them needs no look again. For one display form.
struct FormsInForm {
    // A block's format, its first character format and its list object, together.
    struct Block {
        int format = -1;
        int character = -1;
        int list = -1;
        bool operator==(const Block &) const = default;
        friend size_t qHash(const Block &key, size_t seed = 0) { return qHashMulti(seed, key.format, key.character, key.list); }
    };
    bool prompt = false;
    QSet<int> characters;
    QSet<Block> blocks;
};
// Rewrites the formats of a document that differ from its display form, in the blocks holding
// [start, end] (the whole document by default), and cuts the blocks there that grew too long; true
// when it changed any. With `known`, blocks of formats found in form before are passed over.
bool normalize(QTextDocument &document, bool prompt, int start = 0, int end = -1, FormsInForm *known = nullptr);
// Replaces a document's whole text with the display form.
void load(QTextDocument &document, const NoteText &text, bool prompt);

// The stored note as text: its RTF when that reads back to exactly the body, else the body plain.
NoteText attributedString(const ProjectNote &note);
// The text a long note's RTF was just written from (or read as), for attributedString to give back
// when the note is shown again with that RTF and body, instead of reading the RTF again.
void remember(const QUuid &note, const QByteArray &richText, const QString &body, const NoteText &text);
// Families this computer lacks become the system font, size and traits kept: they show in a fallback
// anyway, and Qt looks each one up again for every run it lays out (100,000 runs in as many unknown
// families hold the window for minutes), where runs in one font merge into one.
NoteText withInstalledFamilies(const NoteText &text);
// Decoded RTF in installed families, or nothing when it cannot be read.
std::optional<NoteText> attributedString(const QByteArray &richText);
std::optional<QByteArray> richTextData(const NoteText &text);
// Whether any run differs from plain note text (font, paragraph, underline, strike-out, link).
bool hasFormatting(const NoteText &text);

// What a paste inserts, or nothing when the clipboard holds nothing usable. Pasted where no paragraph
// starts, its first paragraph goes on with the one it goes into and takes no list marker of its own.
std::optional<NoteText> attributedString(const QMimeData &mime, bool plain, bool startsParagraph = true);
// The same in two halves, so that a long rich paste is read on another thread: the clipboard's flavours
// copied out of it (on the window's thread), their reading (on any thread), and the room for list
// markers, which measures them with the window's fonts (on the window's thread again).
struct PastePayload {
    std::optional<QByteArray> notes;
    QList<QByteArray> richTexts;
    std::optional<QString> html;
    std::optional<QString> text;
    // The characters or bytes the readers of its rich flavours would read.
    qsizetype richSize() const;
};
// A plain paste copies the text alone, when there is one.
PastePayload pastePayload(const QMimeData &mime, bool plain);
std::optional<NoteText> read(const PastePayload &payload, bool plain, bool startsParagraph);
// What a paste of the payload inserts: `read`, then the room for list markers.
std::optional<NoteText> attributedString(const PastePayload &payload, bool plain, bool startsParagraph);

// The most one paste or drop may insert, in UTF-8 bytes: more is refused whole with the sentence of
// what brought it (the paste's is the terminal's own).
inline constexpr qsizetype pasteLimit = 1024 * 1024;
inline constexpr auto pasteTooLargeText = "The paste is too large. Paste at most 1 MiB at a time.";
inline constexpr auto dropTooLargeText = "This drop is too large. Drop at most 1 MiB at a time.";
bool exceedsPasteLimit(const NoteText &text);
// The most text one note may hold, in characters (the note's own, not the document's): typing, a paste or
// a drop that would take it past this is refused whole with its own notice, an import with the import's
// own notice ending in noteLimitText. Showing, undoing and redoing a note stay within a fraction of a
// second up to here.
inline constexpr qsizetype noteLimit = 2 * 1024 * 1024;
inline constexpr auto noteLimitText = "A note holds at most 2 MiB of text.";
inline constexpr auto noteTooLargeText = "The paste is too large for this note. A note holds at most 2 MiB of text.";
inline constexpr auto noteDropTooLargeText = "This drop is too large for this note. A note holds at most 2 MiB of text.";
inline constexpr auto noteFullText = "This note is full. A note holds at most 2 MiB of text.";
// Whether the clipboard holds a flavour a paste would read that is past its reader's bounds (RTF and
// HTML are then not read at all, and plain text over the limit counts too).
bool pasteOverReaderBounds(const PastePayload &payload, bool plain);
// A whole note for the clipboard: plain text, and RTF unless it is a prompt.
void copy(const ProjectNote &note, QMimeData &mime);
// List paragraphs without a visible marker get their list's marker and a tab; the first one only when
// `markFirst` (a piece from inside a paragraph, pasted into another, is no item of its own).
NoteText withListMarkers(const NoteText &text, bool markFirst = true);
// Where a pasted text goes into a note and what goes in, so that every list paragraph it touches has
// exactly one marker at its start (the markers are the items' own text, and a reader may have written
// one before every item it read). `start` and `end` are the note positions it replaces; `head` is the
// opening of the note's paragraph holding `start`, from `headStart`, `tail` that of the paragraph holding
// `end`, from `tailStart` (openingLength characters are enough). No text goes inside a marker; a piece
// of one paragraph pasted at an item's start goes in after its marker, as the item's text; a first pasted
// paragraph that goes on with the paragraph before it, and the rest of a paragraph that goes on with the
// last pasted one, lose their markers; the rest of an item that becomes a paragraph of its own gets one.
struct Landing {
    qsizetype start = 0;
    qsizetype end = 0;
    NoteText text;
    // The characters at the end of `text` that are the marker of the rest of an item.
    qsizetype marker = 0;
};
inline constexpr qsizetype openingLength = 64;
Landing landing(const NoteText &pasted, qsizetype start, qsizetype end, const NoteText &head, qsizetype headStart, const NoteText &tail,
                qsizetype tailStart);
// What text taken out of [start, end) of a note leaves (a move's old place), by the same rule: the range
// that goes and the text in its place, so that the paragraph left has one marker when it is in a list.
// Whole paragraphs taken from a paragraph's start leave the paragraph after them as it is; taken from a
// paragraph's start into an item, the item's rest keeps its marker; else the rest goes on with the
// paragraph before it, as after a paste of nothing.
Landing leaving(qsizetype start, qsizetype end, const NoteText &head, qsizetype headStart, const NoteText &tail, qsizetype tailStart);
// Lists whose widest marker leaves no room before their items' text (numbers from 10, or from 98, in a
// tab stop made for one digit): every item of such a list has its head indent and the tab stop there
// moved right as far as the widest marker needs, so all its texts line up. A hanging item with no tab
// stop between its marker and its head indent (as word processors write them) gets one at the indent.
NoteText withMarkerRoom(const NoteText &text);
// The note in Markdown: a prompt, or a note without rich text, is its body as stored.
QString markdown(const ProjectNote &note);

// The note's list a Qt list (or a piece of one) stands for.
NoteTextList itemList(const QTextList &list);
// The ordered-list item number of each block of a document, by block number (0 outside ordered lists):
// each list counted once, in document order, from its start.
QList<qint64> itemNumbers(const QTextDocument &document);

// The number of list items of `list` before the paragraph starting at `position`, plus the list's start.
qint64 itemNumber(const NoteText &text, const NoteTextList &list, qsizetype position);

} // namespace NoteRichText

} // namespace orvane
