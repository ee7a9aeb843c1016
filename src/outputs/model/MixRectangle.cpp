/*
 * Keeps the properties of mixes and the static table sTable that owns them by index. Setters that
 * call forceUpdate also mark the rectangle and its descendants for saving and raise sRevision.
 * Links between mixes exist both as index numbers such as parent_ and as plain pointers in
 * children_, multiMixes_ and sScreenMixes. findChildren rebuilds children_ from the numbers,
 * changeIndex rewrites the numbers when a mix moves, and removeFromFamilies clears the pointers,
 * which has to happen before a single mix is destroyed.
 */
#include "outputs/model/MixRectangle.h"

#include <QtEndian>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

const QString kNoMaster = QStringLiteral(" - NO DMX Master");
const QString kMasterOpen = QStringLiteral(" (Master");

// Parent chains come from the server's data and may loop; a chain longer
// than the table can hold is one.
constexpr int kMaxFamilyDepth = MixRectangle::kMaxMixIndex + 1;
// Levels of markStale now on the stack, over all rectangles; back at 0 once the outermost call
// returns.
int sForceDepth = 0;

// Null leaves the matrix as it is. `values` must hold 20 floats with `eye`, else 16; entries 16 to
// 19 then keep their old contents.
void copyMatrix(MixRectangle::Matrix& to, const float* values, bool eye) {
    if (!values) return;
    std::copy(values, values + (eye ? 20 : 16), to.begin());
}

}  // namespace

MixRectangle::~MixRectangle() = default;

// Changes the number, the key text (7 gives "007") and the cached title, but not the table entry;
// changeIndex moves that first.
void MixRectangle::setMixIndex(int index) {
    mixIndex_ = index;
    std::snprintf(idText_.data(), idText_.size(), "%03d", index);
    key_ = QString::fromLatin1(idText_.data());
    mix_title_.clear();
    changed();
}

QString MixRectangle::name() const {
    // Null means unnamed and gives "Untitled Mix 007" for index 7; a name set to an empty text
    // comes back empty.
    return name_.isNull() ? cFormat("Untitled Mix %03d", mixIndex_) : name_;
}

void MixRectangle::setName(const QString& name) {
    // QString's == takes null and empty as equal, but name() treats them apart, so nullness is
    // compared too.
    if (name == name_ && name.isNull() == name_.isNull()) return;
    needsSave_ = true;
    touch(name_, name);
}

void MixRectangle::setUnique_ui_color_id(int id) {
    if (id == unique_ui_color_id_) return;
    needsSave_ = true;
    touch(unique_ui_color_id_, id);
}

QColor MixRectangle::customColor() const {
    return customColor_.isValid() ? customColor_ : QColor::fromRgbF(0.5f, 0.5f, 0.5f, 1.0f);
}

void MixRectangle::setRect(const QRectF& rect) {
    // Exact comparison: QRectF's operator== is fuzzy.
    if (rect.x() == rect_.x() && rect.y() == rect_.y() && rect.width() == rect_.width() &&
        rect.height() == rect_.height())
        return;
    rect_ = rect;
    forceUpdate();
}

// Stores the number only; the old and new parents' children_ lists follow when findChildren runs
// on them.
void MixRectangle::setParent(unsigned parent) {
    parent_ = parent;
    forceUpdate();
}

void MixRectangle::setMix_rotation(float degrees) {
    mix_rotation_ = degrees;
    check_unnatural();
    forceUpdate();
}

void MixRectangle::setMix_offset(QPointF offset) {
    mix_offset_ = offset;
    check_unnatural();
    forceUpdate();
}

void MixRectangle::setFlip_screen(bool on) {
    flip_screen_ = on;
    check_unnatural();
    forceUpdate();
}

void MixRectangle::setScreen_orientation(int v) {
    screen_orientation_ = v;
    check_unnatural();
    forceUpdate();
}

void MixRectangle::setMix_hide(bool on) {
    mix_hide_ = on;
    forceUpdate();
}

void MixRectangle::setBmd_genlock_master(bool on) {
    bmd_genlock_master_ = on;
    forceUpdate();
}

void MixRectangle::setBmd_genlock_lock_to_master(bool on) {
    bmd_genlock_lock_to_master_ = on;
    forceUpdate();
}

void MixRectangle::setScreen_index(int index) {
    screen_index_ = index;
    forceUpdate();
}

void MixRectangle::setBmd_sync_group(int group) {
    bmd_sync_group_ = group >= 5 ? 0 : group;
    forceUpdate();
}

void MixRectangle::setScreen_uid(uint64_t uid) {
    if (uid != screen_uid_) ++sScreenIncrement;
    touch(screen_uid_, uid);
}

void MixRectangle::setScreen_real_uid(uint64_t uid) {
    if (uid != screen_real_uid_) ++sScreenIncrement;
    touch(screen_real_uid_, uid);
}

void MixRectangle::setScreen_uuid(const QString& uuid) {
    if (uuid != screen_uuid_ || uuid.isNull() != screen_uuid_.isNull()) touch(screen_uuid_, uuid);
}

void MixRectangle::setProjection(const QVariantMap& p, bool present) {
    // The flag tells an absent projection from one that is present but empty.
    hasProjection_ = present;
    touch(projection_, present ? p : QVariantMap());
}

void MixRectangle::setTopo(const QVariantMap& t, bool present) {
    hasTopo_ = present;
    touch(topo_, present ? t : QVariantMap());
}

void MixRectangle::setMatrixControls(const QVariantMap& controls, bool present) {
    touch(matrixControls_, present ? controls : QVariantMap());
    matrixValid_ = projectionMatrixValid_ = viewMatrixValid_ = false;
    hasMatrix_ = present;
    for (MixRectangle* child : children_)
        child->matrixValid_ = child->projectionMatrixValid_ = child->viewMatrixValid_ = false;
}

void MixRectangle::setMatrix3d(const float* values, bool eye) {
    copyMatrix(matrix3d_, values, eye);
}

void MixRectangle::setMatrixProjection(const float* values, bool eye) {
    copyMatrix(matrixProjection_, values, eye);
}

void MixRectangle::setMatrixView(const float* values, bool eye) {
    copyMatrix(matrixView_, values, eye);
}

namespace {
// Answers false on the first query after the world counter moves, and the flag from then on: when
// the counter goes from 4 to 5, that query records 5 and clears the flag. Each matrix has its own
// `changed` count, or a query for one would hide the change from the others.
bool validSince(int& changed, bool& flag, int worldChanged) {
    if (changed != worldChanged) {
        changed = worldChanged;
        flag = false;
        return false;
    }
    return flag;
}
}  // namespace

bool MixRectangle::matrixValid() {
    return validSince(matrixChanged_, matrixValid_, gWorldChanged);
}

bool MixRectangle::projectionMatrixValid() {
    return validSince(projectionMatrixChanged_, projectionMatrixValid_, gWorldChanged);
}

bool MixRectangle::viewMatrixValid() {
    return validSince(viewMatrixChanged_, viewMatrixValid_, gWorldChanged);
}

void MixRectangle::forceUpdate() {
    changed();
    markStale();
}

void MixRectangle::markStale() {
    // A child's own entry does not change with its parent: only the table's
    // revision moves, so that its entry text is not written again.
    needsSave_ = true;
    ++updated_;
    ++sRevision;
    // In a loop such as A under B under A this ends the recursion, which would otherwise run until
    // the stack is full.
    if (sForceDepth >= kMaxFamilyDepth) return;
    ++sForceDepth;
    for (MixRectangle* child : children_) child->markStale();
    --sForceDepth;
}

void MixRectangle::findChildren() {
    children_.clear();
    for (const auto& [index, m] : sTable) {
        // Parent 0 means no parent; without the first test mix 0 would collect the parentless
        // mixes.
        if (m->parent_ != 0 && m->parent_ == unsigned(mixIndex_)) {
            children_.push_back(m.get());
            m->forceUpdate();
        }
    }
}

void MixRectangle::check_unnatural() {
    unnatural_ = mix_rotation_ != 0 || mix_offset_.x() != 0 || mix_offset_.y() != 0;
    changed();
}

bool MixRectangle::hasChildOutputs() const {
    return std::any_of(children_.begin(), children_.end(),
                       [](const MixRectangle* c) { return c->isOutput_; });
}

bool MixRectangle::allChildOutputsHaveSameRotation() const {
    for (const MixRectangle* c : children_)
        if (c->isOutput_ && !(c->mix_rotation_ == mix_rotation_)) return false;
    return true;
}

bool MixRectangle::allChildrenHaveSameRotation() const {
    // Goes two levels down, outputs or not, and no further, so a loop of parents cannot trap it.
    for (const MixRectangle* c : children_) {
        if (!(c->mix_rotation_ == mix_rotation_)) return false;
        for (const MixRectangle* g : c->children_)
            if (!(g->mix_rotation_ == mix_rotation_)) return false;
    }
    return true;
}

// Equal ids need no warning, and a non-zero screen_uid_ that differs from the real one gets it at
// once. With screen_uid_ 0, the warning comes only if another screen mix has this one's real id as
// its screen_uid_.
bool MixRectangle::needScreenWarning() const {
    if (screen_uid_ == screen_real_uid_) return false;
    if (screen_uid_ != 0) return true;
    return std::any_of(sScreenMixes.begin(), sScreenMixes.end(), [this](const MixRectangle* m) {
        return m != this && m->screen_uid_ == screen_real_uid_;
    });
}

void MixRectangle::setMaster_num(unsigned number) {
    if (number != master_num_) {
        master_num_ = number;
        forceUpdate();
    }
    // An unchanged number still reaches the title part, as the parent's master_ may have changed
    // in between. Mixes that are not outputs keep their names.
    if (!isOutput_) return;
    const MixRectangle* parentMix = parent_ != 0 ? mixRectangleAtIndex(int(parent_)) : nullptr;
    const bool hasMaster = master_num_ != 0 || (parentMix && parentMix->master_);

    QString title = name();
    // Removes the old mark with its digits and bracket first, so that marks do not pile up:
    // "Output 003 (Master12)" becomes "Output 003".
    const qsizetype at = title.indexOf(kMasterOpen);
    if (at >= 0) {
        qsizetype end = at + kMasterOpen.size();
        while (end < title.size() && title[end].isDigit()) ++end;
        if (end < title.size() && title[end] == ')') ++end;
        title.remove(at, end - at);
    }
    if (!hasMaster) {
        if (parent_ == 0 && !title.contains(kNoMaster)) title += kNoMaster;
        setName(title);
        return;
    }
    title.remove(kNoMaster);
    // Only a default title gets the mark: for mix 3, master 12 turns "Output 003" into "Output 003
    // (Master12)", while another name stays as it is. With master 3, its own index, no mark is
    // added.
    if (master_num_ != 0 && master_num_ != unsigned(mixIndex_) &&
        (title == cFormat("Output %03d", mixIndex_) ||
         title == cFormat("Output %d", mixIndex_)))
        title += kMasterOpen + QString::number(master_num_) + QLatin1Char(')');
    setName(title);
    for (MixRectangle* child : children_)
        if (child->isOutput_ && child->name().contains(kNoMaster))
            child->setName(child->name().remove(kNoMaster));
}

bool MixRectangle::changeIndex(int newIndex) {
    // Keys are read from 000 to 999 only; a rectangle numbered outside them
    // could never be found again.
    if (newIndex > kMaxMixIndex || newIndex < 0 || sTable.count(newIndex)) return false;
    const int oldIndex = mixIndex_;
    // Moves the map node without destroying the rectangle, so pointers in children_ and the other
    // lists stay valid.
    auto node = sTable.extract(oldIndex);
    if (node.empty()) return false;
    node.key() = newIndex;
    sTable.insert(std::move(node));
    setMixIndex(newIndex);
    const QString oldText = QString::number(oldIndex), newText = QString::number(newIndex);
    for (const auto& [index, m] : sTable) {
        if (m.get() == this) continue;
        if (m->parent_ == unsigned(oldIndex)) m->setParent(unsigned(newIndex));
        if (m->tex_source_ == unsigned(oldIndex)) m->setTex_source(unsigned(newIndex));
        if (m->multiMix_) {
            QStringList list = m->multi_mix_;
            bool replaced = false;
            for (QString& entry : list) {
                // Compared as numbers, so "007" and "7" both match index 7; the new text has no
                // leading zeros.
                if (entry.toInt() == oldIndex) {
                    entry = newText;
                    replaced = true;
                }
            }
            if (replaced) m->setMulti_mix(list);
        }
    }
    return true;
}

QString MixRectangle::mixTitle() {
    // Built once and kept until mix_title_ is cleared, as setMixIndex does; a full title reads
    // like "Out:003 (0,0 1920x1080)".
    if (!mix_title_.isEmpty()) return mix_title_;
    QString title;
    if (mixIndex_ == 0) {
        title = cFormat("%s:%03d", "GS", 0);
    } else {
        const std::array<QPointF, 4> corners = worldVerts();
        const QRectF world = worldrect();
        title = cFormat("%s:%03d (%d,%d %dx%d)", isOutput_ ? "Out" : "Mix", mixIndex_,
                                  clampToInt(float(corners[0].x())),
                                  clampToInt(float(corners[0].y())), clampToInt(world.width()),
                                  clampToInt(world.height()));
    }
    // The title has room for 35 characters.
    mix_title_ = title.left(35);
    return mix_title_;
}

QString MixRectangle::description() const {
    const QString nl = QStringLiteral("\r      ");
    // The name and the rectangle text go in with one arg call, so that a "%3" inside a name is not
    // taken for a placeholder.
    QString text = QStringLiteral("MixRectangle %1: '%2' %3")
                       .arg(mixIndex_)
                       .arg(name_.isNull() ? QStringLiteral("(null)") : name_, nsStringFromRect(rect_));
    if (parent_ != 0)
        text += nl + cFormat("Parent: %03u - worldrect ", parent_) +
                nsStringFromRect(worldrect_);
    if (screen_index_ != 0)
        text += nl + cFormat("Screen: %d, DisplayID: %llx", screen_index_,
                                       static_cast<unsigned long long>(screen_uid_));
    if (orgOffset_.x() != 0 || orgOffset_.y() != 0)
        text += nl + cFormat("Offset: %0.1f,%0.1f", orgOffset_.x(), orgOffset_.y());
    if (hasProjection_) text += nl + QStringLiteral("Has projection");
    int n = 0;
    for (const MixRectangle* child : children_)
        text += nl + cFormat("Child %d: %03d", ++n, child->mixIndex_);
    return text;
}

// --- Class operations of the table ----------------------------------------------------

MixRectangle* MixRectangle::mixRectangleAtIndex(int index) {
    const auto it = sTable.find(index);
    return it == sTable.end() ? nullptr : it->second.get();
}

std::vector<MixRectangle*> MixRectangle::sortedMixRectangles() {
    std::vector<MixRectangle*> list;
    list.reserve(sTable.size());
    for (const auto& [index, m] : sTable) list.push_back(m.get());
    return list;
}

unsigned MixRectangle::firstMixForDMX_Master(unsigned master) {
    if (master == 0) return 0;
    // Each screen mix is tried before its direct children, and the first match in sScreenMixes
    // order wins; 0 means none.
    for (const MixRectangle* screenMix : sScreenMixes) {
        if (screenMix->master_num_ == master) return unsigned(screenMix->mixIndex_);
        for (const MixRectangle* child : screenMix->children_)
            if (child->master_num_ == master) return unsigned(child->mixIndex_);
    }
    return 0;
}

QString MixRectangle::tableDescription() {
    QString text = QStringLiteral("{\n");
    for (const auto& [index, m] : sTable)
        text += cFormat("    %03d = ", index) + m->description() + QStringLiteral(";\n");
    return text + QStringLiteral("}");
}

// Call before the rectangle is destroyed, since these lists hold plain pointers. It stays in the
// table, and parent_ numbers naming it are not changed.
void MixRectangle::removeFromFamilies(const MixRectangle* gone) {
    for (const auto& [index, m] : sTable) {
        std::erase(m->children_, gone);
        std::erase(m->multiMixes_, gone);
    }
    std::erase(sScreenMixes, gone);
}

void MixRectangle::removeAll() {
    sTable.clear();
    sScreenMixes.clear();
    gWorldRect = QRectF();
    gWorldAspect = 1.0;
    gWorldCentre = QPointF();
    gWorldChanged = 0;
    sScreenIncrement = 0;
    sPendingChanges = sUpdateInProgress = sRemoteUpdateMixFlag = false;
    sUpdateConfigIncrement = 0;
    sKlMixVersion = 0;
    sDecklinkWanted = false;
    guiAutoresizeSurface = false;
    gDirectSummary = QString();
    gLastModified = 0;
    // Counts on instead of going back to 0, so that a reader that kept the last revision sees the
    // change.
    ++sRevision;
}

bool SortByMixIndex(const MixRectangle* a, const MixRectangle* b) {
    if (!a || !b) return false;
    return a->mixIndex() < b->mixIndex();
}

QString fourCCfromInt(unsigned code) {
    if (code == 0) return {};
    // The highest byte comes first and strlen stops at a zero byte: 0x41424344 gives "ABCD",
    // 0x41420000 gives "AB".
    const char bytes[5] = {char(code >> 24), char(code >> 16), char(code >> 8), char(code), 0};
    return QString::fromUtf8(bytes, qsizetype(std::strlen(bytes)));
}

unsigned intFromFourCC(const QString& text) {
    if (text.isNull()) return 0;
    const QByteArray bytes = text.toUtf8();
    unsigned code = 0;
    // Short texts are padded with zero bytes, so "AB" gives 0x41420000; bytes past the fourth are
    // ignored. The cast to uint8_t keeps bytes above 127 from extending their sign.
    for (int i = 0; i < 4; ++i) code = code << 8 | (i < bytes.size() ? uint8_t(bytes[i]) : 0u);
    return code;
}
