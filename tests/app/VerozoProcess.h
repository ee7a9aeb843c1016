#pragma once

// The built program run as its own process on an X display, as the file
// manager or an operator starts it: its window listing read back, X input
// given with the usual X tools.

#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "support/OwnScreen.h"

#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRect>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <unistd.h>

#include <csignal>

// Starts the real program (`program`, else the built one) under the suite's
// X display, with a home of its own; it lists its window in "window.txt"
// there, and clicks the Status tab's cell of the server `click` once it shows.
inline void startProgram(QProcess& proc, const QTemporaryDir& home, const QString& shot = QString(),
                         const QString& program = QString(), const QString& click = QString(),
                         const QProcessEnvironment& extra = QProcessEnvironment(),
                         const QStringList& arguments = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.remove("XDG_DATA_HOME");
    env.remove("XDG_STATE_HOME");
    env.remove("XDG_CONFIG_HOME");
    env.insert("KELO_LOG_WINDOW", home.filePath("window.txt"));
    if (!shot.isEmpty()) env.insert("KELO_WINDOW_SHOT", shot);
    if (!click.isEmpty()) env.insert("KELO_CLICK_SERVER", click);
    env.insert("QT_QPA_PLATFORM", "xcb");
    env.insert(extra);
    proc.setProcessEnvironment(env);
    proc.start(program.isEmpty() ? QString(KELO_VEROZO) : program, arguments);
}

// The program's latest listing once `done` holds for it, or the last one
// read when `seconds` ran out.
template <typename Done>
inline QByteArray waitForListing(QProcess& proc, const QTemporaryDir& home, Done done,
                                 int seconds) {
    QByteArray out;
    for (int i = 0; i < seconds * 10 && !done(out); ++i) {
        proc.waitForFinished(100);
        QFile listing(home.filePath("window.txt"));
        if (listing.open(QIODevice::ReadOnly)) out = listing.readAll();
    }
    return out;
}

inline void quitProgram(QProcess& proc) {
    ::kill(pid_t(proc.processId()), SIGINT);
    // Its orderly end (settings and preferences written, saves landed) on a
    // loaded machine, or in the checked build, takes well over ten seconds.
    ASSERT_TRUE(proc.waitForFinished(60000));
    EXPECT_EQ(proc.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(proc.exitCode(), 0);
}

// A small pixel map document at `path`.
inline void writeDocument(const QString& path) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(*pmapDataWithDictionary(
        pmtest::document({pmtest::context(qint64(1), {pmtest::fixture("Bar3", qint64(0), 1)})}),
        true));
}

// A second launch that hands over `path` from `home`, as the file manager
// starts one; it must be done at once and well.
inline void handOver(const QProcess& running, const QTemporaryDir& home, const QString& path) {
    QProcess second;
    second.setProcessEnvironment(running.processEnvironment());
    second.setWorkingDirectory(home.path());
    second.start(KELO_VEROZO, {path});
    ASSERT_TRUE(second.waitForFinished(30000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
}

// A listing test: the Pixel Map tab shows the document at `path`.
inline auto showsDocument(const QString& path) {
    return [line = "pixelmap: " + path.toUtf8() + "\n"](const QByteArray& text) {
        return text.contains("selected: Pixel Map\n") && text.contains(line);
    };
}

// The lines of a listing that begin with `prefix`, without it.
inline QList<QByteArray> linesStarting(const QByteArray& listing, const QByteArray& prefix) {
    QList<QByteArray> found;
    for (const QByteArray& line : listing.split('\n'))
        if (line.startsWith(prefix)) found << line.mid(prefix.size());
    return found;
}

inline QRect rectFrom(const QByteArray& text) {
    const QList<QByteArray> n = text.split(',');
    return n.size() == 4 ? QRect(n[0].toInt(), n[1].toInt(), n[2].toInt(), n[3].toInt()) : QRect();
}

// The Pixel Map tab's column of editing panes as the program lists it.
struct EditingColumn {
    QRect view;
    int scrolled = 0;
    int range = -1;
    QRect bar;
    QMap<QString, QRect> controls;

    explicit EditingColumn(const QByteArray& listing) {
        const QList<QByteArray> column = linesStarting(listing, "pmcolumn: ").value(0).split('|');
        if (column.size() != 3) return;
        view = rectFrom(column[0]);
        scrolled = column[1].split('/').value(0).toInt();
        range = column[1].split('/').value(1).toInt();
        bar = rectFrom(column[2]);
        for (const QByteArray& line : linesStarting(listing, "pmcontrol: "))
            controls.insert(QString::fromUtf8(line.split('|').value(0)),
                            rectFrom(line.split('|').value(1)));
        const QList<QByteArray> last = linesStarting(listing, "pmlastcolumn: ").value(0).split('|');
        if (last.size() == 2)
            controls.insert("last column " + QString::fromUtf8(last[0]), rectFrom(last[1]));
    }
    bool listed() const { return range >= 0 && !controls.isEmpty(); }
};
