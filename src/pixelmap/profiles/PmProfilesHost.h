#pragma once

#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <vector>

class PixelMapModel;
class PmFixture;

// What the fixture-profile editor asks of the editor that opened it: the
// document it reads, and the results it hands back (new and changed profiles,
// edited fixtures, the re-addressing of the edited fixtures). The profile
// editor sits below the editor, so it reaches the controller only through
// this interface (the tab's controller implements it). Main thread only.
class PmProfilesHost {
public:
    virtual ~PmProfilesHost() = default;

    virtual PixelMapModel& model() = 0;
    // The most groups a fixture may belong to in the document.
    virtual int32_t maxGroups() const = 0;
    virtual void addProfile(const QVariantMap& profile) = 0;
    virtual void updateProfile(const QVariantMap& profile, const QString& origProfileName) = 0;
    // The edited copies of the fixtures and their originals, in one order.
    virtual void saveFixtures(const std::vector<PmFixture*>& edited, const std::vector<PmFixture*>& orig) = 0;
    // The profile pop-up, left on one of its command items (new, edit...),
    // goes back to the profile chosen before.
    virtual void resetProfilePopupIfNeeded() = 0;
    // The re-addressing dialog for the viewed fixtures (option 1: merge
    // addresses).
    virtual void runPmArtnetRenumberDialog(int option) = 0;
};
