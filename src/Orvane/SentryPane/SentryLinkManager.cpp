/*
 * Edits the Sentry links of one catalog project in a window-modal sheet. The constructor builds
 * the fixed frame once, while rebuild() throws away and re-creates the rows whenever one of the
 * connected model signals arrives. Ticks live in m_draft and not in the checkboxes: a click
 * replaces the draft through toggled(), and redrawChecks() then sets every box from it, so unsaved
 * choices survive a rebuild. The links given at the start stay unchanged beside the draft and
 * decide which rows count as unavailable. Only save() hands the draft to the model, which is held
 * weakly and tested before use.
 */
#include "Orvane/SentryPane/SentryLinkManager.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/RunPanes/InspectionText.h"
#include "Orvane/SentryPane/SentryPane.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtWidgets/QCheckBox>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// The directory's rounded, raised plate behind its scroll area.
class SentryLinkListPlate final : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The colour is read from the theme at each paint, so nothing has to be stored. The plate
    // shows only because the scroll area's viewport and m_list do not fill their own backgrounds.
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, QRectF(rect()), 8, OvTheme::current().raised());
    }
};

// Tells apart the same organisation reached through two accounts: organisation "7" through
// connections "a" and "b" gives "a/7" and "b/7". rebuild() compares the key with
// SentryOrganizationEntry::id(), so the two must keep the same form.
QString sentryOrganizationKey(const SentryProjectLink &link) { return link.connectionID + QLatin1Char('/') + link.organization.id; }

// The secondary colour is fixed when the label is made. Labels in the list get a new one because
// rebuild() makes them again; a label outside the list must be recoloured in the constructor's
// followAppearance callback.
QLabel *sentryManagerText(const QString &text, const QFont &font, bool secondary, QWidget *parent)
{
    QLabel *label = inspection_text::plainLabel(text, font, parent);
    if (secondary) inspection_text::setForeground(label, OvTheme::current().secondary());
    return label;
}

} // namespace

// The draft is copied from the member and not from the parameter, which has been moved from by
// then. This relies on m_initialLinks being declared before m_draft in the class.
SentryLinkManager::SentryLinkManager(AppSentry &sentry, CatalogEntry project, QList<SentryProjectLink> initialLinks, QWidget *parent)
    : QDialog(parent), m_sentry(&sentry), m_project(std::move(project)), m_initialLinks(std::move(initialLinks)), m_draft(m_initialLinks)
{
    setObjectName(QStringLiteral("crashes-project-manager"));
    setWindowTitle(QStringLiteral("Manage Sentry Projects"));
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 500);
    setAutoFillBackground(true);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(16, 16, 16, 16);
    column->setSpacing(12);
    QLabel *title = inspection_text::plainLabel(QStringLiteral("Manage Sentry Projects"), OvTheme::systemFont(17, QFont::DemiBold), this);
    title->setObjectName(QStringLiteral("crashes-project-manager-title"));
    column->addWidget(title);
    QLabel *explanation = sentryManagerText(QStringLiteral("Choose the apps and servers related to ") + SentryPane::displayName(m_project) +
                                                QStringLiteral(". Crashes includes all linked projects by default."),
                                            OvTheme::systemFont(13), true, this);
    explanation->setObjectName(QStringLiteral("crashes-project-manager-detail"));
    explanation->setWordWrap(true);
    column->addWidget(explanation);

    auto *plate = new SentryLinkListPlate(this);
    auto *plateLayout = new QVBoxLayout(plate);
    plateLayout->setContentsMargins(0, 0, 0, 0);
    auto *scroll = new QScrollArea(plate);
    scroll->setObjectName(QStringLiteral("crashes-project-directory"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    m_list = new QWidget(scroll);
    m_listLayout = new QVBoxLayout(m_list);
    m_listLayout->setContentsMargins(12, 12, 12, 12);
    m_listLayout->setSpacing(12);
    scroll->setWidget(m_list);
    m_list->setAutoFillBackground(false); // setWidget turns it on; the plate shows through
    plateLayout->addWidget(scroll);
    column->addWidget(plate, 1);

    auto *accounts = new QHBoxLayout();
    m_reload = new OvButton(QStringLiteral("Reload Projects"), OvActionRole::quiet, false, this);
    m_reload->setObjectName(QStringLiteral("crashes-reload-projects"));
    m_connectAnother = new OvButton(QStringLiteral("Connect Another Account…"), OvActionRole::quiet, false, this);
    m_connectAnother->setObjectName(QStringLiteral("crashes-connect-another"));
    accounts->addWidget(m_reload);
    accounts->addWidget(m_connectAnother);
    accounts->addStretch(1);
    column->addLayout(accounts);

    auto *footer = new QHBoxLayout();
    m_count = sentryManagerText(QString(), OvTheme::systemFont(12), true, this);
    m_count->setObjectName(QStringLiteral("crashes-linked-count"));
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::secondary, false, this);
    m_cancel->setObjectName(QStringLiteral("crashes-cancel-projects"));
    m_save = new OvButton(QStringLiteral("Save"), OvActionRole::primary, false, this);
    m_save->setObjectName(QStringLiteral("crashes-save-projects"));
    footer->addWidget(m_count);
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    footer->addWidget(m_save);
    column->addLayout(footer);

    connect(m_reload, &QAbstractButton::clicked, this, [this] {
        if (m_sentry) m_sentry->loadDirectory();
    });
    connect(m_connectAnother, &QAbstractButton::clicked, this, [this] {
        // The sheet goes first; the sign-in then shows in the pane.
        const QPointer<AppSentry> sentry = m_sentry;
        // The model pointer was copied to a local so that nothing after reject() reads a member of
        // the closing sheet. It is a QPointer, so it is null if the model goes away meanwhile.
        reject();
        if (sentry) sentry->connect();
    });
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    connect(m_save, &QAbstractButton::clicked, this, &SentryLinkManager::save);
    // The list needs one common member pointer type, so a signal with other parameters has to be
    // connected on its own. Each signal redraws the whole list, and the draft is not touched by
    // it.
    for (auto signal : {&AppSentry::organizationsChanged, &AppSentry::projectsChanged, &AppSentry::loadingDirectoryChanged,
                        &AppSentry::directoryIssueChanged, &AppSentry::connectionsChanged, &AppSentry::statesChanged})
        connect(&sentry, signal, this, &SentryLinkManager::rebuild);
    followAppearance(this, [this, explanation] {
        const OvTheme theme = OvTheme::current();
        QPalette palette = this->palette();
        palette.setColor(QPalette::Window, theme.surface());
        setPalette(palette);
        // The labels outside the list are kept; their secondary colour follows the palette.
        inspection_text::setForeground(explanation, theme.secondary());
        inspection_text::setForeground(m_count, theme.secondary());
        // Colours inside the list were fixed when its labels were made, so a change of appearance
        // needs new rows.
        rebuild();
    });
    // Comes last because rebuild() fills m_listLayout, enables m_reload and, through
    // redrawChecks(), writes m_count.
    rebuild();
}

// Matches on id() alone, without the organisation key. With a draft of A through account 1 and B,
// turning on A through account 2 first drops the old A and then appends the new one, giving B, A
// through account 2. Turning A off through either account leaves just B.
QList<SentryProjectLink> SentryLinkManager::toggled(const QList<SentryProjectLink> &draft, const SentryProjectLink &link, bool on)
{
    QList<SentryProjectLink> changed;
    for (const SentryProjectLink &kept : draft)
        if (kept.id() != link.id()) changed.append(kept);
    if (on) changed.append(link);
    return changed;
}

QString SentryLinkManager::countText(qsizetype count)
{
    // Only 1 takes the singular, so an empty draft reads "0 linked projects".
    return QStringLiteral("%1 linked ").arg(count) + (count == 1 ? QStringLiteral("project") : QStringLiteral("projects"));
}

// The pointers are good until the next rebuild(), which discards the boxes.
QList<QCheckBox *> SentryLinkManager::rows() const
{
    QList<QCheckBox *> boxes;
    for (const Row &row : m_rows) boxes.append(row.box);
    return boxes;
}

// Empty labels are left out, and a shortened DSN line is returned as shown, not in full.
QStringList SentryLinkManager::listTexts() const
{
    QStringList texts;
    for (QLabel *label : m_list->findChildren<QLabel *>())
        if (!label->text().isEmpty()) texts.append(label->text());
    for (OvNotice *notice : m_list->findChildren<OvNotice *>()) texts.append(notice->text());
    return texts;
}

// Replaces the whole content of the list: organisation sections, unavailable links, the empty
// message, the loading line and the directory's error, in that order. If the model is gone, the
// last rows stay as they are.
void SentryLinkManager::rebuild()
{
    if (!m_sentry) return;
    // takeAt() passes the layout item to the caller, but the item does not own its widget, so both
    // have to be disposed of. The closing stretch is an item without a widget.
    while (QLayoutItem *item = m_listLayout->takeAt(0)) {
        if (QWidget *widget = item->widget()) inspection_text::discard(widget);
        delete item;
    }
    // Must be emptied together with the boxes, or redrawChecks() would write to discarded ones.
    m_rows.clear();
    const AppSentry &sentry = *m_sentry;

    // Flattens the directory into complete links. An organisation without an entry in projects()
    // yields an empty list and adds nothing.
    QList<SentryProjectLink> directory;
    for (const SentryOrganizationEntry &entry : sentry.organizations())
        for (const SentryProject &project : sentry.projects().value(entry.id()))
            directory.append(SentryProjectLink{entry.connectionID, entry.organization, project});
    // Stricter than toggled(): the account counts too. A project saved through account 1 but now
    // listed only through account 2 is not the same link, so the saved one goes to the unavailable
    // section.
    const auto sameLink = [](const SentryProjectLink &a, const SentryProjectLink &b) {
        return a.id() == b.id() && sentryOrganizationKey(a) == sentryOrganizationKey(b);
    };
    // Compared with the links given at the start and not with the draft, so an unavailable link
    // that was just unticked keeps its row and can be ticked again.
    QList<SentryProjectLink> unavailable;
    for (const SentryProjectLink &saved : m_initialLinks)
        if (std::none_of(directory.begin(), directory.end(), [&](const SentryProjectLink &listed) { return sameLink(listed, saved); }))
            unavailable.append(saved);
    const QList<SentryLinkSuggestion> suggestions = sentry.linkSuggestions(m_project.id);

    for (const SentryOrganizationEntry &entry : sentry.organizations()) {
        QList<SentryProjectLink> listed;
        for (const SentryProjectLink &link : directory)
            if (sentryOrganizationKey(link) == entry.id()) listed.append(link);
        // An organisation without listed projects gets no bare heading.
        if (listed.isEmpty()) continue;
        auto *section = new QWidget(m_list);
        section->setObjectName(QStringLiteral("crashes-organization-") + entry.id());
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(8);
        sectionLayout->addWidget(sentryManagerText(entry.organization.name, OvTheme::systemFont(13, QFont::DemiBold), false, section));
        const std::optional<SentryConnectionInfo> account = sentry.connection(entry.connectionID);
        sectionLayout->addWidget(sentryManagerText(account ? account->label() : QStringLiteral("Account unavailable"), OvTheme::systemFont(12), true, section));
        for (const SentryProjectLink &link : listed) addRow(link, suggestions, sectionLayout);
        m_listLayout->addWidget(section);
    }
    if (!unavailable.isEmpty()) {
        auto *section = new QWidget(m_list);
        section->setObjectName(QStringLiteral("crashes-unavailable-links"));
        auto *sectionLayout = new QVBoxLayout(section);
        sectionLayout->setContentsMargins(0, 0, 0, 0);
        sectionLayout->setSpacing(8);
        sectionLayout->addWidget(
            sentryManagerText(QStringLiteral("Saved projects unavailable in the directory"), OvTheme::systemFont(13, QFont::DemiBold), false, section));
        for (const SentryProjectLink &link : unavailable) addRow(link, suggestions, sectionLayout);
        m_listLayout->addWidget(section);
    }
    // Looks at the directory alone, so the message can stand below a section of unavailable links.
    // While a load is running, the loading line stands instead.
    if (directory.isEmpty() && !sentry.loadingDirectory()) {
        QLabel *empty = sentryManagerText(QStringLiteral("No projects are available. Reload projects or connect another account."),
                                          OvTheme::systemFont(13), true, m_list);
        empty->setObjectName(QStringLiteral("crashes-no-projects"));
        empty->setWordWrap(true);
        m_listLayout->addWidget(empty);
    }
    if (sentry.loadingDirectory()) {
        auto *loading = new QWidget(m_list);
        loading->setObjectName(QStringLiteral("crashes-loading-projects"));
        auto *line = new QHBoxLayout(loading);
        line->setContentsMargins(0, 0, 0, 0);
        line->addWidget(new OvWorkingMark(OvTheme::current(), loading, OvWorkingMark::Size::small));
        line->addWidget(sentryManagerText(QStringLiteral("Loading projects…"), OvTheme::systemFont(13), false, loading));
        line->addStretch(1);
        m_listLayout->addWidget(loading);
    }
    if (const std::optional<QString> issue = sentry.directoryIssue()) {
        auto *notice = new OvNotice(*issue, true, false, std::nullopt, {}, m_list);
        notice->setObjectName(QStringLiteral("crashes-directory-issue"));
        m_listLayout->addWidget(notice);
    }
    // Keeps a short list at the top of the scroll area. It is removed with the other items at the
    // next rebuild.
    m_listLayout->addStretch(1);
    m_reload->setEnabled(!sentry.loadingDirectory());
    // addRow() leaves each new box unticked; the draft's ticks and the count are set here.
    redrawChecks();
}

void SentryLinkManager::addRow(const SentryProjectLink &link, const QList<SentryLinkSuggestion> &suggestions, QVBoxLayout *into)
{
    // Matched by project id alone, so when two accounts list the same project, both of its rows
    // show the file.
    const auto suggestion = std::find_if(suggestions.begin(), suggestions.end(), [&](const SentryLinkSuggestion &s) { return s.link.id() == link.id(); });
    auto *row = new QWidget(into->parentWidget());
    auto *line = new QHBoxLayout(row);
    line->setContentsMargins(0, 0, 0, 0);
    line->setSpacing(8);
    auto *box = new QCheckBox(row);
    box->setObjectName(suggestion != suggestions.end() ? QStringLiteral("crashes-link-suggestion") : QStringLiteral("crashes-link-") + link.id());
    box->setAccessibleName(link.project.name);
    // The object name holds at most the project's id, so this property is what tells apart two
    // rows for one project through different accounts.
    box->setProperty("organizationKey", sentryOrganizationKey(link));
    line->addWidget(box, 0, Qt::AlignTop);
    auto *labels = new QVBoxLayout();
    labels->setSpacing(4);
    labels->addWidget(inspection_text::selectableLabel(link.project.name, OvTheme::systemFont(13), row));
    labels->addWidget(sentryManagerText(link.title(), OvTheme::systemFont(12), true, row));
    if (suggestion != suggestions.end()) {
        QFont mono = OvTheme::monoFont();
        mono.setPixelSize(12);
        const QString found = QStringLiteral("DSN found in ") + suggestion->file;
        QLabel *file = sentryManagerText(found, mono, true, row);
        file->setObjectName(QStringLiteral("crashes-link-suggestion-file"));
        // One line, shortened in the middle to the sheet's list width.
        file->setText(QFontMetrics(mono).elidedText(found, Qt::ElideMiddle, 440));
        setPlainToolTip(file, found); // a file name of the project, never markup
        labels->addWidget(file);
    }
    line->addLayout(labels, 1);
    into->addWidget(row);
    // clicked() comes from the user and not from setChecked(), so redrawChecks() cannot set this
    // off again. The link is captured by value because the row outlives the argument. All rows are
    // redrawn, since ticking a project under one account unticks its row under another.
    connect(box, &QCheckBox::clicked, this, [this, link](bool on) {
        m_draft = toggled(m_draft, link, on);
        redrawChecks();
    });
    m_rows.append(Row{box, link});
}

// Requires both the id and the organisation key to match, so of two rows for one project only the
// one with the chosen account is ticked. The count is taken from the draft and not from the ticked
// boxes.
void SentryLinkManager::redrawChecks()
{
    for (const Row &row : m_rows) {
        const bool on = std::any_of(m_draft.begin(), m_draft.end(), [&](const SentryProjectLink &kept) {
            return kept.id() == row.link.id() && sentryOrganizationKey(kept) == sentryOrganizationKey(row.link);
        });
        row.box->setChecked(on);
    }
    m_count->setText(countText(m_draft.size()));
}

void SentryLinkManager::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // A sheet can be shown more than once, for instance after its window was minimised; the scan
    // and the load are asked for only the first time.
    if (m_shown || !m_sentry) return;
    m_shown = true;
    m_sentry->scanForDSNs(m_project.id, m_project.container.url.toLocalFile(), false);
    // A directory that already has organisations is reused as it is; the Reload button asks for a
    // new one.
    if (m_sentry->organizations().isEmpty()) m_sentry->loadDirectory();
}

void SentryLinkManager::keyPressEvent(QKeyEvent *event)
{
    // Handled before QDialog, which would use these keys to press a default button. Both the main
    // Return key and the keypad's Enter save.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        save();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event); // Escape cancels
}

void SentryLinkManager::save()
{
    // Passes the complete draft, including an empty one when every link was turned off. The sheet
    // closes as accepted even if the model is gone.
    if (m_sentry) m_sentry->setLinks(m_draft, m_project.id);
    accept();
}

} // namespace orvane
