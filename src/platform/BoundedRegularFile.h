#pragma once

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <optional>

// Reads a small file: one that another process of ours left behind, or one
// a person chose that must stay within a bound. Only a regular file is read
// (a device would be read without end, a FIFO would block the opening), it
// is opened without blocking in case it was swapped for something else
// meanwhile, and a file longer than `maxBytes` is refused by its size,
// unread, rather than cut. On refusal `why` says so ("a FIFO, not a regular
// file", "longer than N bytes", the system's reason); a file that is simply
// not there leaves `why` empty. Any thread.
std::optional<QByteArray> readBoundedRegularFile(const QString& path, qint64 maxBytes,
                                                 QString* why);

// Where tests hold a read of readBoundedRegularFile(), as a share that stops
// answering holds it: before anything of the file is looked at, on the
// reading thread. Any thread; an empty hook removes it.
void setBoundedReadStepForTests(std::function<void(const QString& path)> hook);

// A dictionary kept in a property list by another program (or by another
// process of ours), read through readBoundedRegularFile() and parsed. Empty,
// with `why` saying so, when the file was refused or holds no dictionary;
// empty with `why` empty when it is simply not there. It waits as long as
// the file system does (a share that hangs): never on the main thread. Any
// thread.
QVariantMap readBoundedDictionary(const QString& path, qint64 maxBytes, QString* why);

// Moves a file of the program's own that could not be used out of the way
// of the next write, as "<path>.bad" (an older one there is replaced), so
// that the operator still has it. Says what became of it, for a load
// problem's text: "kept as <path>.bad", or "could not keep it aside
// (<reason>)". Any thread.
QString setDamagedFileAside(const QString& path);

// A file of the program's own found unusable at start-up and set aside
// (or not) by setDamagedFileAside(): what it is to the operator
// ("settings", "instance lock"), where it stood, and the sentence for the
// log, which ends in what setDamagedFileAside() said.
struct SetAsideFile {
    QString what;
    QString path;
    QString problem;
};

// What stands at `path` when it is no regular file, in words: "a folder",
// "a FIFO", "a device", "a socket", "a special file"; empty for a regular file (a link is
// followed) and for nothing at all. It waits as long as the file system
// does (a share that hangs): never on the main thread. Any thread.
QString nonRegularFileKind(const QString& path);
// The same for a file's mode as stat() gives it, or lstat() ("a link").
QString nonRegularFileKind(unsigned mode);

// Opens a file a person or another program chose, to read: without
// blocking, and kept only when it is a regular file (a FIFO would hold the
// opening for a writer, a device the read without end). The descriptor
// then blocks as usual; -1 with `why` filled otherwise, as below. It waits
// as long as the file system does: never on the main thread. Any thread.
int openRegularFile(const QString& path, QString* why);

// Reads a file a person or another program chose, whole: it is opened
// without blocking and read only when it is a regular file (a FIFO would
// hold the opening for a writer, a device the read without end). Nothing
// with `why` filled otherwise: the system's reason, or "'PATH' is a FIFO,
// not a file to read". It waits as long as the file system does: never on
// the main thread. Any thread.
std::optional<QByteArray> readRegularFile(const QString& path, QString* why);
