// The content editor window's contextual menus: a right click on an edit box
// offers that box's commands, each sent as the action of its tag.

#include "settings/KeloRemoteContentEditorWindow.h"

#include <QMenu>

namespace {

// The contextual menus that differ from the options tables of the same box.
constexpr KeloEditorMenuEntry texture_context[] = {
    {134, "Copy Texture"},  {135, "Paste Texture"},  {136, "Reset Texture"},
    {48, "New Vignette"},   {137, "Copy Vignette"},  {138, "Paste Vignette"},
    {49, "Delete Vignette"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry modelMatrix_context[] = {
    {29, "Add ModelMatrix"}, {30, "Copy ModelMatrix"}, {31, "Paste ModelMatrix"},
    {28, "Remove ModelMatrix"}, {-1, nullptr}};
constexpr KeloEditorMenuEntry vignette_context[] = {
    {96, "Add Vignette"}, {94, "Copy Vignette"}, {95, "Paste Vignette"}, {-1, nullptr}};

}  // namespace

void KeloRemoteContentEditorWindow::buildContextMenus() {
    const auto attach = [this](QWidget* box, auto table) {
        box->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(box, &QWidget::customContextMenuRequested, this,
                [this, box, table](const QPoint& at) {
                    popUpContextMenu(table(), box->mapToGlobal(at));
                });
    };
    // The shape box's menu follows the item on show: a shape without a
    // geometry of its own offers the topography's commands alone.
    attach(toTopoGeneralBox_, [this] {
        return menuTable(generalBoxHasGeometry_ ? "topo_menu_geometry" : "topo_menu");
    });
    attach(topoTextureView_, [] { return texture_context; });
    attach(toModelInfoControls_, [] { return menuTable("info_menu"); });
    // One camera box: a projection's camera, or a model's matrix.
    attach(toCameraControls_, [this] {
        return editor_.currentDomain() == 3 ? menuTable("camera_menu") : modelMatrix_context;
    });
    attach(toModelWarpBox_, [] { return menuTable("warp_menu"); });
    attach(toMultiHeadControls_, [] { return menuTable("outputSetup_menu"); });
    attach(vignetteView_, [] { return vignette_context; });
}

void KeloRemoteContentEditorWindow::popUpContextMenu(const KeloEditorMenuEntry* table,
                                                     const QPoint& globalPos) {
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    for (const KeloEditorMenuEntry* e = table; e->tag >= 0; ++e) {
        const int tag = e->tag;
        connect(menu->addAction(QString::fromUtf8(e->title)), &QAction::triggered, this,
                [this, tag] { actionProc(tag); });
    }
    menu->popup(globalPos);
}
