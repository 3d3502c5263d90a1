// Measures the note text conversions and the note editor on a 256 KiB note of 4,000 runs and 300 list
// items: NoteRtf writing and reading the note against QTextDocument::toHtml and setHtml of the same
// document (alternating rounds), and a keystroke in an offscreen ProjectNoteEditor until its change is
// reported (normalization, reading the note and its RTF; a note this long is reported on a later turn of
// the event loop, its RTF written on another thread), with the key's own event beside it. Prints a Markdown table, then its verdict as
// the last line: the RTF round trip ≤ 1.0 × the HTML one (medians) and a keystroke ≤ 8 ms p95; exits
// with 1 otherwise.
//
//   bench-note-text [--rounds N] [--keystrokes N]      (defaults 15 and 200)
#include "BenchSupport.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"

#include <QtGui/QTextDocument>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <iostream>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;
using bench::percentile;

namespace {

constexpr double ratioGoal = 1.0;
constexpr double keystrokeGoalMs = 8;
// How long a key's report may take before the bench gives up on it.
constexpr std::chrono::seconds reportBound{10};

// 4,000 runs of about 64 characters in paragraphs of ten runs; 300 of the paragraphs are list items of
// three lists (bulleted, numbered, numbered from 5).
NoteText sampleNote()
{
    const QList<NoteTextList> lists{{NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()},
                                    {NoteTextList::Kind::decimal, 1, NoteTextList::newIdentity()},
                                    {NoteTextList::Kind::decimal, 5, NoteTextList::newIdentity()}};
    NoteText text;
    int items = 0;
    const QString words = QStringLiteral("Lorem ipsum dolor sit amet, consectetur adipiscing elit, sed do eiusmod. ");
    for (int paragraph = 0; paragraph < 400; ++paragraph) {
        NoteParagraph style;
        QString marker;
        if (paragraph % 4 != 3 && items < 300) {
            const NoteTextList &list = lists[items / 100];
            style.lists = {list};
            style.headIndent = 24;
            style.tabStops = {24};
            marker = list.marker(list.start + items % 100) + QLatin1Char('\t');
            ++items;
        } else if (paragraph % 8 == 3) {
            style.firstLineHeadIndent = 48;
            style.headIndent = 48;
        }
        for (int run = 0; run < 10; ++run) {
            NoteAttributes a;
            a.paragraph = style;
            switch ((paragraph * 10 + run) % 5) {
            case 1: a.bold = true; break;
            case 2: a.italic = true; break;
            case 3: a.underline = true; break;
            case 4: a.link = QStringLiteral("https://example.com/%1").arg(run); break;
            default: break;
            }
            QString characters = words.left(64);
            if (run == 0) characters = marker + characters.mid(marker.size());
            if (run == 9 && paragraph != 399) characters.back() = QLatin1Char('\n');
            text.append(characters, a);
        }
    }
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    int rounds = 15, keystrokes = 200;
    const QStringList arguments = app.arguments();
    for (qsizetype i = 1; i + 1 < arguments.size(); ++i) {
        if (arguments[i] == QLatin1String("--rounds")) rounds = arguments[i + 1].toInt();
        if (arguments[i] == QLatin1String("--keystrokes")) keystrokes = arguments[i + 1].toInt();
    }

    const NoteText note = sampleNote();
    QTextDocument document;
    NoteRichText::load(document, note, false);

    std::vector<double> rtf, html;
    qsizetype rtfBytes = 0, htmlBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        auto start = Clock::now();
        const QByteArray written = *NoteRtf::write(note);
        const std::optional<NoteText> read = NoteRtf::read(written);
        rtf.push_back(milliseconds(Clock::now() - start));
        rtfBytes = written.size();
        if (!read || read->string() != note.string()) {
            const QString want = note.string(), got = read ? read->string() : QString();
            qsizetype at = 0;
            while (at < want.size() && at < got.size() && want[at] == got[at]) ++at;
            std::cout << "The RTF round trip lost characters from " << at << ": " << want.mid(at, 20).toStdString() << " / "
                      << got.mid(at, 20).toStdString() << "\n";
            return 1;
        }
        start = Clock::now();
        const QString markup = document.toHtml();
        QTextDocument copy;
        copy.setHtml(markup);
        html.push_back(milliseconds(Clock::now() - start));
        htmlBytes = markup.toUtf8().size();
    }

    std::vector<double> typing;
    int reports = 0;
    ProjectNote stored = ProjectNote::make(QStringLiteral("Bench"), note.string());
    stored.richText = NoteRtf::write(note);
    ProjectNoteEditor editor([&reports](const QString &, const std::optional<QByteArray> &) { ++reports; });
    editor.resize(900, 600);
    editor.show();
    editor.update(stored, true, false);
    NoteTextView *view = editor.textView();
    view->setFocus();
    QTextCursor caret = view->textCursor();
    caret.setPosition(int(note.length() / 2));
    view->setTextCursor(caret);
    // A long note's edit is reported on a later turn of the event loop, its RTF written on another thread:
    // each key is timed to its report, and on its own (the key's event on the window's thread).
    std::vector<double> events;
    for (int i = 0; i < keystrokes; ++i) {
        const int before = reports;
        const auto start = Clock::now();
        QTest::keyClick(view, Qt::Key_A);
        events.push_back(milliseconds(Clock::now() - start));
        bench::waitUntil([&] { return reports != before || Clock::now() - start > reportBound; });
        typing.push_back(milliseconds(Clock::now() - start));
        // Whatever else the key would report comes by the next turn.
        QCoreApplication::processEvents();
        if (reports != before + 1) {
            std::cout << "A keystroke reported " << reports - before << " changes within " << reportBound.count() << " s.\n";
            return 1;
        }
    }

    const double rtfMedian = percentile(rtf, 0.5), htmlMedian = percentile(html, 0.5);
    const double ratio = rtfMedian / htmlMedian;
    const double typingP95 = percentile(typing, 0.95);
    bench::Table table;
    table.add(QStringLiteral("note"), QStringLiteral("%1 characters, %2 runs, 300 list items").arg(note.length()).arg(note.runs().size()));
    table.add(QStringLiteral("RTF write + read, median"), decimal(rtfMedian) + QStringLiteral(" ms (") + QString::number(rtfBytes) + QStringLiteral(" bytes)"));
    table.add(QStringLiteral("toHtml + setHtml, median"), decimal(htmlMedian) + QStringLiteral(" ms (") + QString::number(htmlBytes) + QStringLiteral(" bytes)"));
    table.add(QStringLiteral("ratio (goal ≤ 1.0)"), decimal(ratio, 2));
    table.add(QStringLiteral("keystroke's own event, p50 / p95"),
              decimal(percentile(events, 0.5), 2) + QStringLiteral(" ms / ") + decimal(percentile(events, 0.95), 2) + QStringLiteral(" ms"));
    table.add(QStringLiteral("keystroke to report, p50"), decimal(percentile(typing, 0.5), 2) + QStringLiteral(" ms"));
    table.add(QStringLiteral("keystroke to report, p95 (goal ≤ 8)"), decimal(typingP95, 2) + QStringLiteral(" ms"));
    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    const bool met = ratio <= ratioGoal && typingP95 <= keystrokeGoalMs;
    std::cout << (met ? "Goals met." : "Goals missed.") << '\n';
    return met ? 0 : 1;
}
