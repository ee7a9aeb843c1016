/*
 * Holds one folder's listing as a flat, four-column table for a view. The full listing is kept
 * apart from the rows shown, so a change of name patterns, hidden files or sort order is worked
 * out again from memory and needs no new reading of the folder. Each such change ends in refill(),
 * which filters, sorts and resets the model. Kinds, icons and paths come from the entries' own
 * names and flags, so nothing here looks at the disk.
 */
#include "hud/windows/KeloFilePanelList.h"

#include <QApplication>
#include <QCollator>
#include <QDir>
#include <QLocale>
#include <QStyle>

#include <algorithm>

namespace {

// The extension of a name, from the text alone; empty for none.
QString suffixOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A leading dot starts a hidden name, not an extension, and a trailing dot has nothing after
    // it: ".profile" and "notes." give none, "a.tar.gz" gives "gz".
    return dot > 0 && dot + 1 < name.size() ? name.mid(dot + 1) : QString();
}

QString kindOf(const FolderEntry& entry) {
    if (entry.isDir) return QStringLiteral("Folder");
    const QString suffix = suffixOf(entry.name);
    return suffix.isEmpty() ? QStringLiteral("File") : QStringLiteral("%1 File").arg(suffix);
}

}  // namespace

KeloFilePanelList::KeloFilePanelList(QObject* parent) : QAbstractTableModel(parent) {}

void KeloFilePanelList::setFolder(const QString& folder, const QList<FolderEntry>& entries) {
    folder_ = folder;
    all_ = entries;
    refill();
}

void KeloFilePanelList::setNamePatterns(const QStringList& patterns) {
    patterns_.clear();
    for (const QString& pattern : patterns) {
        if (pattern == QLatin1String("*")) {
            // Every file.
            patterns_.clear();
            // No patterns means no filtering, so a "*" anywhere in the list drops those already
            // gathered and makes the rest pointless.
            break;
        }
        // The expression is anchored to the whole name: "*.pmap" takes "A.PMAP" but not
        // "a.pmap.bak".
        patterns_ << QRegularExpression::fromWildcard(pattern, Qt::CaseInsensitive);
    }
    refill();
}

void KeloFilePanelList::setShowsHidden(bool shows) {
    if (showsHidden_ == shows) return;
    showsHidden_ = shows;
    refill();
}

// The pointer goes into shown_, so it must not be kept past the next refill(). A row out of range,
// such as the -1 of an invalid index, gives null.
const FolderEntry* KeloFilePanelList::entryAt(int row) const {
    return row >= 0 && row < shown_.size() ? &shown_.at(row) : nullptr;
}

QString KeloFilePanelList::pathAt(int row) const {
    const FolderEntry* entry = entryAt(row);
    if (!entry) return {};
    // The root already ends in a slash: "/" and "a" make "/a", not "//a".
    return folder_.endsWith(QLatin1Char('/')) ? folder_ + entry->name
                                              : folder_ + QLatin1Char('/') + entry->name;
}

// Compares exactly, case included, and only among the rows shown: an entry filtered out gives -1
// as a missing one does.
int KeloFilePanelList::rowOf(const QString& name) const {
    for (int row = 0; row < shown_.size(); ++row)
        if (shown_.at(row).name == name) return row;
    return -1;
}

QStringList KeloFilePanelList::patternsOf(const QString& filter) {
    // Takes the last parentheses, at the end of the text: "Maps (old) (*.pmap *.png)" gives
    // "*.pmap" and "*.png". A filter without them is itself read as the patterns.
    static const QRegularExpression inParentheses(QStringLiteral("\\(([^()]*)\\)\\s*$"));
    const QRegularExpressionMatch match = inParentheses.match(filter);
    const QString patterns = match.hasMatch() ? match.captured(1) : filter;
    return patterns.split(QRegularExpression(QStringLiteral("[ ;]")), Qt::SkipEmptyParts);
}

bool KeloFilePanelList::shows(const FolderEntry& entry) const {
    // Tested before the folder rule below, so hidden folders go too; other folders stay whatever
    // the patterns, or they could not be entered.
    if (!showsHidden_ && entry.name.startsWith(QLatin1Char('.'))) return false;
    if (entry.isDir || patterns_.isEmpty()) return true;
    return std::any_of(patterns_.cbegin(), patterns_.cend(),
                       [&](const QRegularExpression& p) { return p.match(entry.name).hasMatch(); });
}

void KeloFilePanelList::refill() {
    // The reset makes the view drop its indexes, selection included, since any row may move or
    // vanish.
    beginResetModel();
    shown_.clear();
    for (const FolderEntry& entry : all_)
        if (shows(entry)) shown_ << entry;
    QCollator names;
    // Digits compare as numbers: "map2" comes before "map10".
    names.setNumericMode(true);
    names.setCaseSensitivity(Qt::CaseInsensitive);
    const int column = sortColumn_;
    const auto before = [&](const FolderEntry& a, const FolderEntry& b) {
        switch (column) {
            case Size:
                if (a.size != b.size) return a.size < b.size;
                break;
            case Type:
                if (const int c = names.compare(kindOf(a), kindOf(b))) return c < 0;
                break;
            case Modified:
                if (a.modified != b.modified) return a.modified < b.modified;
                break;
            default:
                break;
        }
        // Equal sizes, kinds or dates fall back to the name.
        return names.compare(a.name, b.name) < 0;
    };
    std::stable_sort(shown_.begin(), shown_.end(), [&](const FolderEntry& a, const FolderEntry& b) {
        // Folders first, whichever way the rest goes.
        if (a.isDir != b.isDir) return a.isDir;
        // Descending swaps the arguments; negating the result would put equal entries each before
        // the other, which a sort must not be told.
        return sortOrder_ == Qt::AscendingOrder ? before(a, b) : before(b, a);
    });
    endResetModel();
}

int KeloFilePanelList::rowCount(const QModelIndex& parent) const {
    // Rows have no children, so a table model answers 0 under any valid parent.
    return parent.isValid() ? 0 : int(shown_.size());
}

int KeloFilePanelList::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant KeloFilePanelList::data(const QModelIndex& index, int role) const {
    const FolderEntry* entry = entryAt(index.row());
    if (!entry || index.column() < 0 || index.column() >= ColumnCount) return {};
    switch (role) {
        case Qt::DisplayRole:
        case Qt::EditRole:
            switch (index.column()) {
                case Name:
                    return entry->name;
                case Size:
                    // A negative size counts as unknown and is left blank, as a folder's is.
                    return entry->isDir || entry->size < 0
                               ? QString()
                               : QLocale::system().formattedDataSize(entry->size);
                case Type:
                    return kindOf(*entry);
                case Modified:
                    return entry->modified.isValid()
                               ? QLocale::system().toString(entry->modified.toLocalTime(),
                                                            QLocale::ShortFormat)
                               : QString();
            }
            return {};
        case Qt::DecorationRole:
            if (index.column() != Name) return {};
            // The style's own pictures: a picture of the file's type would be
            // a look at it.
            return QApplication::style()->standardIcon(entry->isDir ? QStyle::SP_DirIcon
                                                                    : QStyle::SP_FileIcon);
        case Qt::TextAlignmentRole:
            if (index.column() == Size) return int(Qt::AlignRight | Qt::AlignVCenter);
            return {};
        case PathRole:
            return pathAt(index.row());
        case IsDirRole:
            return entry->isDir;
        default:
            return {};
    }
}

QVariant KeloFilePanelList::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) return {};
    switch (section) {
        case Name:
            return QStringLiteral("Name");
        case Size:
            return QStringLiteral("Size");
        case Type:
            return QStringLiteral("Type");
        case Modified:
            return QStringLiteral("Date Modified");
    }
    return {};
}

void KeloFilePanelList::sort(int column, Qt::SortOrder order) {
    sortColumn_ = column;
    sortOrder_ = order;
    refill();
}
