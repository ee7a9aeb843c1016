// The vertex table of a screen built from vertices instead of rectangles.

#include "hud/controls/NumberField.h"
#include "imageremap/MultiScreenDocument.h"
#include "imageremap/MultiScreenEditor.h"
#include "imageremap/MultiScreenEditorPanel.h"

#include "imageremap/openGLview.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Shows the "vertices" array of the selected screen as a table of five columns and writes edits
// back to it. The document holds each vertex as one string, so changing a cell means reading the
// whole vertex, replacing a number and storing a new string. showVertices carries data from the
// document to the table and sets rebuilding_ meanwhile, so that the table's signals are not taken
// for user input. The chosen row lives in the screen's "vertexindex".
float& component(MultiScreenVertex& v, int column) {
    float* parts[5] = {&v.x, &v.y, &v.z, &v.u, &v.v};
    return *parts[std::clamp(column, 0, 4)];
}

}  // namespace

// Builds the table without rows and hands the box to the caller; showVertices fills it and decides
// whether it is visible.
QWidget* MultiScreenEditorPanel::buildVertexEditor() {
    auto* box = new QWidget(toScreenEditor_);
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    toVertexTable_ = new QTableWidget(0, 5, box);
    toVertexTable_->setObjectName("toVertexTable");
    toVertexTable_->setHorizontalHeaderLabels({"x", "y", "z", "u", "v"});
    toVertexTable_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    toVertexTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    toVertexTable_->setSelectionMode(QAbstractItemView::SingleSelection);
    layout->addWidget(toVertexTable_);
    auto* buttons = new QHBoxLayout;
    auto* add = new QPushButton(QStringLiteral("+"), box);
    auto* del = new QPushButton(QStringLiteral("-"), box);
    add->setObjectName("toVertexAdd");
    del->setObjectName("toVertexDel");
    buttons->addWidget(add);
    buttons->addWidget(del);
    layout->addLayout(buttons);
    connect(add, &QPushButton::clicked, this, [this] { addVertex(); });
    connect(del, &QPushButton::clicked, this, [this] { deleteVertex(); });
    connect(toVertexTable_, &QTableWidget::itemChanged, this, [this](QTableWidgetItem* item) {
        // Filling the table raises this signal too; without the check each cell set by
        // showVertices would be written back as an edit.
        if (rebuilding_) return;
        // The columns hold places as the rectangles' left does, and z a
        // depth as the screen's z position does.
        const NumberReader reader = fieldReader(item->column() == 2 ? 10 : 3);
        const NumberReading typed = reader.readTyped(item->text());
        if (!typed.ok) {
            sayRefusal(toVertexTable_->horizontalHeaderItem(item->column())->text(), reader, item->text());
            // The document was not touched, so refilling from it puts the old number back in the
            // cell.
            return showVertices();
        }
        setVertexCell(item->row(), item->column(), typed.value);
    });
    connect(toVertexTable_, &QTableWidget::itemSelectionChanged, this, [this] {
        if (rebuilding_ || editType_ != 2) return;
        const QList<QTableWidgetItem*> chosen = toVertexTable_->selectedItems();
        // No selection is stored as a missing key, which showVertices reads as -1.
        if (chosen.isEmpty()) editItem_->remove("vertexindex");
        else editItem_->setValue("vertexindex", qint64(chosen.first()->row()));
        // Choosing a row only redraws the preview; unlike an edit it sends nothing and makes no
        // undo mark.
        preview_->setVertex();
        preview_->update();
    });
    return box;
}

void MultiScreenEditorPanel::showVertices() {
    // The former value is put back at the end, so a call made during another rebuild does not end
    // that one early.
    const bool was = rebuilding_;
    rebuilding_ = true;
    const PlistNode::Ptr vertices =
        editType_ == 2 && editItem_->value("vertices") && editItem_->value("vertices")->isArray()
            ? editItem_->value("vertices")
            : nullptr;
    // Hides the whole box, buttons included, when the screen has no vertex array; an empty array
    // still shows it.
    toVertexTable_->parentWidget()->setVisible(vertices != nullptr);
    toVertexTable_->setRowCount(vertices ? vertices->count() : 0);
    for (int row = 0; vertices && row < vertices->count(); ++row) {
        // An unreadable entry is shown as a default vertex, which keeps table rows and array
        // indices in step.
        MultiScreenVertex v = MultiScreenDocument::vertexAt(*editItem_, row).value_or(MultiScreenVertex{});
        for (int column = 0; column < 5; ++column)
            toVertexTable_->setItem(
                row, column, new QTableWidgetItem(NumberField::shownReal(component(v, column))));
    }
    const qint64 selected = vertices ? editItem_->integerValue("vertexindex", -1) : -1;
    // A stored index may lie past the end: with 4 vertices, 3 selects the last row and 4 clears
    // the selection.
    if (selected >= 0 && selected < toVertexTable_->rowCount()) toVertexTable_->selectRow(int(selected));
    else toVertexTable_->clearSelection();
    rebuilding_ = was;
}

// Gives the text as displayed, not the document's strings. It relies on showVertices having put an
// item in every cell.
QStringList MultiScreenEditorPanel::vertexRows() const {
    QStringList out;
    for (int row = 0; row < toVertexTable_->rowCount(); ++row) {
        QStringList cells;
        for (int column = 0; column < 5; ++column) cells << toVertexTable_->item(row, column)->text();
        out << cells.join(' ');
    }
    return out;
}

// The table's selection signal then stores the row in "vertexindex".
void MultiScreenEditorPanel::selectVertexRow(int row) {
    if (row < 0) toVertexTable_->clearSelection();
    else toVertexTable_->selectRow(row);
}

void MultiScreenEditorPanel::setVertexCell(int row, int column, double value) {
    if (editType_ != 2) return;
    const PlistNode::Ptr vertices = editItem_->value("vertices");
    std::optional<MultiScreenVertex> v = MultiScreenDocument::vertexAt(*editItem_, row);
    // A row that is out of range or cannot be read is left unchanged, and no undo mark is made.
    if (!vertices || !vertices->isArray() || !v || column < 0 || column > 4) return;
    UndoMark mark(*this, QStringLiteral("Vertex Edit"));
    refusalTaken();
    component(*v, column) = float(value);
    // Linked, a point's position and its texture coordinate move together.
    if (toLinkButton_->isChecked() && column != 2) component(*v, column < 2 ? column + 3 : column - 3) = float(value);
    // The new string pushes the old one to row + 1, where the next line removes it.
    vertices->insert(row, PlistNode::scalar(MultiScreenDocument::stringFromVertex(*v)));
    vertices->removeAt(row + 1);
    verticesChanged();
}

void MultiScreenEditorPanel::addVertex() {
    const PlistNode::Ptr vertices = editType_ == 2 ? editItem_->value("vertices") : nullptr;
    // An empty array has no last vertex to copy.
    if (!vertices || !vertices->isArray() || vertices->count() == 0) return;
    UndoMark mark(*this, QStringLiteral("Add Vertex"));
    // The new point lies exactly on the last one until its cells are edited.
    vertices->append(PlistNode::scalar(vertices->at(vertices->count() - 1)->toString()));
    verticesChanged();
}

void MultiScreenEditorPanel::deleteVertex() {
    const PlistNode::Ptr vertices = editType_ == 2 ? editItem_->value("vertices") : nullptr;
    const QList<QTableWidgetItem*> chosen = toVertexTable_->selectedItems();
    if (!vertices || !vertices->isArray() || chosen.isEmpty()) return;
    UndoMark mark(*this, QStringLiteral("Delete Vertex"));
    vertices->removeAt(chosen.first()->row());
    // The old index would now mean the vertex that moved up, or lie past the end if the last one
    // was deleted.
    editItem_->remove("vertexindex");
    verticesChanged();
}

// The common end of setting, adding and deleting a vertex, called once the array has its final
// content.
void MultiScreenEditorPanel::verticesChanged() {
    editor_.documentChanged();
    editor_.sendCompressedKitchenSink();
}
