/*
 * Builds the starting preferences of a simulated server and converts their values from and to
 * text. standardDictionary() makes each item with entry() and fills "mixes" by parsing what
 * mixesText() writes. Later texts go through applyValue(), which reads the entry's "_type" to
 * choose between parsing and keeping the text, and valueText() turns a stored value back into
 * text. The functions share no state: the caller owns the dictionary and hands in the entry to
 * change.
 */
#include "support/SimPreferences.h"

#include "platform/PropertyList.h"

#include <QVariantList>

#include <algorithm>

namespace SimPreferences {

// The increment type is stored as hexadecimal text, so 10 would become "a". An index of 0 or less
// leaves "_idx" out, which makes the entry one without a sort position. "_prefUpdates" starts at
// 1, and applyValue() does not raise it.
QVariantMap entry(const QString& type, const QVariant& value, const QString& group, int index,
                  const QString& alias, int incrementType, const QVariantMap& extra) {
    QVariantMap e{{"_type", type},
                  {"_value", value},
                  {"_group", group},
                  {"_alias", alias},
                  {"_pref_incr_t", QString::number(incrementType, 16)},
                  {"_prefUpdates", qint64(1)}};
    if (index > 0) e.insert("_idx", qint64(index));
    // Runs last, so that a key in `extra` wins over the standard one of the same name, even
    // "_type" or "_value".
    for (auto it = extra.begin(); it != extra.end(); ++it) e.insert(it.key(), *it);
    return e;
}

// Numbers the blocks in one sequence: 0 is the global surface, then come the outputs, three
// children and the multi-mix. With 2 outputs of width 1920, the surface is 3840 wide, outputs 1
// and 2 start at x 0 and 1920, children 3 and 4 halve output 1, child 5 covers output 2, and block
// 6 combines 3 and 5. With a single output all three children belong to it.
QByteArray mixesText(int outputs, int width, int height) {
    outputs = std::clamp(outputs, 1, 32);
    QByteArray t = "{\n";
    auto mix = [&](int index, const QByteArray& body) {
        // Keys are padded to three digits, so that their order as strings, which a QVariantMap
        // uses, is also their order as numbers: "002" comes before "010".
        t += QByteArray("    \"") + QByteArray::number(index).rightJustified(3, '0') + "\" = {\n" +
             body + "    };\n";
    };
    auto rect = [](int x, int y, int w, int h) {
        return QByteArray::number(x) + ',' + QByteArray::number(y) + ',' + QByteArray::number(w) +
               ',' + QByteArray::number(h);
    };
    mix(0, "        rect = \"" + rect(0, 0, outputs * width, height) +
               "\";\n        name = \"global surface\";\n        kKlMixVersion = 4100;\n"
               "        fit_mode = 0;\n        screen_uuid = \"\";\n");
    for (int o = 1; o <= outputs; ++o) {
        // Output numbers start at 1 but positions at 0, hence the o - 1. The colour's first part
        // wraps to stay within a byte: output 7 gives 280, written as 24.
        mix(o, "        rect = \"" + rect((o - 1) * width, 0, width, height) +
                   "\";\n        name = \"Output " + QByteArray::number(o) +
                   "\";\n        unique_ui_color_id = " + QByteArray::number(o) +
                   ";\n        custom_color = \"" + QByteArray::number(40 * o % 256) +
                   ",120,200\";\n        screen_index = " + QByteArray::number(o) +
                   ";\n        fit_mode = 0;\n        screen_uid = " + QByteArray::number(4000 + o) +
                   ";\n        screen_uuid = \"SIM-SCREEN-" + QByteArray::number(o) +
                   "\";\n        is_output = 1;\n");
    }
    // Two children of the first output, one of the last, and a multi-mix
    // that shows one child of each.
    const int first = outputs + 1, last = outputs;
    // The right child takes width - halfWidth rather than a second half, so an odd width leaves no
    // gap: 1921 splits into 960 and 961.
    const int halfWidth = width / 2;
    auto child = [&](int index, const QByteArray& name, int parent, int x, int w, int colour) {
        mix(index, "        rect = \"" + rect(x, 0, w, height) + "\";\n        name = \"" + name +
                       "\";\n        unique_ui_color_id = " + QByteArray::number(colour) +
                       ";\n        custom_color = \"200,80," + QByteArray::number(colour * 20) +
                       "\";\n        parent = " + QByteArray::number(parent) +
                       ";\n        fit_mode = 1;\n        screen_uuid = \"\";\n");
    };
    child(first, "Stage Left", 1, 0, halfWidth, first);
    child(first + 1, "Stage Right", 1, halfWidth, width - halfWidth, first + 1);
    // A child's x is counted on the global surface, not from its parent's edge, so the last
    // output's offset is added here.
    child(first + 2, "Backdrop", last, (last - 1) * width, width, first + 2);
    // The members, like each child's "parent", are written as plain numbers without the padding of
    // the block keys: "3" means the block "003".
    mix(first + 3, "        rect = \"" + rect(0, 0, outputs * width, height) +
                       "\";\n        name = \"Panorama\";\n        unique_ui_color_id = " +
                       QByteArray::number(first + 3) +
                       ";\n        custom_color = \"90,200,90\";\n        fit_mode = 2;\n"
                       "        screen_uuid = \"\";\n        multi_mix = (\"" +
                       QByteArray::number(first) + "\", \"" + QByteArray::number(first + 2) +
                       "\");\n");
    t += "}\n";
    return t;
}

QVariantMap standardDictionary(const Identity& id) {
    const QString dmxGroup = "Network", output = "Output", core = "Core";
    QVariantList outputNames;
    // Uses the same limits as mixesText(), so that there is one name for each output block; change
    // both together.
    for (int o = 1; o <= std::clamp(id.outputs, 1, 32); ++o) outputNames << QString("Output %1").arg(o);
    const QVariant mixes = PropertyList::readOpenStep(mixesText(id.outputs, id.width, id.height));
    // Numbers and switches are held as strings, because applyValue() stores an arriving scalar as
    // a QString and compares it with the old value. Lists must be QVariantList and dictionaries
    // QVariantMap, the types applyValue() and valueText() test for. A "_rng" only describes an
    // entry: applyValue() does not compare a text with it.
    return {
        {"name", entry("str", QString::fromUtf8(id.name), "Identity", 1, "Server Name", 0,
                       {{"_readonly", true}})},
        {"alias", entry("str", QString::fromUtf8(id.alias), "Identity", 2, "Display Name", 0,
                        {{"_dflt", ""}})},
        {"DMX_Univ",
         entry("int", QString::number(id.universe), dmxGroup, 1, "DMX Universe", 1,
               {{"_rng", "{0, 32767}"}, {"_dflt", "1"}, {"_patchBlueprintsMaxUniverseOffset", 2}})},
        {"DMX_Protocol", entry("int", "0", dmxGroup, 2, "DMX Protocol", 1,
                               {{"_list", QVariantList{"Art-Net", "sACN"}},
                                {"_list_tags", QVariantList{0, 1}},
                                {"_dflt", "0"}})},
        {"artNetEnabled", entry("bool", "1", dmxGroup, 3, "Art-Net Input", 1, {{"_dflt", "1"}})},
        {"osc_heartbeat_dest", entry("str", "127.0.0.1:7000", dmxGroup, 4, "OSC Heartbeat", 1)},
        {"layerCount", entry("int", QString::number(id.layerCount), core, 1, "Layers", 2,
                             {{"_rng", "{1, 24}"}, {"_dflt", "8"}})},
        {"frameRate", entry("float", "60.0", core, 2, "Frame Rate", 3,
                            {{"_rng", "{1, 120}"}, {"_dflt", "60.0"}})},
        {"masterLevel", entry("float", "1.0", "Audio", 1, "Audio Level", 3, {{"_rng", "{0, 1}"}})},
        {"timecodeSource",
         entry("list", "internal", "Playback", 1, "Timecode Source", 4,
               {{"_list", QVariantList{"Internal", "LTC", "MTC"}},
                {"_list_reps", QVariantList{"internal", "ltc", "mtc"}},
                {"_dflt", "internal"}})},
        {"playback_ease_vals",
         entry("str", "1,10,5", "Playback", 2, "Playback Ease", 4, {{"_rng", "{0, 100}"}})},
        {"outputWidth", entry("int", QString::number(id.width), output, 1, "Output Width", 3,
                              {{"_rng", "{320, 7680}"}})},
        {"outputHeight", entry("int", QString::number(id.height), output, 2, "Output Height", 3,
                               {{"_rng", "{240, 4320}"}})},
        {"outputNames",
         entry("s_array", outputNames, output, 3, "Output Names", 3,
               {{"_format", "Output %d"},
                {"_1_based", 1},
                {"_s_array_list", QVariantList{"Front", "Rear", "Left", "Right"}},
                {"_list_desc", "Usual names"},
                {"_dflt", "(\"Output 1\", \"Output 2\")"}})},
        {"mixes", entry("dict", mixes, output, 4, "Outputs & Mixes", 3)},
        {"edgeBlend", entry("str", "10,20,30,40,50", output, 5, "Edge Blend", 3,
                            {{"_editor", "effect"}, {"_label", "BLEND"}})},
        {"alignRects",
         entry("s_array",
               QVariantList{QVariantMap{{"rect", "{{40, 30}, {880, 480}}"},
                                        {"linewidth", "2"},
                                        {"col", "{1.00, 0.50, 0.00, 1.00}"},
                                        {"rhs", "0"},
                                        {"group", "1"},
                                        {"name", "Stage Frame"},
                                        {"has_cross", "1"},
                                        {"flipped", "1"}}},
               output, 7, "Alignment Rectangles", 3, {{"_editor", "alignment_rects"}})},
        // The size of the servers' windowed outputs, in percent.
        {"win_scale", entry("int", "100", output, 6, "Window Scale %", 3, {{"_rng", "{1, 100}"}, {"_dflt", "100"}})},
        {"pixmap_file_index",
         entry("int", "1", "Pixel Mapping", 2, "PixMap File Index", 5, {{"_rng", "{0, 999}"}})},
        {"pixmap_rgbw2_whiteVal",
         entry("str", "255,255,255", "Pixel Mapping", 1, "RGBW White", 5, {{"_rng", "{0, 255}"}})},
        {"mediaFolder", entry("str", "/Media", "Misc", 1, "Media Folder", 5)},
        {"legacyBlend", entry("bool", "0", "Deprecated", 1, "Legacy Blend", 5, {{"_dprct", "1"}})},
    };
}

// An entry without a "_type" is treated as a scalar. On refusal `changed` is left as it was, so a
// caller should look at it only after true.
bool applyValue(QVariantMap& entry, const QByteArray& text, bool* changed) {
    const QString type = entry.value("_type").toString();
    QVariant value = QString::fromUtf8(text);
    if (type == "s_array" || type == "dict") {
        value = PropertyList::read(text);
        const auto want = type == "dict" ? QMetaType::QVariantMap : QMetaType::QVariantList;
        // A server keeps its value rather than store what is not one.
        if (value.typeId() != want) return false;
    }
    // Must come before the insert, which overwrites the old value. Scalars compare as text, so
    // "60" in place of "60.0" counts as a change.
    if (changed) *changed = entry.value("_value") != value;
    entry.insert("_value", value);
    return true;
}

// Only these two types are written as property lists; other values go through toString(), which
// gives empty text for an invalid value.
QByteArray valueText(const QVariant& value) {
    if (value.typeId() == QMetaType::QVariantMap || value.typeId() == QMetaType::QVariantList)
        return PropertyList::write(value, PropertyList::Format::OpenStep);
    return value.toString().toUtf8();
}

}  // namespace SimPreferences
