/*
 * Builds the About window and the text shown in it. orderFrontStandardAboutPanel takes version and
 * icon from the running application, makes the window and shows it; the constructor strips the
 * licence's shared indentation and joins version and revision before filling its widgets. The
 * window deletes itself on closing.
 */
#include "app/CAboutBoxController.h"

#include "app/CHelpText.h"
#include "hud/windows/WindowUtilities.h"

#include <QApplication>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// A legal text indented as a whole would only be pushed right in the About
// window's narrow box.
QString withoutCommonIndent(const QString& text) {
    QStringList lines = text.split(QLatin1Char('\n'));
    qsizetype indent = -1;
    for (const QString& line : lines) {
        qsizetype n = 0;
        while (n < line.size() && line[n].isSpace()) ++n;
        // Blank lines do not count, or a single empty line would force the common indent to 0.
        if (n == line.size()) continue;
        indent = indent < 0 ? n : std::min(indent, n);
    }
    // -1 means that no line had any text. With lines indented by 4 and 6, indent is 4 and they end
    // up at 0 and 2.
    if (indent <= 0) return text;
    for (QString& line : lines) {
        qsizetype n = 0;
        while (n < indent && n < line.size() && line[n].isSpace()) ++n;
        line.remove(0, n);
    }
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

CAboutBoxController::CAboutBoxController(const QString& shortVersion, int revision,
                                         const QIcon& icon, const QString& legalText)
    : QWidget(nullptr, Qt::Window) {
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("About Kelo Verozo"));
    auto* layout = new QVBoxLayout(this);
    aboutImage_ = new QLabel(this);
    aboutImage_->setAlignment(Qt::AlignCenter);
    if (!icon.isNull()) aboutImage_->setPixmap(icon.pixmap(128, 128));
    versionLabel_ = new QLabel(versionText(shortVersion, revision), this);
    versionLabel_->setAlignment(Qt::AlignCenter);
    legalText_ = new QPlainTextEdit(withoutCommonIndent(legalText), this);
    legalText_->setReadOnly(true);
    layout->addWidget(aboutImage_);
    layout->addWidget(versionLabel_);
    layout->addWidget(legalText_);
    closeButton_ = addCloseButton(this, layout);
    resize(420, 360);
}

QString CAboutBoxController::versionText(const QString& shortVersion, int revision) {
    // "4.2 r812" comes back unchanged, and so does any version with revision 0.
    if (shortVersion.contains(QLatin1String(" r")) || revision == 0) return shortVersion;
    return QStringLiteral("%1   (Final r%2)").arg(shortVersion).arg(revision);
}

void CAboutBoxController::doClose() {
    close();
}

// Each call makes a new window that frees itself when closed, so the returned pointer must not be
// used after that.
CAboutBoxController* orderFrontStandardAboutPanel(int revision, const QString& legalText) {
    auto* about = new CAboutBoxController(QCoreApplication::applicationVersion(), revision,
                                          QApplication::windowIcon(), legalText);
    placeWindowOnScreen(about);
    about->show();
    about->raise();
    return about;
}
