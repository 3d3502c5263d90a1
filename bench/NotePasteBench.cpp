// Measures how long the window's thread is held by hostile pastes into an offscreen note editor: 1 MiB
// of one unbroken line, 1 MiB of "<!--" as HTML, 100,000 nested <ol> and a 256 KiB line with no
// spaces, each pasted with Ctrl+V, laid out and painted, then the note opened again in a new editor. A
// 2 ms timer on the window's thread records the longest gap between its ticks (the longest block). The
// readers alone are timed on hostile RTF too (100,000 fonts, a 7 MiB picture, 200,000 groups) and
// hostile HTML. Prints a Markdown table, then its verdict as the last line: every block ≤ 200 ms and
// every reader ≤ 500 ms; exits with 1 otherwise.
//
//   bench-note-paste
#include "BenchSupport.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QMimeData>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <iostream>
#include <memory>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;

namespace {

constexpr double blockGoalMs = 200;
constexpr double readerGoalMs = 500;

// The longest gap between the ticks of a 2 ms timer while `work` runs on a later turn of the loop,
// and for `settle` ms after it.
double longestBlock(const std::function<void()> &work, int settle = 400)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    probe.start(2);
    bool done = false;
    qint64 doneAt = 0;
    QTimer::singleShot(20, [&] {
        work();
        done = true;
        doneAt = clock.elapsed();
    });
    bench::waitUntil([&] { return done && clock.elapsed() - doneAt >= settle; });
    return double(longest);
}

struct Paste {
    const char *name;
    std::function<QMimeData *()> mime;
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    bench::Table table;
    bool met = true;
    const auto record = [&](const QString &measure, double ms, double goal) {
        table.add(measure, decimal(ms) + QStringLiteral(" ms"));
        met = met && ms <= goal;
    };

    const QList<Paste> pastes = {
        {"1 MiB unbroken line", [] {
             auto *mime = new QMimeData;
             mime->setText(QString(1024 * 1024, QLatin1Char('x')));
             return mime;
         }},
        {"1 MiB of \"<!--\" as HTML", [] {
             auto *mime = new QMimeData;
             mime->setHtml(QStringLiteral("<!--").repeated(256 * 1024));
             return mime;
         }},
        {"100,000 nested <ol>", [] {
             auto *mime = new QMimeData;
             mime->setHtml(QStringLiteral("<ol>").repeated(100000) + QStringLiteral("<li>x"));
             return mime;
         }},
        {"256 KiB line without spaces", [] {
             auto *mime = new QMimeData;
             mime->setText(QString(256 * 1024, QLatin1Char('w')));
             return mime;
         }},
    };
    for (const Paste &paste : pastes) {
        QString body;
        std::optional<QByteArray> rich;
        {
            ProjectNoteEditor editor([&](const QString &text, const std::optional<QByteArray> &richText) {
                body = text;
                rich = richText;
            });
            editor.resize(900, 600);
            editor.show();
            editor.update(ProjectNote::make(QStringLiteral("Pasted"), QString()), true, false);
            QApplication::setActiveWindow(&editor);
            NoteTextView *view = editor.textView();
            view->setFocus();
            QGuiApplication::clipboard()->setMimeData(paste.mime());
            record(QStringLiteral("%1: paste, lay out and paint").arg(QLatin1String(paste.name)), longestBlock([&] {
                       QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                       view->viewport()->repaint();
                   }),
                   blockGoalMs);
            table.add(QStringLiteral("%1: characters in the note").arg(QLatin1String(paste.name)), QString::number(view->noteAttributedText().length()));
        }
        ProjectNote note = ProjectNote::make(QStringLiteral("Pasted"), body);
        note.richText = rich;
        std::unique_ptr<ProjectNoteEditor> reopened;
        record(QStringLiteral("%1: open the note again").arg(QLatin1String(paste.name)), longestBlock([&] {
                   reopened = std::make_unique<ProjectNoteEditor>([](const QString &, const std::optional<QByteArray> &) {});
                   reopened->resize(900, 600);
                   reopened->update(note, true, false);
                   reopened->show();
                   reopened->textView()->viewport()->repaint();
               }),
               blockGoalMs);
        // Typing at the end of the long note.
        NoteTextView *view = reopened->textView();
        view->setFocus();
        view->moveCursor(QTextCursor::End);
        record(QStringLiteral("%1: a keystroke at its end").arg(QLatin1String(paste.name)), longestBlock([&] {
                   QTest::keyClick(view, Qt::Key_A);
                   view->viewport()->repaint();
               }, 100),
               blockGoalMs);
    }

    const auto timeReader = [&](const char *name, const std::function<void()> &read) {
        const auto start = Clock::now();
        read();
        record(QStringLiteral("reader: %1").arg(QLatin1String(name)), milliseconds(Clock::now() - start), readerGoalMs);
    };
    const QString nestedItems = QStringLiteral("<ol><li>").repeated(100000) + QStringLiteral("x");
    timeReader("HTML, 100,000 nested <ol><li>", [&] { (void)NoteHTML::attributedString(nestedItems); });
    const QString spans = QStringLiteral("<span style=\"font-weight:700\">a</span>").repeated(100000);
    timeReader("HTML, 100,000 styled spans", [&] { (void)NoteHTML::attributedString(spans); });
    const QString quotes = QStringLiteral("<a title=\"").repeated(100000) + QStringLiteral(">x");
    timeReader("HTML, 100,000 unclosed quotes", [&] { (void)NoteHTML::attributedString(quotes); });
    QByteArray fonts = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < 100000; ++i) fonts += "\\f" + QByteArray::number(i) + "\\fswiss Helvetica-Bold" + QByteArray::number(i) + ";";
    fonts += "}";
    for (int i = 0; i < 100000; ++i) fonts += "\\f" + QByteArray::number(i) + " x";
    fonts += "}";
    timeReader("RTF, 100,000 fonts each used", [&] { (void)NoteRtf::read(fonts); });
    const QByteArray picture = "{\\rtf1\\ansi hello {\\pict\\pngblip " + QByteArray(7 * 1024 * 1024, 'a') + "} world}";
    timeReader("RTF, a 7 MiB picture", [&] { (void)NoteRtf::read(picture); });
    QByteArray groups = "{\\rtf1\\ansi ";
    for (int i = 0; i < 200000; ++i) groups += "{\\b x}";
    groups += "}";
    timeReader("RTF, 200,000 groups", [&] { (void)NoteRtf::read(groups); });

    table.add(QStringLiteral("load average"), bench::loadAverage());
    table.print();
    std::cout << (met ? "met" : "not met") << ": every block <= " << blockGoalMs << " ms, every reader <= " << readerGoalMs << " ms\n";
    return met ? 0 : 1;
}
