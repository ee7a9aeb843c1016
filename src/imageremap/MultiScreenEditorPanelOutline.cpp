// The outline's structural commands: delete, reorder, and copy, cut and
// paste of configurations, screens and controls.

#include "foundation/KeloPrintfLog.h"
#include "foundation/KeyedArchive.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"
#include "platform/PropertyList.h"

#include <QApplication>
#include <QClipboard>
#include <QDebug>
#include <QMimeData>
#include <QTreeWidget>

namespace {

// Changes the document tree behind the outline: a node is taken out of its parent array, moved one
// place within it, or put in from the clipboard. The changes are made on the tree directly under
// an UndoMark, then assignUIDs renumbers the tree and the whole document is sent. Kinds are
// numbered by depth, 1 for a configuration, 2 for a screen and 3 for a control. A copied item
// carries that number, and paste compares it with the kind of the selection to choose the array.
const QString kPasteboardType = QStringLiteral("MultiScreenPasteboard");

// A pasted item is checked as the document check would see it in place, so
// that nothing reaches the document a load would have refused.
bool validItem(const PlistNode::Ptr& item, int type) {
    // The range check also protects the loop below, where a type of 4 would read keys[-1].
    if (!item || !item->isDictionary() || type < 1 || type > 3) return false;
    PlistNode::Ptr inner = item;
    const char* keys[3] = {"controls", "screens", "configurations"};
    // Wraps the item from the inside out until it looks like a whole document. A control (type 3)
    // goes into "controls", "screens" and "configurations" in turn; a configuration (type 1) only
    // into the last.
    for (int level = type; level >= 1; --level) {
        const PlistNode::Ptr array = PlistNode::array();
        array->append(inner);
        inner = PlistNode::dictionary();
        inner->setValue(keys[3 - level], array);
    }
    QString error;
    if (!MultiScreenDocument::validate(*inner, &error)) {
        qWarning().noquote() << "Image Remap paste refused:" << error;
        return false;
    }
    return true;
}

}  // namespace

void MultiScreenEditorPanel::deleteItem() {
    int index = -1;
    UndoMark mark(*this, QStringLiteral("Delete"));
    const PlistNode::Ptr array = parentOf(editItem_, &index);
    if (array && index >= 0) {
        static const char* operations[4] = {"", "__delete_config", "__delete_screen", "__delete_control"};
        // The item has to be located, and its edit sent with its old index, while it is still in
        // the tree.
        const MultiScreenLocation at = MultiScreenDocument::locate(*editor_.document(), editItem_.get());
        // The deepest index found decides: a control also lies in a screen and a configuration, so
        // control is asked first.
        const int type = at.control >= 0 ? 3 : at.screen >= 0 ? 2 : 1;
        editor_.sendEditForItem(editItem_, 4, PlistNode::scalar(QString::number(index)),
                                QString::fromLatin1(operations[type]));
        array->removeAt(index);
        editItem_ = nullptr;
        // The whole document follows the delete even when no identifier
        // moved: the server then holds what the editor shows, whatever it
        // made of the delete edit.
        if (configurations()->count() > 0) {
            MultiScreenDocument::assignUIDs(*editor_.document());
            editor_.sendCompressedKitchenSink();
        }
        editor_.documentChanged();
    }
    refresh();
}

void MultiScreenEditorPanel::reorderItem(bool up) {
    int index = -1;
    const PlistNode::Ptr array = parentOf(editItem_, &index);
    if (!array || index < 0) return;
    const int other = up ? index - 1 : index + 1;
    if (other < 0 || other >= array->count()) return;
    // Made only after the bounds checks, so a move past either end leaves no mark.
    UndoMark mark(*this, QStringLiteral("Reorder"));
    const PlistNode::Ptr item = editItem_;
    array->removeAt(index);
    // With the item already out, other is its final index: moving 1 down in a list of three
    // inserts at 2, which is then the end.
    array->insert(other, item);
    MultiScreenDocument::assignUIDs(*editor_.document());
    editor_.sendCompressedKitchenSink();
    editor_.documentChanged();
    select(item);
}

void MultiScreenEditorPanel::performCopy() {
    if (!editItem_ || editType_ < 1) return;
    QVariantMap payload{{"datatype", qint64(editType_)}, {"data", editItem_->toVariant()}};
    const QByteArray data = archivedDataFromObject(payload);
    // A failed archive leaves the clipboard's present content alone.
    if (data.isEmpty()) return;
    auto* mime = new QMimeData;
    mime->setData(kPasteboardType, data);
    // The clipboard takes ownership of mime.
    QApplication::clipboard()->setMimeData(mime);
}

void MultiScreenEditorPanel::performCut() {
    if (!editItem_ || editType_ < 1) return;
    UndoMark mark(*this, QStringLiteral("Cut"));
    // Copying has to come first, because deleteItem clears editItem_.
    performCopy();
    deleteItem();
}

// Looks at the format only; performPaste can still refuse the content or find no place for it.
bool MultiScreenEditorPanel::canPaste() const {
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    return editor_.document() && mime && mime->hasFormat(kPasteboardType);
}

bool MultiScreenEditorPanel::performPaste() {
    const PlistNode::Ptr doc = editor_.document();
    const QMimeData* mime = QApplication::clipboard()->mimeData();
    if (!doc || !mime || !mime->hasFormat(kPasteboardType)) return false;
    const QVariantMap payload = unarchivedObjectFromData(mime->data(kPasteboardType)).toMap();
    const PlistNode::Ptr item = PlistNode::fromVariant(payload.value("data"));
    // A missing "datatype" reads as 0, which validItem refuses.
    const int type = int(payload.value("datatype").toLongLong());
    if (!validItem(item, type)) return false;
    UndoMark mark(*this, QStringLiteral("Paste"));
    if (item->contains("name"))
        item->setValue("name", item->stringValue("name") + QStringLiteral(" (copy)"));
    // Where the item goes: into the selection one level up, first, or after
    // the selection when it is of the same kind.
    PlistNode::Ptr array;
    int at = 0;
    if (type == editType_) {
        array = parentOf(editItem_, &at);
        // With index 0 selected the item goes in at 1, right behind the selection.
        ++at;
    } else if (type == editType_ + 1 && type > 1) {
        array = PlistNode::Ptr(editItem_->value(type == 3 ? "controls" : "screens"));
        // Only a missing "controls" array is made here; a screen pasted into a configuration
        // without "screens" is refused below.
        if (!array && type == 3) {
            array = PlistNode::array();
            editItem_->setValue("controls", array);
        }
    } else if (type == 1) {
        array = configurations();
    }
    if (!array || !array->isArray()) {
        // Nothing fits there; the log says what was where.
        const auto described = [](const PlistNode::Ptr& node) {
            return node ? PropertyList::write(node->toVariant(), PropertyList::Format::OpenStep)
                        : QByteArray("(null)");
        };
        kelo::printf("array %s\ndata %s\n", described(array).constData(),
                     described(item).constData());
        return false;
    }
    array->insert(std::min(at, array->count()), item);
    editItem_ = item;
    MultiScreenDocument::assignUIDs(*doc);
    editor_.documentChanged();
    editor_.sendCompressedKitchenSink();
    return true;
}
