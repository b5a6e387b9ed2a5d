// The manual key generation dialog: the user moves the mouse over the key field and clicks
// once per key byte; OK becomes available after the last byte.
#pragma once

#include "KeyCollector.h"

#include <QDialog>
#include <QImage>
#include <QWidget>

class QLabel;
class QProgressBar;
class QPushButton;

namespace PelkWizard {

inline constexpr int kIdKeyField = 1010;
inline constexpr int kIdLastByte = 1011;
inline constexpr int kIdKeyProgress = 1012;
inline constexpr int kIdKeyHint = 1013;
inline constexpr int kIdClicksLeft = 1014;

// The rectangle that collects the bytes and shows a dot for each.
class CStaticKey final : public QWidget {
    Q_OBJECT
public:
    explicit CStaticKey(QWidget* parent = nullptr);

    const tKeyCollector& collector() const { return m_collector; }

signals:
    void byteFinished();

protected:
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    tKeyCollector m_collector;
    QImage m_dots; // the dots drawn so far, over the field's colour
};

class CGenerateKeyDlg final : public QDialog {
    Q_OBJECT
public:
    explicit CGenerateKeyDlg(QWidget* parent = nullptr);
    ~CGenerateKeyDlg() override;

    // The 56-byte key after OK.
    const tManualKey& key() const { return m_key; }

private:
    void onByteFinished();
    void showClicksLeft(int left);

    CStaticKey* m_field;
    QLabel* m_lastByte;
    QLabel* m_clicksLeft;
    QProgressBar* m_progress;
    QPushButton* m_ok;
    tManualKey m_key{};
};

} // namespace PelkWizard
