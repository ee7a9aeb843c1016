#pragma once

#include "platform/FolderListing.h"

#include <QAbstractTableModel>
#include <QList>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// The list of a file panel: what a listing found in one folder, shown as
// names, sizes, kinds and dates. It holds only what it was given: nothing
// of it looks at a path, so that a folder on a share that stopped answering
// never holds the window. Folders come first, then the files that match
// the type chosen (case aside); names that start with a dot are hidden
// unless asked for. Main thread only.
class KeloFilePanelList : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Column { Name, Size, Type, Modified, ColumnCount };
    enum Role { PathRole = Qt::UserRole + 1, IsDirRole };

    explicit KeloFilePanelList(QObject* parent = nullptr);

    // Shows `entries` as the contents of `folder`.
    void setFolder(const QString& folder, const QList<FolderEntry>& entries);
    QString folder() const { return folder_; }
    // The patterns of the type chosen ("*.pmap"); none shows every file.
    void setNamePatterns(const QStringList& patterns);
    void setShowsHidden(bool shows);
    bool showsHidden() const { return showsHidden_; }

    // The entry of a row shown; null for none.
    const FolderEntry* entryAt(int row) const;
    // The path of a row shown; empty for none.
    QString pathAt(int row) const;
    // The row of the entry named `name`, -1 when it is not shown.
    int rowOf(const QString& name) const;

    // The patterns a name filter stands for: "Images (*.png *.jpg)" gives
    // *.png and *.jpg, a filter without parentheses its own words.
    static QStringList patternsOf(const QString& filter);

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    // Chooses and orders the entries shown.
    void refill();
    bool shows(const FolderEntry& entry) const;

    QString folder_;
    QList<FolderEntry> all_;
    QList<FolderEntry> shown_;
    QList<QRegularExpression> patterns_;
    bool showsHidden_ = false;
    int sortColumn_ = Name;
    Qt::SortOrder sortOrder_ = Qt::AscendingOrder;
};
