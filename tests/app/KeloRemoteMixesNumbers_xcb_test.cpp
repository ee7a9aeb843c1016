// The global surface's number controls on the Mixes tab, typed with the keys
// in English and German notation against a simulated server while the
// program's tick and link run: the window scale boxes refused a sum as no
// number, and every refusal of the surface's controls was logged in the
// operator's notation. A sum is the number it makes, stored and served; a
// refusal is said beside the control as the operator writes numbers and
// logged in C notation, and the server hears nothing of it.

#include "app/KeloMainWindow.h"
#include "app/KeloRemote.h"
#include "hud/controls/HUDComboBox.h"
#include "hud/controls/VEditableTextField.h"
#include "hud/views/OverlayView.h"
#include "outputs/model/MixRectangle.h"
#include "outputs/panel/KlMixUI.h"
#include "support/DecimalCommaLocale.h"
#include "support/KeyEvents.h"
#include "support/LogCapture.h"
#include "support/LoopbackNamespace.h"
#include "support/OutputsProgram.h"
#include "support/ProcessUntil.h"
#include "support/ShownNotes.h"
#include "support/TestMain.h"

#include <QApplication>
#include <QLineEdit>
#include <QPointer>
#include <QTest>

#include <optional>
#include <string>

namespace mixesnumbers {

// A click into the control and the text typed over what it held, as an
// operator selects and types; a second of ticks, then Return.
void typeIntoControl(QWidget* control, const QString& text) {
    const QPointer<QWidget> target = control;
    if (QApplication::activeWindow() != target->window()) {
        target->window()->activateWindow();
        QApplication::setActiveWindow(target->window());
        ASSERT_TRUE(QTest::qWaitForWindowActive(target->window(), 3000));
    }
    QTest::mouseClick(target, Qt::LeftButton, {}, target->rect().center());
    // An editable box's line edit holds the keyboard for it.
    QWidget* focus = QApplication::focusWidget();
    ASSERT_TRUE(focus == target || target->isAncestorOf(focus));
    QTest::keyClick(focus, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(focus, text);
    runFor(1200);
    QTest::keyClick(focusedWidget(), Qt::Key_Return);
}

}  // namespace mixesnumbers

TEST(MixesTabNumbers, SurfaceControlsTakeSumsAndLogRefusalsInCNotation) {
    using namespace mixesnumbers;
    KELO_NEEDS_LOOPBACK_NAMESPACE();
    OutputsProgram p(uint16_t(58900 + 3 * __LINE__), "Kelo Mixes Numbers", 0x7F0C0041,
                     {{"001", OutputsProgram::mainOutput()}});
    ASSERT_TRUE(openWithRows(p, 1));
    p.program->remote.selectTab(KeloMainWindow::kMixesTab);
    KlMixBaseUI* mixes = KlMixUI::instance();
    ASSERT_TRUE(processUntil([&] { return mixes->getBaseView()->isVisible(); }, 5000));
    ASSERT_TRUE(processUntil([&] { return mixes->windowScaleSurface()->isVisible(); }, 5000));

    enum Control { Width, SurfaceScale, DefaultScale };
    const struct {
        bool german;
        Control control;
        const char* typed;
        const char* shown;  // the control afterwards, when taken
        const char* said;   // null: taken
        const char* logged;
    } cases[] = {
        {false, SurfaceScale, "100/4", "25", nullptr, nullptr},
        {true, SurfaceScale, "1+1,5", "2,50", nullptr, nullptr},
        {false, DefaultScale, "100/4", "25", nullptr, nullptr},
        {true, DefaultScale, "1+1,5", nullptr, "Default window scale: '1+1,5' (2,5) is not a whole number.",
         "Default window scale: '1+1,5' (2.5) is not a whole number."},
        {true, SurfaceScale, "2*x", nullptr, "Surface window scale: '2*x' is not a number.",
         "Surface window scale: '2*x' is not a number."},
        {true, Width, "1920*2,5", "4800", nullptr, nullptr},
        {true, Width, "800-0,5", nullptr, "Surface width: '800-0,5' (799,5) is not a whole number.",
         "Surface width: '800-0,5' (799.5) is not a whole number."},
    };
    const auto served = [&](Control control) {
        return control == Width          ? p.serverMix("000").value("rect").toString()
               : control == SurfaceScale ? p.serverMix("000").value("screen_wscale").toString()
                                         : p.sim.preference(0, "win_scale").value("_value").toString();
    };
    // What the server holds for a value taken, as the program writes it.
    const auto expected = [](Control control, const char* shown) {
        const double value = QString::fromLatin1(shown).replace(',', '.').toDouble();
        return control == Width          ? QStringLiteral("0,0,%1,1080").arg(value)
               : control == SurfaceScale ? QString::number(value / 100)
                                         : QString::number(value);
    };
    const QLocale before;
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.german ? "de_DE " : "en_US ") + c.typed);
        std::optional<DecimalCommaLocale> german;
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        if (c.german) {
            german.emplace();
            if (!german->active()) {
                if (DecimalCommaLocale::required()) FAIL() << "de_DE.UTF-8 is not generated here";
                continue;
            }
        }
        QWidget* control = c.control == Width          ? static_cast<QWidget*>(mixes->surfaceWidthField())
                           : c.control == SurfaceScale ? mixes->windowScaleSurface()
                                                       : mixes->windowScaleDefault();
        const QString was = served(c.control);
        const uint64_t sets = p.sim.counters(0).setPrefRequests;
        // The log is read once the refusal is said, before any check prints.
        std::optional<LogCapture> log(std::in_place);
        typeIntoControl(control, QString::fromUtf8(c.typed));
        if (c.said) processUntil([] { return !notesShown().isEmpty(); }, 3000);
        const QString logged = QString::fromUtf8(log->text());
        log.reset();
        if (HasFatalFailure()) return;
        const auto text = [&] {
            auto* box = qobject_cast<QComboBox*>(control);
            return box ? box->currentText() : static_cast<QLineEdit*>(control)->text();
        };
        if (!c.said) {
            const QString wanted = expected(c.control, c.shown);
            EXPECT_TRUE(processUntil([&] { return served(c.control) == wanted; }, 5000))
                << served(c.control).toStdString() << " for " << wanted.toStdString();
            EXPECT_TRUE(processUntil([&] { return text() == QLatin1String(c.shown); }, 2000))
                << text().toStdString();
            if (auto* box = qobject_cast<QComboBox*>(control)) {
                EXPECT_LT(box->findText(QString::fromUtf8(c.typed)), 0) << "the sum is no entry of the list";
            }
            EXPECT_TRUE(notesShown().isEmpty()) << notesShown().join('|').toStdString();
            continue;
        }
        EXPECT_EQ(notesShown(), QStringList{QString::fromUtf8(c.said)});
        EXPECT_TRUE(logged.contains(QStringLiteral("global surface value refused: ") + c.logged))
            << logged.toStdString();
        runFor(700);
        EXPECT_EQ(served(c.control), was);
        EXPECT_EQ(p.sim.counters(0).setPrefRequests, sets);
        dismissNotes();
    }
    QLocale::setDefault(before);
}

KELO_TEST_MAIN_GUI()
