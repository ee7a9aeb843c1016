#pragma once

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <cstdint>
#include <vector>

class PixelMapModel;
class PmFixture;

// The editor's profile commands without windows: new and edited profiles
// (with the fixtures that reference them), edited fixtures handed back by
// the profile editor, the entries of the profile pop-ups and the merge
// types. Each command is one undo step of the model. Main thread only.
class PixelMapProfiles {
public:
    // Appends a new profile; undo step "Edit Profile/Fixture". False when
    // the undo snapshot was refused.
    static bool addProfile(PixelMapModel& model, const QVariantMap& profile);

    // Replaces the profile named `origProfileName` by `profile`; fixtures
    // on it follow (a new name renames their references and, where the old
    // name appears in their names, the names). `alertText` gets the
    // "Fixtures Updated" text when fixtures were touched. Undo step
    // "Edit Profile".
    struct UpdateResult {
        bool done = false;
        int32_t fixtures = 0;
        QString alertText;
    };
    static UpdateResult updateProfile(PixelMapModel& model, const QVariantMap& profile,
                                      const QString& origProfileName);
    // A fixture name after its profile was renamed from `oldName`.
    static QString renamedFixtureName(const QString& name, const QString& oldName, const QString& newName);

    // The profile editor's fixture copies written back; undo step
    // "Edit %d Fixture(s)". Answers the number of fixtures changed.
    static int32_t saveFixtures(PixelMapModel& model, const std::vector<PmFixture*>& edited,
                                const std::vector<PmFixture*>& orig);

    // Names as a pop-up lists them: custom profiles, a separator (a null
    // text) when there are custom ones, then the stock profiles unless
    // `customOnly`.
    static QStringList popUpNames(const QVariantList& profiles, bool customOnly = false);
    // "A" -> "A Copy" -> "A Copy Copy" ... until no profile has the name.
    static QString copyName(const QString& name, const QVariantList& profiles);

    // Upgrades a profile of an old property list: the grid grows to cover
    // its pixels and is flipped vertically (old files counted y upwards).
    static void flipOldProfile(QVariantMap& profile);

    // Merge types: tag and title, in menu order; tag -1 is the disabled
    // "One To Many:" header that follows a separator.
    struct MergeType {
        int32_t tag;
        const char* title;
    };
    static const std::vector<MergeType>& mergeTypes();
    static QString mergeTypeTitle(int32_t tag);
    static const char* kOneToManyToolTip;
};
