/*
 * Keeps the whole settings file as one nested dictionary in memory, which the accessors copy from
 * and write back to. loadSettings() comes first: it reads the file or takes the fallback, repairs
 * wrong types, makes sure a layout exists and picks the current one. The layout accessors then
 * work on that layout through currentLayout_, and changes reach the disk only through save().
 */
#include "app/KeloRemoteSettings.h"

#include "app/AppConstants.h"
#include "foundation/OmLog.h"
#include "platform/AtomicFileWriter.h"
#include "platform/BoundedRegularFile.h"
#include "platform/LibraryPaths.h"
#include "platform/PropertyList.h"

#include <QFile>
#include <QFileInfo>

#include <filesystem>
#include <system_error>
#include <utility>

namespace {

// Integer value of a string or number; anything else, or text that is not a
// number, reads as 0.
int intValue(const QVariant& value) {
    // Text is trimmed and must be a whole number: " 72 " reads as 72, while "72.5" and "abc" read
    // as 0.
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const int n = value.toString().trimmed().toInt(&ok);
        return ok ? n : 0;
    }
    if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int ||
        value.typeId() == QMetaType::Double || value.typeId() == QMetaType::Bool) {
        return value.toInt();
    }
    return 0;
}

bool isMap(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantMap;
}
bool isList(const QVariant& v) {
    return v.typeId() == QMetaType::QVariantList;
}

// The breakouts list starts with one element, itself an empty list. The QVariant around the inner
// list keeps it an element; bare nested braces could be taken as a copy and leave the outer list
// empty.
QVariantMap newLayout() {
    return {{kMonitorKey, QVariantList{}},
            {kBreakoutsKey, QVariantList{QVariant(QVariantList{})}},
            {kLayoutSettingsKey, QVariantMap{}}};
}

// Replaces `key` with `fresh` when it is present but not of the wanted
// type (`wanted`, in words), and adds what it replaced to `replaced`.
template <typename Check>
void replaceWrongType(QVariantMap& map, const char* key, Check isRight, const char* wanted,
                      const QVariant& fresh, const QString& where, QStringList& replaced) {
    // A missing key is left missing and is not reported, so the caller decides whether it needs a
    // default.
    const auto it = map.constFind(key);
    if (it == map.constEnd() || isRight(*it)) return;
    OmLog::log(kOmLogWarning, "Settings: \"%s\"%s has the wrong type, replaced\n", key,
               qPrintable(where));
    replaced << QStringLiteral("\"%1\"%2 is not %3")
                    .arg(QLatin1String(key), where, QLatin1String(wanted));
    map.insert(key, fresh);
}

bool isScalarText(const QVariant& v) {
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::LongLong || t == QMetaType::Double ||
           t == QMetaType::Bool;
}

}  // namespace

KeloRemoteSettings::KeloRemoteSettings(QString path) : path_(std::move(path)) {}

QString KeloRemoteSettings::getNewPrefLoc() {
    return libraryPath("~/Library/Application Support/com.OMBREL.KeloApplications") +
           "/KeloRemote.plist";
}

// Two cases set the file aside: it could not be read as a dictionary, or it was read but repair()
// had to replace something. Both leave their message in loadProblem_. Whatever happens, the object
// ends with at least one layout and a valid current index.
void KeloRemoteSettings::loadSettings(const QVariant& fallback) {
    settings_.clear();
    loadProblem_.clear();
    // A write killed half-way left its temporary beside the file.
    AtomicFileWriter::removeLeftovers(path_);
    bool loaded = false;
    // Whatever stands there in place of a file (a FIFO would hold the start
    // before the window draws) is refused unopened, a file past the bound
    // unread.
    QString error;
    const std::optional<QByteArray> bytes = readBoundedRegularFile(path_, kMaxFileSize, &error);
    if (bytes) {
        const QVariant root = PropertyList::read(*bytes, &error);
        if (isMap(root)) {
            settings_ = root.toMap();
            loaded = true;
        } else if (root.isValid()) {
            // The parser has succeeded here and gives no reason of its own, so one is supplied. An
            // invalid root keeps the parser's message.
            error = "its root is not a dictionary";
        }
    }
    // Nothing there is a first start, no problem.
    if (!loaded && (bytes || !error.isEmpty())) {
        // Set the operator's file aside before the next save replaces it.
        loadProblem_ = QStringLiteral("Settings file %1 unreadable (%2); %3")
                           .arg(path_, error, setDamagedFileAside(path_));
        OmLog::log(kOmLogError, "%s\n", qPrintable(loadProblem_));
    }
    // The fallback goes through the same repair as the file. Its replacements are logged but set
    // no file aside, because loaded is still false.
    if (!loaded && isMap(fallback)) settings_ = fallback.toMap();
    const QStringList replaced = repair();
    // A value of the wrong type is lost at the next save: the file as it
    // was is set aside first, the values of the right type kept in use.
    if (loaded && !replaced.isEmpty()) {
        loadProblem_ =
            QStringLiteral("Settings file %1 holds values of the wrong type (%2); %3")
                .arg(path_, replaced.join(QStringLiteral(", ")), setDamagedFileAside(path_));
        OmLog::log(kOmLogError, "%s\n", qPrintable(loadProblem_));
    }
    currentLayout_ = 0;
    // Read before getLayout(), which may create the first layout and then write the stored index
    // as "0".
    const int wanted = intValue(settings_.value(kCurrLayoutKey));
    // Called for its side effect: with no layouts it makes one, so index 0 exists. With two
    // layouts, a stored 1 is then taken, while a stored 5 or -1 leaves the current layout at 0.
    getLayout(wanted);
    if (wanted >= 0 && wanted < layouts().size()) currentLayout_ = wanted;
    // The returned numbers are not needed here; the call fills missing defaults into the current
    // layout.
    loadLayoutSettings();
}

// Works from the outside in: top-level keys first, then display names, then each layout and its
// monitor entries. Later steps rely on the types the earlier ones settled. The returned texts
// become part of the load problem.
QStringList KeloRemoteSettings::repair() {
    QStringList replaced;
    // Noted before the replacement below, after which the value is a dictionary and the loss can
    // no longer be seen. A key that is merely missing does not count as lost.
    const bool keloesLost =
        settings_.contains(kActiveKeloesKey) && !isMap(settings_.value(kActiveKeloesKey));
    replaceWrongType(settings_, kActiveKeloesKey, isMap, "a dictionary", QVariantMap{}, "",
                     replaced);
    if (!settings_.contains(kActiveKeloesKey)) settings_.insert(kActiveKeloesKey, QVariantMap{});
    replaceWrongType(settings_, kCurrLayoutKey, isScalarText, "text or a number", QString("0"), "",
                     replaced);
    replaceWrongType(settings_, kLayoutsKey, isList, "a list", QVariantList{}, "", replaced);

    // A display name that is not text falls back to the server's own name, so the server stays
    // added.
    QVariantMap keloes = settings_.value(kActiveKeloesKey).toMap();
    for (auto it = keloes.begin(); it != keloes.end(); ++it) {
        if (it->typeId() != QMetaType::QString) {
            OmLog::log(kOmLogWarning, "Settings: display name of %s has the wrong type, replaced\n",
                       qPrintable(it.key()));
            replaced << QStringLiteral("the display name of %1 is not text").arg(it.key());
            *it = it.key();
        }
    }
    settings_.insert(kActiveKeloesKey, keloes);

    QVariantList list = layouts();
    for (int i = 0; i < list.size(); ++i) {
        const QString where = QString(" of layout %1").arg(i);
        if (!isMap(list[i])) {
            OmLog::log(kOmLogWarning, "Settings: layout %d is not a dictionary, replaced\n", i);
            replaced << QStringLiteral("layout %1 is not a dictionary").arg(i);
            // Nothing in a non-dictionary can be kept, so the whole entry becomes a fresh layout.
            // It stays in its place in the list, so the indexes of the other layouts, and the
            // stored current index, keep their meaning.
            list[i] = newLayout();
            continue;
        }
        QVariantMap layout = list[i].toMap();
        replaceWrongType(layout, kMonitorKey, isList, "a list", QVariantList{}, where, replaced);
        replaceWrongType(layout, kBreakoutsKey, isList, "a list",
                         QVariantList{QVariant(QVariantList{})}, where, replaced);
        replaceWrongType(layout, kLayoutSettingsKey, isMap, "a dictionary", QVariantMap{}, where,
                         replaced);
        QVariantList monitor = layout.value(kMonitorKey).toList();
        const qsizetype before = monitor.size();
        // Entries are found by name elsewhere, so one without a text name is of no use. Of three
        // entries with one nameless, two stay, in their order, and the message reports 1.
        monitor.removeIf([](const QVariant& entry) {
            return !isMap(entry) || entry.toMap().value("name").typeId() != QMetaType::QString;
        });
        if (monitor.size() != before) {
            OmLog::log(kOmLogWarning, "Settings: %d monitor entries%s without a name dropped\n",
                       int(before - monitor.size()), qPrintable(where));
            replaced << QStringLiteral("%1 monitor entries%2 have no name")
                            .arg(before - monitor.size())
                            .arg(where);
            layout.insert(kMonitorKey, monitor);
        }
        // The layout was edited as a copy, so it has to be put back into the list.
        list[i] = layout;
    }
    // A missing layouts key stays missing, so that createNewLayout() can still tell a first start
    // from an empty list.
    if (settings_.contains(kLayoutsKey)) settings_.insert(kLayoutsKey, list);
    // The servers the layouts monitor were added ones, and the monitor list
    // keeps only added servers: they stay added, each under its own name as
    // a display name of the wrong type does.
    if (keloesLost) {
        // Walks the repaired list, so each entry read here has a text name. Entries of every
        // layout count, not just the current one's, and a server found in two layouts is added
        // once.
        for (const QVariant& layout : list)
            for (const QVariant& entry : layout.toMap().value(kMonitorKey).toList()) {
                const QString name = entry.toMap().value("name").toString();
                if (!keloes.contains(name)) keloes.insert(name, name);
            }
        settings_.insert(kActiveKeloesKey, keloes);
    }
    return replaced;
}

QVariantList KeloRemoteSettings::layouts() const {
    return settings_.value(kLayoutsKey).toList();
}

QVariantMap KeloRemoteSettings::activeKeloes() const {
    return settings_.value(kActiveKeloesKey).toMap();
}

void KeloRemoteSettings::setActiveKeloes(const QVariantMap& keloes) {
    settings_.insert(kActiveKeloesKey, keloes);
}

// A negative or too large index gives layout 0. With no layouts this changes the settings, since
// one is created first.
QVariantMap KeloRemoteSettings::getLayout(int index) {
    if (layouts().isEmpty()) createNewLayout();
    const QVariantList list = layouts();
    return (index >= 0 && index < list.size() ? list[index] : list[0]).toMap();
}

// Appends a layout and returns its index, 0 for the first, without making it current. The stored
// index is reset only when the layouts key was missing; an existing empty list leaves it alone.
int KeloRemoteSettings::createNewLayout() {
    if (!settings_.contains(kLayoutsKey)) {
        settings_.insert(kLayoutsKey, QVariantList{});
        settings_.insert(kCurrLayoutKey, QString("0"));
    }
    QVariantList list = layouts();
    list.append(newLayout());
    settings_.insert(kLayoutsKey, list);
    return int(list.size() - 1);
}

// An index outside the list gives an empty dictionary, so this can be asked before any layout
// exists.
QVariantMap KeloRemoteSettings::layoutDict() const {
    return layouts().value(currentLayout_).toMap();
}

void KeloRemoteSettings::setLayoutDict(const QVariantMap& layout) {
    QVariantList list = layouts();
    // Indexes the list directly, unlike layoutDict(), so the current layout must exist.
    // loadSettings() sees to that.
    list[currentLayout_] = layout;
    settings_.insert(kLayoutsKey, list);
}

QVariantList KeloRemoteSettings::keloList() const {
    return layoutDict().value(kMonitorKey).toList();
}

// Reads the whole layout, changes the monitor entry and stores it again, which keeps the breakouts
// and layout settings.
void KeloRemoteSettings::setKeloList(const QVariantList& list) {
    QVariantMap layout = layoutDict();
    layout.insert(kMonitorKey, list);
    setLayoutDict(layout);
}

void KeloRemoteSettings::dictionarySetDefault(QVariantMap& dictionary, const QVariant& value,
                                              const QString& key) {
    if (!dictionary.contains(key)) dictionary.insert(key, value);
}

CurrentLayoutSettings KeloRemoteSettings::loadLayoutSettings() {
    QVariantMap layout = layoutDict();
    CurrentLayoutSettings numbers;
    // Defaults are filled in only when the layout has a settings dictionary. Without one the
    // numbers below read as 0, apart from the column count, which becomes 1.
    if (layout.contains(kLayoutSettingsKey)) {
        QVariantMap s = layout.value(kLayoutSettingsKey).toMap();
        dictionarySetDefault(s, QString("1"), kBreakoutColsKey);
        dictionarySetDefault(s, QString("72"), kHeightKey);
        dictionarySetDefault(s, QString("116"), kBreakoutHeightKey);
        dictionarySetDefault(s, QString(kDefaultHudHeight), kHudHeightKey);
        dictionarySetDefault(s, QString("1"), kShowSelectedServerOnlyKey);
        layout.insert(kLayoutSettingsKey, s);
        // Stored back so that the defaults are part of the layout at the next save. Values already
        // present are not touched.
        setLayoutDict(layout);
    }
    const QVariantMap s = layout.value(kLayoutSettingsKey).toMap();
    numbers.breakoutHeight = float(intValue(s.value(kBreakoutHeightKey)));
    numbers.breakoutNumColumns = intValue(s.value(kBreakoutColsKey));
    numbers.thumbHeight = intValue(s.value(kHeightKey));
    // This key gets no default above. Missing, unreadable, negative, 0 and 1 all give one column,
    // while 3 stays 3, so the count is never below 1.
    const int columns = intValue(s.value(kColumnsKey));
    numbers.numColumns = columns < 2 ? 1 : columns;
    numbers.showSelectedServerOnly = intValue(s.value(kShowSelectedServerOnlyKey)) != 0;
    numbers.hud_height = float(intValue(s.value(kHudHeightKey)));
    return numbers;
}

bool KeloRemoteSettings::save(QString* error) const {
    auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };
    QString writeError;
    // Turned into bytes before the disk is touched, so settings that cannot be written as a
    // property list fail with no folder made.
    const QByteArray data = PropertyList::write(settings_, PropertyList::Format::Xml, &writeError);
    // Even an empty dictionary has an XML header, so no bytes at all means the conversion failed.
    if (data.isEmpty()) return fail(writeError);
    std::error_code folderError;
    // A folder that already exists is no error here. The error_code overload reports a failure
    // through folderError instead of throwing.
    std::filesystem::create_directories(QFile::encodeName(QFileInfo(path_).absolutePath()).toStdString(),
                                        folderError);
    if (folderError) return fail(AtomicFileWriter::reasonFor(folderError.value()));
    if (!AtomicFileWriter::writeFile(path_, data, &writeError)) return fail(writeError);
    return true;
}
