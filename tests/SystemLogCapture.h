#pragma once
// What reaches the system log (Qt's message handler, which writes standard error here) while a test runs.
#include <QtCore/QLoggingCategory>
#include <QtCore/QString>

#include <mutex>
#include <vector>

namespace testing_support {

struct SystemLogLine {
    QtMsgType type;
    QString category;
    QString text;
};

// Captures what reaches the system log for the test's duration.
class SystemLogCapture {
public:
    // `rules`: the logging rules while it captures (every level of every category by default; an empty
    // text keeps the rules a program runs with).
    explicit SystemLogCapture(const QString &rules = QStringLiteral("tavrin.*=true"))
    {
        instance = this;
        QLoggingCategory::setFilterRules(rules);
        m_previous = qInstallMessageHandler(&SystemLogCapture::handle);
    }
    ~SystemLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        instance = nullptr;
    }
    std::vector<SystemLogLine> lines()
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }

private:
    static void handle(QtMsgType type, const QMessageLogContext &context, const QString &text)
    {
        std::lock_guard lock(instance->m_lock);
        instance->m_lines.push_back({type, QString::fromUtf8(context.category), text});
    }
    static inline SystemLogCapture *instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    std::mutex m_lock;
    std::vector<SystemLogLine> m_lines;
};

} // namespace testing_support
