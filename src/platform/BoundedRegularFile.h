#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Reads a small file that another process of ours left behind. Only a
// regular file is read (a device would be read without end, a FIFO would
// block the opening), it is opened without blocking in case it was swapped
// for something else meanwhile, and a file longer than `maxBytes` is
// refused rather than cut. On refusal `why` says so; a file that is simply
// not there leaves `why` empty. Any thread.
std::optional<QByteArray> readBoundedRegularFile(const QString& path, qint64 maxBytes,
                                                 QString* why);
