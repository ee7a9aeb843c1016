#pragma once

// A test case that needs a world of its own (a mount namespace, an X display
// with a window manager) runs itself again in a child process set up for it.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>

#include <gtest/gtest.h>

#include <unistd.h>

// Runs the current case again in a child process, started through
// `launcher` when given (a program and its arguments, the test program's
// path and filter following), with `added` put into this process's
// environment. What it printed goes to `output`. The exit status, or -1
// when it could not be started.
inline int runCurrentCaseAgain(const QStringList& launcher, const QProcessEnvironment& added,
                               QString* output) {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString filter =
        QStringLiteral("--gtest_filter=%1.%2")
            .arg(QString::fromUtf8(info->test_suite_name()), QString::fromUtf8(info->name()));
    QProcess child;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(added);
    child.setProcessEnvironment(environment);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // Our own binary by name: under a launcher, /proc/self/exe would be the launcher.
    char self[4096] = {};
    const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self - 1);
    if (length <= 0) return -1;
    QStringList arguments = launcher;
    arguments << QString::fromLocal8Bit(self, length) << filter;
    const QString program = arguments.takeFirst();
    child.start(program, arguments);
    if (!child.waitForStarted(10000)) return -1;
    child.waitForFinished(-1);
    *output = QString::fromLocal8Bit(child.readAll());
    return child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
}
