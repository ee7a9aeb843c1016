/*
 * Holds a property list as a tree of nodes, each a dictionary, an array or a scalar around a
 * QVariant. Reading parses the bytes to a QVariant and builds the tree from that; writing goes the
 * same way back. Accessors answer a wrong node type or a missing key with null, zero or a
 * fallback, and mutators then change nothing. Children are held by shared pointers, so one node
 * may sit in several trees and a change made to it shows in all of them.
 */
#include "platform/PlistNode.h"

#include "platform/PropertyListValue.h"

#include <QDateTime>

#include <cmath>
#include <limits>

PlistNode::Ptr PlistNode::dictionary() {
    return Ptr(new PlistNode(Type::Dictionary));
}

PlistNode::Ptr PlistNode::array() {
    return Ptr(new PlistNode(Type::Array));
}

PlistNode::Ptr PlistNode::scalar(const QVariant& value) {
    Ptr node(new PlistNode(Type::Scalar));
    node->scalar_ = value;
    return node;
}

PlistNode::Ptr PlistNode::fromVariant(const QVariant& value) {
    return fromVariant(value, 0);
}

PlistNode::Ptr PlistNode::fromVariant(const QVariant& value, int depth) {
    // The root is at depth 0, so a value may lie up to kMaxDepth levels below it. The check bounds
    // the recursion, and going past it fails the whole conversion.
    if (depth > PropertyList::kMaxDepth) return nullptr;
    switch (PropertyListValue::kindOf(value)) {
        case PropertyListValue::Kind::Unsupported:
            return nullptr;
        case PropertyListValue::Kind::Dictionary: {
            Ptr node = dictionary();
            const QVariantMap map = value.toMap();
            for (auto it = map.begin(); it != map.end(); ++it) {
                Ptr child = fromVariant(it.value(), depth + 1);
                // One refused value at any level makes the whole result null, so a caller never
                // gets a tree with entries silently left out.
                if (!child) return nullptr;
                node->entries_.emplace(it.key(), std::move(child));
            }
            return node;
        }
        case PropertyListValue::Kind::Array: {
            Ptr node = array();
            const QVariantList list = value.toList();
            node->items_.reserve(size_t(list.size()));
            for (const QVariant& v : list) {
                Ptr child = fromVariant(v, depth + 1);
                if (!child) return nullptr;
                node->items_.push_back(std::move(child));
            }
            return node;
        }
        default:
            return scalar(value);
    }
}

// On failure returns null and, when `error` is given, sets it; on success `error` is left as it
// was. With `containerRoot`, a list whose root is a single scalar is refused too.
PlistNode::Ptr PlistNode::read(const QByteArray& data, QString* error, bool containerRoot) {
    QString why;
    const QVariant value = PropertyList::read(data, &why);
    if (!value.isValid()) {
        if (error) *error = why.isEmpty() ? QStringLiteral("not a property list") : why;
        return nullptr;
    }
    Ptr node = fromVariant(value);
    if (!node) {
        if (error) *error = QStringLiteral("property list holds an unsupported value");
        return nullptr;
    }
    if (containerRoot && node->isScalar()) {
        if (error) *error = QStringLiteral("property list root is not a dictionary or array");
        return nullptr;
    }
    return node;
}

QVariant PlistNode::toVariant() const {
    switch (type_) {
        case Type::Scalar:
            return scalar_;
        case Type::Dictionary: {
            QVariantMap map;
            for (const auto& [key, child] : entries_) map.insert(key, child->toVariant());
            return map;
        }
        case Type::Array: {
            QVariantList list;
            list.reserve(qsizetype(items_.size()));
            for (const Ptr& child : items_) list.append(child->toVariant());
            return list;
        }
    }
    return {};
}

QByteArray PlistNode::write(PropertyList::Format format, QString* error) const {
    return PropertyList::write(toVariant(), format, error);
}

// The copy shares no node with this tree. A child that sits in two places here becomes two
// separate nodes in the copy.
PlistNode::Ptr PlistNode::deepCopy() const {
    Ptr node(new PlistNode(type_));
    node->scalar_ = scalar_;
    for (const auto& [key, child] : entries_) node->entries_.emplace(key, child->deepCopy());
    node->items_.reserve(items_.size());
    for (const Ptr& child : items_) node->items_.push_back(child->deepCopy());
    return node;
}

// Copies the containers but not the children: adding or removing a key in the copy leaves this
// node alone, while changing a child in place shows in both.
PlistNode::Ptr PlistNode::shallowCopy() const {
    Ptr node(new PlistNode(type_));
    node->scalar_ = scalar_;
    node->entries_ = entries_;
    node->items_ = items_;
    return node;
}

bool PlistNode::isString() const {
    return type_ == Type::Scalar && scalar_.typeId() == QMetaType::QString;
}

QString PlistNode::toString() const {
    if (type_ != Type::Scalar) return {};
    switch (scalar_.typeId()) {
        case QMetaType::QString:
            return scalar_.toString();
        case QMetaType::Double:
        case QMetaType::Float:
            // 17 significant digits are enough for any double to read back as the same value; 0.1
            // comes out as "0.10000000000000001".
            return QString::number(scalar_.toDouble(), 'g', 17);
        case QMetaType::Bool:
            return scalar_.toBool() ? QStringLiteral("1") : QStringLiteral("0");
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
            return scalar_.toString();
        default:
            return {};
    }
}

double PlistNode::toDouble(bool* ok) const {
    if (ok) *ok = false;
    if (type_ != Type::Scalar) return 0;
    bool good = false;
    double v = 0;
    switch (scalar_.typeId()) {
        case QMetaType::QString:
            // The whole trimmed text must be a number with a decimal point: " 2.5 " gives 2.5,
            // while "2.5 m" and "2,5" fail.
            v = scalar_.toString().trimmed().toDouble(&good);
            break;
        case QMetaType::Double:
        case QMetaType::Float:
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::ULongLong:
        case QMetaType::Bool:
            v = scalar_.toDouble(&good);
            break;
        default:
            break;
    }
    // NaN and infinity count as failures, so callers get a finite number or 0 with `ok` false.
    if (!good || !std::isfinite(v)) return 0;
    if (ok) *ok = true;
    return v;
}

qint64 PlistNode::toInteger(bool* ok) const {
    if (ok) *ok = false;
    if (type_ != Type::Scalar) return 0;
    switch (scalar_.typeId()) {
        case QMetaType::LongLong:
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::Bool:
            if (ok) *ok = true;
            return scalar_.toLongLong();
        default:
            break;
    }
    // Reals and decimal texts are cut toward zero, within the 64-bit range.
    bool good = false;
    const double v = toDouble(&good);
    if (!good) return 0;
    if (ok) *ok = true;
    // Just below 2^63, about 9.223e18. Converting a double outside the range of qint64 is
    // undefined, so values from the limit on are pinned to the end of the range: 1e19 gives the
    // maximum.
    constexpr double kLimit = 9.2e18;
    if (v >= kLimit) return std::numeric_limits<qint64>::max();
    if (v <= -kLimit) return std::numeric_limits<qint64>::min();
    return qint64(v);
}

PlistNode::Ptr PlistNode::value(const QString& key) const {
    if (type_ != Type::Dictionary) return nullptr;
    const auto it = entries_.find(key);
    return it == entries_.end() ? nullptr : it->second;
}

bool PlistNode::contains(const QString& key) const {
    return type_ == Type::Dictionary && entries_.count(key) != 0;
}

void PlistNode::setValue(const QString& key, const Ptr& node) {
    // Null nodes are turned away here, as in append() and insert(), because toVariant(),
    // deepCopy() and equals() dereference every child unchecked.
    if (type_ != Type::Dictionary || !node) return;
    // Stores the node itself and not a copy, replacing what the key held.
    entries_[key] = node;
}

void PlistNode::setValue(const QString& key, const QVariant& value) {
    // A value that fromVariant() refuses arrives as null and is ignored, so the key keeps its old
    // value.
    setValue(key, fromVariant(value));
}

bool PlistNode::remove(const QString& key) {
    return type_ == Type::Dictionary && entries_.erase(key) != 0;
}

QStringList PlistNode::keys() const {
    QStringList out;
    for (const auto& entry : entries_) out << entry.first;
    return out;
}

QString PlistNode::stringValue(const QString& key, const QString& fallback) const {
    const Ptr node = value(key);
    // The fallback stands in for a missing key or a container. A scalar that toString() has no
    // text for gives an empty string instead.
    return node && node->isScalar() ? node->toString() : fallback;
}

double PlistNode::doubleValue(const QString& key, double fallback) const {
    const Ptr node = value(key);
    bool ok = false;
    const double v = node ? node->toDouble(&ok) : 0;
    // Unlike stringValue(), this also falls back when the value is there but does not read as a
    // number.
    return ok ? v : fallback;
}

qint64 PlistNode::integerValue(const QString& key, qint64 fallback) const {
    const Ptr node = value(key);
    bool ok = false;
    const qint64 v = node ? node->toInteger(&ok) : 0;
    return ok ? v : fallback;
}

int PlistNode::count() const {
    // A scalar has no items and counts 0.
    return type_ == Type::Dictionary ? int(entries_.size()) : int(items_.size());
}

PlistNode::Ptr PlistNode::at(int index) const {
    if (type_ != Type::Array || index < 0 || size_t(index) >= items_.size()) return nullptr;
    return items_[size_t(index)];
}

void PlistNode::append(const Ptr& node) {
    if (type_ == Type::Array && node) items_.push_back(node);
}

void PlistNode::insert(int index, const Ptr& node) {
    if (type_ != Type::Array || !node) return;
    // Positions out of range are clamped: with three items, -1 inserts at the front and 10 at the
    // end. at() and removeAt() refuse such an index instead.
    const size_t at = index < 0 ? 0 : std::min(size_t(index), items_.size());
    items_.insert(items_.begin() + std::ptrdiff_t(at), node);
}

bool PlistNode::removeAt(int index) {
    if (type_ != Type::Array || index < 0 || size_t(index) >= items_.size()) return false;
    items_.erase(items_.begin() + index);
    return true;
}

// Looks for the node by address, not by content, and gives the first position if it is in the
// array more than once.
int PlistNode::indexOf(const PlistNode* node) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == node) return int(i);
    return -1;
}

bool PlistNode::equals(const PlistNode& other) const {
    // Snapshots share their unchanged values with the document they came from.
    if (this == &other) return true;
    if (type_ != other.type_) return false;
    switch (type_) {
        case Type::Scalar:
            // QVariant's == converts between number types, so without the type check an integer 1
            // would equal a real 1.0.
            return scalar_.typeId() == other.scalar_.typeId() && scalar_ == other.scalar_;
        case Type::Dictionary:
            if (entries_.size() != other.entries_.size()) return false;
            // Walks both dictionaries in step, which relies on equal key sets being iterated in
            // the same order. The size check above keeps `b` from running past its end.
            for (auto a = entries_.begin(), b = other.entries_.begin(); a != entries_.end();
                 ++a, ++b)
                if (a->first != b->first || !a->second->equals(*b->second)) return false;
            return true;
        case Type::Array:
            if (items_.size() != other.items_.size()) return false;
            for (size_t i = 0; i < items_.size(); ++i)
                if (!items_[i]->equals(*other.items_[i])) return false;
            return true;
    }
    return false;
}
