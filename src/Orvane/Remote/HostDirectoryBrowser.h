#pragma once
#include "OrvanePresentation/Remote/RemoteDirectoryListing.h"
#include "OrvanePresentation/Remote/RemoteDirectoryPurpose.h"

#include <QtCore/QAbstractListModel>
#include <QtCore/QPointer>
#include <QtGui/QIcon>
#include <QtWidgets/QDialog>

#include <functional>
#include <optional>

class QLabel;
class QListView;
class QStackedWidget;

namespace orvane {

class ElidedLabel;
class OrvaneAppModel;
class OvButton;
class OvEmptyState;
class OvNotice;
class OvWorkingMark;

// The rows of one host folder. A new listing replaces them all at once: one reset, however many entries.
class HostDirectoryRows final : public QAbstractListModel {
    Q_OBJECT
public:
    static constexpr int identifierRole = Qt::UserRole + 1; // "remote-directory-row-<name>"
    static constexpr int pathRole = Qt::UserRole + 2;

    using QAbstractListModel::QAbstractListModel;

    void setEntries(const QList<RemoteDirectoryEntry> &entries);
    // The symbols are drawn again in the current appearance.
    void restyle();
    const QList<RemoteDirectoryEntry> &entries() const { return m_entries; }

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;

private:
    QList<RemoteDirectoryEntry> m_entries;
    // One drawing per kind, shared by every row.
    mutable QIcon m_folder;
    mutable QIcon m_file;
};

// Picks a folder, a project or workspace, or an application on the machine this window controls, one
// listing at a time: each folder is asked of the host through the window's link, and whatever listing
// arrives next is shown. It hands the chosen host path to `onChoose` and never acts on it itself.
class HostDirectoryBrowser final : public QDialog {
    Q_OBJECT
public:
    HostDirectoryBrowser(RemoteDirectoryPurpose purpose, OrvaneAppModel &model, std::function<void(const QString &)> onChoose,
                         std::function<void()> onCancel, QWidget *parent = nullptr);

    struct Texts {
        QString title;
        QString prompt;
        QString choose;
    };
    static Texts texts(RemoteDirectoryPurpose purpose);
    // An entry name the purpose picks as an item (a project package, an application); folder purposes
    // pick none.
    static bool isChoosableName(RemoteDirectoryPurpose purpose, const QString &name);

    RemoteDirectoryPurpose purpose() const { return m_purpose; }
    // The folder on show ("" before the first answer), its enclosing folder, its entries and the selection.
    const QString &path() const { return m_path; }
    const std::optional<QString> &parentPath() const { return m_parent; }
    const QList<RemoteDirectoryEntry> &entries() const { return m_entries; }
    const std::optional<QString> &selected() const { return m_selected; }
    bool loading() const { return m_loading; }

    // The path the choose button hands over, or none.
    std::optional<QString> chosenPath() const;
    bool canOpenSelection() const;

    // Asks the host for one folder ("" for its home).
    void requestListing(const QString &path);
    // Shows the model's listing when the epoch is new.
    void applyListing(qint64 epoch);
    // A double click: chooses an item, opens a folder, ignores anything else.
    void activate(const RemoteDirectoryEntry &entry);
    void openSelection();
    void goUp();
    void choose();

    // Selects the entry with `path` as a click on its row does (none: clears the selection).
    void select(const std::optional<QString> &path);

    QLabel *titleLabel() const { return m_title; }
    QLabel *promptLabel() const { return m_prompt; }
    ElidedLabel *pathLine() const { return m_pathLine; }
    // The notice on show, if any.
    OvNotice *notice() const { return m_notice; }
    QWidget *entriesArea() const { return m_area; }
    OvWorkingMark *progress() const { return m_progress; }
    QListView *list() const { return m_list; }
    HostDirectoryRows *rows() const { return m_rows; }
    OvEmptyState *emptyState() const { return m_empty; }
    OvButton *upButton() const { return m_up; }
    OvButton *openButton() const { return m_open; }
    OvButton *cancelButton() const { return m_cancel; }
    OvButton *chooseButton() const { return m_choose; }
    // The row of the entry called `name` in the list; invalid when there is none.
    QModelIndex row(const QString &name) const;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void refresh();
    void showNotice();
    void handOver(const QString &path);
    std::optional<RemoteDirectoryEntry> selectedEntry() const;
    void selectionChanged();

    const RemoteDirectoryPurpose m_purpose;
    QPointer<OrvaneAppModel> m_model;
    std::function<void(const QString &)> m_onChoose;

    QString m_path;
    std::optional<QString> m_parent;
    QList<RemoteDirectoryEntry> m_entries;
    std::optional<QString> m_selected;
    std::optional<QString> m_issue;
    bool m_truncated = false;
    bool m_loading = true;
    qint64 m_seenEpoch = 0;
    bool m_appeared = false;
    bool m_chose = false;
    // Set while the browser itself moves the list's selection.
    bool m_selecting = false;

    QLabel *m_title;
    QLabel *m_prompt;
    ElidedLabel *m_pathLine;
    QWidget *m_noticeBox;
    OvNotice *m_notice = nullptr;
    QWidget *m_area;
    QStackedWidget *m_pages;
    OvWorkingMark *m_progress;
    QListView *m_list;
    HostDirectoryRows *m_rows;
    OvEmptyState *m_empty;
    OvButton *m_up;
    OvButton *m_open;
    OvButton *m_cancel;
    OvButton *m_choose;
};

} // namespace orvane
