/*
 * Fills two pickers from the model, sends the user's choice back to it, and offers a button that
 * has the model refresh the project. The data goes round in a loop: a choice calls the model's
 * select operation, then the picker is rebuilt from what the model holds, and the model's change
 * signals lead to the same rebuild. Both refills set m_refilling, so that index changes made by a
 * rebuild are not taken for a choice. The rows come from static functions that touch no widget,
 * and restyle sets the theme colours apart from the contents.
 */
#include "Orvane/RunPanes/RunOptions.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvDrawing.h"
#include "Orvane/Components/OvTheme.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"

#include <QtGui/QStandardItemModel>
#include <QtWidgets/QComboBox>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <utility>

namespace orvane {

namespace {

QLabel *runOptionsText(const QString &text, const QFont &font, QWidget *parent)
{
    auto *label = new QLabel(parent);
    label->setTextFormat(Qt::PlainText);
    label->setText(text);
    label->setFont(font);
    return label;
}

} // namespace

RunOptions::RunOptions(OrvaneAppModel &model, QWidget *parent) : QWidget(parent), m_model(model)
{
    setObjectName(QStringLiteral("run-options"));
    applyPageBackground(this);
    setFixedWidth(panelWidth);
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(24, 24, 24, 24);
    column->setSpacing(16);

    column->addWidget(runOptionsText(QStringLiteral("Run options"), OvTheme::titleFont(), this));

    const auto section = [&](const QString &caption, QComboBox *picker) {
        auto *box = new QVBoxLayout;
        box->setSpacing(8);
        QLabel *label = runOptionsText(caption, OvTheme::captionFont(), this);
        m_secondaryLabels.push_back(label);
        box->addWidget(label);
        // The caption stands in for the picker's own label.
        picker->setAccessibleName(caption);
        picker->setFont(OvTheme::bodyFont());
        // With this policy the width does not follow the longest item, so a long scheme name
        // cannot ask for more room than the fixed panel has.
        picker->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        picker->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        box->addWidget(picker);
        column->addLayout(box);
    };
    m_schemes = new QComboBox(this);
    m_schemes->setObjectName(QStringLiteral("scheme-picker"));
    section(QStringLiteral("Scheme"), m_schemes);
    m_configurations = new QComboBox(this);
    m_configurations->setObjectName(QStringLiteral("configuration-picker"));
    section(QStringLiteral("Configuration"), m_configurations);

    m_rule = new QWidget(this);
    m_rule->setFixedHeight(1);
    m_rule->setAutoFillBackground(true);
    column->addWidget(m_rule);

    m_refresh = new OvButton(QStringLiteral("Refresh Project"), OvActionRole::secondary, false, this);
    m_refresh->setSymbol(QStringLiteral("arrow.clockwise"));
    m_refresh->setObjectName(QStringLiteral("refresh-project-button"));
    column->addWidget(m_refresh, 0, Qt::AlignLeft);

    QLabel *note = runOptionsText(QStringLiteral("Changes apply to the next run. The active run keeps its captured settings."),
                                  OvTheme::captionFont(), this);
    note->setWordWrap(true);
    m_secondaryLabels.push_back(note);
    column->addWidget(note);

    connect(m_schemes, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt emits this signal for changes made in code too, and with -1 when the box is emptied;
        // neither is a choice by the user.
        if (m_refilling || index < 0) return;
        const QVariant value = m_schemes->itemData(index);
        // The placeholder row carries a null QVariant, which becomes "no scheme" here.
        m_model.selectScheme(value.isNull() ? std::nullopt : std::optional<QString>(value.toString()));
        // The model may keep its value (a mirrored window asks the host): show what it holds.
        refillSchemes();
    });
    connect(m_configurations, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (m_refilling || index < 0) return;
        m_model.selectConfiguration(m_configurations->itemData(index).toString());
        refillConfigurations();
    });
    connect(m_refresh, &QAbstractButton::clicked, this, [this] { m_model.refreshProject(); });

    // The inspection and the target decide which rows there are, the selected ID which one is
    // current; a change of either kind rebuilds the whole list.
    for (const auto signal : {&OrvaneAppModel::inspectionChanged, &OrvaneAppModel::selectedTargetIDChanged,
                              &OrvaneAppModel::selectedSchemeIDChanged})
        connect(&m_model, signal, this, &RunOptions::refillSchemes);
    for (const auto signal : {&OrvaneAppModel::inspectionChanged, &OrvaneAppModel::selectedTargetIDChanged,
                              &OrvaneAppModel::configurationChanged})
        connect(&m_model, signal, this, &RunOptions::refillConfigurations);
    // The signals tell of later changes, so the first contents are filled in by hand. restyle
    // needs the rule and the complete list of secondary labels, hence its place at the end.
    refillSchemes();
    refillConfigurations();
    restyle();
    followAppearance(this, [this] { restyle(); });
}

namespace {

// The last row added says what to choose: it is shown, never chosen, and the arrow keys pass over it.
void placeholderRow(QComboBox *box)
{
    // A combo box has a QStandardItemModel unless it is given another model; with another one the
    // row would keep its flags.
    if (auto *rows = qobject_cast<QStandardItemModel *>(box->model()))
        if (QStandardItem *item = rows->item(box->count() - 1)) item->setFlags(item->flags() & ~(Qt::ItemIsEnabled | Qt::ItemIsSelectable));
}

} // namespace

QList<RunOptions::SchemeRow> RunOptions::schemeRows(const QList<AppScheme> &schemes)
{
    // The placeholder stays in the list after a choice, unlike the one for configurations: two
    // schemes give three rows.
    QList<SchemeRow> rows{{QStringLiteral("Select scheme"), std::nullopt}};
    for (const AppScheme &scheme : schemes) rows.push_back({scheme.name, scheme.id});
    return rows;
}

QList<RunOptions::ConfigurationRow> RunOptions::configurationRows(const std::optional<AppTarget> &target, const QString &configuration)
{
    QList<ConfigurationRow> rows;
    if (configuration.isEmpty()) rows.push_back({QStringLiteral("Select configuration"), QString()});
    if (target)
        for (const QString &name : target->configurations) rows.push_back({name, name});
    return rows;
}

void RunOptions::refillSchemes()
{
    const QList<SchemeRow> rows = schemeRows(m_model.schemesForSelectedTarget());
    const std::optional<QString> &selected = m_model.selectedSchemeID();
    // The old value is put back at the end instead of false, so a refill nested in another leaves
    // the flag set for the outer one.
    const bool previous = std::exchange(m_refilling, true);
    m_schemes->clear();
    int current = -1;
    for (const SchemeRow &row : rows) {
        // The count before the row is added is the index it will get. With schemes A and B and B
        // selected, the placeholder is 0, A is 1 and current becomes 2. With none selected, the
        // two empty optionals match at 0.
        if (row.schemeID == selected && current < 0) current = m_schemes->count();
        m_schemes->addItem(row.title, row.schemeID ? QVariant(*row.schemeID) : QVariant());
        if (!row.schemeID) placeholderRow(m_schemes);
    }
    // Set explicitly, because Qt may pick a current row itself while an empty box is filled. An ID
    // that matches no row leaves -1, and the picker shows no choice.
    m_schemes->setCurrentIndex(current);
    m_refilling = previous;
}

void RunOptions::refillConfigurations()
{
    const QList<ConfigurationRow> rows = configurationRows(m_model.selectedTarget(), m_model.configuration());
    const QString &selected = m_model.configuration();
    const bool previous = std::exchange(m_refilling, true);
    m_configurations->clear();
    int current = -1;
    for (const ConfigurationRow &row : rows) {
        // An empty configuration matches the placeholder at 0. With "Release" chosen from Debug
        // and Release there is no placeholder, and current becomes 1; the first match wins if a
        // name occurs twice.
        if (row.configuration == selected && current < 0) current = m_configurations->count();
        m_configurations->addItem(row.title, row.configuration);
        if (row.configuration.isEmpty()) placeholderRow(m_configurations);
    }
    m_configurations->setCurrentIndex(current);
    m_refilling = previous;
}

void RunOptions::restyle()
{
    const OvTheme theme = OvTheme::current();
    for (QLabel *label : m_secondaryLabels) {
        // The palette is copied, changed in one role and set again, so its other roles keep their
        // values.
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, theme.secondary());
        label->setPalette(palette);
    }
    QPalette rule = m_rule->palette();
    // The rule has no painting of its own: auto-fill covers it with the Window role, so that is
    // the role to set.
    rule.setColor(QPalette::Window, withOpacity(theme.border(), 0.6));
    m_rule->setPalette(rule);
}

} // namespace orvane
