// The disk panel: the selected disk's space as a pie, its cipher, file system, access and the
// folder of its files.
#pragma once

#include "drivecontrol/IDriveInfo.h"
#include "model/DiskFacts.h"

#include <QWidget>

namespace QuorlinGui {

class CStaticContainerInfo final : public QWidget {
    Q_OBJECT
public:
    explicit CStaticContainerInfo(QWidget* parent = nullptr);

    // A disk (after its refresh), or null to empty the panel. Repaints either way.
    void fillDiskPanel(PelkDrive::IDriveInfo* drive);
    // The same from facts already read (tests and screenshots of a given disk).
    void fillDiskPanel(const QuorlinCore::tDiskFacts& facts);
    const QuorlinCore::tDiskFacts& facts() const { return m_facts; }

    // The texts the panel draws, in order (title, space block, disk block, then the folder block
    // when the disk has a folder); empty when invalid.
    QStringList texts() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QuorlinCore::tDiskFacts m_facts;
};

} // namespace QuorlinGui
