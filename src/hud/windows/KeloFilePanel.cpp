#include "hud/windows/KeloFilePanel.h"

#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QRegularExpression>

namespace {

// The extensions a name filter stands for: "Images (*.png *.jpg)" gives
// png and jpg; patterns that are no plain extension ("*", "data*") none.
QStringList extensionsOf(const QString& filter) {
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = inParentheses.match(filter);
    const QString patterns = match.hasMatch() ? match.captured(1) : filter;
    QStringList extensions;
    for (const QString& pattern : patterns.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString extension = pattern.startsWith(QLatin1String("*.")) ? pattern.mid(2) : QString();
        if (!extension.isEmpty() && !extension.contains(QRegularExpression(QStringLiteral("[*?\\[\\]]"))))
            extensions << extension;
    }
    return extensions;
}

}  // namespace

KeloFilePanel::KeloFilePanel(QWidget* parent, const Options& options)
    : QFileDialog(parent, options.title, options.start) {
    if (!options.objectName.isEmpty()) setObjectName(options.objectName);
    // The desktop's own panel would read the name by its own rules.
    setOption(QFileDialog::DontUseNativeDialog);
    setAcceptMode(options.save ? AcceptSave : AcceptOpen);
    setFileMode(options.save ? AnyFile : ExistingFile);
    if (!options.filters.isEmpty()) setNameFilters(options.filters);
    if (!options.acceptLabel.isEmpty()) setLabelText(Accept, options.acceptLabel);
    // Set again after the modes: the name offered is the one asked for.
    const QFileInfo start(options.start);
    if (!options.start.isEmpty() && !start.isDir()) {
        setDirectory(start.absolutePath());
        selectFile(start.fileName());
    }
    // The note goes on a line of its own under the panel's fields: as the
    // label of one of them it widened the label column until the folder,
    // name and "Files of type" fields were cut short.
    if (auto* grid = qobject_cast<QGridLayout*>(layout()); grid && !options.message.isEmpty()) {
        auto* note = new QLabel(options.message, this);
        note->setObjectName(QStringLiteral("panelMessage"));
        note->setWordWrap(true);
        grid->addWidget(note, grid->rowCount(), 0, 1, grid->columnCount());
    }
}

QString KeloFilePanel::choose(QWidget* parent, const Options& options) {
    KeloFilePanel panel(parent, options);
    if (panel.exec() != QDialog::Accepted) return QString();
    return panel.chosenPath();
}

QString KeloFilePanel::withType(const QString& path, const QString& filter) {
    const QStringList extensions = extensionsOf(filter);
    if (extensions.isEmpty()) return path;
    const QString name = QFileInfo(path).fileName();
    for (const QString& extension : extensions)
        if (name.size() > extension.size() + 1 && name.endsWith(QLatin1Char('.') + extension)) return path;
    return path + QLatin1Char('.') + extensions.front();
}

QString KeloFilePanel::chosenPath() const {
    if (!chosen_.isEmpty()) return chosen_;
    const QStringList files = selectedFiles();
    return files.isEmpty() ? QString() : files.front();
}

void KeloFilePanel::accept() {
    if (acceptMode() != AcceptSave) {
        QFileDialog::accept();
        return;
    }
    auto* field = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString typed = field ? field->text() : QString();
    QString path;
    if (typed.contains(QLatin1Char('"')))
        path = QDir(directory().absolutePath()).absoluteFilePath(typed);
    else if (const QStringList files = selectedFiles(); !files.isEmpty())
        path = files.front();
    // Nothing named: the panel's own way (which goes into a folder chosen
    // in its list).
    if (typed.trimmed().isEmpty() || path.isEmpty()) {
        QFileDialog::accept();
        return;
    }
    if (!QFileInfo(path).isDir()) path = withType(path, nameFilters().value(0));
    const QFileInfo info(path);
    if (info.isDir()) {
        setDirectory(path);
        if (field) field->clear();
        return;
    }
    if (info.exists() && !testOption(DontConfirmOverwrite) &&
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
        return;
    chosen_ = path;
    QDialog::accept();
}
