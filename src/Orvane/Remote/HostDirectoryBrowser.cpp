/*
 * Runs a modal dialog that walks the folders of a host computer and passes one chosen path to a
 * callback. Control goes round a loop: showing the dialog, opening a folder or going up calls
 * requestListing, the model later announces a new epoch, and applyListing copies that listing into
 * the dialog and its row model. After such a change refresh() derives the visible page, the notice
 * and the enabled buttons from the stored state, so handlers change fields first and refresh last.
 * The dialog's entries and the row model's entries must stay in the same order, because a row
 * number from one is used to index the other.
 */
#include "Orvane/Remote/HostDirectoryBrowser.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvSymbol.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Window/ElidedLabel.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/Remote/RemoteWorkspaceLink.h"

#include <QtCore/QFileInfo>
#include <QtGui/QGuiApplication>
#include <QtGui/QKeyEvent>
#include <QtGui/QPainter>
#include <QtGui/QPalette>
#include <QtGui/QPixmap>
#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QListView>
#include <QtWidgets/QStackedWidget>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace orvane {

namespace {

// Used both to draw the symbols and as the list's icon size, so the pixmaps are not rescaled by
// the view.
constexpr int rowSymbolSide = 16;

// Takes the text after the last dot of the final path component, so it works on bare names and
// full paths alike: "Demo.XCODEPROJ" gives "xcodeproj", and "/x/Xcode.app/Contents" gives an empty
// string.
QString lowerExtension(const QString &name) { return QFileInfo(name).suffix().toLower(); }

bool isPackageName(const QString &name)
{
    const QString extension = lowerExtension(name);
    return extension == QLatin1String("xcodeproj") || extension == QLatin1String("xcworkspace");
}

// Tells whether an ordinary folder is a valid answer for the purpose. The switch has no default,
// so a compiler that checks enum switches can point here when a purpose is added.
bool choosesFolder(RemoteDirectoryPurpose purpose)
{
    switch (purpose) {
    case RemoteDirectoryPurpose::derivedData:
    case RemoteDirectoryPurpose::terminalDirectory:
    case RemoteDirectoryPurpose::claudeFolder: return true;
    case RemoteDirectoryPurpose::addProject:
    case RemoteDirectoryPurpose::connectProject:
    case RemoteDirectoryPurpose::toolchain: return false;
    }
    return false;
}

// Secondary on the list, in the highlight's text colour on a selected row.
QIcon rowSymbol(const QString &name, const QColor &selectedTint)
{
    // Without an application object there is no screen to ask, so the symbol is drawn at a ratio
    // of 1.
    const qreal ratio = qApp ? qApp->devicePixelRatio() : 1;
    QIcon icon(QPixmap::fromImage(OvSymbol::image(name, rowSymbolSide, OvTheme::current().secondary(), ratio)));
    icon.addPixmap(QPixmap::fromImage(OvSymbol::image(name, rowSymbolSide, selectedTint, ratio)), QIcon::Selected);
    return icon;
}

// The entries area: the canvas in a rounded frame.
class EntriesArea final : public QWidget {
public:
    explicit EntriesArea(QWidget *parent) : QWidget(parent) { followAppearance(this); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        // The theme is read on every paint, so a repaint is enough to pick up changed colours. The
        // border is drawn at 65% opacity, or fully opaque under increased contrast.
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        fillRounded(painter, rect(), 12, theme.canvas());
        strokeRounded(painter, rect(), 12, withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.65), 1);
    }
};

} // namespace

// The rows.

void HostDirectoryRows::setEntries(const QList<RemoteDirectoryEntry> &entries)
{
    // The reset makes attached views drop their indexes and selection, since old row numbers mean
    // nothing in the new folder. The cached icons stay, as they depend on the appearance and not
    // on the entries.
    beginResetModel();
    m_entries = entries;
    endResetModel();
}

// Dropping the icons is enough to redraw them: data() builds each again when a view next asks for
// it. The signal makes views ask, and it is skipped for an empty list because there would be no
// first or last row to name.
void HostDirectoryRows::restyle()
{
    m_folder = QIcon();
    m_file = QIcon();
    if (!m_entries.isEmpty()) Q_EMIT dataChanged(index(0), index(int(m_entries.size()) - 1), {Qt::DecorationRole});
}

// A valid parent has no rows beneath it, which is what Qt expects of a flat list model.
int HostDirectoryRows::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

// Answers with an empty variant for an invalid index, a row past the end or a role not handled
// here. The icons are drawn on first use and then shared, which is why the fields are mutable in
// this const method.
QVariant HostDirectoryRows::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_entries.size()) return {};
    const RemoteDirectoryEntry &entry = m_entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::AccessibleTextRole: return entry.name;
    case Qt::ToolTipRole: return entry.path;
    case Qt::DecorationRole:
        if (entry.isDirectory) {
            if (m_folder.isNull()) m_folder = rowSymbol(QStringLiteral("folder"), QGuiApplication::palette().color(QPalette::HighlightedText));
            return m_folder;
        }
        if (m_file.isNull()) m_file = rowSymbol(QStringLiteral("doc.text"), QGuiApplication::palette().color(QPalette::HighlightedText));
        return m_file;
    case identifierRole: return QStringLiteral("remote-directory-row-") + entry.name;
    case pathRole: return entry.path;
    default: return {};
    }
}

// The browser.

HostDirectoryBrowser::Texts HostDirectoryBrowser::texts(RemoteDirectoryPurpose purpose)
{
    // The `choose` text becomes the label of the primary button, so it names the action the
    // purpose leads to.
    switch (purpose) {
    case RemoteDirectoryPurpose::addProject:
        return {QStringLiteral("Add Project"), QStringLiteral("Open a project or workspace on the host computer."), QStringLiteral("Add")};
    case RemoteDirectoryPurpose::toolchain:
        return {QStringLiteral("Choose Xcode"), QStringLiteral("Open an Xcode application on the host computer."), QStringLiteral("Use Xcode")};
    case RemoteDirectoryPurpose::derivedData:
        return {QStringLiteral("Choose DerivedData"), QStringLiteral("Choose the folder Orvane uses for DerivedData on the host computer."),
                QStringLiteral("Use Folder")};
    case RemoteDirectoryPurpose::terminalDirectory:
        return {QStringLiteral("Choose Working Directory"), QStringLiteral("Choose the folder the host terminal starts in."), QStringLiteral("Use Folder")};
    case RemoteDirectoryPurpose::claudeFolder:
        return {QStringLiteral("Choose Claude Folder"), QStringLiteral("Choose the Claude configuration folder on the host computer."),
                QStringLiteral("Use Folder")};
    case RemoteDirectoryPurpose::connectProject:
        return {QStringLiteral("Connect Project"), QStringLiteral("Open the checkout for this shared project on the host computer."),
                QStringLiteral("Connect")};
    }
    return {};
}

// Judges by extension alone. For the toolchain purpose "Xcode.app" is choosable and
// "Demo.xcodeproj" is not; for adding or connecting a project it is the other way round. Folder
// purposes answer false here because their folders must remain openable; chosenPath() accepts
// those through choosesFolder() instead.
bool HostDirectoryBrowser::isChoosableName(RemoteDirectoryPurpose purpose, const QString &name)
{
    switch (purpose) {
    case RemoteDirectoryPurpose::addProject:
    case RemoteDirectoryPurpose::connectProject: return isPackageName(name);
    case RemoteDirectoryPurpose::toolchain: return lowerExtension(name) == QLatin1String("app");
    case RemoteDirectoryPurpose::derivedData:
    case RemoteDirectoryPurpose::terminalDirectory:
    case RemoteDirectoryPurpose::claudeFolder: return false;
    }
    return false;
}

HostDirectoryBrowser::HostDirectoryBrowser(RemoteDirectoryPurpose purpose, OrvaneAppModel &model, std::function<void(const QString &)> onChoose,
                                           std::function<void()> onCancel, QWidget *parent)
    : QDialog(parent), m_purpose(purpose), m_model(&model), m_onChoose(std::move(onChoose))
{
    const Texts words = texts(purpose);
    setObjectName(QStringLiteral("remote-directory-browser"));
    setWindowTitle(words.title);
    setWindowModality(Qt::WindowModal);
    setFixedSize(560, 520);
    applyPageBackground(this);

    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    auto *header = new QVBoxLayout;
    header->setSpacing(4);
    m_title = new QLabel(words.title, this);
    m_title->setTextFormat(Qt::PlainText);
    m_title->setFont(OvTheme::systemFont(17, QFont::DemiBold));
    m_prompt = new QLabel(words.prompt, this);
    m_prompt->setTextFormat(Qt::PlainText);
    m_prompt->setWordWrap(true);
    m_prompt->setFont(OvTheme::systemFont(12));
    header->addWidget(m_title);
    header->addWidget(m_prompt);
    column->addLayout(header);

    auto *body = new OvSurface(12, this);
    body->contentLayout()->setSpacing(8);
    m_pathLine = new ElidedLabel(QString(), Qt::ElideMiddle, body);
    m_pathLine->setObjectName(QStringLiteral("remote-directory-path"));
    m_pathLine->setFont([] {
        QFont mono = OvTheme::monoFont();
        mono.setPixelSize(12);
        return mono;
    }());
    m_pathLine->setLineLimit(2);
    m_pathLine->setTextInteractionFlags(Qt::TextSelectableByMouse);
    body->addContent(m_pathLine);
    m_noticeBox = new QWidget(body);
    auto *noticeLayout = new QVBoxLayout(m_noticeBox);
    noticeLayout->setContentsMargins(0, 0, 0, 0);
    body->addContent(m_noticeBox);

    m_area = new EntriesArea(body);
    m_area->setObjectName(QStringLiteral("remote-directory-list"));
    m_area->setAccessibleName(QStringLiteral("Folder contents"));
    auto *areaLayout = new QVBoxLayout(m_area);
    // The rows stand clear of the rounded frame.
    areaLayout->setContentsMargins(6, 6, 6, 6);
    m_pages = new QStackedWidget(m_area);
    areaLayout->addWidget(m_pages);

    // This page must be added first: refresh() reaches it as index 0, while the other two pages
    // are found by widget.
    auto *progressPage = new QWidget(m_pages);
    auto *progressLayout = new QVBoxLayout(progressPage);
    m_progress = new OvWorkingMark(OvTheme::current(), progressPage, OvWorkingMark::Size::small);
    progressLayout->addWidget(m_progress, 0, Qt::AlignCenter);
    m_pages->addWidget(progressPage);

    m_rows = new HostDirectoryRows(this);
    m_list = new QListView(m_pages);
    m_list->setObjectName(QStringLiteral("remote-directory-entries"));
    m_list->setAccessibleName(QStringLiteral("Folder contents"));
    m_list->setModel(m_rows);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->setFont(OvTheme::systemFont(13));
    m_list->setIconSize(QSize(rowSymbolSide, rowSymbolSide));
    m_list->setTextElideMode(Qt::ElideRight);
    // Every row is one line: the view measures one, not thousands, when a long folder arrives.
    m_list->setUniformItemSizes(true);
    m_list->setSpacing(2);
    // Neither the view nor its viewport fills its background, so the rounded canvas painted by the
    // surrounding area shows through. The transparent base colour set in the restyle step below
    // serves the same end.
    m_list->viewport()->setAutoFillBackground(false);
    m_list->setAutoFillBackground(false);
    m_pages->addWidget(m_list);

    m_empty = new OvEmptyState(QStringLiteral("folder"), QStringLiteral("This folder is empty"),
                               QStringLiteral("Choose it, or open the enclosing folder."), std::nullopt, {}, m_pages);
    m_pages->addWidget(m_empty);
    body->contentLayout()->addWidget(m_area, 1);
    column->addWidget(body, 1);

    auto *footer = new QHBoxLayout;
    footer->setSpacing(8);
    m_up = new OvButton(QStringLiteral("Enclosing Folder"), OvActionRole::quiet, false, this);
    m_up->setObjectName(QStringLiteral("remote-directory-up"));
    m_open = new OvButton(QStringLiteral("Open"), OvActionRole::secondary, false, this);
    m_open->setObjectName(QStringLiteral("remote-directory-open"));
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::secondary, false, this);
    m_cancel->setObjectName(QStringLiteral("remote-directory-cancel"));
    m_choose = new OvButton(words.choose, OvActionRole::primary, false, this);
    m_choose->setObjectName(QStringLiteral("remote-directory-choose"));
    footer->addWidget(m_up);
    footer->addWidget(m_open);
    footer->addStretch(1);
    footer->addWidget(m_cancel);
    footer->addWidget(m_choose);
    column->addLayout(footer);

    connect(m_up, &QAbstractButton::clicked, this, &HostDirectoryBrowser::goUp);
    connect(m_open, &QAbstractButton::clicked, this, &HostDirectoryBrowser::openSelection);
    connect(m_choose, &QAbstractButton::clicked, this, &HostDirectoryBrowser::choose);
    connect(m_cancel, &QAbstractButton::clicked, this, &QDialog::reject);
    // Connected after setModel(), because that call gives the view a new selection model; a
    // connection made earlier would not follow it.
    connect(m_list->selectionModel(), &QItemSelectionModel::selectionChanged, this, &HostDirectoryBrowser::selectionChanged);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex &index) {
        if (index.isValid() && index.row() < m_entries.size()) activate(m_entries[index.row()]);
    });
    // Listings that arrive before the first show are passed over, as this dialog has not asked for
    // anything yet. The model is held through a QPointer, so it is tested before use.
    connect(&model, &OrvaneAppModel::remoteDirectoryEpochChanged, this, [this] {
        if (m_appeared && m_model) applyListing(m_model->remoteDirectoryEpoch());
    });
    // Escape, Cancel and closing the sheet all end here, unless a path was handed over first; the opener
    // stops showing the browser.
    connect(this, &QDialog::rejected, this, [this, onCancel = std::move(onCancel)] {
        if (onCancel && !m_chose) onCancel();
    });

    // Runs once here for the first colours and again through followAppearance. It starts from each
    // widget's current palette and replaces just the roles named, leaving the rest as they were.
    const auto restyle = [this] {
        const OvTheme theme = OvTheme::current();
        QPalette secondary = m_prompt->palette();
        secondary.setColor(QPalette::WindowText, theme.secondary());
        m_prompt->setPalette(secondary);
        m_pathLine->setPalette(secondary);
        m_progress->setTheme(theme);
        QPalette list = m_list->palette();
        list.setColor(QPalette::Base, Qt::transparent);
        list.setColor(QPalette::Text, theme.text());
        m_list->setPalette(list);
        m_rows->restyle();
    };
    followAppearance(this, restyle);
    restyle();
    // m_loading starts out true, so this first pass shows the progress page with the action
    // buttons disabled, before any request is made.
    refresh();
}

// The first show asks for the starting folder. Later shows return early, so hiding and showing the
// dialog again keeps the folder and selection it had.
void HostDirectoryBrowser::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_appeared) return;
    m_appeared = true;
    requestListing(QString());
}

void HostDirectoryBrowser::keyPressEvent(QKeyEvent *event)
{
    // Return is the choose button's, and only while it can choose; Escape cancels (the dialog's own).
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && !(event->modifiers() & ~Qt::KeypadModifier)) {
        if (m_choose->isEnabled()) m_choose->click();
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Starts a request without clearing the old folder: its path, entries and selection stay on show,
// with the buttons disabled, until an answer replaces them. The old issue is dropped at once.
void HostDirectoryBrowser::requestListing(const QString &path)
{
    m_loading = true;
    m_issue.reset();
    // Marks the present epoch as seen before the request goes out, so that the listing already in
    // the model is not taken for the answer. With the model at epoch 4, a call with 4 is ignored,
    // the answer at 5 is applied, and a repeat of 5 is ignored again.
    if (m_model) m_seenEpoch = m_model->remoteDirectoryEpoch();
    refresh();
    if (!m_model) return;
    if (const std::shared_ptr<RemoteWorkspaceLink> &link = m_model->remoteLink()) link->intercept(RemoteWorkspaceAction::listDirectory(path));
}

void HostDirectoryBrowser::applyListing(qint64 epoch)
{
    if (epoch == m_seenEpoch || !m_model) return;
    const std::optional<RemoteDirectoryListing> &listing = m_model->remoteDirectoryListing();
    // The epoch is not marked as seen when there is no listing, so the same epoch can still be
    // applied once one is present.
    if (!listing) return;
    m_seenEpoch = epoch;
    m_path = listing->path;
    m_parent = listing->parent;
    m_entries = listing->entries;
    m_issue = listing->issue;
    m_truncated = listing->truncated;
    // The selection is a path inside the previous folder, so it is cleared together with the
    // entries it referred to.
    m_selected.reset();
    m_loading = false;
    // While the rows are swapped, selectionChanged() returns at once. Everything is then brought
    // up to date by the single refresh at the end, when all fields agree with each other.
    m_selecting = true;
    m_rows->setEntries(m_entries);
    m_selecting = false;
    refresh();
}

// Looks the stored path up in the current entries and returns a copy, or none when nothing is
// selected or the path is not among them.
std::optional<RemoteDirectoryEntry> HostDirectoryBrowser::selectedEntry() const
{
    if (!m_selected) return std::nullopt;
    for (const RemoteDirectoryEntry &entry : m_entries)
        if (entry.path == *m_selected) return entry;
    return std::nullopt;
}

// The selected entry wins if it suits the purpose; otherwise the folder on show is considered. For
// DerivedData with "/data/build" on show, selecting the folder "out" gives that folder's path,
// while selecting the file "notes.txt" or nothing gives "/data/build". Project and toolchain
// purposes accept the folder on show only if it is itself a suitable item. Both the enabled state
// of the choose button and its click rest on this result.
std::optional<QString> HostDirectoryBrowser::chosenPath() const
{
    if (const std::optional<RemoteDirectoryEntry> entry = selectedEntry()) {
        if (isChoosableName(m_purpose, entry->name) || (choosesFolder(m_purpose) && entry->isDirectory)) return entry->path;
    }
    switch (m_purpose) {
    case RemoteDirectoryPurpose::derivedData:
    case RemoteDirectoryPurpose::terminalDirectory:
    case RemoteDirectoryPurpose::claudeFolder:
        if (!m_path.isEmpty()) return m_path;
        return std::nullopt;
    case RemoteDirectoryPurpose::addProject:
    case RemoteDirectoryPurpose::connectProject:
        if (isPackageName(m_path)) return m_path;
        return std::nullopt;
    case RemoteDirectoryPurpose::toolchain:
        // The second test is needed because "/Applications/Xcode.app/Contents/Developer" ends in a
        // component with no extension, so the "app" test alone would turn it down.
        if (lowerExtension(m_path) == QLatin1String("app") || m_path.endsWith(QLatin1String("/Contents/Developer"))) return m_path;
        return std::nullopt;
    }
    return std::nullopt;
}

// Project packages and applications can be directories too, so a choosable name is excluded here:
// activate() would hand such an entry over rather than open it.
bool HostDirectoryBrowser::canOpenSelection() const
{
    const std::optional<RemoteDirectoryEntry> entry = selectedEntry();
    return entry && entry->isDirectory && !isChoosableName(m_purpose, entry->name);
}

void HostDirectoryBrowser::activate(const RemoteDirectoryEntry &entry)
{
    // The name is tested before isDirectory, since a package such as "Demo.xcodeproj" is normally
    // a directory and would otherwise be opened like a folder.
    if (isChoosableName(m_purpose, entry.name)) {
        handOver(entry.path);
    } else if (entry.isDirectory) {
        requestListing(entry.path);
    }
}

void HostDirectoryBrowser::openSelection()
{
    if (const std::optional<RemoteDirectoryEntry> entry = selectedEntry()) activate(*entry);
}

void HostDirectoryBrowser::goUp()
{
    // Without an enclosing folder this does nothing, matching the disabled state of the button.
    if (m_parent) requestListing(*m_parent);
}

void HostDirectoryBrowser::choose()
{
    if (const std::optional<QString> path = chosenPath()) handOver(*path);
}

void HostDirectoryBrowser::handOver(const QString &path)
{
    // Set before the callback runs, because the callback may close the dialog, and the rejected
    // handler must then not report a cancel as well. Nothing here closes the dialog; that is left
    // to whoever receives the path.
    m_chose = true;
    if (m_onChoose) m_onChoose(path);
}

// Searches by display name, unlike select(), which goes by path.
QModelIndex HostDirectoryBrowser::row(const QString &name) const
{
    for (int i = 0; i < m_rows->rowCount(); ++i)
        if (m_rows->entries()[i].name == name) return m_rows->index(i);
    return {};
}

// Changes just the view's selection; m_selected follows through selectionChanged(), the same route
// a click takes. A path that is not in the current folder leaves the index invalid and so clears
// the selection, as passing none does.
void HostDirectoryBrowser::select(const std::optional<QString> &path)
{
    QModelIndex index;
    if (path)
        for (int i = 0; i < m_entries.size(); ++i)
            if (m_entries[i].path == *path) {
                index = m_rows->index(i);
                break;
            }
    if (index.isValid()) {
        m_list->selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    } else {
        m_list->selectionModel()->clearSelection();
    }
}

void HostDirectoryBrowser::selectionChanged()
{
    if (m_selecting) return;
    const QModelIndexList chosen = m_list->selectionModel()->selectedIndexes();
    if (chosen.isEmpty()) {
        m_selected.reset();
    } else {
        // The path is kept rather than the row number, so chosenPath() and canOpenSelection() can
        // find the entry without asking the view. The list allows a single selection, so the first
        // index is the whole of it.
        m_selected = chosen.first().data(HostDirectoryRows::pathRole).toString();
    }
    refresh();
}

void HostDirectoryBrowser::showNotice()
{
    // Holds the text and whether it is a fault. An issue takes precedence over the truncation
    // message, so at most one notice is on show.
    std::optional<std::pair<QString, bool>> wanted;
    if (m_issue) {
        wanted = std::pair{*m_issue, true};
    } else if (m_truncated) {
        wanted = std::pair{QStringLiteral("This folder has more items than the list can show."), false};
    }
    // refresh() also runs on selection changes, so an unchanged notice is kept instead of being
    // destroyed and built anew.
    if (m_notice && wanted && m_notice->text() == wanted->first && m_notice->fault() == wanted->second) return;
    // The pointer is cleared before the old widget is deleted, so it never refers to a destroyed
    // notice; deleting null is harmless when there was none.
    delete std::exchange(m_notice, nullptr);
    if (wanted) {
        m_notice = new OvNotice(wanted->first, wanted->second, false, std::nullopt, {}, m_noticeBox);
        m_notice->setObjectName(QStringLiteral("remote-directory-notice"));
        m_noticeBox->layout()->addWidget(m_notice);
    }
    m_noticeBox->setVisible(m_notice != nullptr);
}

// Recomputes the visible state from the fields and changes none of the folder state itself, so it
// can be called after any change.
void HostDirectoryBrowser::refresh()
{
    m_pathLine->setFullText(m_path.isEmpty() ? QStringLiteral("Home") : m_path);
    m_pathLine->setToolTip(m_path);
    showNotice();
    // Entries are tested before loading, so the rows of the old folder stay visible while the next
    // one is fetched. The progress page appears when there are no rows to keep, and the empty page
    // once loading has ended without entries.
    if (!m_entries.isEmpty()) {
        m_pages->setCurrentWidget(m_list);
    } else if (m_loading) {
        m_pages->setCurrentIndex(0);
    } else {
        m_pages->setCurrentWidget(m_empty);
    }
    // These three buttons are off while loading, because the path, parent and selection still
    // describe the previous folder. Cancel is left alone and stays usable throughout.
    m_up->setEnabled(m_parent.has_value() && !m_loading);
    m_open->setEnabled(canOpenSelection() && !m_loading);
    m_choose->setEnabled(chosenPath().has_value() && !m_loading);
}

} // namespace orvane
