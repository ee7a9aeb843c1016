/*
 * Edits the content items of one server remotely, by exchanging text messages with it. Showing the
 * editor, or changing the server or the kind, asks for a listing; the listing reply selects a row,
 * the row asks for its item, and the item's reply becomes the current object. Edits change that
 * local copy, and sendItem() stores the whole item back under the selected ident. The flag
 * itemValid_ ties the steps together: it is cleared whenever a new item is awaited and set once an
 * item has been read or newly made, and nothing is sent without it. A one-second timer follows the
 * server's name and running state.
 */
#include "settings/KeloRemoteContentEditor.h"

#include "foundation/KlStatusLine.h"
#include "foundation/NumberReader.h"
#include "foundation/OmLog.h"
#include "platform/PropertyList.h"
#include "platform/UserDefaults.h"
#include "serverlink/KeloObject.h"
#include "serverlink/KlE_Control_Status.h"
#include "settings/KeloRemoteContentEditorDelegate.h"
#include "settings/KlSettingsNotifications.h"
#include "status/StatusTabServices.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

namespace {

// Stands in when no delegate is set, so delegate() never returns null and its callers need no
// check.
KeloRemoteContentEditorDelegate& nullDelegate() {
    static KeloRemoteContentEditorDelegate none;
    return none;
}

// The one text form of an item, used alike for the text field, the message to the server and the
// revert point.
QString textOf(const QVariantMap& item) {
    return QString::fromUtf8(PropertyList::write(item, PropertyList::Format::OpenStep));
}

// Both numbers of "a.b", each 0 to 255, and nothing else; otherwise the
// reason in `why`.
std::optional<std::pair<int, int>> scanIndex(const QString& text, QString* why = nullptr) {
    static const NumberReader part = NumberReader::integer(0, 255);
    const QStringList parts = text.split(QLatin1Char('.'));
    // Exactly one dot is required: "1.2" passes, while "1" and "1.2.3" are refused before any
    // number is read.
    if (parts.size() != 2) {
        if (why) *why = QStringLiteral("'%1' is not an index such as 1.2.").arg(text.trimmed());
        return std::nullopt;
    }
    const NumberReading a = part.read(parts[0]), b = part.read(parts[1]);
    if (!a.ok || !b.ok) {
        if (why) *why = !a.ok ? a.reason : b.reason;
        return std::nullopt;
    }
    return std::pair{int(a.integer()), int(b.integer())};
}

// Pads both numbers to three digits, so 1 and 2 give "001.002". Idents are compared as plain text
// with the listing, so they need this one form.
QString mediaIndex(int a, int b) {
    return QString::asprintf("%03d.%03d", a, b);
}

}  // namespace

// The position in this array is the domain number used throughout: it indexes selected_ and picks
// the first field of each message, so the order must not change on its own.
const std::array<QString, 4>& KeloRemoteContentEditor::kindNames() {
    static const std::array<QString, 4> names{
        QStringLiteral("modelinfo"), QStringLiteral("topography"), QStringLiteral("vignette"),
        QStringLiteral("projection")};
    return names;
}

KeloRemoteContentEditor::KeloRemoteContentEditor(KeloRemoteContentEditorDelegate* delegate)
    : delegate_(delegate) {
    // contentNotification() itself checks that a message comes from the edited server.
    contentToken_ = NotificationCenter::defaultCenter().addObserver(
        kKeloContentEditorNotification, nullptr,
        [this](const Notification& n) { contentNotification(n.sender, n.userInfo); });
    // Only the interval is set here; the timer starts in awake(), once the window exists.
    timer_.setInterval(1000);
    QObject::connect(&timer_, &QTimer::timeout, [this] { timerProc(); });
}

KeloRemoteContentEditor::~KeloRemoteContentEditor() = default;

void KeloRemoteContentEditor::setDelegate(KeloRemoteContentEditorDelegate* delegate) {
    delegate_ = delegate;
}

KeloRemoteContentEditorDelegate* KeloRemoteContentEditor::delegate() const {
    return delegate_ ? delegate_ : &nullDelegate();
}

// Seconds since the start of 2001 in UTC, unless clock_ supplies the time. timerProc() only
// compares two readings, so a replacement clock may start anywhere but must count in seconds.
double KeloRemoteContentEditor::now() const {
    if (clock_) return clock_();
    static const QDateTime reference(QDate(2001, 1, 1), QTime(0, 0), QTimeZone::utc());
    return reference.msecsTo(QDateTime::currentDateTimeUtc()) / 1000.0;
}

// Runs once; later calls return at once. The saved idents must be restored before the window is
// shown, because showing it starts the listing whose reply looks for them.
void KeloRemoteContentEditor::awake() {
    if (windowLoaded_) return;
    windowLoaded_ = true;
    delegate()->setupTabViews();
    timer_.start();
    restoreSettings();
    // The timer serves as the context object, so the connection ends with this editor and a later
    // quit does not call into a destroyed one.
    if (QCoreApplication::instance())
        QObject::connect(QCoreApplication::instance(), &QCoreApplication::aboutToQuit, &timer_,
                         [this] { saveSettings(); });
    // Carries out a setVisible(true) that came before the window was loaded.
    if (makeVisible_) {
        makeVisible_ = false;
        setVisible(true);
    }
}

// The result is null when there is no name, no list of servers or no server of that name, and must
// not be kept beyond the current call.
KeloObject* KeloRemoteContentEditor::kelo() const {
    // Looked up each time: the link owns its servers and may drop one.
    return keloes_ && !keloName_.isEmpty() ? keloes_->keloObjectForName(keloName_) : nullptr;
}

void KeloRemoteContentEditor::setKeloName(const QString& name) {
    // Qt treats a null and an empty string as equal, so nullness is compared as well to let a
    // switch between the two through.
    if (name == keloName_ && name.isNull() == keloName_.isNull()) return;
    keloName_ = name;
    KeloObject* k = kelo();
    // Records the present state so that the next timer tick sees no change and does not reload a
    // second time.
    keloRunning_ = k && k->isRunning();
    wren_ = k && k->keloVariant().startsWith(QStringLiteral("Kelo Wren"));
    delegate()->setupTabViews();
    updateTitle(true);
    reloadTab();
}

// With `always` the delegate is told even if the title is the same; the timer passes false, so it
// causes no call each second. The identity is 0 while the server cannot be found.
void KeloRemoteContentEditor::updateTitle(bool always) {
    QString title = QStringLiteral("- No Kelo Selected -");
    if (!keloName_.isEmpty()) {
        const KeloObject* k = kelo();
        // The application's display name: the alias the server tells, else
        // the one it told before.
        const QString shown = k ? StatusTabServices::instance()->screenNameForKeloObject(k)
                                : screenNameForKeloName(keloName_);
        title = shown + QString::asprintf(" (Identity %d)", k ? k->groupNumberForScreen(1) : 0);
    }
    if (!always && title == windowTitle_) return;
    windowTitle_ = title;
    delegate()->windowTitleChanged(windowTitle_);
}

// Before awake() the wish is only remembered. Showing reloads the list, because reloadTab() skips
// its work while the window is hidden.
void KeloRemoteContentEditor::setVisible(bool visible) {
    if (!windowLoaded_) {
        makeVisible_ = visible;
        return;
    }
    if (visible == visible_) return;
    visible_ = visible;
    delegate()->showWindow(visible);
    if (visible) reloadTab();
}

void KeloRemoteContentEditor::setRestricted(bool restricted) {
    restricted_ = restricted;
    if (!wren_) delegate()->setupTabViews();
}

bool KeloRemoteContentEditor::validKeloObject() const {
    const KeloObject* k = kelo();
    return k && k->isRunning();
}

// Values outside 0 to 3 and the present domain are ignored. The selected ident is kept per domain,
// so coming back to a kind finds its former item again.
void KeloRemoteContentEditor::setCurrentDomain(int domain) {
    if (domain < 0 || domain > 3 || domain == currentDomain_) return;
    currentDomain_ = domain;
    reloadTab();
}

QString KeloRemoteContentEditor::selectedIdent(int domain) const {
    return domain >= 0 && domain < 4 ? selected_[size_t(domain)] : QString();
}

// Only notes the ident. It takes effect when the next listing arrives and contentNotification()
// looks for its row.
void KeloRemoteContentEditor::setSelectedIdent(int domain, const QString& ident) {
    if (domain >= 0 && domain < 4) selected_[size_t(domain)] = ident;
}

// Requests pass false for `set`, and sendItem() passes true. Without a server the message is
// dropped silently.
void KeloRemoteContentEditor::post(const QString& text, bool set) {
    if (KeloObject* k = kelo()) k->sendContentEditorMessage(text, set);
}

void KeloRemoteContentEditor::selectRow(int row) {
    // Compared before the delegate is called. The delegate hears of every call, but the item is
    // requested only when the row differs and is not negative.
    const bool changed = row != selectedRow_;
    selectedRow_ = row;
    delegate()->itemListChanged(row);
    if (changed && row >= 0) tableViewSelectionDidChange(row);
}

void KeloRemoteContentEditor::reloadTab() {
    // Cleared even while hidden, so that an old item cannot be sent to a server chosen in the
    // meantime.
    itemValid_ = false;
    if (!visible_) return;
    revertPoint_.clear();
    // The item shown belongs to the kind left or the server before: its
    // name and text must not stay beside another kind's list.
    currentObject_.clear();
    hasCurrentObject_ = false;
    currentObjectIdentifier_.clear();
    refreshText();
    listItems_.clear();
    selectedRow_ = -1;
    delegate()->itemListChanged(-1);
    delegate()->rescanCurrentItem();
    // The reply drives the rest: it fills the list, selects a row and thereby requests that row's
    // item. With no running server the tab simply stays empty.
    if (validKeloObject())
        post(kindNames()[size_t(currentDomain_)] + kSeparator + QStringLiteral("listing"), false);
}

// The ident has to be stored before the request goes out, because a reply is accepted only if it
// carries the selected ident. Until it comes, itemValid_ is false and edits are not sent.
void KeloRemoteContentEditor::requestItem(const QString& ident) {
    itemValid_ = false;
    selected_[size_t(currentDomain_)] = ident;
    revertPoint_.clear();
    delegate()->rescanCurrentItem();
    post(kindNames()[size_t(currentDomain_)] + kSeparator + ident, false);
}

// The message holds the kind, the ident and the full item text, joined by the separator; `flag`
// appends a further field "1". The whole item is sent, not just the changed key.
void KeloRemoteContentEditor::sendItem(bool flag) {
    if (!itemValid_) return;
    QString text = kindNames()[size_t(currentDomain_)] + kSeparator +
                   selected_[size_t(currentDomain_)] + kSeparator + currentObjectText();
    if (flag) text += kSeparator + QStringLiteral("1");
    post(text, true);
}

void KeloRemoteContentEditor::setCurrentObject(const QVariant& object) {
    // A value that is not a dictionary leaves the current object as it was. Callers manage
    // itemValid_ themselves.
    if (object.typeId() != QMetaType::QVariantMap) return;
    currentObject_ = object.toMap();
    hasCurrentObject_ = true;
    refreshText();
}

QString KeloRemoteContentEditor::currentObjectText() const {
    // An empty dictionary is still an object with a text of its own, so a separate flag tells it
    // from having none.
    return hasCurrentObject_ ? textOf(currentObject_) : QString();
}

void KeloRemoteContentEditor::refreshText() {
    delegate()->updateTextField(currentObjectText());
}

void KeloRemoteContentEditor::setRevertPoint(const std::optional<QVariantMap>& item) {
    // Kept as text, so later edits of the current object cannot touch it. No item clears it.
    revertPoint_ = item ? textOf(*item) : QString();
}

// Puts back the item as last received and stores it on the server. The revert point itself stays,
// so this can be repeated after further edits.
void KeloRemoteContentEditor::revert() {
    if (revertPoint_.isEmpty()) return;
    setCurrentObject(PropertyList::read(revertPoint_.toUtf8()));
    if (hasCurrentObject_) sendItem(false);
    delegate()->rescanCurrentItem();
}

QVariant KeloRemoteContentEditor::editorItemForKey(const QString& key) const {
    return currentObject_.value(key);
}

// An invalid value removes the key. Only the local copy and its text change; storing it needs
// sendItem().
bool KeloRemoteContentEditor::setEditItemForKey(const QString& key, const QVariant& value) {
    if (value.isValid())
        currentObject_.insert(key, value);
    else
        currentObject_.remove(key);
    refreshText();
    return true;
}

// Changes one element of a value found by a slash-separated path. With "10,20,30" stored, index 1
// and value 5 give "10,5,30"; an invalid value removes the element. `initial` stands in for a
// missing key and so decides whether a list or comma-separated text is created. On false nothing
// has changed.
bool KeloRemoteContentEditor::setEditValue(const QVariant& value, int index, const QString& path,
                                           const QVariant& initial) {
    // Missing elements are filled with "0" up to the index, so the upper bound also limits how
    // long a list one call can create.
    if (!hasCurrentObject_ || index < 0 || index > 4096) return false;
    QStringList parts = path.split(QLatin1Char('/'));
    const QString key = parts.takeLast();
    // An item without a "camera" of its own is searched under "modelinfo": "camera/x" becomes
    // "modelinfo/camera/x".
    if (!parts.isEmpty() && parts.first() == QLatin1String("camera") &&
        !currentObject_.contains(QStringLiteral("camera")))
        parts.prepend(QStringLiteral("modelinfo"));
    // Walk down copying, then write back up: QVariantMap holds values.
    std::vector<QVariantMap> chain{currentObject_};
    for (const QString& part : parts) {
        const QVariant next = chain.back().value(part);
        // A part that is missing or is not a dictionary ends the edit; parents on the path are not
        // created.
        if (next.typeId() != QMetaType::QVariantMap) return false;
        chain.push_back(next.toMap());
    }
    QVariant old = chain.back().contains(key) ? chain.back().value(key) : initial;
    // The stored form is kept: a list is written back as a list, anything else as comma-separated
    // text.
    const bool isArray = old.typeId() == QMetaType::QVariantList;
    QVariantList list;
    if (isArray) {
        list = old.toList();
    } else {
        // An empty text has no elements (not one empty one), so a missing
        // "size" edited at 2 becomes "0,0,v" rather than ",0,v".
        const QString text = old.toString();
        if (!text.isEmpty())
            for (const QString& s : text.split(QLatin1Char(','))) list.append(s);
    }
    while (list.size() <= index) list.append(QStringLiteral("0"));
    if (value.isValid())
        list[index] = value;
    else
        list.removeAt(index);
    // Once its last element is gone, the key is removed rather than left with an empty value.
    if (list.isEmpty()) {
        chain.back().remove(key);
    } else if (isArray) {
        chain.back().insert(key, list);
    } else {
        QStringList texts;
        for (const QVariant& v : list) texts << v.toString();
        chain.back().insert(key, texts.join(QLatin1Char(',')));
    }
    // Each map was reached from the one before it through parts[i - 1]. Working from the deepest
    // outwards puts every changed copy into its parent before that parent is copied in turn.
    for (int i = int(chain.size()) - 1; i > 0; --i)
        chain[size_t(i - 1)].insert(parts[i - 1], chain[size_t(i)]);
    // The current object is replaced only here, so the early returns above leave it untouched.
    currentObject_ = chain.front();
    refreshText();
    return true;
}

void KeloRemoteContentEditor::tableViewSelectionDidChange(int row) {
    if (row < 0 || row >= listItems_.size()) return;
    selectedRow_ = row;
    itemValid_ = false;
    revertPoint_.clear();
    requestItem(listItems_.at(row));
}

// A "multimodel" has one row more than it has models, so that a new one can be typed there: three
// models give four rows. An "alias" has its single model, and other types have no rows.
int KeloRemoteContentEditor::modelTableRowCount() const {
    const QString type = currentObject_.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("alias")) return 1;
    if (type == QLatin1String("multimodel"))
        return int(currentObject_.value(QStringLiteral("models")).toList().size()) + 1;
    return 0;
}

QString KeloRemoteContentEditor::modelTableValue(int row) const {
    const QString type = currentObject_.value(QStringLiteral("type")).toString();
    if (type == QLatin1String("alias"))
        return currentObject_.value(QStringLiteral("model")).toString();
    const QVariantList models = currentObject_.value(QStringLiteral("models")).toList();
    // The extra last row lies past the list and reads as empty.
    return row >= 0 && row < models.size() ? models.at(row).toString() : QString();
}

// Typing "1.2" stores "001.002", and empty text removes the entry. The change is sent to the
// server at once.
void KeloRemoteContentEditor::setModelTableValue(int row, const QString& text) {
    const QString type = currentObject_.value(QStringLiteral("type")).toString();
    QString path;
    QVariant initial;
    if (type == QLatin1String("alias")) {
        path = QStringLiteral("model");
        // An alias holds one text and a multimodel a list; the initial value gives setEditValue()
        // the right form when the key is missing.
        initial = QString();
    } else if (type == QLatin1String("multimodel")) {
        path = QStringLiteral("models");
        initial = QVariantList();
    } else {
        return;
    }
    QVariant value;
    if (!text.isEmpty()) {
        QString why;
        const auto index = scanIndex(text, &why);
        if (!index) {
            KlStatusLine::shared().showStatusText(why, Qt::red);
            delegate()->refused(why);
            // A refused index changes nothing and sends nothing; the reason goes to the status
            // line and to the delegate.
            return;
        }
        value = mediaIndex(index->first, index->second);
    }
    if (setEditValue(value, row, path, initial)) sendItem(false);
}

// Handles both kinds of reply. The fields are the kind, then "listing" or an ident, then the list
// entries or the item's text; a message with fewer than three fields is ignored, and so is one for
// a kind no longer shown.
void KeloRemoteContentEditor::contentNotification(const void* sender, const QVariantMap& userInfo) {
    const QStringList fields =
        userInfo.value(QStringLiteral("message")).toString().split(kSeparator);
    if (fields.size() < 3) return;
    if (fields.at(0) != kindNames()[size_t(currentDomain_)]) return;
    // Only the edited server's replies: a foreign one would be stored back
    // into this server with the next edit.
    const KeloObject* k = kelo();
    if (!k || sender != k) return;
    if (fields.at(1) == QLatin1String("listing")) {
        listItems_.clear();
        for (qsizetype i = 2; i < fields.size(); ++i)
            if (!fields.at(i).startsWith(QLatin1String("0 "))) listItems_.append(fields.at(i));
        int row;
        // For projections only the first character of the saved ident counts: "2" picks the second
        // row and anything else the first. Other kinds look for the exact ident and get -1 when it
        // is no longer listed.
        if (currentDomain_ == 3)
            row = selected_[3].startsWith(QLatin1Char('2')) ? 1 : 0;
        else
            row = int(listItems_.indexOf(selected_[size_t(currentDomain_)]));
        // Reset first so that selectRow() sees a change and requests the item, even if the same
        // row is chosen again.
        selectedRow_ = -1;
        selectRow(row < listItems_.size() ? row : -1);
        return;
    }
    // A late reply for an item no longer selected must not become the item
    // that the next edit stores under the selected ident.
    if (fields.at(1) != selected_[size_t(currentDomain_)]) return;
    currentObjectIdentifier_ = fields.at(1);
    const QStringList rest = fields.mid(2);
    // The item's text may itself contain the separator, so the split pieces are joined again.
    QString text = rest.join(kSeparator);
    // Text too short to hold even a pair of braces is read as an empty item, which can then be
    // edited.
    if (text.size() < 2) text = QStringLiteral("{}");
    QString error;
    const QVariant parsed = PropertyList::read(text.toUtf8(), &error);
    if (parsed.typeId() != QMetaType::QVariantMap) {
        // Nothing is stored back over the server's item that we could not read.
        OmLogNoFlood(kOmLogWarning, "content editor: item %s does not parse (%s)\n",
                     qPrintable(fields.at(1)), qPrintable(error));
        // With this cleared, sendItem() does nothing until another item has been read or created.
        itemValid_ = false;
        return;
    }
    // The revert point is taken from the object just set, and the item becomes valid before the
    // delegate rescans it.
    setCurrentObject(parsed);
    setRevertPoint(currentObject_);
    itemValid_ = true;
    delegate()->rescanCurrentItem();
}

void KeloRemoteContentEditor::timerProc() {
    // A rename or the server's group arrives after the server was chosen.
    updateTitle(false);
    const KeloObject* k = kelo();
    const bool running = k && k->isRunning();
    if (running != keloRunning_) {
        keloRunning_ = running;
        if (running) {
            // A server that has just started is given two seconds before it is asked; one that
            // stopped has its list cleared at once.
            reloadTime_ = now() + 2.0;
        } else {
            reloadTime_ = 0;
            reloadTab();
        }
        return;
    }
    // A reload time of 0 means that none is pending. It is reset before reloading, so each start
    // causes one delayed reload.
    if (running && reloadTime_ != 0 && now() > reloadTime_) {
        reloadTime_ = 0;
        reloadTab();
    }
}

// Returns the padded form. Empty text gives no result and no alert, while wrong text shows the
// alert.
std::optional<QString> KeloRemoteContentEditor::validateMediaNumber(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    if (const auto index = scanIndex(text)) return mediaIndex(index->first, index->second);
    delegate()->showAlert(QStringLiteral("The selected index is invalid, please choose another"),
                          QString());
    return std::nullopt;
}

void KeloRemoteContentEditor::newModelInfo(const QString& index) {
    const auto ident = validateMediaNumber(index);
    if (ident && currentDomain_ == 0) {
        selected_[0] = *ident;
        // An item already listed is not overwritten; it just becomes the selection. A new one
        // starts as an empty dictionary and is marked valid first, since sendItem() would
        // otherwise skip it.
        if (!listItems_.contains(*ident)) {
            setCurrentObject(QVariantMap());
            itemValid_ = true;
            sendItem(false);
        }
    }
    // The new listing then selects the ident stored above.
    reloadTab();
}

void KeloRemoteContentEditor::newTopography(int typeIndex, int fileNumber, const QString& index,
                                            int cols, int rows, bool vertical) {
    const auto valid = validateMediaNumber(index);
    // The file number must lie in 0 to 255, and type 4 also needs at least two columns. Input that
    // fails is not stored, and the tab is merely reloaded.
    if (valid && currentDomain_ == 1 && typeIndex >= 0 && typeIndex <= 6 && fileNumber >= 0 &&
        fileNumber <= 255 && !(typeIndex == 4 && cols < 2)) {
        // File 0 leaves the ident bare, as in "001.002"; file 3 makes it "[3] 001.002".
        const QString ident =
            fileNumber ? QStringLiteral("[%1] %2").arg(fileNumber).arg(*valid) : *valid;
        if (listItems_.contains(ident)) {
            delegate()->showAlert(
                QStringLiteral("An object already exists at that index, please use another index"),
                QString());
            // Leaves the selection and the list as they are, without a reload.
            return;
        }
        selected_[1] = ident;
        setCurrentObject(newTopographyItem(typeIndex, cols, rows, vertical));
        itemValid_ = true;
        sendItem(false);
    }
    reloadTab();
}

void KeloRemoteContentEditor::newVignette(int typeIndex, int fileNumber, const QString& index) {
    const auto valid = validateMediaNumber(index);
    if (valid && currentDomain_ == 2 && typeIndex >= 0 && fileNumber >= 0 && fileNumber <= 255) {
        const QString ident =
            fileNumber ? QStringLiteral("[%1] %2").arg(fileNumber).arg(*valid) : *valid;
        // If the ident is already listed, nothing is sent and the previous selection stays.
        if (!listItems_.contains(ident)) {
            selected_[2] = ident;
            if (typeIndex == 0) setCurrentObject(QVariantMap{{"type", "rect"}});
            itemValid_ = true;
            sendItem(false);
        }
    }
    reloadTab();
}

void KeloRemoteContentEditor::setTabIdentifiers(const QString& projection,
                                                const QString& topography,
                                                const QString& modelinfo) {
    // These slots have an order of their own, projection first, and must not be indexed by the
    // domain number.
    tabIdentifiers_[0] = projection;
    tabIdentifiers_[1] = topography;
    tabIdentifiers_[2] = modelinfo;
}

// Called when the application is about to quit. The selected projection is not among the saved
// idents.
void KeloRemoteContentEditor::saveSettings() const {
    UserDefaults& d = UserDefaults::standard();
    d.setObject(kContentEditorDomain, QString::number(currentDomain_));
    d.setObject(kContentEditorProjectionTab, tabIdentifiers_[0]);
    d.setObject(kContentEditorTopographyTab, tabIdentifiers_[1]);
    d.setObject(kContentEditorModelinfoTab, tabIdentifiers_[2]);
    d.setObject(kContentEditorCurrVignette, selected_[2]);
    d.setObject(kContentEditorCurrTopography, selected_[1]);
    d.setObject(kContentEditorCurrModelinfo, selected_[0]);
}

void KeloRemoteContentEditor::restoreSettings() {
    const UserDefaults& d = UserDefaults::standard();
    const auto text = [&](const char* key) {
        const QVariant v = d.object(key);
        // A stored value of another type counts as missing and gives a null ident, which selects
        // no row unless the listing contains an empty entry.
        return v.typeId() == QMetaType::QString ? v.toString() : QString();
    };
    selected_[2] = text(kContentEditorCurrVignette);
    selected_[1] = text(kContentEditorCurrTopography);
    selected_[0] = text(kContentEditorCurrModelinfo);
}
