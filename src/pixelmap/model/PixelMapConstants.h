#pragma once

#include <QString>
#include <QStringList>

#include <array>

// User-default keys, document keys and protocol names of the Pixel Map tab.

// User defaults.
inline const QString kPixelMapCompress = QStringLiteral("kPixelMapCompress");
inline const QString kPixMapPatchFileKey = QStringLiteral("pix_map_patch_file");
inline const QString kFailsafePixMapPatchFileKey = QStringLiteral("failsafe_pix_map_patch_file");
inline const QString kSessionKeloKey = QStringLiteral("sessionKelo");
// The testing tab view's item chosen last (0 placement, 1 testing).
inline const QString kTestingTabViewKey = QStringLiteral("toTestingTabView");
inline const QString kBetaFeatureArtSyncEnabled = QStringLiteral("sBetaFeatureArtSyncEnabled");

// The version every save writes, and the newest one this program reads.
inline constexpr int kPmapVersionWritten = 3900;
inline constexpr int kPmapVersionNewestReadable = 3950;
// A bound far above any real show, so that a hostile file is refused with a
// reason instead of freezing the editor: a fixture's texts (its name above
// all) and a profile's name.
inline constexpr int kPmMaxTextLength = 1024;
// A position farther than this from a context's corner is a slip, not a
// show: it is refused where it is typed or imported.
inline constexpr double kPmMaxPosition = 1000000;
// Merge types 0 "No Merge" to 9 "Profile Non-Pixels Force".
inline constexpr int kPmMergeTypeCount = 10;

// Output protocols, numbered as everywhere in the editor.
inline constexpr int kPmProtocolArtNet = 0;
inline constexpr int kPmProtocolSACN = 1;
inline constexpr int kPmProtocolKinetPortOut = 2;
inline constexpr int kPmProtocolKinetDmxOut = 3;
inline constexpr int kPmProtocolCount = 4;

inline const QString kPmArtNet = QStringLiteral("Art-Net");
inline const QString kPmSACN = QStringLiteral("sACN");
inline const QString kPmKinetPortOut = QStringLiteral("KiNET_PORTOUT");
inline const QString kPmKinetDmxOut = QStringLiteral("KiNET_DMXOUT");

// A profile's pixel dictionaries and the key each is addressed by.
inline const QString kPmPixels = QStringLiteral("pixels");
inline const QString kPmPixAddr = QStringLiteral("pix_addr");

// The universe key that every protocol accepts and that stands for none.
inline const QString kPmNoUniverse = QStringLiteral("<none>");

// The protocol's name; "Art-Net" for a number outside 0..3.
inline QString stringForProtocol(int protocol) {
    switch (protocol) {
    case kPmProtocolSACN: return kPmSACN;
    case kPmProtocolKinetPortOut: return kPmKinetPortOut;
    case kPmProtocolKinetDmxOut: return kPmKinetDmxOut;
    default: return kPmArtNet;
    }
}

// The protocol's number, the name matched without regard to case; any name
// that is not one of the four maps to 0 (Art-Net).
inline int protocolForString(const QString& name) {
    if (name.compare(kPmSACN, Qt::CaseInsensitive) == 0) return kPmProtocolSACN;
    if (name.compare(kPmKinetPortOut, Qt::CaseInsensitive) == 0) return kPmProtocolKinetPortOut;
    if (name.compare(kPmKinetDmxOut, Qt::CaseInsensitive) == 0) return kPmProtocolKinetDmxOut;
    return kPmProtocolArtNet;
}

// Whether the name is one of the four protocol names.
inline bool isProtocolName(const QString& name) {
    return name == kPmArtNet || name == kPmSACN || name == kPmKinetPortOut ||
           name == kPmKinetDmxOut;
}

// The protocol number, 0 for anything outside 0..3.
inline int clampProtocol(int protocol) {
    return protocol >= 0 && protocol < kPmProtocolCount ? protocol : 0;
}
