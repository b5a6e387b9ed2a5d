/*
 * Lets the user build a key by hand: the field widget passes every mouse move and each left or
 * right click to its tKeyCollector, draws a dot in the collector's colour for each click it takes
 * on an image kept across repaints, and emits byteFinished. The dialog answers that signal by
 * showing the last byte in hex and advancing the progress bar and the clicks-left text. Once the
 * collector is complete, the dialog copies the key out and enables OK only if that copy succeeds.
 * The dialog clears its key copy with explicit_bzero when it is destroyed.
 */
#include "CGenerateKeyDlg.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "ui/ControlId.h"
#include "ui/DialogUnits.h"

#include <QDialogButtonBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <string.h>

namespace PelkWizard {

namespace {

const QColor kFieldColour(176, 176, 255);
constexpr int kDotSize = 4;

// Not `tr`: inside a widget's own functions that name is QObject::tr, past the language file.
QString trText(const char* english) {
    return QString::fromStdString(PelkUtilities::translate(english));
}

} // namespace

CStaticKey::CStaticKey(QWidget* parent) : QWidget(parent) {
    setMouseTracking(true);
    setCursor(Qt::CrossCursor);
    Desktop::setControlId(this, kIdKeyField);
}

// Makes a transparent image of the new size and copies the old dots to its top-left corner, so the
// dots survive a resize; a shrink crops the dots beyond the new edge. m_dots stays null until the
// first resize, which mousePressEvent checks.
void CStaticKey::resizeEvent(QResizeEvent* event) {
    QImage grown(size(), QImage::Format_ARGB32_Premultiplied);
    grown.fill(Qt::transparent);
    if (!m_dots.isNull()) {
        QPainter painter(&grown);
        painter.drawImage(0, 0, m_dots);
    }
    m_dots = grown;
    QWidget::resizeEvent(event);
}

// With mouse tracking on, every move reaches the collector whether or not a button is held.
void CStaticKey::mouseMoveEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    m_collector.mouseMove(at.x(), at.y());
    QWidget::mouseMoveEvent(event);
}

// Buttons other than left and right go to QWidget. A click the collector does not take draws
// nothing and emits nothing.
void CStaticKey::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton && event->button() != Qt::RightButton)
        return QWidget::mousePressEvent(event);
    const QPoint at = event->position().toPoint();
    tDotColour colour;
    if (!m_collector.click(at.x(), at.y(), colour))
        return;
    if (!m_dots.isNull()) {
        // The dot goes into the stored image, not onto the screen, so every later paint keeps it.
        QPainter painter(&m_dots);
        painter.fillRect(at.x(), at.y(), kDotSize, kDotSize,
                         QColor(colour.red, colour.green, colour.blue));
    }
    update();
    emit byteFinished();
}

// Paints the field colour and the dots. Once every byte is collected, it also draws a framed
// message centred over them, in a frame 10 pixels wider on each side and 20 taller than the text.
void CStaticKey::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), kFieldColour);
    painter.drawImage(0, 0, m_dots);
    if (!m_collector.complete())
        return;
    QFont font = this->font();
    font.setPixelSize(18);
    painter.setFont(font);
    const QString text = trText("Key was successfuly generated. Press OK button");
    QRect textRect = QFontMetrics(font).boundingRect(text);
    QRect frame = textRect.adjusted(-10, 0, 10, 20);
    frame.moveCenter(rect().center());
    // A flat push-button frame around the message.
    painter.fillRect(frame.adjusted(1, 1, -1, -1), palette().button());
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.drawText(frame, Qt::AlignCenter, text);
}

CGenerateKeyDlg::CGenerateKeyDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(trText("Manual key generation..."));
    const Desktop::DialogUnits units(this);
    auto* layout = new QVBoxLayout(this);

    m_field = new CStaticKey(this);
    m_field->setMinimumSize(units.size(260, 120));
    layout->addWidget(m_field, 1);

    m_lastByte = new QLabel(this);
    Desktop::setControlId(m_lastByte, kIdLastByte);
    m_lastByte->setFont(QFont(QStringLiteral("monospace")));
    layout->addWidget(m_lastByte);

    m_progress = new QProgressBar(this);
    Desktop::setControlId(m_progress, kIdKeyProgress);
    // The bar counts finished bytes, from 0 to kKeySize.
    m_progress->setRange(0, tKeyCollector::kKeySize);
    m_progress->setValue(0);
    m_progress->setTextVisible(false);
    layout->addWidget(m_progress);

    // How far there is still to go, in clicks: the bar alone does not say what fills it.
    m_clicksLeft = new QLabel(this);
    Desktop::setControlId(m_clicksLeft, kIdClicksLeft);
    layout->addWidget(m_clicksLeft);
    showClicksLeft(tKeyCollector::kKeySize);

    auto* hint = new QLabel(trText("To generate key, please move mouse cursor over the rectangle and "
                               "press left mouse button. When key will be generated, OK button "
                               "will become active."),
                            this);
    hint->setWordWrap(true);
    Desktop::setControlId(hint, kIdKeyHint);
    layout->addWidget(hint);

    auto* buttons = new QDialogButtonBox(this);
    m_ok = buttons->addButton(trText("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(trText("Cancel"), QDialogButtonBox::RejectRole);
    Desktop::setControlId(m_ok, 1);
    Desktop::setControlId(cancel, 2);
    // OK stays disabled until onByteFinished has taken out the whole key.
    m_ok->setEnabled(false);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    connect(m_field, &CStaticKey::byteFinished, this, &CGenerateKeyDlg::onByteFinished);
    PelkUtilities::translateWindow(this);
}

// Clears the key bytes so they do not linger in freed memory.
CGenerateKeyDlg::~CGenerateKeyDlg() {
    explicit_bzero(m_key.data(), m_key.size());
}

void CGenerateKeyDlg::showClicksLeft(int left) {
    m_clicksLeft->setText(left > 0 ? trText("Clicks left: %1").arg(left)
                                   : trText("All clicks done: the key is complete."));
}

// Runs after each click the field takes. With 10 bytes finished, for example, the bar stands at 10
// and the label shows kKeySize minus 10 clicks left. The last byte is shown as two upper-case hex
// digits, so 10 shows as 0A.
void CGenerateKeyDlg::onByteFinished() {
    const tKeyCollector& collector = m_field->collector();
    m_lastByte->setText(QString::asprintf("%02X ", collector.lastByte()));
    m_progress->setValue(collector.finished());
    showClicksLeft(tKeyCollector::kKeySize - collector.finished());
    if (!collector.complete())
        return;
    // If the collector cannot give the key, an error is shown and OK stays disabled.
    if (!collector.key(m_key)) {
        PelkUtilities::messageBox(this,
                                  PelkUtilities::translate("The system's random source cannot "
                                                           "be read, so no key was generated"),
                                  PelkUtilities::translate("Error"), PelkUtilities::MbIconError);
        return;
    }
    m_ok->setEnabled(true);
}

} // namespace PelkWizard
