#pragma once
#include <QtWidgets/QWidget>

class QLabel;
class QVBoxLayout;

namespace orvane {

class OrvaneAppModel;
class OvButton;
class RunHistoryRow;
class WorkspaceNavigation;

// The selected project's recent runs under the run summary: each opens its run in the console; the
// heading's button opens the project's whole history.
class RecentRuns : public QWidget {
    Q_OBJECT
public:
    RecentRuns(OrvaneAppModel &model, WorkspaceNavigation &navigation, QWidget *parent = nullptr);

    static constexpr auto emptyText = "Each run keeps its own output and inspection evidence.";
    // Separators between rows start this far from the leading edge.
    static constexpr int separatorInset = 44;

    QList<RunHistoryRow *> rows() const { return m_rows; }
    OvButton *historyButton() const { return m_history; }

private:
    void rebuild();
    void restyle();
    void open(const QString &sessionID);

    OrvaneAppModel &m_model;
    WorkspaceNavigation &m_navigation;
    OvButton *m_history;
    QWidget *m_list;
    QVBoxLayout *m_listLayout;
    QList<RunHistoryRow *> m_rows;
    // The row the keys go back to once the rows made last are shown; a list made again before that
    // carries it on, for the keys were taken from the rows it removes.
    QString m_keysReturnTo;
    QWidget *m_empty;
    QLabel *m_emptyText;
};

} // namespace orvane
