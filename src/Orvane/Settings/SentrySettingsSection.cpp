/*
 * Builds one settings card from the Sentry model and keeps it matched to that model. The
 * constructor makes the fixed widgets once; refresh() then sets the texts, visibility and notices,
 * while refreshRows() rebuilds the block with one row per connected account. Button clicks go
 * straight to the model and change nothing here themselves: the card changes when a model signal
 * brings control back to one of the two refresh methods.
 */
#include "Orvane/Settings/SentrySettingsSection.h"

#include "Orvane/Components/OvButton.h"
#include "Orvane/Components/OvNotice.h"
#include "Orvane/Components/OvSectionHeading.h"
#include "Orvane/Components/OvSurface.h"
#include "Orvane/Components/OvTheme.h"
#include "Orvane/Components/OvWorkingMark.h"
#include "Orvane/SentryPane/SentryIssueActions.h"
#include "Orvane/Settings/SettingsParts.h"
#include "OrvaneHarnessCore/Sentry/SentryOAuth.h"
#include "OrvanePresentation/Sentry/AppSentry.h"

#include <QtWidgets/QHBoxLayout>
#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

namespace orvane {

namespace {

// Shown as a plain notice: a mirroring window's answer to a request to connect.
const QString connectOnHost = QStringLiteral("Connect Sentry on the host computer.");
// Used as text only: it completes the command line shown at the bottom of the card, and this
// section opens no connection to it.
const QString mcpAddress = QStringLiteral("https://mcp.sentry.dev/mcp");

} // namespace

// The model is kept by reference and read on later signals and clicks, so it must outlive the
// section.
SentrySettingsSection::SentrySettingsSection(AppSentry &sentry, platform::AddressOpener openAddress, QWidget *parent)
    : QWidget(parent), m_sentry(sentry)
{
    setObjectName(QStringLiteral("settings-sentry"));
    // Installs the section's own layout, which layout() returns when the card is added at the end;
    // without this call that pointer would be null.
    settingsColumn(this);
    auto *card = settingsCard(this, 12);
    m_column = card->contentLayout();
    m_connect = new OvButton(QString(), OvActionRole::secondary, false);
    m_connect->setObjectName(QStringLiteral("settings-sentry-connect"));
    connect(m_connect, &QAbstractButton::clicked, this, [this] { m_sentry.connect(); });
    card->addContent(new OvSectionHeading(QStringLiteral("Sentry"), m_connect, card));

    // The sign-in widgets share one container, so refresh() can show or hide the mark, the text
    // and the buttons with a single call.
    m_signInRow = new QWidget(card);
    auto *signIn = new QHBoxLayout(m_signInRow);
    signIn->setContentsMargins(0, 0, 0, 0);
    signIn->setSpacing(8);
    m_signInMark = new OvWorkingMark(OvTheme::current(), m_signInRow, OvWorkingMark::Size::small);
    m_signInMark->setObjectName(QStringLiteral("settings-sentry-sign-in-progress"));
    signIn->addWidget(m_signInMark);
    // The primary kind is taken for its full text colour; its 13 point-size setting is then
    // replaced by 12, the size the small kind uses with the secondary colour.
    m_signInText = settingsText(QString(), SettingsTextKind::primary, m_signInRow);
    m_signInText->setFont(OvTheme::systemFont(12));
    signIn->addWidget(m_signInText, 1);
    m_copyLink = new OvButton(QStringLiteral("Copy Link"), OvActionRole::quiet, false, m_signInRow);
    m_copyLink->setObjectName(QStringLiteral("settings-sentry-copy-link"));
    // The address is read at the click, not when the button is made, so a later sign-in copies its
    // own link.
    connect(m_copyLink, &QAbstractButton::clicked, this, [this] { SentryIssueActions::copyLink(m_sentry.signIn().address); });
    signIn->addWidget(m_copyLink);
    m_reopen = new OvButton(QStringLiteral("Open Browser Again"), OvActionRole::quiet, false, m_signInRow);
    connect(m_reopen, &QAbstractButton::clicked, this, [this] { m_sentry.reopenSignInPage(); });
    signIn->addWidget(m_reopen);
    m_cancel = new OvButton(QStringLiteral("Cancel"), OvActionRole::quiet, false, m_signInRow);
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_sentry.cancelSignIn(); });
    signIn->addWidget(m_cancel);
    card->addContent(m_signInRow);

    m_notConnected = settingsText(QStringLiteral("Not connected. Orvane opens Sentry in your browser, where you approve access once."),
                                  SettingsTextKind::small, card);
    card->addContent(m_notConnected);
    // Account rows get a widget and layout of their own, so refreshRows() can empty that layout
    // completely without touching the rest of the card.
    auto *rows = new QWidget(card);
    m_rows = new QVBoxLayout(rows);
    m_rows->setContentsMargins(0, 0, 0, 0);
    m_rows->setSpacing(8);
    card->addContent(rows);
    m_rule = settingsRule(card);
    card->addContent(m_rule);
    card->addContent(settingsText(QStringLiteral("Access requested: ") + SentryOAuthConfiguration::standard().scopes.join(QLatin1Char(' ')),
                                  SettingsTextKind::path, card));
    card->addContent(settingsText(QStringLiteral("Disconnect removes the token from this computer. Revoke access on Sentry under Authorized "
                                                 "Applications."),
                                  SettingsTextKind::small, card));
    auto *link = new OvButton(QStringLiteral("Open Sentry Authorized Applications"), OvActionRole::quiet, false, card);
    link->setObjectName(QStringLiteral("settings-sentry-authorizations"));
    // The opener is captured by value because the parameter is gone once the constructor returns,
    // long before a click.
    connect(link, &QAbstractButton::clicked, this, [openAddress] { openAddress(authorizationsAddress()); });
    m_column->addLayout(settingsLinkRow({link}));
    card->addContent(settingsText(QStringLiteral("Agents can read more issue data through Sentry's MCP server:"), SettingsTextKind::small, card));
    auto *command = settingsText(QStringLiteral("claude mcp add --transport http sentry ") + mcpAddress, SettingsTextKind::path, card);
    QPalette palette = command->palette();
    palette.setColor(QPalette::WindowText, OvTheme::current().text());
    command->setPalette(palette);
    card->addContent(command);
    layout()->addWidget(card);

    // These signals leave the account rows standing and update only the rest of the card; the
    // second group changes what the rows say and rebuilds them. Each braced list needs signals of
    // one identical signature, since the loop variable has a single type.
    for (auto signal : {&AppSentry::signInChanged, &AppSentry::loadedChanged, &AppSentry::noticeChanged, &AppSentry::directoryIssueChanged})
        connect(&m_sentry, signal, this, &SentrySettingsSection::refresh);
    for (auto signal : {&AppSentry::connectionsChanged, &AppSentry::organizationsChanged, &AppSentry::loadingDirectoryChanged})
        connect(&m_sentry, signal, this, &SentrySettingsSection::refreshRows);
    refresh();
    refreshRows();
}

QString SentrySettingsSection::title(const SentryConnectionInfo &connection)
{
    if (connection.name) return *connection.name + QStringLiteral(" \u00b7 ") + connection.label();
    return connection.label();
}

// Names are looked for first, so an account whose organisations are already known keeps showing
// them during a reload: two entries "A" and "B" give "A, B". The loading flag belongs to the whole
// model, so an account without entries says it is loading even when the load concerns another
// account.
QString SentrySettingsSection::organizationLine(const AppSentry &sentry, const QString &connectionID)
{
    QStringList names;
    for (const SentryOrganizationEntry &entry : sentry.organizations())
        if (entry.connectionID == connectionID) names << entry.organization.name;
    if (!names.isEmpty()) return names.join(QStringLiteral(", "));
    return sentry.loadingDirectory() ? QStringLiteral("Loading organizations\u2026") : QStringLiteral("No organizations listed");
}

// Takes the host and port from the configured authority and replaces the rest. Passing a null
// string removes the query and the fragment entirely, whereas an empty non-null one would leave a
// bare separator in the address.
QUrl SentrySettingsSection::authorizationsAddress()
{
    QUrl address = SentryOAuthConfiguration::standard().authority;
    address.setScheme(QStringLiteral("https"));
    address.setPath(QStringLiteral("/settings/account/authorizations/"));
    address.setQuery(QString());
    address.setFragment(QString());
    return address;
}

void SentrySettingsSection::refresh()
{
    const SentrySignIn::Phase phase = m_sentry.signIn().phase;
    m_connect->setText(m_sentry.isConnected() ? QStringLiteral("Connect Another Account\u2026") : QStringLiteral("Connect Sentry\u2026"));
    // A new sign-in can start only when none is in progress and the model has finished loading.
    m_connect->setEnabled(phase == SentrySignIn::Phase::idle && m_sentry.loaded());
    m_signInRow->setVisible(phase != SentrySignIn::Phase::idle);
    const bool finishing = phase == SentrySignIn::Phase::finishing;
    const bool refused = m_sentry.signIn().refused;
    // The order of the tests decides the text: finishing wins over a refused page, and a refused
    // page over one still opening. While idle the last text may be set, but the row is hidden
    // then.
    m_signInText->setText(finishing                         ? QStringLiteral("Finishing the connection\u2026")
                          : refused                         ? QStringLiteral("Your browser could not be opened. Copy the link and approve access there.")
                          : m_sentry.signIn().pageOpening() ? QStringLiteral("Opening your browser\u2026")
                                                            : QStringLiteral("Approve Orvane in your browser."));
    m_copyLink->setVisible(refused);
    // Nothing is under way while the desktop refused the page: the user has to act.
    m_signInMark->setVisible(!refused);
    // Once the connection is being finished, the browser step is over and the model is no longer
    // asked to reopen or cancel it.
    m_reopen->setEnabled(!finishing);
    m_cancel->setEnabled(!finishing);

    const int ruleIndex = m_column->indexOf(m_rule);
    delete m_notice;
    m_notice = nullptr;
    delete m_directory;
    m_directory = nullptr;
    int index = ruleIndex;
    if (const auto &notice = m_sentry.notice()) {
        // The notice is matched by its exact text, so connectOnHost has to stay equal to what the
        // model sends. The callback only clears the model's notice; the widget is removed by the
        // refresh that follows the model's signal.
        m_notice = new OvNotice(*notice, *notice != connectOnHost, false, std::nullopt, [sentry = &m_sentry] { sentry->setNotice(std::nullopt); },
                                this);
        m_column->insertWidget(index++, m_notice);
    }
    if (const auto &issue = m_sentry.directoryIssue()) {
        // This one gets an empty callback: it stays for as long as the model reports a directory
        // issue.
        m_directory = new OvNotice(*issue, true, false, std::nullopt, {}, this);
        m_column->insertWidget(index, m_directory);
    }
}

void SentrySettingsSection::refreshRows()
{
    // The connect button's title follows the number of accounts.
    refresh();
    // takeAt() hands over the layout item but not its widget, so both are deleted; deleting the
    // item alone would leave the old row on the card.
    while (QLayoutItem *item = m_rows->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_notConnected->setVisible(m_sentry.connections().isEmpty());
    for (const SentryConnectionInfo &connection : m_sentry.connections()) {
        auto *row = new QWidget;
        auto *layout = new QHBoxLayout(row);
        layout->setContentsMargins(0, 0, 0, 0);
        auto *lines = new QVBoxLayout;
        lines->setSpacing(4);
        auto *title = settingsText(SentrySettingsSection::title(connection), SettingsTextKind::emphasis, row);
        title->setTextInteractionFlags(Qt::TextSelectableByMouse);
        lines->addWidget(title);
        lines->addWidget(settingsText(organizationLine(m_sentry, connection.id), SettingsTextKind::small, row));
        layout->addLayout(lines, 1);
        auto *disconnect = new OvButton(QStringLiteral("Disconnect"), OvActionRole::quiet, false, row);
        disconnect->setObjectName(QStringLiteral("settings-sentry-disconnect"));
        // The id is copied for the handler, because the loop's reference does not last until the
        // click.
        const QString id = connection.id;
        connect(disconnect, &QAbstractButton::clicked, this, [this, id] { m_sentry.disconnect(id); });
        layout->addWidget(disconnect, 0, Qt::AlignTop);
        m_rows->addWidget(row);
    }
}

// Relies on m_rows holding widgets only, as a spacer or nested layout would give a null widget
// here. The labels come in creation order, title before organisation line, and a further label in
// a row would show up as a further text.
QList<QStringList> SentrySettingsSection::rows() const
{
    QList<QStringList> texts;
    for (int i = 0; i < m_rows->count(); ++i) {
        QStringList row;
        for (QLabel *label : m_rows->itemAt(i)->widget()->findChildren<QLabel *>()) row << label->text();
        texts << row;
    }
    return texts;
}

// Takes the first button found in each row, so entry i belongs to row i as long as Disconnect is
// the first button made there.
QList<OvButton *> SentrySettingsSection::disconnectButtons() const
{
    QList<OvButton *> buttons;
    for (int i = 0; i < m_rows->count(); ++i) buttons << m_rows->itemAt(i)->widget()->findChild<OvButton *>();
    return buttons;
}

} // namespace orvane
