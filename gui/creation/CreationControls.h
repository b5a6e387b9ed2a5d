// The creation wizard's page and control numbers, as the pages, the handler and the tests
// find them.
#pragma once

namespace PelkCreation {

enum CreationPage : int { PageLocation = 0, PageSecurity = 1, PageOptions = 2, PageFileSystem = 3 };

enum CreationControl : int {
    // Location
    IdFileContainer = 1100,
    IdHiddenSubcontainer = 1101,
    IdRamContainer = 1102,
    IdContainerTypeGroup = 1103,
    IdPathLabel = 1104,
    IdPath = 1105,
    IdBrowsePath = 1106,
    IdSizeLabel = 1107,
    IdSize = 1108,
    // Security
    IdAlgorithmLabel = 1120,
    IdAlgorithm = 1121,
    IdPasswordLabel = 1122,
    IdPassword = 1123,
    IdConfirmationLabel = 1124,
    IdConfirmation = 1125,
    IdKeyGroup = 1126,
    IdKeyState = 1127,
    IdGenerateKey = 1128,
    IdKeyWarning = 1129,
    IdKeyfileLabel = 1130,
    IdKeyfile = 1131,
    IdBrowseKeyfile = 1132,
    IdNoEncryptionWarning = 1133,
    // Options
    IdLetterLabel = 1140,
    IdLetter = 1141,
    IdFill = 1142,
    IdMountAfterCreation = 1143,
    IdMountAtStartup = 1144,
    IdAddToFavorites = 1145,
    // File system
    IdFileSystemLabel = 1160,
    IdFileSystem = 1161,
    IdVolumeLabelLabel = 1162,
    IdVolumeLabel = 1163,
    // Every page
    IdBanner = 1190,
};

} // namespace PelkCreation
