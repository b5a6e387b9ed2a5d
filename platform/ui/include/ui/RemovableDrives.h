// Removable drives: mounted file systems whose block device (or its parent disk) has the sysfs
// "removable" flag set. A watcher on /proc/self/mountinfo reports each one newly mounted.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <string>
#include <vector>

class QSocketNotifier;

namespace Desktop {

struct tMountEntry {
    unsigned major = 0;
    unsigned minor = 0;
    std::string mountPoint; // octal escapes of mountinfo decoded
    std::string fileSystem;
    std::string source;
};

// Parses the text of a mountinfo file; malformed lines are skipped.
std::vector<tMountEntry> parseMountInfo(const std::string& text);

// Whether block device major:minor is removable, read under sysRoot (normally "/sys"): the
// device's own "removable" flag, or its disk's for a partition.
bool isRemovableBlockDevice(unsigned major, unsigned minor, const std::string& sysRoot = "/sys");

// Mount points of the removable drives mounted now.
QStringList removableMountPoints(const std::string& mountInfoPath = "/proc/self/mountinfo",
                                 const std::string& sysRoot = "/sys");

class RemovableDriveWatcher final : public QObject {
    Q_OBJECT
public:
    explicit RemovableDriveWatcher(QObject* parent = nullptr,
                                   std::string mountInfoPath = "/proc/self/mountinfo",
                                   std::string sysRoot = "/sys");
    ~RemovableDriveWatcher() override;

    // Reads the mount table again and reports the removable drives that appeared since the
    // last look (the notifier calls it; tests may too).
    void rescan();

signals:
    void driveArrived(const QString& mountPoint);

private:
    std::string m_mountInfoPath;
    std::string m_sysRoot;
    QStringList m_known;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace Desktop
