// Links across machines: the workspace-sync export and import, and the mirror of a controlled host's accounts.
#include "OrvanePresentation/Sentry/AppSentry.h"

namespace orvane {

namespace {

// The user ID is left out of the comparison, so a link can match an association made under another
// account. A link without a region host matches nothing, which keeps two empty hosts from counting
// as equal.
bool associationMatches(const SharedSentryAssociation &association, const SentryProjectLink &link)
{
    const QString host = link.organization.regionURL.host();
    return !host.isEmpty() && association.organizationID == link.organization.id && association.projectID == link.project.id &&
           association.regionHost == host;
}

} // namespace

// Narrows down step by step: the account by user ID, the organisation under that account's
// connection, then the project. The first miss ends the search, so the result also depends on what
// the directory holds at the moment. The returned link carries the local connection's id, which
// the association does not have.
std::optional<SentryProjectLink> AppSentry::resolveAssociation(const SharedSentryAssociation &association) const
{
    const auto row = std::find_if(m_connections.begin(), m_connections.end(), [&](const SentryConnectionInfo &r) { return r.userID == association.userID; });
    if (row == m_connections.end()) return std::nullopt;
    const auto entry = std::find_if(m_organizations.begin(), m_organizations.end(), [&](const SentryOrganizationEntry &e) {
        const QString host = e.organization.regionURL.host();
        return e.connectionID == row->id && e.organization.id == association.organizationID && !host.isEmpty() && host == association.regionHost;
    });
    if (entry == m_organizations.end()) return std::nullopt;
    // An organisation without stored projects gives an empty list here, and so no link.
    const QList<SentryProject> projects = m_projects.value(entry->id());
    const auto project = std::find_if(projects.begin(), projects.end(), [&](const SentryProject &p) { return p.id == association.projectID; });
    if (project == projects.end()) return std::nullopt;
    return SentryProjectLink{row->id, entry->organization, *project};
}

// Turns the project's links into associations and carries over entries of `current` that do not
// resolve here, so an export does not erase them. An entry that does resolve but has no link any
// more is dropped, which is how an unlinked project leaves the shared list.
QList<SharedSentryAssociation> AppSentry::sharedAssociations(const QUuid &project, const QList<SharedSentryAssociation> &current) const
{
    QList<SharedSentryAssociation> result;
    for (const SentryProjectLink &link : links(project)) {
        const auto matching = std::find_if(current.begin(), current.end(), [&](const SharedSentryAssociation &a) { return associationMatches(a, link); });
        std::optional<QString> userID;
        // A link whose account is gone borrows the user ID from its matching association. Without
        // either source the link cannot be expressed and is skipped.
        if (const std::optional<SentryConnectionInfo> row = connection(link.connectionID)) userID = row->userID;
        else if (matching != current.end()) userID = matching->userID;
        const QString host = link.organization.regionURL.host();
        if (!userID || host.isEmpty()) continue;
        result.append(SharedSentryAssociation{*userID, host, link.organization.id, link.project.id});
    }
    for (const SharedSentryAssociation &association : current)
        if (!resolveAssociation(association)) result.append(association);
    // The same association can arrive twice: from a link with a borrowed user ID, and again as an
    // unresolved entry of `current`.
    QList<SharedSentryAssociation> unique;
    for (const SharedSentryAssociation &association : result)
        if (!unique.contains(association)) unique.append(association);
    // The host is not part of the key; entries with equal keys keep their relative order.
    std::stable_sort(unique.begin(), unique.end(), [](const SharedSentryAssociation &a, const SharedSentryAssociation &b) {
        return a.userID + a.organizationID + a.projectID < b.userID + b.organizationID + b.projectID;
    });
    return unique;
}

// The opposite direction: resolved associations replace the project's links. A present link whose
// account is connected and which no association matches is removed.
void AppSentry::applySharedAssociations(const QList<SharedSentryAssociation> &associations, const QUuid &project)
{
    QList<SentryProjectLink> next;
    for (const SharedSentryAssociation &association : associations)
        if (const std::optional<SentryProjectLink> link = resolveAssociation(association)) next.append(*link);
    for (const SentryProjectLink &link : links(project)) {
        const bool connected = connection(link.connectionID).has_value();
        const bool unresolvedMatch = std::any_of(associations.begin(), associations.end(), [&](const SharedSentryAssociation &a) {
            return associationMatches(a, link) && !resolveAssociation(a);
        });
        // These links cannot be judged here: the account is missing, or a matching association
        // does not resolve, for example because the organisation's projects are not in the
        // directory. Dropping them would lose a link that the shared list still names.
        if (!connected || unresolvedMatch) next.append(link);
    }
    setLinks(next, project);
}

QList<RemoteSentryAccount> AppSentry::remoteAccounts() const
{
    QList<RemoteSentryAccount> accounts;
    for (const SentryConnectionInfo &row : m_connections) {
        RemoteSentryAccount account{row.id, row.label(), row.name, {}};
        for (const SentryOrganizationEntry &entry : m_organizations)
            if (entry.connectionID == row.id) account.organizations.append(entry.organization.name);
        accounts.append(std::move(account));
    }
    return accounts;
}

// Rebuilds the account and organisation rows from the little that `remoteAccounts` sends: an id, a
// label, a name and organisation names.
void AppSentry::applyRemoteAccounts(const QList<RemoteSentryAccount> &accounts, const std::optional<QString> &directoryIssue)
{
    if (quitting()) return;
    QList<SentryConnectionInfo> rows;
    QList<SentryOrganizationEntry> organizations;
    const QUrl service = SentryOAuthConfiguration::standard().authority;
    for (const RemoteSentryAccount &account : accounts) {
        // A label that differs from the name goes into the e-mail field, since `label()` looks
        // there first. With no name and the label "Sentry user 42", the row shows exactly that
        // text; with both equal to "Build", the e-mail stays empty and the name is shown.
        const bool labelIsName = account.name && *account.name == account.label;
        rows.append(SentryConnectionInfo{account.id, account.id, account.name, labelIsName ? std::nullopt : std::optional(account.label), {}, std::nullopt});
        // Only the name is sent, so it also fills the organisation's id.
        for (const QString &name : account.organizations)
            organizations.append(SentryOrganizationEntry{account.id, SentryOrganization{name, name, name, service, std::nullopt}});
    }
    assignIfChanged(m_connections, rows, &AppSentry::connectionsChanged);
    assignIfChanged(m_organizations, organizations, &AppSentry::organizationsChanged);
    assignIfChanged(m_directoryIssue, directoryIssue, &AppSentry::directoryIssueChanged);
    // Set last, after the rows, organisations and directory issue are in place.
    assignIfChanged(m_loaded, true, &AppSentry::loadedChanged);
}

} // namespace orvane
