// Control numbers of the properties dialog and the header wizard's pages, as tests and the
// language walk find them.
#pragma once

namespace QuorlinProperties {

// CContainerPropertiesDlg
inline constexpr int kIdContainerLine = 1101;
inline constexpr int kIdLetterLabel = 1102;
inline constexpr int kIdLetterCombo = 1103;
inline constexpr int kIdSecurityGroup = 1104;
inline constexpr int kIdChangePassword = 1105;
inline constexpr int kIdAlgorithmLabel = 1106;
inline constexpr int kIdAlgorithmCombo = 1107;
inline constexpr int kIdNoEncryptionWarning = 1108;
inline constexpr int kIdOk = 1;
inline constexpr int kIdCancel = 2;

// Pages of the header backup and restore wizard
inline constexpr int kIdContainerPathLabel = 1201;
inline constexpr int kIdContainerPath = 1202;
inline constexpr int kIdContainerBrowse = 1203;
inline constexpr int kIdHeaderPathLabel = 1204;
inline constexpr int kIdHeaderPath = 1205;
inline constexpr int kIdHeaderBrowse = 1206;

} // namespace QuorlinProperties
