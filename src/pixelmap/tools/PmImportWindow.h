#pragma once

#include "hud/windows/HUDThemeKeloWindow.h"

#include "pixelmap/tools/PmCsvExportImport.h"

#include <functional>
#include <memory>

class PmToolsHost;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QScrollArea;
class QTimer;

// The import window of the Pixel Map tab: runs the four file actions
// (import or export the selected context's fixtures, import or export the
// destinations) on the path in its file field, with the file formats'
// headers shown for reference and the last action's status below.
class PmImportWindow : public HUDThemeKeloWindow {
public:
    explicit PmImportWindow(PmToolsHost& editor, QWidget* parent = nullptr);
    ~PmImportWindow() override;

    // Chooses a path: (parent, title, proposed path, save). Empty when the
    // operator cancelled. Tests replace it.
    using FileChooser = std::function<QString(QWidget*, const QString&, const QString&, bool)>;
    static FileChooser& fileChooser();

    // Shows the window, refreshed, in front.
    void showWindow();
    // Refreshes the action, the enabled states, the titles and the status.
    // The file field's path counts as a file by the last look at it; a look
    // at it again follows, off the main thread (it may lie on a share that
    // stops answering), and refreshes the window once more when what it
    // finds differs or the operator gives it up.
    void updateImportWindow();
    // The action of the choose-file pop-up, cancel, execute and the radios.
    void onImport(QObject* sender);
    void execute();

    int32_t importing() const { return importing_; }
    QString statusText() const;
    PmCsvExportImport& csv() { return *csv_; }

private:
    // Runs `parse` off the main thread under the progress window titled
    // `title`, then `apply` on the main thread, whose answer becomes the
    // status; nothing is applied when the operator cancels.
    void importInBackground(const QString& title, std::function<bool(const PmCsvExportImport::Progress&)> parse,
                            std::function<QString()> apply);
    void refresh(bool lookAgain);
    // Looks at the file field's path through the path looks.
    void lookAtFile();

    PmToolsHost& editor_;
    std::unique_ptr<PmCsvExportImport> csv_;
    int32_t importing_ = 0;
    QRadioButton* actions_[4];
    QRadioButton* fixtureOptions_[3];
    QRadioButton* destOptions_[2];
    QComboBox* chooseFile_;
    QLineEdit* file_;
    QLineEdit *requiredHeader_, *standardHeader_, *overrideHeader_, *destinationsHeader_;
    QLabel* status_;
    QScrollArea* statusScroll_;
    QPushButton *cancel_, *execute_;
    // The path the last look was at, and whether it found a file there.
    QString lookedPath_;
    bool lookedFile_ = false;
    // A path whose look the operator gave up, said in the status: looked at
    // again at the next refresh (the path typed again, the window shown
    // again, an action chosen).
    QString givenUp_;
    bool looking_ = false;
    QTimer* lookSoon_;
    // The status the last refresh showed: an action's status shown since
    // stays when a look refreshes the window.
    QString refreshStatus_;
};
