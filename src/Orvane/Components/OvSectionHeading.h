#pragma once
#include <QtWidgets/QWidget>

class QLabel;

namespace orvane {

// The heading row of a section: the title, then whatever the caller puts at the far end.
class OvSectionHeading : public QWidget {
    Q_OBJECT
public:
    explicit OvSectionHeading(const QString &title, QWidget *trailing = nullptr, QWidget *parent = nullptr);

    QString title() const;
    QLabel *titleLabel() const { return m_title; }
    QWidget *trailing() const { return m_trailing; }

private:
    void restyle();

    QLabel *m_title;
    QWidget *m_trailing;
};

} // namespace orvane
