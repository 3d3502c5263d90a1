#include "StandIn.h"

#include "OrvaneHarnessCore/Projects/OpenStepPlist.h"
#include "OrvaneHarnessCore/Projects/WorkspaceReader.h"

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>

#include <exception>
#include <unistd.h>
#include <pwd.h>

namespace standin {

namespace {

QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) throw std::runtime_error("cannot read " + path.toStdString());
    return file.readAll();
}

QString loginName()
{
    if (const passwd *entry = getpwuid(geteuid())) return QString::fromLocal8Bit(entry->pw_name);
    return qEnvironmentVariable("USER");
}

QStringList schemeFileNames(const QString &container)
{
    QStringList names;
    for (const QString &folder : {container + QStringLiteral("/xcshareddata/xcschemes"),
                                  container + QStringLiteral("/xcuserdata/") + loginName() + QStringLiteral(".xcuserdatad/xcschemes")}) {
        const QStringList entries = QDir(folder).entryList({QStringLiteral("*.xcscheme")}, QDir::Files, QDir::Name);
        for (const QString &entry : entries) names.push_back(QFileInfo(entry).completeBaseName());
    }
    return names;
}

struct ProjectListing {
    QStringList targets;
    QStringList configurations;
};

ProjectListing listProject(const QString &project)
{
    const orvane::OpenStepValue root = orvane::parseOpenStepPlist(readFile(project + QStringLiteral("/project.pbxproj")));
    ProjectListing listing;
    const orvane::OpenStepValue *objects = root.value(QStringLiteral("objects"));
    const orvane::OpenStepValue *rootId = root.value(QStringLiteral("rootObject"));
    if (!objects || !rootId || !rootId->isString()) return listing;
    const orvane::OpenStepValue *rootObject = objects->value(rootId->string());
    const orvane::OpenStepValue *targets = rootObject ? rootObject->value(QStringLiteral("targets")) : nullptr;
    if (!targets || !targets->isArray()) return listing;
    for (const orvane::OpenStepValue &id : targets->array()) {
        const orvane::OpenStepValue *target = id.isString() ? objects->value(id.string()) : nullptr;
        const orvane::OpenStepValue *name = target ? target->value(QStringLiteral("name")) : nullptr;
        if (name && name->isString()) listing.targets.push_back(name->string());
        const orvane::OpenStepValue *listId = target ? target->value(QStringLiteral("buildConfigurationList")) : nullptr;
        const orvane::OpenStepValue *list = listId && listId->isString() ? objects->value(listId->string()) : nullptr;
        const orvane::OpenStepValue *configurations = list ? list->value(QStringLiteral("buildConfigurations")) : nullptr;
        if (configurations && configurations->isArray()) {
            for (const orvane::OpenStepValue &configurationId : configurations->array()) {
                const orvane::OpenStepValue *configuration = configurationId.isString() ? objects->value(configurationId.string()) : nullptr;
                const orvane::OpenStepValue *configurationName = configuration ? configuration->value(QStringLiteral("name")) : nullptr;
                if (configurationName && configurationName->isString() && !listing.configurations.contains(configurationName->string()))
                    listing.configurations.push_back(configurationName->string());
            }
        }
    }
    return listing;
}

// Scheme files first, then one automatic scheme per target that has no file of its name.
QStringList schemesOf(const QString &container, const QStringList &targets)
{
    QStringList schemes = schemeFileNames(container);
    for (const QString &target : targets) {
        if (!schemes.contains(target)) schemes.push_back(target);
    }
    return schemes;
}

nlohmann::json toJson(const QStringList &texts)
{
    nlohmann::json array = nlohmann::json::array();
    for (const QString &t : texts) array.push_back(t.toStdString());
    return array;
}

int list(const Call &call)
{
    const QString project = argumentAfter(call.arguments, QStringLiteral("-project"));
    const QString workspace = argumentAfter(call.arguments, QStringLiteral("-workspace"));
    nlohmann::json answer;
    if (!project.isEmpty()) {
        const ProjectListing listing = listProject(project);
        answer["project"] = {{"name", QFileInfo(project).completeBaseName().toStdString()},
                             {"targets", toJson(listing.targets)},
                             {"configurations", toJson(listing.configurations)},
                             {"schemes", toJson(schemesOf(project, listing.targets))}};
    } else if (!workspace.isEmpty()) {
        const QString resolved = QFileInfo(workspace).canonicalFilePath();
        orvane::WorkspaceReader reader(QUrl::fromLocalFile(resolved));
        reader.parse(readFile(resolved + QStringLiteral("/contents.xcworkspacedata")));
        QStringList schemes = schemeFileNames(resolved);
        for (const QUrl &reference : reader.references()) {
            const QString path = reference.toLocalFile();
            if (!path.endsWith(QLatin1String(".xcodeproj"))) continue;
            for (const QString &scheme : schemesOf(path, listProject(path).targets)) {
                if (!schemes.contains(scheme)) schemes.push_back(scheme);
            }
        }
        answer["workspace"] = {{"name", QFileInfo(workspace).completeBaseName().toStdString()}, {"schemes", toJson(schemes)}};
    } else {
        writeErr("xcodebuild: error: -list needs -project or -workspace\n");
        return 64;
    }
    writeOut(QByteArray::fromStdString(answer.dump(2)) + "\n");
    return 0;
}

} // namespace

int xcodebuild(const Call &call, const nlohmann::json &)
{
    try {
        if (call.arguments.contains(QStringLiteral("-list"))) return list(call);
    } catch (const std::exception &e) {
        writeErr(QByteArray("xcodebuild: error: ") + e.what() + "\n");
        return 66;
    }
    writeErr(QByteArray("xcodebuild: error: the stand-in does not answer: ") + call.arguments.join(QLatin1Char(' ')).toUtf8() + "\n");
    return 64;
}

} // namespace standin
