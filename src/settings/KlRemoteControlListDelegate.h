#pragma once

#include <QString>

// What the preference list's window layer is told; the model itself shows
// nothing. Every method has an empty default.
class KlRemoteControlListDelegate {
public:
    virtual ~KlRemoteControlListDelegate() = default;
    // A refused or adjusted value: the text goes in an overlay with an OK
    // button next to the preference's value.
    virtual void showWarning(const QString& key, const QString& text) {
        (void)key;
        (void)text;
    }
    // A value was stored and sent without a word: what was said about an
    // earlier one no longer stands.
    virtual void valueTaken(const QString& key) { (void)key; }
    // The preference is selected (again): its editor shows the entry afresh.
    virtual void prefSelected(const QString& key, bool allowScroll) {
        (void)key;
        (void)allowScroll;
    }
    // The selection is about to leave its row (another row, or another
    // server's dictionary): what the row's editor holds unsent is taken now.
    virtual void selectionWillChange() {}
    // The value was replaced from outside its editor (by its default): the
    // editor shows the new one at once, whatever was typed there.
    virtual void valueReplaced(const QString& key) { (void)key; }
    // The value was stored: the row's own field shows it as stored, which
    // is not always as typed.
    virtual void valueStored(const QString& key) { (void)key; }
    // The editor's fields were loaded from the selected entry.
    virtual void editValuesLoaded() {}
    // The dictionary or its order changed: lay the rows out again.
    virtual void dictionaryChanged() {}
    virtual void hideInRowEditors() {}
    virtual void setNeedsDisplay() {}
    // The commit button blinks while an item edit is uncommitted.
    virtual void commitButtonFlash(bool green) { (void)green; }
    virtual void windowTitleChanged(const QString& title) { (void)title; }
    virtual void compareMenuChanged() {}
    // The panel's help text under the list (the copy arrows' hint).
    virtual void showHelpText(const QString& text) { (void)text; }
    // Show or hide the comparison side.
    virtual void comparingChanged(bool comparing) { (void)comparing; }
};
