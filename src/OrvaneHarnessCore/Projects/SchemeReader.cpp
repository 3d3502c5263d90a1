/*
 * Collects what a scheme's Run and Build actions ask for while the XML streams past. Each start
 * tag is pushed on a stack of open names and counted, and those counts tell later tags which
 * action encloses them; the end tag undoes both. Tags outside the two actions are tracked but not
 * read further. Settings without support become issue texts, and reading goes on.
 */
#include "OrvaneHarnessCore/Projects/SchemeReader.h"

#include "OrvaneHarnessCore/Projects/PathIdentity.h"

#include <QtCore/QFileInfo>

namespace orvane {

namespace {

const QLatin1StringView launchAction("LaunchAction");
const QLatin1StringView buildAction("BuildAction");
const QLatin1StringView yes("YES");

} // namespace

SchemeReader::SchemeReader(QUrl owner) : m_owner(std::move(owner)) {}

void SchemeReader::didStartElement(const QString &name, const QXmlStreamAttributes &attributes)
{
    m_elements.append(name);
    // Counting comes before the checks below, so a LaunchAction tag is already inside itself and
    // its own attributes get read. It also comes before the early return, because the end handler
    // pops an entry for skipped tags too.
    ++m_openCounts[name];

    const bool inLaunch = isOpen(launchAction);
    if (!inLaunch && !isOpen(buildAction))
        return;
    const auto value = [&](const char *key) { return attribute(attributes, QLatin1StringView(key)); };

    if (name == launchAction) {
        m_configuration = value("buildConfiguration");
        if (value("useCustomWorkingDirectory") == yes)
            m_issues.append(QStringLiteral("Custom Run working directories are not supported yet"));
        // A missing launchStyle passes just as "0" does; any other value adds the issue.
        if (const auto style = value("launchStyle"); style && *style != QLatin1String("0"))
            m_issues.append(QStringLiteral("Wait-for-launch schemes are not supported yet"));
        for (const char *diagnostic : {"enableAddressSanitizer", "enableThreadSanitizer", "enableUBSanitizer",
                                       "enableGuardMalloc", "enableZombieObjects"}) {
            if (value(diagnostic) == yes)
                m_issues.append(QStringLiteral("Run diagnostic %1 is not supported yet").arg(QLatin1StringView(diagnostic)));
        }
    }

    if (inLaunch) {
        if (name == QLatin1String("PathRunnable") || name == QLatin1String("RemoteRunnable")
            || name == QLatin1String("StoreKitConfigurationFileReference"))
            m_issues.append(QStringLiteral("Run option %1 is not supported yet").arg(name));
        else if (name == QLatin1String("ExecutionAction"))
            m_issues.append(QStringLiteral("Run pre-actions and post-actions are not supported yet"));
    }

    if (name == QLatin1String("BuildableReference")) {
        const auto blueprint = value("BlueprintIdentifier");
        const auto container = value("ReferencedContainer");
        if (blueprint && container) {
            const QLatin1StringView prefix("container:");
            if (!container->startsWith(prefix)) {
                m_issues.append(QStringLiteral("Unsupported scheme project reference"));
            } else {
                // The reference is taken from the folder that holds the owner. With owner
                // /w/App.xcodeproj, "container:Lib/Lib.xcodeproj" and blueprint 12AB, the
                // identifier is "/w/Lib/Lib.xcodeproj#12AB" when no symbolic links are involved.
                const QString parent = QFileInfo(filePath(m_owner)).path();
                const QString project = parent + QLatin1Char('/') + container->mid(prefix.size());
                const QString identifier = standardizedResolvedPath(project) + QLatin1Char('#') + *blueprint;
                // A reference elsewhere in the Run action, such as one under MacroExpansion, names
                // no runnable and is passed over.
                if (inLaunch && isOpen(QLatin1StringView("BuildableProductRunnable")))
                    m_runTargets.append(identifier);
                if (isOpen(QLatin1StringView("BuildActionEntry")))
                    m_buildTargets.append(identifier);
            }
        }
    }

    if (!inLaunch)
        return;
    if (name == QLatin1String("CommandLineArgument")) {
        // An argument without isEnabled counts as disabled, and so does a variable below.
        if (value("isEnabled") == yes) {
            if (const auto argument = value("argument"))
                m_arguments.append(*argument);
        }
    } else if (name == QLatin1String("EnvironmentVariable")) {
        const auto key = value("key");
        const auto variable = value("value");
        // A key enabled twice keeps the later value, since insert replaces.
        if (value("isEnabled") == yes && key && variable)
            m_environment.insert(*key, *variable);
    }
}

void SchemeReader::didEndElement(const QString &)
{
    if (m_elements.isEmpty())
        return;
    // The innermost open name is closed whatever name is passed in, which relies on tags being
    // properly nested.
    const QString closed = m_elements.takeLast();
    // Dropping a name at zero limits the hash to names open now; isOpen reads an absent name as 0.
    if (--m_openCounts[closed] == 0)
        m_openCounts.remove(closed);
}

} // namespace orvane
