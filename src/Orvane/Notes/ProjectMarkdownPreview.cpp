/*
 * Turns a note's plain text into a styled, read-only text document in two passes. blocks() cuts
 * the text into lines and sorts them into code runs, headings and plain lines; render() then
 * writes one text block for each, sending lines that are not code through a scratch document that
 * parses inline Markdown. Whatever that parse turns down is inserted unparsed. The widget stores
 * only the source text, and restyle() rebuilds the whole document from it with the current theme.
 */
#include "ProjectMarkdownPreview.h"

#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/Appearance.h"

#include <QtGui/QTextBlock>
#include <QtGui/QTextCursor>
#include <QtGui/QTextDocument>
#include <QtGui/QTextFrame>
#include <QtWidgets/QTextEdit>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// QTextCursor::insertText starts a new block at characters such as '\n', '\r' and U+2029.
// Splitting on them here keeps them out of line text, which render() needs for its one text block
// per Block.
bool isPreviewLineBreak(QChar c)
{
    return c == QChar(u'\n') || c == QChar(u'\r') || c == QChar(0x2028) || c == QChar(0x2029) || c == QChar(0x0B) ||
           c == QChar(0x0C) || c == QChar(0x85);
}

// A text edit that never fetches what a document names: no file, no network, no link.
class PreviewTextView final : public QTextEdit {
public:
    using QTextEdit::QTextEdit;
    QVariant loadResource(int, const QUrl &) override { return {}; }
};

// The scheme is compared after lowercasing. A relative target such as "notes.md" has an empty
// scheme and is refused too.
bool safeLinkTarget(const QString &href)
{
    const QString scheme = QUrl(href).scheme().toLower();
    return scheme == QLatin1String("http") || scheme == QLatin1String("https") || scheme == QLatin1String("mailto");
}

// The line's inline Markdown as one block of fragments, or nothing when the reader made anything but one
// plain paragraph of it (a list, a quote, indented code, an image, an unsafe link).
std::optional<QTextDocument *> inlineMarkdown(const QString &line, QTextDocument &scratch)
{
    // Each call replaces what scratch held, so a returned pointer describes only the latest line
    // and must be read before the next call. Scratch stays owned by the caller.
    scratch.setMarkdown(line, QTextDocument::MarkdownNoHTML);
    if (scratch.blockCount() != 1) return std::nullopt;
    const QTextBlock block = scratch.firstBlock();
    const QTextBlockFormat format = block.blockFormat();
    // Markdown the line scan in blocks() did not claim ends up here: "  # Plan" starts with
    // blanks, so it arrives as a plain line, is read as a heading and is rejected.
    if (block.textList() || format.headingLevel() != 0 || format.hasProperty(QTextFormat::BlockQuoteLevel) ||
        format.hasProperty(QTextFormat::BlockCodeFence) || format.hasProperty(QTextFormat::BlockCodeLanguage) ||
        format.hasProperty(QTextFormat::BlockMarker))
        return std::nullopt;
    // A table is held as a child frame of the root, so it is caught here and not by the block
    // format.
    if (scratch.rootFrame()->childFrames().size() > 0) return std::nullopt;
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextCharFormat fragment = it.fragment().charFormat();
        if (fragment.isImageFormat() || fragment.objectType() != QTextFormat::NoObject) return std::nullopt;
        if (fragment.isAnchor() && !safeLinkTarget(fragment.anchorHref())) return std::nullopt;
    }
    // Leading blanks are kept as typed; the reader drops them.
    if (block.text().isEmpty() != line.trimmed().isEmpty()) return std::nullopt;
    return &scratch;
}

} // namespace

QList<ProjectMarkdownPreview::Block> ProjectMarkdownPreview::blocks(const QString &text)
{
    QStringList lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (!isPreviewLineBreak(text.at(i))) continue;
        lines << text.mid(start, i - start);
        start = i + 1;
    }
    // The rest after the last break is always added, so "a\n" gives "a" and an empty line, and an
    // empty text gives one empty line.
    lines << text.mid(start);

    QList<Block> result;
    const auto append = [&result](QString blockText, int heading, bool code) {
        result.append(Block{int(result.size()), std::move(blockText), heading, code});
    };
    bool inCode = false;
    QStringList pending;
    for (const QString &line : std::as_const(lines)) {
        // Anything after the three backticks is dropped, and a fence pair with no lines between
        // adds no block. For "a", "```", "x", "y", "```", "# T" the result is plain "a", code
        // "x\ny" and heading "T", with ids 0, 1 and 2.
        if (line.startsWith(QLatin1String("```"))) {
            if (inCode && !pending.isEmpty()) append(pending.join(QLatin1Char('\n')), 0, true);
            pending.clear();
            inCode = !inCode;
            continue;
        }
        if (inCode) {
            pending << line;
            continue;
        }
        // "## Plan" counts 2 marks, so the text starts at index 3 and the level is 2. "#tag" and
        // seven marks fail the test and stay whole as plain lines.
        qsizetype marks = 0;
        while (marks < line.size() && line.at(marks) == QLatin1Char('#')) ++marks;
        if (marks >= 1 && marks <= 6 && marks < line.size() && line.at(marks) == QLatin1Char(' '))
            append(line.mid(marks + 1), int(marks), false);
        else
            append(line, 0, false);
    }
    // Lines are left over only when the last fence was never closed; that code then runs to the
    // end of the text.
    if (!pending.isEmpty()) append(pending.join(QLatin1Char('\n')), 0, true);
    return result;
}

void ProjectMarkdownPreview::render(QTextDocument &document, const QList<Block> &blocks, bool dark, bool increasedContrast)
{
    const OvTheme theme{dark, increasedContrast};
    document.clear();
    document.setDocumentMargin(16);
    QTextCursor cursor(&document);
    QTextDocument scratch;
    bool first = true;
    for (const Block &block : blocks) {
        QTextBlockFormat blockFormat;
        blockFormat.setTopMargin(first ? 0 : 4);
        QTextCharFormat base;
        base.setForeground(theme.text());
        if (block.code) {
            blockFormat.setBackground(theme.raised());
            blockFormat.setLeftMargin(12);
            blockFormat.setRightMargin(12);
            blockFormat.setNonBreakableLines(true);
            base.setFont(OvTheme::systemFont(12));
            base.setFontFixedPitch(true);
            base.setFontFamilies(OvTheme::monoFont().families());
        } else {
            const int size = block.heading == 1 ? 17 : 13;
            base.setFont(OvTheme::systemFont(size, block.heading > 0 ? QFont::DemiBold : QFont::Normal));
            if (block.heading > 0) blockFormat.setHeadingLevel(block.heading);
            if (block.text.isEmpty()) blockFormat.setLineHeight(8, QTextBlockFormat::FixedHeight);
        }
        // A cleared document still has one empty block. The first Block takes it over; inserting
        // there as well would leave a blank block on top and shift the rest by one.
        if (first)
            cursor.setBlockFormat(blockFormat);
        else
            cursor.insertBlock(blockFormat);
        cursor.setBlockCharFormat(base);
        first = false;
        if (block.code || block.text.isEmpty()) {
            // Code keeps its line breaks inside the one block.
            QString text = block.text;
            // A plain '\n' would make insertText split the code into several text blocks.
            text.replace(QLatin1Char('\n'), QChar::LineSeparator);
            cursor.insertText(text, base);
            continue;
        }
        // On refusal the text goes in with its Markdown marks visible. For a heading that is the
        // text after the "#" marks, still in heading style.
        const auto parsed = inlineMarkdown(block.text, scratch);
        if (!parsed) {
            cursor.insertText(block.text, base);
            continue;
        }
        for (auto it = (*parsed)->firstBlock().begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            // Only chosen traits are copied from the parsed fragment onto the base format, so the
            // size and colour set above hold instead of the scratch document's own.
            QTextCharFormat format = base;
            const QTextCharFormat inline_ = fragment.charFormat();
            if (inline_.hasProperty(QTextFormat::FontWeight) && inline_.fontWeight() >= QFont::DemiBold) format.setFontWeight(QFont::Bold);
            if (inline_.fontItalic()) format.setFontItalic(true);
            if (inline_.fontStrikeOut()) format.setFontStrikeOut(true);
            if (inline_.fontFixedPitch()) {
                format.setFontFamilies(OvTheme::monoFont().families());
                format.setFontFixedPitch(true);
            }
            // inlineMarkdown has already refused a line with any other link scheme, so only http,
            // https and mailto targets get here.
            if (inline_.isAnchor()) {
                format.setAnchor(true);
                format.setAnchorHref(inline_.anchorHref());
                format.setForeground(theme.accent());
                format.setFontUnderline(true);
            }
            cursor.insertText(fragment.text(), format);
        }
    }
}

ProjectMarkdownPreview::ProjectMarkdownPreview(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("note-preview"));
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new PreviewTextView(this);
    m_view->setObjectName(QStringLiteral("note-preview-text"));
    m_view->setReadOnly(true);
    // Set after setReadOnly, which picks interaction flags of its own. With no link flags given,
    // anchors look like links but do not react to clicks.
    m_view->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_view->setFrameShape(QFrame::NoFrame);
    m_view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    layout->addWidget(m_view);
    followAppearance(this, [this] { restyle(); });
    restyle();
}

void ProjectMarkdownPreview::setText(const QString &text)
{
    // An unchanged text is not rendered again, since that would clear the document and lose the
    // reader's selection.
    if (text == m_text && !m_view->document()->isEmpty()) return;
    m_text = text;
    restyle();
}

// Colours are written into the document's formats, so a new palette alone would not recolour the
// text; it has to be rendered again.
void ProjectMarkdownPreview::restyle()
{
    const Appearance &appearance = Appearance::current();
    const OvTheme theme{appearance.dark(), appearance.increasedContrast()};
    QPalette palette = m_view->palette();
    palette.setColor(QPalette::Base, theme.surface());
    palette.setColor(QPalette::Text, theme.text());
    m_view->setPalette(palette);
    render(*m_view->document(), blocks(m_text), appearance.dark(), appearance.increasedContrast());
}

} // namespace orvane
