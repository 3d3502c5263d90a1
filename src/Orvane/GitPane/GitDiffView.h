#pragma once
#include "OrvanePresentation/AppModel/DesignPalette.h"

#include <QtCore/QList>
#include <QtCore/QString>
#include <QtWidgets/QWidget>

class QPlainTextEdit;

namespace orvane {

// A diff shown read-only: monospaced, without wrapping, each line coloured by its first characters.
// An update that changes neither the text nor the palette's surface touches nothing, so the reader's
// selection and scroll position stay; a real update keeps them where the new text allows.
class GitDiffView final : public QWidget {
    Q_OBJECT
public:
    // One line with its terminator, in UTF-16 units.
    struct LineColour {
        qsizetype start = 0;
        qsizetype length = 0;
        DesignColor colour;
        bool operator==(const LineColour &) const = default;
    };
    // "+" success, "-" fault, "@@" and "diff " accent, anything else text.
    static QList<LineColour> lineColours(const QString &text, const DesignPalette &palette);

    explicit GitDiffView(QWidget *parent = nullptr);

    void setDiff(const QString &text, const DesignPalette &palette);
    QPlainTextEdit *textArea() const { return m_text; }
    const QString &text() const { return m_shown; }
    // How many times the text was re-styled.
    int restyles() const { return m_restyles; }

private:
    QPlainTextEdit *m_text;
    QString m_shown;
    std::optional<DesignColor> m_surface;
    int m_restyles = 0;
};

} // namespace orvane
