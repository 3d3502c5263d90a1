// Measures how long the window's thread is held by hostile pastes into an offscreen note editor: 1 MiB
// of one unbroken line, 1 MiB of "<!--" as HTML, 100,000 nested <ol>, 1 MiB of one-letter list items
// and a 256 KiB line with no spaces, each pasted with Ctrl+V, laid out and painted, then the note opened again in a new editor. A
// 2 ms timer on the window's thread records the longest gap between its ticks (the longest block). The
// readers alone are timed on hostile RTF too (100,000 fonts, a 7 MiB picture, 200,000 groups) and
// hostile HTML. Then pastes that build much: flat and nested lists and font-heavy RTF of growing size
// (the lists also selected whole and deleted), and five 900 KiB pastes into one note (those past the
// note's bound refused, the others undone and redone), each saved note shown again and checked; for these
// the time the thread was kept busy is printed beside the longest block, per 1,000 items and against the
// size before. Really nested lists (four levels of seven items) of 20,000 items pasted into an empty note
// and of 50,000 into a note of 50,000: paste, Undo, Redo, Select All and Delete and its Undo, the note
// checked after each and shown again as saved. Last, notes of 20,000 and 200,000 list items in the notes
// pane with the notes model that saves them: the note shown, fifty keys typed at the top, in the middle
// and at the end (the window thread's processor time per key, then fifty keys due 80 ms apart and how
// long each waited), Select All and Delete, its Undo, a switch to another note and the note shown again.
// Prints a Markdown table, then its verdict as the last line: every block <= 200 ms, every reader <= 500
// ms, every key <= 16 ms at 20,000 items and <= 50 ms at 200,000, the bound kept and every note shown and
// saved as typed; exits with 1 otherwise.
//
//   bench-note-paste [PART]     PART: only the cases whose names hold it
#include "BenchSupport.h"
#include "Orvane/Notes/NoteHTML.h"
#include "Orvane/Notes/NoteRichText.h"
#include "Orvane/Notes/NoteRtf.h"
#include "Orvane/Notes/NoteTextView.h"
#include "Orvane/Notes/ProjectNoteEditor.h"
#include "Orvane/Notes/ProjectNotesEditor.h"
#include "OrvanePresentation/Content/AppProjectContent.h"

#include <QtCore/QElapsedTimer>
#include <QtCore/QHash>
#include <QtCore/QLocale>
#include <QtCore/QMimeData>
#include <QtCore/QTemporaryDir>
#include <QtGui/QClipboard>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>

#include <ctime>
#include <iostream>
#include <memory>

using namespace orvane;
using bench::Clock;
using bench::decimal;
using bench::milliseconds;

namespace {

constexpr double blockGoalMs = 200;
constexpr double readerGoalMs = 500;
// The window thread's processor time per key typed in a note of 20,000 list items, and of 200,000 (near
// the note's bound).
constexpr double typingGoalMs = 16;
constexpr double typingGoalAtBoundMs = 50;
constexpr int keySettleMs = 150;
// Keys typed at each place of a long note.
constexpr int keysTyped = 50;

struct Blocking {
    // The longest gap between two ticks of the probe.
    double longest = 0;
    // The most processor time the thread used between two ticks: the longest block less the time other
    // processes of a busy machine took the processor away.
    double longestOnProcessor = 0;
    // From the start of the work to the end of the last gap of more than 10 ms: how long the window's
    // thread was kept busy by it, steps laid out on later turns included.
    double busy = 0;
    // The processor time the thread used over that stretch.
    double busyOnProcessor = 0;
};

double threadProcessorMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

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
    double lastProcessor = threadProcessorMs();
    double longestOnProcessor = 0;
    double processorAtStart = 0;
    double processorAtLastHeld = 0;
    QTimer probe;
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        const double processor = threadProcessorMs();
        longest = std::max(longest, now - last);
        longestOnProcessor = std::max(longestOnProcessor, processor - lastProcessor);
        if (started >= 0 && now - last > 10) {
            lastHeld = now;
            processorAtLastHeld = processor;
        }
        last = now;
        lastProcessor = processor;
    });
    probe.start(2);
    bool done = false;
    QTimer::singleShot(20, [&] {
        started = clock.elapsed();
        processorAtStart = threadProcessorMs();
        work();
        done = true;
        if (clock.elapsed() >= lastHeld) {
            lastHeld = clock.elapsed();
            processorAtLastHeld = threadProcessorMs();
        }
    });
    // A paste read on another thread leaves the window idle meanwhile: what it started ends first.
    const auto editing = [] {
        const QWidgetList widgets = QApplication::allWidgets();
        return std::any_of(widgets.cbegin(), widgets.cend(), [](QWidget *widget) {
            const auto *view = qobject_cast<NoteTextView *>(widget);
            return view && view->isLayingOut();
        });
    };
    bench::waitUntil([&] { return done && clock.elapsed() - lastHeld >= settle && !editing(); });
    return {double(longest), longestOnProcessor, double(std::max<qint64>(0, lastHeld - started)), std::max(0.0, processorAtLastHeld - processorAtStart)};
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

// Really nested lists, as a web page gives them: four levels of seven items a level, each deeper list
// inside the last item of the one before (bulleted, numbered, bulleted, numbered), the shape of listNote.
QString nestedListHtml(int items)
{
    QString html = QStringLiteral("<meta charset=\"utf-8\"><body>");
    QStringList open;
    for (int i = 0; i < items; ++i) {
        const qsizetype depth = 1 + (i / 7) % 4;
        while (open.size() > depth) html += QStringLiteral("</li></%1>").arg(open.takeLast());
        if (open.size() == depth) html += QStringLiteral("</li>");
        while (open.size() < depth) {
            open << (open.size() % 2 ? QStringLiteral("ol") : QStringLiteral("ul"));
            html += QLatin1Char('<') + open.back() + QLatin1Char('>');
        }
        html += QStringLiteral("<li>n%1").arg(i, 0, 36);
    }
    while (!open.isEmpty()) html += QStringLiteral("</li></%1>").arg(open.takeLast());
    return html + QStringLiteral("</body>");
}

// RTF of `count` fonts, each used by one run.
QByteArray fontHeavyRtf(int count = 100000)
{
    QByteArray fonts = "{\\rtf1\\ansi{\\fonttbl";
    for (int i = 0; i < count; ++i) fonts += "\\f" + QByteArray::number(i) + "\\fswiss Helvetica-Bold" + QByteArray::number(i) + ";";
    fonts += "}";
    for (int i = 0; i < count; ++i) fonts += "\\f" + QByteArray::number(i) + " x";
    fonts += "}";
    return fonts;
}

// Plain lines of 80 characters, `bytes` of them.
QString lines(qsizetype bytes)
{
    const QString line = QString(79, QLatin1Char('p')) + QLatin1Char('\n');
    return line.repeated(bytes / line.size());
}

// Runs the event loop for `ms` milliseconds.
void settle(int ms)
{
    bool done = false;
    QTimer::singleShot(ms, [&done] { done = true; });
    bench::waitUntil([&done] { return done; });
}

// A note of `items` list items: bulleted and numbered lists nested up to four deep, each item its
// marker, a tab and a few characters, as a paste of nested lists gives them.
NoteText listNote(int items)
{
    QList<NoteTextList> chain;
    NoteText text;
    for (int i = 0; i < items; ++i) {
        const int depth = 1 + (i / 7) % 4;
        while (chain.size() > depth) chain.pop_back();
        while (chain.size() < depth)
            chain.push_back({chain.size() % 2 ? NoteTextList::Kind::decimal : NoteTextList::Kind::disc, 1, NoteTextList::newIdentity()});
        NoteAttributes attributes;
        attributes.paragraph.lists = chain;
        attributes.paragraph.headIndent = 36.0 * depth;
        attributes.paragraph.firstLineHeadIndent = 36.0 * depth;
        attributes.paragraph.tabStops = {36.0 * depth + 18};
        text.append(QStringLiteral("n%1\n").arg(i, 0, 36), attributes);
    }
    return NoteRichText::withListMarkers(text);
}

// Runs the event loop until the model's task ends, and gives its result.
template <typename T>
T finish(platform::ModelTask<T> task)
{
    std::optional<T> result;
    [](platform::ModelTask<T> inner, std::optional<T> *out) -> QCoro::Task<> { *out = co_await std::move(inner); }(std::move(task), &result);
    bench::waitUntil([&] { return result.has_value(); });
    return *result;
}
void finish(platform::ModelTask<> task)
{
    bool done = false;
    [](platform::ModelTask<> inner, bool *flag) -> QCoro::Task<> {
        co_await std::move(inner);
        *flag = true;
    }(std::move(task), &done);
    bench::waitUntil([&] { return done; });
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
        {"170,000 one-letter <li> (1 MiB)", [] {
             auto *mime = new QMimeData;
             mime->setHtml(QStringLiteral("<ul>") + QStringLiteral("<li>x</li>").repeated(170000) + QStringLiteral("</ul>"));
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

    // Pastes that build lists or font runs, in series of growing size: each pasted with Ctrl+V and laid
    // out, selected whole and deleted where it is a list, and the saved note shown again in a new editor
    // and checked to be the note saved. Each step's processor time (steadier than the wall clock on a busy
    // machine) is printed per 1,000 items and against the size before: linear growth keeps the first
    // steady and makes the second the ratio of the sizes.
    struct Series {
        const char *name; // %1: the number of items
        QList<int> sizes;
        std::function<QMimeData *(int)> mime;
        bool deleted;
    };
    const QList<Series> series = {
        {"%1 flat <li>", {2500, 5000, 10000}, [](int items) { return htmlMime(flatItems(items)); }, true},
        {"%1 nested <li>", {5000, 10000, 20000}, [](int items) { return htmlMime(nestedItems(items)); }, true},
        {"RTF of %1 fonts", {25000, 50000, 100000}, [](int items) {
             auto *mime = new QMimeData;
             mime->setData(QStringLiteral("text/rtf"), fontHeavyRtf(items));
             return mime;
         },
         false},
    };
    const QLocale english(QLocale::English);
    const auto recordBlock = [&](const QString &measure, const Blocking &blocking) {
        table.add(measure + QStringLiteral(": longest block"),
                  QStringLiteral("%1 ms (%2 ms on the processor)").arg(decimal(blocking.longest), decimal(blocking.longestOnProcessor)));
        met = met && blocking.longest <= blockGoalMs;
    };
    const auto recordTimed = [&](const QString &measure, const Blocking &blocking) {
        recordBlock(measure, blocking);
        table.add(measure + QStringLiteral(": time"), QStringLiteral("%1 ms (%2 ms on the processor)").arg(decimal(blocking.busy), decimal(blocking.busyOnProcessor)));
    };
    // The time of a step of a series, per 1,000 items and as a multiple of the one at the size before.
    struct Timed {
        int items;
        double busy;
    };
    QHash<QString, Timed> before;
    const auto recordSeries = [&](const QString &seriesName, const QString &step, const QString &measure, int items, const Blocking &blocking) {
        recordBlock(measure, blocking);
        QString time = QStringLiteral("%1 ms (%2 ms on the processor), %3 ms per 1,000 items")
                           .arg(decimal(blocking.busy), decimal(blocking.busyOnProcessor), decimal(blocking.busyOnProcessor * 1000 / items, 2));
        const QString key = seriesName + QLatin1Char('/') + step;
        if (const auto previous = before.constFind(key); previous != before.cend() && previous->busy > 0)
            time += QStringLiteral(", ×%1 for ×%2 the items").arg(decimal(blocking.busyOnProcessor / previous->busy, 2), decimal(double(items) / previous->items, 1));
        before.insert(key, {items, blocking.busyOnProcessor});
        table.add(measure + QStringLiteral(": time"), time);
    };
    // Shows the saved note in a new editor, timed, and whether it shows as it was saved.
    const auto showAgain = [&](const QString &measure, const ProjectNote &note, const std::function<void(const Blocking &)> &recordIt) {
        std::unique_ptr<ProjectNoteEditor> shown;
        recordIt(measureBlocking([&] {
            shown = std::make_unique<ProjectNoteEditor>([](const QString &, const std::optional<QByteArray> &) {});
            shown->resize(900, 600);
            shown->update(note, true, false);
            shown->show();
            shown->textView()->viewport()->repaint();
        }));
        // Through RTF, which numbers lists by their first item: each reading gives them new identities.
        const NoteText showing = shown->textView()->noteAttributedText();
        const NoteText saved = NoteRichText::attributedString(note);
        const bool same = showing.string() == saved.string() && NoteRichText::richTextData(showing) == NoteRichText::richTextData(saved);
        table.add(measure + QStringLiteral(": shows the saved note"), same ? QStringLiteral("yes") : QStringLiteral("no"));
    };
    // Once before timing anything of a series: what the first paste of a process pays (the font
    // database, the first layout) is no item's cost.
    if (std::any_of(series.cbegin(), series.cend(), [&](const Series &each) {
            return std::any_of(each.sizes.cbegin(), each.sizes.cend(), [&](int items) { return wanted(QString::fromLatin1(each.name).arg(english.toString(items))); });
        })) {
        QString body;
        std::optional<QByteArray> rich;
        const std::unique_ptr<ProjectNoteEditor> editor = emptyEditor(body, rich);
        for (const Series &each : series) {
            QGuiApplication::clipboard()->setMimeData(each.mime(100));
            QTest::keyClick(editor->textView(), Qt::Key_V, Qt::ControlModifier);
            editor->textView()->viewport()->repaint();
        }
    }
    for (const Series &each : series) {
        for (int items : each.sizes) {
            const QString name = QString::fromLatin1(each.name).arg(english.toString(items));
            if (!wanted(name)) continue;
            const auto timed = [&](const QString &step) {
                return [&, step](const Blocking &blocking) { recordSeries(QLatin1String(each.name), step, name + QStringLiteral(": ") + step, items, blocking); };
            };
            QString body;
            std::optional<QByteArray> rich;
            {
                const std::unique_ptr<ProjectNoteEditor> editor = emptyEditor(body, rich);
                NoteTextView *view = editor->textView();
                QGuiApplication::clipboard()->setMimeData(each.mime(items));
                timed(QStringLiteral("paste"))(measureBlocking([&] {
                    QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                    view->viewport()->repaint();
                }));
                table.add(name + QStringLiteral(": characters in the note"), QString::number(view->noteAttributedText().length()));
                const QString pastedBody = body;
                const std::optional<QByteArray> pastedRich = rich;
                if (each.deleted) {
                    timed(QStringLiteral("Select All and Delete"))(measureBlocking([&] {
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
            showAgain(name, note, timed(QStringLiteral("show the saved note")));
        }
    }

    // Five pastes of 900 KiB into one note: those that would take it past its bound are refused, each
    // accepted one is followed by its Undo and Redo, and the note is shown again.
    if (wanted(QStringLiteral("900 KiB"))) {
        QString body;
        std::optional<QByteArray> rich;
        qsizetype refused = 0;
        qsizetype pastTheBound = 0;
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
            const qsizetype length = view->noteAttributedText().length();
            const bool fits = length + text.size() <= NoteRichText::noteLimit;
            if (!fits) ++pastTheBound;
            const qsizetype refusedBefore = refused;
            recordTimed(name, measureBlocking([&] {
                            QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                            view->viewport()->repaint();
                        }));
            const bool accepted = refused == refusedBefore;
            const qsizetype pasted = view->noteAttributedText().length();
            // Accepted exactly when it fits, and then whole; refused, the note is as it was.
            bool right = accepted == fits && pasted == (accepted ? length + text.size() : length);
            table.add(name + QStringLiteral(": characters in the note"),
                      QStringLiteral("%1 (%2)").arg(QString::number(pasted), accepted ? QStringLiteral("accepted") : QStringLiteral("refused")));
            if (accepted) {
                recordTimed(name + QStringLiteral(": Undo"), measureBlocking([&] {
                                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                                view->viewport()->repaint();
                            }));
                right = right && view->noteAttributedText().length() == length;
                recordTimed(name + QStringLiteral(": Redo"), measureBlocking([&] {
                                QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                                view->viewport()->repaint();
                            }));
                right = right && view->noteAttributedText().length() == pasted;
            }
            if (!right) table.add(name + QStringLiteral(": wrong"), QStringLiteral("accepted past the bound, refused within it, or undone wrongly"));
            met = met && right;
        }
        table.add(QStringLiteral("900 KiB pastes refused"), QStringLiteral("%1 (%2 past the note's bound)").arg(refused).arg(pastTheBound));
        met = met && refused == pastTheBound;
        ProjectNote note = ProjectNote::make(QStringLiteral("Pasted"), body);
        note.richText = rich;
        showAgain(QStringLiteral("five 900 KiB pastes"), note,
                  [&](const Blocking &blocking) { recordTimed(QStringLiteral("five 900 KiB pastes: show the saved note"), blocking); });
    }

    // Really nested lists pasted with Ctrl+V on the empty last line of a note (empty, or of 50,000 items
    // of the same shape): the paste, its Undo and Redo, Select All and Delete and the Undo of that, each
    // laid out and painted. After each the note must hold exactly what it should, the paste must be one
    // undo step, and the note must be saved whole and shown again as saved.
    struct Nested {
        int into;
        int items;
    };
    for (const Nested &each : {Nested{0, 20000}, Nested{50000, 50000}}) {
        const QString name = each.into ? QStringLiteral("%1 items nested four deep into a note of %2").arg(english.toString(each.items), english.toString(each.into))
                                       : QStringLiteral("%1 items nested four deep").arg(english.toString(each.items));
        if (!wanted(name)) continue;
        QString body;
        std::optional<QByteArray> rich;
        const std::unique_ptr<ProjectNoteEditor> editor = emptyEditor(body, rich);
        NoteTextView *view = editor->textView();
        if (each.into) {
            const NoteText text = listNote(each.into);
            ProjectNote note = ProjectNote::make(QStringLiteral("Pasted"), text.string());
            note.richText = NoteRichText::richTextData(text);
            recordBlock(name + QStringLiteral(": show the note pasted into"), measureBlocking([&] {
                            editor->update(note, true, false);
                            view->viewport()->repaint();
                        }));
        }
        bench::waitUntil([&] { return !view->isLayingOut(); });
        view->moveCursor(QTextCursor::End);
        const QString before = view->noteAttributedText().string();
        auto *mime = htmlMime(nestedListHtml(each.items));
        const std::optional<NoteText> content = NoteRichText::attributedString(*mime, false);
        QGuiApplication::clipboard()->setMimeData(mime);
        const QString pasted = before + (content ? content->string() : QString());
        table.add(name + QStringLiteral(": HTML, characters pasted"), QStringLiteral("%1 bytes, %2 characters").arg(mime->html().toUtf8().size()).arg(pasted.size() - before.size()));
        bool right = content.has_value();
        const auto holds = [&](const QString &step, const QString &expected) {
            bench::waitUntil([&] { return !view->isLayingOut(); });
            if (view->noteAttributedText().string() == expected) return;
            right = false;
            table.add(name + QStringLiteral(": ") + step + QStringLiteral(": wrong"),
                      QStringLiteral("%1 characters, %2 expected").arg(view->noteAttributedText().length()).arg(expected.size()));
        };
        recordTimed(name + QStringLiteral(": paste"), measureBlocking([&] {
                        QTest::keyClick(view, Qt::Key_V, Qt::ControlModifier);
                        view->viewport()->repaint();
                    }));
        holds(QStringLiteral("paste"), pasted);
        // One step: one Undo brings back the note as it was.
        if (view->undoActionName() != QStringLiteral("Paste")) {
            right = false;
            table.add(name + QStringLiteral(": paste: wrong"), QStringLiteral("the undo step is \"%1\"").arg(view->undoActionName()));
        }
        recordTimed(name + QStringLiteral(": Undo"), measureBlocking([&] {
                        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                        view->viewport()->repaint();
                    }));
        holds(QStringLiteral("Undo"), before);
        recordTimed(name + QStringLiteral(": Redo"), measureBlocking([&] {
                        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
                        view->viewport()->repaint();
                    }));
        holds(QStringLiteral("Redo"), pasted);
        recordTimed(name + QStringLiteral(": Select All and Delete"), measureBlocking([&] {
                        QTest::keyClick(view, Qt::Key_A, Qt::ControlModifier);
                        QTest::keyClick(view, Qt::Key_Delete);
                        view->viewport()->repaint();
                    }));
        holds(QStringLiteral("Select All and Delete"), QString());
        recordTimed(name + QStringLiteral(": Undo of Select All and Delete"), measureBlocking([&] {
                        QTest::keyClick(view, Qt::Key_Z, Qt::ControlModifier);
                        view->viewport()->repaint();
                    }));
        holds(QStringLiteral("Undo of Select All and Delete"), pasted);
        editor->flush();
        if (body != pasted) {
            right = false;
            table.add(name + QStringLiteral(": saved: wrong"), QStringLiteral("%1 characters saved, %2 shown").arg(body.size()).arg(pasted.size()));
        }
        table.add(name + QStringLiteral(": held exactly what it should, one undo step, saved whole"), right ? QStringLiteral("yes") : QStringLiteral("no"));
        met = met && right;
        ProjectNote note = ProjectNote::make(QStringLiteral("Pasted"), body);
        note.richText = rich;
        showAgain(name, note, [&](const Blocking &blocking) { recordTimed(name + QStringLiteral(": show the saved note"), blocking); });
    }

    // Long notes in the notes pane, beside a short note, with the notes model that reports and saves
    // them as a window's does: lists of 20,000 and of 200,000 items (bulleted and numbered, nested four
    // deep). Fifty keys at the top, in the middle and at the end, each followed by its paint: the window's
    // thread is timed from the key until it has nothing more to do for it (steps on later turns, the
    // report to the model and its save included); then fifty keys due 80 ms apart, each timed from when
    // it was due until it was handled. The note must be saved as typed, and undone key by key to the note
    // as it was. Then Select All and Delete, its Undo, a switch to the short note and back, each timed
    // as the longest block, the note checked after each.
    for (const int items : {20000, 200000}) {
        const QString name = QStringLiteral("%1 list items in the notes pane").arg(english.toString(items));
        if (!wanted(name)) continue;
        QTemporaryDir folder;
        AppProjectContent model(QUrl::fromLocalFile(folder.path()), ContentKeyStore::inMemory());
        finish(model.load());
        const QUuid project = QUuid::createUuid();
        model.ensureContent(CatalogEntry(project, ProjectContainer(QUrl::fromLocalFile(QStringLiteral("/work/App/App.xcodeproj"))), CatalogSelection()));
        const NoteText text = listNote(items);
        ProjectNote longNote = ProjectNote::make(QStringLiteral("Long"), text.string());
        longNote.richText = NoteRichText::richTextData(text);
        const ProjectNote shortNote = ProjectNote::make(QStringLiteral("Short"), QStringLiteral("A short note."));
        model.edit(project, std::nullopt, nullptr, [&](ProjectContent &content) {
            content.notes = {shortNote, longNote};
            content.selectedNote = shortNote.id;
        });
        ProjectNotesEditor pane(model, [] { return static_cast<QUndoStack *>(nullptr); });
        // As the pane does: every change of the model, and of its saving, draws the notes again.
        const auto redraw = [&] {
            if (const auto content = model.content(project)) pane.update(*content, QString(), false);
        };
        QObject::connect(&model, &AppProjectContent::vaultChanged, &pane, redraw);
        QObject::connect(&model, &AppProjectContent::savingChanged, &pane, redraw);
        pane.resize(1100, 700);
        pane.show();
        redraw();
        QApplication::setActiveWindow(&pane);
        const auto view = [&] { return pane.noteEditor() ? pane.noteEditor()->textView() : nullptr; };
        const auto stored = [&] {
            const std::optional<ProjectContent> content = model.content(project);
            for (const ProjectNote &note : content->notes)
                if (note.id == longNote.id) return note;
            return ProjectNote();
        };
        // A click on the note's row, and the paint of what it shows.
        const auto show = [&](const QUuid &id) {
            QTest::mouseClick(pane.row(id), Qt::LeftButton);
            if (NoteTextView *shown = view()) shown->viewport()->repaint();
        };
        const auto settled = [&] { bench::waitUntil([&] { return view() && !view()->isLayingOut(); }); };
        recordBlock(name + QStringLiteral(": show the note"), measureBlocking([&] { show(longNote.id); }));
        settled();
        view()->setFocus();
        bool right = NoteRichText::read(*view()->document()).string() == text.string();
        const QList<std::pair<Qt::Key, QString>> keys = {{Qt::Key_A, QStringLiteral("a")},  {Qt::Key_B, QStringLiteral("b")},
                                                         {Qt::Key_Space, QStringLiteral(" ")}, {Qt::Key_C, QStringLiteral("c")},
                                                         {Qt::Key_D, QStringLiteral("d")},  {Qt::Key_Backspace, QString()},
                                                         {Qt::Key_E, QStringLiteral("e")},  {Qt::Key_Return, QString()},
                                                         {Qt::Key_F, QStringLiteral("f")},  {Qt::Key_G, QStringLiteral("g")}};
        const double goal = items <= 20000 ? typingGoalMs : typingGoalAtBoundMs;
        // The end of the first item's text, of the middle one's and of the last one's.
        const struct Place {
            const char *name;
            std::function<int(const QString &)> position; // in the note as it is then
        } places[] = {
            {"top", [](const QString &string) { return int(string.indexOf(QLatin1Char('\n'))); }},
            {"middle", [](const QString &string) { return int(string.indexOf(QLatin1Char('\n'), string.size() / 2)); }},
            {"end", [](const QString &string) { return int(string.lastIndexOf(QLatin1Char('\n'), string.size() - 2)); }},
        };
        const auto placeCaret = [&](const Place &place) {
            QTextCursor caret = view()->textCursor();
            caret.setPosition(view()->documentPosition(place.position(view()->noteAttributedText().string())));
            view()->setTextCursor(caret);
            view()->ensureCursorVisible();
            view()->viewport()->repaint();
            settle(300);
        };
        for (const Place &place : places) {
            const QString at = name + QStringLiteral(", at the ") + QLatin1String(place.name);
            placeCaret(place);
            // What the probe and the event loop cost while nothing happens, taken off each key's time.
            const double idle = threadProcessorMs();
            settle(keySettleMs);
            const double idleCost = threadProcessorMs() - idle;
            std::vector<double> costs;
            std::vector<double> events, paints;
            double longest = 0;
            for (int i = 0; i < keysTyped; ++i) {
                const Qt::Key key = keys[i % keys.size()].first;
                const double before = threadProcessorMs();
                const Blocking blocking = measureBlocking([&] {
                    const double start = threadProcessorMs();
                    QTest::keyClick(view(), key);
                    const double keyed = threadProcessorMs();
                    view()->viewport()->repaint();
                    events.push_back(keyed - start);
                    paints.push_back(threadProcessorMs() - keyed);
                }, keySettleMs);
                costs.push_back(std::max(0.0, threadProcessorMs() - before - idleCost - 20 * idleCost / keySettleMs));
                longest = std::max(longest, blocking.longest);
            }
            const double worst = *std::max_element(costs.cbegin(), costs.cend());
            table.add(at + QStringLiteral(": window thread per key"),
                      QStringLiteral("median %1 ms, most %2 ms of %3 keys (goal <= %4 ms); longest block %5 ms")
                          .arg(decimal(bench::percentile(costs, 0.5)), decimal(worst))
                          .arg(keysTyped)
                          .arg(decimal(goal, 0), decimal(longest)));
            table.add(at + QStringLiteral(": of which the key's event, its paint (medians)"),
                      QStringLiteral("%1 ms, %2 ms").arg(decimal(bench::percentile(events, 0.5)), decimal(bench::percentile(paints, 0.5))));
            met = met && worst <= goal;
            // Keys due 80 ms apart, as someone typing steadily gives them: the wait of each from when it
            // was due to the end of its paint, and the thread's processor time over that wait.
            placeCaret(place);
            std::vector<double> waits, waitsOnProcessor;
            QElapsedTimer clock;
            clock.start();
            int sent = 0;
            double due = 0;
            double dueProcessor = threadProcessorMs();
            QTimer pace;
            pace.setTimerType(Qt::PreciseTimer);
            QObject::connect(&pace, &QTimer::timeout, [&] {
                const double now = double(clock.nsecsElapsed()) / 1e6;
                if (sent >= keysTyped || now < due) {
                    if (now < due) dueProcessor = threadProcessorMs();
                    return;
                }
                QTest::keyClick(view(), keys[sent % keys.size()].first);
                view()->viewport()->repaint();
                waits.push_back(double(clock.nsecsElapsed()) / 1e6 - due);
                waitsOnProcessor.push_back(threadProcessorMs() - dueProcessor);
                ++sent;
                due += 80;
            });
            pace.start(1);
            bench::waitUntil([&] { return sent >= keysTyped; });
            pace.stop();
            settle(400);
            const double longestWait = *std::max_element(waits.cbegin(), waits.cend());
            const double longestOnProcessor = *std::max_element(waitsOnProcessor.cbegin(), waitsOnProcessor.cend());
            table.add(at + QStringLiteral(": keys due 80 ms apart, wait until painted"),
                      QStringLiteral("median %1 ms, most %2 ms (%3 ms on the processor; goal <= %4 ms)")
                          .arg(decimal(bench::percentile(waits, 0.5)), decimal(longestWait), decimal(longestOnProcessor), decimal(goal, 0)));
            met = met && longestOnProcessor <= goal;
        }
        // Saved as typed: the model holds the view's text, on disk too, and undoing every key brings back
        // the note as it was.
        settled();
        const NoteText typed = view()->noteAttributedText();
        pane.flushText();
        const bool saved = finish(model.save()) && stored().body == typed.string() && stored().richText == NoteRichText::richTextData(typed) &&
                           model.savedRevision() == model.revision();
        while (view()->document()->isUndoAvailable()) view()->undo();
        settled();
        const bool undone = view()->noteAttributedText().string() == text.string();
        table.add(name + QStringLiteral(": saved and undone as typed"), saved && undone ? QStringLiteral("yes") : QStringLiteral("no"));
        right = right && saved && undone;
        const auto holds = [&](const QString &step, const QString &expected) {
            settled();
            if (NoteRichText::read(*view()->document()).string() == expected) return;
            right = false;
            table.add(name + QStringLiteral(": ") + step + QStringLiteral(": wrong"),
                      QStringLiteral("%1 characters, %2 expected").arg(view()->noteAttributedText().length()).arg(expected.size()));
        };
        recordTimed(name + QStringLiteral(": Select All and Delete"), measureBlocking([&] {
                        QTest::keyClick(view(), Qt::Key_A, Qt::ControlModifier);
                        QTest::keyClick(view(), Qt::Key_Delete);
                        view()->viewport()->repaint();
                    }));
        holds(QStringLiteral("Select All and Delete"), QString());
        recordTimed(name + QStringLiteral(": Undo of Select All and Delete"), measureBlocking([&] {
                        QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier);
                        view()->viewport()->repaint();
                    }));
        holds(QStringLiteral("Undo of Select All and Delete"), text.string());
        // Each switch comes a moment after the last key, as a user's click does, with the edit unreported.
        QTest::keyClick(view(), Qt::Key_A);
        const QString withKey = NoteRichText::read(*view()->document()).string();
        settle(30);
        recordTimed(name + QStringLiteral(": switch to another note"), measureBlocking([&] { show(shortNote.id); }));
        right = right && stored().body == withKey && pane.shownNote() == shortNote.id;
        recordTimed(name + QStringLiteral(": show the note again"), measureBlocking([&] { show(longNote.id); }));
        settled();
        const NoteText shown = view()->noteAttributedText();
        const NoteText savedText = NoteRichText::attributedString(stored());
        right = right && pane.shownNote() == longNote.id && shown.string() == savedText.string() && shown.string() == stored().body;
        table.add(name + QStringLiteral(": shown, saved and undone exactly as typed"), right ? QStringLiteral("yes") : QStringLiteral("no"));
        met = met && right;
        finish(model.shutdown());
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
    std::cout << (met ? "met" : "not met") << ": every block <= " << blockGoalMs << " ms, every reader <= " << readerGoalMs << " ms, every key <= "
              << typingGoalMs << " ms at 20,000 list items and <= " << typingGoalAtBoundMs
              << " ms at 200,000, the note's bound kept, every note shown and saved as typed\n";
    return met ? 0 : 1;
}
