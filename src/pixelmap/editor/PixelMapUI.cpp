#include "pixelmap/editor/PixelMapUI.h"

#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "hud/controls/NumberField.h"
#include "hud/controls/VEditableTextDelegate.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "pixelmap/canvas/OmPixelMapGLWidget.h"
#include "pixelmap/canvas/OmPixelMapView.h"
#include "pixelmap/tools/PmBulkTools.h"
#include "pixelmap/tools/PmGeometryToolsWindow.h"
#include "pixelmap/model/PmContext.h"
#include "pixelmap/canvas/PmContextBackgrounds.h"
#include "pixelmap/editor/PmContextPane.h"
#include "pixelmap/session/PmFileCommands.h"
#include "pixelmap/session/PmDesktopEditors.h"
#include "pixelmap/session/PmLiveSession.h"
#include "pixelmap/canvas/PmContextBackground.h"
#include "pixelmap/model/OmPixelMapFile.h"
#include "pixelmap/camera/PmFixtureAutoPlace.h"
#include "pixelmap/editor/PmFixtureBox.h"
#include "pixelmap/model/PixelMapConstants.h"
#include "pixelmap/model/PmLogPanel.h"
#include "pixelmap/session/PmSourceMatcher.h"
#include "pixelmap/session/PmSessionServices.h"
#include "hud/theme/KeloPilotColorCategory.h"
#include "hud/windows/KeloAlert.h"
#include "hud/windows/KlLogUI.h"
#include "pixelmap/editor/PmMapMouseEditing.h"
#include "pixelmap/session/PmSessionController.h"
#include "pixelmap/editor/PmPatchList.h"
#include "pixelmap/editor/PmPatchListTable.h"
#include "hud/views/VNSTableViewCategory.h"
#include "pixelmap/editor/PmTablesPanel.h"
#include "pixelmap/editor/PmTestingTabView.h"
#include "tabbar/TbRolloverButton.h"
#include "tabbar/TbTabBarControl.h"
#include "tabbar/TbTabView.h"
#include "tabbar/TbTabViewItem.h"

#include "hud/windows/HUDProgressWindow.h"
#include "pixelmap/model/PixelMapFileAccess.h"
#include "platform/ParallelWalk.h"
#include "platform/UserDefaults.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QCoreApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QScrollArea>
#include <QSlider>
#include <QResizeEvent>
#include <QSplitter>
#include <QHBoxLayout>
#include <QPushButton>
#include <QRegularExpression>
#include <QVBoxLayout>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cstdio>
#include <utility>

PixelMapUI::PixelMapUI(QWidget* parent)
    : QWidget(parent),
      model_(std::make_unique<PixelMapModel>(this)),
      tabBar_(new TbTabBarControl(this)),
      tabView_(new TbTabView(this)),
      view_(new OmPixelMapView(this, this)),
      fixtureBox_(nullptr),
      contextPane_(nullptr),
      tables_(nullptr),
      hoverBox_(nullptr),
      pixelCounts_(nullptr),
      mouseEditing_(std::make_unique<PmMapMouseEditing>(*this)),
      fileCommands_(std::make_unique<PmFileCommands>(*this)),
      bulkTools_(std::make_unique<PmBulkTools>(*this)) {
    setObjectName("pixelMapPage");
    // A live edit must not hold the window for the serialising, the
    // compressing and the write of a large document.
    model_->setBackgroundLiveSaves(true);
    tabBar_->setObjectName("contextTabBar");
    view_->setObjectName("pixelMapView");
    tabBar_->setTabView(tabView_);
    tabView_->setDelegate(tabBar_);
    tabBar_->setDelegate(this);
    applyPageBarSettings(*tabBar_);
    tabBar_->setFixedHeight(22);
    // Context names are short and many: each tab takes its name's width,
    // squeezed down to 75 before the overflow menu takes the rest.
    tabBar_->setCellMinWidth(75);
    tabBar_->setCellOptimumWidth(75);
    tabBar_->setShowAddTabButton(true);
    tabBar_->setSizeCellsToFit(true);
    QObject::connect(tabBar_->addTabButton(), &QAbstractButton::clicked, this,
                     [this] { onAddNewContext(); });
    // The contexts have no pages of their own: the canvas shows them all.
    tabView_->hide();
    auto* splitter = new QSplitter(Qt::Horizontal, this);
    splitter_ = splitter;
    auto* mapSide = new QWidget(splitter);
    auto* layout = new QVBoxLayout(mapSide);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    session_ = new PmSessionController(*this);
    layout->addWidget(session_->sessionBar());
    auto* tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(0, 0, 0, 0);
    tabRow->addWidget(tabBar_, 1);
    logButton_ = new QPushButton("Log", mapSide);
    logButton_->setObjectName("pixelMapLogButton");
    logButton_->setFixedHeight(22);
    tabRow->addWidget(logButton_);
    layout->addLayout(tabRow);
    // The log history opens above the map.
    logSplit_ = new QSplitter(Qt::Vertical, mapSide);
    logSplit_->setObjectName("pixelMapLogSplit");
    logSplit_->addWidget(view_);
    layout->addWidget(logSplit_, 1);
    omLog_ = std::make_unique<OmLog>();
    omLog_->setLoggingTag("PixelMap");
    klLogUI_ = new KlLogUI(logSplit_, logButton_, this);
    klLogUI_->setDelegate(nullptr, omLog_.get(), "PixelMapShowHistory", "PixelMapHistoryTableHeight");
    PmLogPanel::setHistory(klLogUI_);
    // The editing panes scroll up and down on their own, so that they never
    // squeeze the map. Their width is fixed: the panes come and go with the
    // tab's state, and a pane that widened or narrowed with them would move
    // its buttons under the mouse. Only a window too narrow for the map and
    // the whole column, on a screen that holds no wider one, narrows the
    // column's view, which then scrolls sideways (fitSideColumn). The
    // tab's minimum window width leaves room for both where the screen has it.
    // Placement and testing share a tab view in the panes' upper part: a
    // session's tests are run with it, and at the bottom of the panes the
    // Testing box lay below the fold.
    mapSide_ = mapSide;
    sideScroller_ = new QScrollArea(splitter);
    sideScroller_->setObjectName("pixelMapSideScroller");
    sideScroller_->setFrameShape(QFrame::NoFrame);
    sideScroller_->setWidgetResizable(true);
    sideScroller_->setMinimumWidth(kSideViewMinimum);
    sideScroller_->setMaximumWidth(kSidePaneWidth);
    auto* sideColumn = new QWidget;
    sideColumn->setObjectName("pixelMapSideColumn");
    sideColumn->setFixedWidth(kSidePaneWidth);
    auto* sideColumnLayout = new QVBoxLayout(sideColumn);
    sideColumnLayout->setContentsMargins(0, 0, 0, 0);
    auto* sideScroll = new QScrollArea(sideColumn);
    sideScroll->setObjectName("pixelMapSidePane");
    sideScroll->setWidgetResizable(true);
    sideScroll->setFrameShape(QFrame::NoFrame);
    sideScroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    sideScroll->setFixedWidth(kSidePaneWidth);
    auto* tableSide = new QWidget;
    sideScroll->setWidget(tableSide);
    auto* side = new QVBoxLayout(tableSide);
    side->setContentsMargins(0, 0, 0, 0);
    fixtureBox_ = new PmFixtureBox(*this, tableSide);
    contextPane_ = new PmContextPane(*this, tableSide);
    side->addWidget(contextPane_);
    side->addWidget(session_->sourcePane());
    // The hover box floats over a corner of the map, clear of the pointer
    // (placeHoverBox): over the side pane it hid the tables, and the pixel
    // counts it took turns with left a blank line.
    hoverBox_ = new QLabel(view_);
    hoverBox_->setObjectName("hoverBox");
    hoverBox_->setAutoFillBackground(true);
    hoverBox_->setFrameShape(QFrame::Box);
    hoverBox_->setAttribute(Qt::WA_TransparentForMouseEvents);
    hoverBox_->hide();
    tables_ = new PmTablesPanel(*this, tableSide);
    pixelCounts_ = new QLabel(tableSide);
    pixelCounts_->setObjectName("pixelCounts");
    pixelCounts_->setWordWrap(true);
    pixelCounts_->setTextFormat(Qt::RichText);
    side->addWidget(pixelCounts_);
    testingTabs_ = new PmTestingTabView(
        fixtureBox_, session_->testingPane(), [this] { return int(fixtureMode_); },
        [this] { return session_->testingSignColour(); }, tableSide);
    side->addWidget(testingTabs_);
    side->addWidget(fixtureBox_->viewControls());
    side->addWidget(tables_, 1);
    sideColumnLayout->addWidget(sideScroll, 1);
    sideScroller_->setWidget(sideColumn);
    splitter->addWidget(mapSide);
    splitter->addWidget(sideScroller_);
    splitter->setStretchFactor(0, 1);
    splitter->setStretchFactor(1, 0);
    splitter->setChildrenCollapsible(false);
    // The column's width is the page's to choose, not the handle's.
    QObject::connect(splitter, &QSplitter::splitterMoved, this, [this] { fitSideColumn(); });
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->addWidget(splitter);

    installContextMenus();
    // Sums taken by the panes' fields are written in the tab's log.
    QList<NumberField*> paneFields = contextPane_->findChildren<NumberField*>();
    if (auto* sourcePane = findChild<QWidget*>(QStringLiteral("sourceConfigPane")))
        paneFields += sourcePane->findChildren<NumberField*>();
    for (NumberField* field : paneFields)
        connect(field, &NumberField::sumTaken, this, [this](const QString& typed, const QString& shown) {
            // The field shows the operator's notation; the log keeps C
            // notation, with the digits the field shows.
            const NumberReading result = NumberReader::real(-DBL_MAX, DBL_MAX).readTyped(shown);
            const QString written =
                result.ok ? NumberReader::typedText(result.value, QLocale::FloatingPointShortest, QLocale::c()) : shown;
            klLogUI_->log(QStringLiteral("textViewArithmetic: %1 = %2").arg(typed, written));
        });
    tables_->takeEditKeys(view_);
    // The menus' fixture commands open the bulk tools' windows and the
    // camera auto-place, which lights pixels on the session's server.
    fixtureDialogHandler = [this](int which) {
        switch (which) {
            case kReaddressDialog: bulkTools_->runPmArtnetRenumberDialog(false); break;
            case kMergeReaddressDialog: bulkTools_->runPmArtnetRenumberDialog(true); break;
            case kRenameDialog: bulkTools_->runPmFixtureRenameDialog(); break;
            case kGeometryWindow: bulkTools_->onShowGeometryWindow(); break;
            case kAutoPlaceDialog: {
                const QString refused = autoPlaceFailureMessage();
                if (!refused.isEmpty()) {
                    KeloAlert box(KeloAlert::kWarning, "Cannot Open Fixture Auto-Place", refused, {"OK"}, this);
                    box.runModal();
                    break;
                }
                autoPlaceFixtures(&session_->testing(), true);
                break;
            }
            case kImportProfiles: bulkTools_->onImportProfiles(); break;
            case kDeleteProfiles: bulkTools_->onDeleteProfile(); break;
            default: break;
        }
    };
    timer_.setInterval(100);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { timerProc(); });
}

PixelMapUI::~PixelMapUI() {
    // Hidden while still whole: the focus leaving the canvas as the window
    // goes reaches this editor, which by QWidget's own end has lost its parts.
    hide();
    timer_.stop();
    applicationWillTerminate();
    // The history writes through the logger: both go before the other parts.
    if (PmLogPanel::history() == klLogUI_) PmLogPanel::setHistory(nullptr);
    delete klLogUI_;
    // Before the model it works on.
    delete session_;
}

void PixelMapUI::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    fitSideColumn();
}

void PixelMapUI::fitSideColumn() {
    const int room = splitter_->width() - splitter_->handleWidth();
    const int mapMinimum = mapSide_->minimumSizeHint().expandedTo(mapSide_->minimumSize()).width();
    const int mapShare =
        std::max(mapMinimum, kPageLeastWidth - splitter_->handleWidth() - kSidePaneWidth);
    const int column = std::clamp(room - mapShare, kSideViewMinimum, kSidePaneWidth);
    if (splitter_->sizes().value(1) != column) splitter_->setSizes({room - column, column});
}

void PixelMapUI::setPixelMapTab(const std::shared_ptr<TbTabViewItem>& item) {
    pixelMapTab_ = item;
    if (item) item->setView(this);
}

void PixelMapUI::appFinishedLaunching() {
    if (timer_.isActive()) return;
    // The cameras are installed by now.
    knownCameras_ = PmCameraDevices::shared().devices();
    PmCameraDevices::shared().watchDevices([this] { cameraDevicesChanged(); });
    QTimer::singleShot(500, this, [this] {
        if (!timer_.isActive()) timer_.start();
        timerProc();
    });
}

void PixelMapUI::finishLaunching() {
    finishedLaunching_ = true;
    // Asked now, in the background, so that the gear menu knows the
    // desktop's editors when it first opens.
    PmDesktopEditors::shared().refresh();
    model_->loadStockProfiles();
    const QString error = model_->loadDefaultPixelMapData();
    if (!error.isEmpty()) {
        fatalStartupError(error);
        return;
    }
    reloadProfileControl();
    if (!pendingOpen_.isEmpty()) {
        const QString path = pendingOpen_;
        pendingOpen_.clear();
        applicationOpenFile(path);
    } else {
        openLastDocument();
    }
    if (model_->selectedContext() == nullptr && !model_->contextList().empty())
        selectContextNum(1, true);
}

namespace {

std::function<void(int)>& exitHandler() {
    static std::function<void(int)> handler;
    return handler;
}

}  // namespace

void PixelMapUI::setExitHandler(std::function<void(int)> handler) { exitHandler() = std::move(handler); }

void PixelMapUI::fatalStartupError(const QString& reason) {
    const QString title = QStringLiteral("Software Error");
    const QString text = QStringLiteral("Must exit now... invalid KlE_PixelMap.pmap.\nPlease report this error.");
    PmLogPanel::shared().log(kOmLogError, QStringLiteral("KlE_PixelMap.pmap: %1").arg(reason));
    shownAlerts_ << title;
    if (exitHandler()) {
        exitHandler()(1);
        return;
    }
    QMessageBox::critical(this, title, text, QMessageBox::Ok | QMessageBox::Cancel);
    QCoreApplication::exit(1);
}

void PixelMapUI::timerProc() {
    // Qt timers fire inside menus and modal loops too: a step that is still
    // running (an alert it opened) is not entered again.
    if (inTimer_) return;
    inTimer_ = true;
    klLogUI_->periodicUpdate();
    // A sort held off while the keyboard moved an edit through the patch
    // list is done once that edit has ended.
    if (model_->needSortSuppressed() &&
        !VEditableTextDelegate::periodicUpdateSuppressSort(tables_->patchListTable())) {
        model_->updateAllPixelMapData();
        refreshTableSelection();
    }
    if (QWidget::isVisible()) {
        if (!finishedLaunching_) finishLaunching();
        // A camera behind a context shows its newest frame at each tick.
        if (view_->customNeedsDisplay() || view_->backgrounds().anyCameraRunning()) view_->requestFrame();
        pollLiveImages();
        // The pane follows the session: fields sized by the server, the
        // live stream's offline note.
        contextPane_->followSession();
        const QString counts = pixelCountsShown(pixelCountText());
        if (pixelCounts_->text() != counts) pixelCounts_->setText(counts);
        bulkTools_->timerProc();
        // A given-up write may still land: the check waits for it to end,
        // so that our own bytes are not taken for someone else's.
        PmSessionServices& services = PmSessionServices::shared();
        if (finishedLaunching_ && !services.isFileManagerBusy() && !services.fileManagerHasGivenUpWrites())
            checkFileChangedOnDisk();
    }
    // Testing and the source matching run whether or not the tab shows:
    // testing stops by itself once the tab was away for 30 s.
    if (finishedLaunching_) session_->tick();
    testingTabs_->refreshLabels();
    confirmSafeDrawing();
    inTimer_ = false;
}

void PixelMapUI::pollLiveImages() {
    KeloObject* kelo = session_->session().sessionKeloObject();
    bool changed = false;
    for (const auto& context : model_->contextList()) {
        if (!context->usesLiveImage()) continue;
        PmContextBackground* background = view_->backgrounds().background(context->unique_id());
        if (!background) continue;
        // Offline, the context shows it has no stream rather than its last frame.
        changed = (kelo ? background->updateLiveImage(kelo, *context) : background->clearLiveImage()) || changed;
    }
    if (!changed) return;
    view_->setNeedsFullRedraw();
    view_->requestFrame();
}

void PixelMapUI::setFixtureMode(int32_t mode) {
    // Refused, it says so in the log.
    if (mode != 1 && !model_->isEditingAllowed()) mode = 1;
    fixtureMode_ = mode;
    fixtureBox_->showFixtureMode(mode);
    testingTabs_->refreshLabels();
    bulkTools_->showFixtureMode(mode);
    // Placing and picking are done on the map: its window takes the keys.
    if ((mode == 3 || mode == 4) && window() != this) window()->activateWindow();
    view_->setCustomNeedsDisplay(true);
}

void PixelMapUI::handleMainMapMouseDown(QPointF docPoint, QMouseEvent* event) {
    const Qt::KeyboardModifiers mods = event ? event->modifiers() : Qt::NoModifier;
    const int clicks = event && event->type() == QEvent::MouseButtonDblClick ? 2 : 1;
    // Command (Control here) or Option picks the geometry tools' points.
    if (fixtureMode_ == 1 && (mods & (Qt::ControlModifier | Qt::AltModifier))) {
        bulkTools_->onShowGeometryWindow();
        setFixtureMode(4);
    }
    if (fixtureMode_ == 0) fixtureBox_->placeFixture(docPoint);
    if (fixtureMode_ == 3) fixtureBox_->placeMultipleFixtures(docPoint);
    if (fixtureMode_ == 2) fixtureBox_->resequenceFixture(docPoint);
    if (fixtureMode_ == 1) {
        mouseEditing_->editModeMouseDown(docPoint, mods & Qt::ShiftModifier, clicks);
    } else if (fixtureMode_ == 4) {
        PmGeometryToolsWindow* tools = bulkTools_->geometryWindow();
        tools->setClickPoint(tools->mainMapClickCount() ? 2 : 1, docPoint, mods);
    }
    view_->setCustomNeedsDisplay(true);
    view_->requestFrame();
}

bool PixelMapUI::isTrackingMouse() const { return mouseEditing_->isTracking(); }

void PixelMapUI::mapMouseDragged(QPointF docPoint, bool shift) {
    mouseEditing_->mouseDragged(docPoint, shift);
    view_->requestFrame();
}

void PixelMapUI::mapMouseUp(bool shift) {
    mouseEditing_->mouseUp(shift);
    view_->requestFrame();
}

void PixelMapUI::setMouseInfoBox(int32_t x, int32_t y, QPointF docPoint) {
    // Within one map pixel the box stays as it is.
    if (QPoint(x, y) == prevMouseInfo_) return;
    prevMouseInfo_ = QPoint(x, y);
    hoverDocPoint_ = x == -1 ? std::nullopt : std::optional<QPointF>(docPoint);
    showHoverInfo();
}

void PixelMapUI::showHoverInfo() {
    const QStringList lines =
        hoverDocPoint_ ? mouseEditing_->hoverInfo(*hoverDocPoint_) : QStringList();
    hoverPlain_ = lines.join('\n');
    hoverBox_->setVisible(!lines.isEmpty());
    if (lines.isEmpty()) return;
    hoverBox_->setText(hoverBoxHtml(lines));
    placeHoverBox();
    hoverBox_->raise();
}

int PixelMapUI::hoverBoxWidest() const {
    constexpr int kMargin = 8, kWidest = 520;
    return std::max(0, std::min(view_->viewport()->width() - 2 * kMargin, kWidest));
}

void PixelMapUI::placeHoverBox() {
    constexpr int kMargin = 8;
    const QRect map = view_->viewport()->geometry();
    const QSize size(std::min(hoverBox_->sizeHint().width(), hoverBoxWidest()), hoverBox_->sizeHint().height());
    // The lower left corner of the map above its zoom slider, or the upper
    // left one while the pointer is over the lower.
    const int bottom = std::min(map.bottom() + 1, view_->zoomSlider()->geometry().top()) - kMargin;
    QRect box(QPoint(map.left() + kMargin, bottom - size.height()), size);
    if (hoverDocPoint_) {
        const QPointF pointer = *hoverDocPoint_ - view_->visibleDocRect().topLeft() + map.topLeft();
        if (box.adjusted(-kMargin, -kMargin, kMargin, kMargin).contains(pointer.toPoint()))
            box.moveTop(map.top() + kMargin);
    }
    hoverBox_->setGeometry(box);
}

QString PixelMapUI::hoverBoxHtml(const QStringList& lines) const {
    auto coloured = [](const QString& text, const QColor& colour) {
        return QStringLiteral("<span style=\"color:%1\">%2</span>").arg(colour.name(), text.toHtmlEscaped());
    };
    QString html = coloured(lines.value(0), Qt::white);
    // Several fixtures under the mouse: one line saying how many.
    if (lines.value(1).endsWith(QLatin1String(" under cursor"))) return html + "<br>" + coloured(lines[1], Qt::yellow);
    const QFontMetrics metrics(hoverBox_->font());
    const int room = hoverBoxWidest() - 2 * hoverBox_->frameWidth() - 2 * hoverBox_->margin() - 8;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype cut = lines[i].indexOf(QLatin1String(": ")) + 2;
        const QString label = lines[i].left(cut);
        // A long destination is cut at its end rather than wrapped.
        const QString value = metrics.elidedText(lines[i].mid(cut), Qt::ElideRight, room - metrics.horizontalAdvance(label));
        // A fixture that has nowhere to send its pixels stands out.
        const bool noDestination = label == QLatin1String("Dest: ") && value == QLatin1String("<None>");
        html += "<br>" + coloured(label, dimTextColor()) +
                (noDestination ? coloured(value, Qt::yellow) : value.toHtmlEscaped());
    }
    return html;
}

QString PixelMapUI::mouseInfoText() const { return hoverPlain_; }

QString PixelMapUI::pixelCountText() const {
    // Asked at every tick: the fixtures are walked again only when their
    // pixels, their selection, the lists or the selected context changed.
    PmContext* sel = model_->selectedContext();
    size_t lists = qHash(quintptr(sel));
    for (const auto& context : model_->contextList())
        lists = qHashMulti(lists, quintptr(context.get()), context->fixtures().size());
    if (countCache_.valid && countCache_.generation == PmFixture::countsGeneration() && countCache_.lists == lists)
        return countCache_.text;
    countCache_.generation = PmFixture::countsGeneration();
    countCache_.lists = lists;
    countCache_.valid = true;
    // One walk over every fixture of every context, in pieces: a context
    // of a million fixtures and a hundred thousand contexts of one fixture
    // cost alike, where a walk per context paid its setting up per context.
    const auto& contexts = model_->contextList();
    std::vector<size_t> starts;
    starts.reserve(contexts.size());
    size_t fixtureCount = 0;
    for (const auto& context : contexts) {
        starts.push_back(fixtureCount);
        fixtureCount += context->fixtures().size();
    }
    struct Counted {
        size_t all = 0, current = 0, selected = 0;
    };
    const int pieces = ParallelWalk::piecesFor(fixtureCount);
    std::vector<Counted> counted(static_cast<size_t>(pieces));
    ParallelWalk::run(fixtureCount, pieces, [&](int index, size_t begin, size_t end) {
        Counted sum;
        size_t c =
            size_t(std::upper_bound(starts.begin(), starts.end(), begin) - starts.begin()) - 1;
        for (size_t i = begin; i < end; ++c) {
            const auto& fixtures = contexts[c]->fixtures();
            const bool isSelected = contexts[c].get() == sel;
            const size_t last = std::min(end - starts[c], fixtures.size());
            for (size_t f = i - starts[c]; f < last; ++f, ++i) {
                pmPrefetchAhead(fixtures, f, &PmFixture::prefetchFront);
                const size_t n = fixtures[f]->pixels().size();
                sum.all += n;
                if (!isSelected) continue;
                sum.current += n;
                if (fixtures[f]->mSelected()) sum.selected += n;
            }
        }
        counted[size_t(index)] = sum;
    });
    size_t total = 0, current = 0, selected = 0;
    for (const Counted& sum : counted) {
        total += sum.all;
        current += sum.current;
        selected += sum.selected;
    }
    countCache_.text =
        QStringLiteral("Total: %1   Current Context: %2   Selected Fixtures: %3").arg(total).arg(current).arg(selected);
    return countCache_.text;
}

QString PixelMapUI::pixelCountsShown(const QString& counts) {
    // Each caption dim, its number in the text colour: the numbers are what
    // the eye looks for.
    static const QRegularExpression part(QStringLiteral("([A-Za-z ]+: )(\\d+)"));
    const QString dim = dimTextColor().name();
    QStringList parts;
    for (auto it = part.globalMatch(counts); it.hasNext();) {
        const QRegularExpressionMatch m = it.next();
        parts << QStringLiteral("<span style=\"color:%1\">%2</span>%3")
                     .arg(dim, m.captured(1).trimmed().toHtmlEscaped() + QStringLiteral("&nbsp;"), m.captured(2));
    }
    return parts.join(QStringLiteral("&nbsp;&nbsp; "));
}

void PixelMapUI::refreshTableSelection() {
    updateViewingProtocol(model_->contextProtocol(), false);
    tables_->updateTableSelection();
}

void PixelMapUI::scrollPatchListTo(const PmFixture* fixture) { tables_->scrollRowToVisible(fixture); }

void PixelMapUI::setSoloRows(const QList<int>& rows, int flashRow) {
    PmPatchListTable* table = tables_->patchListTable();
    table->setSoloRows(rows, flashRow);
    if (flashRow >= 0) scrollRowToVisibleTwoThirds(table, quint64(flashRow));
}

void PixelMapUI::undoRegistrationLost() {
    const QString title = QStringLiteral("Don't panic!");
    shownAlerts_ << title;
    // Not modal: it comes in the middle of the edit that lost its step.
    auto* box = new KeloAlert(KeloAlert::kCritical, title,
                              QStringLiteral("The latest change cannot be undone.\n\n"
                                             "This is caused by a programming error. Please report it, together "
                                             "with what you were doing when this message appeared.\n\n"
                                             "This warning will not be shown again."),
                              {QStringLiteral("OK")}, this);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->openWith([](int) {});
}

void PixelMapUI::updateViewingProtocol(int32_t protocol, bool modifyContextProtocolIfEmpty) {
    (void)modifyContextProtocolIfEmpty;
    if (protocol == model_->viewingProtocol()) return;
    model_->setViewingProtocol(protocol);
    for (PmFixture* f : model_->mergedFixList()) f->setMSelected(false);
    tables_->reloadAll();
    view_->selectionChanged();
}

void PixelMapUI::editFixture(PmFixture* fixture) {
    if (fixture) onEditFixture();
}

void PixelMapUI::showWarning(const QString& title, const QString& text, const QString& logText) {
    // A refusal's text often starts with its title ("Invalid Art-Net
    // universe" under "Invalid"): the line says it once.
    const QString logged = logText.isEmpty() ? text : logText;
    const QString line = logged.startsWith(title) ? logged : QStringLiteral("%1: %2").arg(title, logged);
    PmLogPanel::shared().log(kOmLogWarning, QStringLiteral("Warning: ") + line);
    showAlert(title, text, true);
}

void PixelMapUI::deleteKeyPressed() { tables_->deleteSelectedFixtures(); }
void PixelMapUI::cut() { tables_->cut(); }
void PixelMapUI::copy() { tables_->copy(); }
bool PixelMapUI::paste() { return tables_->paste(); }
void PixelMapUI::selectAll() { tables_->selectAll(); }
void PixelMapUI::reloadProfiles() { fixtureBox_->reloadProfiles(); }
QString PixelMapUI::selectedProfileTitle() const { return fixtureBox_->selectedProfileTitle(); }
void PixelMapUI::setSelectedProfileTitle(const QString& title) { fixtureBox_->setSelectedProfileTitle(title); }
void PixelMapUI::setArrayParams(const PmFixturePlacement::ArrayParams& params) { fixtureBox_->setArrayParams(params); }
bool PixelMapUI::snapToWholePixels() const { return fixtureBox_->snap(); }
int PixelMapUI::patchListViewChoice() const { return tables_->patchList().viewChoice(); }
QRectF PixelMapUI::selectionBoundingBox() const { return mouseEditing_->selectionBoundingBox(); }
void PixelMapUI::zoomToSelection(double zoom) { mouseEditing_->zoomToSelection(zoom); }

void PixelMapUI::nudge(int step, int direction) { mouseEditing_->nudgeSelectedFixtures(step, direction); }

bool PixelMapUI::sortHeldWhileNavigating() {
    return VEditableTextDelegate::suppressSortWhileNavigating(tables_->patchListTable());
}

void PixelMapUI::pixelMapDataUpdated() {
    model_->updateSources();
    updateContextTabs();
    tables_->reloadAll();
    view_->updateContext();
    view_->calculateDrawableRects();
    view_->setNeedsFullRedraw();
    fixtureBox_->keepProposalCurrent();
    fixtureBox_->updateFixtureBox();
    // The fixtures under a mouse that stays put may have changed (an undo
    // removes one): the box describes what is there now.
    if (hoverDocPoint_) showHoverInfo();
}

namespace {

bool isCamera(const PmCameraDevice& device) { return !device.name.startsWith(QStringLiteral("Blackmagic ")); }

bool containsCamera(const QList<PmCameraDevice>& list, const PmCameraDevice& device) {
    return std::any_of(list.begin(), list.end(), [&](const PmCameraDevice& d) { return d.uniqueId == device.uniqueId; });
}

}  // namespace

void PixelMapUI::cameraDevicesChanged() {
    const QList<PmCameraDevice> now = PmCameraDevices::shared().devices();
    const QList<PmCameraDevice> before = std::exchange(knownCameras_, now);
    for (const PmCameraDevice& device : before)
        if (!containsCamera(now, device)) deviceDisconnected(device);
    for (const PmCameraDevice& device : now)
        if (!containsCamera(before, device)) deviceConnected(device);
}

void PixelMapUI::deviceConnected(const PmCameraDevice& device) {
    if (!isCamera(device)) return;
    std::printf("AVCaptureDevice Connected: %s\n", qPrintable(PmCameraDevices::sourceName(device)));
    std::fflush(stdout);
    contextPane_->updateBgImagePopUp();
}

void PixelMapUI::deviceDisconnected(const PmCameraDevice& device) {
    if (!isCamera(device)) return;
    std::printf("AVCaptureDevice Disconnected: %s\n", qPrintable(PmCameraDevices::sourceName(device)));
    std::fflush(stdout);
    for (const auto& context : model_->contextList()) {
        PmContextCapture* capture = view_->backgrounds().capture(context->unique_id());
        if (capture && capture->currentDeviceId() == device.uniqueId) {
            capture->releaseAVCaptureDevice();
            break;
        }
    }
    contextPane_->updateBgImagePopUp();
    view_->setNeedsFullRedraw();
}

void PixelMapUI::endSession() { session_->session().endSession(); }

QVariantMap PixelMapUI::undoViewState() {
    QVariantMap snapshot;
    tables_->addUndoViewState(snapshot);
    snapshot.insert(QStringLiteral("zoomFactor"), view_->zoomFactor());
    const auto [universe, address] = fixtureBox_->nextFieldsShown();
    snapshot.insert(QStringLiteral("toFixtureNextUniv"), universe);
    snapshot.insert(QStringLiteral("toFixtureNextAddr"), qint64(address));
    return snapshot;
}

std::shared_ptr<BackgroundWork> PixelMapUI::runLongWork(const QString& title,
                                                        BackgroundWork::Work work,
                                                        BackgroundWork::Done done) {
    if (stepKeys_.isEmpty()) {
        auto* undo = new QAction(this);
        undo->setShortcut(QKeySequence::Undo);
        connect(undo, &QAction::triggered, this, [this] { model_->undo(); });
        auto* redo = new QAction(this);
        redo->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z));
        connect(redo, &QAction::triggered, this, [this] { model_->redo(); });
        stepKeys_ = {undo, redo};
    }
    return HUDProgressWindow::run(this, title, std::move(work), std::move(done), stepKeys_);
}

void PixelMapUI::restoreUndoViewState(const QVariantMap& snapshot) {
    tables_->restoreUndoViewState(snapshot);
    // The tabs were rebuilt while the document was replaced, with no context
    // selected yet: they show the context the step selects again.
    selectTabOfSelection();
    showSelectedContext();
    session_->setupSourceConfigPane();
    const double zoom = snapshot.value(QStringLiteral("zoomFactor")).toDouble();
    if (zoom > 0) {
        // Without a selection there is nothing to zoom to, but the zoom is
        // still the one the step was taken at. The selection's box is
        // measured once for both: a walk of every selected fixture.
        if (!mouseEditing_->zoomToSelection(zoom)) view_->zoom(zoom, false, true, false);
    }
    if (snapshot.contains(QStringLiteral("toFixtureNextUniv")))
        fixtureBox_->setNextFields(snapshot.value(QStringLiteral("toFixtureNextUniv")).toString(),
                               snapshot.value(QStringLiteral("toFixtureNextAddr")).toString());
}

void PixelMapUI::liveSaveStarted() {
    session_->liveSaveStarted();
}

void PixelMapUI::saveSucceeded() {
    session_->session().liveSaveSucceeded(model_->pixelMapFile().fileName());
}

std::optional<bool> PixelMapUI::saveThroughFileManager(const QByteArray& data, const QString& path,
                                                       bool waitUntilDone, QString* error) {
    return PmSessionServices::shared().saveThroughFileManager(data, path, waitUntilDone, error);
}

bool PixelMapUI::writesThroughFileManager() {
    return PmSessionServices::shared().writesThroughFileManager();
}

bool PixelMapUI::finishFileManagerWrites() {
    return PmSessionServices::shared().finishFileManagerWrites();
}

void PixelMapUI::clearFileManagerWait() { PmSessionServices::shared().clearFileManagerWait(); }

bool PixelMapUI::applicationShouldTerminate() {
    if (session_->testing().isTesting()) session_->testing().setTesting(false);
    return fileCommands_->applicationShouldTerminate();
}

void PixelMapUI::applicationWillTerminate() {
    // An orderly end with the document not yet shown: nothing hung.
    if (safeguardFrames_ < 0) return;
    safeguardFrames_ = -1;
    readSafely();
}

void PixelMapUI::freshDatabaseFolder(const QVariantMap& listing, const QString& kelo) {
    session_->freshDatabaseFolder(listing, kelo);
}

void PixelMapUI::contextSizeChanged() {
    view_->contextSizeChanged();
}

void PixelMapUI::showPixelMapRepairs(const QString& text) {
    showDocumentAlert(QStringLiteral("Pixel Map Repairs"), text);
}

void PixelMapUI::invalidPixelMapFileReported(const QString& text) {
    showDocumentAlert(QStringLiteral("Invalid Pixel Map"), text);
}

void PixelMapUI::showDocumentAlert(const QString& title, const QString& text) {
    shownAlerts_ << title;
    if (openAlerts_.contains(title)) return;
    openAlerts_ << title;
    auto* box = new KeloAlert(KeloAlert::kCritical, title, text, {QStringLiteral("OK"), QStringLiteral("Cancel")}, this);
    box->setDefaultIndex(0);
    box->setEscapeIndex(1);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // On closing, not on destruction: the page's own destruction deletes open
    // alerts after its members are gone.
    box->openWith([this, title](int) { openAlerts_.removeOne(title); });
}

void PixelMapUI::showAlert(const QString& title, const QString& text, bool warning, bool withCancel) {
    shownAlerts_ << title;
    if (openAlerts_.contains(title)) return;
    openAlerts_ << title;
    // Warnings offer "OK" and "Cancel", both of which only close them.
    // A message that reports an error carries the error icon.
    const QMessageBox::Icon icon = text.startsWith(QLatin1String("ERROR")) ? QMessageBox::Critical : QMessageBox::Information;
    auto* box = warning ? new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok | QMessageBox::Cancel, this)
                        : new QMessageBox(icon, title, text,
                                          withCancel ? QMessageBox::Ok | QMessageBox::Cancel : QMessageBox::Ok, this);
    KeloAlert::showTextsPlainly(box);
    box->setAttribute(Qt::WA_DeleteOnClose);
    KeloAlert::fitToScreen(box);
    // On closing, not on destruction: the page's own destruction deletes open
    // alerts after its members are gone.
    QObject::connect(box, &QDialog::finished, this, [this, title] { openAlerts_.removeOne(title); });
    box->open();
}

bool PixelMapUI::autoPlaceFixtures(PmFixtureTesting* testing, bool sessionRunning) {
    PmContext* context = model_->selectedContext();
    PmContextCapture* capture = context ? view_->backgrounds().capture(context->unique_id()) : nullptr;
    if (!context || !context->usesAvfImage() || !capture || !capture->canUseVideoCaptureForAutoPlace()) {
        showWarning(QStringLiteral("Auto-Place"),
                    QStringLiteral("Auto-place needs a context whose background is a running camera."));
        return false;
    }
    if (!testing || !sessionRunning) {
        showWarning(QStringLiteral("Auto-Place"),
                    QStringLiteral("Auto-place needs a live session with a running server."));
        return false;
    }
    std::vector<PmFixture*> fixtures;
    for (const auto& f : context->fixtures()) fixtures.push_back(f.get());
    // The dialog edits copies; the undo snapshot is taken before it writes
    // back, and dropped when nothing was committed.
    if (!model_->markUndo()) return false;
    if (!PmFixtureAutoPlace::modalDialog(fixtures, model_->profileList(), context, capture, testing, this))
        return false;
    model_->setNeedSort(true);
    model_->updateAllPixelMapData();
    model_->addUndo(QStringLiteral("Fixture Auto-Place"));
    return true;
}
