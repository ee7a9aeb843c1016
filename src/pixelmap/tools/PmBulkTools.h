#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>

class PmToolsHost;
class PmGeometryToolsWindow;
class PmImportWindow;
class PmPlaceMultipleWindow;
class QComboBox;
class QDialog;
class QMenu;
class QPushButton;

// The Pixel Map tab's bulk tools: the launchers of the re-addressing and
// rename dialogs, the import, geometry-tools and place-multiple windows,
// profile import and deletion, and the menu items that reach them. Each
// edit is one undo step of the editor. Main thread only.
class PmBulkTools : public QObject {
public:
    explicit PmBulkTools(PmToolsHost& editor);
    ~PmBulkTools() override;

    // The tools' items, appended to the tab's menu.
    void populateMenu(QMenu* menu);

    // The re-addressing dialog for the DMX (0), merge (1) or tracking (2)
    // universes and addresses of the selected fixtures.
    void runPmArtnetRenumberDialog(int option);
    void onReaddressMultipleFixtures();
    void runPmFixtureRenameDialog();
    void onImportShowWindow();
    void onShowGeometryWindow();
    void onPlaceMultipleFixturesWindow();
    // Loads the profiles of a chosen document (the file chooser when
    // `path` is empty).
    void onImportProfiles(const QString& path = {});
    // The modal dialog that deletes custom profiles no fixture uses.
    void onDeleteProfile();
    void onSelectProfileToDelete(QObject* sender);

    PmImportWindow* importWindow();
    PmGeometryToolsWindow* geometryWindow();
    PmPlaceMultipleWindow* placeMultipleWindow();
    bool placeMultipleWindowVisible() const;
    // Mouse-mode changes reach the place-multiple start button.
    void showFixtureMode(int mode);
    // The timer's refresh of the tool windows.
    void timerProc();
    QDialog* deleteProfileDialog() const { return deleteDialog_; }

protected:
    // The tab's menu shows only while the tab does.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The viewed fixtures, when some are selected; else the refusal alert.
    bool hasSelection();
    void fillDeletePopup();

    PmToolsHost& editor_;
    PmImportWindow* importWindow_ = nullptr;
    PmGeometryToolsWindow* geometryWindow_ = nullptr;
    PmPlaceMultipleWindow* placeMultipleWindow_ = nullptr;
    QDialog* deleteDialog_ = nullptr;
    QComboBox* deletePopup_ = nullptr;
    QPushButton* deleteCancel_ = nullptr;
    QPointer<QMenu> menu_;
    // Compared by address: the editor may be half torn down when it hides.
    QPointer<QWidget> watchedEditor_;
};
