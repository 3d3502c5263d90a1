#include "ComponentTestSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/OvMenuOption.h"
#include "Orvane/Components/OvValueField.h"

#include <QtGui/QAction>
#include <QtGui/QPainter>
#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QLineEdit>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QToolButton>
#include <QtWidgets/QVBoxLayout>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QMenu>
#include <QtWidgets/QStyleFactory>
#include <QtWidgets/QStyleOption>

#include <cmath>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

const QColor clearColor(Qt::transparent);

// The application runs in the design style for the life of a test, as the real one does.
class ScopedDesignStyle {
public:
    ScopedDesignStyle() : m_previous(QApplication::style()->name()) { QApplication::setStyle(new OvStyle); }
    ~ScopedDesignStyle() { QApplication::setStyle(QStyleFactory::create(m_previous)); }

private:
    QString m_previous;
};

int apart(const QColor &a, const QColor &b)
{
    return std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue());
}

QList<OvMenuOption> deviceOptions()
{
    return {OvMenuOption::headerRow(QStringLiteral("This Computer")), OvMenuOption::item(QStringLiteral("My Mac"), [] {}),
            OvMenuOption::item(QStringLiteral("iPhone 15"), [] {}, true), OvMenuOption::item(QStringLiteral("iPad (unavailable)"), [] {}, false, false),
            OvMenuOption::separatorRow(), OvMenuOption::item(QStringLiteral("Refresh Devices"), [] {})};
}

} // namespace

TEST(OvMenuLook, RowsByStateInEveryAppearance)
{
    for (const OvTheme theme : {OvTheme{false, false}, OvTheme{false, true}, OvTheme{true, false}, OvTheme{true, true}}) {
        SCOPED_TRACE(::testing::Message() << (theme.dark ? "dark" : "light") << (theme.increasedContrast ? " contrast" : ""));
        const QColor dimmed = withOpacity(theme.secondary(), theme.increasedContrast ? 1.0 : 0.75);
        struct Case {
            bool enabled, highlighted, checked;
            QColor text, plate, check, shortcut;
        };
        const Case cases[] = {
            {true, false, false, theme.text(), clearColor, clearColor, theme.secondary()},
            {true, false, true, theme.text(), clearColor, theme.text(), theme.secondary()},
            {true, true, false, theme.onAccent(), theme.accent(), clearColor, theme.onAccent()},
            {true, true, true, theme.onAccent(), theme.accent(), theme.onAccent(), theme.onAccent()},
            // A disabled row is dimmed and never gets the plate, even under the pointer.
            {false, true, false, dimmed, clearColor, clearColor, dimmed},
            {false, false, true, dimmed, clearColor, dimmed, dimmed},
        };
        for (const Case &c : cases) {
            const OvMenuItemLook look = ovMenuItemLook(c.enabled, c.highlighted, c.checked, theme);
            EXPECT_EQ(look.text, c.text) << c.enabled << c.highlighted << c.checked;
            EXPECT_EQ(look.plate, c.plate) << c.enabled << c.highlighted << c.checked;
            EXPECT_EQ(look.check, c.check) << c.enabled << c.highlighted << c.checked;
            EXPECT_EQ(look.shortcut, c.shortcut) << c.enabled << c.highlighted << c.checked;
        }
        const OvMenuLook menu = ovMenuLook(theme);
        EXPECT_EQ(menu.panel, theme.surface());
        EXPECT_EQ(menu.edge, withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.9));
        EXPECT_EQ(menu.separator, withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.7));
        EXPECT_EQ(menu.header, theme.secondary());
        EXPECT_EQ(menu.itemHeight, 24);
        EXPECT_EQ(menu.headerHeight, 24);
    }
}

TEST(OvListRowLook, SelectedRowsByFocusInEveryAppearance)
{
    for (const OvTheme theme : {OvTheme{false, false}, OvTheme{false, true}, OvTheme{true, false}, OvTheme{true, true}}) {
        struct Case {
            bool selected, focused, enabled;
            QColor plate, outline, text;
        };
        const Case cases[] = {
            {false, false, true, clearColor, clearColor, theme.text()},
            {false, true, true, clearColor, clearColor, theme.text()},
            {true, false, true, theme.raised(), withOpacity(theme.accent(), 0.55), theme.text()},
            {true, true, true, theme.raised(), theme.accent(), theme.text()},
            {true, false, false, theme.raised(), withOpacity(theme.accent(), 0.55), theme.secondary()},
        };
        for (const Case &c : cases) {
            const OvListRowLook look = ovListRowLook(c.selected, c.focused, c.enabled, theme);
            EXPECT_EQ(look.plate, c.plate) << theme.dark << c.selected << c.focused << c.enabled;
            EXPECT_EQ(look.outline, c.outline) << theme.dark << c.selected << c.focused << c.enabled;
            EXPECT_EQ(look.text, c.text) << theme.dark << c.selected << c.focused << c.enabled;
            EXPECT_EQ(look.minimumHeight, 32);
            EXPECT_EQ(look.sideInset, 6);
        }
    }
    const OvTheme light{false, false};
    EXPECT_EQ(ovFieldLook(true, true, light).stroke, light.accent());
    EXPECT_EQ(ovFieldLook(true, true, light).strokeWidth, 2);
    EXPECT_EQ(ovFieldLook(true, false, light).stroke, light.border());
    EXPECT_EQ(ovFieldLook(false, false, light).text, light.secondary());
}

TEST(OvStyle, AMenuShowsItsHeaderAsARowAPlainCheckAndAPlateOnlyUnderAnEnabledRow)
{
    ScopedAppearance appearance({false, false, true});
    ScopedDesignStyle style;
    const OvTheme theme = OvTheme::current();
    const OvMenuLook look = ovMenuLook(theme);
    auto host = showOnPage(new QWidget, QSize(300, 80));
    QMenu *menu = presentMenu(deviceOptions(), host.get(), false);
    ASSERT_NE(menu, nullptr);
    QCoreApplication::processEvents();
    ASSERT_TRUE(menu->isVisible());
    const QList<QAction *> actions = menu->actions();
    ASSERT_EQ(actions.size(), 6);

    // The header is a row of its own below the top edge, as tall as a row, not a title on a line.
    const QRect header = menu->actionGeometry(actions[0]);
    EXPECT_EQ(header.height(), look.headerHeight);
    EXPECT_GE(header.top(), look.verticalPadding);
    EXPECT_EQ(menu->actionGeometry(actions[1]).height(), look.itemHeight);
    EXPECT_EQ(menu->actionGeometry(actions[4]).height(), look.separatorHeight);
    QImage image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    // Nothing is drawn across the header row outside its text: the panel shows at its ends.
    for (int x : {look.plateInset, header.width() - look.plateInset - 1})
        EXPECT_EQ(QColor(image.pixel(x, header.center().y())), look.panel) << x;

    // The chosen row's check is a mark without a box: the corners of the check area are panel, its
    // middle is ink.
    const QRect chosen = menu->actionGeometry(actions[2]);
    const QRect check(look.plateInset + 4, chosen.center().y() - 6, 13, 13);
    for (const QPoint corner : {check.topLeft(), check.topRight(), check.bottomLeft(), check.bottomRight()})
        EXPECT_EQ(QColor(image.pixel(corner)), look.panel) << corner.x() << "," << corner.y();
    int ink = 0;
    for (int y = check.top(); y <= check.bottom(); ++y)
        for (int x = check.left(); x <= check.right(); ++x) ink = std::max(ink, apart(QColor(image.pixel(x, y)), look.panel));
    EXPECT_GE(ink, 200);

    // The pointer on an enabled row puts it on the accent plate, inset from the panel's sides.
    const QRect first = menu->actionGeometry(actions[1]);
    QTest::mouseMove(menu, first.center());
    QCoreApplication::processEvents();
    ASSERT_EQ(menu->activeAction(), actions[1]);
    image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_TRUE(near(QColor(image.pixel(look.plateInset + 8, first.center().y())), theme.accent()));
    EXPECT_EQ(QColor(image.pixel(2, first.center().y())), look.panel);

    // On the disabled row it gets no plate.
    const QRect disabled = menu->actionGeometry(actions[3]);
    QTest::mouseMove(menu, disabled.center());
    QCoreApplication::processEvents();
    image = menu->grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(QColor(image.pixel(look.plateInset + 8, disabled.center().y())), look.panel);
    menu->close();
}

TEST(OvStyle, AComboBoxIsAValueFieldWhosePopUpIsAMenu)
{
    for (const bool dark : {false, true}) {
        ScopedAppearance appearance({dark, false, true});
        ScopedDesignStyle style;
        const OvTheme theme = OvTheme::current();
        auto *combo = new QComboBox;
        combo->addItems({QStringLiteral("Sample"), QStringLiteral("Sample (Release)"), QStringLiteral("UI Tests")});
        combo->setCurrentIndex(1);
        auto page = showOnPage(combo, QSize(260, 60));
        EXPECT_GE(combo->height(), 32);
        const QImage face = drawn(combo);
        const int middle = face.height() / 2;
        const OvValueFieldLook field = ovValueFieldLook(false, true, false, false, theme);
        // Canvas inside, the field's border at its edge.
        EXPECT_EQ(QColor(face.pixel(4, middle)), field.fill);
        EXPECT_TRUE(near(QColor(face.pixel(0, middle)), over(field.stroke, field.fill), 2));

        // A click opens a menu: rows of the menu's height, the current one checked.
        QTest::mouseClick(combo, Qt::LeftButton, {}, combo->rect().center());
        QCoreApplication::processEvents();
        QWidget *popup = QApplication::activePopupWidget();
        ASSERT_NE(popup, nullptr);
        auto *list = popup->findChild<QListView *>();
        ASSERT_NE(list, nullptr);
        const OvMenuLook menu = ovMenuLook(theme);
        EXPECT_EQ(list->visualRect(list->model()->index(0, 0)).height(), menu.itemHeight);
        const QImage shown = popup->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QRect current = list->visualRect(list->model()->index(1, 0)).translated(list->viewport()->mapTo(popup, QPoint(0, 0)));
        // The current row sits under the pointer: on the plate, with its check mark in the menu's place.
        int ink = 0;
        for (int x = current.left() + menu.plateInset + 4; x < current.left() + menu.plateInset + 17; ++x)
            ink = std::max(ink, apart(QColor(shown.pixel(x, current.center().y())), theme.accent()));
        EXPECT_GE(ink, 150) << "no check on the current row";
        // No row reaches the panel's sides.
        EXPECT_EQ(QColor(shown.pixel(current.left() + 1, current.center().y())), menu.panel);
        popup->close();
    }
}

TEST(OvStyle, AMultiLineBoxMarkedAsAFieldIsDrawnAsTheLineFieldsAre)
{
    for (const bool dark : {false, true}) {
        ScopedAppearance appearance({dark, false, true});
        ScopedDesignStyle style;
        auto *pair = new QWidget;
        auto *column = new QVBoxLayout(pair);
        auto *line = new QLineEdit(pair);
        auto *box = new QPlainTextEdit(pair);
        box->setProperty(OvStyle::fieldFrameProperty, true);
        box->viewport()->setAutoFillBackground(false);
        column->addWidget(line);
        column->addWidget(box);
        auto page = showOnPage(pair, QSize(300, 200));
        // Neither holds the focus, so both show the resting edge.
        if (QWidget *focused = QApplication::focusWidget()) focused->clearFocus();
        QCoreApplication::processEvents();
        const QImage lineFace = drawn(line);
        const QImage boxFace = drawn(box);
        // The same fill inside, the same edge at the side, and the same rounded corner.
        EXPECT_EQ(QColor(boxFace.pixel(6, boxFace.height() / 2)), QColor(lineFace.pixel(6, lineFace.height() / 2))) << "dark " << dark;
        EXPECT_EQ(QColor(boxFace.pixel(0, boxFace.height() / 2)), QColor(lineFace.pixel(0, lineFace.height() / 2))) << "dark " << dark;
        EXPECT_EQ(QColor(boxFace.pixel(0, 0)), QColor(lineFace.pixel(0, 0))) << "dark " << dark;
    }
}

TEST(OvStyle, ListRowsAreInsetPlatesThatShowKeyboardFocus)
{
    ScopedAppearance appearance({false, false, true});
    ScopedDesignStyle style;
    const OvTheme theme = OvTheme::current();
    auto *row = new QWidget;
    auto *layout = new QHBoxLayout(row);
    auto *list = new QListView;
    auto *other = new QListView;
    for (QListView *view : {list, other}) {
        auto *items = new QStandardItemModel(view);
        for (const QString &title : {QStringLiteral("Orvane"), QStringLiteral("Fixture App"), QStringLiteral("Weather & Tides")})
            items->appendRow(new QStandardItem(title));
        view->setModel(items);
        view->setCurrentIndex(items->index(0, 0));
        view->setFixedSize(220, 140);
        layout->addWidget(view);
    }
    auto page = showOnPage(row);
    const OvListRowLook look = ovListRowLook(true, false, true, theme);
    const QRect first = list->visualRect(list->model()->index(0, 0));
    EXPECT_GE(first.height(), look.minimumHeight);

    // Focus by keyboard into the first list; the other keeps its selection without focus.
    other->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(other, Qt::Key_Backtab);
    ASSERT_TRUE(list->hasFocus());
    const auto plateAt = [&](QListView *view, int x) {
        const QImage image = view->viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32);
        return QColor(image.pixel(x, view->visualRect(view->model()->index(0, 0)).center().y()));
    };
    // Inset from the sides: the list's own fill beside the plate, the raised plate inside it.
    const QColor base = plateAt(list, 1);
    EXPECT_EQ(plateAt(list, look.sideInset + 6), theme.raised());
    EXPECT_NE(base, theme.raised());
    EXPECT_EQ(plateAt(other, look.sideInset + 6), theme.raised());
    // The outline: full accent with focus, fainter without.
    const QColor focused = plateAt(list, look.sideInset), unfocused = plateAt(other, look.sideInset);
    EXPECT_TRUE(near(focused, theme.accent(), 8)) << focused.name().toStdString();
    EXPECT_GE(apart(focused, unfocused), 30) << focused.name().toStdString() << " " << unfocused.name().toStdString();

    // A click on another row moves the plate there.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(2, 0)).center());
    EXPECT_EQ(list->currentIndex().row(), 2);
}

TEST(OvStyle, ColumnTitlesLineUpWithTheRowsTextOnAFlatHeader)
{
    ScopedDesignStyle style;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ScopedAppearance appearance({dark, false, true});
        const OvTheme theme = OvTheme::current();
        auto *view = new QTreeView;
        view->setPalette(ovPalette(theme)); // as the application's palette follows the appearance
        auto *items = new QStandardItemModel(0, 2, view);
        items->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Kind")});
        items->appendRow({new QStandardItem(QStringLiteral("Sources")), new QStandardItem(QStringLiteral("Folder"))});
        items->appendRow({new QStandardItem(QStringLiteral("README.md")), new QStandardItem(QStringLiteral("Document"))});
        view->setModel(items);
        view->setRootIsDecorated(false);
        view->header()->setStretchLastSection(false);
        view->header()->resizeSection(0, 140);
        view->header()->resizeSection(1, 100);
        view->setFixedSize(400, 160);
        auto page = showOnPage(view);

        // As drawn on the page: the rows' fill comes from the view behind its viewport.
        const QImage shown = drawn(view);
        const QPoint headerAt = view->header()->mapTo(view, QPoint(0, 0)), rowsAt = view->viewport()->mapTo(view, QPoint(0, 0));
        // The first x, from `from`, where ink differs from the fill at `from`.
        const auto firstInk = [](const QImage &image, int from, int to, int top, int bottom) {
            const QColor fill(image.pixel(from, top));
            for (int x = from; x < to; ++x)
                for (int y = top; y <= bottom; ++y)
                    if (apart(QColor(image.pixel(x, y)), fill) > 150) return x;
            return -1;
        };
        const QRect row = view->visualRect(items->index(0, 0));
        for (int column : {0, 1}) {
            SCOPED_TRACE(column);
            const int left = headerAt.x() + view->header()->sectionViewportPosition(column);
            const int title = firstInk(shown, left + 2, left + 100, headerAt.y() + 2, headerAt.y() + view->header()->height() - 3);
            const int text = firstInk(shown, left + 2, left + 100, rowsAt.y() + row.top() + 2, rowsAt.y() + row.bottom() - 2);
            ASSERT_GE(title, 0);
            ASSERT_GE(text, 0);
            EXPECT_LE(std::abs(title - text), 2) << title << " " << text;
        }
        // Past the last column the header keeps its flat fill.
        EXPECT_EQ(QColor(shown.pixel(headerAt.x() + view->header()->width() - 20, headerAt.y() + view->header()->height() / 2)), theme.surface());
    }
}

namespace {

// WCAG contrast of two opaque colours.
double contrast(const QColor &a, const QColor &b)
{
    const auto luminance = [](const QColor &c) {
        const auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    const double x = luminance(a), y = luminance(b);
    return (std::max(x, y) + 0.05) / (std::min(x, y) + 0.05);
}

} // namespace

// An unchecked box's edge, and a checked box's fill, stand out from the pane at least 3:1 in either
// appearance (the base style's edge on a dark pane is about 1.1:1).
TEST(OvStyleCheckBox, TheBoxStandsOutFromThePaneInEveryAppearance)
{
    ScopedDesignStyle style;
    for (const bool dark : {false, true}) {
        for (const bool checked : {false, true}) {
            SCOPED_TRACE(::testing::Message() << (dark ? "dark" : "light") << (checked ? " checked" : " unchecked"));
            ScopedAppearance appearance({dark, false, true});
            const OvTheme theme = OvTheme::current();
            QWidget pane;
            // The application's palette, as the design style is applied with it.
            QPalette palette = ovPalette(theme);
            palette.setColor(QPalette::Window, theme.canvas());
            pane.setPalette(palette);
            pane.setAutoFillBackground(true);
            pane.resize(160, 40);
            QCheckBox box(QStringLiteral("Completed"), &pane);
            box.setChecked(checked);
            box.move(10, 10);
            box.adjustSize();
            pane.show();
            QStyleOptionButton option;
            option.initFrom(&box);
            const QRect indicator = box.style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, &box).translated(box.pos());
            const QImage image = pane.grab().toImage();
            const double ratio = image.devicePixelRatio();
            double best = 0;
            for (int y = int(indicator.top() * ratio); y <= int(indicator.bottom() * ratio); ++y)
                for (int x = int(indicator.left() * ratio); x <= int(indicator.right() * ratio); ++x)
                    best = std::max(best, contrast(image.pixelColor(x, y), theme.canvas()));
            EXPECT_GE(best, 3.0);
        }
    }
}

// A checked box's tick stands out from its fill at least 3:1 in either appearance (white on the dark
// appearance's bright accent is about 1.7:1).
TEST(OvStyleCheckBox, TheTickStandsOutFromTheFillInEveryAppearance)
{
    ScopedDesignStyle style;
    for (const bool dark : {false, true}) {
        SCOPED_TRACE(dark ? "dark" : "light");
        ScopedAppearance appearance({dark, false, true});
        const OvTheme theme = OvTheme::current();
        QImage image(QSize(16, 16), QImage::Format_ARGB32);
        image.fill(theme.canvas());
        QStyleOptionButton option;
        option.rect = image.rect();
        option.state = QStyle::State_Enabled | QStyle::State_On;
        {
            QPainter painter(&image);
            QApplication::style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, &painter);
        }
        // Inside the fill only: its rounded corners show the pane.
        double best = 0;
        for (int y = 3; y < image.height() - 3; ++y)
            for (int x = 3; x < image.width() - 3; ++x)
                best = std::max(best, contrast(image.pixelColor(x, y), theme.accent()));
        EXPECT_GE(best, 3.0);
    }
}

TEST(OvStyleToolButton, APullDownsChevronFollowsItsTitleAndRestsOnTheBaseline)
{
    ScopedAppearance appearance({false, false, true});
    ScopedDesignStyle style;
    struct Case {
        QString title;
        QFont font;
        int extraWidth;
    };
    // Titles without descenders, so the lowest ink of the title is its baseline.
    // A layout may give the button more than it asks for: the chevron still follows the title.
    const Case cases[] = {{QStringLiteral("Archive"), OvTheme::bodyFont(), 0},
                          {QStringLiteral("Send to Terminal"), OvTheme::bodyFont(), 0},
                          {QStringLiteral("Send to Terminal"), OvTheme::bodyFont(), 40},
                          {QStringLiteral("Reset"), OvTheme::systemFont(13, QFont::Medium), 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title.toStdString());
        auto *button = new QToolButton;
        button->setText(c.title);
        button->setAutoRaise(true);
        button->setPopupMode(QToolButton::InstantPopup);
        button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
        button->setFont(c.font);
        button->setMenu(new QMenu(button));
        button->setFixedWidth(button->sizeHint().width() + c.extraWidth);
        auto host = showOnPage(button, QSize(320, 80));
        QCoreApplication::processEvents();
        const QImage image = button->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const QColor background(image.pixel(image.width() / 2, 2));
        const auto inked = [&](int x, int y) { return apart(QColor(image.pixel(x, y)), background) > 120; };

        // Columns with ink, split where two blank columns or more part them.
        QList<QPair<int, int>> runs;
        int blank = 2;
        for (int x = 0; x < image.width(); ++x) {
            bool any = false;
            for (int y = 0; y < image.height() && !any; ++y) any = inked(x, y);
            if (!any) {
                ++blank;
                continue;
            }
            if (blank >= 2 || runs.isEmpty()) runs.append({x, x});
            else runs.last().second = x;
            blank = 0;
        }
        ASSERT_GE(runs.size(), 2);
        const QPair<int, int> chevron = runs.last();
        const auto rowsOf = [&](int from, int to) {
            int top = image.height(), bottom = -1;
            for (int x = from; x <= to; ++x)
                for (int y = 0; y < image.height(); ++y)
                    if (inked(x, y)) {
                        top = std::min(top, y);
                        bottom = std::max(bottom, y);
                    }
            return QPair<int, int>(top, bottom);
        };
        const QPair<int, int> title = rowsOf(runs.first().first, runs[runs.size() - 2].second);
        const QPair<int, int> mark = rowsOf(chevron.first, chevron.second);

        // A chevron of its own after the title, inside the button, not tucked into its corner.
        EXPECT_GE(chevron.second - chevron.first + 1, 5);
        EXPECT_LE(chevron.second - chevron.first + 1, 10);
        EXPECT_LT(chevron.second, image.width() - 1);
        EXPECT_LE(chevron.first - runs[runs.size() - 2].second - 1, 6);
        // Its point rests on the title's baseline and it rises no higher than the lower half of the title.
        EXPECT_LE(std::abs(mark.second - title.second), 1) << "title rows " << title.first << "-" << title.second << ", chevron rows "
                                                           << mark.first << "-" << mark.second;
        EXPECT_GE(mark.first, (title.first + title.second) / 2 - 1);
    }
}
