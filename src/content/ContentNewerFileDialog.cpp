/*
 * Builds a modal question that shows the member's and the master's copy of a file, offers three
 * scopes and three buttons, and turns the operator's choice into an answer. The constructor lays
 * everything out from the question; ask() then runs the event loop until a button handler records
 * the button through finish(). The scope is not recorded but read from the radio buttons when the
 * answer is put together. A borrowed detail panel can be placed under the file names before ask()
 * and is released again on destruction.
 */
#include "content/ContentNewerFileDialog.h"

#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/theme/VNSColorCategory.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QVBoxLayout>

ContentNewerFileDialog::ContentNewerFileDialog(const ContentNewerFileQuestion& question,
                                               QWidget* parent)
    : QDialog(parent) {
    setObjectName("ContentNewerFileDialog");
    // The title is the last line of the message; a message without a line break is used whole.
    setWindowTitle(question.message.section('\n', -1));
    setModal(true);
    // The question's dark window, its files on a darker panel.
    QPalette window = palette();
    window.setColor(QPalette::Window, floatingWindowColor());
    window.setColor(QPalette::WindowText, defaultTextColor());
    setPalette(window);
    setAutoFillBackground(true);
    auto* column = new QVBoxLayout(this);

    auto* heading = new QHBoxLayout;
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(48, 48));
    icon->setAlignment(Qt::AlignTop);
    heading->addWidget(icon);
    auto* texts = new QVBoxLayout;
    // The texts name files and folders: never markup.
    auto* message = new QLabel(question.message, this);
    message->setTextFormat(Qt::PlainText);
    message->setObjectName("message");
    QFont bold = message->font();
    bold.setBold(true);
    message->setFont(bold);
    texts->addWidget(message);
    auto* informative = new QLabel(question.informative, this);
    informative->setTextFormat(Qt::PlainText);
    informative->setObjectName("informative");
    texts->addWidget(informative);
    heading->addLayout(texts, 1);
    column->addLayout(heading);

    // The newer side is the member's in a forward sync: shown in green.
    auto* detail = new QWidget(this);
    detail_ = detail;
    detail->setObjectName("fileDetail");
    QPalette panel = detail->palette();
    panel.setColor(QPalette::Window, darkStrokeColor());
    detail->setPalette(panel);
    detail->setAutoFillBackground(true);
    auto* files = new QGridLayout(detail);
    auto label = [this](const QString& text, const QString& name) {
        auto* l = new QLabel(text, this);
        l->setTextFormat(Qt::PlainText);
        l->setObjectName(name);
        l->setTextInteractionFlags(Qt::TextSelectableByMouse);
        return l;
    };
    files->addWidget(new QLabel("Member:", this), 0, 0);
    memberFile_ = label(question.memberFile, "memberFile");
    QLabel* memberModified = label(question.memberModified, "memberModified");
    // In a backwards sync neither side is coloured.
    if (!question.backwards) {
        memberFile_->setStyleSheet("color: #00c000");
        memberModified->setStyleSheet("color: #00c000");
    }
    files->addWidget(memberFile_, 0, 1);
    files->addWidget(memberModified, 0, 2);
    files->addWidget(new QLabel("Master:", this), 1, 0);
    masterFile_ = label(question.masterFile, "masterFile");
    files->addWidget(masterFile_, 1, 1);
    files->addWidget(label(question.masterModified, "masterModified"), 1, 2);
    // Names and dates keep together when the file panel below widens it.
    files->setColumnStretch(3, 1);
    column->addWidget(detail);

    // Radio buttons exclude one another only among siblings, so these three must keep the same
    // parent. Starting with the first one on gives the narrowest scope by default.
    thisFile_ = new QRadioButton(question.applyToThisFile, this);
    thisFile_->setChecked(true);
    all_ = new QRadioButton(question.applyToAll, this);
    inFolder_ = new QRadioButton(question.applyToAllInFolder, this);
    for (QRadioButton* choice : {thisFile_, all_, inFolder_}) column->addWidget(choice);

    // A plain row: a button box would reorder the buttons by role.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    sync_ = new QPushButton("Sync", this);
    skip_ = new QPushButton("Skip", this);
    cancel_ = new QPushButton("Cancel (Do not start this job)", this);
    for (QPushButton* button : {sync_, skip_, cancel_}) {
        // Return always means Sync, whichever button has the focus.
        button->setAutoDefault(false);
        buttons->addWidget(button);
    }
    sync_->setDefault(true);
    column->addLayout(buttons);
    connect(sync_, &QPushButton::clicked, this, [this] { finish(ContentNewerFileAnswer::Sync); });
    connect(skip_, &QPushButton::clicked, this, [this] { finish(ContentNewerFileAnswer::Skip); });
    connect(cancel_, &QPushButton::clicked, this,
            [this] { finish(ContentNewerFileAnswer::Cancel); });
}

// Releases the borrowed panel while the dialog is still whole. Left in place, it would be deleted
// by the base class together with the dialog's own children.
ContentNewerFileDialog::~ContentNewerFileDialog() {
    setFileDetail(nullptr);
}

// Swaps the borrowed panel: the old one is hidden and loses its parent before the new one goes in,
// and null only removes. The pointer is a QPointer, so a panel destroyed elsewhere reads as null
// here and is not touched.
void ContentNewerFileDialog::setFileDetail(QWidget* panel) {
    if (fileDetail_ == panel) return;
    if (fileDetail_) {
        fileDetail_->hide();
        fileDetail_->setParent(nullptr);
    }
    fileDetail_ = panel;
    if (!panel) return;
    // The cast relies on the constructor having given detail_ a QGridLayout.
    auto* files = static_cast<QGridLayout*>(detail_->layout());
    // The labels fill rows 0 and 1, and the stretch set on column 3 makes the grid four columns
    // wide, so the first panel lands in row 2 and spans all four.
    files->addWidget(panel, files->rowCount(), 0, 1, files->columnCount());
    panel->show();
}

void ContentNewerFileDialog::reject() {
    // Escape and closing the window press Cancel: the job does not start.
    cancel_->click();
}

// Stores the button before closing, because ask() reads it as soon as exec() returns. Cancel must
// call the base class's reject(): the override here clicks the Cancel button, which would lead
// straight back into this method.
void ContentNewerFileDialog::finish(ContentNewerFileAnswer::Button button) {
    pressed_ = button;
    if (button == ContentNewerFileAnswer::Cancel)
        QDialog::reject();
    else
        accept();
}

// With neither of the wider choices on, the scope keeps its default, ThisFile. The scope is filled
// in for Cancel too.
ContentNewerFileAnswer ContentNewerFileDialog::answer() const {
    ContentNewerFileAnswer answer;
    answer.button = pressed_;
    if (all_->isChecked())
        answer.scope = ContentNewerFileAnswer::AllNewerFiles;
    else if (inFolder_->isChecked())
        answer.scope = ContentNewerFileAnswer::AllInFolder;
    return answer;
}

ContentNewerFileAnswer ContentNewerFileDialog::ask() {
    // Resets what an earlier run may have left, so that a run ending without a button press counts
    // as Cancel.
    pressed_ = ContentNewerFileAnswer::Cancel;
    exec();
    return answer();
}
