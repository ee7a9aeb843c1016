/*
 * Finds the resource folder, makes and reads UUID text, parses leading integers, filters file
 * names and formats the current time. The resource path is worked out once and kept; the other
 * functions hold no changing state. The front... readers stop at the first character that does not
 * fit and return what they have so far.
 */
#include "foundation/VNSStringCategory.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTime>
#include <QUuid>

#include <cstdlib>

namespace {

QString executableFolder() {
    // /proc/self/exe works before (and without) a QCoreApplication.
    const QFileInfo exe(QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget());
    return exe.absolutePath();
}

QString lookUpResourcesPath() {
    const QString fromEnvironment = qEnvironmentVariable("KELO_RESOURCES");
    if (!fromEnvironment.isEmpty()) return fromEnvironment;
    const QString folder = executableFolder();
    const QString beside = folder + QStringLiteral("/resources");
    if (QFileInfo(beside).isDir()) return beside;
    // This last choice is returned without checking that the folder exists; cleanPath only
    // resolves the ".." in the text.
    return QDir::cleanPath(folder + QStringLiteral("/../share/kelo-verozo"));
}

}  // namespace

QString applicationResourcesPath() {
    // The static is initialised on the first call, so a later change to the environment variable
    // has no effect.
    static const QString path = lookUpResourcesPath();
    return path;
}

QString stringFromNewUUID() {
    return QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

QString stringFromUUIDBytes(const uint8_t bytes[16]) {
    QString text;
    text.reserve(36);
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += QLatin1Char('-');
        text += QStringLiteral("%1").arg(bytes[i], 2, 16, QLatin1Char('0')).toUpper();
    }
    return text;
}

QString frontUUID(const QString& text) {
    static const QString uuidCharacters = QStringLiteral("0123456789ABCDEFabcdef-");
    qsizetype end = 0;
    while (end < text.size() && uuidCharacters.contains(text.at(end))) ++end;
    return text.left(end);
}

uint32_t frontUInt32(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace()) ++i;
    if (i < text.size() && text.at(i) == QLatin1Char('+')) ++i;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        if (c < u'0' || c > u'9') break;
        value = value * 10 + (c - u'0');
        // Stopping here also keeps the 64-bit value from wrapping: before each multiply it is at
        // most UINT32_MAX.
        if (value > UINT32_MAX) return UINT32_MAX;
    }
    return static_cast<uint32_t>(value);
}

bool isNormalFileOrFolder(const QString& path) {
    if (path.isEmpty() || path.startsWith(QLatin1Char('.'))) return false;
    // Empty sections are skipped, so "a/b.rtfd/" is judged by "b.rtfd" and not by the nothing
    // after its last slash.
    const QString last = path.section(QLatin1Char('/'), -1, -1, QString::SectionSkipEmpty);
    if (last == QLatin1String(".svn")) return false;
    // A dot at index 0 starts a name rather than an extension, hence the test for more than 0.
    const qsizetype dot = last.lastIndexOf(QLatin1Char('.'));
    return !(dot > 0 && last.mid(dot + 1) == QLatin1String("rtfd"));
}

QString date() {
    return dateWithFormat(QStringLiteral("HH:mm:ss"));
}

QString dateMs() {
    return dateMs(QTime::currentTime());
}

QString dateMs(const QTime& time) {
    return time.toString(QStringLiteral("HH:mm:ss.")) +
           QStringLiteral("%1").arg(time.msecsSinceStartOfDay(), 3, 10, QLatin1Char('0'));
}

QString dateWithFormat(const QString& format) {
    return QDateTime::currentDateTime().toString(format);
}
