/*
 * Builds the login-shell profile from the user's password entry, derives the profile for a new
 * conversation, and converts profiles to and from JSON.
 */
#include "OrvaneHarnessCore/Terminals/TerminalProfile.h"

#include "OrvaneHarnessCore/Projects/ModelJson.h"
#include "OrvaneHarnessCore/Terminals/TerminalAgent.h"

#include <QtCore/QFile>

#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace orvane {

using namespace modeljson;

namespace {

constexpr size_t passwordBufferSize = 16384;

// Debian has no /bin/zsh by default; bash when present, else the POSIX shell every system has.
QString fallbackShell()
{
    const QString bash = QStringLiteral("/bin/bash");
    if (::access(QFile::encodeName(bash).constData(), X_OK) == 0) return bash;
    return QStringLiteral("/bin/sh");
}

QString loginShell()
{
    // The strings in the entry point into this buffer, so the shell path has to be copied out
    // before the function returns.
    std::vector<char> buffer(passwordBufferSize);
    struct passwd entry;
    struct passwd *found = nullptr;
    // A user without an entry gives a return value of 0 and a null result, so both are tested; an
    // empty shell field also takes the fallback.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_shell
        || found->pw_shell[0] == '\0')
        return fallbackShell();
    return QFile::decodeName(found->pw_shell);
}

} // namespace

TerminalProfile TerminalProfile::shell()
{
    return {QStringLiteral("shell"), QStringLiteral("Shell"), loginShell(), {QStringLiteral("-l")}};
}

TerminalProfile TerminalProfile::forNewConversation() const
{
    // Profiles not recognised as an agent keep their arguments, since there is no agent to say
    // which ones select a conversation.
    const std::optional<TerminalAgent> agent = TerminalAgent::fromProfile(*this);
    if (!agent) return *this;
    TerminalProfile profile = *this;
    profile.arguments = agent->argumentsWithoutConversation(arguments);
    return profile;
}

void to_json(nlohmann::json &j, const TerminalProfile &profile)
{
    j = Json::object();
    j["id"] = profile.id;
    j["name"] = profile.name;
    j["executable"] = profile.executable;
    j["arguments"] = profile.arguments;
}

void from_json(const nlohmann::json &j, TerminalProfile &profile)
{
    // Filled separately and moved over at the end, so an exception from a bad key leaves the
    // caller's profile as it was.
    TerminalProfile read;
    read.id = requiredText(j, "id");
    read.name = requiredText(j, "name");
    read.executable = requiredText(j, "executable");
    read.arguments = requiredTextList(j, "arguments");
    profile = std::move(read);
}

} // namespace orvane
