// The comma-separated forms: what a file makes of the document, what the
// document writes, and the files that must be refused without touching it.

#include "imageremap/ImageRemapCsv.h"
#include "imageremap/MultiScreenDocument.h"
#include "platform/PropertyList.h"

#include "support/TestMain.h"

#include <gtest/gtest.h>

namespace {

// Counted from 0, tmode is column 13 and the vertices start at 14. That last column is open-ended:
// each vertex adds four values, its place and its texture place, so three vertices take columns 14
// to 25.
const QString kScreensHeader =
    "name,active_x,active_y,active_w,active_h,tex_x,tex_y,tex_w,tex_h,tcenter_x,tcenter_y,"
    "pcenter_x,pcenter_y,tmode,vertices\n";
// Ten columns, with no open end. The address counts from 1 here and from 0 in the document, and
// min and max are two columns for the single "min_max" string a control stores.
const QString kControlsHeader = "name,univ_idx,address,parameter,format,scale,layerstride,offset,min,max\n";

// Wraps a fragment in the plist header and root element, so that the tests can write just the
// dictionary they need.
PlistNode::Ptr plist(const char* xml) {
    return PlistNode::read(QByteArray(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") + xml + "</plist>");
}

// Two configurations; the second has a screen with one control.
PlistNode::Ptr document() {
    // The first configuration has no screens and no display size, so it serves as an empty target
    // and for the refusal of a configuration without screens. The second has a different texture
    // size, which shows whose sizes a new configuration takes over. Its control holds a parameter
    // and nothing else.
    return plist(R"(<dict><key>configurations</key><array>
        <dict><key>texSize</key><string>{800, 600}</string><key>screens</key><array/></dict>
        <dict><key>texSize</key><string>{640, 480}</string><key>displaySize</key><string>{1280, 720}</string>
          <key>screens</key><array><dict><key>activeRect</key><string>{{0, 0}, {10, 10}}</string>
          <key>controls</key><array><dict><key>parameter</key><integer>4</integer></dict></array>
          </dict></array></dict>
        </array><key>universes</key><array><string>0</string></array></dict>)");
}

PlistNode::Ptr config(const PlistNode::Ptr& doc, int i) {
    return doc->value("configurations")->at(i);
}

// The offset and the range are reals, as the document keeps them: an
// offset of 0.5 came back 0 after an export and an import.
TEST(ImageRemapCsv, AControlRowImportsAsItsDictionaryAndExportsBackTheSame) {
    const struct {
        const char* row;
        const char* offset;  // the plist value stored
        const char* minMax;
    } cases[] = {
        {"Dim,0,1,Dimmer,8_u,1,0,0,0,255", "<real>0</real>", "{0, 255}"},
        {"Dim,0,1,Dimmer,8_u,1,0,0.5,0.25,255.5", "<real>0.5</real>", "{0.25, 255.5}"},
        {"Dim,0,1,Dimmer,8_u,1,0,-12.75,-1,1", "<real>-12.75</real>", "{-1, 1}"},
    };
    // Each row goes both ways: imported, it must equal a dictionary written out by hand, and
    // exported again it must give the same text. Checking the dictionary as well catches a mistake
    // that import and export make alike and that would cancel out in the text.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.row);
        const QString row = QString::fromLatin1(c.row);
        PlistNode::Ptr doc = document();
        const PlistNode::Ptr screen = config(doc, 1)->value("screens")->at(0);
        // The target in braces names the selected item, then 1 for a configuration or 2 for a
        // screen, then its index among its neighbours. Here it is the first screen of the second
        // configuration, and its one control is replaced.
        ASSERT_EQ(ImageRemapCsv::importText(kControlsHeader + row + "\n", "c.csv",
                                            ImageRemapCsv::ControlsReplace, *doc, {screen, 2, 0}),
                  "Success!");
        // The words of the row become numbers: Dimmer is parameter 4 and 8_u is format 2. The
        // file's address 1 is stored as 0, and min and max are joined into one string.
        const PlistNode::Ptr expected =
            plist((QByteArray(R"(<dict><key>name</key><string>Dim</string>
            <key>universe</key><integer>0</integer><key>address</key><integer>0</integer>
            <key>parameter</key><integer>4</integer><key>format</key><integer>2</integer>
            <key>scale</key><real>1</real><key>layerstride</key><integer>0</integer>
            <key>offset</key>)") +
                   c.offset + "<key>min_max</key><string>" + c.minMax + "</string></dict>")
                      .constData());
        ASSERT_EQ(screen->value("controls")->count(), 1);
        EXPECT_TRUE(screen->value("controls")->at(0)->equals(*expected))
            << screen->value("controls")->at(0)->write(PropertyList::Format::Xml).toStdString();
        // The second argument picks the form: 1 writes the controls of a screen, 0 the screens of
        // a configuration.
        EXPECT_EQ(ImageRemapCsv::exportText(*screen, 1), kControlsHeader + row + "\n");
    }
}

// Stored numbers are written as numbers: one with an exponent ("1e+05", as
// a vertex of 100000 is stored) lost it ("105"), and an offset typed in the
// editor (a 32-bit real) was written as nothing, which moved the columns
// after it on re-import.
TEST(ImageRemapCsv, StoredNumbersAreWrittenAsNumbers) {
    // The screen has no texRect, so its active rectangle is written a second time in the texture
    // columns, and the missing pcentre becomes two nil fields. A vertex of two values uses its
    // place as its texture place too: {1e+05,20} gives 100000,20,100000,20. One of five loses its
    // third value, the depth.
    const PlistNode::Ptr configuration = plist(R"(<dict><key>screens</key><array>
        <dict><key>name</key><string>Far</string><key>activeRect</key><string>{{1e+05, 2.5e-1}, {3E2, 40}}</string>
          <key>tcentre</key><string>{1e1, 6}</string>
          <key>tmode</key><string>1</string><key>vertices</key><array>
          <string>{1e+05,20}</string><string>{0,1.5e+03,0,1,1}</string><string>{1,2}</string></array></dict>
        </array></dict>)");
    EXPECT_EQ(ImageRemapCsv::exportText(*configuration, 0).toStdString(),
              (kScreensHeader + "Far,100000,0.25,300,40,100000,0.25,300,40,10,6,nil,nil,1,"
                                "100000,20,100000,20,0,1500,1,1,1,2,1,2\n")
                  .toStdString());
    const PlistNode::Ptr control = PlistNode::dictionary();
    control->setValue("name", QStringLiteral("Typed"));
    // 0.1 as a 32-bit real is not the 64-bit 0.1; widened, it is about 0.1000000015. The export
    // must still give the short 0.1 that was typed.
    control->setValue("offset", PlistNode::scalar(float(0.1f)));
    control->setValue("scale", PlistNode::scalar(1e5));
    control->setValue("min_max", QStringLiteral("{0, 1e+04}"));
    const PlistNode::Ptr screen = PlistNode::dictionary();
    screen->setValue("controls", PlistNode::array());
    screen->value("controls")->append(control);
    // The keys left out get defaults: universe 0, address 1, Texture_X, 32_s and a layerstride of
    // 0. The columns must all be filled, because rows are read back by position.
    EXPECT_EQ(ImageRemapCsv::exportText(*screen, 1),
              kControlsHeader + "Typed,0,1,Texture_X,32_s,100000,0,0.1,0,10000\n");
}

TEST(ImageRemapCsv, ExportWritesEachStoredForm) {
    // Screen 2 gets its name from its place in the list. Its vertices cover each stored length:
    // two or three values repeat the place as the texture place, five use the last two for it, and
    // four match no known form and are written as zeros. Without a tmode, as in the first screen,
    // the row ends at nil with no vertex values.
    const PlistNode::Ptr configuration = plist(R"(<dict><key>screens</key><array>
        <dict><key>name</key><string>Left</string><key>activeRect</key><string>{{-10, 20}, {30, 40}}</string>
          <key>tcentre</key><string>{5, 6}</string></dict>
        <dict><key>activeRect</key><string>{{0, 0}, {1, 1}}</string><key>texRect</key><string>{{2, 3}, {4, 5}}</string>
          <key>tmode</key><string>1</string><key>vertices</key><array>
          <string>{10.7,-20}</string><string>{1,2,3}</string><string>{1,2,3,4,5}</string><string>{1,2,3,4}</string></array></dict>
        </array></dict>)");
    EXPECT_EQ(ImageRemapCsv::exportText(*configuration, 0),
              kScreensHeader + "Left,-10,20,30,40,-10,20,30,40,5,6,nil,nil,nil\n"
                               "Screen 2,0,0,1,1,2,3,4,5,nil,nil,nil,nil,1,10.7,-20,10.7,-20,1,2,1,2,1,2,4,5,0,0,0,0\n");
    // The universe is a string here and is still written as a number. Format 9 has no name, so a
    // plain 0 takes its column.
    const PlistNode::Ptr screen = plist(R"(<dict><key>controls</key><array><dict>
        <key>universe</key><string>3</string><key>format</key><integer>9</integer>
        <key>scale</key><real>0.5</real></dict></array></dict>)");
    // A control without an address is at the file's address 1.
    EXPECT_EQ(ImageRemapCsv::exportText(*screen, 1), kControlsHeader + "Control 1,3,1,Texture_X,0,0.5,0,0,0,0\n");
    EXPECT_EQ(ImageRemapCsv::exportText(*plist("<dict/>"), 0), kScreensHeader);
    // The name is built from the last number of the UID plus one: [2] gives configuration 3, and
    // [2.4] gives screen 5.
    EXPECT_EQ(ImageRemapCsv::proposedName(*plist("<dict><key>UID</key><string>[2]</string></dict>"), 0, "csv"),
              "Config - 3 - Screens.csv");
    EXPECT_EQ(ImageRemapCsv::proposedName(*plist("<dict><key>UID</key><string>[2.4]</string></dict>"), 1, "csv"),
              "Screen - 5 - Controls.csv");
}

TEST(ImageRemapCsv, ScreensSurviveExportAndImport) {
    PlistNode::Ptr doc = document();
    const PlistNode::Ptr source = plist(R"(<dict><key>screens</key><array>
        <dict><key>name</key><string>A</string><key>activeRect</key><string>{{-10, 20}, {30, 40}}</string>
          <key>texRect</key><string>{{1, 2}, {3, 4}}</string><key>tcentre</key><string>{5, 6}</string>
          <key>pcentre</key><string>{7, 8}</string><key>tmode</key><string>0</string><key>vertices</key><array>
          <string>{0,0}</string><string>{10,0,0,1,2}</string><string>{0,10}</string></array></dict></array></dict>)");
    // Nothing is selected, so the new configuration goes to the end, at index 2. It is named after
    // the file without its extension, and its texture and display sizes match those of the
    // configuration before it, since the file has no columns for them.
    ASSERT_EQ(ImageRemapCsv::importText(ImageRemapCsv::exportText(*source, 0), "wall.csv",
                                        ImageRemapCsv::ScreensAddConfig, *doc, {}),
              "Success!");
    const PlistNode::Ptr added = config(doc, 2);
    EXPECT_EQ(added->stringValue("name"), "wall");
    EXPECT_EQ(added->stringValue("UID"), "[2]");
    EXPECT_EQ(added->stringValue("texSize"), "{640, 480}");
    EXPECT_EQ(added->stringValue("displaySize"), "{1280, 720}");
    const PlistNode::Ptr s = added->value("screens")->at(0);
    EXPECT_EQ(s->stringValue("activeRect"), "{{-10, 20}, {30, 40}}");
    EXPECT_EQ(s->stringValue("texRect"), "{{1, 2}, {3, 4}}");
    EXPECT_EQ(s->stringValue("tcentre"), "{5, 6}");
    EXPECT_EQ(s->stringValue("pcentre"), "{7, 8}");
    // The source has no such key and the file no such column; the import sets it itself.
    EXPECT_EQ(s->stringValue("ortho"), "1");
    const PlistNode::Ptr v = s->value("vertices");
    ASSERT_EQ(v->count(), 3);
    // The file holds four values for a vertex, 10,0,1,2 for this one. The import puts the depth
    // back as 0 in the third place.
    EXPECT_EQ(v->at(1)->toString(), "{10,0,0,1,2}");
}

// A fraction typed or imported (a vertex at 100.5, 420.5, a rectangle's
// 10.5) was written as its integer part, and the import cut a rectangle's
// and a centre's fractions off, so that an export read back moved screens.
// Each screen is exported, imported as a new configuration and exported
// again: the line is the same, and so are the numbers the screen holds.
// Whole numbers are written as they always were.
TEST(ImageRemapCsv, FractionsSurviveExportAndImport) {
    // The second screen has neither tmode nor vertices, so its line ends at nil. The third has no
    // texRect and no centres, so its active rectangle appears twice and is followed by four nil
    // fields.
    const struct {
        const char* screen;  // the keys of a screen dictionary
        const char* line;    // its line of the export
    } cases[] = {
        {"<key>activeRect</key><string>{{-10, 20}, {30, 40}}</string><key>texRect</key><string>{{1, 2}, {3, 4}}</string>"
         "<key>tcentre</key><string>{5, 6}</string><key>pcentre</key><string>{7, 8}</string>"
         "<key>tmode</key><string>1</string><key>vertices</key><array><string>{0,0}</string>"
         "<string>{10,0,0,1,2}</string><string>{0,10}</string></array>",
         "Screen 1,-10,20,30,40,1,2,3,4,5,6,7,8,1,0,0,0,0,10,0,1,2,0,10,0,10"},
        {"<key>activeRect</key><string>{{100.5, 20}, {30.25, 40}}</string>"
         "<key>texRect</key><string>{{0.5, 2}, {3, 4.75}}</string>"
         "<key>tcentre</key><string>{12.34, 5}</string><key>pcentre</key><string>{-7.5, 8}</string>",
         "Screen 1,100.5,20,30.25,40,0.5,2,3,4.75,12.34,5,-7.5,8,nil"},
        {"<key>activeRect</key><string>{{10.5, 0}, {100, 50}}</string>"
         "<key>tmode</key><string>1</string><key>vertices</key><array><string>{100.5,420.5}</string>"
         "<string>{300,300,0,300.25,400}</string><string>{200,-0.125}</string></array>",
         "Screen 1,10.5,0,100,50,10.5,0,100,50,nil,nil,nil,nil,1,100.5,420.5,100.5,420.5,300,300,300.25,400,"
         "200,-0.125,200,-0.125"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const PlistNode::Ptr source =
            plist((QByteArray("<dict><key>screens</key><array><dict>") + c.screen + "</dict></array></dict>").constData());
        // A slip in the XML above would otherwise show up as a null pointer in the export instead
        // of a failed case.
        ASSERT_TRUE(source);
        const QString exported = ImageRemapCsv::exportText(*source, 0);
        EXPECT_EQ(exported.toStdString(), (kScreensHeader + c.line + "\n").toStdString());
        PlistNode::Ptr doc = document();
        ASSERT_EQ(ImageRemapCsv::importText(exported, "round.csv", ImageRemapCsv::ScreensAddConfig, *doc, {}),
                  "Success!");
        const PlistNode::Ptr imported = config(doc, 2);
        // Comparing the text alone would not be enough, since a value written wrongly the same way
        // both times would pass. The numbers held on each side are compared below as well.
        EXPECT_EQ(ImageRemapCsv::exportText(*imported, 0).toStdString(), exported.toStdString());
        // The numbers each holds, written alike whatever the text they came in.
        const PlistNode::Ptr was = source->value("screens")->at(0);
        const PlistNode::Ptr is = imported->value("screens")->at(0);
        // Both sides go through the document's own reader and writer, so a difference in spacing
        // or in the way a number is spelled does not count, and a difference in value does.
        const auto rect = [](const PlistNode::Ptr& node) {
            return MultiScreenDocument::stringFromRect(MultiScreenDocument::rectFromNode(node)).toStdString();
        };
        const auto point = [](const PlistNode::Ptr& node) {
            return MultiScreenDocument::stringFromPoint(MultiScreenDocument::pointFromNode(node)).toStdString();
        };
        EXPECT_EQ(rect(is->value("activeRect")), rect(was->value("activeRect")));
        // The import fills texRect from its columns even where the source had none. Such a source
        // is compared by its active rectangle, which is what the export wrote there.
        EXPECT_EQ(rect(is->value("texRect")), rect(was->value(was->contains("texRect") ? "texRect" : "activeRect")));
        for (const char* centre : {"tcentre", "pcentre"})
            EXPECT_EQ(point(is->value(centre)), point(was->value(centre))) << centre;
        const PlistNode::Ptr vertices = was->value("vertices");
        // The null check covers the screen without vertices, for which the loop must not run at
        // all.
        for (int row = 0; vertices && row < vertices->count(); ++row) {
            std::optional<MultiScreenVertex> v = MultiScreenDocument::vertexAt(*was, row);
            const std::optional<MultiScreenVertex> back = MultiScreenDocument::vertexAt(*is, row);
            // Both values must exist before they are dereferenced below. A row that is missing
            // after the import stops the test here with its number.
            ASSERT_TRUE(v && back) << row;
            // The file carries no depth.
            v->z = 0;
            EXPECT_EQ(MultiScreenDocument::stringFromVertex(*back).toStdString(),
                      MultiScreenDocument::stringFromVertex(*v).toStdString());
        }
    }
}

// Each row follows the screens header; what the imported screen holds.
TEST(ImageRemapCsv, ScreenRowsReadByPosition) {
    // The vertex counts follow from whole groups of four. Eleven values make two vertices and a
    // remainder, too few to keep, so there is no "vertices" key; thirteen make three, and the odd
    // value is dropped. A tmode of nil ignores the values after it, and a nil in one half of a
    // centre drops the whole centre.
    const struct {
        const char* row;
        const char* activeRect;
        bool tcentre;
        int vertices;  // -1: no "vertices"
    } cases[] = {
        {"S,1,2,3,4,5,6,7,8,9,10,11,12,nil", "{{1, 2}, {3, 4}}", true, -1},
        // An empty field is dropped: the later values move one column left.
        {"S,1,,2,3,4,5,6,7,8,9,10,11,12,nil", "{{1, 2}, {3, 4}}", true, -1},
        {"S,1,2,3,4,5,6,7,8,nil,10,11,12,1,0,0,0,0,1,0,1,0,1,1,1,1", "{{1, 2}, {3, 4}}", false, 3},
        {"S,1,2,3,4,5,6,7,8,9,10,11,12,1,0,0,0,0,1,0,1,0,1,1,1", "{{1, 2}, {3, 4}}", true, -1},
        {"S,1,2,3,4,5,6,7,8,9,10,11,12,1,0,0,0,0,1,0,1,0,1,1,1,1,7", "{{1, 2}, {3, 4}}", true, 3},
        {"S,1,2,3,4,5,6,7,8,9,10,11,12,nil,0,0,0,0,1,0,1,0,1,1,1,1", "{{1, 2}, {3, 4}}", true, -1},
        // Quotes and blanks around a number are no part of it; a rectangle
        // keeps a fraction.
        {"\"Q\",\" 5\",-6,7.9,8,0,0,0,0,0,0,0,0,0", "{{5, -6}, {7.9, 8}}", true, -1},
    };
    for (const auto& c : cases) {
        PlistNode::Ptr doc = document();
        // The row has no line break after it, so the last line of a file must be read without one.
        const QString status = ImageRemapCsv::importText(kScreensHeader + c.row, "f.csv",
                                                         ImageRemapCsv::ScreensReplace, *doc,
                                                         {config(doc, 0), 1, 0});
        ASSERT_EQ(status, "Success!") << c.row;
        const PlistNode::Ptr s = config(doc, 0)->value("screens")->at(0);
        EXPECT_EQ(s->stringValue("activeRect"), c.activeRect) << c.row;
        EXPECT_EQ(s->contains("tcentre"), c.tcentre) << c.row;
        const PlistNode::Ptr v = s->value("vertices");
        // A missing key and an empty list are told apart: -1 is reported when there is no
        // "vertices" node at all.
        EXPECT_EQ(v ? v->count() : -1, c.vertices) << c.row;
    }
}

// Files refused as a whole; the document stays as it was.
TEST(ImageRemapCsv, BadFilesAreRefusedAndChangeNothing) {
    const QString row = "S,1,2,3,4,5,6,7,8,9,10,11,12,nil\n";
    QString tooManyRows = kScreensHeader;
    // The loop runs to 10000 inclusive and so makes 10001 rows, one more than an import takes.
    for (int i = 0; i <= 10000; ++i) tooManyRows += row;
    // Header keys are matched exactly: a blank before active_x makes it unknown, and a repeated
    // name is reported like an unknown key. The controls header is refused as well, since the
    // action used here imports screens. The rows after that get past the header and fail on their
    // count, their length, a vertex or the length of the name.
    const struct {
        QString text;
        const char* status;
    } cases[] = {
        {"", "Cannot import file. Required image remap keys missing"},
        // One note a line, not run together.
        {"name,colour,shade\n", "'colour'. Cannot import file.\nHeader contains unrecognized image remap key 'shade'"},
        {"name, active_x\n", "unrecognized image remap key ' active_x'"},
        {"name,name,active_x\n", "unrecognized image remap key 'name'"},
        {"name,colour," + kScreensHeader.mid(5), "unrecognized image remap key 'colour'"},
        {"name,active_x\n" + row, "Required image remap keys missing"},
        {kScreensHeader, "Cannot import file: it has no rows below its header."},
        {kScreensHeader + "\r\n\n", "Cannot import file: it has no rows below its header."},
        {kScreensHeader + "S,1,2,3\n", "Required values missing for screen at row 1!\n"},
        {kScreensHeader + "S,1,2,3,4,5,6,7,8,9,10,11,12,1,0,0,x,0,1,0,1,0,1,1,1,1\n",
         "Bad vertex value for screen at row 1! 'x' is not a number.\n"},
        {kControlsHeader + "Dim,0,1,Dimmer,8_u,1,0,0,0,255\n",
         "unrecognized image remap key 'univ_idx'"},
        {tooManyRows, "Cannot import file: it has 10001 rows, an import takes at most 10000."},
        {kScreensHeader + QString(257, 'n') + row.mid(1),
         "Name too long (257 characters, at most 256) for item at row 1!"},
    };
    for (const auto& c : cases) {
        PlistNode::Ptr doc = document();
        // The copy has to be made before the import and has to be deep. A shallow one would share
        // its nodes with the document, and a change in them would then compare as equal.
        const PlistNode::Ptr before = doc->deepCopy();
        const QString status = ImageRemapCsv::importText(c.text, "f.csv", ImageRemapCsv::ScreensAppend,
                                                         *doc, {config(doc, 1), 1, 1});
        // The table holds just the telling part of each status, so the rest of the wording may
        // vary. The check of the last eight characters, the length of "Success!", makes sure the
        // import did not go through.
        EXPECT_TRUE(status.contains(c.status)) << status.toStdString();
        EXPECT_NE(status.right(8), "Success!");
        EXPECT_TRUE(doc->equals(*before)) << c.text.toStdString();
    }
}

TEST(ImageRemapCsv, ByteOrderMarkCarriageReturnsAndQuotedKeysAreRead) {
    PlistNode::Ptr doc = document();
    QString header = kScreensHeader;
    // Just the first key is quoted, so quoted and plain keys stand in one header. The line ends
    // become carriage return and line feed, and the empty line after the row must not count as a
    // second one.
    header.replace("name,", "\"name\",").replace("\n", "\r\n");
    const QString text = QChar(0xFEFF) + header + "S,1,2,3,4,5,6,7,8,9,10,11,12,nil\r\n\r\n";
    EXPECT_EQ(ImageRemapCsv::importText(text, "f.csv", ImageRemapCsv::ScreensAppend, *doc,
                                        {config(doc, 0), 1, 0}),
              "Success!");
    EXPECT_EQ(config(doc, 0)->value("screens")->count(), 1);
}

TEST(ImageRemapCsv, ControlsGoWhereTheActionSays) {
    const QString file = kControlsHeader + "A,0,1,Red,8_u,1,0,0,0,255\nB,0,2,Green,unknown,1,0,0,0,255\n";
    {  // Appended to the selected screen; an extra value is refused there.
        PlistNode::Ptr doc = document();
        const PlistNode::Ptr screen = config(doc, 1)->value("screens")->at(0);
        ASSERT_EQ(ImageRemapCsv::importText(file, "f.csv", ImageRemapCsv::ControlsAppend, *doc, {screen, 2, 0}),
                  "Success!");
        // One control was there and two are added, so the new ones sit at 1 and 2. The second of
        // them has the format "unknown", stored as 0, and the file's address 2, stored as 1.
        ASSERT_EQ(screen->value("controls")->count(), 3);
        EXPECT_EQ(screen->value("controls")->at(2)->integerValue("format", -1), 0);
        EXPECT_EQ(screen->value("controls")->at(2)->integerValue("address", -1), 1);
        // Eleven values for ten columns are an error for a control. A screen row takes one value
        // too many, because its vertices have no fixed end.
        EXPECT_EQ(ImageRemapCsv::importText(kControlsHeader + "A,0,1,Red,8_u,1,0,0,0,255,9\n", "f.csv",
                                            ImageRemapCsv::ControlsAppend, *doc, {screen, 2, 0}),
                  "Too many values (11) for item at row 1!\n");
    }
    {  // Every screen of a configuration gets copies of its own.
        PlistNode::Ptr doc = document();
        const PlistNode::Ptr screens = config(doc, 1)->value("screens");
        // This screen has no "controls" list yet, so appending has to make one. It ends up with 2
        // controls, while the first screen goes from 1 to 3.
        screens->append(PlistNode::dictionary());
        ASSERT_EQ(ImageRemapCsv::importText(file, "f.csv", ImageRemapCsv::ControlsAllScreensAppend, *doc,
                                            {config(doc, 1), 1, 1}),
                  "Success!");
        EXPECT_EQ(screens->at(0)->value("controls")->count(), 3);
        EXPECT_EQ(screens->at(1)->value("controls")->count(), 2);
        // The control A is at index 1 on the first screen, behind the one already there, and at
        // index 0 on the second. If both lists held the same node, editing it on one screen would
        // change the other.
        EXPECT_NE(screens->at(0)->value("controls")->at(1).get(), screens->at(1)->value("controls")->at(0).get());
        ASSERT_EQ(ImageRemapCsv::importText(file, "f.csv", ImageRemapCsv::ControlsAllScreensReplace, *doc,
                                            {config(doc, 1), 1, 1}),
                  "Success!");
        EXPECT_EQ(screens->at(0)->value("controls")->count(), 2);
        // The first configuration has an empty list of screens, so there is nowhere to put the
        // controls and the import must say so instead of reporting success.
        EXPECT_EQ(ImageRemapCsv::importText(file, "f.csv", ImageRemapCsv::ControlsAllScreensAppend, *doc,
                                            {config(doc, 0), 1, 0}),
                  "csv import Add Controls to All Screens, config has no screens!");
    }
}

TEST(ImageRemapCsv, NewConfigurationsGoAfterTheSelectedOne) {
    const QString file = kScreensHeader + "S,1,2,3,4,5,6,7,8,9,10,11,12,nil\n";
    PlistNode::Ptr doc = document();
    // The file name has nothing before its extension, so the name falls back to "Config". The
    // first configuration is selected, so the new one goes in at index 1 and the old second moves
    // to 2, still known by its texture size. The UID is [2] all the same: it follows the two
    // configurations that were there, not the place of the new one.
    ASSERT_EQ(ImageRemapCsv::importText(file, ".csv", ImageRemapCsv::ScreensAddConfig, *doc,
                                        {config(doc, 0), 1, 0}),
              "Success!");
    EXPECT_EQ(config(doc, 1)->stringValue("name"), "Config");
    EXPECT_EQ(config(doc, 1)->stringValue("UID"), "[2]");
    EXPECT_EQ(config(doc, 2)->stringValue("texSize"), "{640, 480}");
}

// Values the engine cannot use are refused with the row; the bounds
// themselves are taken.
TEST(ImageRemapCsv, ControlValuesOutOfRangeAreRefused) {
    // The address is checked as the file counts it, from 1 to 1048577, which is 0 to 1048576 once
    // stored. A universe of -1 is valid and means none. 1e400 is too large for a 64-bit real, yet
    // it is reported as out of range and not as something that is no number.
    const struct {
        const char* row;
        const char* status;
    } cases[] = {
        {"D,99999999999,1,Dimmer,8_u,1,0,0,0,255",
         "Bad univ_idx value for control at row 1! '99999999999' is outside -1 to 63999."},
        {"D,0,-1,Dimmer,8_u,1,0,0,0,255",
         "Bad address value for control at row 1! '-1' is outside 1 to 1048577."},
        // The offset -1, which no document takes: saved, it would not load again.
        {"D,0,0,Dimmer,8_u,1,0,0,0,255",
         "Bad address value for control at row 1! '0' is outside 1 to 1048577."},
        {"D,0,1048578,Dimmer,8_u,1,0,0,0,255",
         "Bad address value for control at row 1! '1048578' is outside"},
        {"D,0,1,Dimmer,8_u,1e400,0,0,0,255",
         "Bad scale value for control at row 1! '1e400' is outside"},
        {"D,0,1,Dimmer,8_u,1,0,0,NaN,255",
         "Bad min value for control at row 1! 'NaN' is not a finite number."},
        {"D,0,1,Dimmer,8_u,1,0,0,0,3000000000",
         "Bad max value for control at row 1! '3000000000' is outside -16384 to 16384."},
        {"D,-1,1,Dimmer,8_u,0.5,0,0,-16384,16384", "Success!"},
        {"D,63999,512,Dimmer,8_u,1e-3,0,0,0,0", "Success!"},
        // What the editor's fields take.
        {"D,0,1048577,Dimmer,8_u,-2147483647,-1048576,2147483647,-16384,16384", "Success!"},
    };
    for (const auto& c : cases) {
        PlistNode::Ptr doc = document();
        const PlistNode::Ptr before = doc->deepCopy();
        const PlistNode::Ptr screen = config(doc, 1)->value("screens")->at(0);
        const QString status = ImageRemapCsv::importText(kControlsHeader + c.row + "\n", "c.csv",
                                                         ImageRemapCsv::ControlsAppend, *doc, {screen, 2, 0});
        EXPECT_TRUE(status.contains(c.status)) << c.row << ": " << status.toStdString();
        // Refused rows must leave the document untouched. The rows that end in "Success!" change
        // it on purpose, so the comparison is skipped for them.
        if (!status.endsWith("Success!")) {
            EXPECT_TRUE(doc->equals(*before)) << c.row;
        }
    }
    // Appending may not take a screen past what it can hold.
    PlistNode::Ptr doc = document();
    QString rows = kControlsHeader;
    // 10000 rows are within the limit for one file. The refusal comes from the control already on
    // the screen, since 1 + 10000 is 10001.
    for (int i = 0; i < 10000; ++i) rows += "D,0,1,Dimmer,8_u,1,0,0,0,255\n";
    const PlistNode::Ptr screen = config(doc, 1)->value("screens")->at(0);
    EXPECT_EQ(ImageRemapCsv::importText(rows, "c.csv", ImageRemapCsv::ControlsAppend, *doc, {screen, 2, 0}),
              "Cannot import file: 10001 controls would be more than the 10000 one item can hold.");
    // The limit is checked before anything is added, so the screen keeps its single control and is
    // not filled up to 10000.
    EXPECT_EQ(screen->value("controls")->count(), 1);
}

TEST(ImageRemapCsv, TenThousandRowsImport) {
    QString text = kScreensHeader;
    // This is the largest number of rows an import takes. Each row has its own name and active_x,
    // so the last screen, at 9999, also shows that the order was kept and nothing was lost on the
    // way.
    for (int i = 0; i < 10000; ++i)
        text += QStringLiteral("S%1,%1,0,10,10,0,0,10,10,nil,nil,nil,nil,1,0,0,0,0,1,0,1,0,1,1,1,1\n").arg(i);
    PlistNode::Ptr doc = document();
    ASSERT_EQ(ImageRemapCsv::importText(text, "big.csv", ImageRemapCsv::ScreensAddConfig, *doc, {}),
              "Success!");
    const PlistNode::Ptr screens = config(doc, 2)->value("screens");
    ASSERT_EQ(screens->count(), 10000);
    EXPECT_EQ(screens->at(9999)->stringValue("activeRect"), "{{9999, 0}, {10, 10}}");
}

// A value that cannot be what its column sets refuses the whole file with
// the row, the column and why; the good rows around it are not imported.
TEST(ImageRemapCsv, ABadNumberRefusesTheWholeFile) {
    // Every field of these two rows is valid, so a refusal can be put down to the one cell that a
    // case replaces.
    const QString screenRow = "S,1,2,3,4,5,6,7,8,9,10,11,12,1,0,0,0,0,1,0,1,0,1,1,1,1";
    const QString controlRow = "D,0,1,Dimmer,8_u,1,0,0,0,255";
    const struct {
        bool screens;
        // The column counts from 0 in the split row. For a screen, 14 to 17 are the first vertex
        // and 18 starts the second, so 1e-50 in column 18 becomes its first value. That one passes
        // as a number within the range, but the vertex built from it is refused, and the message
        // shows it with its depth of 0 put in.
        int column;
        const char* cell;
        const char* says;
    } cases[] = {
        {true, 1, "12abc", "Bad active_x value for screen at row 2! '12abc' is not a number."},
        {true, 4, "abc", "Bad active_h value for screen at row 2! 'abc' is not a number."},
        {true, 6, "nan", "Bad tex_y value for screen at row 2! 'nan' is not a finite number."},
        {true, 10, "inf", "Bad tcenter_y value for screen at row 2! 'inf' is not a finite number."},
        {true, 11, "1e400",
         "Bad pcenter_x value for screen at row 2! '1e400' is outside -8192 to 24576."},
        {true, 8, "-3e9", "Bad tex_h value for screen at row 2! '-3e9' is outside 1 to 16384."},
        // Each column is held to what the editor's field for it takes:
        // places, extents, and the vertices as their table takes them.
        {true, 1, "1e9",
         "Bad active_x value for screen at row 2! '1e9' is outside -8192 to 24576."},
        {true, 2, "-1e9",
         "Bad active_y value for screen at row 2! '-1e9' is outside -8192 to 24576."},
        {true, 5, "24576.5",
         "Bad tex_x value for screen at row 2! '24576.5' is outside -8192 to 24576."},
        {true, 9, "-8193",
         "Bad tcenter_x value for screen at row 2! '-8193' is outside -8192 to 24576."},
        {true, 3, "16385",
         "Bad active_w value for screen at row 2! '16385' is outside 1 to 16384."},
        {true, 7, "-1", "Bad tex_w value for screen at row 2! '-1' is outside 1 to 16384."},
        {true, 16, "1e9", "Bad vertex value for screen at row 2! '1e9' is outside -8192 to 24576."},
        {true, 1, "1O", "Bad active_x value for screen at row 2! '1O' is not a number."},
        {true, 3, "nil", "Bad active_w value for screen at row 2! 'nil' is not a number."},
        {true, 13, "x1", "Bad tmode value for screen at row 2! 'x1' is not a number."},
        {true, 15, "\"\"", "Bad vertex value for screen at row 2! A number is needed."},
        {true, 17, "0x10", "Bad vertex value for screen at row 2! '0x10' is not a number."},
        {true, 18, "1e-50",
         "Bad vertex value for screen at row 2! '{1e-50,0,0,1,0}' is not a vertex."},
        {false, 1, "12abc", "Bad univ_idx value for control at row 2! '12abc' is not a number."},
        {false, 1, "64000",
         "Bad univ_idx value for control at row 2! '64000' is outside -1 to 63999."},
        {false, 1, "2.5", "Bad univ_idx value for control at row 2! '2.5' is not a whole number."},
        {false, 2, "nan", "Bad address value for control at row 2! 'nan' is not a finite number."},
        {false, 2, "1048578",
         "Bad address value for control at row 2! '1048578' is outside 1 to 1048577."},
        {false, 5, "inf", "Bad scale value for control at row 2! 'inf' is not a finite number."},
        {false, 5, "abc", "Bad scale value for control at row 2! 'abc' is not a number."},
        {false, 6, "1048577",
         "Bad layerstride value for control at row 2! '1048577' is outside -1048576 to 1048576."},
        {false, 7, "\"\"", "Bad offset value for control at row 2! A number is needed."},
        {false, 8, "-1e10",
         "Bad min value for control at row 2! '-1e10' is outside -16384 to 16384."},
        {false, 9, "1e400",
         "Bad max value for control at row 2! '1e400' is outside -16384 to 16384."},
        // An empty field is dropped: the parameter name moves into the address.
        {false, 2, "", "Bad address value for control at row 2! 'Dimmer' is not a number."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        QStringList bad = (c.screens ? screenRow : controlRow).split(',');
        // Writing an empty string leaves two commas in a row. The importer drops such a field and
        // moves the rest left, whereas a pair of quotes keeps its column and is reported as a
        // missing number.
        bad[c.column] = c.cell;
        const QString good = c.screens ? screenRow : controlRow;
        // The bad row stands between two good ones named A and C, which is why each message says
        // row 2: rows are counted from 1 below the header. An import that wrote rows as it read
        // them would leave A behind, and the comparison at the end would catch it.
        const QString file = (c.screens ? kScreensHeader : kControlsHeader) + "A" + good.mid(1) +
                             "\n" + bad.join(',') + "\nC" + good.mid(1) + "\n";
        PlistNode::Ptr doc = document();
        const PlistNode::Ptr before = doc->deepCopy();
        // Screens are replaced in the empty first configuration, and controls on the one screen of
        // the second.
        const PlistNode::Ptr item =
            c.screens ? config(doc, 0) : config(doc, 1)->value("screens")->at(0);
        const QString status = ImageRemapCsv::importText(
            file, "f.csv",
            c.screens ? ImageRemapCsv::ScreensReplace : ImageRemapCsv::ControlsReplace, *doc,
            {item, c.screens ? 1 : 2, 0});
        // The whole status is compared, not a part of it. With the empty cell, more than one
        // column ends up holding the wrong kind of value, and still just the first is reported.
        EXPECT_EQ(status.toStdString(), std::string(c.says) + "\n");
        EXPECT_TRUE(doc->equals(*before));
    }
}

// Controls at the bounds the editor's fields take, and screens with
// fractions and negative numbers, come back from their own export.
TEST(ImageRemapCsv, ExportedValuesWithinTheEditorsBoundsImportBack) {
    // The stored address 1048576 is written as 1048577, the highest the import takes, and comes
    // back as 1048576. An export that forgot to add one, or an import that checked the stored
    // number, would show up here.
    const PlistNode::Ptr screen = plist(R"(<dict><key>controls</key><array><dict>
        <key>name</key><string>Far</string><key>universe</key><integer>63999</integer>
        <key>address</key><integer>1048576</integer><key>parameter</key><integer>4</integer>
        <key>format</key><integer>2</integer><key>scale</key><real>2000000000</real>
        <key>layerstride</key><integer>-1048576</integer><key>offset</key><real>-7.5</real>
        <key>min_max</key><string>{-16384, 16384}</string></dict></array></dict>)");
    PlistNode::Ptr doc = document();
    const PlistNode::Ptr target = config(doc, 1)->value("screens")->at(0);
    ASSERT_EQ(ImageRemapCsv::importText(ImageRemapCsv::exportText(*screen, 1), "c.csv",
                                        ImageRemapCsv::ControlsReplace, *doc, {target, 2, 0}),
              "Success!");
    const PlistNode::Ptr c = target->value("controls")->at(0);
    EXPECT_EQ(c->integerValue("address", 0), 1048576);
    EXPECT_EQ(c->integerValue("layerstride", 0), -1048576);
    // The offset is stored as the real -7.5. Read as an integer it loses its fraction toward zero,
    // which gives -7 and not -8.
    EXPECT_EQ(c->integerValue("offset", 0), -7);
    EXPECT_EQ(c->doubleValue("scale", 0), 2e9);
    EXPECT_EQ(c->stringValue("min_max"), "{-16384, 16384}");

    const PlistNode::Ptr screens = plist(R"(<dict><key>screens</key><array>
        <dict><key>name</key><string>F</string><key>activeRect</key><string>{{-1.5, 2.25}, {1000, 40}}</string>
          <key>tmode</key><integer>1</integer><key>vertices</key><array>
          <string>{-8192,0}</string><string>{1.5,2.5,0,3,4}</string><string>{0,24576}</string></array></dict>
        </array></dict>)");
    // A new document keeps the controls imported above out of the second half.
    doc = document();
    ASSERT_EQ(
        ImageRemapCsv::importText(ImageRemapCsv::exportText(*screens, 0), "s.csv",
                                  ImageRemapCsv::ScreensReplace, *doc, {config(doc, 0), 1, 0}),
        "Success!");
    const PlistNode::Ptr s = config(doc, 0)->value("screens")->at(0);
    EXPECT_EQ(s->stringValue("activeRect"), "{{-1.5, 2.25}, {1000, 40}}");
    // Vertices keep their fractions; the farthest places are taken.
    QStringList vertices;
    // The first and last vertex were stored with two values and come back with five: a depth of 0
    // and the place repeated as the texture place. -8192 and 24576 are the two ends of the range
    // for places, and both must be accepted.
    for (const PlistNode::Ptr& v : s->value("vertices")->items()) vertices << v->toString();
    EXPECT_EQ(vertices,
              QStringList({"{-8192,0,0,-8192,0}", "{1.5,2.5,0,3,4}", "{0,24576,0,0,24576}"}));
}

}  // namespace

KELO_TEST_MAIN()
