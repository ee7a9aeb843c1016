// Every field of the content editor, of its item-creation sheets and of a
// live video input's settings that the operator types into, typed into with
// the keys in the program against a simulated server, the program's tick and
// link running; what the server keeps afterwards is read back. A field that
// only shows its text takes no keys: the sheets' index, file and mesh fields,
// the item's name and the substitute image's path were such fields.

#include "app/ContentEditorProgram.h"
#include "app/PreferencesProgram.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "hud/views/HUDTabView.h"
#include "hud/views/HUDTableView.h"
#include "platform/PropertyList.h"
#include "settings/KeloCameraSetupView.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloRemoteContentEditorWindow.h"
#include "settings/KlPrefEditorView.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"
#include "settings/controlValueField.h"
#include "support/ProcessUntil.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QListWidget>
#include <QMessageBox>
#include <QStandardItemModel>
#include <QTabBar>
#include <QTest>

#include <array>
#include <functional>
#include <vector>

namespace typedfields {

using Editor = KeloRemoteContentEditorWindow;
using Field = std::function<QLineEdit*(Editor*)>;

// The result is a lookup, not a widget: the table of rows is built before the editor is open, so
// the field is found when its row is typed. A control of another class casts to null, which the
// caller's visibility check turns into a failure.
Field control(int tag) {
    return [tag](Editor* e) { return qobject_cast<QLineEdit*>(e->control(tag)); };
}
// The typed part of a joystick control is its hText() line edit. A tag with no joystick gives null
// instead of a crash.
Field jog(int tag) {
    return [tag](Editor* e) { return e->joystick(tag) ? e->joystick(tag)->hText() : nullptr; };
}
Field sheet(int tag) {
    // Works once the sheet is up, so the lookup has to run after the options entry has been
    // chosen.
    return [tag](Editor* e) { return qobject_cast<QLineEdit*>(e->newItemControl(tag)); };
}
// The texture and vignette panels and the motions box join the window when
// their tab is first shown.
template <typename Panel>
Panel* shownPanel() {
    // Searches the whole application, not the editor's children, and passes over hidden panels.
    // Null means that no panel of this class is on screen, usually because its tab was not clicked
    // first.
    for (QWidget* w : QApplication::allWidgets())
        if (auto* p = qobject_cast<Panel*>(w); p && p->isVisible()) return p;
    return nullptr;
}
Field gridDelay() {
    return [](Editor*) -> QLineEdit* {
        auto* p = shownPanel<TopoTextureControl>();
        return p ? p->gridDelayField() : nullptr;
    };
}
Field vignetteWidth() {
    return [](Editor*) -> QLineEdit* {
        auto* p = shownPanel<VignetteControl>();
        return p ? p->sourceWidth() : nullptr;
    };
}
// Gives the first field whose key matches, or null when the item shown has no such field.
Field keyed(const char* key) {
    return [key](Editor* e) -> QLineEdit* {
        for (controlValueField* f : e->keyedFields())
            if (f->key() == QLatin1String(key)) return f;
        return nullptr;
    };
}

// The model table's last row, double-clicked: its editor has the keys.
Field lastModelRow() {
    // Unlike the other lookups this one acts on the window: it clicks the table to open the inline
    // editor, so it must run once for each typing and just before it.
    return [](Editor* e) -> QLineEdit* {
        QStandardItemModel* models = e->modelTableModel();
        // visualRect() answers in the viewport's coordinates, so the clicks go to the viewport and
        // not to the table itself.
        QWidget* port = e->modelTable()->viewport();
        const QPoint at =
            e->modelTable()->visualRect(models->index(models->rowCount() - 1, 0)).center();
        QTest::mouseClick(port, Qt::LeftButton, {}, at);
        QTest::mouseDClick(port, Qt::LeftButton, {}, at);
        processUntil([] { return qobject_cast<QLineEdit*>(QApplication::focusWidget()); }, 3000);
        // Read again after the wait: if no line edit took the focus within 3 s, the cast gives
        // null and the caller's check fails.
        return qobject_cast<QLineEdit*>(QApplication::focusWidget());
    };
}

// One field and the UTF-8 text for it. An empty text is meaningful: it leaves the field emptied.
struct Keys {
    Field field;
    const char* typed;
};

// One case of the table. With `option` null the keys go to the window and `type` is not read. With
// `alert` set the case ends at the message, so `kept` and `holds` may be null; in the other cases
// both are needed.
struct Row {
    const char* what;
    const char* tab;     // the kind tab clicked
    const char* ident;   // the item's row clicked
    const char* subTab;  // the sub-tab clicked; null: none
    const char* option;  // the options entry whose sheet is typed into; null: the window
    const char* type;    // the sheet's type chosen; null: as it comes
    std::vector<Keys> keys;
    const char* kept;  // the item the server keeps afterwards, of the tab's kind
    // Given the kept item's property list as a map. It is polled until true, so it must have no
    // side effects and must cope with missing keys.
    std::function<bool(const QVariantMap&)> holds;
    const char* alert = nullptr;  // said instead, and nothing sent
    const char* shot = nullptr;   // the sheet as typed, saved under this name
};

// For "3, 2" part 0 is "3" and part 1 is "2". A part past the end is an empty string, which reads
// as 0 when taken as a number.
QString component(const QVariant& list, int i) {
    return list.toString().split(',').value(i).trimmed();
}

class TypedFields : public ProjectionEdits {
protected:
    // Set in the constructor because GoogleTest runs it before SetUp(). The port base differs from
    // that of the video input fixture below.
    TypedFields() {
        portBase = 62000;
        simAddress = 0x7F1E0002;
    }

    // The position in this list is the domain number, so "Vignette" is 2. The order must agree
    // with the editor's currentDomain(), which choose() compares with it, and with the names in
    // kindOf(). An unknown tab gives -1, which kindOf() must not be handed.
    static int domainOf(const QString& tab) {
        return QStringList{"Model Info", "Topography", "Vignette", "Projection"}.indexOf(tab);
    }
    static const char* kindOf(int domain) {
        return std::array{"modelinfo", "topography", "vignette", "projection"}[size_t(domain)];
    }

    // The item's text as the first simulated server holds it; callers take a null array as "not
    // there yet".
    QByteArray kept(int domain, const char* ident) const {
        return sim->contentItem(0, kindOf(domain), ident);
    }
    // Counts the op 24 messages received so far. The total covers earlier rows too, so it is of
    // use only as a difference between two calls.
    size_t sets() const {
        size_t n = 0;
        for (const auto& m : sim->contentEditorMessages(0)) n += m.op == 24;
        return n;
    }

    // The kind tab, the item's row, the sub-tab, clicked.
    void choose(Editor* editor, const Row& r) {
        // The assertions here leave only this function, so a caller has to look at
        // HasFatalFailure() before going on.
        const int domain = domainOf(r.tab);
        clickTab(editor->tabView(), r.tab);
        QListWidget* list = editor->itemList();
        // Both conditions matter: "001.001" is used under Model Info, Topography and Vignette, so
        // finding the row without checking the domain could match the list of the kind shown
        // before.
        ASSERT_TRUE(processUntil(
            [&] {
                return editor->editor().currentDomain() == domain &&
                       !list->findItems(r.ident, Qt::MatchExactly).isEmpty();
            },
            5000));
        clickRow(list, list->row(list->findItems(r.ident, Qt::MatchExactly).first()));
        // The item must be loaded before a sub-tab is sought or a field typed into, else the keys
        // could meet the previous item's fields.
        ASSERT_TRUE(processUntil([&] { return loaded(editor->editor(), domain, r.ident); }, 5000));
        if (r.subTab) {
            HUDTabView* view = nullptr;
            // The kind tabs are left out, and so are hidden tab views; what remains is a visible
            // view with a tab of this name.
            for (HUDTabView* t : editor->findChildren<HUDTabView*>())
                for (int i = 0; t != editor->tabView() && i < t->tabBar()->count(); ++i)
                    if (t->isVisible() && t->tabBar()->tabText(i) == r.subTab) view = t;
            ASSERT_NE(view, nullptr) << r.subTab;
            clickTab(view, r.subTab);
        }
        QApplication::processEvents();
    }

    // The pop-up clicked open and `title` clicked in its menu.
    static void choosePopUp(HUDPopUpButton* popUp, const char* title) {
        click(popUp, QPoint(10, popUp->height() / 2));
        ASSERT_TRUE(
            processUntil([&] { return popUp->menu() && popUp->menu()->isVisible(); }, 2000));
        QMenu* menu = popUp->menu();
        // The condition is never true, so this runs events for the full 400 ms with the menu open
        // before the click.
        processUntil([] { return false; }, 400);
        // A match returns from the function, so the failure below is reached only when no entry
        // has this title.
        for (QAction* a : menu->actions())
            if (a->text() == title) return click(menu, menu->actionGeometry(a).center());
        FAIL() << "no item " << title;
    }

    // Key events belong to the active window, so the window or sheet must be active before
    // anything is typed. Waits up to 3 s for it.
    static void activate(QWidget* window) {
        window->activateWindow();
        QApplication::setActiveWindow(window);
        ASSERT_TRUE(QTest::qWaitForWindowActive(window, 3000));
    }
};

TEST_F(TypedFields, EveryFieldTakesTheKeysAndTheServerKeepsWhatWasTyped) {
    // A missing key reads as an empty string and so does not match. The captured pointers must
    // outlive the table, as string literals do.
    const auto is = [](const char* key, const char* value) {
        return [key, value](const QVariantMap& m) { return m.value(key).toString() == value; };
    };
    // What is kept is often not what was typed. Identifiers are padded to three digits a part,
    // "3.4" to "003.004" and "12.1" to "012.001". A file number goes in front, 12 with 1.2 giving
    // "[12] 001.002", while an emptied one adds no prefix. The mesh sizes are kept one higher, 5
    // and 3 as "6,4".
    const Row rows[] = {
        {"item name",
         "Model Info",
         "002.001",
         nullptr,
         nullptr,
         nullptr,
         {{control(6), "Truss, upper"}},
         "002.001",
         is("name", "Truss, upper")},
        {"mask",
         "Model Info",
         "002.001",
         "Info",
         nullptr,
         nullptr,
         {{control(103), "3.4"}},
         "002.001",
         is("mask", "003.004")},
        {"motion travel",
         "Model Info",
         "001.001",
         "Motions",
         nullptr,
         nullptr,
         {{keyed("scale"), "2.5"}},
         "001.001",
         [](const QVariantMap& m) {
             // Each missing level yields an empty value and at last 0, so an item without controls
             // fails the comparison. 2.5 has an exact binary form, so comparing with == is sound.
             return m.value("controls").toList().value(0).toMap().value("scale").toDouble() == 2.5;
         }},
        {"camera fov",
         "Projection",
         "100.001",
         "Camera",
         nullptr,
         nullptr,
         {{jog(11), "40"}},
         "100.001",
         [](const QVariantMap& m) {
             return m.value("camera").toMap().value("fov").toDouble() == 40;
         }},
        {"projection name",
         "Projection",
         "100.001",
         nullptr,
         nullptr,
         nullptr,
         {{control(6), "Projector A, left"}},
         "100.001",
         is("name", "Projector A, left")},
        {"keystone model",
         "Projection",
         "100.001",
         "Output Set-up",
         nullptr,
         nullptr,
         {{control(37), "3.7"}},
         "100.001",
         is("key_model", "003.007")},
        {"shutter model",
         "Projection",
         "100.001",
         "Output Set-up",
         nullptr,
         nullptr,
         {{control(38), "12.1"}},
         "100.001",
         is("shut_model", "012.001")},
        {"shape width",
         "Topography",
         "001.001",
         "Rectangle",
         nullptr,
         nullptr,
         {{jog(53), "3"}},
         "001.001",
         [](const QVariantMap& m) { return component(m.value("size"), 0).toDouble() == 3; }},
        {"grid delay",
         "Topography",
         "001.001",
         "Texture",
         nullptr,
         nullptr,
         {{gridDelay(), "5"}},
         "001.001",
         is("showgrid", "5")},
        {"model table",
         "Topography",
         "004.001",
         "Multi Model",
         nullptr,
         nullptr,
         {{lastModelRow(), "2.3"}},
         "004.001",
         [](const QVariantMap& m) {
             // Compares the whole list: the typed "2.3" must be the last entry as "002.003", with
             // the two before it unchanged and nothing after it.
             return m.value("models") == QVariantList{"001.001", "002.001", "002.003"};
         }},
        {"vignette source width",
         "Vignette",
         "001.001",
         nullptr,
         nullptr,
         nullptr,
         {{vignetteWidth(), "1280"}},
         "001.001",
         [](const QVariantMap& m) { return component(m.value("scale"), 0) == "1280"; }},
        {"new model info",
         "Model Info",
         "002.001",
         "Info",
         "New ModelInfo\u2026",
         nullptr,
         {{sheet(1), "7.3"}},
         "007.003",
         [](const QVariantMap& m) { return m.isEmpty(); }},
        {"new topography with a file number",
         "Topography",
         "001.001",
         "Rectangle",
         "New Topography\u2026",
         nullptr,
         {{sheet(1), "1.2"}, {sheet(2), "12"}},
         "[12] 001.002",
         [](const QVariantMap& m) {
             // No type is chosen in this row, so "rect" is what the sheet offers by itself. The
             // new item must also carry its own model info.
             return m.value("type") == "rect" &&
                    m.value("modelinfo").toMap().value("emissive") == "1";
         }},
        // A file field emptied is the 0 its placeholder shows.
        {"new topography, file left empty",
         "Topography",
         "001.001",
         "Rectangle",
         "New Topography\u2026",
         nullptr,
         {{sheet(1), "1.3"}, {sheet(2), ""}},
         "001.003",
         is("type", "rect")},
        {"new mesh",
         "Topography",
         "001.001",
         "Rectangle",
         "New Topography\u2026",
         "Mesh",
         {{sheet(1), "1.4"}, {sheet(10), "5"}, {sheet(11), "3"}},
         "001.004",
         [](const QVariantMap& m) { return m.value("meshsize") == "6,4"; },
         nullptr,
         "typed_new_mesh.png"},
        {"new topography at a taken index",
         "Topography",
         "001.001",
         "Rectangle",
         "New Topography\u2026",
         "Rectangle",
         {{sheet(1), "1.1"}},
         nullptr,
         nullptr,
         "An object already exists at that index, please use another index"},
        {"new vignette",
         "Vignette",
         "001.001",
         nullptr,
         "New Vignette\u2026",
         nullptr,
         {{sheet(1), "9.9"}, {sheet(2), "3"}},
         "[3] 009.009",
         is("type", "rect")},
    };
    KeloRemoteContentEditorWindow* editor = openEditor("Kelo Desk 1");
    ASSERT_NE(editor, nullptr);
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        choose(editor, r);
        // Without this check a row whose item could not be selected would be typed into whatever
        // item is showing.
        if (HasFatalFailure()) return;
        const int domain = domainOf(r.tab);
        QDialog* dialog = nullptr;
        if (r.option) {
            activate(editor);
            chooseOption(editor, r.option);
            ASSERT_TRUE(processUntil([&] { return editor->newItemDialog(); }, 3000));
            dialog = editor->newItemDialog();
            // The sheet is a window of its own and has to take the activation over from the editor
            // before it gets keys.
            activate(dialog);
            // The type comes before the typing, since the fields looked up next must already be
            // visible: the mesh row uses sheet fields 10 and 11.
            if (r.type)
                choosePopUp(qobject_cast<HUDPopUpButton*>(editor->newItemControl(3)), r.type);
        } else {
            activate(editor);
        }
        for (const Keys& k : r.keys) {
            // Looked up afresh for each entry, after the tab, sheet and type are in place.
            QLineEdit* field = k.field(editor);
            ASSERT_TRUE(field && field->isVisible()) << k.typed;
            // In a sheet OK takes the fields; in the window Return does.
            typeInto(field, QString::fromUtf8(k.typed), dialog ? Qt::Key_unknown : Qt::Key_Return);
            // Checked in sheets only. In the window Return has already committed the text, which
            // may have been rewritten, and the model table's inline editor may be gone.
            if (dialog) {
                EXPECT_EQ(field->text(), QString::fromUtf8(k.typed)) << "the keys were taken";
            }
        }
        // Taken after the typing and before OK, so that a difference can come only from accepting
        // the sheet.
        const size_t setsBefore = sets();
        if (dialog) {
            if (r.shot) dialog->grab().save(artefactPath(r.shot));
            HUDButton* ok = nullptr;
            for (HUDButton* b : dialog->findChildren<HUDButton*>())
                if (b->title() == "OK") ok = b;
            ASSERT_NE(ok, nullptr);
            click(ok);
            // Expected of the taken index too: there the sheet closes and the message box follows.
            EXPECT_TRUE(processUntil([&] { return !editor->newItemDialog(); }, 3000))
                << "the sheet stays";
        }
        if (r.alert) {
            QString said;
            ASSERT_TRUE(processUntil(
                [&] {
                    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                    if (box) said = box->text();
                    return box != nullptr;
                },
                3000));
            EXPECT_EQ(said, r.alert);
            // A modal box left open would block the clicks of the next row.
            QApplication::activeModalWidget()->close();
            // A message sent late would still arrive within this second and be counted.
            runFor(1000);
            EXPECT_EQ(sets(), setsBefore) << "nothing sent";
            continue;
        }
        // Polled, because the edit reaches the server over the link some time after the keys. On
        // failure the item as it stands is printed.
        EXPECT_TRUE(processUntil(
            [&] {
                const QByteArray text = kept(domain, r.kept);
                // Null and empty differ here: the new model info is kept as an empty map, which
                // passes, while an item that is not there must not.
                return !text.isNull() && r.holds(PropertyList::read(text).toMap());
            },
            5000))
            << kept(domain, r.kept).toStdString();
        if (dialog) {
            EXPECT_TRUE(
                processUntil([&] { return loaded(editor->editor(), domain, r.kept); }, 5000))
                << "the new item is selected: "
                << editor->editor().currentObjectIdentifier().toStdString();
        }
    }
}

class VideoInputTyped : public PreferencesProgram {
protected:
    // The video input is added before SetUp() runs, so the fixture starts with it in place.
    VideoInputTyped() {
        portBase = 62900;
        addVideoInput();
    }
};

// The live video input's substitute image: the path typed is what the server keeps.
TEST_F(VideoInputTyped, SubstituteImagePathTakesTheKeys) {
    KlRemoteControlListView* view = panel->leftView();
    clickRow("VideoInput241");
    KeloCameraSetupView* camera = nullptr;
    // The editor view and its camera part are fetched anew at each poll, as they may not exist
    // straight after the click. `camera` is left pointing at the visible one.
    ASSERT_TRUE(processUntil(
        [&] {
            KlPrefEditorView* editor = view->selectedEditorView();
            camera = editor ? editor->cameraView() : nullptr;
            return camera && camera->isVisible();
        },
        3000));
    program->window->activateWindow();
    ASSERT_TRUE(
        processUntil([&] { return QApplication::activeWindow() == program->window; }, 3000));
    typeOver(camera->substitutePath(), "/Kelo/Stills/Hold.png");
    // Return commits the path; typing alone is not relied on to send it.
    QTest::keyClick(camera->substitutePath(), Qt::Key_Return);
    EXPECT_TRUE(processUntil(
        [&] {
            // The path lies inside the preference's "_value" map. While any level is missing the
            // comparison is false and the polling goes on.
            return sim->preference(0, "VideoInput241")
                       .value("_value")
                       .toMap()
                       .value("SubstituteImage") == "/Kelo/Stills/Hold.png";
        },
        5000))
        << PropertyList::write(sim->preference(0, "VideoInput241"), PropertyList::Format::OpenStep)
               .toStdString();
}

}  // namespace typedfields

KELO_TEST_MAIN_GUI()
