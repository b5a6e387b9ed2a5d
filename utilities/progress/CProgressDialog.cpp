#include "progress/CProgressDialog.h"

#include "PelkUtilities/Translate.h"
#include "builder/CBuilder.h"
#include "ui/ControlId.h"
#include "ui/DialogUnits.h"
#include "ui/WindowPlacement.h"
#include "window/TitleWidth.h"

#include <QCloseEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

namespace {

QString textOf(const char* english) {
    return QString::fromStdString(PelkUtilities::translate(english));
}

} // namespace

CProgressDialog::CProgressDialog(PelkUtilities::HWND parent) : QDialog(parent) {
    setWindowTitle(textOf("Processing..."));
    // No close box: Cancel is the one way to ask for a stop.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    const Desktop::DialogUnits du(this);
    // The layout is tight to the window's edge; a small margin all round keeps the controls
    // off the frame.
    constexpr int m = 4;
    m_text = new QLabel(textOf("Processing %d of %d ..."), this);
    Desktop::setControlId(m_text, IdText);
    m_text->setGeometry(du.rect(m + 5, m + 2, 175, 8));
    m_bar = new QProgressBar(this);
    Desktop::setControlId(m_bar, IdBar);
    m_bar->setTextVisible(false);
    m_bar->setGeometry(du.rect(m + 2, m + 13, 180, 14));
    m_cancel = new QPushButton(textOf("Cancel"), this);
    Desktop::setControlId(m_cancel, IdCancel);
    m_cancel->setGeometry(du.rect(m + 131, m + 31, 50, 14));
    m_cancel->setAutoDefault(false);
    setFixedSize(du.size(186 + 2 * m, 47 + 2 * m));
    connect(m_cancel, &QPushButton::clicked, this, [this] { m_cancelRequested = true; });

    show();
    Desktop::centreOnParent(this); // once shown: the frame counts
    repaint();
    m_bar->setRange(0, 100);
}

void CProgressDialog::AddRef() {
    ++m_count;
}

void CProgressDialog::Release() {
    if (--m_count <= 0)
        delete this;
}

PelkUtilities::HWND CProgressDialog::getWindow() {
    return this;
}

void CProgressDialog::setRange(int low, int high) {
    m_bar->setRange(low, high);
}

void CProgressDialog::setPos(int pos) {
    m_bar->setValue(pos);
    m_bar->repaint();
}

void CProgressDialog::setText(const char* text) {
    m_text->setText(QString::fromUtf8(text));
    m_text->repaint();
}

void CProgressDialog::setTitle(const char* text) {
    setWindowTitle(QString::fromUtf8(text));
    // A long (translated) title widens the window: the bar and text stretch, Cancel moves right.
    if (const int grown = PelkUtilities::fitFixedWidthToTitle(this); grown > 0) {
        m_text->resize(m_text->width() + grown, m_text->height());
        m_bar->resize(m_bar->width() + grown, m_bar->height());
        m_cancel->move(m_cancel->x() + grown, m_cancel->y());
        Desktop::centreOnParent(this);
    }
}

void CProgressDialog::processMessages() {
    PelkUtilities::pumpOnce();
}

bool CProgressDialog::isCancelled() {
    return m_cancelRequested;
}

void CProgressDialog::enableCancel(bool enable) {
    m_cancel->setEnabled(enable);
}

// Enter does nothing; Escape is Cancel while the button is enabled.
void CProgressDialog::accept() {}

void CProgressDialog::reject() {
    if (m_cancel->isEnabled())
        m_cancelRequested = true;
}

void CProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
}
