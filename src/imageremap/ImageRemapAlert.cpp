/*
 * Shows image-remap messages and questions as KeloAlert windows. show() hands its message to a
 * presenter when one is set and otherwise runs a modal alert; ask() opens its alert whether or not
 * there is a presenter and passes the callback on to it.
 */
#include "imageremap/ImageRemapAlert.h"

#include "hud/windows/KeloAlert.h"

namespace {

// A function-local static is built on first use, so a presenter can be set at any point of
// start-up.
ImageRemapAlert::Presenter& presenter() {
    static ImageRemapAlert::Presenter p;
    return p;
}

}  // namespace

void ImageRemapAlert::show(QWidget* parent, Style style, const QString& title, const QString& text) {
    if (presenter()) {
        presenter()(style, title, text);
        return;
    }
    const KeloAlert::Style s = style == Critical  ? KeloAlert::kCritical
                               : style == Warning ? KeloAlert::kWarning
                                                  : KeloAlert::kInformational;
    KeloAlert alert(s, title, text, {QStringLiteral("OK")}, parent);
    alert.runModal();
}

QWidget* ImageRemapAlert::ask(QWidget* parent, const QString& title, const QString& text, const QStringList& buttons,
                          std::function<void(int)> done) {
    auto* alert = new KeloAlert(KeloAlert::kInformational, title, text, buttons, parent);
    alert->setObjectName(QStringLiteral("ImageRemapQuestion"));
    // The alert deletes itself when closed, so the returned pointer is valid only until then and
    // the caller must not delete it afterwards.
    alert->setAttribute(Qt::WA_DeleteOnClose);
    alert->setWindowModality(Qt::WindowModal);
    alert->openWith(std::move(done));
    return alert;
}

// An empty presenter brings the real alerts back, since show() tests it on each call.
void ImageRemapAlert::setPresenter(Presenter p) {
    presenter() = std::move(p);
}
