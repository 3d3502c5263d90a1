#pragma once
// Reads the argument lists of the git processes recorded in a GIT_TRACE2_EVENT file (also used by the
// Git benchmark, so it needs nothing but Qt and nlohmann-json).
#include <QtCore/QFile>
#include <QtCore/QList>
#include <QtCore/QStringList>
#include <nlohmann/json.hpp>

namespace git_testing {

// Every started git process in order, its arguments without "git".
inline QList<QStringList> tracedCommands(const QString &eventFile)
{
    QList<QStringList> commands;
    QFile file(eventFile);
    if (!file.open(QIODevice::ReadOnly)) return commands;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        const auto event = nlohmann::json::parse(line.toStdString());
        if (event.value("event", std::string()) != "start") continue;
        QStringList argv;
        for (const auto &argument : event.at("argv")) argv.push_back(QString::fromStdString(argument.get<std::string>()));
        commands.push_back(argv.mid(1));
    }
    return commands;
}

} // namespace git_testing
