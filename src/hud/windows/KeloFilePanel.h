#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>

class QWidget;

// The program's file panel: every save panel, and the open panels that share
// their callers' code, are one of these.
//
// A save names one file of one type, the type being the panel's first name
// filter ("Pixel maps (*.pmap)"): a name that does not end in one of that
// filter's extensions gets the first one. Qt adds its default suffix only to
// a name without any, so "004.Plain" or "WallSvg.v2" were written without
// the extension the program and its servers look for. A typed name is taken
// as typed: Qt's own panel reads double quotes as a list of names, and
// `Show "A"` was saved as "A". Qt's own panel is used on every desktop, so
// that these rules hold everywhere. Main thread only.
class KeloFilePanel : public QFileDialog {
    Q_OBJECT
public:
    // Named at the call (`{.save = true, .title = ...}`); what is left out
    // stays empty.
    struct Options {
        bool save = false;
        QString title{};
        // The folder it starts in, or a file in it: a save offers that
        // file's name, an open selects it.
        QString start{};
        QStringList filters{};
        // A note on a line of its own under the panel's fields.
        QString message{};
        // The accept button's title, when not the panel's own ("Export").
        QString acceptLabel{};
        QString objectName{};
    };

    KeloFilePanel(QWidget* parent, const Options& options);

    // Runs a panel modally: the chosen path, empty when cancelled.
    static QString choose(QWidget* parent, const Options& options);

    // `path` as a save of `filter`'s type names it: unchanged when its name
    // ends in one of the filter's extensions, else with the first added.
    static QString withType(const QString& path, const QString& filter);

    // The path chosen once the panel was accepted.
    QString chosenPath() const;

    void accept() override;

private:
    QString chosen_;
};
