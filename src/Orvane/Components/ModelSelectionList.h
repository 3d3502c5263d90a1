#pragma once
#include <QtCore/QVariant>
#include <QtWidgets/QListView>

#include <functional>

namespace orvane {

// A native list with one optional selection that belongs to its owner. Each row carries its model value
// under `valueRole`; the list keeps the selection it shows and reports a user's choice through
// `select` only when it differs from what the owner holds. An owner's change moves the highlighted row
// without a report. An invalid QVariant is no selection.
class ModelSelectionList : public QListView {
    Q_OBJECT
public:
    static constexpr int valueRole = Qt::UserRole;

    ModelSelectionList(const QVariant &selection, std::function<void(const QVariant &)> select,
                       QWidget *parent = nullptr);

    // The owner's selection; a change moves what is shown and calls nothing.
    void setSelection(const QVariant &selection);
    QVariant selection() const { return m_selection; }
    // What the list shows as selected.
    QVariant shown() const { return m_shown; }

    void setModel(QAbstractItemModel *model) override;

    // Both empty, or both holding equal values.
    static bool sameValue(const QVariant &a, const QVariant &b);

protected:
    // A press below the last row keeps the selection: the list's empty part is not a choice of nothing.
    void mousePressEvent(QMouseEvent *event) override;
    // QListView's own overload (select the items in a rectangle) stays visible beside the owner's.
    using QListView::setSelection;

private:
    void userChangedSelection();
    void showShown();
    QModelIndex indexOf(const QVariant &value) const;

    QVariant m_selection;
    QVariant m_shown;
    std::function<void(const QVariant &)> m_select;
    // Set while the list itself moves the highlight, so that move is not taken for the user's.
    bool m_applying = false;
};

} // namespace orvane
