// Texts written for a server, a document, a settings file or a log, and what
// is read back from them, are the same bytes in a decimal-comma locale as in
// C: each writer and reader runs under both and the results are compared.

#include "foundation/KeloPrintfLog.h"
#include "foundation/KlLog.h"
#include "foundation/OmLog.h"
#include "foundation/OmString.h"
#include "imageremap/MultiScreenDocument.h"
#include "outputs/OutputsTestSupport.h"
#include "outputs/model/MixGeometry.h"
#include "outputs/model/MixRectangle.h"
#include "pixelmap/PixelMapTestDocs.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/model/PmDocumentBuild.h"
#include "platform/CNotation.h"
#include "platform/PlistNode.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "settings/KeloRemoteContentEditor.h"
#include "support/DecimalCommaLocale.h"
#include "support/LogCapture.h"
#include "support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdarg>
#include <functional>
#include <vector>

namespace {

QByteArray utf8(const QString& text) {
    return text.toUtf8();
}

QByteArray joined(const QStringList& parts) {
    return utf8(parts.join('\n'));
}

// A mix whose child sits off its parent's turn, as the server holds it.
QVariantMap turnedMixes() {
    QVariantMap d = sampleMixes();
    QVariantMap inset = d.value("034").toMap();
    inset.insert("mix_offset", "29.2,333.4");
    inset.insert("mix_rotation", "10.5");
    d.insert("034", inset);
    return d;
}

// The "mixes" text sent after an edit and after reading the server's copy.
QByteArray mixesTexts() {
    MixRectangle::removeAll();
    QByteArray out;
    if (MixRectangle::configureWithDictionary(sampleMixes())) {
        MixRectangle* inset = MixRectangle::mixRectangleAtIndex(34);
        inset->setMix_offset(QPointF(29.2, 333.4));
        inset->setMix_rotation(10.5f);
        out += MixRectangle::oldStyleText() + '\n';
        MixRectangle::applyRemoteChanges(
            QString::fromUtf8(PropertyList::write(turnedMixes(), PropertyList::Format::OpenStep)));
        out += MixRectangle::oldStyleText() + '\n';
        const MixRectangle* read = MixRectangle::mixRectangleAtIndex(34);
        out += utf8(cFormat("%g %g %g", read->mix_offset().x(), read->mix_offset().y(),
                            double(read->mix_rotation())));
    }
    MixRectangle::removeAll();
    return out;
}

// The image-remap document in its stored form, read and written back, and
// the geometry texts of its screens.
QByteArray remapTexts() {
    QByteArray out;
    const PlistNode::Ptr document = MultiScreenDocument::newDocument();
    document->setValue("scale3D", QVariant(QStringLiteral("1.25")));
    const std::optional<QByteArray> stored = MultiScreenDocument::kitchenSink(*document);
    if (!stored) return "no document";
    out += *stored;
    if (const PlistNode::Ptr back = MultiScreenDocument::readKitchenSink(*stored)) {
        out += *MultiScreenDocument::kitchenSink(*back);
        out += QByteArray::number(MultiScreenDocument::gain(*back, "scale3D"), 'g', 17);
    }
    const std::optional<MultiScreenVertex> vertex =
        MultiScreenDocument::vertexFromString("{1.5,-2.25,0.125,0.5,0.75}");
    const QRectF rect = MultiScreenDocument::rectFromNode(
        PlistNode::scalar(QStringLiteral("{{0.5, 1.5}, {100.25, 50.75}}")));
    return out + joined({MultiScreenDocument::stringFromVertex({1.5f, -2.25f, 0.125f, 0.5f, 0.75f}),
                         vertex ? MultiScreenDocument::stringFromVertex(*vertex) : "no vertex",
                         MultiScreenDocument::stringFromRect(rect),
                         MultiScreenDocument::stringFromPoint({0.5, -7.75}),
                         MultiScreenDocument::stringFromSize({1920.5, 1080.25})});
}

// A pixel map document written, opened and its context written back.
QByteArray pixelMapTexts() {
    const QVariantMap document = pmtest::document(
        {pmtest::context(qint64(1), {pmtest::fixture("Strip3", 1, 1, "Art-Net", 12.5, 3.25)})},
        {pmtest::profile("Strip3", 3)});
    const std::optional<QByteArray> bytes = pmapDataWithDictionary(document, false);
    if (!bytes) return "not written";
    QString error;
    const std::unique_ptr<PmDocumentBuild> build = PmDocumentBuild::fromFileData(*bytes, &error);
    if (!build || build->contexts.empty()) return utf8("not read: " + error);
    return *bytes + PropertyList::write(build->contexts[0]->mutableCopyDeep(), PropertyList::Format::Xml);
}

// Preference values as the sets sent carry them, and the settings file.
QByteArray preferenceTexts() {
    const QVariantMap set{{"brightness", 0.75}, {"gamma", 2.2}, {"names", QVariantList{1.5, "x"}}};
    QByteArray out;
    for (auto format : {PropertyList::Format::OpenStep, PropertyList::Format::Xml}) {
        const QByteArray text = PropertyList::write(set, format);
        out += text + PropertyList::write(PropertyList::read(text), format);
    }
    QTemporaryDir dir;
    const QString path = dir.filePath("defaults.plist");
    UserDefaults::setStandardFile(path);
    UserDefaults::standard().setObject("zoom", 1.75);
    UserDefaults::standard().setObject("zoomText", QString::number(0.5));
    UserDefaults::standard().synchronize();
    QFile file(path);
    if (file.open(QIODevice::ReadOnly)) out += file.readAll();
    UserDefaults::setStandardFile(QString());
    return out;
}

// The content editor's camera as the item sent to the server holds it.
QByteArray contentEditorTexts() {
    KeloRemoteContentEditor editor;
    editor.setCurrentObject(QVariantMap{{"camera", QVariantMap{{"camera", "0,2.5,10"}}}});
    editor.setOrbit(30.5, 5.25);
    editor.setEditValue("1.5", 0, "camera/lookat", "0,0,0");
    editor.setXYLink(true);
    editor.moveCameraAxis(false, 0, 3.25);
    return joined({editor.valueAtPath("camera/camera").toString(),
                   editor.valueAtPath("camera/lookat").toString(),
                   editor.valueAtPath("camera/xy_link").toString()});
}

QByteArray sharedFormat(const char* format, ...) {
    char text[64];
    va_list args;
    va_start(args, format);
    CNotation::vformat(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// Log lines without their time stamps.
QByteArray logTexts() {
    LogCapture capture;
    KeloPrintfLog::setPrefixWithTime(false);
    kelo::printf("printf %0.2f %g\n", 1.5, 0.25);
    OmLogAllowFlood(kOmLogError, "log %0.3f\n", 2.125);
    KlLog::LogFmt(2, "kl %0.1f", 3.5);
    OmString s;
    s.Format("%0.2f", 4.75);
    QString text = QString::fromUtf8(capture.text());
    text.remove(QRegularExpression("\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d"));
    return utf8(text) + s.c_str() + '\n' + sharedFormat("%.1f", 5.5) + '\n' +
           utf8(cFormat("%0.1f,%0.1f", 29.2, 333.4)) + '\n' +
           QByteArray::number(CNotation::toDouble("6.25"));
}

struct Writer {
    const char* name;
    std::function<QByteArray()> run;
};

const std::vector<Writer>& writers() {
    static const std::vector<Writer> table{
        {"mixes", mixesTexts},
        {"image remap", remapTexts},
        {"pixel map", pixelMapTexts},
        {"preferences and settings", preferenceTexts},
        {"content editor", contentEditorTexts},
        {"logs and formatters", logTexts},
    };
    return table;
}

TEST(CNotationTexts, WritersAndReadersGiveTheSameBytesInADecimalCommaLocale) {
    std::vector<QByteArray> inC;
    for (const Writer& w : writers()) inC.push_back(w.run());
    // The C results are the right ones, not merely equal.
    EXPECT_TRUE(inC[0].contains("\"29.2,333.4\"")) << inC[0].constData();
    EXPECT_TRUE(inC[0].endsWith("29.2 333.4 10.5")) << inC[0].constData();
    EXPECT_TRUE(inC[5].contains("printf 1.50 0.25\n")) << inC[5].constData();

    KELO_IN_DECIMAL_COMMA_LOCALE(german);
    // The locale is the operator's: a field would show a comma.
    ASSERT_EQ(QLocale().toString(1.5), "1,5");
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
    std::vector<QByteArray> inGerman;
    for (const Writer& w : writers()) inGerman.push_back(w.run());
    german.restore();

    for (size_t i = 0; i < writers().size(); ++i)
        EXPECT_EQ(inGerman[i].toStdString(), inC[i].toStdString()) << writers()[i].name;
}

// The shared reader stops where C notation ends, whatever the locale.
TEST(CNotationTexts, ReaderTakesThePointOnly) {
    KELO_IN_DECIMAL_COMMA_LOCALE(german);
    const struct {
        const char* text;
        double value;
        int used;
    } cases[] = {{"29.2", 29.2, 4}, {"29,2", 29, 2}, {"-1.5e3x", -1500, 6}, {"x", 0, 0}};
    for (const auto& c : cases) {
        char* end = nullptr;
        EXPECT_EQ(CNotation::toDouble(c.text, &end), c.value) << c.text;
        EXPECT_EQ(end - c.text, c.used) << c.text;
    }
}

}  // namespace

KELO_TEST_MAIN_GUI()
