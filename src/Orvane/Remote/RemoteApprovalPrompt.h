#pragma once
// The host user's answer to a device that asks to control this computer: an alert with "Approve" and
// "Deny", window-modal on the main window (application-modal without one), closed by the user, by a time
// limit or by the controller. One question at a time.
#include <QCoro/QCoroTask>
#include <QtCore/QObject>
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtWidgets/QMessageBox>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QPushButton;
class QWidget;

namespace orvane {

// How long a question stays open without an answer.
struct RemoteApprovalTiming {
    std::chrono::milliseconds limit{60'000};
};

class RemoteApprovalPrompt : public QObject {
    Q_OBJECT
public:
    enum class Result { approve, deny, timedOut, cancelled };

    using Timing = RemoteApprovalTiming;

    // `window` names the window to ask over; by default the active window, else the first shown main window.
    explicit RemoteApprovalPrompt(Timing timing = {}, std::function<QWidget *()> window = {}, QObject *parent = nullptr);
    ~RemoteApprovalPrompt() override;

    static QString messageText(const QString &computerName);
    // The model, the system version and the first characters of the verified device id, those present.
    static QString informativeText(const std::optional<QString> &model, const std::optional<QString> &osVersion, const QString &deviceID);
    static Result resultFor(bool approved, bool denied, bool timingOut);

    // Returns when the question is answered, times out or is dismissed. A question still open is dismissed first.
    QCoro::Task<Result> ask(QString computerName, std::optional<QString> model, std::optional<QString> osVersion, QString deviceID);
    // Closes the open question, if any; returns once `ask` has its answer.
    QCoro::Task<> dismiss();

    bool pending() const { return bool(m_continuation); }
    // The alert while it is on screen.
    QMessageBox *alert() const { return m_alert; }

private:
    struct Waiter;
    struct Awaiting;
    void present();
    void timerFired();
    void close();
    void finish(Result result);

    const Timing m_timing;
    std::function<QWidget *()> m_window;
    QString m_message;
    QString m_informative;
    std::shared_ptr<Waiter> m_continuation;
    // Every caller of dismiss() waiting for the open question to close; more than one may wait.
    std::vector<std::shared_ptr<Waiter>> m_dismissWaiters;
    QTimer m_timer;
    QPointer<QMessageBox> m_alert;
    QPushButton *m_approve = nullptr;
    QPushButton *m_deny = nullptr;
    bool m_timingOut = false;
};

} // namespace orvane
