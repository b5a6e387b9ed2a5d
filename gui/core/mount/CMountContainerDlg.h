// "Mount container..." (dialog 141): password and keyfile, letter, read-only, explore after
// mounting, and a network share of the new disk. Its OK mounts; the logic lives in
// model/MountRequest.
#pragma once

#include "drivecontrol/IPelkDriveControl.h"

#include <QDialog>

#include <functional>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

namespace QuorlinGui {

enum MountDlgControl : int {
    MountDlgResource = 141,
    IdcMountOk = 1,
    IdcMountCancel = 2,
    IdcBrowseKeyfile = 1001,
    IdcLetters = 1006,
    IdcPassword = 1009,
    IdcShareDescription = 1011,
    IdcReadOnly = 1017,
    IdcExplore = 1018,
    IdcPicture = 1029,
    IdcPath = 1034,
    IdcKeyfile = 1035,
    IdcKeyfileLabel = 1037,
    IdcTabs = 1046,
    IdcPasswordLabel = 1084,
    IdcShare = 1086,
    IdcShareReadOnly = 1087,
    IdcShareNameLabel = 1088,
    IdcShareDescriptionLabel = 1089,
    IdcShareName = 1090,
};

class CMountContainerDlg final : public QDialog {
    Q_OBJECT
public:
    CMountContainerDlg(PelkDrive::IPelkDriveControl& control, QWidget* parent = nullptr);
    ~CMountContainerDlg() override;

    // Set before showing.
    void setContainerPath(const QString& path) { m_path = path; }
    void setReadOnlyPreset(bool on) { m_readOnlyPreset = on; }
    void setExplore(bool on) { m_explore = on; }
    void setAllowKeyfiles(bool on) { m_allowKeyfiles = on; }

    // Fills the controls and runs modally (or hands the dialog to the test responder).
    int doModal();
    // The start without running: what doModal does first (screenshots, tests).
    void initDialog();

    bool explore() const { return m_explore; }
    bool mounted() const { return m_mounted; }
    char mountedLetter() const { return m_letter; }
    void selectTab(int index);
    int currentTab() const;

protected:
    void done(int result) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildControls();
    void onShareToggled(bool on);
    void onBrowse();
    void onOk();
    void fillLetters();

    PelkDrive::IPelkDriveControl& m_control;
    QString m_path;
    bool m_readOnlyPreset = false;
    bool m_explore = false;
    bool m_allowKeyfiles = false;
    bool m_mounted = false;
    char m_letter = 0;
    std::vector<char> m_freeLetters;

    QLabel* m_pathLabel = nullptr;
    QComboBox* m_letters = nullptr;
    QCheckBox* m_readOnly = nullptr;
    QCheckBox* m_exploreBox = nullptr;
    QTabWidget* m_tabs = nullptr;
    std::vector<QWidget*> m_keyfileControls;
    std::vector<QWidget*> m_shareFields;
    QLineEdit* m_password = nullptr;
    QLineEdit* m_keyfile = nullptr;
    QCheckBox* m_share = nullptr;
    QCheckBox* m_shareReadOnly = nullptr;
    QLineEdit* m_shareName = nullptr;
    QLineEdit* m_description = nullptr;
};

// Tests stand in for the user: the responder gets the started dialog (controls filled) in
// place of the modal run and may click its buttons; doModal returns the dialog's result.
using tMountDialogResponder = std::function<void(CMountContainerDlg& dialog)>;
tMountDialogResponder setMountDialogResponder(tMountDialogResponder responder);

// Where the letter list learns which letters are taken (GetLogicalDrives). The driver has 8
// volumes, so only a stand-in can take all 26 letters; empty restores the real source.
using tLogicalDrivesSource = std::function<uint32_t()>;
tLogicalDrivesSource setLogicalDrivesSource(tLogicalDrivesSource source);

} // namespace QuorlinGui
