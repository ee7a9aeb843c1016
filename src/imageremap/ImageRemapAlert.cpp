#include "imageremap/ImageRemapAlert.h"

#include "hud/windows/KeloAlert.h"

namespace {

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

void ImageRemapAlert::setPresenter(Presenter p) {
    presenter() = std::move(p);
}
