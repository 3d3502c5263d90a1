#include "Orvane/ProjectDetails/ProjectPane.h"

#include "Orvane/Components/OvHairline.h"
#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvColumnDivider.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvEmptyState.h"
#include "Orvane/Components/OvFlowLayout.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvSegmentedControl.h"
#include "Orvane/Components/OvSymbolView.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvValueField.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/Components/PlainToolTip.h"
#include "Orvane/ProjectDetails/DependencyList.h"
#include "Orvane/ProjectDetails/VersionEditor.h"
#include "Orvane/Window/ElidedLabel.h"
#include "Orvane/Window/WorkspaceNavigation.h"
#include "OrvaneHarnessCore/ProjectDetails/PlatformDeployment.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "OrvanePresentation/ProjectDetails/AppProjectDetails.h"

#include <QtCore/QScopeGuard>
#include <QtGui/QPainter>
#include <QtGui/QPainterPath>
#include <QtGui/QResizeEvent>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QGridLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPlainTextEdit>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QScrollArea>
#include <QtWidgets/QScrollBar>
#include <QtWidgets/QStackedWidget>

#include <cmath>

namespace orvane {

namespace {

void paneTone(QWidget *widget, const QColor &color)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::WindowText, color);
    palette.setColor(QPalette::Text, color);
    palette.setColor(QPalette::ButtonText, color);
    widget->setPalette(palette);
}

// A label of outside or fixed text, never read as markup.
QLabel *paneLabel(const QString &text, const QFont &font, QWidget *parent, const QString &name = {})
{
    auto *label = new QLabel(text, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

QFont paneNameFont() { return OvTheme::systemFont(13, QFont::Medium); }

// One line of outside text, shortened in the middle when the column is narrower.
ElidedLabel *paneElided(const QString &text, const QFont &font, QWidget *parent, const QString &name = {})
{
    auto *label = new ElidedLabel(QString(), Qt::ElideMiddle, parent);
    label->setTextFormat(Qt::PlainText);
    label->setFont(font);
    label->setFullText(text);
    if (!name.isEmpty()) label->setObjectName(name);
    return label;
}

// The canvas plate with the hairline outline behind the targets grid and the dependency list.
class ProjectPaneCard final : public QWidget {
public:
    using QWidget::QWidget;
    // Told the card's new width before its layout settles.
    std::function<void(int)> resized;

protected:
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        if (!resized) return;
        const QSize before = sizeHint();
        resized(width());
        // Fitted to another width, the grid may put its values beside or under the names: every layout up
        // to the column's scroll area takes the card's new height (the request alone stops on the way,
        // leaving the column at the height it had at the old width).
        if (sizeHint() == before) return;
        for (QWidget *widget = this; widget && !qobject_cast<QScrollArea *>(widget); widget = widget->parentWidget()) {
            if (QLayout *layout = widget->layout()) layout->invalidate();
            widget->updateGeometry();
        }
    }

    void paintEvent(QPaintEvent *) override
    {
        const OvTheme theme = OvTheme::current();
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath plate;
        plate.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        painter.fillPath(plate, theme.canvas());
        painter.setPen(QPen(withOpacity(theme.border(), theme.increasedContrast ? 1.0 : 0.65), 1));
        painter.drawPath(plate);
    }
};

// A read-only value with an optional label, outlined when asked.
class ProjectPaneChip final : public QWidget {
public:
    ProjectPaneChip(const std::optional<QString> &label, const QString &value, bool outlined, QWidget *parent)
        : QWidget(parent), m_outlined(outlined)
    {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(8, 0, 8, 0);
        row->setSpacing(6);
        const OvTheme theme = OvTheme::current();
        if (label) {
            QLabel *caption = paneLabel(*label, OvTheme::captionFont(), this);
            paneTone(caption, theme.secondary());
            row->addWidget(caption);
        }
        m_value = paneLabel(value, OvTheme::monoMediumFont(), this, QStringLiteral("project-chip-value"));
        paneTone(m_value, value == QStringLiteral("\u2014") ? theme.secondary() : theme.text());
        row->addWidget(m_value);
        setMinimumHeight(32);
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    QString value() const { return m_value->text(); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_outlined) return;
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(withOpacity(OvTheme::current().border(), 0.45), 1));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    }

private:
    bool m_outlined;
    QLabel *m_value;
};

QScrollArea *paneScroll(QWidget *parent, const QString &name)
{
    auto *scroll = new QScrollArea(parent);
    scroll->setObjectName(name);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    return scroll;
}

QVBoxLayout *paneHolder(QScrollArea *scroll, int spacing)
{
    auto *holder = new QWidget(scroll);
    holder->setAutoFillBackground(false);
    auto *layout = new QVBoxLayout(holder);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(spacing);
    layout->addStretch(1);
    scroll->setWidget(holder);
    return layout;
}

// A widget replaced while one of its own signals may still be running: hidden and nameless (so nothing
// finds it any more), deleted by the event loop.
void retire(QWidget *widget)
{
    widget->hide();
    widget->setObjectName(QString());
    for (QWidget *inner : widget->findChildren<QWidget *>()) inner->setObjectName(QString());
    widget->deleteLater();
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *widget = item->widget()) retire(widget);
        if (QLayout *inner = item->layout()) clearLayout(inner);
        delete item;
    }
}

// The symbol and the space after it, before a target's name.
constexpr int targetCellLead = 16 + 8;
// The settings' measure in one column, when the targets fit in it.
constexpr int singleSettingsWidth = 438;

// One target of the grid: its name cell and its value cells, on its own grid row with an empty one
// below it, where the values go when the grid stacks.
struct TargetGridRow {
    QWidget *name = nullptr;
    QList<QWidget *> values; // by column, from column 1
    int row = 0;
};

// How the targets grid shares its card's width. Names get the width they need first, up to a share of
// the grid; only beyond it are they cut (in the middle, the whole name as tooltip). The value columns
// give way, the widest first and no further than their least widths (a value's leading part and "…"),
// so a long version does not cut every deployment and no value is ever emptied. When even the least
// widths do not fit beside a short name, each target's values go under its name.
class TargetGridFit {
public:
    TargetGridFit(QGridLayout *grid, int columns, int namesWanted, QList<TargetGridRow> rows)
        : m_grid(grid), m_columns(columns), m_namesWanted(namesWanted), m_rows(std::move(rows))
    {
    }

    // The card's width at which every name and value shows whole.
    int wantedWidth() const
    {
        const QMargins margins = m_grid->contentsMargins();
        const Columns columns = measure();
        int values = 0;
        for (int column = 1; column < m_columns; ++column) values += m_grid->horizontalSpacing() + columns.hints[size_t(column)];
        return margins.left() + margins.right() + m_namesWanted + values;
    }

    // The grid is laid out at once unless it is about to be shown (which lays it out).
    void fit(int cardWidth, bool layOut = true)
    {
        const QMargins margins = m_grid->contentsMargins();
        const int content = std::max(0, cardWidth - margins.left() - margins.right());
        const int spacing = m_grid->horizontalSpacing();
        const Columns columns = measure();
        int hints = 0, leasts = 0;
        for (int column = 1; column < m_columns; ++column) {
            hints += spacing + columns.hints[size_t(column)];
            leasts += spacing + columns.leasts[size_t(column)];
        }
        // Beside the values a name has room for a name of ordinary length; where that is not left, the
        // values go under the names.
        const int namesLeast = std::min(m_namesWanted, targetCellLead + 18 * QFontMetrics(paneNameFont()).averageCharWidth() + 2);
        const bool stack = content < namesLeast + leasts;
        int names = m_namesWanted;
        if (stack) {
            // Names go across the grid; their column is only as wide as its heading, the values have the rest.
            names = std::max(columns.leasts[0], targetCellLead);
        } else if (content - hints < m_namesWanted) {
            names = std::max(std::min(m_namesWanted, content * 45 / 100), content - hints);
            names = std::max(namesLeast, std::min(names, content - leasts));
        }
        // What is left goes to the values, taken from the widest column first.
        int shortfall = std::max(0, hints - (content - names));
        std::vector<int> order;
        for (int column = 1; column < m_columns; ++column) order.push_back(column);
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return columns.hints[size_t(a)] > columns.hints[size_t(b)]; });
        std::vector<int> widths(columns.hints);
        for (int column : order) {
            const int give = std::min(shortfall, columns.hints[size_t(column)] - columns.leasts[size_t(column)]);
            widths[size_t(column)] -= std::max(0, give);
            shortfall -= std::max(0, give);
        }
        for (const TargetGridRow &row : m_rows) {
            for (qsizetype i = 0; i < row.values.size(); ++i) {
                QWidget *cell = row.values.at(i);
                const size_t column = size_t(i + 1);
                const int most = widths[column] < columns.hints[column] ? widths[column] : QWIDGETSIZE_MAX;
                if (cell->maximumWidth() != most) cell->setMaximumWidth(most);
            }
        }
        if (stack != m_stacked) restack(stack);
        if (m_grid->columnMinimumWidth(0) != names) m_grid->setColumnMinimumWidth(0, names);
        if (layOut) m_grid->activate();
    }

private:
    struct Columns {
        std::vector<int> hints, leasts;
    };

    // Per column: the widest wish and least of its cells (lines across the grid take no column's width).
    Columns measure() const
    {
        Columns columns{std::vector<int>(size_t(std::max(m_columns, 1)), 0), std::vector<int>(size_t(std::max(m_columns, 1)), 0)};
        for (int index = 0; index < m_grid->count(); ++index) {
            int row = 0, column = 0, rows = 0, spanned = 0;
            m_grid->getItemPosition(index, &row, &column, &rows, &spanned);
            QWidget *cell = m_grid->itemAt(index)->widget();
            if (!cell || spanned != 1 || column >= m_columns || cell->isHidden()) continue;
            if (column == 0) {
                // Column 0 holds names and the header; only the header's width is a least.
                if (!isName(cell)) columns.leasts[0] = std::max(columns.leasts[0], cell->sizeHint().width());
                continue;
            }
            columns.hints[size_t(column)] = std::max(columns.hints[size_t(column)], cell->sizeHint().width());
            columns.leasts[size_t(column)] = std::max(columns.leasts[size_t(column)], cell->minimumSizeHint().width());
        }
        return columns;
    }

    bool isName(QWidget *cell) const
    {
        return std::any_of(m_rows.cbegin(), m_rows.cend(), [cell](const TargetGridRow &row) { return row.name == cell; });
    }

    // Values beside their name, or under it with the name across the grid.
    void restack(bool stack)
    {
        m_stacked = stack;
        for (const TargetGridRow &row : m_rows) {
            m_grid->removeWidget(row.name);
            if (stack) m_grid->addWidget(row.name, row.row, 0, 1, m_columns, Qt::AlignVCenter);
            else m_grid->addWidget(row.name, row.row, 0, Qt::AlignVCenter);
            for (qsizetype i = 0; i < row.values.size(); ++i) {
                QWidget *cell = row.values.at(i);
                m_grid->removeWidget(cell);
                m_grid->addWidget(cell, stack ? row.row + 1 : row.row, int(i + 1), Qt::AlignLeft | Qt::AlignVCenter);
            }
        }
    }

    QGridLayout *m_grid;
    int m_columns;
    int m_namesWanted;
    QList<TargetGridRow> m_rows;
    bool m_stacked = false;
};

} // namespace

ProjectPane::ProjectPane(OrvaneAppModel &model, WorkspaceNavigation &navigation, AppProjectDetails &details, QWidget *parent,
                         platform::UserDefaults defaults, Timing timing)
    : QWidget(parent), m_model(model), m_navigation(navigation), m_details(details), m_defaults(std::move(defaults)), m_timing(timing)
{
    setObjectName(QStringLiteral("project-pane"));
    setAutoFillBackground(true);
    build();
    m_redraw.setObjectName(QStringLiteral("project-pane-redraw"));
    m_redraw.setSingleShot(true);
    connect(&m_redraw, &QTimer::timeout, this, &ProjectPane::redraw);
    connect(&m_details, &AppProjectDetails::statesChanged, this, &ProjectPane::scheduleRedraw);
    // Where the user is in the settings: a redraw that disables or makes the fields again moves Qt's
    // focus, not the user's; nor does a widget deleted under the focus, the window losing it, or the
    // window getting it back where the redraw had put it.
    m_focusWatch = connect(qApp, &QApplication::focusChanged, this, [this](QWidget *, QWidget *now) {
        if (m_drawing) {
            m_focusMovedTo = now;
            return;
        }
        if (!now || now == m_focusMovedTo) return;
        m_focusMovedTo = nullptr;
        m_settingsFocus = m_settings->isAncestorOf(now) ? now->objectName() : QString();
        noteFocusRing(now);
    });
    m_project = m_model.selectedProjectID();
    connect(&m_model, &OrvaneAppModel::selectedProjectIDChanged, this, [this] {
        if (m_model.selectedProjectID() == m_project) return;
        m_project = m_model.selectedProjectID();
        m_widestFilter = m_widestControls = 0;
        if (m_editor) m_editor->close();
        if (m_alert) m_alert->reject();
        m_confirmation.reset();
        m_editingVersion.reset();
        m_unavailableReason.reset();
        m_drawn.reset();
        redraw();
        if (isVisible()) refreshProject();
    });
    followAppearance(this, [this] { restyle(); });
    restyle();
}

ProjectPane::~ProjectPane()
{
    // Deleting the pane's widgets moves the focus; the pane no longer listens by then.
    disconnect(m_focusWatch);
    if (m_editor) delete m_editor.data();
}

ProjectDetailsState ProjectPane::detailsState() const
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    return project ? m_details.state(project->id) : ProjectDetailsState();
}

Toolchain ProjectPane::toolchain() const { return Toolchain(QUrl::fromLocalFile(m_model.developerDirectory())); }

double ProjectPane::storedSettingsColumn() const
{
    const std::optional<platform::DefaultsValue> stored = m_defaults.value(QString::fromLatin1(settingsWidthKey));
    std::optional<double> width;
    if (stored) {
        if (const auto real = stored->asDouble()) width = *real;
        else if (const auto whole = stored->asInteger()) width = double(*whole);
    }
    return width && std::isfinite(*width) ? *width : settingsColumnDefault;
}

QWidget *ProjectPane::lineWidget(const QString &key) const { return m_list->lineWidget(key); }

QStringList ProjectPane::lineKeys() const { return m_list->keys(); }

int ProjectPane::rowsBuilt() const { return m_list->rowsBuilt(); }

int ProjectPane::updateCellsBuilt() const { return m_list->updateCellsBuilt(); }

// Building.

void ProjectPane::build()
{
    m_root = new QVBoxLayout(this);
    m_root->setContentsMargins(0, 0, 0, 0);
    m_root->setSpacing(0);

    m_banners = new QWidget(this);
    m_banners->setObjectName(QStringLiteral("project-banners"));
    m_bannerLayout = new QVBoxLayout(m_banners);
    m_bannerLayout->setContentsMargins(16, 12, 16, 0);
    m_bannerLayout->setSpacing(8);
    m_banners->hide();
    m_root->addWidget(m_banners);

    m_states = new QStackedWidget(this);
    m_root->addWidget(m_states, 1);
    const QString symbol = QStringLiteral("square.stack.3d.up");
    m_noProject = new OvEmptyState(symbol, QStringLiteral("Select a project"),
                                   QStringLiteral("Deployment targets, versions, and third-party dependencies follow the selected project."),
                                   std::nullopt, {}, m_states);
    m_noProject->setObjectName(QStringLiteral("project-no-selection"));
    m_states->addWidget(m_noProject);

    m_loading = new QWidget(m_states);
    m_loading->setObjectName(QStringLiteral("project-loading"));
    auto *loading = new QHBoxLayout(m_loading);
    loading->addStretch(1);
    auto *mark = new OvWorkingMark(OvTheme::current(), m_loading, OvWorkingMark::Size::small);
    mark->setObjectName(QStringLiteral("project-loading-mark"));
    loading->addWidget(mark);
    loading->addWidget(paneLabel(QStringLiteral("Reading project\u2026"), OvTheme::bodyFont(), m_loading, QStringLiteral("project-loading-text")));
    loading->addStretch(1);
    m_states->addWidget(m_loading);

    m_unavailable = new OvEmptyState(symbol, QStringLiteral("Project details are unavailable"), QStringLiteral("Refresh to read the project again."),
                                     QStringLiteral("Refresh"), [this] { refreshProject(); }, m_states);
    m_unavailable->setObjectName(QStringLiteral("project-unavailable"));
    m_unavailable->actionButton()->setObjectName(QStringLiteral("project-unavailable-refresh"));
    m_states->addWidget(m_unavailable);

    m_content = new QWidget(m_states);
    m_content->setObjectName(QStringLiteral("project-content"));
    auto *content = new QVBoxLayout(m_content);
    content->setContentsMargins(0, 0, 0, 0);
    content->setSpacing(0);
    m_states->addWidget(m_content);

    // Two columns: settings, divider, dependencies.
    m_columns = new QWidget(m_content);
    m_columns->setObjectName(QStringLiteral("project-columns"));
    // The columns follow the pane's width (relayout), never hold it: however wide the settings column is
    // drawn, the window can be made narrower.
    m_columns->setMinimumWidth(1);
    auto *columns = new QHBoxLayout(m_columns);
    columns->setContentsMargins(0, 0, 0, 0);
    columns->setSpacing(0);
    m_settingsScroll = paneScroll(m_columns, QStringLiteral("project-settings-scroll"));
    m_settingsHolder = paneHolder(m_settingsScroll, 0);
    columns->addWidget(m_settingsScroll);
    m_divider = new OvColumnDivider(QStringLiteral("Resize project settings"), QStringLiteral("project-pane-divider"), settingsColumnDefault,
                                    settingsColumnLeast, settingsColumnLeast, [this](double width) { storeSettingsColumn(width); }, m_columns);
    columns->addWidget(m_divider);
    m_dependencyScroll = paneScroll(m_columns, QStringLiteral("project-dependencies-scroll"));
    m_dependencyHolder = paneHolder(m_dependencyScroll, 8);
    columns->addWidget(m_dependencyScroll, 1);
    content->addWidget(m_columns);
    // One column.
    m_singleScroll = paneScroll(m_content, QStringLiteral("project-single-scroll"));
    m_singleHolder = paneHolder(m_singleScroll, 24);
    content->addWidget(m_singleScroll);

    // The settings stack: deployment, targets, footer.
    m_settings = new QWidget(m_content);
    m_settings->setObjectName(QStringLiteral("project-settings"));
    auto *settings = new QVBoxLayout(m_settings);
    settings->setContentsMargins(0, 0, 0, 0);
    settings->setSpacing(24);
    auto *deployment = new QWidget(m_settings);
    auto *deploymentColumn = new QVBoxLayout(deployment);
    deploymentColumn->setContentsMargins(0, 0, 0, 0);
    deploymentColumn->setSpacing(8);
    deploymentColumn->addWidget(new OvSectionHeading(QStringLiteral("Deployment"), nullptr, deployment));
    m_deploymentBody = new QWidget(deployment);
    m_deploymentBody->setObjectName(QStringLiteral("project-deployment"));
    m_deploymentLayout = new QVBoxLayout(m_deploymentBody);
    m_deploymentLayout->setContentsMargins(0, 0, 0, 0);
    deploymentColumn->addWidget(m_deploymentBody);
    settings->addWidget(deployment);
    auto *targets = new QWidget(m_settings);
    auto *targetsColumn = new QVBoxLayout(targets);
    targetsColumn->setContentsMargins(0, 0, 0, 0);
    targetsColumn->setSpacing(8);
    targetsColumn->addWidget(new OvSectionHeading(QStringLiteral("Targets"), nullptr, targets));
    m_targetsBody = new QWidget(targets);
    m_targetsBody->setObjectName(QStringLiteral("project-targets"));
    m_targetsLayout = new QVBoxLayout(m_targetsBody);
    m_targetsLayout->setContentsMargins(0, 0, 0, 0);
    targetsColumn->addWidget(m_targetsBody);
    settings->addWidget(targets);
    m_footer = paneLabel(QString(), OvTheme::captionFont(), m_settings, QStringLiteral("project-footer"));
    m_footer->setWordWrap(true);
    settings->addWidget(m_footer);

    // The dependency section: header, then the list or its empty text.
    m_dependencies = new QWidget(m_content);
    m_dependencies->setObjectName(QStringLiteral("project-dependencies"));
    m_dependencies->setMaximumWidth(760);
    auto *section = new QVBoxLayout(m_dependencies);
    section->setContentsMargins(0, 0, 0, 0);
    section->setSpacing(8);
    m_headerColumn = new QVBoxLayout;
    m_headerColumn->setSpacing(8);
    m_headerTop = new QHBoxLayout;
    m_headerTop->setSpacing(12);
    m_dependencyTitle = paneLabel(QStringLiteral("Dependencies"), OvTheme::headlineFont(), m_dependencies, QStringLiteral("project-dependencies-title"));
    m_headerTop->addWidget(m_dependencyTitle);
    m_filter = new OvSegmentedControl(QStringLiteral("Dependency filter"), QStringLiteral("project-dependency-filter"), {}, QStringLiteral("all"),
                                      [this](const QString &id) { selectFilter(id); }, m_dependencies);
    m_headerTop->addWidget(m_filter);
    m_headerTop->addSpacing(8);
    m_headerTop->addStretch(1);
    m_controls = new QWidget(m_dependencies);
    auto *controls = new QHBoxLayout(m_controls);
    controls->setContentsMargins(0, 0, 0, 0);
    controls->setSpacing(8);
    m_status = new QWidget(m_controls);
    m_status->setObjectName(QStringLiteral("project-update-status"));
    auto *status = new QHBoxLayout(m_status);
    status->setContentsMargins(0, 0, 0, 0);
    status->setSpacing(6);
    m_statusMark = new OvWorkingMark(OvTheme::current(), m_status);
    status->addWidget(m_statusMark);
    m_statusText = paneLabel(QStringLiteral("Checking for updates"), OvTheme::captionFont(), m_status, QStringLiteral("project-update-status-text"));
    status->addWidget(m_statusText);
    controls->addWidget(m_status);
    m_refresh = new OvButton(QString(), OvActionRole::quiet, true, m_controls);
    m_refresh->setObjectName(QStringLiteral("project-refresh"));
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setAccessibleName(QStringLiteral("Refresh"));
    connect(m_refresh, &QAbstractButton::clicked, this, &ProjectPane::refreshProject);
    controls->addWidget(m_refresh);
    m_updateAll = new OvButton(QString(), OvActionRole::secondary, false, m_controls);
    m_updateAll->setObjectName(QStringLiteral("project-update-all"));
    m_updateAll->setSymbol(QStringLiteral("arrow.up.circle"));
    connect(m_updateAll, &QAbstractButton::clicked, this, &ProjectPane::confirmUpdateAll);
    controls->addWidget(m_updateAll);
    m_headerTop->addWidget(m_controls);
    m_headerColumn->addLayout(m_headerTop);
    section->addLayout(m_headerColumn);

    m_list = new DependencyList([this](const ProjectDependency &dependency) { return dependencyCaption(dependency, m_severalProjects, m_severalUsers); },
                                [this](const ProjectDependency &dependency) { return dependencyHelp(dependency, m_severalProjects, m_severalUsers); },
                                [this](const ProjectDependency &dependency, bool major) { requestUpdate(dependency, major); }, m_dependencies);
    section->addWidget(m_list);
    m_emptyDependencies = paneLabel(QString(), OvTheme::bodyFont(), m_dependencies, QStringLiteral("project-dependencies-empty"));
    m_emptyDependencies->setContentsMargins(0, 16, 0, 16);
    m_emptyDependencies->setWordWrap(true);
    section->addWidget(m_emptyDependencies);
    // Room the section is given beyond its content goes below the list: a list that has just become
    // shorter stays in place while the section shrinks, instead of moving down (its rows in view out of
    // it, made again when it comes back).
    section->addStretch(1);
}

// Drawing.

void ProjectPane::scheduleRedraw()
{
    // A change starting or ending enables or disables the editing controls at once; anything else (a
    // batch of offers, say) is drawn at most once a frame.
    if (!m_drawn || detailsState().updating != m_drawn->updating) {
        redraw();
        return;
    }
    if (m_redraw.isActive()) return;
    const qint64 frame = m_timing.frame.count();
    const qint64 since = m_sinceDraw.isValid() ? m_sinceDraw.elapsed() : frame;
    m_redraw.start(int(std::clamp<qint64>(frame - since, 0, frame)));
}

void ProjectPane::redraw()
{
    m_redraw.stop();
    // Hidden (a pane just made, not yet shown), nothing is drawn: showing it draws what the model holds
    // then, at the size it is shown at, once.
    if (!isVisible()) {
        m_drawn.reset();
        return;
    }
    m_sinceDraw.start();
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    ProjectDetailsState state = detailsState();
    // A batch of offers brings an equal snapshot in lists of its own; the drawn one is kept, so the
    // sections compare what they were made from by its shared data instead of target by target.
    if (m_drawn && m_drawn->snapshot == state.snapshot) state.snapshot = m_drawn->snapshot;
    if (m_drawn && *m_drawn == state) return;
    m_drawn = state;
    noteFocusRing(QApplication::focusWidget());
    // The columns stay where the user left them while their fields are made again, and while a banner
    // comes or goes above them.
    QList<std::pair<QScrollArea *, int>> places;
    for (QScrollArea *scroll : m_twoColumns ? QList<QScrollArea *>{m_settingsScroll, m_dependencyScroll} : QList<QScrollArea *>{m_singleScroll})
        places.push_back({scroll, scroll->verticalScrollBar()->value()});
    const bool contentShown = m_states->currentWidget() == m_content;
    const int bannersBefore = m_states->y();
    m_drawing = true;
    const auto drawn = qScopeGuard([this] { m_drawing = false; });

    const bool bannersChanged = drawBanners(state);
    if (!project) m_states->setCurrentWidget(m_noProject);
    else if (!state.snapshot && state.refreshing) m_states->setCurrentWidget(m_loading);
    else if (!state.snapshot) {
        // The reason stays on the page when its banner is closed.
        if (state.issue) m_unavailableReason = state.issue;
        m_unavailable->detailLabel()->setTextFormat(Qt::PlainText);
        m_unavailable->detailLabel()->setText(m_unavailableReason.value_or(QStringLiteral("Refresh to read the project again.")));
        m_states->setCurrentWidget(m_unavailable);
    } else {
        m_states->setCurrentWidget(m_content);
        drawDeployment(state);
        drawTargets(state);
        QStringList footer{state.snapshot->kind};
        if (state.snapshot->format) footer.push_back(*state.snapshot->format);
        m_footer->setText(footer.join(QStringLiteral(" \u00b7 ")));
        setPlainToolTip(m_footer, state.snapshot->containerPath);
    }
    const OfferTally tally = offerTally(state, dependencyIndex(state));
    drawHeaderControls(state, tally);
    drawDependencies(state, tally);
    relayout();
    // A banner that comes or goes moves the columns down or up: they scroll as far the other way, so
    // what is under the pointer stays there.
    int shift = 0;
    if (bannersChanged && contentShown && m_states->currentWidget() == m_content) {
        m_root->activate();
        shift = m_states->y() - bannersBefore;
    }
    // Otherwise only the settings, made again, need their place back.
    if (shift == 0) places.resize(1);
    keepPlace(places, shift);
}

void ProjectPane::keepPlace(const QList<std::pair<QScrollArea *, int>> &places, int shift)
{
    for (const auto &[scroll, scrolled] : places) {
        QWidget *holder = scroll->widget();
        // Laid out now, so the range holds the value again before anything is painted.
        const auto layOut = [scroll, holder] {
            if (QLayout *layout = holder->layout()) layout->activate();
            QEvent request(QEvent::LayoutRequest);
            QCoreApplication::sendEvent(scroll, &request);
        };
        // Without banners the columns need no room beyond their content.
        if (m_states->y() == 0) giveRoomBack(scroll);
        layOut();
        const int wanted = std::max(0, scrolled + shift);
        // Content shorter than its view cannot scroll that far: room is made below it. A column that did
        // not scroll shows no scroll bar for it, which would narrow the column and move it sideways.
        if (shift > 0 && wanted > scroll->verticalScrollBar()->maximum()) {
            if (scroll->verticalScrollBar()->maximum() == 0) scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            holder->setMinimumHeight(wanted + scroll->viewport()->height());
            layOut();
        }
        scroll->verticalScrollBar()->setValue(wanted);
    }
    if (m_settingsFocus.isEmpty()) return;
    auto *field = m_settings->findChild<QWidget *>(m_settingsFocus);
    QWidget *focus = QApplication::focusWidget();
    const bool ours = !focus || focus == m_focusMovedTo || m_settings->isAncestorOf(focus);
    if (ours && field && field->isEnabled() && field->isVisibleTo(this) && !field->hasFocus() && field->focusPolicy() != Qt::NoFocus)
        // Reached with the keys, it shows its ring again as the field it replaces did.
        field->setFocus(m_settingsRing ? Qt::TabFocusReason : Qt::OtherFocusReason);
}

void ProjectPane::giveRoomBack(QScrollArea *scroll)
{
    if (scroll->widget()->minimumHeight() == 0) return;
    scroll->widget()->setMinimumHeight(0);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
}

void ProjectPane::noteFocusRing(QWidget *focus)
{
    if (!focus || focus->objectName() != m_settingsFocus || m_settingsFocus.isEmpty()) return;
    if (auto *field = qobject_cast<OvValueField *>(focus)) m_settingsRing = field->showsFocusRing();
}

const QHash<QString, qsizetype> &ProjectPane::dependencyIndex(const ProjectDetailsState &state)
{
    static const QHash<QString, qsizetype> none;
    if (!state.snapshot) return none;
    const QList<ProjectDependency> &dependencies = state.snapshot->dependencies;
    if (!m_indexed || m_indexed->constData() != dependencies.constData() || m_indexed->size() != dependencies.size()) {
        m_indexed = dependencies;
        m_dependencyIndex.reset();
        m_directCount = int(std::count_if(dependencies.cbegin(), dependencies.cend(), [](const ProjectDependency &d) { return d.direct; }));
    }
    // Only offers are looked up in it: none before the first batch.
    if (state.offers.isEmpty()) return none;
    if (!m_dependencyIndex) m_dependencyIndex = dependencyPositions(dependencies);
    return *m_dependencyIndex;
}

bool ProjectPane::drawBanners(const ProjectDetailsState &state)
{
    const QStringList issues = state.snapshot ? state.snapshot->issues : QStringList();
    const QList<UnreadableSetting> unreadable = state.snapshot ? state.snapshot->unreadableSettings : QList<UnreadableSetting>();
    auto key = std::make_tuple(state.issue, state.notice, state.noticeWarns, issues, unreadable);
    if (m_bannerKey == key) return false;
    m_bannerKey = key;
    clearLayout(m_bannerLayout);
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    const QUuid id = project ? project->id : QUuid();
    if (state.issue) {
        auto *issue = new OvNotice(*state.issue, true, false, std::nullopt, [this, id] { m_details.dismissIssue(id); }, m_banners);
        issue->setObjectName(QStringLiteral("project-issue"));
        m_bannerLayout->addWidget(issue);
    }
    if (state.notice) {
        auto *notice = new OvNotice(*state.notice, false, !state.noticeWarns, std::nullopt, [this, id] { m_details.dismissNotice(id); }, m_banners);
        notice->setObjectName(QStringLiteral("project-notice"));
        m_bannerLayout->addWidget(notice);
    }
    // The settings that could not be read are one line however many targets they are of, so the
    // targets stay in view; the whole list is behind "Details".
    if (const std::optional<QString> summary = unreadableSettingsSummary(unreadable); summary || !issues.isEmpty()) {
        QStringList lines = issues;
        if (summary) lines.push_back(*summary);
        std::optional<OvNotice::Action> details;
        if (summary) details = OvNotice::Action{QStringLiteral("Details"), [this] { presentIssueDetails(); }};
        auto *list = new OvNotice(lines.join(QLatin1Char('\n')), false, false, details, {}, m_banners);
        list->setObjectName(QStringLiteral("project-issues"));
        if (OvButton *button = list->actionButton()) button->setObjectName(QStringLiteral("project-issues-details"));
        m_bannerLayout->addWidget(list);
    }
    m_banners->setVisible(m_bannerLayout->count() > 0);
    return true;
}

QList<OvMenuOption> ProjectPane::menu(const QList<SettingOption> &options)
{
    QList<OvMenuOption> rows;
    for (const SettingOption &option : options) {
        if (option.separator) rows.push_back(OvMenuOption::separatorRow());
        else if (option.header) rows.push_back(OvMenuOption::headerRow(option.title));
        else {
            std::function<void()> action;
            if (option.change) action = [pane = QPointer(this), change = *option.change] {
                if (pane) pane->applyChange(change);
            };
            rows.push_back(OvMenuOption::item(option.title, action, option.selected, option.enabled));
        }
    }
    return rows;
}

void ProjectPane::applyChange(const SettingChange &change)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    m_details.setBuildSettings(*project, toolchain(), change.values, change.targets, change.shared);
}

void ProjectPane::drawDeployment(const ProjectDetailsState &state)
{
    const ProjectDetailsSnapshot &snapshot = *state.snapshot;
    // Offers change none of this: the rows are made again only when what they show changes.
    auto key = std::make_tuple(snapshot.platforms, snapshot.targets, state.deploymentVersions, state.updating);
    if (m_deploymentKey == key) return;
    m_deploymentKey = std::move(key);
    clearLayout(m_deploymentLayout);
    for (auto it = m_menus.begin(); it != m_menus.end();) it = it->first ? std::next(it) : m_menus.erase(it);
    if (snapshot.platforms.isEmpty()) {
        QLabel *none = paneLabel(QStringLiteral("No deployment target is set."), OvTheme::captionFont(), m_deploymentBody,
                                 QStringLiteral("project-no-deployment"));
        paneTone(none, OvTheme::current().secondary());
        m_deploymentLayout->addWidget(none);
        return;
    }
    auto *flowHost = new QWidget(m_deploymentBody);
    auto *flow = new OvFlowLayout(8, flowHost);
    flow->setContentsMargins(0, 0, 0, 0);
    for (const PlatformDeployment &entry : snapshot.platforms) {
        const QString name = QStringLiteral("project-platform-") + entry.platform;
        const std::optional<QString> key = deploymentSettingKey(entry.platform);
        if (!key) {
            auto *chip = new ProjectPaneChip(entry.platform, entry.version, true, flowHost);
            chip->setObjectName(name);
            setPlainToolTip(chip, macCatalystHelp);
            flow->addWidget(chip);
            continue;
        }
        const QString platform = entry.platform;
        const QList<TargetDetails> targets = platformTargets(snapshot, platform);
        auto *field = new OvValueField(platform + QStringLiteral(" deployment target"), entry.version, platform, false,
                                       menu(deploymentOptions(state, platform, *key, targets, true)), QStringLiteral("chevron.up.chevron.down"), {},
                                       flowHost);
        field->setObjectName(name);
        field->setEnabled(!state.updating);
        field->setHelp(deploymentHelp(snapshot, platform));
        flow->addWidget(field);
    }
    m_deploymentLayout->addWidget(flowHost);
}

void ProjectPane::drawTargets(const ProjectDetailsState &state)
{
    // The targets as read are compared first: a batch of offers leaves them as they were.
    TargetGridKey key;
    if (m_gridKey && m_gridSource == state.snapshot->targets) key = *m_gridKey;
    else {
        key.targets = sortedTargets(state.snapshot);
        for (const TargetDetails &target : key.targets) {
            key.showVersion = key.showVersion || target.marketingVersion || target.buildNumber;
            key.showSwift = key.showSwift || target.swiftVersion.has_value();
        }
    }
    m_gridSource = state.snapshot->targets;
    const auto menuKey = std::make_pair(state.snapshot->targets, state.deploymentVersions);
    if (m_gridKey && *m_gridKey == key) {
        // Same rows: the menus follow the targets and the SDK versions (offers change neither), the
        // enabled states follow the state.
        if (m_menuKey != menuKey) {
            m_menuKey = menuKey;
            for (auto &[field, options] : m_menus)
                if (field) field->setOptions(menu(options()));
        }
        for (const QPointer<QWidget> &field : m_editingFields)
            if (field) field->setEnabled(!state.updating);
        return;
    }
    m_gridKey = key;
    m_menuKey = menuKey;
    ++m_gridsBuilt;
    if (m_editor) m_editor->close();
    clearLayout(m_targetsLayout);
    m_gridWanted = 0;
    m_menus.clear();
    m_editingFields.clear();
    const OvTheme theme = OvTheme::current();
    if (key.targets.isEmpty()) {
        QLabel *none = paneLabel(QStringLiteral("This project has no targets."), OvTheme::captionFont(), m_targetsBody,
                                 QStringLiteral("project-no-targets"));
        paneTone(none, theme.secondary());
        m_targetsLayout->addWidget(none);
        return;
    }
    auto *card = new ProjectPaneCard(m_targetsBody);
    card->setObjectName(QStringLiteral("project-targets-grid"));
    // As wide as its column: the grid's columns are fitted to it, never the other way round.
    card->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    auto *grid = new QGridLayout(card);
    grid->setContentsMargins(12, 8, 12, 8);
    grid->setHorizontalSpacing(8);
    grid->setVerticalSpacing(4);
    grid->setColumnStretch(0, 1);
    int row = 0;
    int column = 0;
    const auto heading = [&](const QString &title, bool padded) {
        QLabel *label = paneLabel(title, OvTheme::captionFont(), card);
        paneTone(label, theme.secondary());
        if (padded) label->setContentsMargins(8, 0, 0, 0);
        grid->addWidget(label, row, column++);
    };
    heading(QStringLiteral("Target"), false);
    heading(QStringLiteral("Deployment"), true);
    if (key.showVersion) heading(QStringLiteral("Version"), true);
    if (key.showSwift) heading(QStringLiteral("Swift"), true);
    const int columns = column;
    ++row;

    QStringList projects;
    for (const TargetDetails &target : key.targets)
        if (!projects.contains(target.projectName)) projects.push_back(target.projectName);
    const auto chip = [&](const QString &value) { return new ProjectPaneChip(std::nullopt, value, false, card); };
    int nameWidth = 0;
    QList<TargetGridRow> gridRows;
    for (const QString &project : projects) {
        if (projects.size() >= 2) {
            QLabel *line = paneLabel(project, OvTheme::captionFont(), card, QStringLiteral("project-targets-") + project);
            paneTone(line, theme.secondary());
            line->setContentsMargins(0, 8, 0, 4);
            grid->addWidget(line, row++, 0, 1, columns);
        }
        int index = 0;
        for (const TargetDetails &target : key.targets) {
            if (target.projectName != project) continue;
            if (index > 0 || projects.size() == 1) grid->addWidget(new OvHairline(0.65, card), row++, 0, 1, columns);
            ++index;
            column = 0;
            // Target cell.
            auto *cell = new QWidget(card);
            cell->setObjectName(QStringLiteral("project-target-") + target.name);
            cell->setMinimumHeight(36);
            auto *cellRow = new QHBoxLayout(cell);
            cellRow->setContentsMargins(0, 0, 0, 0);
            cellRow->setSpacing(8);
            auto *symbol = new OvSymbolView(targetSymbol(target), 13, [](const OvTheme &t) { return t.secondary(); }, cell);
            symbol->setFixedWidth(16);
            cellRow->addWidget(symbol);
            auto *names = new QVBoxLayout;
            names->setSpacing(2);
            ElidedLabel *name = paneElided(target.name, paneNameFont(), cell);
            name->setObjectName(QStringLiteral("project-target-name"));
            name->setFullTextTip(true);
            paneTone(name, theme.text());
            nameWidth = std::max({nameWidth, name->fontMetrics().horizontalAdvance(target.name),
                                  QFontMetrics(OvTheme::captionFont()).horizontalAdvance(target.product)});
            ElidedLabel *product = paneElided(target.product, OvTheme::captionFont(), cell);
            paneTone(product, theme.secondary());
            names->addWidget(name);
            names->addWidget(product);
            cellRow->addLayout(names, 1);
            setPlainToolTip(cell, targetFacts(target));
            grid->addWidget(cell, row, column++, Qt::AlignVCenter);
            TargetGridRow gridRow{cell, {}, row};

            // Deployment cell.
            auto *deployments = new QWidget(card);
            auto *stack = new QVBoxLayout(deployments);
            stack->setContentsMargins(0, 0, 0, 0);
            stack->setSpacing(0);
            if (target.platforms.isEmpty()) stack->addWidget(chip(QStringLiteral("\u2014")));
            for (const PlatformDeployment &entry : target.platforms) {
                const std::optional<QString> settingKey = deploymentSettingKey(entry.platform);
                if (!settingKey) {
                    auto *readOnly = new ProjectPaneChip(entry.platform, entry.version, false, deployments);
                    setPlainToolTip(readOnly, macCatalystHelp);
                    stack->addWidget(readOnly);
                    continue;
                }
                const QString platform = entry.platform;
                const QString settingName = *settingKey;
                const QString targetID = target.id;
                const auto options = [this, platform, settingName, targetID] {
                    const ProjectDetailsState now = detailsState();
                    QList<TargetDetails> one;
                    if (now.snapshot)
                        for (const TargetDetails &candidate : now.snapshot->targets)
                            if (candidate.id == targetID) one.push_back(candidate);
                    return deploymentOptions(now, platform, settingName, one, false);
                };
                auto *field = new OvValueField(target.name + QLatin1Char(' ') + platform + QStringLiteral(" deployment target"), entry.version,
                                               platform, true, menu(options()), QStringLiteral("chevron.up.chevron.down"), {}, deployments);
                field->setObjectName(QStringLiteral("project-deployment-") + target.name + QLatin1Char('-') + platform);
                field->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                field->setEnabled(!state.updating);
                QString help = QStringLiteral("Choose the ") + platform + QStringLiteral(" deployment target for ") + target.name + QLatin1Char('.');
                if (entry.note) help += QLatin1Char('\n') + *entry.note;
                field->setHelp(help);
                stack->addWidget(field);
                m_menus.push_back({field, options});
                m_editingFields.push_back(field);
            }
            grid->addWidget(deployments, row, column++, Qt::AlignLeft | Qt::AlignVCenter);
            gridRow.values.push_back(deployments);

            if (key.showVersion) {
                if (const std::optional<QString> summary = versionSummary(target)) {
                    const QString targetID = target.id;
                    auto *field = new OvValueField(target.name + QStringLiteral(" version"), *summary, std::nullopt, true, {},
                                                   QStringLiteral("chevron.down"), [this, targetID] { openVersionEditor(targetID); }, card);
                    field->setObjectName(QStringLiteral("project-version-") + target.name);
                    field->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                    field->setEnabled(!state.updating);
                    field->setHelp(QStringLiteral("Edit the version and build of ") + target.name);
                    m_editingFields.push_back(field);
                    gridRow.values.push_back(field);
                } else {
                    gridRow.values.push_back(chip(QStringLiteral("\u2014")));
                }
                grid->addWidget(gridRow.values.last(), row, column++, Qt::AlignLeft | Qt::AlignVCenter);
            }
            if (key.showSwift) {
                if (target.swiftVersion) {
                    const QString targetID = target.id;
                    const auto options = [this, targetID] {
                        const ProjectDetailsState now = detailsState();
                        if (now.snapshot)
                            for (const TargetDetails &candidate : now.snapshot->targets)
                                if (candidate.id == targetID) return swiftVersionOptions(*now.snapshot, candidate);
                        return QList<SettingOption>();
                    };
                    auto *field = new OvValueField(target.name + QStringLiteral(" Swift language version"), *target.swiftVersion, std::nullopt, true,
                                                   menu(options()), QStringLiteral("chevron.up.chevron.down"), {}, card);
                    field->setObjectName(QStringLiteral("project-swift-") + target.name);
                    field->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
                    field->setEnabled(!state.updating);
                    field->setHelp(QStringLiteral("Choose the Swift language version for ") + target.name);
                    m_menus.push_back({field, options});
                    m_editingFields.push_back(field);
                    gridRow.values.push_back(field);
                } else {
                    gridRow.values.push_back(chip(QStringLiteral("\u2014")));
                }
                grid->addWidget(gridRow.values.last(), row, column++, Qt::AlignLeft | Qt::AlignVCenter);
            }
            gridRows.push_back(gridRow);
            // The row below stays empty unless the values go under the name.
            row += 2;
        }
    }
    auto fit = std::make_shared<TargetGridFit>(grid, columns, targetCellLead + nameWidth + 2, gridRows);
    card->resized = [fit](int width) { fit->fit(width); };
    m_gridWanted = fit->wantedWidth();
    // Fitted at once to the width it takes the place of, so the column is laid out in its final shape.
    if (m_targetsBody->width() > 0) fit->fit(m_targetsBody->width(), false);
    m_targetsLayout->addWidget(card);
    // Shown now rather than at the layout's next turn, so the focus can go back to its field at once.
    card->show();
}

void ProjectPane::drawHeaderControls(const ProjectDetailsState &state, const OfferTally &tally)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    const bool checking = state.refreshing || !state.checking.isEmpty();
    m_status->setVisible(checking || state.updating);
    m_statusText->setVisible(checking);
    m_statusMark->setAccessibleName(checking ? QString() : QStringLiteral("Changing the project"));
    m_refresh->setEnabled(project && !state.updating);
    setPlainToolTip(m_refresh, refreshHelp(state.checked));
    const int count = tally.updatable;
    m_updateAll->setVisible(count >= 1);
    m_updateAll->setText(QStringLiteral("Update %1").arg(count));
    m_updateAll->setEnabled(!state.updating && !state.refreshing);
    setPlainToolTip(m_updateAll, updateAllHelp(count));

    DependencyFilterCounts counts;
    counts.updates = count;
    if (state.snapshot) {
        counts.all = int(state.snapshot->dependencies.size());
        counts.direct = m_directCount;
    }
    const auto count64 = [](std::optional<int> value) { return value ? std::optional<qint64>(*value) : std::nullopt; };
    const QList<OvSegmentChoice> choices{{QStringLiteral("all"), QStringLiteral("All"), QStringLiteral("square.stack"), count64(counts.all)},
                                         {QStringLiteral("updates"), QStringLiteral("Updates"), QStringLiteral("arrow.up.circle"), qint64(counts.updates)},
                                         {QStringLiteral("direct"), QStringLiteral("Direct"), QStringLiteral("arrow.down.right"), count64(counts.direct)}};
    QList<OvSegmentChoice> shown;
    for (OvSegmentButton *segment : m_filter->segments()) shown.push_back(segment->choice());
    if (shown != choices) m_filter->setChoices(choices);
    if (m_filter->selection() != state.filter) m_filter->setSelection(state.filter);
}

void ProjectPane::drawDependencies(const ProjectDetailsState &state, const OfferTally &tally)
{
    std::optional<std::tuple<QList<ProjectDependency>, QList<TargetDetails>, QString, QString>> linesKey;
    if (state.snapshot) linesKey = std::make_tuple(state.snapshot->dependencies, state.snapshot->targets, state.snapshot->kind, state.filter);
    // The same dependencies under a filter that does not follow the offers list the same lines: only
    // the update cells whose offer changed are made again.
    if (linesKey && linesKey == m_linesKey && state.filter != QLatin1String("updates")) {
        m_list->setOffers(state.offers, tally.showsUpdates, state.updating);
        return;
    }
    const ProjectDetailsSnapshot snapshot = state.snapshot.value_or(ProjectDetailsSnapshot());
    // The workspace's shape decides the captions: they read otherwise only when the targets or the
    // dependencies change it.
    bool captionsChanged = false;
    auto shapeKey = std::make_pair(snapshot.targets, snapshot.dependencies);
    if (m_shapeKey != shapeKey) {
        m_shapeKey = std::move(shapeKey);
        const bool severalProjects = spansSeveralProjects(snapshot), severalUsers = hasSeveralUsers(snapshot);
        captionsChanged = severalProjects != m_severalProjects || severalUsers != m_severalUsers;
        m_severalProjects = severalProjects;
        m_severalUsers = severalUsers;
    }
    QList<DependencyLinePlace> places = dependencyLinePlaces(state);
    const bool empty = places.isEmpty();
    m_list->setLines(snapshot.dependencies, std::move(places), state.offers, tally.showsUpdates, state.updating, captionsChanged, dependencyIndex(state));
    m_linesKey = linesKey;
    m_list->setVisible(!empty);
    m_emptyDependencies->setVisible(empty);
    m_emptyDependencies->setText(emptyDependenciesText(state));
    paneTone(m_emptyDependencies, OvTheme::current().secondary());
}

// Layout.

void ProjectPane::relayout()
{
    const bool two = width() >= twoColumnWidth;
    if (!m_placed || two != m_twoColumns) {
        m_placed = true;
        m_twoColumns = two;
        if (two) {
            m_singleHolder->removeWidget(m_settings);
            m_singleHolder->removeWidget(m_dependencies);
            m_settingsHolder->insertWidget(0, m_settings);
            m_dependencyHolder->insertWidget(0, m_dependencies);
            m_settings->setMaximumWidth(QWIDGETSIZE_MAX);
        } else {
            m_settingsHolder->removeWidget(m_settings);
            m_dependencyHolder->removeWidget(m_dependencies);
            m_singleHolder->insertWidget(0, m_settings);
            m_singleHolder->insertWidget(1, m_dependencies);
        }
        m_columns->setVisible(two);
        m_singleScroll->setVisible(!two);
    }
    // In one column the settings keep a narrow measure, unless the targets need more to show every name
    // and value: then they take the whole width.
    const int settingsMost = two || m_gridWanted > singleSettingsWidth ? QWIDGETSIZE_MAX : singleSettingsWidth;
    if (m_settings->maximumWidth() != settingsMost) m_settings->setMaximumWidth(settingsMost);
    m_list->setScrollArea(two ? m_dependencyScroll : m_singleScroll);
    if (two) {
        // The targets' whole width, with the column's padding and the scroll bar it may show.
        const int scrollBar = m_settingsScroll->verticalScrollBar()->sizeHint().width();
        const double needed = m_gridWanted > 0 ? m_gridWanted + 2 * 16 + scrollBar : 0;
        // What the dependencies need: their header on two rows, and their list's columns beside names of an
        // ordinary length (longer ones are shortened in the middle).
        const int header = std::max(m_dependencyTitle->sizeHint().width() + 12 + 8 + m_controls->sizeHint().width(), m_filter->sizeHint().width());
        const int list = m_list->isHidden() ? 0 : m_list->widthFor(18 * QFontMetrics(paneNameFont()).averageCharWidth());
        const double beside = 1 + 2 * 16 + scrollBar + std::max(header, list);
        const double floor = settingsColumnFloor(width(), needed, beside);
        m_column = settingsColumnWidth(storedSettingsColumn(), width(), needed, beside);
        m_settingsScroll->setFixedWidth(int(std::lround(m_column)));
        m_divider->setRange(floor, std::max(settingsColumnMaximum(width()), floor));
        m_divider->setWidth(m_column);
    }
    placeHeader();
}

void ProjectPane::placeHeader()
{
    // The width the section is offered, not the one its header forces on it.
    const int padding = 2 * 16;
    const int available = std::min(760, m_twoColumns ? width() - int(std::lround(m_column)) - 1 - padding : width() - padding);
    // The filter and the controls as wide as they have been for this project (their counts and the
    // check's status come and go over every check): the header keeps its rows while a check starts and
    // ends, and the list under it stays in place.
    m_widestFilter = std::max(m_widestFilter, m_filter->sizeHint().width());
    m_widestControls = std::max(m_widestControls, m_controls->sizeHint().width());
    const int oneRow = m_dependencyTitle->sizeHint().width() + 12 + m_widestFilter + 12 + 8 + m_widestControls;
    const bool twoRows = available > 0 && oneRow > available;
    if (twoRows == m_headerTwoRows && m_filter->parentWidget()) return;
    m_headerTwoRows = twoRows;
    if (twoRows) {
        m_headerTop->removeWidget(m_filter);
        m_headerColumn->addWidget(m_filter, 0, Qt::AlignLeft);
    } else {
        m_headerColumn->removeWidget(m_filter);
        m_headerTop->insertWidget(1, m_filter);
    }
}

void ProjectPane::storeSettingsColumn(double width)
{
    m_defaults.set(QString::fromLatin1(settingsWidthKey), width);
    relayout();
}

void ProjectPane::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // A new size moves the columns anyway: the room kept for a banner goes, and the scroll bars show
    // as the content needs them.
    for (QScrollArea *scroll : {m_settingsScroll, m_dependencyScroll, m_singleScroll}) giveRoomBack(scroll);
    relayout();
}


void ProjectPane::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    redraw();
    if (!event->spontaneous()) refreshProject();
}

void ProjectPane::restyle()
{
    const OvTheme theme = OvTheme::current();
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, theme.surface());
    palette.setColor(QPalette::WindowText, theme.text());
    setPalette(palette);
    paneTone(m_dependencyTitle, theme.text());
    paneTone(m_statusText, theme.secondary());
    paneTone(m_footer, theme.secondary());
    if (auto *mark = qobject_cast<OvWorkingMark *>(m_statusMark)) mark->setTheme(theme);
    if (auto *mark = m_loading->findChild<OvWorkingMark *>()) mark->setTheme(theme);
    // Every part is drawn again in the new colours.
    m_gridKey.reset();
    m_deploymentKey.reset();
    m_menuKey.reset();
    m_list->restyle();
    m_bannerKey.reset();
    clearLayout(m_bannerLayout);
    m_drawn.reset();
    redraw();
}

// Actions.

void ProjectPane::refreshProject()
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    m_details.refresh(*project, toolchain());
}

void ProjectPane::confirmUpdateAll()
{
    if (!m_model.selectedProject()) return;
    m_confirmation = updateAllConfirmation(detailsState());
    presentConfirmation();
}

void ProjectPane::requestUpdate(const ProjectDependency &dependency, bool major)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    const ProjectDetailsState state = detailsState();
    const auto offer = state.offers.constFind(dependency.id);
    if (offer == state.offers.cend()) return;
    if (major && offer->major) {
        m_confirmation = majorConfirmation(state, dependency);
        presentConfirmation();
        return;
    }
    if (offer->update || offer->branchRevision) m_details.update(*project, toolchain(), {dependency.id}, {}, false);
}

void ProjectPane::selectFilter(const QString &filter)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    m_details.setFilter(filter, project->id);
}

void ProjectPane::presentConfirmation()
{
    if (!m_confirmation) return;
    if (m_alert) m_alert->reject();
    auto *alert = new QMessageBox(this);
    alert->setObjectName(QStringLiteral("project-update-alert"));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->setTextFormat(Qt::PlainText);
    alert->setText(m_confirmation->title);
    alert->setInformativeText(m_confirmation->message);
    alert->setWindowTitle(m_confirmation->title);
    QPushButton *confirm = alert->addButton(m_confirmation->confirm, QMessageBox::AcceptRole);
    confirm->setObjectName(QStringLiteral("project-update-confirm"));
    QPushButton *cancel = alert->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    cancel->setObjectName(QStringLiteral("project-update-cancel"));
    alert->setDefaultButton(confirm);
    alert->setEscapeButton(cancel);
    const std::optional<ProjectUpdateConfirmation> shown = m_confirmation;
    connect(alert, &QMessageBox::buttonClicked, this, [this, confirm, shown](QAbstractButton *button) {
        if (button != confirm || !shown) return;
        const std::optional<CatalogEntry> project = m_model.selectedProject();
        if (!project) return;
        const ConfirmedUpdate update = confirmedUpdate(*shown, updatableCount(detailsState()));
        m_details.update(*project, toolchain(), update.ids, update.majors, update.floatGraph);
    });
    connect(alert, &QDialog::finished, this, [this, alert] {
        if (m_alert == alert) m_confirmation.reset();
    });
    m_alert = alert;
    alert->open();
}

void ProjectPane::presentIssueDetails()
{
    const ProjectDetailsState state = detailsState();
    if (!state.snapshot) return;
    QStringList lines = state.snapshot->issues;
    for (const UnreadableSetting &setting : state.snapshot->unreadableSettings) lines.push_back(setting.sentence);
    if (m_issueDetails) m_issueDetails->close();
    auto *dialog = new QDialog(this);
    dialog->setObjectName(QStringLiteral("project-issues-dialog"));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setWindowTitle(QStringLiteral("Problems Reading ") + state.snapshot->name);
    auto *layout = new QVBoxLayout(dialog);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    if (const std::optional<QString> summary = unreadableSettingsSummary(state.snapshot->unreadableSettings))
        layout->addWidget(paneLabel(*summary + QLatin1Char('.'), OvTheme::labelFont(), dialog));
    auto *text = new QPlainTextEdit(dialog);
    text->setObjectName(QStringLiteral("project-issues-list"));
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setPlainText(lines.join(QLatin1Char('\n')));
    text->setMinimumSize(560, 280);
    layout->addWidget(text, 1);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::close);
    layout->addWidget(buttons);
    m_issueDetails = dialog;
    dialog->open();
}

void ProjectPane::openVersionEditor(const QString &targetID)
{
    if (m_editor) m_editor->close();
    const ProjectDetailsState state = detailsState();
    if (!state.snapshot) return;
    std::optional<TargetDetails> target;
    for (const TargetDetails &candidate : state.snapshot->targets)
        if (candidate.id == targetID) target = candidate;
    if (!target) return;
    QWidget *anchor = findChild<OvValueField *>(QStringLiteral("project-version-") + target->name);
    if (!anchor) return;
    const QList<TargetDetails> peers = versionPeers(*state.snapshot, *target);
    auto *editor = new VersionEditor(*target, peers, [this, target = *target, peers](const QMap<QString, QString> &values, bool together) {
        saveVersion(values, together, target, peers);
    });
    editor->setAttribute(Qt::WA_DeleteOnClose);
    connect(editor, &VersionEditor::dismissed, this, [this, editor] {
        if (m_editor == editor) m_editingVersion.reset();
    });
    m_editor = editor;
    m_editingVersion = targetID;
    editor->popUpAbove(anchor);
}

void ProjectPane::saveVersion(const QMap<QString, QString> &values, bool together, const TargetDetails &target, const QList<TargetDetails> &peers)
{
    const std::optional<CatalogEntry> project = m_model.selectedProject();
    if (!project) return;
    QSet<QString> targets{target.id};
    if (together)
        for (const TargetDetails &peer : peers) targets.insert(peer.id);
    m_details.setBuildSettings(*project, toolchain(), values, targets, false);
}

} // namespace orvane
