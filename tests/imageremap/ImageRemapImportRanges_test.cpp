// Every column of every import form is held to what the editor's field
// for it takes: one value just past that range in one column refuses the
// whole file with the row or line and the column named, whichever form
// brings it. The forms' own units count: a length in millimetres is
// converted, one relative to a font or a size the file does not give is
// refused.

#include "imageremap/ImageRemapCsv.h"
#include "imageremap/ImageRemapSvg.h"
#include "platform/PropertyList.h"

#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

// Ends in a newline, so fileOf can put a data row straight after it. The vertices column is last
// because its numbers spill over: they are written as further comma-separated cells past the end
// of the header.
const QString kScreenFormHeader =
    "name,active_x,active_y,active_w,active_h,tex_x,tex_y,tex_w,tex_h,tcenter_x,tcenter_y,"
    "pcenter_x,pcenter_y,tmode,vertices\n";
const QString kControlFormHeader =
    "name,univ_idx,address,parameter,format,scale,layerstride,offset,min,max\n";
// A row that every column check accepts, so a case fails only through the one cell it replaces.
// Split at commas, cells 1 to 12 hold the numbers 1 to 12, which makes cell and column number
// match; cell 13 is tmode and the twelve vertex numbers fill cells 14 to 25. Column 17 in the
// table is therefore the fourth vertex number.
const QString kScreenRow = "S,1,2,3,4,5,6,7,8,9,10,11,12,1,0,0,0,0,1,0,1,0,1,1,1,1";
// The same for the controls form: ten cells, 0 to 9, with min in cell 8 and max in cell 9. Its own
// 0 and 255 lie inside the limits the table tests.
const QString kControlRow = "D,0,1,Dimmer,8_u,1,0,0,0,255";

// Builds a new document on each call, with one configuration holding one screen. That screen is
// what the controls form imports into, and the configuration is the target of the two screens
// forms.
PlistNode::Ptr oneScreenDocument() {
    return PlistNode::read(QByteArray(
        R"(<?xml version="1.0" encoding="UTF-8"?><plist version="1.0"><dict><key>configurations</key><array>
        <dict><key>texSize</key><string>{640, 480}</string><key>screens</key><array>
          <dict><key>activeRect</key><string>{{0, 0}, {10, 10}}</string></dict></array></dict>
        </array><key>universes</key><array><string>0</string></array></dict></plist>)"));
}

// Picks the text fileOf builds, and in the loop the importer, its append mode and the node
// selected as target.
enum class Form { Screens, Controls, Svg };

// One cell to try and the exact message it must bring. For the CSV forms the cell must hold no
// comma, since that would shift the columns after it, and the column must exist in the good row,
// as fileOf writes to it unchecked.
struct Case {
    Form form;
    int column;        // the CSV column replaced; unused for SVG
    const char* cell;  // the CSV value, or the SVG shape
    const char* says;  // empty: taken
};

// Puts a good entry ahead of the one under test, so an importer that applied entries as it read
// them would leave a trace in the document. This also fixes the positions in the messages: CSV
// counts data rows without the header, giving row 2, while SVG counts lines of text, with the svg
// tag on 1, the good rect on 2 and the tested shape on 3.
QString fileOf(const Case& c) {
    if (c.form == Form::Svg)
        return QStringLiteral(
                   "<svg viewBox=\"0 0 100 100\">\n<rect x=\"1\" y=\"1\" width=\"2\" "
                   "height=\"2\"/>\n"
                   "%1\n</svg>")
            .arg(QString::fromUtf8(c.cell));
    const bool screens = c.form == Form::Screens;
    const QString good = screens ? kScreenRow : kControlRow;
    QStringList bad = good.split(',');
    bad[c.column] = QString::fromUtf8(c.cell);
    return (screens ? kScreenFormHeader : kControlFormHeader) + good + "\n" + bad.join(',') + "\n";
}

TEST(ImageRemapImportRanges, EachColumnOfEachFormIsHeldToItsFieldsRange) {
    // Out-of-range values sit just past a limit or far beyond it, and messages quote the cell as
    // written, not as converted. 16384.5 for max must be refused, so a fraction may not be cut off
    // before the check, while 16384 itself is taken. With units the bare number would pass: 5000mm
    // is 5000 / 25.4 * 96, about 18898 pixels, over 16384, and 300in is 28800, over 24576.
    const Case cases[] = {
        {Form::Screens, 1, "24577",
         "Bad active_x value for screen at row 2! '24577' is outside -8192 to 24576."},
        {Form::Screens, 2, "-8193",
         "Bad active_y value for screen at row 2! '-8193' is outside -8192 to 24576."},
        {Form::Screens, 3, "16385",
         "Bad active_w value for screen at row 2! '16385' is outside 1 to 16384."},
        {Form::Screens, 4, "0.5",
         "Bad active_h value for screen at row 2! '0.5' is outside 1 to 16384."},
        {Form::Screens, 5, "-1e9",
         "Bad tex_x value for screen at row 2! '-1e9' is outside -8192 to 24576."},
        {Form::Screens, 6, "1e9",
         "Bad tex_y value for screen at row 2! '1e9' is outside -8192 to 24576."},
        {Form::Screens, 7, "1e9",
         "Bad tex_w value for screen at row 2! '1e9' is outside 1 to 16384."},
        {Form::Screens, 8, "-1",
         "Bad tex_h value for screen at row 2! '-1' is outside 1 to 16384."},
        {Form::Screens, 9, "24577",
         "Bad tcenter_x value for screen at row 2! '24577' is outside -8192 to 24576."},
        {Form::Screens, 10, "-8193",
         "Bad tcenter_y value for screen at row 2! '-8193' is outside -8192 to 24576."},
        {Form::Screens, 11, "1e9",
         "Bad pcenter_x value for screen at row 2! '1e9' is outside -8192 to 24576."},
        {Form::Screens, 12, "-1e9",
         "Bad pcenter_y value for screen at row 2! '-1e9' is outside -8192 to 24576."},
        // The mode is a strip (0) or a fan (1); any other drew nothing.
        {Form::Screens, 13, "1e9", "Bad tmode value for screen at row 2! '1e9' is outside 0 to 1."},
        {Form::Screens, 13, "2", "Bad tmode value for screen at row 2! '2' is outside 0 to 1."},
        {Form::Screens, 13, "-1", "Bad tmode value for screen at row 2! '-1' is outside 0 to 1."},
        {Form::Screens, 13, "abc", "Bad tmode value for screen at row 2! 'abc' is not a number."},
        {Form::Screens, 13, "0", ""},
        {Form::Screens, 13, "nil", ""},
        {Form::Screens, 14, "24577",
         "Bad vertex value for screen at row 2! '24577' is outside -8192 to 24576."},
        {Form::Screens, 17, "-8193",
         "Bad vertex value for screen at row 2! '-8193' is outside -8192 to 24576."},
        {Form::Controls, 1, "64000",
         "Bad univ_idx value for control at row 2! '64000' is outside -1 to 63999."},
        {Form::Controls, 2, "1048578",
         "Bad address value for control at row 2! '1048578' is outside 1 to 1048577."},
        {Form::Controls, 5, "3e9",
         "Bad scale value for control at row 2! '3e9' is outside -2147483647 to 2147483647."},
        {Form::Controls, 6, "-1048577",
         "Bad layerstride value for control at row 2! '-1048577' is outside -1048576 to 1048576."},
        {Form::Controls, 7, "-3e9",
         "Bad offset value for control at row 2! '-3e9' is outside -2147483647 to 2147483647."},
        // The range's own limits are held as the typed ones are.
        {Form::Controls, 8, "-1e9",
         "Bad min value for control at row 2! '-1e9' is outside -16384 to 16384."},
        {Form::Controls, 9, "1e9",
         "Bad max value for control at row 2! '1e9' is outside -16384 to 16384."},
        {Form::Controls, 8, "-16385",
         "Bad min value for control at row 2! '-16385' is outside -16384 to 16384."},
        {Form::Controls, 9, "16384.5",
         "Bad max value for control at row 2! '16384.5' is outside -16384 to 16384."},
        {Form::Controls, 9, "16384", ""},
        {Form::Svg, 0, R"(<rect x="24577" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '24577' is outside -8192 to 24576."},
        {Form::Svg, 0, R"(<rect x="0" y="-8193" width="5" height="5"/>)",
         "Bad y value for rect at line 3! '-8193' is outside -8192 to 24576."},
        {Form::Svg, 0, R"(<rect x="0" y="0" width="16385" height="5"/>)",
         "Bad width value for rect at line 3! '16385' is outside 1 to 16384."},
        {Form::Svg, 0, R"(<rect x="0" y="0" width="5" height="0.5"/>)",
         "Bad height value for rect at line 3! '0.5' is outside 1 to 16384."},
        {Form::Svg, 0, R"(<polygon points="0,0 10,0 10,24577"/>)",
         "Bad points value for polygon at line 3! '24577' is outside -8192 to 24576."},
        {Form::Svg, 0, R"(<polyline points="0,0 -8193,0 10,10"/>)",
         "Bad points value for polyline at line 3! '-8193' is outside -8192 to 24576."},
        // Units: converted to pixels and then held, or refused.
        {Form::Svg, 0, R"(<rect x="0" y="0" width="5000mm" height="5"/>)",
         "Bad width value for rect at line 3! '5000mm' is outside 1 to 16384."},
        {Form::Svg, 0, R"(<rect x="300in" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '300in' is outside -8192 to 24576."},
        {Form::Svg, 0, R"(<rect x="0" y="0" width="50%" height="5"/>)",
         "Bad width value for rect at line 3! '50%' is relative to a size the file does not give; "
         "a "
         "length in px, pt, pc, mm, cm or in is needed."},
        {Form::Svg, 0, R"(<rect x="2em" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '2em' is relative to a size the file does not give; a "
         "length in px, pt, pc, mm, cm or in is needed."},
        {Form::Svg, 0, R"(<rect x="0" y="1ex" width="5" height="5"/>)",
         "Bad y value for rect at line 3! '1ex' is relative to a size the file does not give; a "
         "length in px, pt, pc, mm, cm or in is needed."},
    };
    for (const Case& c : cases) {
        // All cases share one test, so a failure needs both traces to be placed: the same cell,
        // such as 1e9, serves several columns, and the taken cases have an empty message.
        SCOPED_TRACE(c.says);
        SCOPED_TRACE(c.cell);
        const QString file = fileOf(c);
        PlistNode::Ptr doc = oneScreenDocument();
        // Must be a deep copy made before the import. The importer works on doc itself, and config
        // is a node inside it, so a shared node would change along with doc and the comparison at
        // the end would prove nothing.
        const PlistNode::Ptr before = doc->deepCopy();
        const PlistNode::Ptr config = doc->value("configurations")->at(0);
        QString status;
        if (c.form == Form::Svg) {
            QString alert;
            status = ImageRemapSvg::importText(file, "f.svg", ImageRemapCsv::ScreensAppend, *doc,
                                               {config, 1, 0}, &alert);
            // The live import reads the same file the same way.
            QString notes, refusal;
            const PlistNode::Ptr live =
                ImageRemapSvg::liveConfiguration(file, "f.svg", &notes, &refusal);
            // No configuration must come back exactly when a message is expected. The refusal text
            // is the bare message, without the newline that importText adds to its status.
            EXPECT_EQ(live == nullptr, *c.says != 0);
            EXPECT_EQ(refusal.toStdString(), c.says);
        } else {
            const bool screens = c.form == Form::Screens;
            // The screens form is given the configuration as its target, the controls form the
            // screen inside that configuration.
            status = ImageRemapCsv::importText(
                file, "f.csv",
                screens ? ImageRemapCsv::ScreensAppend : ImageRemapCsv::ControlsAppend, *doc,
                screens ? ImageRemapSelection{config, 1, 0}
                        : ImageRemapSelection{config->value("screens")->at(0), 2, 0});
        }
        // An empty message means the value is taken. Such a case ends here, because a successful
        // append is expected to alter the document and the unchanged check below does not apply.
        if (!*c.says) {
            EXPECT_EQ(status.toStdString(), "Success!");
            continue;
        }
        EXPECT_EQ(status.toStdString(), std::string(c.says) + "\n");
        // Refusal covers the whole file: not even the good first row or rect may have been added.
        EXPECT_TRUE(doc->equals(*before));
    }
}

// Absolute units are converted at 96 pixels to the inch.
TEST(ImageRemapImportRanges, AbsoluteSvgUnitsBecomePixels) {
    PlistNode::Ptr doc = oneScreenDocument();
    const PlistNode::Ptr config = doc->value("configurations")->at(0);
    QString alert;
    // Each length is one inch in a different unit: 25.4mm, 72pt, 1in and 6pc, so each must come
    // out as 96. ScreensReplace matters here, since the document already has a screen and the
    // check below reads the first one. The assertion ends the test on failure, before that old
    // screen could be read as the result.
    ASSERT_EQ(ImageRemapSvg::importText(
                  "<svg viewBox=\"0 0 100 100\">\n"
                  "<rect x=\"25.4mm\" y=\"72pt\" width=\"1in\" height=\"6pc\"/>\n</svg>",
                  "u.svg", ImageRemapCsv::ScreensReplace, *doc, {config, 1, 0}, &alert),
              "Success!");
    // The rect reaches 192 in both directions, past the 100 by 100 viewBox, and is expected
    // neither clipped nor scaled to it.
    EXPECT_EQ(config->value("screens")->at(0)->stringValue("activeRect"), "{{96, 96}, {96, 96}}");
}

}  // namespace

KELO_TEST_MAIN()
