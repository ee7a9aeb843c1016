#pragma once

#include "foundation/NumberReader.h"

#include <QObject>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <optional>
#include <vector>

class KlMixCommands;
class KlMixPanelServices;
class MixRectangle;

// What a control of a mix list row writes into its mix, with the rounding,
// checks and messages of each field, the gear menu of a row, the delayed
// assignment of an output to a display, NDI or DeckLink device, and the
// fields of the global surface. Every edit is one undo step of the panel
// ("Change Output"); an edit the model refuses leaves the mix as it was and
// re-reads the list. Main thread only.
class KlMixFieldEditing {
public:
    enum class Field {
        Name, Orientation, Hide, OutputPopup, DecklinkPopup, MultiMixList, Mastering,
        OriginX, OriginY, Width, Height, Rotation, OffsetX, OffsetY
    };
    // The selected map item's copy of the mix's geometry.
    struct ItemGeometry {
        QRectF worldrect, parentWorldrect, worldBounds;
        QPointF offset;
    };
    // What the row shows afterwards.
    struct Outcome {
        bool undoStep = false;
        QString overlay;    // shown at the control, with OK
        QString fieldText;  // the control's new text; null: as typed
    };

    static const QString kBoundsText;
    static const QString kDeckLinkSizeText;
    // The scrollable extent of the maps: a mix placed beyond it could not
    // be reached again.
    static const QRectF kMapExtent;
    static constexpr int kAssignDelayMs = 200;
    static constexpr int kUidDelayMs = 500;

    KlMixFieldEditing(KlMixPanelServices& panel, KlMixCommands& commands)
        : panel_(panel), commands_(commands) {}

    // What a typed number field of a row may hold: a corner or an offset on
    // the map's extent, a size up to the largest surface, a rotation that is
    // clamped to one turn either way.
    static NumberReader reader(Field field);
    // The row field's text as its number; a rotation may keep its degree sign.
    static NumberReading readField(Field field, const QString& text);
    // What a refusal calls the row's field, as its labels read: the status
    // line is far from the row.
    static QString fieldName(Field field);
    // The global surface's width or height, in whole pixels: a size it
    // cannot be is refused, not stored as the nearest one it can.
    static NumberReader surfaceReader(bool width);

    // The field's number rounded to a tenth, halves up.
    static double roundToTenth(double value);
    // Where the X and Y fields measure from: the first world corner, whole
    // when it is off the world rectangle's origin.
    static QPointF referencePoint(MixRectangle& mix);
    // Comma-separated mix indexes: those that exist, each once, in order.
    // Nothing, with the reason in `why`, when a piece is no mix index.
    static std::optional<QStringList> multiMixList(const QString& text, QString* why = nullptr);
    // What a window scale's text is read with: per cent, a real number for
    // the surface window's, a whole one for the default.
    static NumberReader scaleReader(bool surface);
    // The surface window scale as a factor (1 to 100 per cent; below 1, or
    // an empty text, is 100), or the reason its text is no number.
    static NumberReading surfaceScale(const QString& text);
    // The default window scale (1 to 100; 0 or less, or an empty text, is
    // 50), or the reason its text is no whole number.
    static NumberReading defaultScale(const QString& text);

    // One row control's edit: `text` for the name and the multi-mix list,
    // `number` for number fields, the index or tag chosen for pop-ups and the
    // state for check boxes; `modeTitle` for the DeckLink mode pop-up with
    // the output pop-up's tag in `number`.
    Outcome edit(MixRectangle& mix, Field field, double number, const QString& text,
                 const ItemGeometry& item, const QString& modeTitle = {});

    // The output pop-up's follow-ups, run 0.2 s and 0.5 s after it changed.
    void delayedConfigureMix_screen_uid(int mixIndex, int screenIndex, const QString& uuid);
    void delayedUpdateMix_screen_uid(int mixIndex);
    // Gives a DeckLink output the pixel size of its format.
    static void setSizeForDecklinkFormat(MixRectangle& mix);
    // Display numbers the server reports now (from the pop-ups).
    void setScreenUidIndexSet(std::vector<int> indexes) { screenUidIndexSet_ = std::move(indexes); }

    // The gear menu of a row (Outputs tab only).
    struct GearItem {
        QString title;
        int tag = -1;  // -1: no action
        QString toolTip;
        bool checked = false;
        bool enabled = true;
        bool separator = false;
        std::vector<GearItem> submenu;
    };
    static std::vector<GearItem> gearMenu(const MixRectangle& mix, bool serverInWindow);
    void onMixGearMenu(int mixIndex, int tag);

    // The global surface controls.
    enum class SurfaceControl { Window, WindowScaleSurface, WindowScaleDefault, AutoResize, Other };
    void onSurfaceOption(SurfaceControl control, bool on, const QString& text);
    // A new width (or height) of the global surface.
    void onEditSurface(bool width, int value);

private:
    void closingStep(MixRectangle& mix, Outcome& outcome);
    bool geometry(MixRectangle& mix, Field field, double number, const ItemGeometry& item, Outcome& outcome);
    void outputPopup(MixRectangle& mix, int tag, Outcome& outcome);
    bool decklinkFormat(MixRectangle& mix, int outputTag, const QString& modeTitle);
    void scheduleUidUpdate(int mixIndex);

    KlMixPanelServices& panel_;
    KlMixCommands& commands_;
    std::vector<int> screenUidIndexSet_;
    // Mixes whose missing device the next follow-up does not report.
    int sUserWantsToIgnoreMixWarning = 0;
    int sUserWantsToIgnoreMixWarning2 = 0;
    QObject context_;  // ends the delayed steps with the editor
};
