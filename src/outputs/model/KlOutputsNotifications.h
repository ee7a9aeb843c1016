#pragma once

#include <QString>

// Notifications the outputs and mixes subsystem posts. No object unless
// stated.
// After every update pass of the mix table.
inline const QString kKeloScreenCheckConfigurationsNotification =
    QStringLiteral("KeloScreenCheckConfigurationsNotification");
// A merge from the server changed only the genlock lock setting.
inline const QString kKeloGenlockRuntimeConfigChangedNotification =
    QStringLiteral("kKeloGenlockRuntimeConfigChangedNotification");
// User info {"mixes", "_direct_summary", "archive"}.
inline const QString kKeloSaveMixes = QStringLiteral("KeloSaveMixes");
// Observed by the Outputs tab monitor, for components that report DeckLink
// output changes or a missing screen configuration.
inline const QString kKeloDeckLinkOutputNotification = QStringLiteral("kKeloDeckLinkOutputNotification");
inline const QString kKeloNoScreensConfigured = QStringLiteral("kKeloNoScreensConfigured");
// A mix's name or mastering changed in the editor.
inline const QString kKeloScreenUpdateNameNotification = QStringLiteral("KeloScreenUpdateNameNotification");
inline const QString kKeloScreenUpdateHideInFullscreenNotification =
    QStringLiteral("kKeloScreenUpdateHideInFullscreenNotification");
inline const QString kKeloScreenUpdateForceUpdateInFullscreenNotification =
    QStringLiteral("kKeloScreenUpdateForceUpdateInFullscreenNotification");
