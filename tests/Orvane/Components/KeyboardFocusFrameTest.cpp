// The ring a window draws for its lists and scrolling areas: shown for keyboard focus only, over the
// focused area and clipped to what of it can be seen, never for a field that rings itself.
#include "ComponentTestSupport.h"

#include "Orvane/Components/DesignStyle.h"
#include "Orvane/Components/KeyboardFocusFrame.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QListView>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QScrollArea>
#include <gtest/gtest.h>

namespace keyboard_focus_frame_test {

using namespace orvane;

void settleFrame()
{
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

struct FrameWindow {
    FrameWindow()
    {
        window.resize(400, 300);
        auto *layout = new QVBoxLayout(&window);
        layout->addWidget(button = new QPushButton(QStringLiteral("Before"), &window));
        // A list inside a scrolling page that shows only its top part.
        scroll = new QScrollArea(&window);
        scroll->setFixedHeight(120);
        scroll->setFocusPolicy(Qt::NoFocus);
        auto *page = new QWidget;
        auto *column = new QVBoxLayout(page);
        list = new QListView(page);
        list->setFixedHeight(200);
        auto *rows = new QStandardItemModel(list);
        for (const char *row : {"one", "two", "three"}) rows->appendRow(new QStandardItem(QString::fromLatin1(row)));
        list->setModel(rows);
        column->addWidget(list);
        scroll->setWidget(page);
        scroll->setWidgetResizable(true);
        layout->addWidget(scroll);
        field = new QPlainTextEdit(&window);
        field->setProperty(OvStyle::fieldFrameProperty, true);
        layout->addWidget(field);
        frame = new KeyboardFocusFrame(&window);
        window.show();
        QApplication::setActiveWindow(&window);
        settleFrame();
    }

    QWidget window;
    QPushButton *button;
    QScrollArea *scroll;
    QListView *list;
    QPlainTextEdit *field;
    KeyboardFocusFrame *frame;
};

TEST(KeyboardFocusFrameTest, RingsAListFocusedByKeysClippedToWhatShowsAndNothingForAClickOrAField)
{
    orvane::testing::ScopedAppearance appearance;
    FrameWindow shown;
    QWidget *ring = shown.frame->ring();
    ASSERT_NE(ring, nullptr);

    const QRect listArea(shown.list->mapTo(&shown.window, QPoint(0, 0)), shown.list->size());
    const QImage before = shown.window.grab(listArea).toImage();
    shown.button->setFocus(Qt::TabFocusReason);
    QTest::keyClick(shown.button, Qt::Key_Tab);
    settleFrame();
    ASSERT_EQ(QApplication::focusWidget(), shown.list);
    EXPECT_EQ(shown.frame->framed(), shown.list);
    ASSERT_TRUE(ring->isVisible());
    // Over the list, cut where the scrolling page ends.
    const QRect page(shown.scroll->viewport()->mapTo(&shown.window, QPoint(0, 0)), shown.scroll->viewport()->size());
    EXPECT_EQ(ring->geometry(), listArea & page);
    EXPECT_NE(shown.window.grab(listArea).toImage(), before);

    // Focus that leaves takes the ring; a click gives the list focus without one.
    shown.button->setFocus(Qt::TabFocusReason);
    settleFrame();
    EXPECT_FALSE(ring->isVisible());
    QTest::mouseClick(shown.list->viewport(), Qt::LeftButton, {}, QPoint(5, 5));
    settleFrame();
    ASSERT_EQ(QApplication::focusWidget(), shown.list);
    EXPECT_FALSE(ring->isVisible());

    // A text box framed as a field draws its own ring.
    shown.field->setFocus(Qt::TabFocusReason);
    settleFrame();
    EXPECT_FALSE(ring->isVisible());
    EXPECT_FALSE(KeyboardFocusFrame::drawsFocusFor(shown.field));
    EXPECT_TRUE(KeyboardFocusFrame::drawsFocusFor(shown.scroll));

    // Scrolled, the ring follows the list.
    shown.list->setFocus(Qt::TabFocusReason);
    settleFrame();
    ASSERT_TRUE(ring->isVisible());
    shown.scroll->verticalScrollBar()->setValue(shown.scroll->verticalScrollBar()->maximum());
    settleFrame();
    const QRect moved(shown.list->mapTo(&shown.window, QPoint(0, 0)), shown.list->size());
    EXPECT_NE(moved, listArea);
    EXPECT_EQ(ring->geometry(), moved & page);
}

} // namespace keyboard_focus_frame_test
