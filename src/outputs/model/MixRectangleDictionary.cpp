// The "mixes" dictionary: writer, reader, checks, the update pass, the merge
// of a server's copy, saving, and adding, pasting and deleting rectangles.

#include "foundation/KeloPrintfLog.h"
#include "foundation/OmLog.h"
#include "foundation/OmxProcess.h"
#include "outputs/model/KlOutputsNotifications.h"
#include "outputs/model/MixRectangle.h"
#include "platform/MainThread.h"
#include "platform/NotificationCenter.h"
#include "platform/PropertyList.h"

#include <QFile>

#include <charconv>
#include <cmath>
#include <limits>
#include <optional>

namespace {

// Positions and sizes beyond this are no layout of any server's surface
// (16384 at most); they would only overflow the integer conversions.
constexpr double kMaxCoordinate = 1e7;
// Written only in entry 000, and read back from there by compatibilityCheck and
// _privateConfigMixKey.
const QString kVersionKey = QStringLiteral("kKlMixVersion");
// Shared by the writer, the reader and the merge, which must agree on the spelling: the merge
// treats a change of this one field apart from all others.
const QString kGenlockLock = QStringLiteral("bmd_genlock_lock_to_master");

// A turn and a turn back leave a residue of the rounding below a tenth; the
// server is given 0.0 for it, not "-0.0".
double tenthsWithoutSign(double v) {
    // For example -0.04 * 10 rounds to -0, which equals 0, so 0.0 comes back; -0.06 * 10 rounds to
    // -1, so -0.06 is kept and prints as "-0.1".
    return std::round(v * 10) == 0 ? 0.0 : v;
}

// The index of a key the writer could have written ("000" to "999").
std::optional<int> indexOfKey(const QString& key) {
    // Exactly three digits are asked for, so "42" is refused and "042" gives 42. Two spellings of
    // one index could otherwise stand in the same dictionary.
    if (key.size() != 3) return std::nullopt;
    int index = 0;
    for (QChar c : key) {
        // Compared with the ASCII digits by hand, because digits of other scripts would break the
        // subtraction below.
        if (c < '0' || c > '9') return std::nullopt;
        index = index * 10 + (c.unicode() - '0');
    }
    return index;
}

// A number as the dictionary holds it: a property-list number or its text.
std::optional<double> numberOf(const QVariant& v) {
    // Types not listed, including the invalid variant of a missing key, give nothing, so callers
    // can tell "no number" from 0.
    switch (v.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::ULongLong:
        case QMetaType::UInt:
        case QMetaType::Double:
        case QMetaType::Bool:
            return v.toDouble();
        case QMetaType::QString: {
            bool ok = false;
            const double d = v.toString().trimmed().toDouble(&ok);
            if (ok) return d;
            return std::nullopt;
        }
        default:
            return std::nullopt;
    }
}

// Numbers separated by commas, blanks or braces, as in "x,y,w,h" or
// "{{x, y}, {w, h}}"; nothing when anything else is in the text.
std::optional<std::vector<double>> numbersIn(const QString& text) {
    std::vector<double> out;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const QChar c = text[i];
        // Runs of separators are skipped one by one, so "{{0, 0}, {1920, 1080}}" and
        // "0,0,1920,1080" give the same four numbers. Text of separators alone gives an empty
        // list, not a failure; the callers catch that by checking the count.
        if (c == ',' || c == '{' || c == '}' || c.isSpace()) {
            ++i;
            continue;
        }
        qsizetype end = i;
        // The token reaches to the next separator or the end of the text. At least one character
        // is taken, since the test above has ruled out a separator at i, so the loop always
        // advances.
        while (end < n && text[end] != ',' && text[end] != '{' && text[end] != '}' &&
               !text[end].isSpace())
            ++end;
        bool ok = false;
        const double d = QStringView(text).mid(i, end - i).toDouble(&ok);
        if (!ok) return std::nullopt;
        out.push_back(d);
        i = end;
    }
    return out;
}

// The finite test refuses NaN and infinity, the limit refuses huge values; the limit itself is
// still accepted.
bool finiteCoordinate(double v) {
    return std::isfinite(v) && std::fabs(v) <= kMaxCoordinate;
}

// A missing value is a valid empty rectangle, while text that is present but malformed gives
// nothing. entryFault relies on that difference to let an entry leave the field out.
std::optional<QRectF> rectOf(const QVariant& v) {
    if (!v.isValid()) return QRectF();
    const auto n = numbersIn(v.toString());
    if (!n || n->size() != 4) return std::nullopt;
    for (double d : *n)
        if (!finiteCoordinate(d)) return std::nullopt;
    // The position may be negative, the size may not. A size of 0 passes and makes an empty
    // rectangle.
    if ((*n)[2] < 0 || (*n)[3] < 0) return std::nullopt;
    return QRectF((*n)[0], (*n)[1], (*n)[2], (*n)[3]);
}

// Follows rectOf: missing means the point 0,0, and anything but two finite numbers within the
// limit is a fault.
std::optional<QPointF> pointOf(const QVariant& v) {
    if (!v.isValid()) return QPointF();
    const auto n = numbersIn(v.toString());
    if (!n || n->size() != 2 || !finiteCoordinate((*n)[0]) || !finiteCoordinate((*n)[1]))
        return std::nullopt;
    return QPointF((*n)[0], (*n)[1]);
}

// Expects three whole numbers of 0 to 255, as dictionaryEntry writes them. Missing gives an
// invalid QColor, which is no fault.
std::optional<QColor> colourOf(const QVariant& v) {
    if (!v.isValid()) return QColor();
    const QStringList parts = v.toString().split(',');
    if (parts.size() != 3) return std::nullopt;
    float c[3];
    for (int i = 0; i < 3; ++i) {
        bool ok = false;
        const int value = parts[i].trimmed().toInt(&ok);
        if (!ok) return std::nullopt;
        c[i] = float(value) / 255.0f;
    }
    // Values out of range are clamped, not refused: "300,128,-5" becomes 1.0, about 0.502 and 0.0.
    // The alpha is fixed at 1, as the text has no fourth part.
    return QColor::fromRgbF(std::clamp(c[0], 0.0f, 1.0f), std::clamp(c[1], 0.0f, 1.0f),
                            std::clamp(c[2], 0.0f, 1.0f), 1.0f);
}

// The boolean value of a text: true for "Y", "y", "T", "t" or a non-zero
// digit after optional blanks, signs and zeros.
bool boolOf(const QVariant& v) {
    if (v.typeId() == QMetaType::Bool) return v.toBool();
    // Real numbers are true when non-zero. A missing key arrives here as an invalid variant, for
    // which numberOf gives nothing, so it counts as false.
    if (v.typeId() != QMetaType::QString) return numberOf(v).value_or(0) != 0;
    const QString s = v.toString();
    for (QChar c : s) {
        if (c.isSpace() || c == '+' || c == '-' || c == '0') continue;
        // The first character that is not skipped decides alone: "007" is true through its 7, "no"
        // is false.
        return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
    }
    return false;
}

// Missing and unreadable both become 0. That matches the writer, which leaves out zeros, and
// entryFault has already refused unreadable numbers when a dictionary was validated.
double num(const QVariantMap& e, const QString& key) {
    const auto it = e.constFind(key);
    return it == e.constEnd() ? 0.0 : numberOf(*it).value_or(0.0);
}

// A plain cast of a double outside the range of int would be undefined behaviour in C++, so the
// value goes through clampToInt.
int intOf(const QVariantMap& e, const QString& key) {
    return clampToInt(num(e, key));
}

// Reads the ids from their text and not through numberOf, because a double holds whole numbers
// exactly only up to 2^53 and the low digits of a 64-bit id would be lost.
uint64_t u64Of(const QVariantMap& e, const QString& key, bool isSigned) {
    const auto it = e.constFind(key);
    if (it == e.constEnd()) return 0;
    bool ok = false;
    const QString text = it->toString().trimmed();
    if (isSigned) {
        const qint64 v = text.toLongLong(&ok);
        // A negative id keeps its bit pattern: "-1" becomes 2^64 - 1, and the writer's cast back
        // to qint64 prints "-1" again.
        return ok ? uint64_t(v) : 0;
    }
    const quint64 v = text.toULongLong(&ok);
    return ok ? v : 0;
}

QString shortest(float v) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, v);
    return QString::fromLatin1(buffer, result.ptr - buffer);
}

// Fields that entryFault requires to be finite numbers when present. A numeric field added to
// readEntry must be listed here too, or bad text in it would silently be read as 0.
const QStringList& numericKeys() {
    static const QStringList keys{
        "unique_ui_color_id", "screen_index", "parent",        "fit_mode",           "master_mix",
        "master_num",         "mix_rotation", "screen_rotation", "screen_wscale",    "tex_source",
        "screen_orientation", "bmd_sync_group", "screen_surface_scale", "screen_type",
        "screen_group",       kVersionKey};
    return keys;
}

// Those of the numeric keys that readEntry casts to float; they get a range test on top of the
// finite one.
const QStringList& floatKeys() {
    static const QStringList keys{"mix_rotation", "screen_rotation", "screen_wscale",
                                  "screen_surface_scale"};
    return keys;
}

// The value is cut to 40 characters, so that a huge bad field cannot flood the log.
QString badField(const QString& key, const QVariant& value) {
    return QString("bad \"%1\": '%2'").arg(key, value.toString().left(40));
}

// Why an entry cannot be read, or null.
QString entryFault(const QVariantMap& e) {
    // The first fault found is reported and ends the check. Missing fields pass, as the readers
    // supply defaults for them.
    if (!rectOf(e.value("rect"))) return badField("rect", e.value("rect"));
    for (const char* key : {"org_offset", "mix_offset"})
        if (!pointOf(e.value(key))) return badField(key, e.value(key));
    if (!colourOf(e.value("custom_color"))) return badField("custom_color", e.value("custom_color"));
    for (const QString& key : numericKeys()) {
        const auto it = e.constFind(key);
        if (it == e.constEnd()) continue;
        const std::optional<double> v = numberOf(*it);
        if (!v || !std::isfinite(*v)) return badField(key, *it);
        // These are kept as floats: a double past a float's range would turn
        // into infinity there.
        if (floatKeys().contains(key) && std::fabs(*v) > std::numeric_limits<float>::max())
            return badField(key, *it);
    }
    // Tested with the same parsers that u64Of uses, signed for screen_uid and unsigned for
    // decklink_uid, since u64Of itself would turn a failure into 0 without a word.
    for (const char* key : {"screen_uid", "decklink_uid"}) {
        const auto it = e.constFind(key);
        if (it == e.constEnd()) continue;
        bool ok = false;
        const QString text = it->toString().trimmed();
        // The first letter tells the two keys apart; a third key in this list would need a test of
        // its own.
        if (key[0] == 's')
            text.toLongLong(&ok);
        else
            text.toULongLong(&ok);
        if (!ok) return badField(key, *it);
    }
    for (const char* key : {"projection", "topo", "matrix_controls"}) {
        const auto it = e.constFind(key);
        if (it != e.constEnd() && it->typeId() != QMetaType::QVariantMap)
            return QString("\"%1\" is no dictionary").arg(key);
    }
    const auto multi = e.constFind("multi_mix");
    if (multi != e.constEnd()) {
        if (multi->typeId() != QMetaType::QVariantList)
            return QStringLiteral("\"multi_mix\" is no array");
        // readEntry flattens each element with toString, which yields no usable text for a nested
        // dictionary or array.
        for (const QVariant& v : multi->toList())
            if (v.typeId() == QMetaType::QVariantMap || v.typeId() == QMetaType::QVariantList)
                return QStringLiteral("bad \"multi_mix\" entry");
    }
    return {};
}

}  // namespace

// --- Writer --------------------------------------------------------------------------------

QVariantMap MixRectangle::rebuildDict() {
    // The table is written on every poll of the server (to compare) and after
    // every edit: the whole of it only when something changed, and then
    // only the entries of the rectangles that changed.
    if (sDictCacheRevision == sRevision) return sDictCache;
    // Everything below runs only when sRevision has moved on. A change that does not raise it
    // would go unnoticed, and the old dictionary would be returned.
    QVariantMap dict;
    for (const auto& [index, m] : sTable) {
        // The hint at the end makes the insert cheap while keys arrive in ascending order; with a
        // wrong hint QMap still inserts correctly, only slower.
        dict.insert(dict.cend(), m->key_, m->dictionaryEntry());
        m->needsSave_ = false;
    }
    // QMap shares its data on copying, so the cache and the returned copy are one block until
    // either is changed. The merge uses this to recognise an unchanged table by pointer.
    sDictCache = dict;
    sDictCacheRevision = sRevision;
    return dict;
}

// Builds the property-list text of the whole table by joining the text each rectangle caches for
// itself, so after one edit only the changed entries are formatted again.
QByteArray MixRectangle::oldStyleText() {
    static QByteArray cached;
    static uint64_t cachedRevision = 0;
    // The empty test covers the first call, when sRevision may equal the initial 0 although
    // nothing was built. Once built, the text is never empty: a table without rectangles gives
    // "{\n}\n".
    if (cachedRevision == sRevision && !cached.isEmpty()) return cached;
    // The returned dictionary is not needed; the call brings the entry caches up to date and
    // clears needsSave_ when the table has changed.
    rebuildDict();
    QByteArray text = "{\n";
    for (const auto& [index, m] : sTable) text += m->entryText();
    text += "}\n";
    cached = text;
    cachedRevision = sRevision;
    return text;
}

// The text has its own revision stamp beside that of dictionaryEntry, because the entry is often
// needed without the text. The returned reference stays valid only until the next rebuild of this
// rectangle's text.
const QByteArray& MixRectangle::entryText() {
    if (textCacheRevision_ == entryRevision_) return textCache_;
    // The writer's own text of the key and of the entry, the entry's lines
    // indented one level as the writer nests them.
    QByteArray key = PropertyList::write(key_, PropertyList::Format::OpenStep);
    // The last character is dropped from key and value alike, so that " = " and ";" can follow on
    // the same line.
    key.chop(1);
    QByteArray value = PropertyList::write(dictionaryEntry(), PropertyList::Format::OpenStep);
    value.chop(1);
    value.replace('\n', "\n\t");
    textCache_ = '\t' + key + " = " + value + ";\n";
    textCacheRevision_ = entryRevision_;
    return textCache_;
}

// Turns the fields into the dictionary form that readEntry reads. Scalars are written as text, and
// most zeros and unset flags are left out, because the reader takes a missing key as 0 or false.
// The result is compared with a server's copy value by value, so a change in a number's format
// makes equal tables look different.
const QVariantMap& MixRectangle::dictionaryEntry() {
    if (entryCacheRevision_ == entryRevision_) return entryCache_;
    static const QString kRect = QStringLiteral("rect"), kName = QStringLiteral("name"),
                         kColorId = QStringLiteral("unique_ui_color_id"),
                         kColor = QStringLiteral("custom_color"),
                         kColorEnable = QStringLiteral("custom_color_enable"),
                         kFitMode = QStringLiteral("fit_mode"), kUid = QStringLiteral("screen_uid"),
                         kUuid = QStringLiteral("screen_uuid"),
                         kOrgOffset = QStringLiteral("org_offset"),
                         kMixOffset = QStringLiteral("mix_offset"),
                         kProjection = QStringLiteral("projection"),
                         kMatrix = QStringLiteral("matrix_controls"), kTopo = QStringLiteral("topo"),
                         kMultiMix = QStringLiteral("multi_mix"),
                         kDecklinkUid = QStringLiteral("decklink_uid"),
                         kDecklinkFormat = QStringLiteral("decklink_format"), kOne = QStringLiteral("1");
    QVariantMap e;
    const QRectF r = rect_;
    // Rounded to whole units: a width of 1919.6 is written as 1920, and the fraction is gone once
    // the entry is read back.
    e.insert(kRect, cFormat("%0.0f,%0.0f,%0.0f,%0.0f", r.x(), r.y(), r.width(), r.height()));
    e.insert(kName, name());
    // The surface, index 0, has no colour fields; it carries the version of the format instead.
    if (mixIndex_ != 0) {
        e.insert(kColorId, QString::number(unique_ui_color_id_));
        const QColor c = customColor();
        // A small lift keeps n/255 read back from turning into n - 1.
        const auto channel = [](double v) { return int(v * 255.0 + 1e-4); };
        e.insert(kColor, cFormat("%i,%i,%i", channel(c.redF()), channel(c.greenF()),
                                 channel(c.blueF())));
        if (customColorEnable_) e.insert(kColorEnable, kOne);
    } else {
        e.insert(kVersionKey, QString::number(kKlMixVersion));
    }
    const auto setInt = [&e](const QString& key, qint64 v) {
        if (v != 0) e.insert(key, QString::number(v));
    };
    const auto setFlag = [&e](const QString& key, bool on) {
        if (on) e.insert(key, kOne);
    };
    const auto setFloat = [&e](const QString& key, float v) {
        // Uses the shortest text of the float, so that a value read back and written again keeps
        // the same characters.
        if (v != 0) e.insert(key, shortest(v));
    };
    static const QString kScreenIndex = QStringLiteral("screen_index"),
                         kParent = QStringLiteral("parent"), kShowHud = QStringLiteral("show_hud"),
                         kMasterMix = QStringLiteral("master_mix"),
                         kMasterNum = QStringLiteral("master_num"),
                         kRotation = QStringLiteral("mix_rotation"),
                         kScreenRotation = QStringLiteral("screen_rotation"),
                         kWscale = QStringLiteral("screen_wscale"),
                         kIsOutput = QStringLiteral("is_output"),
                         kTexSource = QStringLiteral("tex_source"),
                         kOffScreen = QStringLiteral("off_screen"),
                         kSync = QStringLiteral("sync_screen"),
                         kOrientation = QStringLiteral("screen_orientation"),
                         kHide = QStringLiteral("mix_hide"),
                         kGenlockMaster = QStringLiteral("bmd_genlock_master"),
                         kSyncGroup = QStringLiteral("bmd_sync_group"),
                         kUpdateFs = QStringLiteral("screen_update_fs"),
                         kHideFs = QStringLiteral("hide_in_fullscreen"),
                         kSurfaceScale = QStringLiteral("screen_surface_scale"),
                         kType = QStringLiteral("screen_type"),
                         kGroup = QStringLiteral("screen_group"),
                         kPlayer = QStringLiteral("player_window");
    setInt(kScreenIndex, screen_index_);
    setInt(kParent, parent_);
    e.insert(kFitMode, QString::number(fitMode_));
    // Written as a signed number, the counterpart of the signed read in u64Of; decklink_uid
    // further down is unsigned on both sides.
    if (screen_uid_ != 0) e.insert(kUid, QString::number(qint64(screen_uid_)));
    e.insert(kUuid, screen_uuid());
    if (orgOffset_.x() != 0 || orgOffset_.y() != 0)
        e.insert(kOrgOffset, cFormat("%0.0f,%0.0f", orgOffset_.x(), orgOffset_.y()));
    if (mix_offset_.x() != 0 || mix_offset_.y() != 0)
        e.insert(kMixOffset, cFormat("%0.1f,%0.1f", tenthsWithoutSign(mix_offset_.x()),
                                     tenthsWithoutSign(mix_offset_.y())));
    // The flag and not the content decides, so a dictionary that was present but empty is written
    // again as an empty one. The same holds for matrix_controls and topo.
    if (hasProjection_) e.insert(kProjection, projection_);
    if (hasMatrix_) e.insert(kMatrix, matrixControls_);
    setFlag(kShowHud, showHUD_);
    if (hasTopo_) e.insert(kTopo, topo_);
    setInt(kMasterMix, master_mix_);
    setInt(kMasterNum, master_num_);
    // Converted to a QVariantList, the type entryFault demands and the property-list reader's
    // arrays must have; a string list would be refused by validateMixes.
    if (multiMix_) e.insert(kMultiMix, QVariant(multi_mix_).toList());
    setFloat(kRotation, mix_rotation_);
    setFloat(kScreenRotation, screen_rotation_);
    setFloat(kWscale, screen_wscale_);
    setFlag(kIsOutput, isOutput_);
    setInt(kTexSource, tex_source_);
    setFlag(kOffScreen, off_screen_);
    setFlag(kSync, sync_screen_);
    setInt(kOrientation, screen_orientation_);
    setFlag(kHide, mix_hide_);
    setFlag(kGenlockMaster, bmd_genlock_master_);
    setFlag(kGenlockLock, bmd_genlock_lock_to_master_);
    setInt(kSyncGroup, bmd_sync_group_);
    setFlag(kUpdateFs, screen_update_fs_);
    setFlag(kHideFs, hide_in_fullscreen_);
    setFloat(kSurfaceScale, screen_surface_scale_);
    setInt(kType, screen_type_);
    if (decklink_uid_ != 0) e.insert(kDecklinkUid, QString::number(decklink_uid_));
    if (decklink_format_ != 0) e.insert(kDecklinkFormat, fourCCfromInt(decklink_format_));
    setInt(kGroup, screen_group_);
    setFlag(kPlayer, player_window_);
    entryCache_ = e;
    // Stamped after the entry is complete. Every setter that alters a written field has to raise
    // entryRevision_, or this stale entry would be served.
    entryCacheRevision_ = entryRevision_;
    return entryCache_;
}

// --- Reader ----------------------------------------------------------------------------------

bool MixRectangle::validateMixes(const QVariant& value, QVariantMap* out, QString* why) {
    // Both out and why may be null. On a failure only why is written; out is filled solely when
    // every entry has passed.
    const auto fail = [why](const QString& text) {
        if (why) *why = text;
        return false;
    };
    QVariantMap dict;
    if (value.typeId() == QMetaType::QVariantMap) {
        dict = value.toMap();
    } else if (value.typeId() == QMetaType::QString || value.typeId() == QMetaType::QByteArray) {
        // Text is parsed first and then checked exactly like a ready dictionary, so files and
        // server values obey the same rules.
        QString error;
        const QByteArray text =
            value.typeId() == QMetaType::QString ? value.toString().toUtf8() : value.toByteArray();
        const QVariant read = PropertyList::read(text, &error);
        if (!read.isValid()) return fail("not a property list (" + error + ")");
        if (read.typeId() != QMetaType::QVariantMap) return fail("not a dictionary");
        dict = read.toMap();
    } else {
        return fail("not a dictionary");
    }
    // One bad entry refuses the whole dictionary, so a caller never has to apply half of it. An
    // empty dictionary passes.
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        if (!indexOfKey(it.key()))
            return fail(QString("key '%1' is no mix number from 000 to 999").arg(it.key().left(32)));
        if (it->typeId() != QMetaType::QVariantMap)
            return fail(QString("entry %1 is no dictionary").arg(it.key()));
        const QString fault = entryFault(it->toMap());
        // The test is for null, not for empty: entryFault returns a default QString when it finds
        // nothing wrong.
        if (!fault.isNull()) return fail(QString("entry %1: %2").arg(it.key(), fault));
    }
    if (out) *out = dict;
    return true;
}

bool MixRectangle::compatibilityCheck(const QVariantMap& dict) {
    // A missing entry 000 or a missing version key reads as 0 and is accepted; only a version that
    // is present and different is refused.
    const int version = intOf(dict.value("000").toMap(), kVersionKey);
    if (version == 0 || version == kKlMixVersion) return true;
    OmLogNoFlood(kOmLogError, "[Mixes] ERROR: incompatible Kelo App mixes version %d\n", version);
    return false;
}

// Applies one entry to the table. An existing rectangle is reused and overwritten, so pointers to
// it stay valid; otherwise a new one is stored. Unknown or malformed keys are ignored silently, so
// the callers validate first.
void MixRectangle::_privateConfigMixKey(const QString& key, const QVariantMap& dict) {
    const auto entry = dict.constFind(key);
    const std::optional<int> index = indexOfKey(key);
    if (entry == dict.constEnd() || entry->typeId() != QMetaType::QVariantMap || !index) return;
    const QVariantMap e = entry->toMap();
    const QRectF rect = rectOf(e.value("rect")).value_or(QRectF());
    int parent = intOf(e, "parent");
    // Brought into 0 to 999 before the cast to unsigned below, which would turn -1 into a huge
    // index.
    if (parent >= 1000 || parent < 0) parent = 0;
    // Entry 000 also sets the shared world rectangle, which updateConfiguration later reads to
    // decide whether a default surface is needed.
    if (*index == 0) {
        gWorldRect = rect;
        guiAutoresizeSurface = false;
        sKlMixVersion = intOf(e, kVersionKey);
    }
    MixRectangle* m = mixRectangleAtIndex(*index);
    if (!m) m = storeInTable(*index, std::make_unique<MixRectangle>());
    m->setMixIndex(*index);
    m->setRect(rect);
    m->setParent(unsigned(parent));
    m->readEntry(e);
}

// Takes ownership and returns a plain pointer that lives as long as the slot does. Raising
// sRevision here makes rebuildDict and oldStyleText notice the new rectangle.
MixRectangle* MixRectangle::storeInTable(int index, std::unique_ptr<MixRectangle> mix) {
    auto& slot = sTable[index];
    // Must run while the old rectangle still exists; the assignment below destroys it.
    if (slot) removeFromFamilies(slot.get());
    slot = std::move(mix);
    ++sRevision;
    return slot.get();
}

// Sets each field whether or not the entry has it, so a missing key resets the field to its
// default and does not leave the former value. An entry therefore replaces the state; it is not
// laid over it.
void MixRectangle::readEntry(const QVariantMap& e) {
    const auto has = [&e](const char* key) { return e.contains(QLatin1String(key)); };
    const auto text = [&e](const char* key) {
        const auto it = e.constFind(QLatin1String(key));
        return it == e.constEnd() ? QString() : it->toString();
    };
    setName(has("name") ? text("name") : QString());
    setFitMode(intOf(e, "fit_mode"));
    setScreen_index(intOf(e, "screen_index"));
    setScreen_uid(u64Of(e, "screen_uid", true));
    setScreen_uuid(has("screen_uuid") ? text("screen_uuid") : QString());
    setOrgOffset(pointOf(e.value("org_offset")).value_or(QPointF()));
    // toMap gives an empty map for a missing key, so presence is passed along separately for the
    // writer to reproduce.
    setProjection(e.value("projection").toMap(), has("projection"));
    setMatrixControls(e.value("matrix_controls").toMap(), has("matrix_controls"));
    setTopo(e.value("topo").toMap(), has("topo"));
    setShowHUD(boolOf(e.value("show_hud")));
    setUnique_ui_color_id(intOf(e, "unique_ui_color_id"));
    setCustomColor(colourOf(e.value("custom_color")).value_or(QColor()));
    setCustomColorEnable(boolOf(e.value("custom_color_enable")));
    needsSave_ = false;
    // Not part of the entry, so it is reset by hand; a reused rectangle would otherwise keep its
    // former transform.
    tex_transform_ = m3_identity;
    setMix_rotation(float(num(e, "mix_rotation")));
    setScreen_rotation(float(num(e, "screen_rotation")));
    setScreen_wscale(float(num(e, "screen_wscale")));
    setIsOutput(boolOf(e.value("is_output")));
    setMix_offset(pointOf(e.value("mix_offset")).value_or(QPointF()));
    // Negative numbers become 0 before the cast to unsigned; master_num and master_mix are treated
    // the same way below.
    setTex_source(unsigned(std::max(0, intOf(e, "tex_source"))));
    setOff_screen(boolOf(e.value("off_screen")));
    setSync_screen(boolOf(e.value("sync_screen")));
    setScreen_orientation(intOf(e, "screen_orientation"));
    setMix_hide(boolOf(e.value("mix_hide")));
    setBmd_genlock_master(boolOf(e.value("bmd_genlock_master")));
    setBmd_genlock_lock_to_master(boolOf(e.value(kGenlockLock)));
    setBmd_sync_group(intOf(e, "bmd_sync_group"));
    setScreen_type(intOf(e, "screen_type"));
    setScreen_surface_scale(float(num(e, "screen_surface_scale")));
    setScreen_update_fs(boolOf(e.value("screen_update_fs")));
    setHide_in_fullscreen(boolOf(e.value("hide_in_fullscreen")));
    setDecklink_uid(u64Of(e, "decklink_uid", false));
    setDecklink_format(has("decklink_format") ? intFromFourCC(text("decklink_format")) : 0);
    QStringList multi;
    for (const QVariant& v : e.value("multi_mix").toList()) multi << v.toString();
    setMulti_mix(multi);
    // The flag is derived from the list, so an empty array counts as no multi-mix at all.
    setMultiMix(!multi.isEmpty());
    setMaster_num(unsigned(std::max(0, intOf(e, "master_num"))));
    setMaster_mix(unsigned(std::max(0, intOf(e, "master_mix"))));
    setScreen_group(intOf(e, "screen_group"));
    setPlayer_window(boolOf(e.value("player_window")));
    // A positive screen index makes the rectangle an output even if is_output is missing. This has
    // to follow the reading of both fields, or the value of is_output would overwrite it.
    if (screen_index_ > 0) setIsOutput(true);
    setScreen_errors(0);
}

// Makes the table match the dictionary: entries are updated or created, and rectangles without an
// entry are deleted. Both checks come before the first change, so a refused dictionary leaves the
// table as it was.
bool MixRectangle::configureWithDictionary(const QVariantMap& dict) {
    QString why;
    if (!validateMixes(dict, nullptr, &why)) {
        OmLogNoFlood(kOmLogError, "[Mixes] ERROR: mixes refused: %s\n", qPrintable(why));
        return false;
    }
    if (!compatibilityCheck(dict)) return false;
    sUpdateInProgress = true;
    // Starts with the indexes now in the table and loses each one the dictionary names. With 0, 1
    // and 5 in the table and keys "000" and "001", 5 remains and is deleted. It is a copy because
    // deleting while walking sTable would invalidate the iteration.
    std::vector<int> left;
    for (const auto& [index, m] : sTable) left.push_back(index);
    for (auto it = dict.constBegin(); it != dict.constEnd(); ++it) {
        std::erase(left, indexOfKey(it.key()).value_or(-1));
        _privateConfigMixKey(it.key(), dict);
    }
    for (int index : left)
        if (index > 0) _privateDeleteMix(index);
    // Runs once, after all entries are in and all deletions done, so that parents and multi-mix
    // parts are looked up in the finished table.
    updateConfiguration();
    sUpdateInProgress = false;
    return true;
}

bool MixRectangle::configureWithFileAtPath(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        OmLogNoFlood(kOmLogError, "[Mixes] ERROR: cannot read %s: %s\n", qPrintable(path),
                     qPrintable(file.errorString()));
        return false;
    }
    QVariantMap dict;
    QString why;
    // Parses and checks here so that the log can name the file; the parsed dictionary then goes
    // through the same entry point as any other.
    if (!validateMixes(file.readAll(), &dict, &why)) {
        OmLogNoFlood(kOmLogError, "[Mixes] ERROR: %s refused: %s\n", qPrintable(path),
                     qPrintable(why));
        return false;
    }
    return configureWithDictionary(dict);
}

// --- The update pass ----------------------------------------------------------------------------

int MixRectangle::updateConfiguration() {
    sUpdateInProgress = true;
    // First the links are renewed, then the geometry is calculated. Indexes in multi_mix_ that
    // have no rectangle are skipped, and the pointers are looked up afresh because the table may
    // have changed since the last pass.
    for (const auto& [index, m] : sTable) {
        m->findChildren();
        if (!m->multi_mix_.isEmpty()) {
            m->multiMixes_.clear();
            for (const QString& entry : m->multi_mix_)
                if (MixRectangle* part = mixRectangleAtIndex(entry.toInt()))
                    m->multiMixes_.push_back(part);
            m->setMultiMix(true);
        }
    }
    QRectF bounds;
    bool madeSurface = false;
    // Everything is recalculated twice, and only the bounds of the second round are used. If a
    // default surface has to be made, the counter goes back and two more rounds follow, so there
    // are at most four.
    for (int pass = 0;; ++pass) {
        bounds = QRectF();
        for (const auto& [index, m] : sTable) {
            m->recalculate();
            // Off-screen rectangles and multi-mixes do not enlarge the bounds, so they neither
            // widen a default surface nor cause the message below.
            if (!m->off_screen_ && !m->multiMix_) bounds = nsUnionRect(bounds, m->mix_world_bounds_);
        }
        if (pass != 1) continue;
        // Ends the loop when a surface exists, when there is nothing to enclose, or when one was
        // already made; the last condition rules out an endless loop.
        if (madeSurface || !nsIsEmptyRect(gWorldRect) || nsIsEmptyRect(bounds)) break;
        madeSurface = true;
        kelo::printf("MixRectangles: creating default mix 000\n");
        auto surface = std::make_unique<MixRectangle>();
        surface->setMixIndex(0);
        surface->setName(QStringLiteral("global surface (default)"));
        // Position and height come from the bounds, the width is rounded up: 1921 gives trunc(1936
        // / 16) * 16 = 1936, while 1920 stays 1920.
        QRectF r = bounds;
        // Whole sixteenths, and at least one: a narrower surface is empty.
        r.setWidth(std::max(16.0, std::trunc((r.width() + 15) / 16) * 16));
        surface->setRect(r);
        gWorldRect = r;
        storeInTable(0, std::move(surface));
        pass = -1;  // two more passes
    }
    setWorld(gWorldRect);
    // Only a message: a surface that is too small is reported and not resized.
    if (!nsIsEmptyRect(bounds) && !nsContainsRect(gWorldRect, bounds))
        kelo::printf("MixRectangles: Mix 000 (%s) does not enclose all mixes (%s)\n",
                     qPrintable(nsStringFromRect(gWorldRect)), qPrintable(nsStringFromRect(bounds)));

    // Rebuilt from nothing on each pass, since the list holds plain pointers into the table and
    // may name rectangles that are gone or no longer have a screen.
    sScreenMixes.clear();
    sDecklinkWanted = false;
    bool anyHUD = false;
    for (const auto& [index, m] : sTable) {
        // Counted before the screen test, so a HUD on a rectangle without a screen also stops the
        // default HUD below from being switched on.
        anyHUD = anyHUD || m->showHUD_;
        // Any index but 0 counts as a screen, including the -1 that pasteMix gives to a copied
        // output.
        if (m->screen_index_ == 0) continue;
        sScreenMixes.push_back(m.get());
        if (m->isOutput_ && m->parent_ == 0 && index > 0 && m->screen_type_ == 1 &&
            m->decklink_uid_ != 0)
            sDecklinkWanted = true;
    }
    // When no rectangle shows a HUD, the first one with a screen gets it.
    if (!sScreenMixes.empty() && !anyHUD) sScreenMixes.front()->setShowHUD(true);

    const int outputs = int(sScreenMixes.size());
    // The surface is neither output nor mix, hence the - 1. A table of 000, 001, 002 and one
    // rectangle with a screen gives 4 - 1 - 1 = 2, and the summary reads "1 Output, 2 Mixes". The
    // maximum keeps an empty table from giving -1.
    const int mixes = std::max(0, int(sTable.size()) - outputs - 1);
    gDirectSummary = QStringLiteral("%1, %2").arg(
        outputs == 1 ? QStringLiteral("1 Output") : QString("%1 Outputs").arg(outputs),
        mixes == 1 ? QStringLiteral("1 Mix") : QString("%1 Mixes").arg(mixes));
    NotificationCenter::defaultCenter().post(kKeloScreenCheckConfigurationsNotification);
    sUpdateInProgress = false;
    sPendingChanges = false;
    ++sUpdateConfigIncrement;
    return 0;
}

// Cheap to call repeatedly: several changes that set the flag are settled by a single update pass.
void MixRectangle::applyPendingChanges() {
    if (!sPendingChanges) return;
    sPendingChanges = false;
    updateConfiguration();
}

// --- Merging a server's copy ---------------------------------------------------------------------

int MixRectangle::applyRemoteChanges(const QVariant& value) {
    // The server link hands over the same value (shared, not copied) on
    // every poll: once it was checked, only a different one is checked again.
    static QVariantMap lastDict;
    // The result is 0 when the value was refused or changes nothing, 1 when entries were merged
    // one by one, and 2 when the set of keys differed and the value went to
    // configureWithDictionary.
    QVariantMap incoming;
    if (value.typeId() == QMetaType::QVariantMap) {
        const QVariantMap v = value.toMap();
        // lastDict holds only values that have passed validateMixes, so a value sharing its data
        // or equal to it needs no second check. Taking over the new copy lets the next poll
        // succeed on the pointer test alone.
        if (v.isSharedWith(lastDict) || (!lastDict.isEmpty() && v == lastDict)) {
            lastDict = v;
            incoming = v;
        }
    }
    // Reached for text, for a new dictionary and for an empty one, which cannot be told from "not
    // taken over above" and is simply validated each time.
    if (incoming.isEmpty()) {
        QString why;
        if (!validateMixes(value, &incoming, &why)) {
            OmLogNoFlood(kOmLogError, "[Mixes] ERROR: server's mixes refused: %s\n",
                         qPrintable(why));
            return 0;
        }
        lastDict = incoming;
    }
    // Keeps the state before the merge: because QMap copies on write, the entries rewritten below
    // do not alter this copy.
    const QVariantMap current = rebuildDict();
    if (incoming.isSharedWith(current) || incoming == current) {
        // Keep the server's copy as the table's own (they are equal), so that
        // the next poll compares shared data instead of every entry.
        if (!sDictCache.isSharedWith(incoming)) {
            // The entry caches get the server's maps as well, so that a later rebuild after one
            // edit still shares the data of all untouched entries.
            for (const auto& [index, m] : sTable) m->entryCache_ = incoming.value(m->key_).toMap();
            sDictCache = incoming;
        }
        // With the flag set, an equal copy still goes on: the loop below finds nothing to change,
        // but the update pass runs.
        if (!sRemoteUpdateMixFlag) return 0;
    }
    if (!compatibilityCheck(incoming)) return 0;
    sUpdateInProgress = true;
    // Rectangles were added or removed, which the merge by entry cannot express. QMap returns its
    // keys sorted, so the two lists can be compared directly.
    if (incoming.size() != current.size() || incoming.keys() != current.keys()) {
        sUpdateInProgress = false;
        configureWithDictionary(incoming);
        sRemoteUpdateMixFlag = false;
        return 2;
    }
    bool runtimeOnly = true, needsUpdate = false;
    for (auto it = incoming.constBegin(); it != incoming.constEnd(); ++it) {
        const QVariant oldMix = current.value(it.key());
        if (!oldMix.isValid() || !it->isValid()) {
            OmLogNoFlood(kOmLogError, "[Mixes] ERROR: mix missing! oldMix %s newMix %s\n",
                         qPrintable(oldMix.toString()), qPrintable(it->toString()));
            continue;
        }
        // Equal entries are left alone, so their rectangles keep their caches and state that is
        // not in the dictionary.
        if (*it == oldMix) continue;
        const QVariantMap newEntry = it->toMap(), oldEntry = oldMix.toMap();
        for (auto field = newEntry.constBegin(); field != newEntry.constEnd(); ++field)
            if (field.key() != kGenlockLock && *field != oldEntry.value(field.key()))
                runtimeOnly = false;
        // The whole entry is read again, not just the fields that differ.
        _privateConfigMixKey(it.key(), incoming);
        // Dereferenced without a test, which is sound only because incoming has passed
        // validateMixes and so has nothing but valid keys.
        MixRectangle* m = mixRectangleAtIndex(*indexOfKey(it.key()));
        // The part pointers of a multi-mix are resolved in updateConfiguration, so recalculating
        // the rectangle alone is not enough.
        if (m && m->multiMix_) needsUpdate = true;
        if (m) m->recalculate();
        if (runtimeOnly) {
            kelo::printf("[BMD Genlock] Verozo runtime-only genlock change detected\n");
            NotificationCenter::defaultCenter().post(kKeloGenlockRuntimeConfigChangedNotification);
        }
    }
    // Otherwise the full pass is skipped, and the changed rectangles have been recalculated one by
    // one above.
    if (sRemoteUpdateMixFlag || needsUpdate) updateConfiguration();
    sUpdateInProgress = false;
    sRemoteUpdateMixFlag = false;
    return 1;
}

// Tells whether the table already equals the server's value, without changing any rectangle's
// settings. Only a dictionary is considered; text gives false even if it would parse to the same
// content.
bool MixRectangle::holdsRemote(const QVariant& value) {
    if (value.typeId() != QMetaType::QVariantMap) return false;
    const QVariantMap current = rebuildDict();
    // A merged value is kept as the table's own: mostly no entry is compared.
    if (value.toMap().isSharedWith(current)) return true;
    QVariantMap valid;
    QString why;
    return validateMixes(value, &valid, &why) && valid == current;
}

// --- Saving ------------------------------------------------------------------------------------------

void MixRectangle::saveToDisk(bool archive) {
    // The table is read on the main thread only: from elsewhere the call is passed on and returns
    // at once, with archive captured by value because this frame may be gone by then.
    if (!MainThread::isMainThread()) {
        MainThread::runOnMain([archive] { saveToDisk(archive); });
        return;
    }
    // Nothing is written to a file here; the dictionary and the summary travel with the
    // notification, and its observers do the storing.
    NotificationCenter::defaultCenter().post(
        kKeloSaveMixes, nullptr,
        {{"mixes", rebuildDict()}, {"_direct_summary", gDirectSummary}, {"archive", archive}});
    gLastModified = 0;
}

// Notes the time of a change for saveIfModified. 0 means "nothing to save", so a clock reading of
// 0 is stored as 1.
void MixRectangle::mixesModified() {
    gLastModified = MachAbsoluteTime();
    if (gLastModified == 0) gLastModified = 1;
}

void MixRectangle::saveIfModified() {
    if (gLastModified != 0) {
        kelo::printf("### MixRectangle: saving modified mixes\n");
        saveToDisk(false);
    }
    gLastModified = 0;
}

// --- Adding, pasting, deleting ---------------------------------------------------------------------------

int MixRectangle::nextAvailableMixIndex(bool isOutput, int startAt) {
    // A startAt of 0 or less selects the usual first index for outputs or mixes.
    const int start = startAt > 0 ? startAt : (isOutput ? kFirstOutputIndex : kFirstMixIndex);
    if (start > kMaxNewMixIndex) return start;
    for (int i = start; i <= kMaxNewMixIndex; ++i)
        if (!sTable.count(i)) return i;
    // With no free index left, start itself is returned although it is taken; addNewMix answers
    // the same case with 0.
    return start;
}

int MixRectangle::addNewMix(QSizeF size, int screen, bool isOutput, int screenGroup, int startAt) {
    // Returns the new index, or 0 when the range is full or startAt lies beyond it. No gap is
    // looked for below the starting index.
    const int start = startAt > 0 ? startAt : (isOutput ? kFirstOutputIndex : kFirstMixIndex);
    if (start > kMaxNewMixIndex) return 0;
    int index = start;
    while (index <= kMaxNewMixIndex && sTable.count(index)) ++index;
    if (index > kMaxNewMixIndex) return 0;
    auto created = std::make_unique<MixRectangle>();
    MixRectangle* m = created.get();
    m->setScreen_group(screenGroup);
    // The pointer m stays usable after the move, because only the ownership passes to the table
    // and the object does not move in memory.
    storeInTable(index, std::move(created));
    m->setMixIndex(index);
    m->setRect(QRectF(QPointF(0, 0), size));
    if (isOutput) {
        m->setName(cFormat("Output %03d - NO DMX Master", index));
        m->setShowHUD(true);
    } else {
        m->setName(cFormat("Mix %03d", index));
    }
    if (screen != 0) {
        // Listed at once so that the output is known before the next update pass, which clears the
        // list and collects it again, so no duplicate remains.
        sScreenMixes.push_back(m);
        m->setScreen_index(screen);
        m->setIsOutput(true);
    }
    // The grey is stored but not enabled: the writer gives "127,127,127", since 0.5 * 255 = 127.5
    // is cut to 127, and leaves out custom_color_enable.
    m->setCustomColor(QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f));
    m->setCustomColorEnable(false);
    m->recalculate();
    kelo::printf("addNewMix %d, %s\n", index, qPrintable(m->description()));
    return index;
}

// Copies a chosen set of fields to a new rectangle at the first free index; fields not set here
// keep the defaults of a new one. Returns 0 for a null source or a full range.
int MixRectangle::pasteMix(const MixRectangle* source, bool isOutput) {
    if (!source) return 0;
    int index = isOutput ? kFirstOutputIndex : kFirstMixIndex;
    while (index <= kMaxNewMixIndex && sTable.count(index)) ++index;
    if (index > kMaxNewMixIndex) return 0;
    auto created = std::make_unique<MixRectangle>();
    MixRectangle* m = created.get();
    m->setName(source->name() + QStringLiteral(" (copy)"));
    m->setMixIndex(index);
    m->setRect(source->rect_);
    m->setParent(source->parent_);
    m->setMaster(source->master_);
    m->setMix_hide(source->mix_hide_);
    m->setMix_rotation(source->mix_rotation_);
    m->setIsOutput(source->isOutput_);
    m->setCustomColor(source->customColor());
    m->setCustomColorEnable(source->customColorEnable_);
    storeInTable(index, std::move(created));
    if (isOutput) {
        // The -1 marks an output without an assigned screen: being non-zero it enters sScreenMixes
        // in the update pass, and not being positive it does not force is_output in readEntry. A
        // copy with a parent gets no screen index.
        if (m->parent_ == 0) m->setScreen_index(-1);
        m->setHide_in_fullscreen(source->hide_in_fullscreen_);
        m->setScreen_orientation(source->screen_orientation_);
        m->setShowHUD(source->showHUD_);
        m->setFitMode(source->fitMode_);
        m->setMaster_num(source->master_num_);
        m->setScreen_group(source->screen_group_);
    }
    m->recalculate();
    kelo::printf("pasteMix %d, %s\n", index, qPrintable(m->description()));
    return index;
}

bool MixRectangle::_privateDeleteMix(int index) {
    // Renumbering reaches 999, so deleting does too.
    const auto it = index >= 1 && index <= kMaxMixIndex ? sTable.find(index) : sTable.end();
    // Index 0 also ends here, since the range starts at 1: the surface cannot be deleted this way.
    if (it == sTable.end()) {
        kelo::printf("deleteMix: couldn't find mix %d\n", index);
        return false;
    }
    kelo::printf("deleteMix %d, %s\n", index, qPrintable(it->second->description()));
    // The order matters: the log line and the family links need the living rectangle, which erase
    // destroys.
    removeFromFamilies(it->second.get());
    sTable.erase(it);
    // Makes rebuildDict drop the entry. The callers run updateConfiguration afterwards, which
    // renews sScreenMixes and its plain pointers into the table.
    ++sRevision;
    return true;
}

// Duplicates are removed first, so {5, 3, 5} deletes 3 and 5 once each and logs no failed lookup.
// A single update pass follows all the deletions, and it runs even for an empty list.
void MixRectangle::deleteMixes(const std::vector<int>& indexes) {
    std::vector<int> sorted = indexes;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    for (int index : sorted) _privateDeleteMix(index);
    updateConfiguration();
}
