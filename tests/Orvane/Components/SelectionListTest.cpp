/*
 * Drives a ModelSelectionList from both ends, the owner's state and the user's pointer, and checks
 * who is told about a change. Owner plays the code that holds the chosen value: its callback
 * records what the list reports, then stores it and hands it back unless ignore is set. The tests
 * then compare three things that can drift apart: the owner's selection, the highlighted row and
 * the recorded calls.
 */
#include "ComponentTestSupport.h"

#include "Orvane/Components/ModelSelectionList.h"

#include <QtGui/QStandardItemModel>
#include <QtTest/QTest>
#include <gtest/gtest.h>

using namespace orvane;
using namespace orvane::testing;

namespace {

struct Owner {
    QVariant selection;
    QList<QVariant> calls;
    bool ignore = false;
    ModelSelectionList *list = nullptr;
    std::unique_ptr<QWidget> page;

    explicit Owner(const QVariant &initial) : selection(initial)
    {
        // The callback reads list when it runs, and list is still null until the constructor
        // returns, so nothing may be reported during construction.
        list = new ModelSelectionList(initial, [this](const QVariant &value) {
            calls << value;
            if (ignore) return;
            selection = value;
            list->setSelection(value); // the owner's new state flows back
        });
        auto *rows = new QStandardItemModel(list);
        for (const QString &id : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("three")}) {
            auto *item = new QStandardItem(id.toUpper());
            item->setData(id, ModelSelectionList::valueRole);
            rows->appendRow(item);
        }
        // The rows arrive after the initial value, so a highlight on "two" shows that the list
        // applies its value to a model set later.
        list->setModel(rows);
        page = showOnPage(list, QSize(240, 200));
    }

    // Reads the row from the selection model, not from shown(), so the two can be compared. No
    // selected row gives an invalid QVariant.
    QVariant highlighted() const
    {
        const QModelIndexList picked = list->selectionModel()->selectedIndexes();
        return picked.isEmpty() ? QVariant() : picked.first().data(ModelSelectionList::valueRole);
    }

    void click(int row)
    {
        const QRect rect = list->visualRect(list->model()->index(row, 0));
        Pointer pointer(list);
        pointer.moveTo(list->viewport(), rect.center());
        pointer.press(list->viewport(), rect.center());
        pointer.release(list->viewport(), rect.center());
    }
};

} // namespace

TEST(ModelSelectionList, OutsideChangesMoveTheHighlightWithoutCallingSelect)
{
    ScopedAppearance appearance;
    Owner owner(QStringLiteral("two"));
    EXPECT_EQ(owner.highlighted(), QVariant(QStringLiteral("two")));
    owner.list->setSelection(QStringLiteral("three"));
    EXPECT_EQ(owner.highlighted(), QVariant(QStringLiteral("three")));
    owner.list->setSelection(QVariant());
    EXPECT_FALSE(owner.highlighted().isValid());
    // No row carries this value, and that must not count as a user change either.
    owner.list->setSelection(QStringLiteral("missing"));
    EXPECT_TRUE(owner.calls.isEmpty());
}

TEST(ModelSelectionList, AClickCallsSelectOnce)
{
    ScopedAppearance appearance;
    Owner owner(QStringLiteral("one"));
    owner.click(2);
    // The callback calls setSelection("three") while the click is still being handled; one entry
    // shows this does not report again.
    EXPECT_EQ(owner.calls, QList<QVariant>{QVariant(QStringLiteral("three"))});
    EXPECT_EQ(owner.selection, QVariant(QStringLiteral("three")));
    EXPECT_EQ(owner.highlighted(), QVariant(QStringLiteral("three")));
    owner.click(2); // the row already chosen: nothing new
    EXPECT_EQ(owner.calls.size(), 1);
}

TEST(ModelSelectionList, AnIgnoredCallKeepsTheUsersRow)
{
    ScopedAppearance appearance;
    Owner owner(QStringLiteral("one"));
    // The callback now returns before storing, so selection stays "one" while the list moves to
    // "two".
    owner.ignore = true;
    owner.click(1);
    EXPECT_EQ(owner.calls, QList<QVariant>{QVariant(QStringLiteral("two"))});
    EXPECT_EQ(owner.selection, QVariant(QStringLiteral("one")));
    EXPECT_EQ(owner.highlighted(), QVariant(QStringLiteral("two")));
    EXPECT_EQ(owner.list->shown(), QVariant(QStringLiteral("two")));
    // Setting what is already shown changes nothing.
    owner.list->setSelection(QStringLiteral("two"));
    EXPECT_EQ(owner.calls.size(), 1);
}

TEST(ModelSelectionList, ClearingTheRowReportsNoSelection)
{
    ScopedAppearance appearance;
    Owner owner(QStringLiteral("one"));
    owner.list->selectionModel()->clearSelection(); // as the user's deselection does
    EXPECT_EQ(owner.calls.size(), 1);
    EXPECT_FALSE(owner.calls.first().isValid());
    EXPECT_TRUE(ModelSelectionList::sameValue(QVariant(), QVariant()));
    // No selection is an invalid QVariant and must stay distinct from a row whose value is 0.
    EXPECT_FALSE(ModelSelectionList::sameValue(QVariant(), QVariant(0)));
}
