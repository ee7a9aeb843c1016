#pragma once

#include <QString>
#include <QVariant>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <memory>
#include <vector>

class PmFixture;

// The fixture mode of the profile editor without its window: the selected
// fixtures (`origFixtures`) edited together through working copies
// (`editedFixtures`, index-aligned), their attributes, profile reference and
// overrides of profile values and of single profile pixels. The profile
// itself is never changed here. Main thread only, as the fixtures.
class PmFixtureOverrides {
public:
    // How a setting is bound: 0 fixture attribute, 1 profile reference,
    // 2 rotation, 3 overridable profile value, 4 profile value shown only.
    enum ControlType : int32_t { kAttribute = 0, kReference = 1, kRotation = 2, kOverridable = 3, kShownOnly = 4 };

    PmFixtureOverrides(std::vector<PmFixture*> origFixtures, QVariantList profiles, int32_t maxGroups);
    ~PmFixtureOverrides();

    const std::vector<PmFixture*>& origFixtures() const { return orig_; }
    const std::vector<std::unique_ptr<PmFixture>>& editedFixtures() const { return edited_; }
    std::vector<PmFixture*> editedFixturePointers() const;
    const QVariantList& profiles() const { return profiles_; }

    // Starts again from fresh copies of the unedited fixtures.
    void revertFixturesToOriginal();
    // Recomputes the common profile, the counts and the change flag.
    void updateFixtureMode();

    // The profile all edited fixtures share, empty when several (or a
    // missing one) are referenced.
    const QVariantMap& fixturesModeProfile() const { return fixturesModeProfile_; }
    bool fixturesModeMultipleProfiles() const { return multipleProfiles_; }
    int32_t differingFixtures() const { return differing_; }
    int32_t overrideCount() const { return overrides_; }
    int32_t pixelOverrideCount() const { return pixelOverrides_; }
    bool changesMade() const { return differing_ > 0; }
    // The protocol of the fixtures (the last one's).
    QString protocol() const;

    // Attribute edits, applied to every edited fixture.
    void setName(const QString& text);
    void setGroup(int32_t group);
    void setUniverse(const QString& text);
    void setAddress(int32_t address);
    void setMergeType(int32_t type);
    void setMergeUniv(int32_t universe);
    void setMergeAddr(int32_t address);
    // Clamped to -360..360; answers the value set.
    double setRotation(double degrees);

    // A new profile reference. Fixtures on another profile keep only those
    // pixel overrides whose pix_addr exists in the new profile.
    struct ReferenceChange {
        bool found = false;
        int32_t fixturesChanged = 0;
        int32_t overridesKept = 0;
        int32_t overridesBefore = 0;
        bool anyDropped() const { return overridesKept < overridesBefore; }
        QString message() const;  // the "Profile Change" alert's text
    };
    // With `apply` false only the counts are made, so that the operator can
    // be asked before overrides are dropped.
    ReferenceChange setReference(const QString& profileName, bool apply = true);

    // Without force, a value equal to a fixture's profile value clears that
    // fixture's override instead. A null value clears the key on all.
    void overrideFixtureValue(const QVariant& value, const QString& key, bool force);
    void clearFixtureValueForKey(const QString& key);
    void clearProfileOverrides();
    // The revert button of one setting: the unedited fixtures' value back.
    void revertSetting(const QString& key, int32_t type);

    // What a control shows for a key: the first value found, and whether the
    // fixtures disagree, lack it, override it or changed it.
    struct Shown {
        QVariant value;
        bool found = false;
        bool mixed = false;
        bool missing = false;
        bool overridden = false;
        bool changed = false;
    };
    Shown gather(const QString& key, int32_t type) const;

    // Per-pixel park overrides (the pixel table in "overrides" mode).
    struct Park {
        QString text;
        bool overridden = false;  // shown in the override colour
        bool italic = false;      // mixed or missing among the fixtures
    };
    Park parkFor(int32_t address, const QString& profileParkText) const;
    void setPark(int32_t address, const QString& parkText);
    bool pixelOverrideChanged(int32_t address) const;
    void revertPixelOverride(int32_t address);

    // The profile of one fixture, empty when missing.
    QVariantMap profileOf(const PmFixture& fixture) const;

private:
    static QVariantList pixelOverrides(const PmFixture& fixture);
    static void setPixelOverrides(PmFixture& fixture, const QVariantList& pixels);

    std::vector<PmFixture*> orig_;
    std::vector<std::unique_ptr<PmFixture>> edited_;
    QVariantList profiles_;
    int32_t maxGroups_;
    QVariantMap fixturesModeProfile_;
    bool multipleProfiles_ = false;
    int32_t differing_ = 0;
    int32_t overrides_ = 0;
    int32_t pixelOverrides_ = 0;
};
