// A disk's properties where no file manager shows its own: folder, file system, size, used and
// free space, container file, cipher and access.
#pragma once

#include "model/DiskFacts.h"

#include <QDialog>

#include <utility>
#include <vector>

namespace QuorlinGui {

class CDiskPropertiesDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CDiskPropertiesDlg(const QuorlinCore::tDiskFacts& facts, QWidget* parent = nullptr);

    // The rows as shown: (translated name, value).
    const std::vector<std::pair<QString, QString>>& rows() const { return m_rows; }

private:
    std::vector<std::pair<QString, QString>> m_rows;
};

} // namespace QuorlinGui
