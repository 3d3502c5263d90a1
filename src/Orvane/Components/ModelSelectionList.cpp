/*
 * Keeps two values apart: what the owner holds and what the list highlights. Owner changes go
 * through setSelection() to showShown(), which moves the highlight under a flag; user changes come
 * back from the selection model to userChangedSelection(), which ignores them while that flag is
 * set. Rows are found by value, not by position, so the highlight can be restored after the model
 * changes.
 */
#include "Orvane/Components/ModelSelectionList.h"

#include <QtCore/QItemSelectionModel>
#include <QtGui/QMouseEvent>

namespace orvane {

ModelSelectionList::ModelSelectionList(const QVariant &selection, std::function<void(const QVariant &)> select,
                                       QWidget *parent)
    : QListView(parent), m_selection(selection), m_shown(selection), m_select(std::move(select))
{
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
}

bool ModelSelectionList::sameValue(const QVariant &a, const QVariant &b)
{
    if (!a.isValid() || !b.isValid()) return a.isValid() == b.isValid();
    return a == b;
}

void ModelSelectionList::setModel(QAbstractItemModel *model)
{
    QListView::setModel(model);
    if (model) {
        // A reset drops the highlight without a selectionChanged, so m_shown survives it and the
        // row is looked up again.
        const auto reshow = [this] { showShown(); };
        connect(model, &QAbstractItemModel::modelReset, this, reshow);
        connect(model, &QAbstractItemModel::layoutChanged, this, reshow);
        connect(model, &QAbstractItemModel::rowsInserted, this, reshow);
        connect(model, &QAbstractItemModel::rowsRemoved, this, reshow);
    }
    // Connected after the base call, which gives the view a new selection model.
    if (QItemSelectionModel *selections = selectionModel()) {
        connect(selections, &QItemSelectionModel::selectionChanged, this, &ModelSelectionList::userChangedSelection);
    }
    showShown();
}

void ModelSelectionList::setSelection(const QVariant &selection)
{
    if (sameValue(selection, m_selection)) return;
    m_selection = selection;
    // After a user's pick the owner usually passes the same value back; the highlight is already
    // there, so only m_selection catches up.
    if (sameValue(m_shown, selection)) return;
    m_shown = selection;
    showShown();
}

QModelIndex ModelSelectionList::indexOf(const QVariant &value) const
{
    QAbstractItemModel *rows = model();
    // Without the early return an invalid value would match a row that has no data under
    // valueRole. Where values repeat, the first row wins.
    if (!rows || !value.isValid()) return {};
    for (int row = 0; row < rows->rowCount(rootIndex()); ++row) {
        const QModelIndex index = rows->index(row, modelColumn(), rootIndex());
        if (sameValue(index.data(valueRole), value)) return index;
    }
    return {};
}

void ModelSelectionList::showShown()
{
    QItemSelectionModel *selections = selectionModel();
    if (!selections) return;
    // The old flag is restored rather than cleared, so a nested call does not end the outer one's
    // protection.
    const bool applying = m_applying;
    m_applying = true;
    const QModelIndex index = indexOf(m_shown);
    if (index.isValid()) {
        selections->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    } else {
        selections->clearSelection();
    }
    m_applying = applying;
}

void ModelSelectionList::mousePressEvent(QMouseEvent *event)
{
    if (!indexAt(event->position().toPoint()).isValid()) {
        // Accepted without the base handler, which would clear the selection.
        event->accept();
        return;
    }
    QListView::mousePressEvent(event);
}

void ModelSelectionList::userChangedSelection()
{
    if (m_applying) return;
    const QModelIndexList picked = selectionModel()->selectedIndexes();
    const QVariant chosen = picked.isEmpty() ? QVariant() : picked.constFirst().data(valueRole);
    if (sameValue(chosen, m_shown)) return;
    // Stored before the callback runs, so an owner that calls setSelection() from inside it finds
    // the highlight already in place.
    m_shown = chosen;
    if (sameValue(m_shown, m_selection)) return;
    if (m_select) m_select(m_shown);
}

} // namespace orvane
