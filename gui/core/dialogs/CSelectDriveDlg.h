// The drive chooser: the system's drives of one type in a list; OK returns the chosen one.
#pragma once

#include "model/DriveRecords.h"

#include <QDialog>

#include <functional>
#include <vector>

class QTreeWidget;

namespace QuorlinGui {

class CSelectDriveDlg final : public QDialog {
    Q_OBJECT
public:
    enum class DriveType { Fixed, Removable };
    enum ControlIdNumber : int {
        ControlList = 1005,
        ControlRefresh = 1006,
    };

    // Where the records come from; tests and screenshots give their own.
    using tDriveSource = std::function<std::vector<QuorlinCore::tDriveRecord>(DriveType)>;

    explicit CSelectDriveDlg(QWidget* parent = nullptr, const QString& caption = "Disks",
                             DriveType type = DriveType::Fixed, tDriveSource source = {});

    const QuorlinCore::tDriveRecord& selectedDrive() const { return m_selected; }
    QTreeWidget* list() const { return m_list; }

    // The drives of a type on this system: letters for fixed disks, mounted removable media.
    static std::vector<QuorlinCore::tDriveRecord> systemDrives(DriveType type);

public slots:
    void fill();
    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fitColumns();

    DriveType m_type;
    tDriveSource m_source;
    QTreeWidget* m_list;
    std::vector<QuorlinCore::tDriveRecord> m_records;
    QuorlinCore::tDriveRecord m_selected;
};

} // namespace QuorlinGui
