// The application's file panels under the offscreen platform, alone and behind the model.
#include "Orvane/Panels/WidgetFilePanels.h"
#include "OrvaneHarnessCore/Projects/PathIdentity.h"
#include "OrvanePresentation/AppModel/OrvaneAppModel.h"
#include "QtPrinters.h"

#include <QtCore/QDir>
#include <QtCore/QTemporaryDir>
#include <QtWidgets/QApplication>
#include <QtWidgets/QFileDialog>
#include <QtWidgets/QHeaderView>
#include <QtWidgets/QTreeView>
#include <QtWidgets/QLabel>
#include <QtWidgets/QLineEdit>

#include <gtest/gtest.h>

using namespace orvane;

namespace {

// Forwards to the widget panels and keeps what was asked.
class RecordingPanels final : public FilePanels {
public:
    // The request is stored before the real panel opens, so a test can check both what the model
    // asked for and the dialog that came of it.
    void open(const OpenPanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override
    {
        opened.push_back(request);
        panels.open(request, std::move(completion));
    }
    // Save requests are passed on without being kept, so opened counts open panels only.
    void save(const SavePanelRequest &request, std::function<void(std::optional<QUrl>)> completion) override
    {
        panels.save(request, std::move(completion));
    }
    WidgetFilePanels panels;
    QList<OpenPanelRequest> opened;
};

// Pending events run first so that a panel just asked for has been shown. Hidden dialogs are
// passed over, because a dismissed one can remain among the top-level widgets until its deferred
// deletion. Gives null when no panel is visible.
QFileDialog *openDialog()
{
    QCoreApplication::processEvents();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QFileDialog *>(widget); dialog && dialog->isVisible()) return dialog;
    }
    return nullptr;
}

// Types a name into the panel, as the user does by picking an item of its list.
void choose(QFileDialog *dialog, const QString &name)
{
    // The lookup uses the object name inside Qt's own dialog, which a native dialog would not
    // have. A failed ASSERT leaves only this helper, not the test that called it.
    auto *edit = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
    ASSERT_NE(edit, nullptr);
    edit->setText(name);
}

// Deferred deletions are sent explicitly because processEvents alone may hold them back. Several
// passes are made since handling one event can post another.
void settle()
{
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Gives each test a scratch folder with one package folder and two folders that must be refused,
// and builds models whose data stays inside it.
class WidgetFilePanelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_temp.isValid());
        QDir(base()).mkpath(QStringLiteral("Work/App.xcodeproj"));
        QDir(base()).mkpath(QStringLiteral("Work/Plain"));
        // The name starts like an allowed extension but goes on, so a match on the beginning of
        // the extension would wrongly accept it.
        QDir(base()).mkpath(QStringLiteral("Work/Other.xcodeprojx"));
    }
    // A test that stops at a failed ASSERT leaves its panel open; closing it here keeps the next
    // test's openDialog from finding it. The loop ends because a rejected dialog is no longer
    // visible.
    void TearDown() override
    {
        while (QFileDialog *dialog = openDialog()) dialog->reject();
        settle();
    }
    // The path has its symbolic links resolved, so that a URL built from it compares equal to the
    // one a panel returns even if the temporary folder is reached through a link.
    QString base() const { return QDir(m_temp.path()).canonicalPath(); }
    QString work() const { return base() + QStringLiteral("/Work"); }

    // The model gets an empty environment, refusing services and a data folder inside the scratch
    // folder. The panels are shared, so a test can keep them after the model has gone.
    std::unique_ptr<OrvaneAppModel> model(const std::shared_ptr<FilePanels> &panels) const
    {
        auto made = std::make_unique<OrvaneAppModel>(fileLocation(base() + QStringLiteral("/data"), true), QMap<QString, QString>{},
                                                     AppServices::refusing(fileLocation(base(), true)));
        made->setFilePanels(panels);
        return made;
    }

    QTemporaryDir m_temp;
};

} // namespace

// Opens each panel in turn, compares the dialog with the case's values and dismisses it. Three
// panels are opened through the model and the export panel directly, since its request is built
// here.
TEST_F(WidgetFilePanelsTest, EachPanelShowsItsTitleButtonAndMode)
{
    auto panels = std::make_shared<RecordingPanels>();
    auto owner = model(panels);
    struct Case {
        const char *name;
        std::function<void()> show;
        QString title, button;
        QFileDialog::FileMode mode;
        QFileDialog::AcceptMode accept;
    };
    const std::vector<Case> cases = {
        {"add project", [&] { owner->chooseProjects(); }, QStringLiteral("Add Project or Workspace"), QStringLiteral("Add"),
         QFileDialog::Directory, QFileDialog::AcceptOpen},
        {"DerivedData", [&] { owner->chooseDerivedDataLocation(); }, QStringLiteral("Choose DerivedData Location"), QStringLiteral("Use Folder"),
         QFileDialog::Directory, QFileDialog::AcceptOpen},
        {"Xcode", [&] { owner->pickXcodeApplication(); }, QStringLiteral("Select Xcode"), QStringLiteral("Use Xcode"), QFileDialog::Directory,
         QFileDialog::AcceptOpen},
        {"export",
         [&] {
             SavePanelRequest request;
             request.title = QStringLiteral("Export Console");
             request.proposedName = QStringLiteral("Orvane-console.txt");
             request.message = QStringLiteral("Export the indexed records matching the current filters, as of the start of export.");
             request.allowedExtensions = {QStringLiteral("txt")};
             panels->save(request, [](std::optional<QUrl>) {});
         },
         QStringLiteral("Export Console"), QStringLiteral("Save"), QFileDialog::AnyFile, QFileDialog::AcceptSave},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.show();
        QFileDialog *dialog = openDialog();
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), c.title);
        if (c.accept == QFileDialog::AcceptOpen) {
            EXPECT_EQ(dialog->labelText(QFileDialog::Accept), c.button);
        }
        EXPECT_EQ(dialog->fileMode(), c.mode);
        EXPECT_EQ(dialog->acceptMode(), c.accept);
        // Opened in its detail view, wide enough that every column shows whole.
        EXPECT_EQ(dialog->viewMode(), QFileDialog::Detail);
        EXPECT_GE(dialog->width(), WidgetFilePanels::preferredSize.width());
        // Each visible column must be at least as wide as its title, and together they must fit
        // the viewport, so no title is cut and no sideways scrolling is needed. For example, four
        // columns of 150 need a viewport of 600 or more.
        if (auto *files = dialog->findChild<QTreeView *>(QStringLiteral("treeView")); files && files->isVisible()) {
            QHeaderView *header = files->header();
            int total = 0;
            for (int column = 0; column < header->count(); ++column) {
                if (header->isSectionHidden(column)) continue;
                EXPECT_GE(header->sectionSize(column), header->fontMetrics().horizontalAdvance(header->model()->headerData(column, Qt::Horizontal).toString())) << column;
                total += header->sectionSize(column);
            }
            EXPECT_LE(total, files->viewport()->width());
        }
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        if (c.accept == QFileDialog::AcceptSave) {
            // The filter is made from the bare extension: txt becomes *.txt.
            EXPECT_EQ(dialog->nameFilters(), QStringList{QStringLiteral("*.txt")});
            EXPECT_TRUE(dialog->selectedFiles().value(0).endsWith(QStringLiteral("/Orvane-console.txt")));
            const auto *message = dialog->findChild<QLabel *>(QStringLiteral("panelMessage"));
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), QStringLiteral("Export the indexed records matching the current filters, as of the start of export."));
        }
        // The panel must be gone before the next case, or openDialog could return this one again.
        dialog->reject();
        settle();
    }
    // Three of the four cases are open panels. The size is asserted first because at(1), the
    // DerivedData request in the order of the cases, needs that element to exist.
    ASSERT_EQ(panels->opened.size(), 3);
    EXPECT_TRUE(panels->opened.at(1).canCreateDirectories);
    EXPECT_EQ(panels->opened.at(1).directory, owner->derivedDataLocation());
}

// Tries two folders that must be refused, then a package folder, in the same panel, and finally
// cancels a second panel. The list of answers shows how often the completion ran and with what.
TEST_F(WidgetFilePanelsTest, APackageFolderIsOneItemAndAPlainFolderIsRefused)
{
    WidgetFilePanels panels;
    OpenPanelRequest request;
    request.title = QStringLiteral("Add Project or Workspace");
    request.prompt = QStringLiteral("Add");
    request.allowedExtensions = {QStringLiteral("xcodeproj"), QStringLiteral("xcworkspace")};
    // The callback holds its own share of the list, so it stays valid for as long as a panel keeps
    // the callback.
    auto answers = std::make_shared<std::vector<std::optional<QUrl>>>();
    auto record = [answers](std::optional<QUrl> chosen) { answers->push_back(std::move(chosen)); };

    panels.open(request, record);
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The names typed below are relative, so the panel must be in the Work folder first.
    dialog->setDirectory(work());
    // Both folders exist, so a refusal is about the kind of folder and not a missing path.
    for (const QString &refused : {QStringLiteral("Plain"), QStringLiteral("Other.xcodeprojx")}) {
        choose(dialog, refused);
        // QFileDialog makes accept protected, while QDialog has it public. The call is virtual, so
        // the dialog's own accept still runs.
        static_cast<QDialog *>(dialog)->accept();
        settle();
        // A refusal leaves the same panel open with no answer given, which is why the next name
        // can be typed into the same dialog.
        EXPECT_TRUE(dialog->isVisible()) << refused.toStdString();
        EXPECT_TRUE(answers->empty()) << refused.toStdString();
    }
    choose(dialog, QStringLiteral("App.xcodeproj"));
    static_cast<QDialog *>(dialog)->accept();
    settle();
    // One answer in all: the two refusals added none and the accepted folder added exactly one.
    ASSERT_EQ(answers->size(), 1u);
    EXPECT_EQ(answers->front(), QUrl::fromLocalFile(work() + QStringLiteral("/App.xcodeproj")));

    // Cancelling answers nothing chosen.
    panels.open(request, record);
    // Looked up again, since the first dialog was closed and may already be deleted.
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    settle();
    // Cancelling still calls the completion, once, so the count goes from 1 to 2.
    ASSERT_EQ(answers->size(), 2u);
    EXPECT_EQ(answers->back(), std::nullopt);
}

// First cancels an add through a live model, then destroys the model while its Xcode panel is open
// and accepts a folder there. Neither may produce an error message, and the second must not reach
// the destroyed model.
TEST_F(WidgetFilePanelsTest, ThroughTheModelCancellingDoesNothingAndAGoneModelIsNotCalled)
{
    auto panels = std::make_shared<RecordingPanels>();
    auto owner = model(panels);
    QObject::connect(owner.get(), &OrvaneAppModel::errorMessageChanged, [] { FAIL() << "the model was called"; });

    owner->chooseProjects();
    QFileDialog *dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->reject();
    settle();
    EXPECT_EQ(owner->ownedTasks().count(), 0u) << "a cancelled panel started an add";

    owner->pickXcodeApplication();
    dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The test's own share of the panels keeps the dialog alive after the model is destroyed, so
    // the completion really does run with its model gone.
    owner.reset();
    dialog->setDirectory(work());
    choose(dialog, QStringLiteral("Plain")); // no developer tools: would set an error on a live model
    static_cast<QDialog *>(dialog)->accept();
    settle();
    // The panel accepts and closes as usual even though no model is left to take the answer.
    EXPECT_EQ(openDialog(), nullptr);
}
