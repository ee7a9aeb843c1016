#pragma once

// A shell script at `path` that stands in for a program the code starts
// (an opener, a mounter); its text is `body` after the "#!/bin/sh" line.

#include <QFile>
#include <QString>

inline bool writeExecutableScript(const QString& path, const QByteArray& body) {
    QFile script(path);
    if (!script.open(QIODevice::WriteOnly)) return false;
    script.write("#!/bin/sh\n" + body);
    script.close();
    return script.setPermissions(QFile::ReadOwner | QFile::ExeOwner);
}
