#pragma once
// Answers the next application-modal alert as a user would: once it is on screen, its button with the
// given text is clicked with the mouse. What the alert said is kept for the test.
#include <QtCore/QPointer>
#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QAbstractButton>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>

#include <memory>

namespace app_testing {

struct SeenAlert {
    bool shown = false;
    QString text;
    QString informativeText;
    QStringList buttons;
    QString objectName;
    bool designIcon = false;   // the design's symbol, not the platform's stock icon
    QWidget *over = nullptr;   // the window it belongs to
    bool insideWindow = false; // its frame within that window's frame
};

class ModalAnswer {
public:
    explicit ModalAnswer(QString button) : m_button(std::move(button)) { poll(m_seen, m_button); }
    const SeenAlert &seen() const { return *m_seen; }

private:
    static void poll(std::shared_ptr<SeenAlert> seen, QString button)
    {
        QTimer::singleShot(0, qApp, [seen, button] {
            auto *alert = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
            if (!alert || !alert->isVisible()) {
                poll(seen, button);
                return;
            }
            seen->shown = true;
            seen->text = alert->text();
            seen->informativeText = alert->informativeText();
            seen->objectName = alert->objectName();
            seen->designIcon = alert->icon() == QMessageBox::NoIcon && !alert->iconPixmap().isNull() && alert->property("ovAlert").isValid();
            seen->over = alert->parentWidget() ? alert->parentWidget()->window() : nullptr;
            seen->insideWindow = seen->over && seen->over->frameGeometry().contains(alert->frameGeometry().center());
            for (QAbstractButton *candidate : alert->buttons()) seen->buttons.push_back(candidate->text());
            for (QAbstractButton *candidate : alert->buttons()) {
                if (candidate->text() == button) {
                    QTest::mouseClick(candidate, Qt::LeftButton);
                    return;
                }
            }
            alert->reject();
        });
    }

    QString m_button;
    std::shared_ptr<SeenAlert> m_seen = std::make_shared<SeenAlert>();
};

} // namespace app_testing
