// The content editor window's actions: the one action of every control,
// menu item and button, dispatched on its tag, and the jog controls' values
// written into the item.

#include "settings/KeloRemoteContentEditorWindow.h"


#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "hud/controls/HUDButton.h"
#include "hud/controls/HUDLabel.h"
#include "hud/controls/HUDPopUpButton.h"
#include "hud/controls/HUDTextField.h"
#include "platform/PropertyList.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloJoystickControl.h"
#include "settings/KeloWarpEditorView.h"
#include "settings/TopoTextureControl.h"
#include "settings/VignetteControl.h"

#include <QApplication>

#include <functional>

namespace {

// The item keys that tags 131 to 133 copy, paste and clear as one set. A key missing from this
// list is neither copied nor removed by them.
const QStringList kGeometryKeys{"type", "origin", "position", "size",    "lune",
                                "angle", "zone",  "hole",     "sagitta", "rotate"};
// The same kind of set for the texture placement, handled by tags 134 to 136.
const QStringList kTextureKeys{"texorient", "texrect", "texrotation", "texsize", "texflipped"};

// Where a jog writes: path, element, initial text.
struct JogTarget {
    // Path into the item with "/" between keys; null marks a tag that has no target here.
    const char* path;
    // Zero-based position inside a comma-separated value, so 2 is the z of "0,0,0".
    int index;
    // Passed along with the value to setEditValue; it has one zero per element, which makes its
    // length match the indexes used with the path.
    const char* initial;
};

// Neighbouring tags share a path and their distance from the first tag is the element: 57 gives
// "position" with element 57 - 56 = 1. Tags 14, 15, 17, 18, 20 and 21 are missing because
// observeValue handles them before it looks here.
JogTarget jogTarget(int tag) {
    switch (tag) {
        case 11: return {"camera/fov", 0, "0"};
        case 12: return {"camera/up", 0, "0"};
        case 13: return {"camera/astig", 0, "0"};
        case 16: return {"camera/lookat", 2, "0,0,0"};
        case 19: return {"camera/camera", 2, "0,0,0"};
        case 22: case 23: return {"camera/offset", tag - 22, "0,0"};
        case 24: case 25: return {"camera/shear", tag - 24, "0,0"};
        case 53: case 54: case 55: return {"size", tag - 53, "0,0,0"};
        case 56: case 57: case 58: return {"position", tag - 56, "0,0,0"};
        case 59: case 60: case 61: return {"rotate", tag - 59, "0,0,0"};
        case 62: case 63: return {"angle", tag - 62, "0,0"};
        case 64: return {"hole", 0, "0"};
        case 65: case 66: return {"lune", tag - 65, "0,0"};
        case 67: case 68: return {"zone", tag - 67, "0,0"};
        case 69: case 70: return {"sagitta", tag - 69, "0,0"};
        default: return {nullptr, 0, nullptr};
    }
}

// Applies `edit` to the dictionary a panel works on: from the item (client 2)
// or its first output (client 1), down the "/"-separated path. False when
// there is no such place or the edit changed nothing.
bool editPanelTarget(QVariantMap& item, int client, const QString& path,
                     const std::function<bool(QVariantMap&)>& edit) {
    // The maps and lists taken out of a QVariant are copies, so a change to the first output has
    // to be put back into the list and the list back into the item.
    if (client == 1) {
        QVariantList outputs = item.value(QStringLiteral("multihead")).toList();
        if (outputs.isEmpty()) return false;
        QVariantMap first = outputs[0].toMap();
        // Client 2 in the inner call makes the path count from the output itself. A false result
        // returns before anything is written back.
        if (!editPanelTarget(first, 2, path, edit)) return false;
        outputs[0] = first;
        item.insert(QStringLiteral("multihead"), outputs);
        return true;
    }
    // Skipping empty parts turns an empty path into no keys at all, which ends the recursion and
    // hands the reached dictionary to the edit. For "a/b" the calls go through "a", then "b", then
    // run the edit.
    const QStringList keys = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (keys.isEmpty()) return edit(item);
    // A missing key yields an empty map, so an edit can create the level it writes to. That level
    // enters the item only if the edit reports a change.
    QVariantMap inner = item.value(keys[0]).toMap();
    if (!editPanelTarget(inner, 2, keys.mid(1).join(QLatin1Char('/')), edit)) return false;
    item.insert(keys[0], inner);
    return true;
}

// A new warp in the mode its editor's radio buttons show.
QVariantMap newWarp(const KeloWarpEditorView& editor) {
    // The five-point mode is marked by a key; in the other mode the new warp starts as an empty
    // dictionary.
    return editor.fivePointMode() ? QVariantMap{{"fivepoint", "1"}} : QVariantMap();
}

}  // namespace

void KeloRemoteContentEditorWindow::sendAndShow() {
    // Send first, then rescan, so the controls are filled from the item as it stands after the
    // send.
    editor_.sendItem(false);
    rescanCurrentItem();
}

// The model's modelInfoPath decides where the key lives for the current item, so callers pass the
// bare key.
void KeloRemoteContentEditorWindow::editTopOrModelInfo(const QString& key, const QVariant& value) {
    editor_.setValueAtPath(editor_.modelInfoPath(key), value);
    sendAndShow();
}

void KeloRemoteContentEditorWindow::actionProc(int tag) {
    // An edit taken ends the last refusal; a refused one says it again.
    showRefusal(QString());
    // A snapshot of the item. A case either changes this copy and hands it to setItem, or writes
    // through the editor by path; doing both would let the older copy overwrite the path edit.
    QVariantMap item = editor_.currentObject();
    const int domain = editor_.currentDomain();
    // A tag without a control, or whose control is not a HUDButton, reads as off. Any state other
    // than off counts as on.
    const auto state = [this](int t) {
        auto* b = qobject_cast<HUDButton*>(controls_.value(t));
        return b && b->state() != kCellOffState;
    };
    // Replaces the whole current item, then sends and shows it.
    const auto setItem = [this](const QVariantMap& changed) {
        editor_.setCurrentObject(changed);
        sendAndShow();
    };
    // The motions box; its keyed fields (119) tell themselves apart.
    if (tag >= 111 && tag <= 129 && tag != 119) {
        // Here the tag is enough to find the sender. Tag 119 is shared by several fields, so the
        // lookup could not tell which one changed, and it is kept out of this branch.
        motionAction(tag, controls_.value(tag));
        return;
    }
    switch (tag) {
        case 1: {
            const QString text = textField_->toPlainText();
            if (text.isEmpty()) return;
            QString error;
            const QVariant parsed = PropertyList::read(text.toUtf8(), &error);
            // A property list can also hold an array or a plain value at its top. That parses
            // without an error text, which is why a message is supplied below for an empty one.
            if (parsed.typeId() != QMetaType::QVariantMap) {
                // Nothing goes out; the operator sees why in the description
                // line until the item is shown again.
                if (error.isEmpty()) error = QStringLiteral("the text is not a dictionary");
                descriptionLine_->setText(QStringLiteral("Not sent: ") + error);
                OmLogNoFlood(kOmLogWarning, "content editor: not sent, %s\n", qPrintable(error));
                QApplication::beep();
                return;
            }
            editor_.setCurrentObject(parsed);
            editor_.setItemValid(true);
            // This must come before the description line is extended, since showing the item again
            // replaces that line's text.
            sendAndShow();
            // A datagram has no answer of its own: the line says it went, and where.
            if (editor_.kelo())
                descriptionLine_->setText(descriptionLine_->text() +
                                          QStringLiteral("  (sent to %1)")
                                              .arg(screenNameForKeloName(editor_.keloName())));
            else
                descriptionLine_->setText(QStringLiteral("Not sent: no server selected"));
            return;
        }
        case 5: {
            // isHidden reads the drawer's own flag, so the toggle is right even while the window
            // around it is not on screen; isVisible would be false then.
            const bool open = drawer_->isHidden();
            drawer_->setVisible(open);
            showDrawerButton_->setState(open ? kCellOnState : kCellOffState);
            return;
        }
        case 6:
            // The whole text is the name: a comma belongs to it.
            if (nameField_->text() == item.value("name").toString()) return;
            // An emptied field passes an invalid QVariant rather than an empty string, the same
            // value the clear commands below use.
            editor_.setValueAtPath(QStringLiteral("name"), nameField_->text().isEmpty()
                                                               ? QVariant()
                                                               : QVariant(nameField_->text()));
            sendAndShow();
            return;
        case 3:
        case 4:
            showMeshFields(tag);
            return;
        case 7:
            editor_.setRevertPoint(item);
            return;
        case 8:
            editor_.revert();
            return;
        case 26:
            editor_.setEditValue(state(26) ? QStringLiteral("1") : QStringLiteral("0"), 0,
                                 QStringLiteral("camera/ortho"), QStringLiteral("0"));
            sendAndShow();
            return;
        case 27:
            // The link is a setting of the editor and not a key written into the item here, so the
            // controls are refreshed without a send from this case.
            editor_.setXYLink(state(27));
            rescanCurrentItem();
            return;
        case 28: case 29: case 30: case 31: {
            // Domain 3, or an item that already has a camera of its own, uses the top-level key;
            // otherwise the camera lies where the model info does.
            const QString path = domain == 3 || item.contains("camera") ? QStringLiteral("camera")
                                                                       : editor_.modelInfoPath(QStringLiteral("camera"));
            if (tag == 30) {
                copiedCamera_ = editor_.valueAtPath(path).toMap();
                return;
            }
            // A new camera stands at 10 on the z axis and looks at the origin.
            const QVariantMap fresh{{"camera", "0,0,10"}, {"lookat", "0,0,0"}, {"fov", "25"}, {"up", "0"}, {"astig", "0"}};
            // Tag 28 passes an invalid value to clear the camera, 29 writes the fresh one and 31
            // pastes the copied one.
            editor_.setValueAtPath(path, tag == 28 ? QVariant() : QVariant(tag == 29 ? fresh : copiedCamera_));
            sendAndShow();
            return;
        }
        case 34: case 35: case 36: {
            // The order follows the tags: 35 - 34 = 1 picks "keystone".
            static const char* const keys[] = {"drawing", "keystone", "shutter"};
            editor_.setValueAtPath(QLatin1String(keys[tag - 34]),
                                   state(tag) ? QStringLiteral("1") : QStringLiteral("0"));
            sendAndShow();
            return;
        }
        case 37: case 38: {
            const QString key = tag == 37 ? QStringLiteral("key_model") : QStringLiteral("shut_model");
            // The cast is unchecked, so the controls registered under 37 and 38 must be
            // HUDTextFields.
            auto* field = static_cast<HUDTextField*>(controls_[tag]);
            const QString text = field->text().trimmed();
            // A typo keeps the model the output has (the alert says why), and
            // the same model again is no edit.
            const auto index = text.isEmpty() ? std::nullopt : editor_.validateMediaNumber(text);
            // An absent key gives an invalid QVariant, which equals the one an empty field stands
            // for: clearing a field that had no model is no edit, while clearing one that had a
            // model goes on to clear the key.
            const QVariant now = item.value(key);
            if ((!text.isEmpty() && !index) || (index ? QVariant(*index) : QVariant()) == now) {
                field->setText(now.toString());
                return;
            }
            editor_.setValueAtPath(key, index ? QVariant(*index) : QVariant());
            // Shows the number in the form the validation returned, which may differ from what was
            // typed.
            field->setText(index.value_or(QString()));
            sendAndShow();
            return;
        }
        case 39:
            editor_.setupMultihead();
            editor_.setItemValid(true);
            rescanCurrentItem();
            return;
        case 42: case 43: case 44: case 45: case 46: {
            // These commands work on the first output; without outputs there is nothing to change.
            QVariantList outputs = item.value("multihead").toList();
            if (outputs.isEmpty()) return;
            QVariantMap output = outputs.first().toMap();
            QVariantMap info = output.value("modelinfo").toMap();
            if (tag == 44) {
                copiedWarp_ = info.value("warp").toMap();
                return;
            }
            // The mode buttons stand without a warp too, choosing the next
            // one's mode: without a warp the editor has nothing to write.
            if (tag == 42 && info.value("warp").typeId() != QMetaType::QVariantMap) return;
            if (tag == 42) info.insert("warp", toMultiheadWarpEditor_->dictionary());
            // Tags 43 and 45 replace the output's whole modelinfo with a dictionary holding just
            // the warp, while 42 keeps the other keys in it.
            if (tag == 43) info = QVariantMap{{"warp", newWarp(*toMultiheadWarpEditor_)}};
            if (tag == 45) info = QVariantMap{{"warp", copiedWarp_}};
            if (tag == 46)
                output.remove("modelinfo");
            else
                output.insert("modelinfo", info);
            // The nested values are copies, so they are put back from the inside out: modelinfo
            // into the output, output into the list, list into the item.
            outputs[0] = output;
            item.insert("multihead", outputs);
            setItem(item);
            return;
        }
        case 47:
            item.remove("multihead");
            setItem(item);
            return;
        case 48: case 49: {
            // The client tells where the vignette panel works: 1 means "topo" of the first output,
            // 2 the item itself.
            const int client = toVignette_->client();
            const bool done = editPanelTarget(
                item, client, client == 1 ? QStringLiteral("topo") : QString(), [&](QVariantMap& d) {
                    // remove returns how many keys went, so clearing a vignette that is not there
                    // reports no change and nothing is sent.
                    if (tag == 49) return d.remove(QStringLiteral("vign")) > 0;
                    QVariantMap vign = VignetteControl::defaultDictionary();
                    // Read from the outer item even when the vignette goes into an output; if
                    // present it replaces the default scale.
                    if (item.contains("mix_size")) vign.insert("scale", item.value("mix_size"));
                    d.insert(QStringLiteral("vign"), vign);
                    return true;
                });
            if (done) setItem(item);
            return;
        }
        case 71:
            editor_.setValueAtPath(QStringLiteral("vertical"), state(71) ? QStringLiteral("1") : QStringLiteral("0"));
            sendAndShow();
            return;
        case 72:
            // The entry's position is stored as text, so the third entry gives "2". Reordering the
            // pop-up would change the meaning of stored items.
            editor_.setValueAtPath(QStringLiteral("origin"),
                                   QString::number(static_cast<HUDPopUpButton*>(controls_[72])->currentIndex()));
            sendAndShow();
            return;
        case 73:
            copiedTopography_ = item;
            return;
        case 74:
            // Pasting replaces the whole item; with nothing copied yet it does nothing.
            if (!copiedTopography_.isEmpty()) setItem(copiedTopography_);
            return;
        case 75:
            newItemChosen(2);
            return;
        case 83:
            if (editor_.valueAtPath(editor_.modelInfoPath(QStringLiteral("warp"))).typeId() !=
                QMetaType::QVariantMap)
                return;
            editTopOrModelInfo(QStringLiteral("warp"), toModelWarpEditor_->dictionary());
            return;
        case 84:
            editor_.setValueAtPath(QStringLiteral("mesh"), toModelMeshEditor_->dictionary());
            // Sent without a rescan, unlike the warp of tag 83: the mesh editor already holds what
            // was just written.
            editor_.sendItem(false);
            return;
        case 86: case 87: case 88: case 89: {
            const QString path = editor_.modelInfoPath(QStringLiteral("warp"));
            if (tag == 87) {
                // Shares its clipboard with tags 44 and 45, so a warp copied here can be pasted
                // into an output and the other way round.
                copiedWarp_ = editor_.valueAtPath(path).toMap();
                return;
            }
            if (tag == 89)
                editor_.setValueAtPath(path, QVariant());
            else
                editor_.setValueAtPath(path, tag == 86 ? newWarp(*toModelWarpEditor_) : copiedWarp_);
            sendAndShow();
            return;
        }
        case 92: case 93: {
            const bool texture = tag == 92;
            // Each panel knows its own client and path, so both are asked of the panel whose tag
            // came in.
            const int client = texture ? topoTex_->client() : toVignette_->client();
            const QString path = texture ? topoTex_->path() : toVignette_->path();
            const bool changed = editPanelTarget(item, client, path, [&](QVariantMap& d) {
                return texture ? topoTex_->updateDictionary(d) : toVignette_->updateDictionary(d);
            });
            if (changed) setItem(item);
            return;
        }
        case 94:
            copiedVignette_ = item;
            return;
        case 95:
            if (!copiedVignette_.isEmpty()) setItem(copiedVignette_);
            return;
        case 96:
            newItemChosen(3);
            return;
        case 99: case 100:
            editTopOrModelInfo(tag == 99 ? QStringLiteral("emissive") : QStringLiteral("fixed"),
                               state(tag) ? QStringLiteral("1") : QStringLiteral("0"));
            return;
        case 101:
            editor_.setNoDepth(state(101));
            sendAndShow();
            return;
        case 103:
            // A typo keeps the mask, and the same mask again is no edit: the
            // item is shown again and nothing is sent.
            if (editor_.setMask(static_cast<HUDTextField*>(controls_[103])->text()))
                sendAndShow();
            else
                rescanCurrentItem();
            return;
        case 104:
            editTopOrModelInfo(QStringLiteral("hide"),
                               QString::number(static_cast<HUDPopUpButton*>(controls_[104])->currentIndex()));
            return;
        case 105:
            newItemChosen(1);
            return;
        case 106:
            // In domain 0 the item itself is the model info; in the other domains it is the
            // dictionary under "modelinfo".
            copiedModelInfo_ = domain == 0 ? item : item.value("modelinfo").toMap();
            return;
        case 107: case 108:
            if (domain == 0) {
                // With the item itself being the model info, clearing leaves an empty dictionary
                // as the item rather than removing a key.
                setItem(tag == 107 ? copiedModelInfo_ : QVariantMap());
            } else {
                if (tag == 107) item.insert("modelinfo", copiedModelInfo_);
                else item.remove("modelinfo");
                setItem(item);
            }
            return;
        case 131: case 132: case 133: case 134: case 135: case 136: {
            // Static, so these two clipboards are shared by every editor window and last until the
            // program ends, unlike the copied dictionaries kept as members. This relies on the
            // main-thread rule of the class.
            static QVariantMap copiedGeometry, copiedTexture;
            const bool geometry = tag <= 133;
            const QStringList& keys = geometry ? kGeometryKeys : kTextureKeys;
            QVariantMap& clip = geometry ? copiedGeometry : copiedTexture;
            // 0 copies, 1 pastes, 2 clears, for both sets: tag 135 gives 135 - 134 = 1, a texture
            // paste.
            const int op = geometry ? tag - 131 : tag - 134;
            if (op == 0) {
                // Without this, keys from an earlier copy that the present item lacks would be
                // pasted along with the new ones.
                clip.clear();
                for (const QString& k : keys)
                    if (item.contains(k)) clip.insert(k, item.value(k));
                return;
            }
            for (const QString& k : keys) {
                // Clearing the geometry keeps the type, so the item stays the same shape.
                if (op == 2 && k == QLatin1String("type")) continue;
                // A paste also removes keys that the copied item did not have, so no value of the
                // old geometry or texture is left mixed with the new one.
                if (op == 1 && clip.contains(k))
                    item.insert(k, clip.value(k));
                else
                    item.remove(k);
            }
            setItem(item);
            return;
        }
        case 137:
            copiedVignette_ = item.value("vign").toMap();
            return;
        case 138:
            item.insert("vign", copiedVignette_);
            setItem(item);
            return;
        default:
            kelo::printf("actionProc %d\n", tag);
            return;
    }
}

void KeloRemoteContentEditorWindow::observeValue(int tag, double value) {
    showRefusal(QString());
    // Three fixed decimals, so 2.5 is written as "2.500".
    const QString text = QString::number(value, 'f', 3);
    if (tag >= 14 && tag <= 18 && tag != 16) {
        // x and y of the look-at and eye keep the X/Y link.
        const bool eye = tag >= 17;
        // The remainder gives the axis for both groups: 14 and 17 are x (0), 15 and 18 are y (1).
        // The z tags 16 and 19 go through jogTarget instead.
        editor_.moveCameraAxis(eye, (tag - 14) % 3, value);
        rescanCurrentItem();
        return;
    }
    if (tag == 20 || tag == 21) {
        // The orbit needs both angles, so both controls are read whichever moved, and `value` is
        // not used. Both must have been set up before either reports.
        editor_.setOrbit(joysticks_[20]->valueX(), joysticks_[21]->valueX());
        rescanCurrentItem();
        return;
    }
    const JogTarget target = jogTarget(tag);
    if (!target.path) {
        kelo::printf("KVO: %d %0.3f\n", tag, value);
        editor_.sendItem(false);
        return;
    }
    // Changes one element of the value: tag 57 at 2.5 writes "2.500" as element 1 of "position".
    editor_.setEditValue(text, target.index, QString::fromLatin1(target.path),
                         QString::fromLatin1(target.initial));
    editor_.sendItem(false);
    // The other table jogs leave the controls as they are after sending; the eye's z is the one
    // that has the item shown again.
    if (tag == 19) rescanCurrentItem();
}
