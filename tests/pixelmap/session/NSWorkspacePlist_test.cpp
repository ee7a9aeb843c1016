/*
 * Puts a recording function in place of the default application query to check that textEditor
 * probes with a new temporary file on each call, and that openFileWithEditor refuses an empty path
 * or editor.
 */
#include "pixelmap/session/NSWorkspacePlist.h"

#include "support/TestMain.h"

#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

TEST(NSWorkspacePlist, TheTextEditorProbeUsesAFileOfItsOwn) {
    QStringList paths;
    QStringList contents;
    QString mimeSeen;
    auto saved = defaultApplicationQuery();
    defaultApplicationQuery() = [&](const QString& mime, const QString& path) {
        mimeSeen = mime;
        paths << path;
        QFile f(path);
        // Read during the query, because the file is gone once textEditor returns.
        contents << (f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString());
        return QStringLiteral("editor.desktop");
    };
    // A planted file at the old fixed path is neither used nor touched.
    QFile planted("/tmp/testFindTextEditor.txt");
    // The test does not create this file; it only checks that the probes leave its presence or
    // absence unchanged.
    const bool plantedBefore = planted.exists();
    EXPECT_EQ(textEditor(), "editor.desktop");
    EXPECT_EQ(textEditor(), "editor.desktop");
    // Put back before the first ASSERT, which could end the test while the query still refers to
    // its locals.
    defaultApplicationQuery() = saved;
    ASSERT_EQ(paths.size(), 2);
    EXPECT_NE(paths[0], paths[1]);
    for (const QString& p : paths) {
        EXPECT_NE(p, "/tmp/testFindTextEditor.txt");
        EXPECT_FALSE(QFileInfo::exists(p)) << "removed after the probe";
    }
    EXPECT_EQ(contents, (QStringList{"test", "test"}));
    EXPECT_EQ(mimeSeen, "text/plain");
    EXPECT_EQ(planted.exists(), plantedBefore);
    EXPECT_FALSE(openFileWithEditor("", "editor.desktop"));
    EXPECT_FALSE(openFileWithEditor("/x.pmap", ""));
}

KELO_TEST_MAIN_CORE()
