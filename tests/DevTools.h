#pragma once
// A developer folder of the test's own for the stand-in tools: the scenario they follow and the log of
// every call they answered.
#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QSaveFile>
#include <QtCore/QTemporaryDir>
#include <nlohmann/json.hpp>

#include <vector>

namespace testing_support {

class DeveloperFolder {
public:
    DeveloperFolder() { QDir(m_dir.path()).mkpath(QStringLiteral(".")); }
    QString path() const { return m_dir.path(); }

    // Replaced whole, so a tool starting meanwhile reads the old scenario or the new one, never a part.
    void setScenario(const nlohmann::json &scenario) const
    {
        QSaveFile file(QDir(path()).filePath(QStringLiteral("standin.json")));
        file.open(QIODevice::WriteOnly);
        file.write(QByteArray::fromStdString(scenario.dump()));
        file.commit();
    }

    // One entry per tool call: {"argv", "cwd", "DEVELOPER_DIR", "LC_ALL", "pid", "pgid"}.
    std::vector<nlohmann::json> calls() const
    {
        std::vector<nlohmann::json> result;
        QFile file(QDir(path()).filePath(QStringLiteral("invocations.jsonl")));
        if (!file.open(QIODevice::ReadOnly)) return result;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (!line.isEmpty()) result.push_back(nlohmann::json::parse(line.toStdString()));
        }
        return result;
    }

    // The environment a tool run gets: DEVELOPER_DIR and LC_ALL, plus what the test adds.
    QMap<QString, QString> environment() const
    {
        return {{QStringLiteral("DEVELOPER_DIR"), path()}, {QStringLiteral("LC_ALL"), QStringLiteral("C")},
                {QStringLiteral("PATH"), QStringLiteral("/usr/bin:/bin")}};
    }

private:
    QTemporaryDir m_dir;
};

} // namespace testing_support
