#pragma once

#include <QMessageBox>
#include <QPointer>
#include <QStringList>

#include <functional>
#include <vector>

// A modal alert whose buttons stand left to right in the order given.
//
// QMessageBox places buttons by role and by the desktop's conventions, so a
// "Cancel" given first may end up last and Return may land on a destructive
// button. Here every button has the same role, which keeps the given order,
// and Return and Escape go to buttons chosen by position: by default Return
// takes the first button and Escape the one whose title begins with "Cancel"
// (the only button when there is just one; none otherwise, and then closing
// the window does nothing either). Titles are shown literally ("&" is no
// mnemonic). An alert given no parent stands over the window the operator
// works in (operatorWindow()); one without modality, which leaves the
// floating panels floating, also shares their level, so that it is seen and
// has the keyboard above them.
class KeloAlert : public QMessageBox {
    Q_OBJECT
public:
    enum Style { kInformational, kWarning, kCritical };

    KeloAlert(Style style, const QString& message, const QString& informative,
              const QStringList& buttons, QWidget* parent = nullptr);

    // -1: no button takes the key.
    void setDefaultIndex(int index);
    void setEscapeIndex(int index);
    int defaultIndex() const { return defaultIndex_; }
    int escapeIndex() const { return escapeIndex_; }

    // Shows the alert modally and returns the index of the button chosen,
    // or -1 when it was closed otherwise.
    int runModal();
    // Shows the alert without blocking; `done` gets the index as runModal's.
    // With Qt::WA_DeleteOnClose set, the alert goes away after that.
    void openWith(std::function<void(int)> done);
    // Index of the button chosen last, -1 for none.
    int chosenIndex() const;
    QPushButton* buttonAt(int index) const;
    int buttonCount() const { return int(buttons_.size()); }

    // Fits `box` to its screen each time it is shown: wide enough for its
    // window title to stand whole in a desktop's title bar beside the
    // window's own buttons (a message box leaves room for only a short
    // title), and never taller than the screen's available area: a text too
    // long for it scrolls, so the buttons stay on the screen. Every KeloAlert
    // does so.
    static void fitToScreen(QMessageBox* box);
    // Shows `box`'s message and informative text as plain text: they quote
    // names from servers, documents and the operator, which are no markup.
    // Called after the texts are set. Every KeloAlert does so.
    static void showTextsPlainly(QMessageBox* box);
    // QMessageBox::warning with its texts shown plainly: for messages that
    // quote a file or folder name, which may look like markup.
    static QMessageBox::StandardButton warnPlainly(
        QWidget* parent, const QString& title, const QString& text,
        QMessageBox::StandardButtons buttons = QMessageBox::Ok,
        QMessageBox::StandardButton defaultButton = QMessageBox::NoButton);
    // The width a window needs for `title` in its title bar, buttons included.
    static int titleBarWidth(const QString& title);
    // A warning with "OK" that stays until the operator dismisses it and
    // leaves their work alone (no modality): over the operator's window,
    // on its own when there is none, above the floating panels, and clear
    // of the other notices standing; deleted when closed. Main thread only.
    static KeloAlert* showStandingNotice(const QString& message, const QString& informative,
                                         const QString& objectName);
    // The window an alert or notice stands over, so that it is seen and
    // kept above it: the active window, a panel floating over the others
    // included; for a dialog (another alert, a progress window, which may
    // go first) the window that dialog stands over; else the main window
    // while it is shown; else none. Main thread only.
    static QWidget* operatorWindow();
    // The window a shown alert without a parent was placed over; null for
    // one with a parent, or none.
    QWidget* standsOver() const { return standsOver_; }
    // A floating panel has just shown: the alerts without modality standing
    // over a window it covers, shown before it and so left under it, are
    // brought to its level where they stand, the keyboard left to the panel.
    static void standAmongPanel(QWidget* panel);

protected:
    bool event(QEvent* event) override;

private:
    // Moves a standing notice off the other notices standing, so that the
    // titles and texts of all are seen.
    void standClearOfOtherNotices();

    std::vector<QPushButton*> buttons_;
    // Without a parent: the window the alert stands over, as found when it
    // was made, and as it was placed.
    QPointer<QWidget> operatorWindow_;
    QPointer<QWidget> standsOver_;
    bool standing_ = false;
    // Shown again where it stood: neither placed over its window again nor
    // moved off the other notices.
    bool keepPlace_ = false;
    int defaultIndex_ = -1;
    int escapeIndex_ = -1;
};
