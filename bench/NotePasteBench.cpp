// Measures how long the window's thread is held by hostile pastes into an offscreen note editor: 1 MiB
// of one unbroken line, 1 MiB of "<!--" as HTML, 100,000 nested <ol> and a 256 KiB line with no
// spaces, each pasted with Ctrl+V, laid out and painted, then the note opened again in a new editor. A
// 2 ms timer on the window's thread records the longest gap between its ticks (the longest block). The
// readers alone are timed on hostile RTF too (100,000 fonts, a 7 MiB picture, 200,000 groups) and
// hostile HTML. Then pastes that build much: flat and nested lists of growing size (each also selected
// whole and deleted), the 100,000-font RTF and five 900 KiB pastes into one note with Undo and Redo, each
// saved note shown again; for these the time the thread was kept busy is printed beside the longest
// block, to be read against the number of items. Prints a Markdown table, then its verdict as the last line: every block ≤ 200 ms and
// every reader ≤ 500 ms; exits with 1 otherwise.
//
//   bench-note-paste [PART]     PART: only the cases whose names hold it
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

struct Blocking {
    // The longest gap between two ticks of the probe.
    double longest = 0;
    // From the start of the work to the end of the last gap of more than 10 ms: how long the window's
    // thread was kept busy by it, steps laid out on later turns included.
    double busy = 0;
};

// The longest gap between the ticks of a 2 ms timer while `work` runs on a later turn of the loop,
// and for `settle` ms after the thread was last held.
Blocking measureBlocking(const std::function<void()> &work, int settle = 400)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = clock.elapsed();
    qint64 longest = 0;
    qint64 started = -1;
    qint64 lastHeld = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longest = std::max(longest, now - last);
        if (started >= 0 && now - last > 10) lastHeld = now;
        last = now;
    });
    probe.start(2);
    bool done = false;
    QTimer::singleShot(20, [&] {
        started = clock.elapsed();
        work();
        done = true;
        lastHeld = std::max(lastHeld, clock.elapsed());
    });
    bench::waitUntil([&] { return done && clock.elapsed() - lastHeld >= settle; });
    return {double(longest), double(std::max<qint64>(0, lastHeld - started))};
}

double longestBlock(const std::function<void()> &work, int settle = 400) { return measureBlocking(work, settle).longest; }

// A shown editor of an empty note, focused, that keeps what it saves in `body` and `rich`.
std::unique_ptr<ProjectNoteEditor> emptyEditor(QString &body, std::optional<QByteArray> &rich)
{
    auto editor = std::make_unique<ProjectNoteEditor>([&body, &rich](const QString &text, const std::optional<QByteArray> &richText) {
        body = text;
        rich = richText;
    });
    editor->resize(900, 600);
    editor->show();
    editor->update(ProjectNote::make(QStringLiteral("Pasted"), QString()), true, false);
    QApplication::setActiveWindow(editor.get());
    editor->textView()->setFocus();
    return editor;
}

QMimeData *htmlMime(const QString &html)
{
    auto *mime = new QMimeData;
    mime->setHtml(html);
    return mime;
}

// Lists of `items` items: one flat list, or each item opening a list inside the one before.
QString flatItems(int items)
{
    QString html = QStringLiteral("<ul>");
    for (int i = 0; i < items; ++i) html += QStringLiteral("<li>item %1</li>").arg(i);
    return html + QStringLiteral("</ul>");
}
QString nestedItems(int items)
{
    QString html;
    for (int i = 0; i < items; ++i) html += QStringLiteral("<ul><li>item %1").arg(i);
    return html;
}

QByteArray fontHeavyRtf()
{
    QByteArray fonts = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < 100000; ++i) fonts += "\\f" + QByteArray::number(i) + "\\fswiss Helvetica-Bold" + QByteArray::number(i) + ";";
    fonts += "}";
    for (int i = 0; i < 100000; ++i) fonts += "\\f" + QByteArray::number(i) + " x";
    fonts += "}";
    return fonts;
}

// Plain lines of 80 characters, `bytes` of them.
QString lines(qsizetype bytes)
{
    const QString line = QString(79, QLatin1Char('p')) + QLatin1Char('\n');
    return line.repeated(bytes / line.size());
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
    const QString only = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    const auto wanted = [&only](const QString &name) { return only.isEmpty() || name.contains(only); };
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
        if (!wanted(QLatin1String(paste.name))) continue;
        QString body;
        std::optional<QByteArray> rich;
        {
            const std::unique_ptr<ProjectNoteEditor> editor = emptyEditor(body, rich);
            NoteTextView *view = editor->textView();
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

    // Pastes that build lists, font runs or a long note: each pasted with Ctrl+V and laid out, selected
    // whole and deleted where it is a list, and the saved note shown again in a new editor. The time of
    // each against the number of items says whether it grows linearly.
    struct Built {
        QString name;
        int items;
        std::function<QMimeData *()> mime;
        bool deleted;
    };
    QList<Built> built;
    for (int items : {2500, 5000, 10000})
        built.push_back({QStringLiteral("%1 flat <li>").arg(items), items, [items] { return htmlMime(flatItems(items)); }, true});
    for (int items : {5000, 10000, 20000})
        built.push_back({QStringLiteral("%1 nested <li>").arg(items), items, [items] { return htmlMime(nestedItems(items)); }, true});
    built.push_back({QStringLiteral("RTF of 100,000 fonts"), 100000, [] {
                         auto *mime = new QMimeData;
                         mime->setData(QStringLiteral("text/rtf"), fontHeavyRtf());
                         return mime;
                     },
                     false});
    const auto recordTimed = [&](const QString &measure, const Blocking &blocking) {
        record(measure + QStringLiteral(": longest block"), blocking.longest, blockGoalMs);
        table.add(measure + QStringLiteral(": time"), decimal(blocking.busy) + QStringLiteral(" ms"));
    };
    for (const Built &paste : built) {
        if (!wanted(paste.name)) continue;
        QString body;
        std::optional<QByteArray> rich;
        {
            const std::unique_ptr<ProjectNoteEditor> editor = emptyEditor(body, rich);
            NoteTextView *view = editor->textView();
            QGuiApplication::clipboard()->setMimeData(paste.mime());
            recordTimed(paste.name + QStringLiteral(": paste"), measureBlocking([&] {
                            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                            view->viewport()->repaint();
                        }));
            table.add(paste.name + QStringLiteral(": characters in the note"), QString::number(view->noteAttributedText().length()));
            const QString pastedBody = body;
            const std::optional<QByteArray> pastedRich = rich;
            if (paste.deleted) {
                recordTimed(paste.name + QStringLiteral(": Select All and Delete"), measureBlocking([&] {
                                QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
                                QTest::keyClick(view, Qt::Key_Delete);
                                view->viewport()->repaint();
                            }));
            }
            body = pastedBody;
            rich = pastedRich;
        }
        ProjectNote note = ProjectNote::make(QStringLiteral("Pasted"), body);
        note.richText = rich;
        std::unique_ptr<ProjectNoteEditor> shown;
        recordTimed(paste.name + QStringLiteral(": show the saved note"), measureBlocking([&] {
                        shown = std::make_unique<ProjectNoteEditor>([](const QString &, const std::optional<QByteArray> &) {});
                        shown->resize(900, 600);
                        shown->update(note, true, false);
                        shown->show();
                        shown->textView()->viewport()->repaint();
                    }));
    }

    // Five pastes of 900 KiB into one note, each followed by its Undo and Redo, and the note shown again.
    if (wanted(QStringLiteral("900 KiB"))) {
        QString body;
        std::optional<QByteArray> rich;
        qsizetype refused = 0;
        const std::unique_ptr<ProjectNoteEditor> editor = emptyEditor(body, rich);
        NoteTextView *view = editor->textView();
        QObject::connect(view, &NoteTextView::pasteRefused, [&refused] { ++refused; });
        const QString text = lines(900 * 1024);
        for (int round = 1; round <= 5; ++round) {
            auto *mime = new QMimeData;
            mime->setText(text);
            QGuiApplication::clipboard()->setMimeData(mime);
            view->moveCursor(QTextCursor::End);
            const QString name = QStringLiteral("900 KiB paste %1 of 5").arg(round);
            recordTimed(name, measureBlocking([&] {
                            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                            view->viewport()->repaint();
                        }));
            recordTimed(name + QStringLiteral(": Undo"), measureBlocking([&] {
                            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                            view->viewport()->repaint();
                        }));
            recordTimed(name + QStringLiteral(": Redo"), measureBlocking([&] {
                            QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                            view->viewport()->repaint();
                        }));
            table.add(name + QStringLiteral(": characters in the note"), QString::number(view->noteAttributedText().length()));
        }
        table.add(QStringLiteral("900 KiB pastes refused"), QString::number(refused));
        ProjectNote note = ProjectNote::make(QStringLiteral("Pasted"), body);
        note.richText = rich;
        std::unique_ptr<ProjectNoteEditor> shown;
        recordTimed(QStringLiteral("five 900 KiB pastes: show the saved note"), measureBlocking([&] {
                        shown = std::make_unique<ProjectNoteEditor>([](const QString &, const std::optional<QByteArray> &) {});
                        shown->resize(900, 600);
                        shown->update(note, true, false);
                        shown->show();
                        shown->textView()->viewport()->repaint();
                    }));
    }

    const auto timeReader = [&](const char *name, const std::function<void()> &read) {
        if (!wanted(QStringLiteral("reader: ") + QLatin1String(name))) return;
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
    const QByteArray fonts = fontHeavyRtf();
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
