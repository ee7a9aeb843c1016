#include "pixelmap/model/PmFixtureSort.h"

#include "pixelmap/model/PmFixture.h"

#include <algorithm>

namespace {

template <typename T>
int compare(T a, T b) {
    return a < b ? -1 : (b < a ? 1 : 0);
}

}  // namespace

int SortByUniverse(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mUniverse(), b->mUniverse())) return c;
    if (int c = compare(a->mPort(), b->mPort())) return c;
    return compare(a->mAddress(), b->mAddress());
}

int SortByMergeUniverse(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mMergeUniv(), b->mMergeUniv())) return c;
    return compare(a->mMergeAddr(), b->mMergeAddr());
}

int SortByTrackingUniverse(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mTrackingUniv(), b->mTrackingUniv())) return c;
    return compare(a->mTrackingAddr(), b->mTrackingAddr());
}

int SortByAddress(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    return compare(a->mAddress(), b->mAddress());
}

namespace {

QByteArray nameKey(const PmFixture* f) {
    if (!f->mFixName().isEmpty()) return f->mFixName().toUtf8();
    if (!f->mReference().isEmpty()) return f->mReference().toUtf8();
    return QByteArray("*");
}

}  // namespace

int SortByName(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    // Byte-wise, as the names are stored.
    const int c = nameKey(a).compare(nameKey(b));
    if (c != 0) return c < 0 ? -1 : 1;
    return SortByUniverse(a, b);
}

int SortByContext(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mContext_unique_id(), b->mContext_unique_id())) return c;
    return SortByUniverse(a, b);
}

int SortByX(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mContext_unique_id(), b->mContext_unique_id())) return c;
    if (int c = compare(a->mPosition().x(), b->mPosition().x())) return c;
    if (int c = compare(a->mPosition().y(), b->mPosition().y())) return c;
    return SortByUniverse(a, b);
}

int SortByY(const PmFixture* a, const PmFixture* b) {
    if (!a || !b) return 0;
    if (int c = compare(a->mContext_unique_id(), b->mContext_unique_id())) return c;
    if (int c = compare(a->mPosition().y(), b->mPosition().y())) return c;
    if (int c = compare(a->mPosition().x(), b->mPosition().x())) return c;
    return SortByUniverse(a, b);
}

PmFixtureOrder pmOrderForSortColumn(int32_t sortByColumn) {
    switch (sortByColumn) {
    case 0: return SortByUniverse;
    case 1: return SortByContext;
    case 3: return SortByX;
    case 4: return SortByY;
    default: return SortByName;
    }
}

namespace {

// The name text of a fixture as SortByName reads it (shared, not copied).
QString nameText(const PmFixture* f) {
    QString name = f->mFixName();
    if (!name.isEmpty()) return name;
    name = f->mReference();
    return name.isEmpty() ? QStringLiteral("*") : name;
}

bool isSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDFFF; }

// Byte-wise order of the UTF-8 forms, without making them: away from
// surrogates UTF-16 units order as code points, and code points as their
// UTF-8 bytes. Around a surrogate (a pair, or a lone one that UTF-8 writes
// as a replacement) the UTF-8 forms are compared.
int compareAsUtf8(const QString& a, const QString& b) {
    const qsizetype n = std::min(a.size(), b.size());
    const char16_t* x = reinterpret_cast<const char16_t*>(a.constData());
    const char16_t* y = reinterpret_cast<const char16_t*>(b.constData());
    // Fixtures of one profile often share one name text.
    if (x == y && a.size() == b.size()) return 0;
    qsizetype i = 0;
    while (i < n && x[i] == y[i]) ++i;
    const bool nearSurrogate = (i > 0 && isSurrogate(x[i - 1])) || (i < a.size() && isSurrogate(x[i])) ||
                               (i < b.size() && isSurrogate(y[i]));
    if (nearSurrogate) {
        const int c = a.toUtf8().compare(b.toUtf8());
        return c < 0 ? -1 : (c > 0 ? 1 : 0);
    }
    if (i < n) return x[i] < y[i] ? -1 : 1;
    return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

// A fixture with its patch fields, compared by name through its list
// position; the position last, so that an unstable sort keeps equal
// fixtures in order.
struct Keyed {
    PmFixture* fixture;
    int32_t universe, port, address;
    uint32_t position;
};

// The names of the fixtures being sorted, by list position (main thread;
// kept apart so that the records stay plain values).
std::vector<QString>& sortNames() {
    static std::vector<QString> names;
    return names;
}

bool keyedLess(const std::vector<QString>& names, const Keyed& a, const Keyed& b) {
    if (int c = compareAsUtf8(names[a.position], names[b.position])) return c < 0;
    if (a.universe != b.universe) return a.universe < b.universe;
    if (a.port != b.port) return a.port < b.port;
    if (a.address != b.address) return a.address < b.address;
    return a.position < b.position;
}

}  // namespace

void pmSortFixtures(std::vector<PmFixture*>& list, PmFixtureOrder order) {
    const bool anyNull = std::find(list.begin(), list.end(), nullptr) != list.end();
    if (order != SortByName || anyNull || list.size() > UINT32_MAX) {
        const auto less = [order](const PmFixture* a, const PmFixture* b) { return order(a, b) < 0; };
        // A list already in order (after most edits and merges) is left as
        // it is, which is what the stable sort would give, without the sort's
        // buffer.
        bool sorted = true;
        for (size_t i = 1; sorted && i < list.size(); ++i) {
            pmPrefetchAhead(list, i, &PmFixture::prefetchFront);
            sorted = !less(list[i], list[i - 1]);
        }
        if (!sorted) std::stable_sort(list.begin(), list.end(), less);
        return;
    }
    // The names are compared in place, not encoded at every comparison; the
    // records' memory is kept from one refresh to the next (main thread).
    static std::vector<Keyed> keyed;
    keyed.clear();
    keyed.reserve(list.size());
    std::vector<QString>& names = sortNames();
    uint32_t position = 0;
    for (PmFixture* f : list) {
        keyed.push_back({f, f->mUniverse(), f->mPort(), f->mAddress(), position++});
        names.push_back(nameText(f));
    }
    std::sort(keyed.begin(), keyed.end(),
              [&names](const Keyed& a, const Keyed& b) { return keyedLess(names, a, b); });
    for (size_t i = 0; i < list.size(); ++i) list[i] = keyed[i].fixture;
    // The names' references go now, not at the next refresh.
    names.clear();
}
