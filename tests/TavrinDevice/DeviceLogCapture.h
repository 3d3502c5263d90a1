/*
 * Takes over Qt's process-wide message handler and returns it on destruction. The handler is a
 * plain function and finds its object through a static pointer, so only one capture may live at a
 * time.
 */
#pragma once
// The lines that reach the system log (debug included) while it lives, as "<category> <line>".
#include <QtCore/QLoggingCategory>
#include <QtCore/QStringList>

#include <mutex>

namespace testing_support {

class DeviceLogCapture {
public:
    DeviceLogCapture()
    {
        // Set before the handler is installed, because handle() reads it; the destructor clears it
        // only after the old handler is back.
        instance = this;
        QLoggingCategory::setFilterRules(QStringLiteral("tavrin.*=true"));
        m_previous = qInstallMessageHandler(&DeviceLogCapture::handle);
    }
    ~DeviceLogCapture()
    {
        qInstallMessageHandler(m_previous);
        QLoggingCategory::setFilterRules(QString());
        instance = nullptr;
    }
    QStringList lines() const
    {
        std::lock_guard lock(m_lock);
        return m_lines;
    }
    // The messages after the logger's "→ ", in order.
    QStringList messages() const
    {
        QStringList found;
        // Keeps everything after the first arrow: "c → a → b" gives "a → b". A line without an
        // arrow gives an empty string.
        for (const QString &line : lines()) found.append(line.section(QStringLiteral(" → "), 1));
        return found;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext &context, const QString &text)
    {
        std::lock_guard lock(instance->m_lock);
        instance->m_lines.append(QString::fromUtf8(context.category) + QLatin1Char(' ') + text);
    }
    static inline DeviceLogCapture *instance = nullptr;
    QtMessageHandler m_previous = nullptr;
    mutable std::mutex m_lock;
    QStringList m_lines;
};

} // namespace testing_support
