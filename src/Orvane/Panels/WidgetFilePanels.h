#pragma once
#include "OrvanePresentation/AppModel/FilePanels.h"

#include <QtCore/QPointer>
#include <QtCore/QSize>
#include <QtWidgets/QWidget>

class QFileDialog;

namespace orvane {

// The model's panels as Qt's own (non-native) file dialogs. Each opens as a window of its own with
// open(), never in a nested event loop, and answers its completion once when it closes.
//
// Projects and workspaces are folders here: a request for files with allowed extensions chooses a
// folder whose name ends in one of them as one item and refuses any other folder. A request for
// applications chooses a folder.
class WidgetFilePanels final : public FilePanels {
public:
    // The size a panel opens at, less when its window is smaller.
    static constexpr QSize preferredSize{860, 540};

    explicit WidgetFilePanels(QWidget *parent = nullptr) : m_parent(parent) {}

    void open(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override;
    void save(const SavePanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override;

    // Opens a file dialog (Qt's own) in its detail view at a size that shows the name, size, kind and
    // date columns whole, within the window it belongs to; with open(), never in a nested event loop.
    static void openSized(QFileDialog *dialog);

private:
    QPointer<QWidget> m_parent;
};

} // namespace orvane
