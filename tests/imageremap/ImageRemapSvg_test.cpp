// SVG shapes as screens: the written file against golden files, what a
// file's shapes make, and the shapes that must be left out.

#include "imageremap/ImageRemapSvg.h"

#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QFile>

#include <algorithm>
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

namespace {

QString fixture(const char* name) {
    QFile f(QStringLiteral(KELO_FIXTURES "/imageremap/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name;
    return QString::fromUtf8(f.readAll());
}

PlistNode::Ptr svgPlist(const char* xml) {
    return PlistNode::read(QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?><plist version=\"1.0\">") +
                           xml + "</plist>");
}

QStringList vertices(const PlistNode::Ptr& screen) {
    QStringList out;
    if (const PlistNode::Ptr v = screen->value("vertices"))
        for (const PlistNode::Ptr& p : v->items()) out << p->toString();
    return out;
}

// Rectangle, fan, a strip that only shares edges, one that folds over
// itself, a three-vertex strip, and screens with nothing to draw.
PlistNode::Ptr exportedConfiguration() {
    return svgPlist(R"(<dict><key>texSize</key><string>{1920, 1080}</string><key>screens</key><array>
        <dict><key>activeRect</key><string>{{-10, 20}, {300, 200}}</string></dict>
        <dict><key>tmode</key><string>1</string><key>vertices</key><array>
          <string>{50,25}</string><string>{0,0}</string><string>{100,0,0,1,1}</string><string>{100,50}</string></array></dict>
        <dict><key>tmode</key><string>0</string><key>vertices</key><array>
          <string>{0,0}</string><string>{10,0}</string><string>{0,10}</string><string>{10,10}</string><string>{0,20}</string></array></dict>
        <dict><key>tmode</key><string>0</string><key>vertices</key><array>
          <string>{0,0}</string><string>{10,0}</string><string>{0,10}</string><string>{-5,-5}</string></array></dict>
        <dict><key>vertices</key><array><string>{1,1}</string><string>{5,1}</string><string>{1,5}</string></array></dict>
        <dict><key>tmode</key><string>7</string><key>vertices</key><array><string>{1,1}</string></array></dict>
        <dict><key>activeRect</key><string>{{0, 0}}</string></dict>
        </array></dict>)");
}

TEST(ImageRemapSvg, ExportMatchesTheGoldenFiles) {
    EXPECT_EQ(ImageRemapSvg::exportText(*exportedConfiguration()), fixture("export.svg"));
    EXPECT_EQ(ImageRemapSvg::exportText(*svgPlist("<dict/>")), fixture("empty.svg"));
}

// A rectangle at 100.5 and the corners of a strip that folds over itself
// were written as their integer parts, and a number stored with an exponent
// (a vertex of 100000 as "1e+05") lost it ("105"). Each screen's shape keeps
// its numbers; whole numbers are written as the golden files hold them.
TEST(ImageRemapSvg, ExportKeepsFractions) {
    const struct {
        const char* screen;  // the keys of a screen dictionary
        const char* shape;   // its shape in the export
    } cases[] = {
        {"<key>activeRect</key><string>{{100.5, -20}, {30.25, 40}}</string>",
         "\t<rect x=\"100.5\" y=\"-20\" class=\"st0\" width=\"30.25\" height=\"40\"/>\n"},
        {"<key>tmode</key><string>1</string><key>vertices</key><array><string>{100.5,420.5}</"
         "string>"
         "<string>{0,0}</string><string>{10,0,0,1,1}</string></array>",
         "points=\"100.5,420.5 0,0 10,0 \""},
        {"<key>tmode</key><string>0</string><key>vertices</key><array><string>{0,0}</string>"
         "<string>{10.5,0}</string><string>{0,10}</string><string>{10,10.25}</string></array>",
         "<polygon class=\"st0\" points=\"0,0 0,10 10,10.25 10.5,0 \"/>\n"},
        {"<key>tmode</key><string>0</string><key>vertices</key><array><string>{0,0}</string>"
         "<string>{10.5,0}</string><string>{0,10}</string><string>{-5.75,-5}</string></array>",
         "\t<polygon class=\"st0\" points=\"0,0 10.5,0 0,10\"/>\n"
         "\t<polygon class=\"st0\" points=\"10.5,0 0,10 -5.75,-5\"/>\n"},
        {"<key>activeRect</key><string>{{1e+05, 2.5e-1}, {3E2, 40}}</string>",
         "\t<rect x=\"100000\" y=\"0.25\" class=\"st0\" width=\"300\" height=\"40\"/>\n"},
        {"<key>tmode</key><string>1</string><key>vertices</key><array><string>{1e+05,20}</string>"
         "<string>{0,0}</string><string>{10,1.5e+03,0,1,1}</string></array>",
         "points=\"100000,20 0,0 10,1500 \""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const PlistNode::Ptr configuration = svgPlist(
            (QByteArray("<dict><key>screens</key><array><dict>") + c.screen + "</dict></array></dict>").constData());
        ASSERT_TRUE(configuration);
        const QString out = ImageRemapSvg::exportText(*configuration);
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.shape))) << qPrintable(out);
    }
}

// The import cut rectangles and corners to whole numbers, so that an
// export with fractions read back moved the screens. Each drawing imports
// with its numbers; an outline cut into triangles keeps its corners' own.
TEST(ImageRemapSvg, ImportKeepsFractions) {
    const struct {
        const char* shapes;
        std::vector<QStringList> screens;  // activeRect, or the vertices
    } cases[] = {
        {R"(<rect x="100.5" y="-20" width="30.25" height="40"/>)",
         {{"{{100.5, -20}, {30.25, 40}}"}}},
        {R"(<rect x="10" y="20" width="300" height="200"/>)", {{"{{10, 20}, {300, 200}}"}}},
        {R"(<polygon points="0.5,0 0,10.25 10,10 10,0.75 "/>)",
         {{"{0.5, 0}", "{0, 10.25}", "{10, 10}", "{10, 0.75}"}}},
        {R"(<polygon points="0.5,0 10,0.75 10,10 0,10.25 "/>)",
         {{"{0.5, 0}", "{10, 0.75}", "{0, 10.25}"}, {"{10, 0.75}", "{10, 10}", "{0, 10.25}"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shapes);
        PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
        const QString text =
            QStringLiteral("<svg viewBox=\"0 0 640 480\">\n%1\n</svg>").arg(c.shapes);
        ASSERT_EQ(
            ImageRemapSvg::importText(text, "f.svg", ImageRemapCsv::ScreensAddConfig, *doc, {}),
            "Success!");
        const PlistNode::Ptr config = doc->value("configurations")->at(0);
        const PlistNode::Ptr screens = config->value("screens");
        ASSERT_EQ(screens->count(), int(c.screens.size()));
        for (int i = 0; i < screens->count(); ++i) {
            const PlistNode::Ptr screen = screens->at(i);
            if (screen->contains("activeRect")) {
                EXPECT_EQ(QStringList{screen->stringValue("activeRect")}, c.screens[size_t(i)]);
                EXPECT_EQ(screen->stringValue("texRect"), screen->stringValue("activeRect"));
                continue;
            }
            // A triangle's corners in the order the cut gives them.
            QStringList got = vertices(screen), want = c.screens[size_t(i)];
            std::sort(got.begin(), got.end());
            std::sort(want.begin(), want.end());
            EXPECT_EQ(got, want) << i;
        }
        // Exported and read back, the drawing is the same.
        PlistNode::Ptr again = svgPlist("<dict><key>configurations</key><array/></dict>");
        ASSERT_EQ(ImageRemapSvg::importText(ImageRemapSvg::exportText(*config), "f.svg",
                                            ImageRemapCsv::ScreensAddConfig, *again, {}),
                  "Success!");
        EXPECT_TRUE(again->value("configurations")->at(0)->value("screens")->equals(*screens));
    }
}

// A drawing without a usable viewBox is taken as a full HD texture, not
// as whatever size the document's last configuration has.
TEST(ImageRemapSvg, ADrawingWithoutASizeIsAFullHdTexture) {
    const struct {
        const char* svg;
        const char* texSize;
    } cases[] = {
        {"<svg>", "{1920, 1080}"},
        {R"(<svg viewBox="0 0 640">)", "{1920, 1080}"},
        {R"(<svg viewBox="0 0 800 600">)", "{800, 600}"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.svg);
        PlistNode::Ptr doc = svgPlist(R"(<dict><key>configurations</key><array>
            <dict><key>texSize</key><string>{640, 480}</string><key>displaySize</key><string>{1280, 720}</string>
              <key>screens</key><array/></dict></array></dict>)");
        const QString text =
            QStringLiteral("%1\n<rect width=\"1\" height=\"1\"/>\n</svg>").arg(c.svg);
        ASSERT_TRUE(
            ImageRemapSvg::importText(text, "s.svg", ImageRemapCsv::ScreensAddConfig, *doc, {})
                .endsWith("Success!"));
        const PlistNode::Ptr added = doc->value("configurations")->at(1);
        EXPECT_EQ(added->stringValue("texSize"), c.texSize);
        EXPECT_EQ(added->stringValue("displaySize"), "{1280, 720}");
    }
}

TEST(ImageRemapSvg, ExportedScreensImportBack) {
    PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
    ASSERT_EQ(ImageRemapSvg::importText(fixture("export.svg"), "/tmp/wall.svg", ImageRemapCsv::ScreensAddConfig,
                                        *doc, {}),
              "Success!");
    const PlistNode::Ptr config = doc->value("configurations")->at(0);
    EXPECT_EQ(config->stringValue("name"), "wall");
    EXPECT_EQ(config->stringValue("texSize"), "{1920, 1080}");
    EXPECT_EQ(config->stringValue("UID"), "[0]");
    const PlistNode::Ptr screens = config->value("screens");
    QStringList names;
    for (const PlistNode::Ptr& s : screens->items()) names << s->stringValue("name");
    // A fan wound as the editor winds fans turns the other way than the
    // import's outlines and comes back as triangles; the strip comes back as
    // its outline, the folded strip as its two triangles.
    EXPECT_EQ(names, QStringList({"Rectangle 1", "Triangle 2", "Triangle 3", "Polygon 4", "Triangle 5",
                                  "Triangle 6", "Triangle 7"}));
    EXPECT_EQ(screens->at(0)->stringValue("activeRect"), "{{-10, 20}, {300, 200}}");
    EXPECT_EQ(screens->at(0)->stringValue("texRect"), "{{-10, 20}, {300, 200}}");
    EXPECT_EQ(vertices(screens->at(3)),
              QStringList({"{0, 0}", "{0, 10}", "{0, 20}", "{10, 10}", "{10, 0}"}));
}

TEST(ImageRemapSvg, ShapesAnywhereOnTheLinesAreRead) {
    const ImageRemapSvg::Scan scan = ImageRemapSvg::scan(fixture("shapes.svg"));
    EXPECT_EQ(scan.texSize, "{1024, 768}");
    const struct {
        const char* name;
        const char* activeRect;
        QStringList vertices;
    } expected[] = {
        // rx, ry and stroke-width are not x, y or width.
        {"Rectangle 1", "{{10, 20}, {30, 40}}", {}},
        {"Rectangle 2", "{{100, 0}, {10, 10}}", {}},
        {"Triangle 3", "", {"{0, 0}", "{10, 0}", "{10, 10}"}},
        // One reflex corner: the outline starts there.
        {"Polygon 4", "", {"{20, 20}", "{40, 20}", "{40, 0}", "{0, 0}", "{0, 40}", "{20, 40}"}},
        {"Polygon 5", "", {"{0, 0}", "{0, 10}", "{10, 10}", "{10, 0}"}},
        // Wound the other way (and closed on its first point): triangles.
        {"Triangle 6", "", {"{0, 10}", "{0, 0}", "{10, 0}"}},
        {"Triangle 7", "", {"{10, 0}", "{10, 10}", "{0, 10}"}},
        {"Triangle 8", "", {"{0, 0}", "{10, 0}", "{10, 10}"}},
    };
    ASSERT_EQ(scan.screens->count(), int(std::size(expected))) << scan.notes.toStdString();
    for (int i = 0; i < scan.screens->count(); ++i) {
        const PlistNode::Ptr s = scan.screens->at(i);
        EXPECT_EQ(s->stringValue("name"), expected[i].name);
        EXPECT_EQ(s->stringValue("activeRect"), expected[i].activeRect) << expected[i].name;
        EXPECT_EQ(vertices(s), expected[i].vertices) << expected[i].name;
        EXPECT_EQ(s->stringValue("ortho"), "1");
    }
    EXPECT_EQ(scan.notes,
              "line 10: polygon: fewer than 3 points\n"
              "line 11: polyline: points are not pairs of numbers\n"
              "line 12: polygon: outline crosses itself or has no area\n"
              "line 13: polygon: outline crosses itself or has no area\n"
              "line 15: polygon: points never end; nothing after it is read\n");
}

TEST(ImageRemapSvg, ImportPlacesScreensByAction) {
    const QString file = fixture("shapes.svg");
    const auto doc = [] {
        return svgPlist(R"(<dict><key>configurations</key><array>
            <dict><key>texSize</key><string>{1, 1}</string><key>displaySize</key><string>{2, 2}</string>
              <key>screens</key><array><dict/></array></dict>
            <dict><key>screens</key><array/></dict></array></dict>)");
    };
    {
        PlistNode::Ptr d = doc();
        const PlistNode::Ptr first = d->value("configurations")->at(0);
        ASSERT_TRUE(ImageRemapSvg::importText(file, "a.svg", ImageRemapCsv::ScreensAppend, *d, {first, 1, 0})
                        .endsWith("Success!"));
        EXPECT_EQ(first->value("screens")->count(), 9);
        ASSERT_TRUE(ImageRemapSvg::importText(file, "a.svg", ImageRemapCsv::ScreensReplace, *d, {first, 1, 0})
                        .endsWith("Success!"));
        EXPECT_EQ(first->value("screens")->count(), 8);
        ASSERT_TRUE(ImageRemapSvg::importText(file, "", ImageRemapCsv::ScreensAddConfig, *d, {first, 1, 0})
                        .endsWith("Success!"));
        const PlistNode::Ptr added = d->value("configurations")->at(1);
        EXPECT_EQ(added->stringValue("name"), "Config");
        EXPECT_EQ(added->stringValue("texSize"), "{1024, 768}");
        EXPECT_EQ(added->stringValue("displaySize"), "{1920, 1080}");
    }
    const struct {
        QString text;
        int type;
        const char* status;
        const char* alert;
    } refused[] = {
        {file, 2, "Fail, wrong type selected for import",
         "Cannot import .svg data if a control is selected!"},
        {"", 0, "Attempting svg Import\n", ""},
        {"\n\n", 0, "Attempting svg Import\n Empty File or Formatting Issue", ""},
        {"<svg><g/></svg>", 0, "csv parsing failed to create array",
         "Cannot import .svg data, no rects found, no polygons or polylines found!"},
        {"<svg><rect x=\"a\"/></svg>", 0, "Bad x value for rect at line 1! 'a' is not a number.\n",
         "Bad x value for rect at line 1! 'a' is not a number."},
    };
    for (const auto& c : refused) {
        PlistNode::Ptr d = doc();
        const PlistNode::Ptr before = d->deepCopy();
        QString alert;
        EXPECT_EQ(ImageRemapSvg::importText(c.text, "a.svg", 0, *d, {d->value("configurations")->at(0), c.type, 0},
                                            &alert),
                  c.status);
        EXPECT_EQ(alert, c.alert);
        EXPECT_TRUE(d->equals(*before));
    }
}

// A number that cannot be what its screen's field takes (a rectangle's
// left and top and an outline's corners are places, its width and height
// extents) refuses the whole file with the element, its line and the
// attribute, as the CSV import refuses a row's; the good shapes around it
// are not taken. Units after a length are no part of its number; a letter
// that is no unit is.
TEST(ImageRemapSvg, ABadNumberRefusesTheFile) {
    const struct {
        const char* shape;
        const char* refusal;  // empty: read
    } cases[] = {
        {R"(<rect x="12abc" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '12abc' is not a number."},
        {R"(<rect x="1O" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '1O' is not a number."},
        {R"(<rect x="0" y="abc" width="5" height="5"/>)",
         "Bad y value for rect at line 3! 'abc' is not a number."},
        {R"(<rect x="0" y="0" width="nan" height="5"/>)",
         "Bad width value for rect at line 3! 'nan' is not a finite number."},
        {R"(<rect x="0" y="0" width="5" height="inf"/>)",
         "Bad height value for rect at line 3! 'inf' is not a finite number."},
        {R"(<rect x="1e9" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '1e9' is outside -8192 to 24576."},
        {R"(<rect x="0" y="-1e9" width="5" height="5"/>)",
         "Bad y value for rect at line 3! '-1e9' is outside -8192 to 24576."},
        {R"(<rect x="24576.5" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '24576.5' is outside -8192 to 24576."},
        {R"(<rect x="0" y="0" width="16385" height="5"/>)",
         "Bad width value for rect at line 3! '16385' is outside 1 to 16384."},
        {R"(<rect x="0" y="0" width="5" height="-2"/>)",
         "Bad height value for rect at line 3! '-2' is outside 1 to 16384."},
        {R"(<rect x="" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! A number is needed."},
        {R"(<rect x="nanpx" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! 'nanpx' is not a number."},
        {R"(<rect x="1e9px" y="0" width="5" height="5"/>)",
         "Bad x value for rect at line 3! '1e9' is outside -8192 to 24576."},
        {R"(<polygon points="0,0 10,0 10,12abc"/>)",
         "Bad points value for polygon at line 3! '12abc' is not a number."},
        {R"(<polyline points="0,0 10,0 nan,10"/>)",
         "Bad points value for polyline at line 3! 'nan' is not a finite number."},
        {R"(<polygon points="0,0 10,0 10,1e9"/>)",
         "Bad points value for polygon at line 3! '1e9' is outside -8192 to 24576."},
        {R"(<polygon points="0,0 -8192.5,0 10,10"/>)",
         "Bad points value for polygon at line 3! '-8192.5' is outside -8192 to 24576."},
        // The bounds themselves, and units, are taken.
        {R"(<rect x="24576" y="-8192" width="16384" height="1.5"/>)", ""},
        {R"(<rect x="1e3px" y="2 PX" width="5mm" height="0in"/>)", ""},
        {R"(<polygon points="-8192,0 24576,0 24576,10"/>)", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shape);
        const QString text =
            QStringLiteral(
                "<svg viewBox=\"0 0 100 100\">\n<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>\n"
                "%1\n<polygon points=\"0,0 10,0 10,10 \"/>\n</svg>")
                .arg(QString::fromUtf8(c.shape));
        for (const int action : {ImageRemapCsv::ScreensAddConfig, ImageRemapCsv::ScreensAppend,
                                 ImageRemapCsv::ScreensReplace}) {
            PlistNode::Ptr doc = svgPlist(R"(<dict><key>configurations</key><array>
                <dict><key>screens</key><array><dict/></array></dict></array></dict>)");
            const PlistNode::Ptr before = doc->deepCopy();
            QString alert;
            const QString status = ImageRemapSvg::importText(
                text, "s.svg", action, *doc, {doc->value("configurations")->at(0), 1, 0}, &alert);
            if (!*c.refusal) {
                EXPECT_EQ(status.toStdString(), "Success!");
                EXPECT_EQ(alert.toStdString(), "");
                continue;
            }
            EXPECT_EQ(alert.toStdString(), c.refusal);
            EXPECT_EQ(status.toStdString(), std::string(c.refusal) + "\n");
            EXPECT_TRUE(doc->equals(*before)) << action;
        }
        QString notes, refusal;
        EXPECT_EQ(ImageRemapSvg::liveConfiguration(text, "s.svg", &notes, &refusal) == nullptr,
                  *c.refusal != 0);
        EXPECT_EQ(refusal.toStdString(), c.refusal);
    }
}

// A size the file gives but the import cannot take is said with its line,
// as a shape left out is, and so is a texture cut to the largest size.
TEST(ImageRemapSvg, TextureSizesNotTakenAreSaid) {
    const QString kept = "; the texture size is not taken from the file\n";
    const struct {
        const char* svg;
        const char* texSize;
        QString note;
    } cases[] = {
        {R"(<svg viewBox="0 0 640">)", "",
         "line 2: svg viewBox \"0 0 640\" is not four numbers" + kept},
        {R"(<svg viewBox="0 0 0 480">)", "",
         "line 2: svg viewBox \"0 0 0 480\" has no area" + kept},
        {R"(<svg width="abc" height="-5">)", "",
         "line 2: svg has no viewBox; its width and height do not size the texture\n"},
        {R"(<svg viewBox="0 0 20000 500">)", "{16384, 500}",
         "line 2: svg viewBox 20000 x 500 is larger than 16384 x 16384; the texture is 16384 x "
         "500\n"},
        {R"(<svg viewBox="0 0 640 480" width="abc">)", "{640, 480}", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.svg);
        const QString text = QStringLiteral("<?xml version=\"1.0\"?>\n%1\n<rect width=\"1\" height=\"1\"/>\n</svg>")
                                 .arg(QString::fromUtf8(c.svg));
        const ImageRemapSvg::Scan scan = ImageRemapSvg::scan(text);
        EXPECT_EQ(scan.texSize, c.texSize);
        EXPECT_EQ(scan.notes, c.note);
        EXPECT_EQ(scan.screens->count(), 1);
        // What was left out reaches the operator though a screen came in.
        PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
        QString alert;
        EXPECT_TRUE(ImageRemapSvg::importText(text, "s.svg", ImageRemapCsv::ScreensAddConfig, *doc, {}, &alert)
                        .endsWith("Success!"));
        EXPECT_EQ(alert, c.note.isEmpty() ? QString() : "1 screens imported. Left out:\n" + c.note);
    }
    // A viewBox holding what is no number refuses the file, as a shape does.
    const struct {
        const char* box;
        const char* refusal;
    } refused[] = {
        {"0 0 1e400 5",
         "Bad viewBox value for svg at line 2! '1e400' is outside -2147483647 to 2147483647."},
        {"0 0 nan 5", "Bad viewBox value for svg at line 2! 'nan' is not a finite number."},
        {"0 0 1O 5", "Bad viewBox value for svg at line 2! '1O' is not a number."},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.box);
        const QString text = QStringLiteral(
                                 "<?xml version=\"1.0\"?>\n<svg viewBox=\"%1\">\n<rect width=\"1\" "
                                 "height=\"1\"/>\n</svg>")
                                 .arg(QString::fromUtf8(c.box));
        PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
        QString alert;
        EXPECT_EQ(ImageRemapSvg::importText(text, "s.svg", ImageRemapCsv::ScreensAddConfig, *doc,
                                            {}, &alert)
                      .toStdString(),
                  std::string(c.refusal) + "\n");
        EXPECT_EQ(alert.toStdString(), c.refusal);
        EXPECT_EQ(doc->value("configurations")->count(), 0);
    }
}

// Stored numbers the export cannot read leave their shape out rather than
// writing it at 0; numbers beyond an integer are written as the nearest.
TEST(ImageRemapSvg, ExportWritesOnlyNumbersItCanRead) {
    const PlistNode::Ptr configuration = svgPlist(R"(<dict><key>screens</key><array>
        <dict><key>activeRect</key><string>{{1.2.3, 0}, {5, 5}}</string></dict>
        <dict><key>activeRect</key><string>{{3000000000, 0}, {5, 5}}</string></dict>
        <dict><key>tmode</key><string>1</string><key>vertices</key><array>
          <string>{0,0}</string><string>{1.2.3,5}</string><string>{10,0}</string><string>{10,10}</string></array></dict>
        </array></dict>)");
    const QString out = ImageRemapSvg::exportText(*configuration);
    EXPECT_FALSE(out.contains("x=\"0\"")) << qPrintable(out);
    EXPECT_TRUE(out.contains("<rect x=\"2147483647\" y=\"0\"")) << qPrintable(out);
    EXPECT_TRUE(out.contains("points=\"0,0 10,0 10,10 \"")) << qPrintable(out);
}

// A file of more shapes than a configuration holds is refused whole, and
// quickly: the scan stops at the bound.
TEST(ImageRemapSvg, FilesBeyondTheBoundAreRefused) {
    QString text = "<svg viewBox=\"0 0 100 100\">\n";
    for (int i = 0; i <= 10000; ++i) text += "<rect x=\"1\" y=\"1\" width=\"2\" height=\"2\"/>\n";
    PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
    QString alert;
    const QString status = ImageRemapSvg::importText(text, "big.svg", 2, *doc, {}, &alert);
    EXPECT_EQ(alert, "Cannot import .svg data, the file has more than 10000 shapes!");
    EXPECT_TRUE(status.endsWith(alert)) << status.toStdString();
    EXPECT_EQ(doc->value("configurations")->count(), 0);
    EXPECT_EQ(ImageRemapSvg::liveConfiguration(text, "big.svg"), nullptr);
}

// The corners of all outlines together are bounded too: 1,000 round
// outlines of 250 corners, clockwise on screen so that each stays one
// screen, are taken; one more is refused.
TEST(ImageRemapSvg, FilesOfMoreCornersThanAnImportTakesAreRefused) {
    QString outline = "<polygon points=\"";
    for (int k = 0; k < 250; ++k) {
        const double a = 2 * M_PI * k / 250;
        outline += QStringLiteral("%1,%2 ").arg(int(10000 + 10000 * std::cos(a))).arg(int(10000 - 10000 * std::sin(a)));
    }
    outline += "\"/>\n";
    for (const int outlines : {1000, 1001}) {
        SCOPED_TRACE(outlines);
        const QString text = "<svg viewBox=\"0 0 16384 16384\">\n" + outline.repeated(outlines);
        PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
        QString alert;
        const QString status = ImageRemapSvg::importText(text, "round.svg", 2, *doc, {}, &alert);
        if (outlines == 1000) {
            ASSERT_EQ(status, "Success!") << qPrintable(alert);
            const PlistNode::Ptr screens = doc->value("configurations")->at(0)->value("screens");
            ASSERT_EQ(screens->count(), 1000);
            EXPECT_EQ(screens->at(999)->value("vertices")->count(), 250);
            EXPECT_TRUE(ImageRemapSvg::liveConfiguration(text, "round.svg"));
        } else {
            EXPECT_EQ(alert, "Cannot import .svg data, its shapes have more than 250000 corners!");
            EXPECT_TRUE(status.endsWith(alert)) << qPrintable(status);
            EXPECT_EQ(doc->value("configurations")->count(), 0);
            EXPECT_EQ(ImageRemapSvg::liveConfiguration(text, "round.svg"), nullptr);
        }
    }
}

// The import logs, for each outline of four or more corners, the corner it
// starts from and how many corners turn against the outline; the live
// import, run every second, does not.
TEST(ImageRemapSvg, TheImportLogsTheReflexCornersOfEachOutline) {
    PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
    LogCapture log;
    ASSERT_TRUE(ImageRemapSvg::importText(fixture("shapes.svg"), "a.svg",
                                          ImageRemapCsv::ScreensAddConfig, *doc, {})
                    .endsWith("Success!"));
    const QString text = QString::fromUtf8(log.text());
    for (const char* line : {"Common vertex index = 3, reflex vertices = 1\n",
                             "Common vertex index = -1, reflex vertices = 0\n",
                             "Common vertex index = 0, reflex vertices = 4\n"})
        EXPECT_TRUE(text.contains(QString::fromLatin1(line))) << line << text.toStdString();
    LogCapture live;
    ASSERT_TRUE(ImageRemapSvg::liveConfiguration(fixture("shapes.svg"), "a.svg"));
    EXPECT_FALSE(QString::fromUtf8(live.text()).contains("Common vertex index"));
}

TEST(ImageRemapSvg, LiveImportBuildsTheWholeConfiguration) {
    const PlistNode::Ptr config = ImageRemapSvg::liveConfiguration(fixture("shapes.svg"), "/x/stage left.svg");
    ASSERT_TRUE(config);
    EXPECT_EQ(config->keys(), QStringList({"name", "screens", "texSize"}));
    EXPECT_EQ(config->stringValue("name"), "stage left");
    EXPECT_FALSE(ImageRemapSvg::liveConfiguration("<svg/>", "a.svg"));
}

}  // namespace

KELO_TEST_MAIN()

// An outline that runs back along its own edges has no inside. Read from
// one corner it happened to cut into ears, from the corner it is stored from
// not: it was taken, and its own export did not read back.
TEST(ImageRemapSvg, AnOutlineOverItsOwnEdgesIsRefusedFromAnyCorner) {
    const QString text = QStringLiteral(
        "<polyline points=\"1,0 0,40 20,40 20,20 40,20 40,0 0,0 0,10 0,20 10,10 10,0\"/>");
    PlistNode::Ptr doc = svgPlist("<dict><key>configurations</key><array/></dict>");
    QString alert;
    const QString status =
        ImageRemapSvg::importText(text, "x.svg", ImageRemapCsv::ScreensAddConfig, *doc, {}, &alert);
    EXPECT_FALSE(status.endsWith("Success!")) << qPrintable(status);
    EXPECT_TRUE(alert.contains("outline crosses itself")) << qPrintable(alert);
    EXPECT_EQ(doc->value("configurations")->count(), 0);
}
