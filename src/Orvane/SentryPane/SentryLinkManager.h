#pragma once
#include "OrvaneHarnessCore/Projects/CatalogEntry.h"
#include "OrvanePresentation/Sentry/SentryModelValues.h"

#include <QtCore/QPointer>
#include <QtWidgets/QDialog>

class QCheckBox;
class QLabel;
class QVBoxLayout;

namespace orvane {

class AppSentry;
class OvButton;

// The sheet in which the user chooses the Sentry projects of one catalog project: every connected
// account's organisations and projects as checkboxes, the saved links the directory does not list, and
// the file where a project's DSN was found. It edits a draft and writes it to the model only on Save.
class SentryLinkManager final : public QDialog {
    Q_OBJECT
public:
    SentryLinkManager(AppSentry &sentry, CatalogEntry project, QList<SentryProjectLink> initialLinks, QWidget *parent = nullptr);

    // One project through at most one account: turning a link on replaces the same project through any
    // account and puts it last; turning it off removes the project.
    static QList<SentryProjectLink> toggled(const QList<SentryProjectLink> &draft, const SentryProjectLink &link, bool on);
    // "1 linked project", "3 linked projects".
    static QString countText(qsizetype count);

    const QList<SentryProjectLink> &draft() const { return m_draft; }
    const CatalogEntry &project() const { return m_project; }
    // The checkbox of every row shown, in order; each carries its link's organisation key as the
    // property "organizationKey".
    QList<QCheckBox *> rows() const;
    QLabel *countLabel() const { return m_count; }
    OvButton *reloadButton() const { return m_reload; }
    OvButton *connectButton() const { return m_connectAnother; }
    OvButton *cancelButton() const { return m_cancel; }
    OvButton *saveButton() const { return m_save; }
    // The texts of the list in order (headings, account lines, row lines, messages), for what is shown where.
    QStringList listTexts() const;

protected:
    void showEvent(QShowEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    struct Row {
        QCheckBox *box;
        SentryProjectLink link;
    };

    void rebuild();
    void redrawChecks();
    void addRow(const SentryProjectLink &link, const QList<SentryLinkSuggestion> &suggestions, QVBoxLayout *into);
    void save();

    QPointer<AppSentry> m_sentry;
    const CatalogEntry m_project;
    const QList<SentryProjectLink> m_initialLinks;
    QList<SentryProjectLink> m_draft;
    bool m_shown = false;

    QWidget *m_list = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QList<Row> m_rows;
    QLabel *m_count = nullptr;
    OvButton *m_reload = nullptr;
    OvButton *m_connectAnother = nullptr;
    OvButton *m_cancel = nullptr;
    OvButton *m_save = nullptr;
};

} // namespace orvane
