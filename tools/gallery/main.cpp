// orvane-gallery DIR [SHEET...]: renders every design component (or the named sheets) into PNG sheets, one per component and
// appearance (light and dark, each with and without increased contrast, and reduce motion where motion
// shows), with the states side by side: enabled, hovered, keyboard focus, pressed, disabled.
#include "AccountStandIn.h"
#include "Orvane/Account/AccountPaneText.h"
#include "Orvane/Account/AccountSections.h"
#include "Orvane/Account/OurAppsView.h"
#include "Orvane/Account/QRCodeSheet.h"
#include "Orvane/AppUpdates.h"
#include "Orvane/Settings/MembershipSections.h"
#include "TavrinAccount/BrowserSession.h"
#include "TavrinTransport/URLSessionTransport.h"
#include "Orvane/Components/Appearance.h"
#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/ModelSelectionList.h"
#include "Orvane/Components/OrvaneMark.h"
#include "Orvane/Components/OvAttentionMark.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvFieldChrome.h"
#include "Orvane/Components/OvFlowLayout.h"
#include "Orvane/Components/OvKeycap.h"
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/Components/OvMenuSelector.h"
#include "Orvane/Components/OvMotion.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvStatusBadge.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTabButton.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvValueField.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/ResizeDivider.h"
#include "Orvane/Remote/HostDirectoryBrowser.h"
#include "Orvane/SentryPane/SentryIssueDetail.h"
#include "Orvane/SentryPane/SentryIssueList.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Sentry/AppSentry.h"
#include "Platform/Bundle.h"
#include <QtCore/QTimeZone>
#include <QtWidgets/QSplitter>

#include <QtCore/QBuffer>
#include <QtCore/QDir>
#include <QtCore/QElapsedTimer>
#include <QtCore/QTemporaryDir>
#include <QtCore/QEventLoop>
#include <QtCore/QTimer>
#include <QtGui/QEnterEvent>
#include <QtGui/QMouseEvent>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtWidgets/QApplication>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QListView>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QMenu>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <functional>
#include <memory>

using namespace orvane;

namespace {

// Holds finished pixels and no widget, so the page it was taken from can be gone before
// composeSheet runs. The image may be narrower than the caption; composeSheet gives the cell the
// wider of the two.
struct Cell {
    QString caption;
    QImage image;
};

// One line of a sheet. The title may be empty, as on continuation rows of the symbol sheet;
// composeSheet still reserves the heading's height for it, so such rows are spaced like the
// others.
struct Row {
    QString title;
    QList<Cell> cells;
};

// The suffix goes into both the sheet's heading and its file name, so it has to be unique among
// the variants and fit in a path. The values are given in the order dark, increased contrast,
// reduce motion.
struct Variant {
    QString suffix;
    Appearance::Values values;
};

// Handling one batch of events can queue more, such as a layout request after a show, so the queue
// is drained several times. Nothing here waits for time to pass: a running animation needs
// settleMotion, and an answer from the service needs settleUntil.
void settle()
{
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// Lets hover and press changes run their 0.12-second ease to the end.
void settleMotion()
{
    // A real event loop runs, so animation timers fire as they do in the application. The extra 60
    // ms leave room for the last frame and its repaint: an ease of 120 ms is waited for 180 ms.
    // Passing the loop as the timer's context drops the timer if the loop is gone.
    QEventLoop loop;
    QTimer::singleShot(OvMotion::durationMilliseconds + 60, &loop, &QEventLoop::quit);
    loop.exec();
}

// Gives `widget` keyboard focus in its own active window, as Tab would.
void focusByKeyboard(QWidget *widget)
{
    // Focus belongs to a window, so the top-level window around the widget has to be active first.
    // In an inactive window setFocus only notes which widget is to get the focus later, and no
    // focus event would reach the control before the picture is taken.
    QWidget *window = widget->window();
    window->activateWindow();
    settle();
    // activateWindow is a request that the platform may leave unanswered, so after a settle the
    // active window is set inside Qt directly when the request had no effect.
    if (QApplication::activeWindow() != window) QApplication::setActiveWindow(window);
    // Activation gives the first control focus by itself; take it back so it arrives as by Tab.
    if (QWidget *current = QApplication::focusWidget()) current->clearFocus();
    // The reason travels with the focus event, which lets a control tell arrival by Tab from a
    // click and draw its ring for the first alone. This only works if the widget doesn't have the
    // focus already, since setting it again sends no new event.
    widget->setFocus(Qt::TabFocusReason);
    settle();
}

// Sends the widget an enter event at its centre, with the same point in window and screen
// coordinates; a 100 by 40 control gets (50, 20). The real cursor isn't moved. It then waits out
// the ease, so a capture shows the final hover colours and not a frame on the way.
void hover(QWidget *widget)
{
    const QPointF inside(widget->width() / 2.0, widget->height() / 2.0);
    QEnterEvent enter(inside, widget->mapTo(widget->window(), inside), widget->mapToGlobal(inside));
    QApplication::sendEvent(widget, &enter);
    settleMotion();
}

// One state of one component: `make` builds it on a themed page in a window of its own, `prepare`
// puts it into the state once shown.
Cell render(const QString &caption, const std::function<QWidget *()> &make,
            const std::function<void(QWidget *)> &prepare = {}, QSize size = {})
{
    // The page owns everything in the cell: adding the content to the layout makes it a child of
    // the page, so both are destroyed when this function returns. A pointer handed to `prepare`
    // must not be kept beyond that.
    auto page = std::make_unique<QWidget>();
    applyPageBackground(page.get());
    auto *layout = new QVBoxLayout(page.get());
    // The margin is part of the captured picture and adds 28 to each dimension: a field frame
    // fixed at 280 wide gives a page 308 wide. Pages given an explicit size lose the same 28,
    // which crashesRows takes into account.
    layout->setContentsMargins(14, 14, 14, 14);
    // Built only now, after the caller has set the appearance, so a builder that reads
    // OvTheme::current() gets the colours of the variant being rendered.
    QWidget *content = make();
    layout->addWidget(content);
    // A default QSize is (-1, -1) and so not valid, which selects the size-hint branch. Callers
    // pass a size where the component has to be seen filling a window of known dimensions.
    if (size.isValid()) {
        page->resize(size);
    } else {
        page->adjustSize();
        // A top-level window sizes from size hints only; wrapped text needs its height for the width.
        if (layout->hasHeightForWidth()) page->resize(page->width(), layout->totalHeightForWidth(page->width()));
    }
    // The page is shown before `prepare` runs because focus, hover positions and pop-ups depend on
    // a laid-out, visible window.
    page->show();
    settle();
    // The callback receives the widget that `make` returned and not the page around it. Callers
    // rely on this when they cast it back to the concrete type they built.
    if (prepare) prepare(content);
    settle();
    // grab draws this page and its children. A menu or combo pop-up is a window of its own and
    // would not appear here, so menuRows, comboRows and fileDialogRows take their pictures
    // themselves and fill a Cell directly.
    return Cell{caption, page->grab().toImage()};
}

// Works in two passes, because an image needs its size before anything can be painted: the first
// adds up widths and heights, the second walks the same rows with a running x and y. Any change to
// a gap, font or cell width has to be made in both, or content is cut off or drifts from its
// space.
QImage composeSheet(const QString &title, const QList<Row> &rows, const OvTheme &theme)
{
    constexpr int margin = 28, rowGap = 22, cellGap = 18, captionGap = 6, titleGap = 18;
    const QFontMetrics titleMetrics(OvTheme::largeTitleFont());
    const QFontMetrics rowMetrics(OvTheme::headlineFont());
    const QFontMetrics captionMetrics(OvTheme::captionFont());
    // The title sets the least width, so a sheet of small cells still fits its heading on one
    // line.
    int width = margin * 2 + titleMetrics.horizontalAdvance(title);
    int height = margin * 2 + titleMetrics.height() + titleGap;
    for (const Row &row : rows) {
        int rowWidth = 0, rowHeight = 0;
        for (const Cell &cell : row.cells) {
            // A long caption under a small picture widens the cell, so neighbouring captions never
            // overlap.
            const int cellWidth = std::max(cell.image.width(), captionMetrics.horizontalAdvance(cell.caption));
            rowWidth += cellWidth + cellGap;
            rowHeight = std::max(rowHeight, cell.image.height());
        }
        // Each cell added a gap after itself, so the last one is taken off again. Cells 100 and
        // 200 wide sum to 100 + 18 + 200 + 18 = 336, then 318 without the last gap, and 374 with
        // both margins. A row without cells falls below the title's width and has no effect.
        width = std::max({width, margin * 2 + rowWidth - cellGap, margin * 2 + rowMetrics.horizontalAdvance(row.title)});
        // The tallest image sets the row's height. The gap after a row is counted for the last one
        // too, so a sheet ends with 22 + 28 = 50 blank pixels below its final caption.
        height += rowMetrics.height() + 8 + rowHeight + captionGap + captionMetrics.height() + rowGap;
    }
    QImage sheet(width, height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined pixels, so it must be filled before painting. The canvas colour
    // matches the background of the cells, which makes them blend into the sheet.
    sheet.fill(theme.canvas());
    QPainter painter(&sheet);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::TextAntialiasing);
    int y = margin;
    painter.setFont(OvTheme::largeTitleFont());
    painter.setPen(theme.text());
    painter.drawText(QRect(margin, y, width, titleMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, title);
    y += titleMetrics.height() + titleGap;
    for (const Row &row : rows) {
        painter.setFont(OvTheme::headlineFont());
        painter.setPen(theme.secondary());
        painter.drawText(QRect(margin, y, width, rowMetrics.height()), Qt::AlignLeft | Qt::AlignVCenter, row.title);
        y += rowMetrics.height() + 8;
        int x = margin, rowHeight = 0;
        // Found before any cell is drawn: images hang from the top of the row, while captions all
        // sit below the tallest image. With heights of 40 and 90, both captions start 96 below the
        // images' top edge.
        for (const Cell &cell : row.cells) rowHeight = std::max(rowHeight, cell.image.height());
        for (const Cell &cell : row.cells) {
            // Has to be the same expression as in the measuring pass, since it moves x to the next
            // cell.
            const int cellWidth = std::max(cell.image.width(), captionMetrics.horizontalAdvance(cell.caption));
            painter.drawImage(QPoint(x, y), cell.image);
            painter.setFont(OvTheme::captionFont());
            painter.setPen(theme.secondary());
            painter.drawText(QRect(x, y + rowHeight + captionGap, cellWidth, captionMetrics.height()),
                             Qt::AlignLeft | Qt::AlignVCenter, cell.caption);
            x += cellWidth + cellGap;
        }
        y += rowHeight + captionGap + captionMetrics.height() + rowGap;
    }
    return sheet;
}

// The five states of a control, each made fresh.
QList<Cell> states(const std::function<QWidget *()> &make, bool pressable = true)
{
    // Calls `make` anew for each state, so hover, focus or a held press from one picture can't
    // leak into the next. `make` must therefore be repeatable and return a new widget per call.
    QList<Cell> cells;
    cells << render(QStringLiteral("enabled"), make);
    cells << render(QStringLiteral("hovered"), make, hover);
    cells << render(QStringLiteral("keyboard focus"), make, focusByKeyboard);
    // With `pressable` false the row has four cells. The menu selector, the value field and the
    // combo box are rendered that way.
    if (pressable) {
        cells << render(QStringLiteral("pressed"), make, [](QWidget *widget) {
            // Only a QAbstractButton receives the press; another kind of widget would be captured
            // at rest under this caption.
            if (auto *button = qobject_cast<QAbstractButton *>(widget)) {
                // A press with no release after it: the button stays down while the picture is
                // taken, and since a click is reported on release, the button's action doesn't
                // run.
                QMouseEvent press(QEvent::MouseButtonPress, QPointF(button->width() / 2.0, button->height() / 2.0),
                                  button->mapToGlobal(QPointF(button->width() / 2.0, button->height() / 2.0)),
                                  Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(button, &press);
                settleMotion();
            }
        });
    }
    // The enter event is sent after disabling, so the picture also shows how a disabled control
    // responds to the pointer resting on it.
    cells << render(QStringLiteral("disabled"), make, [](QWidget *widget) {
        widget->setEnabled(false);
        hover(widget);
    });
    return cells;
}

QList<Row> buttonRows()
{
    QList<Row> rows;
    const QList<std::pair<QString, OvActionRole>> roles{{QStringLiteral("primary"), OvActionRole::primary},
                                                          {QStringLiteral("secondary"), OvActionRole::secondary},
                                                          {QStringLiteral("quiet"), OvActionRole::quiet},
                                                          {QStringLiteral("destructive"), OvActionRole::destructive}};
    for (const auto &[name, role] : roles) {
        // A plain copy for the lambda to capture: `role` is a structured binding, which lambdas
        // may not capture before C++20.
        const OvActionRole chosen = role;
        // The destructive role gets the text and symbol of a stopping action, and the other roles
        // share one label, so those three can be compared at equal width.
        rows << Row{name, states([chosen] {
                        auto *button = new OvButton(chosen == OvActionRole::destructive ? QStringLiteral("Stop")
                                                                                        : QStringLiteral("Build and Run"),
                                                    chosen);
                        button->setSymbol(chosen == OvActionRole::destructive ? QStringLiteral("stop.fill")
                                                                              : QStringLiteral("play.fill"));
                        return button;
                    })};
    }
    // The third constructor argument selects the compact form; the last cell leaves it out to show
    // the standard sides next to it.
    rows << Row{QStringLiteral("compact (8-point sides), text only and symbol only"),
                {render(QStringLiteral("secondary compact"),
                        [] { return new OvButton(QStringLiteral("Refresh"), OvActionRole::secondary, true); }),
                 render(QStringLiteral("quiet compact, hovered"),
                        [] { return new OvButton(QStringLiteral("Show in File Manager"), OvActionRole::quiet, true); }, hover),
                 render(QStringLiteral("symbol only"),
                        [] {
                            // An empty text with a symbol set gives the symbol-only form; the
                            // order matters little, as the page isn't shown until the builder has
                            // returned.
                            auto *button = new OvButton(QString(), OvActionRole::quiet, true);
                            button->setSymbol(QStringLiteral("xmark"));
                            return button;
                        }),
                 render(QStringLiteral("primary, not compact"),
                        [] {
                            auto *button = new OvButton(QStringLiteral("Add Project"), OvActionRole::primary);
                            button->setSymbol(QStringLiteral("plus"));
                            return button;
                        })}};
    return rows;
}

QList<Row> surfaceRows()
{
    QList<Row> rows;
    rows << Row{QStringLiteral("card with a section heading"),
                {render(QStringLiteral("OvSurface, padding 16"), [] {
                    auto *card = new OvSurface(16);
                    // The heading is given its trailing control as a ready-made widget, here a
                    // quiet compact button, so the row shows a heading and a button lined up
                    // within the card's padding.
                    card->addContent(new OvSectionHeading(QStringLiteral("Recent runs"),
                                                          new OvButton(QStringLiteral("Project history"),
                                                                       OvActionRole::quiet, true)));
                    auto *body = new QLabel(QStringLiteral("Each run keeps its own output and inspection evidence."));
                    // By default a QLabel decides from the text whether it is rich text. Plain
                    // text is set explicitly so the sentence is shown literally.
                    body->setTextFormat(Qt::PlainText);
                    card->addContent(body);
                    auto *row = new QWidget;
                    auto *buttons = new QHBoxLayout(row);
                    buttons->setContentsMargins(0, 0, 0, 0);
                    buttons->addWidget(new OvStatusBadge(QStringLiteral("Succeeded"), OvStatusBadge::Kind::success));
                    // The stretch takes up the spare width, which holds the badge at the left edge
                    // and pushes the button to the right edge of the 460-wide card.
                    buttons->addStretch(1);
                    buttons->addWidget(new OvButton(QStringLiteral("View Console"), OvActionRole::secondary));
                    card->addContent(row);
                    // Without a fixed width the page would shrink to the card's size hint, and the
                    // space between badge and button would vanish.
                    card->setFixedWidth(460);
                    return card;
                })}};
    rows << Row{QStringLiteral("section heading"),
                {render(QStringLiteral("title and trailing control"), [] {
                    auto *heading = new OvSectionHeading(QStringLiteral("Dependencies"),
                                                         new OvButton(QStringLiteral("Refresh"), OvActionRole::secondary, true));
                    heading->setFixedWidth(420);
                    return heading;
                })}};
    return rows;
}

QList<Row> noticeRows()
{
    // Returns a builder, not a notice: the outer call picks text and options, and render calls the
    // inner lambda when its page is ready.
    auto make = [](const QString &text, bool fault, bool success, bool action, bool dismiss) {
        // Captured by copy because the flags are parameters of the outer lambda, which has already
        // returned by the time render calls the builder.
        return [=] {
            // Left empty unless an action is asked for. In the same way, a null function further
            // down means the notice is made without a dismiss handler, while an empty lambda gives
            // one that does nothing when called.
            std::optional<OvNotice::Action> extra;
            if (action) extra = OvNotice::Action{QStringLiteral("Show in File Manager"), [] {}};
            auto *notice = new OvNotice(text, fault, success, extra, dismiss ? std::function<void()>([] {}) : nullptr);
            // The fixed width decides where long text wraps, so the fault row shows several lines
            // and render has to find the height that goes with 560.
            notice->setFixedWidth(560);
            return static_cast<QWidget *>(notice);
        };
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("warning, success, fault"),
                {render(QStringLiteral("warning"), make(QStringLiteral("Another copy of Orvane may still use the earlier data."), false, false, false, false)),
                 render(QStringLiteral("success, with dismiss"), make(QStringLiteral("Moved your data into the new folder."), false, true, false, true))}};
    rows << Row{QStringLiteral("fault with action and dismiss; long text wraps, buttons stay by the first line"),
                {render(QStringLiteral("fault"), make(QStringLiteral("The build failed: xcodebuild exited with status 65 after compiling 14 of 212 files. Open the console for the full log, or show the build folder to inspect the products."), true, false, true, true))}};
    // A label that detects rich text would turn this string into a bold letter and an image. The
    // cell makes it visible if the notice ever stops showing its text literally.
    rows << Row{QStringLiteral("outside text is shown as written"),
                {render(QStringLiteral("markup stays literal"), make(QStringLiteral("<b>x</b><img src=\"/etc/passwd\">"), false, false, false, true))}};
    return rows;
}

QList<Row> emptyStateRows()
{
    // Both cells pass an empty `prepare` and a page size. The component is thus seen placed within
    // a larger area, as in an empty pane, and not shrunk to its own hint.
    QList<Row> rows;
    rows << Row{QStringLiteral("with and without an action"),
                {render(QStringLiteral("no action"),
                        [] {
                            return new OvEmptyState(QStringLiteral("square.stack.3d.up"), QStringLiteral("Add your first project"),
                                                    QStringLiteral("Choose an Xcode project or workspace. Orvane remembers how you run it."));
                        },
                        {}, QSize(520, 300)),
                 render(QStringLiteral("with action, detail wraps at 380"),
                        [] {
                            return new OvEmptyState(QStringLiteral("clock"), QStringLiteral("No runs yet"),
                                                    QStringLiteral("Build output, app output, and captured stops are saved for each run. Run the project once to see its history here."),
                                                    QStringLiteral("Build and Run"), [] {});
                        },
                        {}, QSize(520, 320))}};
    return rows;
}

QList<Row> fieldRows()
{
    // Two builders are used because a placeholder is drawn only while a QLineEdit is empty; the
    // focused and disabled cells need real text.
    auto make = [] {
        auto *field = new QLineEdit;
        field->setPlaceholderText(QStringLiteral("Search output"));
        auto *chrome = new OvFieldChrome(field);
        chrome->setFixedWidth(280);
        return static_cast<QWidget *>(chrome);
    };
    auto filled = [] {
        auto *field = new QLineEdit(QStringLiteral("com.zembra.Orvane"));
        auto *chrome = new OvFieldChrome(field);
        chrome->setFixedWidth(280);
        return static_cast<QWidget *>(chrome);
    };
    QList<Row> rows;
    // The focus goes to the line edit inside the frame, as it would when typing, and the frame has
    // to show it. The cast holds because `filled` returns an OvFieldChrome. Disabling is done on
    // the frame, and Qt passes it on to the child field.
    rows << Row{QStringLiteral("text field frame"),
                {render(QStringLiteral("placeholder"), make),
                 render(QStringLiteral("focused"), filled, [](QWidget *chrome) { focusByKeyboard(static_cast<OvFieldChrome *>(chrome)->field()); }),
                 render(QStringLiteral("disabled"), filled, [](QWidget *chrome) { chrome->setEnabled(false); })}};
    return rows;
}

QList<Row> badgeRows()
{
    QList<Row> rows;
    QList<Cell> badges;
    const QList<std::tuple<QString, QString, OvStatusBadge::Kind>> kinds{
        {QStringLiteral("neutral"), QStringLiteral("Idle"), OvStatusBadge::Kind::neutral},
        {QStringLiteral("active"), QStringLiteral("Running"), OvStatusBadge::Kind::active},
        {QStringLiteral("success"), QStringLiteral("Succeeded"), OvStatusBadge::Kind::success},
        {QStringLiteral("warning"), QStringLiteral("Paused"), OvStatusBadge::Kind::warning},
        {QStringLiteral("fault"), QStringLiteral("Failed"), OvStatusBadge::Kind::fault}};
    for (const auto &[caption, text, kind] : kinds) {
        // Text and kind are copied out of the structured binding so that the builder can capture
        // them; the caption is passed straight to render and needs no copy.
        const QString shown = text;
        const OvStatusBadge::Kind chosen = kind;
        badges << render(caption, [shown, chosen] { return new OvStatusBadge(shown, chosen); });
    }
    rows << Row{QStringLiteral("status badges"), badges};
    QList<Cell> keys;
    // Here the loop variable is an ordinary reference, so it can be captured directly, by value.
    // The key text also serves as the cell's caption.
    for (const QString &text : {QStringLiteral("Ctrl R"), QStringLiteral("Shift Ctrl Y"), QStringLiteral("Esc")})
        keys << render(text, [text] { return new OvKeycap(text); });
    rows << Row{QStringLiteral("keycaps"), keys};
    return rows;
}

QList<Row> markRows()
{
    QList<Row> rows;
    // The marks take their theme as an argument. Reading OvTheme::current() inside the builder
    // ties them to the variant in force, where a theme stored once would keep the colours of the
    // first variant.
    rows << Row{QStringLiteral("working and attention marks"),
                {render(QStringLiteral("working, mini"), [] { return new OvWorkingMark(OvTheme::current()); }),
                 render(QStringLiteral("working, small"),
                        [] { return new OvWorkingMark(OvTheme::current(), nullptr, OvWorkingMark::Size::small); }),
                 render(QStringLiteral("attention"), [] { return new OvAttentionMark(OvTheme::current()); })}};
    QList<Cell> logos;
    // The logo takes its size from the widget, so fixing the widget at three sizes shows how the
    // drawing scales. The smallest gives a page of 24 + 28 = 52 on a side.
    for (int side : {24, 48, 100}) {
        logos << render(QString::number(side) + QStringLiteral(" × ") + QString::number(side), [side] {
            auto *mark = new OrvaneMark;
            mark->setFixedSize(side, side);
            return mark;
        });
    }
    rows << Row{QStringLiteral("logo"), logos};
    return rows;
}

QList<Row> tabRows()
{
    auto strip = [](bool focusSecond) {
        return [focusSecond] {
            auto *row = new QWidget;
            auto *tabs = new QHBoxLayout(row);
            tabs->setContentsMargins(0, 0, 0, 0);
            tabs->setSpacing(4);
            tabs->addWidget(new OvTabButton(QStringLiteral("Project"), QStringLiteral("square.stack.3d.up"), true));
            auto *console = new OvTabButton(QStringLiteral("Console"), QStringLiteral("terminal"));
            // render hands the `prepare` step the whole strip. The object name is how the focus
            // row finds this one tab in it, so the two strings must match.
            console->setObjectName(QStringLiteral("console-tab"));
            tabs->addWidget(console);
            tabs->addWidget(new OvTabButton(QStringLiteral("Debugger"), QStringLiteral("scope")));
            tabs->addWidget(new OvTabButton(QStringLiteral("claude"), QStringLiteral("terminal"), false, false, true));
            tabs->addWidget(new OvTabButton(QStringLiteral("shell"), QStringLiteral("terminal"), false, true, true));
            tabs->addWidget(new OvTabButton(QStringLiteral("Git"), QStringLiteral("arrow.triangle.branch"), false, true));
            (void)focusSecond;
            return row;
        };
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("tab strip: selected, plain, working, working and attention, attention"),
                {render(QStringLiteral("at rest"), strip(false))}};
    // Focus is placed on a tab that isn't selected, which shows the ring apart from the selected
    // tab's own look.
    rows << Row{QStringLiteral("keyboard focus on Console"),
                {render(QStringLiteral("focused"), strip(true), [](QWidget *row) {
                    focusByKeyboard(row->findChild<QWidget *>(QStringLiteral("console-tab")));
                })}};
    return rows;
}

// The order is relied on by segmentRows, which takes segment 2 for "Live" and segment 0 for "All".
// The last value is an optional count: the list holds 24, 3, none and 0, so a count of zero is
// seen beside a choice that has no count at all.
QList<OvSegmentChoice> filterChoices()
{
    return {{QStringLiteral("all"), QStringLiteral("All"), QStringLiteral("square.stack"), 24},
            {QStringLiteral("failed"), QStringLiteral("Failed"), QStringLiteral("exclamationmark.circle"), 3},
            {QStringLiteral("live"), QStringLiteral("Live"), QStringLiteral("play.circle"), std::nullopt},
            {QStringLiteral("stops"), QStringLiteral("Stops"), QStringLiteral("scope"), 0}};
}

QList<Row> segmentRows()
{
    auto make = [](int width) {
        return [width] {
            // "failed" is the selected value and must be one of the choices' identifiers. The
            // hovered and focused cells use other segments, so those looks don't mix with the
            // selection.
            auto *control = new OvSegmentedControl(QStringLiteral("Filter"), QStringLiteral("filter"), filterChoices(),
                                                   QStringLiteral("failed"), [](const QString &) {});
            control->setFixedWidth(width);
            return static_cast<QWidget *>(control);
        };
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("wide, hovered segment, keyboard focus"),
                {render(QStringLiteral("520 wide"), make(520)),
                 render(QStringLiteral("hovered \"Live\""), make(520),
                        [](QWidget *control) { hover(static_cast<OvSegmentedControl *>(control)->segments()[2]); }),
                 render(QStringLiteral("focused \"All\""), make(520), [](QWidget *control) {
                     focusByKeyboard(static_cast<OvSegmentedControl *>(control)->segments()[0]);
                 })}};
    // The same control is drawn at falling widths so the steps in which it drops parts can be
    // compared. The last cell has no choices, an empty selection and an empty callback, which
    // checks that a control without segments still builds and paints.
    rows << Row{QStringLiteral("narrowing: symbols go first, then badges; titles stay whole"),
                {render(QStringLiteral("360"), make(360)), render(QStringLiteral("300"), make(300)),
                 render(QStringLiteral("240"), make(240)), render(QStringLiteral("no choices"), [] {
                     auto *control = new OvSegmentedControl(QStringLiteral("Empty"), QString(), {}, QString(), {});
                     control->setFixedWidth(120);
                     return control;
                 })}};
    return rows;
}

// A face like the launch bar's: caption above the value, symbol on the left, chevron on the right.
class SelectorFace : public QWidget {
public:
    SelectorFace(QString title, QString value, QString symbol)
        : m_title(std::move(title)), m_value(std::move(value)), m_symbol(std::move(symbol))
    {
        // The positions in paintEvent are worked out for this size. The text starts at 46 and is
        // 260 - 80 = 180 wide, so it ends at 226, and the chevron starts at 234: a longer value
        // stops short of it.
        setFixedSize(260, 52);
    }

protected:
    // Reads the theme at each paint and keeps no colours, so the face follows whichever appearance
    // is current. The vertical positions centre both symbols in the 52-point height: 14 + 24 + 14
    // on the left and 20 + 12 + 20 on the right.
    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()), 12, 12);
        painter.fillPath(plate, theme.surface());
        OvSymbol::paint(painter, m_symbol, QRectF(12, 14, 24, 24), theme.accent());
        painter.setFont(OvTheme::captionFont());
        painter.setPen(theme.secondary());
        painter.drawText(QRect(46, 8, width() - 80, 16), Qt::AlignLeft | Qt::AlignVCenter, m_title);
        painter.setFont(OvTheme::selectorFont());
        painter.setPen(theme.text());
        painter.drawText(QRect(46, 24, width() - 80, 20), Qt::AlignLeft | Qt::AlignVCenter, m_value);
        OvSymbol::paint(painter, QStringLiteral("chevron.down"), QRectF(width() - 26, 20, 12, 12), theme.secondary());
    }

private:
    QString m_title, m_value, m_symbol;
};

// Shared by the selector and the pop-up menu sheet, and covers a heading, a plain row, a checked
// row, a disabled row and a separator. In a QMenu an ampersand marks a mnemonic, so the title
// containing one shows whether it is drawn whole. menuRows looks rows up by these titles.
QList<OvMenuOption> deviceOptions()
{
    return {OvMenuOption::headerRow(QStringLiteral("This Computer")),
            OvMenuOption::item(QStringLiteral("My Mac"), [] {}),
            OvMenuOption::item(QStringLiteral("iPhone 15 & Watch"), [] {}, true),
            OvMenuOption::item(QStringLiteral("iPad (unavailable)"), [] {}, false, false),
            OvMenuOption::separatorRow(),
            OvMenuOption::item(QStringLiteral("Refresh Devices"), [] {})};
}

QList<Row> selectorRows()
{
    // The face is an ordinary widget made by the caller and handed over; the selector gets the
    // label and value separately from the text the face paints, so both have to be given the same
    // strings.
    auto make = [] {
        return static_cast<QWidget *>(new OvMenuSelector(QStringLiteral("Device"), QStringLiteral("iPhone 15"), deviceOptions(),
                                                         new SelectorFace(QStringLiteral("Device"), QStringLiteral("iPhone 15"),
                                                                          QStringLiteral("rectangle.portrait"))));
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("menu selector (the face is the caller's)"), states(make, false)};
    return rows;
}

QList<Row> valueFieldRows()
{
    // One builder serves both forms, with `quiet` as the single difference, so the two rows can be
    // compared cell by cell. The field's value, 17.0, is also the option marked as checked.
    auto make = [](bool quiet) {
        return [quiet] {
            return static_cast<QWidget *>(new OvValueField(QStringLiteral("iOS deployment target"), QStringLiteral("17.0"),
                                                           QStringLiteral("iOS"), quiet,
                                                           {OvMenuOption::item(QStringLiteral("16.0"), [] {}),
                                                            OvMenuOption::item(QStringLiteral("17.0"), [] {}, true)},
                                                           QStringLiteral("chevron.up.chevron.down")));
        };
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("standard"), states(make(false), false)};
    rows << Row{QStringLiteral("quiet"), states(make(true), false)};
    return rows;
}

QList<Row> menuRows()
{
    QList<Row> rows;
    // `highlight` names the row the pointer rests on, as a hover would leave it.
    auto popped = [](const QString &highlight) {
        // The anchor gives the menu a parent and a position. It stays alive until the lambda
        // returns, so the menu is closed and its picture copied before the anchor is destroyed.
        auto anchor = std::make_unique<QWidget>();
        applyPageBackground(anchor.get());
        anchor->resize(200, 40);
        anchor->show();
        settle();
        // Returns while the menu is still open; the grab below depends on that. A call that ran
        // the menu to its end would leave nothing to capture.
        QMenu *menu = presentMenu(deviceOptions(), anchor.get(), false);
        settle();
        // Setting the active action marks a row as a resting pointer would, with no mouse event
        // involved. The comparison uses the action's own text, so the titles asked for, such as
        // "My Mac", contain no ampersand.
        for (QAction *action : menu->actions())
            if (action->text() == highlight) menu->setActiveAction(action);
        settle();
        // The menu is grabbed itself, being a separate window. The image is a copy, so closing the
        // menu afterwards doesn't affect it.
        QImage image = menu->grab().toImage();
        menu->close();
        settle();
        return image;
    };
    // A window menu: shortcuts, a disabled command, a submenu.
    auto commands = [] {
        auto anchor = std::make_unique<QWidget>();
        anchor->resize(200, 40);
        anchor->show();
        // The menu is a local object with a parent, so the declaration order matters: it is
        // destroyed before the anchor and removes itself from it. The other way round, the anchor
        // would try to delete an object on the stack.
        QMenu menu(anchor.get());
        menu.addAction(QStringLiteral("Build and Run"))->setShortcut(QKeySequence(QStringLiteral("Ctrl+R")));
        QAction *stop = menu.addAction(QStringLiteral("Stop"));
        stop->setShortcut(QKeySequence(QStringLiteral("Ctrl+.")));
        stop->setEnabled(false);
        QAction *pause = menu.addAction(QStringLiteral("Pause / Continue"));
        menu.addSeparator();
        // The submenu holds one entry and is never opened here; the row is there for the arrow
        // that a submenu draws.
        menu.addMenu(QStringLiteral("New Agent Terminal"))->addAction(QStringLiteral("claude"));
        QAction *follow = menu.addAction(QStringLiteral("Follow Output"));
        follow->setCheckable(true);
        follow->setChecked(true);
        // popup opens the menu and returns at once, unlike exec, which would block until the menu
        // was closed. The point is the bottom left corner of the 40-high anchor.
        menu.popup(anchor->mapToGlobal(QPoint(0, 40)));
        settle();
        menu.setActiveAction(pause);
        settle();
        QImage image = menu.grab().toImage();
        menu.close();
        settle();
        return image;
    };
    // These cells are filled by the helpers above, so the pictures hold the bare menus without the
    // page margin that render adds.
    rows << Row{QStringLiteral("pop-up menu built from options: section row, check, disabled row, separator"),
                {Cell{QStringLiteral("below a selector"), popped(QString())},
                 Cell{QStringLiteral("pointer on \"My Mac\""), popped(QStringLiteral("My Mac"))},
                 Cell{QStringLiteral("pointer on the disabled row (no plate)"), popped(QStringLiteral("iPad (unavailable)"))}}};
    rows << Row{QStringLiteral("window menu: shortcuts, disabled command, submenu, checked command"),
                {Cell{QStringLiteral("pointer on \"Pause / Continue\""), commands()}}};
    return rows;
}

// Used for the closed states and the opened pop-up, so the two rows of the sheet agree. Index 1
// makes the second entry current, and that is the row the pop-up should show as checked.
QComboBox *schemeCombo()
{
    auto *combo = new QComboBox;
    combo->addItems({QStringLiteral("Sample"), QStringLiteral("Sample (Release)"), QStringLiteral("UI Tests & Snapshots")});
    combo->setCurrentIndex(1);
    combo->setMinimumWidth(220);
    return combo;
}

QList<Row> comboRows()
{
    QList<Row> rows;
    rows << Row{QStringLiteral("combo box, drawn as a value field"), states([] { return static_cast<QWidget *>(schemeCombo()); }, false)};
    auto opened = [] {
        auto page = std::make_unique<QWidget>();
        applyPageBackground(page.get());
        auto *layout = new QVBoxLayout(page.get());
        QComboBox *combo = schemeCombo();
        layout->addWidget(combo);
        page->resize(260, 60);
        page->move(300, 300);
        page->show();
        settle();
        combo->showPopup();
        settle();
        QImage image;
        // QComboBox offers no access to the window that holds its list, so it is found among the
        // visible top-level windows by the name of Qt's internal class. If none fits, the image
        // stays null and the cell shows only its caption; the sheet is still written.
        for (QWidget *top : QApplication::topLevelWidgets())
            if (top->isVisible() && top->inherits("QComboBoxPrivateContainer")) image = top->grab().toImage();
        // Hidden while `page` still exists, since the combo box and its pop-up belong to it and
        // both go when the lambda returns.
        combo->hidePopup();
        settle();
        return image;
    };
    rows << Row{QStringLiteral("its pop-up: a menu with the chosen row checked"), {Cell{QStringLiteral("opened"), opened()}}};
    return rows;
}

QList<Row> columnDividerRows()
{
    auto make = [] {
        auto *host = new QWidget;
        host->setFixedSize(420, 160);
        auto *columns = new QHBoxLayout(host);
        columns->setContentsMargins(0, 0, 0, 0);
        columns->setSpacing(0);
        auto *rail = new QWidget;
        // A plain QWidget paints no background of its own. Only with this flag does the palette's
        // Window colour fill the rail, giving the divider a coloured column on its left.
        rail->setAutoFillBackground(true);
        QPalette palette = rail->palette();
        palette.setColor(QPalette::Window, OvTheme::current().navigation());
        rail->setPalette(palette);
        rail->setFixedWidth(200);
        columns->addWidget(rail);
        // The 200 agrees with the rail's fixed width, and 180 and 320 lie on either side of it.
        // The callback is empty, so the columns don't move here.
        columns->addWidget(new OvColumnDivider(QStringLiteral("Resize project list"), QStringLiteral("project-rail-divider"),
                                               200, 180, 320, [](double) {}));
        columns->addWidget(new QWidget, 1);
        return host;
    };
    // Finds the divider by its type, which works because the host has exactly one. Hover and focus
    // are then aimed at its handle, as that is the part that reacts, not the divider as a whole.
    auto divider = [](QWidget *host) { return host->findChild<OvColumnDivider *>(); };
    QList<Row> rows;
    rows << Row{QStringLiteral("column divider: line, grip and handle"),
                {render(QStringLiteral("at rest"), make),
                 render(QStringLiteral("hovered (grip highlighted)"), make,
                        [divider](QWidget *host) { hover(divider(host)->handle()); }),
                 render(QStringLiteral("keyboard focus (8 × 44 ring)"), make,
                        [divider](QWidget *host) { focusByKeyboard(divider(host)->handle()); })}};
    return rows;
}

QList<Row> resizeDividerRows()
{
    auto make = [] {
        auto *host = new QWidget;
        host->setFixedSize(360, 120);
        auto *handle = new ResizeDivider(host);
        handle->setLabel(QStringLiteral("Resize diagnostics"));
        handle->setIdentifier(QStringLiteral("diagnostics-divider"));
        // The handle is 12 high and starts at 54, so its middle falls on 60, where the one-pixel
        // line is placed. The area that can be grabbed thus reaches well beyond the visible line.
        handle->setGeometry(0, 54, 360, 12);
        auto *line = new QWidget(host);
        line->setAutoFillBackground(true);
        QPalette palette = line->palette();
        palette.setColor(QPalette::Window, withOpacity(OvTheme::current().border(), 0.65));
        line->setPalette(palette);
        line->setGeometry(0, 60, 360, 1);
        // The line was created after the handle and would lie above it. Raising the handle puts
        // its focus ring on top of the line.
        handle->raise();
        return host;
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("drawer handle (vertical axis)"),
                {render(QStringLiteral("at rest (draws nothing)"), make),
                 render(QStringLiteral("keyboard focus (44 × 8 ring)"), make,
                        [](QWidget *host) { focusByKeyboard(host->findChild<ResizeDivider *>()); })}};
    return rows;
}

QList<Row> flowRows()
{
    auto make = [](int width) {
        return [width] {
            auto *host = new QWidget;
            // Passing the host to the constructor installs the layout on it, so the widgets added
            // below become the host's children.
            auto *flow = new OvFlowLayout(8, host);
            const QList<std::pair<QString, OvStatusBadge::Kind>> chips{
                {QStringLiteral("Swift 5.10"), OvStatusBadge::Kind::neutral},
                {QStringLiteral("iOS 17.0"), OvStatusBadge::Kind::active},
                {QStringLiteral("macOS 14.0"), OvStatusBadge::Kind::active},
                {QStringLiteral("3 packages"), OvStatusBadge::Kind::success},
                {QStringLiteral("1 update"), OvStatusBadge::Kind::warning},
                {QStringLiteral("CocoaPods"), OvStatusBadge::Kind::neutral},
                {QStringLiteral("Carthage missing"), OvStatusBadge::Kind::fault}};
            for (const auto &[text, kind] : chips) flow->addWidget(new OvStatusBadge(text, kind));
            flow->addWidget(new OvKeycap(QStringLiteral("Ctrl R")));
            // The height is asked from the layout for the given width, since wrapping decides it:
            // the narrower the host, the more rows and the taller the result. Fixing both keeps
            // render's own sizing from changing the wrap.
            host->setFixedSize(width, flow->heightForWidth(width));
            return host;
        };
    };
    QList<Row> rows;
    rows << Row{QStringLiteral("wrapping rows, items centred in their row"),
                {render(QStringLiteral("560 wide"), make(560)), render(QStringLiteral("300 wide"), make(300)),
                 render(QStringLiteral("160 wide"), make(160))}};
    return rows;
}

QList<Row> selectionListRows()
{
    auto make = [] {
        // The selection is named by value, not by row. It is matched with the data stored under
        // valueRole, so "orvane" here has to equal one of the ids below. The callback is empty, so
        // nothing reacts to a choice.
        auto *list = new ModelSelectionList(QStringLiteral("orvane"), [](const QVariant &) {});
        // setModel doesn't take ownership of a model. Making the list its parent ties the two
        // lifetimes together; the tree below does the same.
        auto *rows = new QStandardItemModel(list);
        for (const auto &[title, id] : {std::pair{QStringLiteral("Orvane"), QStringLiteral("orvane")},
                                        std::pair{QStringLiteral("Fixture App"), QStringLiteral("fixture")},
                                        std::pair{QStringLiteral("Weather & Tides"), QStringLiteral("weather")}}) {
            auto *item = new QStandardItem(title);
            item->setData(id, ModelSelectionList::valueRole);
            rows->appendRow(item);
        }
        list->setModel(rows);
        list->setFixedSize(240, 110);
        return list;
    };
    auto tree = [] {
        auto *view = new QTreeView;
        auto *rows = new QStandardItemModel(view);
        rows->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind")});
        for (const auto &[name, kind] : {std::pair{QStringLiteral("Sample.xcodeproj"), QStringLiteral("Project")},
                                         std::pair{QStringLiteral("Sources"), QStringLiteral("Folder")},
                                         std::pair{QStringLiteral("README.md"), QStringLiteral("Document")}})
            rows->appendRow({new QStandardItem(name), new QStandardItem(kind)});
        view->setModel(rows);
        view->setRootIsDecorated(false);
        // Selection covers the whole row across both columns, as the file dialog's detailed view
        // has it. Without this only the cell under the current index would be marked.
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        // Has to follow setModel, because an index belongs to its model and the view ignores one
        // from elsewhere. Row 1 is "Sources", the middle of the three, so the selection has a
        // plain row above and below it.
        view->setCurrentIndex(rows->index(1, 0));
        view->setFixedSize(320, 150);
        return static_cast<QWidget *>(view);
    };
    QList<Row> rows;
    // The first two cells differ only in focus and show the selection in an inactive and an active
    // list.
    rows << Row{QStringLiteral("list, owner's selection shown"),
                {render(QStringLiteral("selected \"Orvane\""), make),
                 render(QStringLiteral("with keyboard focus"), make, [](QWidget *list) { focusByKeyboard(list); }),
                 render(QStringLiteral("disabled"), make, [](QWidget *list) { list->setEnabled(false); })}};
    rows << Row{QStringLiteral("rows of several columns (as in a file dialog)"),
                {render(QStringLiteral("selected row"), tree),
                 render(QStringLiteral("with keyboard focus"), tree, [](QWidget *view) { focusByKeyboard(view); })}};
    return rows;
}

// The application's own file dialog (not the desktop's), on a folder of a few files.
QList<Row> fileDialogRows()
{
    auto shown = [](bool save) {
        // Deletes the folder and its content when the lambda returns. It is declared before the
        // dialog, so the dialog is destroyed first and never shows a folder that has been removed.
        QTemporaryDir folder;
        // All three names become directories, the project among them, because an Xcode project is
        // a folder on disk. README.md and Package.swift are written as real files of one byte.
        for (const QString &name : {QStringLiteral("Sample.xcodeproj"), QStringLiteral("Sources"), QStringLiteral("Tests")})
            QDir(folder.path()).mkpath(name);
        for (const QString &name : {QStringLiteral("README.md"), QStringLiteral("Package.swift")}) {
            QFile file(QDir(folder.path()).filePath(name));
            if (file.open(QIODevice::WriteOnly)) file.write("x");
        }
        QFileDialog dialog;
        // A native dialog isn't made of Qt widgets and could not be grabbed or searched. Qt asks
        // for this option to be set before the dialog's other properties are changed.
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setDirectory(folder.path());
        if (save) {
            dialog.setAcceptMode(QFileDialog::AcceptSave);
            dialog.selectFile(QStringLiteral("Console.txt"));
        } else {
            // Folder mode together with a custom accept label is the form used for adding a
            // project; the other branch fills in a file name for saving.
            dialog.setFileMode(QFileDialog::Directory);
            dialog.setLabelText(QFileDialog::Accept, QStringLiteral("Add Project"));
        }
        dialog.resize(760, 460);
        dialog.show();
        settle();
        // Qt's file model reads directories on a background thread, so the entries arrive some
        // time after the dialog is shown. The timed wait lets them come in; draining the event
        // queue alone might finish too early.
        settleMotion();
        if (!save) {
            // The name is the one Qt gives the list inside its own dialog. If there is no such
            // view the selection step is skipped and the dialog is captured with nothing selected.
            if (auto *view = dialog.findChild<QListView *>(QStringLiteral("listView"))) {
                // The folder's entries are children of the view's root index. Without it as the
                // parent, row 1 would be looked up at the top of the file system model.
                view->setCurrentIndex(view->model()->index(1, 0, view->rootIndex()));
                view->setFocus(Qt::TabFocusReason);
            }
        }
        settle();
        QImage image = dialog.grab().toImage();
        dialog.close();
        return image;
    };
    return {Row{QStringLiteral("file dialog: choose a folder, save a file"),
                {Cell{QStringLiteral("open, a folder selected"), shown(false)}, Cell{QStringLiteral("save"), shown(true)}}}};
}

QList<Row> symbolRows()
{
    QList<Row> rows;
    const QStringList names = OvSymbol::names();
    constexpr int perRow = 8;
    // Walks the names in blocks of eight: with 20 names the rows start at 0, 8 and 16 and the last
    // holds four cells. Just the first block carries the title.
    for (int start = 0; start < names.size(); start += perRow) {
        Row row;
        row.title = start == 0 ? QStringLiteral("every symbol, at 16 and 28") : QString();
        for (int i = start; i < std::min<int>(start + perRow, int(names.size())); ++i) {
            const QString name = names[i];
            // Painted straight into an image, as a symbol is a drawing routine and needs no
            // widget. The small one spans 14 to 30 and the large one 8 to 36, so both are centred
            // on 22, half of the 44-high cell.
            QImage image(150, 44, QImage::Format_ARGB32_Premultiplied);
            image.fill(OvTheme::current().canvas());
            QPainter painter(&image);
            OvSymbol::paint(painter, name, QRectF(6, 14, 16, 16), OvTheme::current().text());
            OvSymbol::paint(painter, name, QRectF(34, 8, 28, 28), OvTheme::current().accent());
            row.cells << Cell{name, image};
        }
        rows << row;
    }
    return rows;
}

QList<Row> themeRows()
{
    const OvTheme theme = OvTheme::current();
    const QList<std::pair<QString, QColor>> tokens{
        {QStringLiteral("canvas"), theme.canvas()},     {QStringLiteral("navigation"), theme.navigation()},
        {QStringLiteral("surface"), theme.surface()},   {QStringLiteral("raised"), theme.raised()},
        {QStringLiteral("text"), theme.text()},         {QStringLiteral("secondary"), theme.secondary()},
        {QStringLiteral("accent"), theme.accent()},     {QStringLiteral("onAccent"), theme.onAccent()},
        {QStringLiteral("success"), theme.success()},   {QStringLiteral("warning"), theme.warning()},
        {QStringLiteral("fault"), theme.fault()},       {QStringLiteral("border"), theme.border()}};
    // Swatches and font samples are painted here directly from the tokens, so they show the raw
    // values without any widget or style in between.
    Row swatches{QStringLiteral("colour tokens"), {}};
    for (const auto &[name, color] : tokens) {
        QImage image(72, 48, QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.canvas());
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        // The half-pixel inset puts the one-pixel outline on pixel centres, where it is drawn
        // crisp: the shape runs from 0.5 to 71.5 within a width of 72.
        path.addRoundedRect(QRectF(0.5, 0.5, 71, 47), 8, 8);
        painter.fillPath(path, color);
        // The outline keeps a swatch visible whose colour equals the sheet's own background, as
        // the canvas token does.
        painter.setPen(QPen(withOpacity(theme.border(), 0.8), 1));
        painter.drawPath(path);
        swatches.cells << Cell{name, image};
    }
    const QList<std::pair<QString, QFont>> fonts{
        {QStringLiteral("display 24 semibold"), OvTheme::displayFont()},
        {QStringLiteral("large title 18 semibold"), OvTheme::largeTitleFont()},
        {QStringLiteral("title 17 semibold"), OvTheme::titleFont()},
        {QStringLiteral("button 14 semibold"), OvTheme::buttonFont()},
        {QStringLiteral("headline 13 semibold"), OvTheme::headlineFont()},
        {QStringLiteral("label 13 medium"), OvTheme::labelFont()},
        {QStringLiteral("body 13"), OvTheme::bodyFont()},
        {QStringLiteral("caption 12"), OvTheme::captionFont()},
        {QStringLiteral("mono 12"), OvTheme::monoFont()},
        {QStringLiteral("mono strong 12"), OvTheme::monoStrongFont()}};
    Row type{QStringLiteral("font tokens"), {}};
    Row type2{QString(), {}};
    // Splits the ten font samples over two rows: indices 0 to 4 go into `type` and 5 to 9 into
    // `type2`, which has no title because it continues the first. The increment belongs to the
    // test, so it must run exactly once per font.
    int index = 0;
    for (const auto &[name, font] : fonts) {
        const QString sample = QStringLiteral("Build and Run 0123");
        const QFontMetrics metrics(font);
        // The image is made to fit the sample in its own font, with four extra pixels so that
        // glyph edges aren't cut.
        QImage image(metrics.horizontalAdvance(sample) + 4, metrics.height() + 4, QImage::Format_ARGB32_Premultiplied);
        image.fill(theme.canvas());
        QPainter painter(&image);
        painter.setFont(font);
        painter.setPen(theme.text());
        painter.drawText(image.rect(), Qt::AlignLeft | Qt::AlignVCenter, sample);
        (index++ < 5 ? type : type2).cells << Cell{name, image};
    }
    // Unlike the samples above, this one goes through render with an unstyled label. It shows the
    // font and colour a label gets by default on the page background.
    Row page{QStringLiteral("page background: a plain label"),
             {render(QStringLiteral("13-px body text in the text colour on canvas"), [] {
                 auto *label = new QLabel(QStringLiteral("Choose an Xcode project or workspace."));
                 label->setTextFormat(Qt::PlainText);
                 return label;
             })}};
    return {swatches, type, type2, page};
}

// The account pane's sections, each state on a real account model whose service is the stand-in.
struct AccountGallery {
    // Declared first and so destroyed last: the models and the icon cache send their requests to
    // this service, and it has to exist until they are gone.
    orvane::services::AccountStandIn standIn{QStringLiteral("p")};
    // Views are given references to these models, so they are kept until the gallery ends. Each is
    // held by pointer, so a reference handed out stays valid when the vector grows and moves its
    // elements.
    std::vector<std::unique_ptr<tavrin::AccountModel>> models;

    // Adds a model whose client talks to the scripted service. `stored` decides the starting
    // state: an empty optional is signed out, an account is signed in. The account store and the
    // preferences live in memory, so a run leaves nothing in the user's own settings and no two
    // cells share state.
    tavrin::AccountModel &model(std::optional<tavrin::StoredAccount> stored)
    {
        tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                                    tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                           tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                    std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
        tavrin::AccountModel::Options options;
        options.device = tavrin::DeviceDescription{QStringLiteral("5F3A91C2-0D4E-4B7A-9C61-2E8F0A7B3D14"), QStringLiteral("Gallery"),
                                                   QStringLiteral("Linux"), QStringLiteral("en")};
        options.appName = QStringLiteral("Orvane");
        // Reports that the address was opened without opening anything, so no browser window can
        // appear during a run.
        options.openBrowser = tavrin::BrowserSession::opener([](const QUrl &) { return true; });
        models.push_back(std::make_unique<tavrin::AccountModel>(std::move(client), std::make_shared<const tavrin::InMemoryAccountStore>(std::move(stored)),
                                                                platform::UserDefaults::inMemory(),
                                                                tavrin::AccountModel::Storage(QStringLiteral("Orvane.Tavrin")), std::move(options)));
        // The reference stays good for as long as the gallery object exists; callers don't own the
        // model.
        return *models.back();
    }
    // A check-in whose answer has the service's two switches.
    void checkIn(tavrin::AccountModel &model, bool accountConfigured, bool diagnosticsEnabled)
    {
        // The two parameters go into the answer unchanged. The rest are fixed values for a release
        // that isn't out of date, so a section's look depends on the two switches alone.
        const nlohmann::json body = {{"service", "tavrin"},         {"project", "p"},       {"productionVersion", "1.0"},
                                     {"minimumVersion", "1.0"},     {"isPrerelease", false}, {"isAppReview", false}, {"accountConfigured", accountConfigured},
                                     {"diagnosticsEnabled", diagnosticsEnabled}, {"session", "none"}};
        // The answer has to be in place before requestCheckIn sends the request that will receive
        // it.
        standIn.script("POST", QStringLiteral("devices/check-in"), {orvane::services::AccountStandIn::status(200, QByteArray::fromStdString(body.dump()))});
        QEventLoop answered;
        // Connected before the request goes out, so a quick answer can't be missed.
        QObject::connect(&model, &tavrin::AccountModel::statusChanged, &answered, &QEventLoop::quit);
        // Bounded only so a broken stand-in cannot hang the gallery.
        QTimer::singleShot(20'000, &answered, &QEventLoop::quit);
        model.requestCheckIn();
        // If the status is there already, the signal has passed and the loop would sit until the
        // 20-second timer ended it. The loop is therefore entered only while there is no status.
        // After a timeout the caller goes on with a model that has none.
        if (!model.status()) answered.exec();
    }
    // The list of other apps on a promotion model of its own; `answer` is the stand-in's answer to the
    // load the view starts when it appears.
    std::vector<std::unique_ptr<PromoModel>> promos;
    // Shared by the views of all sheets, so an icon fetched once is at hand in later variants.
    // galleryAppList fills it.
    AppIconCache icons;
    PromoModel &promo(orvane::services::AccountStandIn::Answer answer)
    {
        tavrin::TavrinClient client(tavrin::TavrinConfiguration{QStringLiteral("p"), standIn.baseURL(), QStringLiteral("orvane-auth")},
                                    tavrin::ClientIdentity(QStringLiteral("com.zembra.Orvane"), QStringLiteral("1.4"), QStringLiteral("140"),
                                                           tavrin::DistributionChannel::direct(), tavrin::ClientPlatform::macos),
                                    std::make_shared<const tavrin::URLSessionTransport>(), [] { return true; });
        // Scripted when the model is made, since the view begins to load as soon as it appears and
        // the answer must be waiting by then. Call this directly before building the view that is
        // to receive the answer.
        standIn.script("GET", QStringLiteral("apps"), {std::move(answer)});
        promos.push_back(std::make_unique<PromoModel>(std::move(client), platform::UserDefaults::inMemory(), QStringLiteral("Orvane.Tavrin.apps"), false));
        return *promos.back();
    }
    // Shuts the models down one by one and runs the event loop until each reports that it has
    // ended, because the shutdown is asynchronous and its steps arrive as events. This needs a
    // live QApplication, so main resets the gallery before it returns.
    ~AccountGallery()
    {
        for (const auto &model : promos) {
            bool done = false;
            // The coroutine takes its data as parameters and captures nothing. Parameters are
            // copied into the coroutine's own frame, while captures would live in the temporary
            // lambda, which is gone once the call first suspends. `done` can be passed by address
            // because the loop below keeps it in scope until it has been set.
            [](PromoModel *each, bool *ended) -> QCoro::Task<> {
                co_await each->shutdown();
                *ended = true;
            }(model.get(), &done);
            while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        for (const auto &model : models) {
            bool done = false;
            [](tavrin::AccountModel *each, bool *ended) -> QCoro::Task<> {
                co_await each->shutdown();
                *ended = true;
            }(model.get(), &done);
            while (!done) QApplication::processEvents(QEventLoop::AllEvents, 5);
        }
    }
};

// Created on first use and shared by all sheets and variants, so a run that names only sheets such
// as "buttons" never starts the service. It must be reset in main: at static destruction the
// application, and with it the event loop the destructor needs, would be gone.
std::unique_ptr<AccountGallery> accountGallery;

AccountGallery &accounts()
{
    if (!accountGallery) accountGallery = std::make_unique<AccountGallery>();
    return *accountGallery;
}

// An account that differs only in its token. A non-empty token gives the signed-in look and an
// empty one the expired session, as accountRows uses it.
tavrin::StoredAccount galleryAccount(const QString &token)
{
    return {QStringLiteral("account-1"), token, QStringLiteral("apple-user-1"), QStringLiteral("ada@example.com"), QStringLiteral("Ada Lovelace")};
}

QList<Row> accountRows()
{
    const QString hint = QStringLiteral("You can continue offline.");
    // Takes a function that yields a model, not a model, and calls it inside the builder. Each
    // cell thus gets a model of its own, set up just before its section is built.
    auto section = [hint](const std::function<tavrin::AccountModel &()> &model) {
        // The function is copied into the builder, as the parameter refers to a temporary made for
        // the call. The gallery itself is captured by reference further down, which holds because
        // it lives until the end of main.
        return [hint, model] {
            auto *widget = new AccountSection(model(), hint);
            widget->setFixedWidth(420);
            return static_cast<QWidget *>(widget);
        };
    };
    AccountGallery &gallery = accounts();
    QList<Row> rows;
    // The three cells differ in what the model knows: nothing yet, a check-in answer with
    // accountConfigured false, and no connection. The last is set by telling the model directly,
    // with no network involved.
    rows << Row{QStringLiteral("signed out"),
                {render(QStringLiteral("online, no status"), section([&gallery]() -> tavrin::AccountModel & { return gallery.model(std::nullopt); })),
                 render(QStringLiteral("Apple sign-in not configured"), section([&gallery]() -> tavrin::AccountModel & {
                            tavrin::AccountModel &model = gallery.model(std::nullopt);
                            gallery.checkIn(model, false, true);
                            return model;
                        })),
                 render(QStringLiteral("offline"), section([&gallery]() -> tavrin::AccountModel & {
                            tavrin::AccountModel &model = gallery.model(std::nullopt);
                            model.connectivityChanged(false);
                            return model;
                        }))}};
    rows << Row{QStringLiteral("with an account"),
                {render(QStringLiteral("signed in"),
                        section([&gallery]() -> tavrin::AccountModel & { return gallery.model(galleryAccount(QStringLiteral("token"))); })),
                 render(QStringLiteral("session expired"), section([&gallery]() -> tavrin::AccountModel & { return gallery.model(galleryAccount(QString())); })),
                 render(QStringLiteral("offline"), section([&gallery]() -> tavrin::AccountModel & {
                            tavrin::AccountModel &model = gallery.model(galleryAccount(QStringLiteral("token")));
                            model.connectivityChanged(false);
                            return model;
                        })),
                 render(QStringLiteral("busy deleting"), section([&gallery]() -> tavrin::AccountModel & {
                            tavrin::AccountModel &model = gallery.model(galleryAccount(QStringLiteral("token")));
                            // A request that is never answered keeps the deletion running, so the
                            // busy state lasts until the picture is taken. It has to be scripted
                            // before deleteAccount sends the request.
                            gallery.standIn.script("DELETE", QStringLiteral("account"), {orvane::services::AccountStandIn::silence()});
                            model.deleteAccount();
                            return model;
                        }))}};
    return rows;
}

QList<Row> supportRows()
{
    AccountGallery &gallery = accounts();
    // Here `prepare` fills in the form while it is being built, before the page is sized and
    // shown, so a result message counts towards the section's height. This differs from render's
    // own callback, which runs after the page is visible.
    auto support = [](const std::function<void(SupportSection *)> &prepare, const std::function<tavrin::AccountModel &()> &model) {
        return [prepare, model] {
            auto *widget = new SupportSection(model(), [] {});
            widget->setExplanation(QStringLiteral("Recent diagnostic logs and this description are sent to the developer."));
            widget->setFixedWidth(420);
            prepare(widget);
            return static_cast<QWidget *>(widget);
        };
    };
    auto plain = [&gallery]() -> tavrin::AccountModel & { return gallery.model(std::nullopt); };
    QList<Row> rows;
    // The cells go through the form's life: empty, filled in with a result, sending, and closed by
    // the service. The last one needs a check-in with diagnosticsEnabled false; the others use a
    // model with no status.
    rows << Row{QStringLiteral("support form"),
                {render(QStringLiteral("empty: Send disabled"), support([](SupportSection *) {}, plain)),
                 render(QStringLiteral("written, with a result message"), support(
                                                                              [](SupportSection *section) {
                                                                                  section->setDescription(QStringLiteral("The console stopped scrolling after the run ended."));
                                                                                  section->setEmail(QStringLiteral("ada@example.com"));
                                                                                  section->setMessage(QStringLiteral("Sent. Reference R-1."));
                                                                              },
                                                                              plain)),
                 render(QStringLiteral("sending"), support(
                                                       [](SupportSection *section) {
                                                           section->setDescription(QStringLiteral("It froze."));
                                                           section->setSending(true);
                                                       },
                                                       plain)),
                 render(QStringLiteral("uploads unavailable"), support([](SupportSection *) {}, [&gallery]() -> tavrin::AccountModel & {
                            tavrin::AccountModel &model = gallery.model(std::nullopt);
                            gallery.checkIn(model, true, false);
                            return model;
                        }))}};
    rows << Row{QStringLiteral("notice"),
                {render(QStringLiteral("a pending notice"), [&gallery] {
                    tavrin::AccountModel &model = gallery.model(std::nullopt);
                    // Set before the section is made, so the section finds the notice when it is
                    // built.
                    model.setNotice(tavrin::AccountModel::Notice{QStringLiteral("Could Not Delete Account"),
                                                                 QStringLiteral("Your sign-in expired. Sign in with Apple again.")});
                    auto *widget = new NoticeSection(model);
                    widget->setFixedWidth(420);
                    return static_cast<QWidget *>(widget);
                })}};
    return rows;
}

// The sections together as a settings page would place them, at the window's two sizes.
QList<Row> accountPageRows()
{
    AccountGallery &gallery = accounts();
    auto page = [&gallery] {
        // Called once for each of the two sizes, so each page has its own model and its own
        // notice.
        tavrin::AccountModel &model = gallery.model(galleryAccount(QStringLiteral("token")));
        model.setNotice(tavrin::AccountModel::Notice{QStringLiteral("Sign In Failed"), QStringLiteral("Apple sign-in could not be completed. Try again.")});
        auto *content = new QWidget;
        auto *columns = new QHBoxLayout(content);
        columns->setSpacing(32);
        auto *left = new QVBoxLayout;
        left->setSpacing(24);
        left->addWidget(new NoticeSection(model));
        left->addWidget(new AccountSection(model, QStringLiteral("You can continue offline.")));
        // Takes up the height left over, which keeps the notice and the account section together
        // at the top of the column.
        left->addStretch(1);
        // Both columns are added with a stretch of 1, so extra width is shared equally when the
        // page grows from 900 to 1400.
        columns->addLayout(left, 1);
        auto *support = new SupportSection(model, [] {});
        support->setExplanation(QStringLiteral("Recent diagnostic logs and this description are sent to the developer."));
        columns->addWidget(support, 1);
        return content;
    };
    return {Row{QStringLiteral("900 × 600"), {render(QStringLiteral("signed in, with a notice"), page, {}, QSize(900, 600))}},
            Row{QStringLiteral("1400 × 900"), {render(QStringLiteral("signed in, with a notice"), page, {}, QSize(1400, 900))}}};
}

// Declared here because aboutRows uses both functions and their bodies stand further down.
void settleUntil(const std::function<bool()> &done);
nlohmann::json galleryAppList(AccountGallery &gallery);

// The settings account page once the account was deleted: the success notice above the signed-out page.
QList<Row> accountDeletedRows()
{
    AccountGallery &gallery = accounts();
    auto page = [&gallery] {
        tavrin::AccountModel &model = gallery.model(std::nullopt);
        // The final `true` marks the notice as a success; the other notices in these sheets leave
        // it out and appear as faults. The model has no stored account, so the signed-out page is
        // what lies below.
        model.setNotice(tavrin::AccountModel::Notice{QStringLiteral("Account Deleted"), QStringLiteral("Your Orvane account has been deleted."), true});
        return static_cast<QWidget *>(new MembershipAccountView(model, false, [] {}));
    };
    return {Row{QStringLiteral("900 × 600"), {render(QStringLiteral("after deletion"), page, {}, QSize(900, 600))}},
            Row{QStringLiteral("1400 × 900"), {render(QStringLiteral("after deletion"), page, {}, QSize(1400, 900))}}};
}

// The confirmation before an account is deleted, as the window shows it.
QList<Row> deletionDialogRows()
{
    AccountGallery &gallery = accounts();
    auto dialog = [&gallery] {
        tavrin::AccountModel &model = gallery.model(galleryAccount(QStringLiteral("token")));
        auto *shown = new AccountDeletionDialog(model);
        // A dialog is a window by default. As a plain widget it sits in the page's layout and is
        // captured together with the page.
        shown->setWindowFlags(Qt::Widget);
        return static_cast<QWidget *>(shown);
    };
    return {Row{QStringLiteral("confirmation"), {render(QStringLiteral("Delete your account?"), dialog)}}};
}

// The About page of a release version: Our Apps below the card, as a local run against the stand-in shows it.
QList<Row> aboutRows()
{
    AccountGallery &gallery = accounts();
    using StandIn = orvane::services::AccountStandIn;
    // The view receives a reference to its AppUpdates, which must therefore outlive the builder.
    // The vector holds pointers, so earlier references stay valid as later variants add more.
    static std::vector<std::unique_ptr<AppUpdates>> updates;
    auto page = [&gallery] {
        tavrin::AccountModel &model = gallery.model(std::nullopt);
        gallery.checkIn(model, true, true);
        // Building the list also fetches the icons and waits for them, so this line can run the
        // event loop for a while on its first call.
        StandIn::Answer answer = StandIn::status(200, QByteArray::fromStdString(galleryAppList(gallery).dump()));
        answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        // No update framework is supplied, so the page is shown for a program that has a bundle
        // identifier but nothing that could install an update.
        updates.push_back(std::make_unique<AppUpdates>([](const platform::Bundle &) -> std::unique_ptr<UpdateFramework> { return nullptr; },
                                                       [] { return platform::Bundle(QStringLiteral("com.zembra.Orvane"), QVariantMap()); }));
        updates.back()->start(false);
        return static_cast<QWidget *>(new MembershipAboutView(*updates.back(), model, &gallery.promo(answer), false, [](const QUrl &) { return false; }));
    };
    // The list of apps arrives through the service after the page is shown. Waiting for it to
    // leave its placeholders keeps the picture from depending on timing. If the page has no such
    // list, the wait ends at settleUntil's limit.
    const auto settled = [](QWidget *content) {
        settleUntil([content] {
            const auto *apps = content->findChild<OurAppsView *>();
            return apps && apps->content() != OurAppsView::Content::placeholders;
        });
    };
    return {Row{QStringLiteral("900 × 600"), {render(QStringLiteral("release version"), page, settled, QSize(900, 600))}},
            Row{QStringLiteral("1400 × 900"), {render(QStringLiteral("release version"), page, settled, QSize(1400, 900))}}};
}

// The Crashes pane's issue list beside the selected issue's detail, at the window's two sizes: a
// Sentry model that asks no service, its list state set as a loaded page would leave it.
QList<Row> crashesRows()
{
    // Both are static because they are made once and reused by later variants, and the panes hold
    // references to the model. Static objects go in reverse order, so the model is destroyed
    // before the folder it works in.
    static QTemporaryDir storage;
    static AppSentry sentry(QUrl::fromLocalFile(storage.path()), SentryServices::remoteMirror(), true);
    const QUuid project = QUuid::fromString(QStringLiteral("{6f1c1a52-5a1e-4d3c-9d7e-2b8f4f0c9a11}"));
    // A fixed moment from which all times below are counted. The list also gets it as its clock,
    // so texts such as an age in minutes are the same in each run.
    const QDateTime now = QDateTime(QDate(2026, 12, 17), QTime(12, 0), QTimeZone::utc());
    const SentryOrganization acme{QStringLiteral("1"), QStringLiteral("acme"), QStringLiteral("Acme"), QUrl(QStringLiteral("https://us.sentry.io")),
                                  QUrl(QStringLiteral("https://acme.sentry.io"))};
    const SentryProjectLink ios{QStringLiteral("42"), acme, SentryProject{QStringLiteral("11"), QStringLiteral("ios-app"), QStringLiteral("iOS"), {}}};
    const SentryProjectLink api{QStringLiteral("42"), acme, SentryProject{QStringLiteral("13"), QStringLiteral("api-server"), QStringLiteral("API"), {}}};
    // Builds an issue from the few values that differ between rows. `minutesAgo` counts back from
    // the fixed moment: 190 is 3 hours 10 minutes, 2880 is two days.
    auto issue = [&](const char *id, const char *shortID, const char *title, const char *culprit, const char *status, std::optional<QString> substatus,
                     qint64 events, qint64 users, qint64 minutesAgo, bool unhandled, std::optional<QString> type, std::optional<QString> value) {
        SentryIssue made;
        made.id = QString::fromLatin1(id);
        made.shortID = QString::fromLatin1(shortID);
        made.title = QString::fromLatin1(title);
        made.culprit = QString::fromLatin1(culprit);
        made.status = QString::fromLatin1(status);
        made.substatus = std::move(substatus);
        made.level = QStringLiteral("fatal");
        made.events = events;
        made.users = users;
        made.lastSeen = now.addSecs(-60 * minutesAgo);
        // Nine days back for each issue, which lies before the oldest last sighting used here:
        // 9000 minutes, or 6 days and 6 hours.
        made.firstSeen = now.addDays(-9);
        made.unhandled = unhandled;
        made.errorType = std::move(type);
        made.errorValue = std::move(value);
        made.permalink = QUrl(QStringLiteral("https://acme.sentry.io/issues/") + made.id + QLatin1Char('/'));
        return made;
    };
    SentryProjectState state;
    state.checked = now;
    // The four entries are chosen to differ: an unhandled escalating issue with four-digit counts,
    // a new one without error type or value, a resolved one from the second project with no users,
    // and an archived one that has an error value but no type.
    state.issues = {
        {issue("7", "IOS-7K", "Fatal error: Index out of range", "CartView.row(at:)", "unresolved", QStringLiteral("escalating"), 1234, 318, 5, true,
               QStringLiteral("EXC_BREAKPOINT"), QStringLiteral("Fatal error: Index out of range")),
         ios},
        {issue("8", "IOS-7M", "EXC_BAD_ACCESS", "ImageCache.decode(_:)", "unresolved", QStringLiteral("new"), 12, 3, 190, false, std::nullopt, std::nullopt), ios},
        {issue("9", "API-2C", "TimeoutError: upstream did not answer", "orders.sync", "resolved", QStringLiteral("regressed"), 1, 0, 2880, false,
               std::nullopt, std::nullopt),
         api},
        {issue("10", "IOS-7P", "NSInvalidArgumentException", "SettingsView.save()", "ignored", QStringLiteral("archived_forever"), 40, 11, 9000, false,
               std::nullopt, QStringLiteral("-[__NSCFString count]: unrecognized selector sent to instance 0x600003a4c2d0")),
         ios},
    };
    // The selected entry is also the one whose detail is shown, so the first issue must stay the
    // one that the event below belongs to.
    state.selection = state.issues.first().id();
    SentryEventDetail event;
    event.eventID = QStringLiteral("4c1e0a6b");
    // Equals the id of the first issue; the pair ties the detail to the selected row.
    event.issueID = QStringLiteral("7");
    event.release = QStringLiteral("2.4.1 (88)");
    event.environment = QStringLiteral("production");
    event.operatingSystem = QStringLiteral("iOS 18.3");
    event.device = QStringLiteral("iPhone16,2");
    SentryException exception{QStringLiteral("EXC_BREAKPOINT"), QStringLiteral("Fatal error: Index out of range"), QStringLiteral("mach"), false, {}};
    auto frame = [](const char *function, std::optional<QString> file, bool inApp) {
        SentryFrame made;
        made.function = QString::fromLatin1(function);
        made.file = std::move(file);
        // A line number makes sense only with a file, so frames without one, such as the bare
        // address, have neither.
        if (made.file) made.line = 42;
        made.inApp = inApp;
        return made;
    };
    // Two frames of the app's own code with files and two from outside it without, one of them a
    // raw address, so both kinds can be compared in the stack.
    exception.frames = {frame("CartView.row(at:)", QStringLiteral("Sources/Cart/CartView.swift"), true),
                        frame("CartView.body.getter", QStringLiteral("Sources/Cart/CartView.swift"), true),
                        frame("0x1a2b3c", std::nullopt, false), frame("SwiftUI.ViewGraph.update()", std::nullopt, false)};
    event.exceptions = {exception};
    event.breadcrumbs = {{now.addSecs(-10), QStringLiteral("navigation"), QStringLiteral("info"), QStringLiteral("Cart opened")},
                         {now.addSecs(-2), QStringLiteral("ui.tap"), QStringLiteral("warning"), QStringLiteral("Remove item tapped twice")},
                         {now.addSecs(-1), QStringLiteral("app.crash"), QStringLiteral("fatal"), std::nullopt}};
    event.missingImages = {QStringLiteral("CartKit")};
    state.detail = event;
    // The model gets the same state that the two panes are handed below. A pane that reads from
    // the model and one that uses its own copy then agree.
    sentry.updateState(project, [&](SentryProjectState &s) { s = state; });

    // The lambda holds copies of the state, the project and the time. `sentry` is static and needs
    // no capture. `width` is the space inside the page, not the page's own width.
    auto page = [project, now, state](int width) {
        auto *split = new QSplitter(Qt::Horizontal);
        split->setChildrenCollapsible(false);
        auto *list = new SentryIssueList(sentry, project, [now] { return now; }, split);
        list->setMinimumWidth(260);
        list->setState(state);
        auto *detail = new SentryIssueDetail(sentry, project, state.issues.first(), nullptr, nullptr, {}, split);
        detail->setState(state);
        // Adding the panes in this order puts the list on the left and the detail on the right.
        split->addWidget(list);
        split->addWidget(detail);
        // The list gets 350 and the detail the rest. The callers pass the page width less two
        // margins of 14: 900 gives 872 and a detail of 522, 1400 gives 1372 and 1022.
        split->setSizes({350, width - 350});
        return static_cast<QWidget *>(split);
    };
    return {Row{QStringLiteral("900 × 600"), {render(QStringLiteral("list and detail"), [page] { return page(872); }, {}, QSize(900, 600))}},
            Row{QStringLiteral("1400 × 900"), {render(QStringLiteral("list and detail"), [page] { return page(1372); }, {}, QSize(1400, 900))}}};
}

QList<Row> qrCodeRows()
{
    // The code is taken by value and copied into the builder, so it is still there when render
    // calls it.
    auto sheet = [](ShownCode code) { return [code] { return static_cast<QWidget *>(new QRCodeSheet(code)); }; };
    // The second address is 20 + 3000 = 3020 characters long, while the largest QR code holds 2953
    // bytes. No code can be made from it, and the sheet has to show its state for that case.
    return {Row{QStringLiteral("QR code sheet"),
                {render(QStringLiteral("TestFlight"), sheet(ShownCode{QStringLiteral("Other App"), tavrin::OurAppDestination::testFlight,
                                                                       QUrl(QStringLiteral("https://testflight.apple.com/join/abc?from=orvane")),
                                                                       QUrl(QStringLiteral("https://testflight.apple.com/join/abc"))})),
                 render(QStringLiteral("too long for a code"), sheet(ShownCode{QStringLiteral("Other App"), tavrin::OurAppDestination::website,
                                                                                QUrl(QStringLiteral("https://example.com/") + QString(3000, QLatin1Char('a'))),
                                                                                QUrl(QStringLiteral("https://example.com/"))}))}}};
}

// Until `done` holds; bounded only so a broken stand-in cannot hang the gallery.
void settleUntil(const std::function<bool()> &done)
{
    // Tests the condition before waiting, so a condition that already holds costs nothing. Each
    // turn handles events for at most about 5 ms and tests again. After 20 seconds it returns
    // without saying so, and the caller carries on with whatever state there is.
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < 20'000) QApplication::processEvents(QEventLoop::AllEvents, 5);
    // The condition may turn true in the middle of handling an event; this lets the layout and
    // repaint that follow from it finish.
    settle();
}

// A made-up app icon: a diagonal gradient with a white glyph.
QByteArray galleryIcon(QColor from, QColor to, const QString &glyph)
{
    QImage image(QSize(256, 256), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(QPointF(0, 0), QPointF(256, 256));
    fill.setColorAt(0, from);
    fill.setColorAt(1, to);
    painter.fillRect(image.rect(), fill);
    painter.setPen(Qt::white);
    painter.setFont(OvTheme::systemFont(120, QFont::Bold));
    painter.drawText(image.rect(), Qt::AlignCenter, glyph);
    // Ended by hand because the painter must be done with the image before the image is read for
    // saving.
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    // The buffer writes into `bytes` and has to be opened first. The result is an encoded PNG,
    // which is what the icon cache receives over HTTP.
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Four of the maker's apps, their icons served by the stand-in and loaded before any card is drawn.
nlohmann::json galleryAppList(AccountGallery &gallery)
{
    // Describes one entry before it becomes JSON. `store` decides whether a store address is
    // added, and a null `bundle` leaves the identifier out of the object altogether.
    struct Made {
        const char *id;
        const char *name;
        const char *description;
        std::vector<std::string> platforms;
        QColor from, to;
        const char *glyph;
        bool store;
        const char *bundle;
    };
    // The order is part of the contract: appCardRows picks entries by index. The platforms and
    // links vary on purpose, and one entry carries this application's own identifier, so lists can
    // mark or treat it differently.
    const Made apps[] = {
        {"lumen", "Lumen", "A calm reading light for long articles, with highlights that sync between your devices.", {"ios", "macos", "ipados"},
         QColor(255, 149, 0), QColor(255, 59, 48), "L", true, nullptr},
        {"tidepool", "Tidepool", "Track tides and swell for the beaches you love.", {"ios", "watchos"}, QColor(90, 200, 250), QColor(0, 122, 255), "T", true,
         nullptr},
        {"orvane", "Orvane", "Build, run and inspect Xcode projects.", {"macos"}, QColor(88, 86, 214), QColor(175, 82, 222), "O", false,
         "com.zembra.Orvane"},
        {"fieldnotes", "Field Notes", "Sketch, annotate and file notes from the field.", {"ipados", "visionos"}, QColor(52, 199, 89), QColor(48, 176, 199),
         "F", false, nullptr},
    };
    nlohmann::json list = nlohmann::json::array();
    const QString base = gallery.standIn.baseURL().toString() + QStringLiteral("/p/v1/icons/");
    for (const Made &made : apps) {
        const QString icon = base + QString::fromLatin1(made.id) + QStringLiteral(".png");
        nlohmann::json app = {{"id", made.id}, {"project", made.id}, {"name", made.name}, {"shortDescription", made.description}, {"platforms", made.platforms},
                              {"iconURL", icon.toStdString()}, {"websiteURL", std::string("https://") + made.id + ".example.com/"}};
        // The current length of the list makes the number differ per app: the first entry ends in
        // id100000 and the second in id100001.
        if (made.store) app["appStoreURL"] = std::string("https://apps.apple.com/app/") + made.id + "/id10000" + std::to_string(list.size());
        // Given to each app but this one, so "orvane" has neither a store nor a test address and
        // is left with its website.
        if (std::string(made.id) != "orvane") app["testflightURL"] = std::string("https://testflight.apple.com/join/") + made.id;
        if (made.bundle) app["bundleID"] = made.bundle;
        list.push_back(app);
        // An icon is fetched once and then found in the shared cache, so later variants and sheets
        // skip both the scripting and the wait.
        if (!gallery.icons.cachedIcon(QUrl(icon))) {
            orvane::services::AccountStandIn::Answer answer = orvane::services::AccountStandIn::status(200, galleryIcon(made.from, made.to, QString::fromLatin1(made.glyph)));
            answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "image/png"));
            // Scripted before the load is started just below, so the request finds its answer.
            gallery.standIn.script("GET", QStringLiteral("icons/") + QString::fromLatin1(made.id) + QStringLiteral(".png"), {answer});
            const QFuture<std::optional<AppIcon>> loading = gallery.icons.icon(QUrl(icon));
            // Waits here so that no card is drawn without its icon. Copies of a QFuture share one
            // state, so the captured copy sees the end of the load. If the time limit passes
            // first, the list goes on without that icon.
            settleUntil([loading] { return loading.isFinished(); });
        }
    }
    // The inner pair becomes a key and its value, giving an object with "apps" holding the array,
    // the form that appCardRows also reads.
    return {{"apps", list}};
}

// The other apps list in its four states, on models whose service is the stand-in.
QList<Row> otherAppsRows()
{
    AccountGallery &gallery = accounts();
    using StandIn = orvane::services::AccountStandIn;
    // Takes a function for the answer, so it is scripted afresh by promo whenever render builds a
    // view, directly before that view starts its load.
    const auto view = [&gallery](std::function<StandIn::Answer()> answer) {
        return [&gallery, answer] {
            auto *list = new OurAppsView(gallery.promo(answer()), QStringLiteral("com.zembra.Orvane"), tavrin::AppPlatform::mac,
                                         [](const QUrl &) { return false; }, gallery.icons);
            return static_cast<QWidget *>(list);
        };
    };
    // Placeholders are shown until the load has ended, whether with apps, with none or with an
    // error, so one condition serves all three outcomes. The cast holds because `view` returns an
    // OurAppsView.
    const auto settled = [](QWidget *content) {
        auto *list = static_cast<OurAppsView *>(content);
        settleUntil([list] { return list->content() != OurAppsView::Content::placeholders; });
    };
    const auto listed = [&gallery] {
        StandIn::Answer answer = StandIn::status(200, QByteArray::fromStdString(galleryAppList(gallery).dump()));
        answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return answer;
    };
    const auto empty = [] {
        StandIn::Answer answer = StandIn::status(200, "{\"apps\": []}");
        answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        return answer;
    };
    // The placeholder cell has no settling step: its request is never answered, so waiting for the
    // content to change would use up the full 20 seconds. The failed cell gets a bare status 500.
    return {Row{QStringLiteral("while the first list comes, empty, unavailable"),
                {render(QStringLiteral("placeholders (pulsing)"), view([] { return StandIn::silence(); }), {}, QSize(700, 560)),
                 render(QStringLiteral("empty list"), view(empty), settled, QSize(520, 400)),
                 render(QStringLiteral("failed load"), view([] { return StandIn::status(500); }), settled, QSize(520, 400))}},
            Row{QStringLiteral("900 × 600"), {render(QStringLiteral("four apps, two columns"), view(listed), settled, QSize(900, 600))}},
            Row{QStringLiteral("1400 × 900"), {render(QStringLiteral("four apps, four columns"), view(listed), settled, QSize(1400, 900))}}};
}

// The list made from a model alone, in a program registered as the application (its own entry marked).
QList<Row> otherAppsViewRows()
{
    AccountGallery &gallery = accounts();
    using StandIn = orvane::services::AccountStandIn;
    const auto view = [&gallery] {
        StandIn::Answer answer = StandIn::status(200, QByteArray::fromStdString(galleryAppList(gallery).dump()));
        answer.headers.append(std::pair<QByteArray, QByteArray>("Content-Type", "application/json"));
        // The view takes its identity from the main bundle, so the bundle is registered just
        // around its construction and then replaced by an empty one. Otherwise sheets rendered
        // later would run as the registered application too. The app list is fetched before this,
        // outside that span.
        platform::Bundle::setMain(platform::Bundle(QStringLiteral("com.zembra.Orvane"), {}));
        auto *other = new OtherAppsView(gallery.promo(answer), [](const QUrl &) { return false; }, gallery.icons);
        platform::Bundle::setMain(platform::Bundle());
        return static_cast<QWidget *>(other);
    };
    const auto settled = [](QWidget *content) {
        // This view wraps the list, so the inner list is asked for its state, not the widget that
        // render passes in.
        OurAppsView *list = static_cast<OtherAppsView *>(content)->list();
        settleUntil([list] { return list->content() != OurAppsView::Content::placeholders; });
    };
    return {Row{QStringLiteral("900 × 600"), {render(QStringLiteral("from the model alone"), view, settled, QSize(900, 600))}},
            Row{QStringLiteral("1400 × 900"), {render(QStringLiteral("from the model alone"), view, settled, QSize(1400, 900))}}};
}

// Single cards: buttons that do not fit one row, the monogram without an icon, a card without buttons.
QList<Row> appCardRows()
{
    AccountGallery &gallery = accounts();
    const nlohmann::json list = galleryAppList(gallery);
    // Holds `list` by reference, which is fine as all cells are rendered before the function
    // returns. Index 0 is the entry with a store address and a test address, and 3 the last one.
    // `at` throws on a wrong index or key instead of giving an empty value.
    const auto app = [&list](int index) { return list.at("apps").at(index).get<tavrin::PromotedApp>(); };
    const auto card = [&gallery](tavrin::PromotedApp shown, int width, bool withIcon) {
        return [&gallery, shown, width, withIcon] {
            // The builder's captures are constant, so a copy is made that can be changed. Without
            // an icon address the card falls back to its monogram, even though the icon is in the
            // cache.
            tavrin::PromotedApp made = shown;
            if (!withIcon) made.iconURL.reset();
            // The buttons come from the same function the application uses to choose an app's
            // links, with the platform set to the Mac and this application's identifier.
            auto *row = new OurAppRow(made, false, tavrin::OurApps::actions(made, tavrin::AppPlatform::mac, QStringLiteral("com.zembra.Orvane")), {},
                                      gallery.icons);
            // As tall as its content at that width, as a grid row of one would make it.
            row->setFixedSize(width, row->heightForWidth(width));
            return static_cast<QWidget *>(row);
        };
    };
    // One app at 420, 300 and 180 wide: the same buttons fit one row, then need the first above
    // the others, then are stacked.
    return {Row{QStringLiteral("buttons by width"),
                {render(QStringLiteral("one row"), card(app(0), 420, true)), render(QStringLiteral("first above"), card(app(0), 300, true)),
                 render(QStringLiteral("stacked"), card(app(0), 180, true))}},
            Row{QStringLiteral("without an icon, and without buttons"),
                {render(QStringLiteral("monogram and tint"), card(app(1), 340, false)), render(QStringLiteral("other app row"), [&gallery, app] {
                     auto *row = new OtherAppRow(app(3), gallery.icons);
                     row->setFixedSize(340, row->heightForWidth(340));
                     return static_cast<QWidget *>(row);
                 })}}};
}

// The sheet that asks for a folder on a controlled machine; its model only answers the host's listings.
std::unique_ptr<QTemporaryDir> browserStorage;
// The model works in the temporary folder, so main resets the model first and the folder after it.
// Both stay alive across variants because the sheets refer to the model.
std::unique_ptr<OrvaneAppModel> browserModel;

QList<Row> hostBrowserRows()
{
    // Made on first use, so a run that doesn't include this sheet creates neither the folder nor
    // the model.
    if (!browserModel) {
        browserStorage = std::make_unique<QTemporaryDir>();
        browserModel = std::make_unique<OrvaneAppModel>(QUrl::fromLocalFile(browserStorage->path()), QMap<QString, QString>{});
    }
    const auto browser = [](RemoteDirectoryPurpose purpose) {
        return [purpose]() -> QWidget * {
            auto *shown = new HostDirectoryBrowser(purpose, *browserModel, {}, {});
            // Makes the sheet an ordinary child widget, so it is laid out on the page and captured
            // with it.
            shown->setWindowFlags(Qt::Widget);
            return shown;
        };
    };
    QList<Cell> purposes;
    for (const RemoteDirectoryPurpose purpose : {RemoteDirectoryPurpose::addProject, RemoteDirectoryPurpose::toolchain,
                                                  RemoteDirectoryPurpose::derivedData, RemoteDirectoryPurpose::connectProject})
        purposes << render(toString(purpose), browser(purpose));
    // The listing is handed to the model after the sheet is visible, as a host's answer would
    // arrive, so the picture also proves that the open sheet takes up a change in the model.
    const Cell listed = render(QStringLiteral("a host folder"), browser(RemoteDirectoryPurpose::addProject), [](QWidget *) {
        const QString folder = QStringLiteral("/home/ada/Projects");
        RemoteDirectoryListing listing{folder, QStringLiteral("/home/ada"), {}, std::nullopt, false};
        // Folders and files are mixed so both kinds of row appear. Each entry's path is the
        // folder, a slash and the name, for example the folder followed by "/Sources".
        for (const auto &[name, isFolder] : {std::pair{QStringLiteral("App.xcodeproj"), true}, std::pair{QStringLiteral("Sources"), true},
                                             std::pair{QStringLiteral("Package.swift"), false}, std::pair{QStringLiteral("README.md"), false}})
            listing.entries.push_back({name, folder + QLatin1Char('/') + name, isFolder});
        browserModel->setRemoteDirectoryListing(listing);
        QCoreApplication::processEvents();
    });
    return {{QStringLiteral("Purposes"), purposes}, {QStringLiteral("With a listing"), {listed}}};
}

// `name` is both the word accepted on the command line and the start of the file name. `rows` is a
// function because the pictures must be taken anew under each appearance; a finished list would
// repeat the first one.
struct Sheet {
    QString name;
    QString title;
    std::function<QList<Row>()> rows;
    bool motion = false; // also rendered with reduce motion
};

// Refuses an image that is null or under 8 pixels on a side, so a sheet that came out empty counts
// as a failure and not as a written file. Otherwise the result is that of saving, which is false
// if the path can't be written.
bool written(const QImage &image, const QString &path)
{
    if (image.isNull() || image.width() < 8 || image.height() < 8) return false;
    return image.save(path, "PNG");
}

} // namespace

// The offscreen platform says what it cannot do (raise, grab the keyboard) at every menu: not news.
void quietPlatformNotes(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    // Matches only the start of the message, so other notes from the platform still get through.
    // They are formatted by Qt first, which keeps a message pattern set in the environment
    // working.
    if (message.startsWith(QLatin1String("This plugin does not support"))) return;
    std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

int main(int argc, char **argv)
{
    // Installed before the application object exists, so that messages from starting the platform
    // plugin pass through it too.
    qInstallMessageHandler(quietPlatformNotes);
    // Must come before QApplication, which reads the variable as it starts. Offscreen is only the
    // default: a platform named in the environment is kept, for instance to watch the windows
    // being drawn.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // Read from Qt and not from argv, because QApplication takes out the options it handles
    // itself. The first entry is the program's name, so the folder is at 1 and sheet names start
    // at 2.
    const QStringList arguments = QApplication::arguments();
    if (arguments.size() < 2) {
        std::fputs("usage: orvane-gallery DIR [SHEET...]\n", stderr);
        return 2;
    }
    const QString folder = arguments[1];
    // Named sheets only, when any are named.
    const QStringList only = arguments.mid(2);
    // Creates parent folders as well and succeeds if the folder is already there, so a second run
    // writes over the earlier pictures.
    if (!QDir().mkpath(folder)) {
        std::fprintf(stderr, "orvane-gallery: cannot create %s\n", qPrintable(folder));
        return 1;
    }

    // Starts light with both options off. It becomes the current appearance before the style is
    // applied, and `write` later changes this one object, so the pointer stays the same
    // throughout.
    Appearance appearance(Appearance::Values{});
    Appearance::setCurrent(&appearance);
    applyDesignStyle(application);

    // The order here is the order of rendering. A sheet marked `true` gets the two reduce-motion
    // variants as well, six files and not four. With 32 sheets, six of them so marked, a full run
    // makes 32 × 4 + 6 × 2 = 140 files.
    const QList<Sheet> sheets{
        {QStringLiteral("theme"), QStringLiteral("Theme"), themeRows},
        {QStringLiteral("buttons"), QStringLiteral("Buttons"), buttonRows, true},
        {QStringLiteral("surfaces"), QStringLiteral("Surfaces and headings"), surfaceRows},
        {QStringLiteral("notices"), QStringLiteral("Notices"), noticeRows},
        {QStringLiteral("empty-states"), QStringLiteral("Empty states"), emptyStateRows},
        {QStringLiteral("field-chrome"), QStringLiteral("Text field frame"), fieldRows},
        {QStringLiteral("badges"), QStringLiteral("Badges and keycaps"), badgeRows},
        {QStringLiteral("marks"), QStringLiteral("Marks and logo"), markRows, true},
        {QStringLiteral("tabs"), QStringLiteral("Tab buttons"), tabRows, true},
        {QStringLiteral("segmented-control"), QStringLiteral("Segmented control"), segmentRows},
        {QStringLiteral("menu-selector"), QStringLiteral("Menu selector"), selectorRows},
        {QStringLiteral("value-field"), QStringLiteral("Value field"), valueFieldRows},
        {QStringLiteral("menu"), QStringLiteral("Pop-up menu"), menuRows},
        {QStringLiteral("combo"), QStringLiteral("Combo box"), comboRows},
        {QStringLiteral("file-dialog"), QStringLiteral("File dialog"), fileDialogRows},
        {QStringLiteral("column-divider"), QStringLiteral("Column divider"), columnDividerRows},
        {QStringLiteral("resize-divider"), QStringLiteral("Resize divider"), resizeDividerRows},
        {QStringLiteral("flow-layout"), QStringLiteral("Flow layout"), flowRows},
        {QStringLiteral("selection-list"), QStringLiteral("Selection list"), selectionListRows},
        {QStringLiteral("symbols"), QStringLiteral("Symbols"), symbolRows},
        {QStringLiteral("account"), QStringLiteral("Account section"), accountRows, true},
        {QStringLiteral("support"), QStringLiteral("Support and notice"), supportRows},
        {QStringLiteral("account-page"), QStringLiteral("Account sections on a page"), accountPageRows},
        {QStringLiteral("account-deleted"), QStringLiteral("Account page after deletion"), accountDeletedRows},
        {QStringLiteral("deletion-dialog"), QStringLiteral("Account deletion confirmation"), deletionDialogRows},
        {QStringLiteral("about"), QStringLiteral("About page with Our Apps"), aboutRows},
        {QStringLiteral("qr-code"), QStringLiteral("QR code sheet"), qrCodeRows},
        {QStringLiteral("other-apps"), QStringLiteral("Our Apps"), otherAppsRows, true},
        {QStringLiteral("other-apps-view"), QStringLiteral("Other apps"), otherAppsViewRows, true},
        {QStringLiteral("app-cards"), QStringLiteral("App cards"), appCardRows},
        {QStringLiteral("crashes"), QStringLiteral("Crashes list and detail"), crashesRows},
        {QStringLiteral("host-folder-browser"), QStringLiteral("Host folder browser"), hostBrowserRows},
    };
    const QList<Variant> variants{
        {QStringLiteral("light"), {false, false, false}},
        {QStringLiteral("light-contrast"), {false, true, false}},
        {QStringLiteral("dark"), {true, false, false}},
        {QStringLiteral("dark-contrast"), {true, true, false}},
    };
    // Reduce motion is rendered without added contrast, once light and once dark, which keeps the
    // extra files to two per sheet.
    const QList<Variant> motionVariants{
        {QStringLiteral("light-reduce-motion"), {false, false, true}},
        {QStringLiteral("dark-reduce-motion"), {true, false, true}},
    };

    int failures = 0, count = 0;
    auto write = [&](const Sheet &sheet, const Variant &variant) {
        // The appearance is changed before anything is built, and the settle lets the change
        // spread. Only then are the theme read and the rows rendered, so the sheet's own
        // background and its cells use one set of colours.
        appearance.set(variant.values);
        settle();
        const OvTheme theme = OvTheme::current();
        const QImage image = composeSheet(sheet.title + QStringLiteral(" · ") + variant.suffix, sheet.rows(), theme);
        // Name and suffix are joined by a hyphen, so the dark buttons sheet becomes
        // buttons-dark.png. The suffix must be unique or one variant would replace another.
        const QString path = QDir(folder).filePath(sheet.name + QLatin1Char('-') + variant.suffix + QStringLiteral(".png"));
        if (written(image, path)) {
            ++count;
        } else {
            // A sheet that can't be written is counted and reported, and the run goes on, so one
            // failure doesn't cost the remaining pictures.
            ++failures;
            std::fprintf(stderr, "orvane-gallery: could not write %s\n", qPrintable(path));
        }
    };
    for (const Sheet &sheet : sheets) {
        // Without names all sheets are made. Names are compared exactly and with case, and the
        // sheets keep the order of the table, whatever the order on the command line.
        if (!only.isEmpty() && !only.contains(sheet.name)) continue;
        for (const Variant &variant : variants) write(sheet, variant);
        if (sheet.motion) {
            for (const Variant &variant : motionVariants) write(sheet, variant);
        }
    }
    // Counts files written, not components: one named sheet without motion adds four.
    std::printf("orvane-gallery: %d sheets in %s\n", count, qPrintable(folder));
    // Done here, while `application` still exists, since shutting the account models down runs its
    // event loop. The browser model goes before its folder for the reason given where they are
    // declared.
    accountGallery.reset();
    browserModel.reset();
    browserStorage.reset();
    // `appearance` is a local of main, so the global pointer to it is cleared before it goes out
    // of scope.
    Appearance::setCurrent(nullptr);
    // The exit status is 1 if any sheet failed, which lets a script notice without reading the
    // messages; 2 is kept for wrong usage.
    return failures == 0 ? 0 : 1;
}
