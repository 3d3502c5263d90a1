#pragma once
#include <QtWidgets/QWidget>

class QTextDocument;
class QTextEdit;

namespace orvane {

// A note's plain body shown read-only as Markdown: fenced code and "#" headings read line by line, every
// other line through Qt's Markdown reader with HTML off. It loads no resource and follows no link; a line
// that would show an image, or a link to anything but the web or mail, is shown as typed.
class ProjectMarkdownPreview : public QWidget {
    Q_OBJECT
public:
    struct Block {
        int id = 0;
        QString text;
        int heading = 0;
        bool code = false;
        bool operator==(const Block &) const = default;
    };

    static QList<Block> blocks(const QString &text);
    // The rendered document of the blocks; one text block per block, in order.
    static void render(QTextDocument &document, const QList<Block> &blocks, bool dark, bool increasedContrast);

    explicit ProjectMarkdownPreview(QWidget *parent = nullptr);
    void setText(const QString &text);
    QString text() const { return m_text; }
    QTextEdit *view() const { return m_view; }

private:
    void restyle();

    QString m_text;
    QTextEdit *m_view = nullptr;
};

} // namespace orvane
