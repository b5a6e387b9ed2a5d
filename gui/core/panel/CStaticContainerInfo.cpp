#include "panel/CStaticContainerInfo.h"

#include "PelkUtilities/Translate.h"
#include "frame/CommandIds.h"
#include "model/FormatSize.h"
#include "model/TranslatedFormat.h"
#include "shared/CipherIds.h"
#include "ui/ControlId.h"

#include <QLinearGradient>
#include <QPainter>

#include <cstdio>

using PelkUtilities::translate;

namespace QuorlinGui {

namespace {

QString fromPrintf(const std::string& format, const std::string& a, const std::string& b,
                   const std::string& c) {
    char text[1024];
    std::snprintf(text, sizeof text, format.c_str(), a.c_str(), b.c_str(), c.c_str());
    return QString::fromStdString(text).replace("\r\n", "\n");
}

// The panel's font at its size, or smaller where a line would not fit the panel's width (the
// fonts that stand in for Tahoma here are wider).
QFont panelFont(int pixels, bool bold, const QString& text, int width) {
    QFont font("Tahoma");
    font.setBold(bold);
    for (; pixels > 9; --pixels) {
        font.setPixelSize(pixels);
        const QFontMetrics metrics(font);
        int widest = 0;
        for (const QString& line : text.split('\n'))
            widest = qMax(widest, metrics.horizontalAdvance(line));
        if (widest <= width)
            break;
    }
    font.setPixelSize(pixels);
    return font;
}

// Every text of the panel: white one pixel down and right, then in its colour.
void drawRaised(QPainter& painter, const QRect& area, int flags, const QString& text,
                const QColor& colour) {
    painter.setPen(Qt::white);
    painter.drawText(area.translated(1, 1), flags, text);
    painter.setPen(colour);
    painter.drawText(area, flags, text);
}

} // namespace

CStaticContainerInfo::CStaticContainerInfo(QWidget* parent) : QWidget(parent) {
    Desktop::setControlId(this, ControlInfoPanel);
    setMinimumWidth(120);
}

void CStaticContainerInfo::fillDiskPanel(PelkDrive::IDriveInfo* drive) {
    fillDiskPanel(QuorlinCore::readDiskFacts(drive));
}

void CStaticContainerInfo::fillDiskPanel(const QuorlinCore::tDiskFacts& facts) {
    m_facts = facts;
    update();
}

QStringList CStaticContainerInfo::texts() const {
    if (!m_facts.valid)
        return {};
    const QString title = QString::fromStdString(translate("Disk") + " " + m_facts.rootPath);
    const QString space = fromPrintf(
        QuorlinCore::translatedFormat("Total space: %s\r\nUsed space: %s\r\nFree space: %s"),
        QuorlinCore::formatSize(static_cast<int64_t>(m_facts.totalBytes)),
        QuorlinCore::formatSize(static_cast<int64_t>(m_facts.usedBytes)),
        QuorlinCore::formatSize(static_cast<int64_t>(m_facts.freeBytes)));
    const QString disk =
        fromPrintf(QuorlinCore::translatedFormat("%s\r\nFile system: %s\r\nAccess: %s"),
                   std::string(CipherIds::nameOf(m_facts.cipherId)), m_facts.fileSystem,
                   translate(m_facts.readOnly ? "Read only" : "Full"));
    // Where the files are: the one thing a person needs to find them in a file manager.
    QStringList all{title, space, disk};
    if (!m_facts.folderPath.empty())
        all << QString::fromStdString(translate("Files in:")) + "\n" +
                   QString::fromStdString(m_facts.folderPath);
    return all;
}

void CStaticContainerInfo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QLinearGradient gradient(0, 0, 0, height());
    gradient.setColorAt(0, QColor(200, 200, 255));
    gradient.setColorAt(1, palette().color(QPalette::Window));
    painter.fillRect(rect(), gradient);
    if (!m_facts.valid)
        return;
    const QStringList lines = texts();
    const int flags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap;
    const QRect content = rect().adjusted(4, 4, -4, -4);

    painter.setFont(panelFont(20, true, lines[0], content.width()));
    const QRect titleArea = painter.fontMetrics().boundingRect(content, flags, lines[0]);
    drawRaised(painter, QRect(content.left(), content.top(), content.width(), titleArea.height()),
               flags, lines[0], Qt::black);
    int y = content.top() + titleArea.height();

    // The folder's path may be wrapped; only the other blocks decide the size.
    painter.setFont(panelFont(16, false, lines[1] + "\n" + lines[2], content.width()));
    const QRect spaceArea = painter.fontMetrics().boundingRect(content, flags, lines[1]);
    const QRect diskArea = painter.fontMetrics().boundingRect(content, flags, lines[2]);
    // A path has no spaces to wrap at: it breaks anywhere rather than run out of the panel.
    const int folderFlags = Qt::AlignHCenter | Qt::AlignTop | Qt::TextWrapAnywhere;
    const QRect folderArea =
        lines.size() > 3 ? painter.fontMetrics().boundingRect(content, folderFlags, lines[3])
                         : QRect();
    if (m_facts.totalBytes != 0) {
        // The circle leaves room for the text blocks below it.
        const int below = spaceArea.height() + diskArea.height() + 10 + 6 +
                          (lines.size() > 3 ? folderArea.height() + 10 : 0);
        const int side = qMax(0, qMin(content.width(), content.bottom() - y - below) - 5);
        const QRect circle(content.left() + (content.width() - side) / 2, y + 3, side, side);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(255, 0, 255));
        painter.drawEllipse(circle);
        // The free share runs clockwise from twelve o'clock; blue covers the rest.
        const int freeDegrees = QuorlinCore::freePercent(m_facts) * 36 / 10;
        painter.setBrush(QColor(0, 0, 255));
        if (freeDegrees < 360)
            painter.drawPie(circle, 90 * 16, (360 - freeDegrees) * 16);
        painter.setRenderHint(QPainter::Antialiasing, false);
        y = circle.bottom() + 6;
    }
    const QColor blue(0, 0, 255);
    drawRaised(painter, QRect(content.left(), y, content.width(), spaceArea.height()), flags,
               lines[1], blue);
    y += spaceArea.height() + 10;
    drawRaised(painter, QRect(content.left(), y, content.width(), diskArea.height()), flags,
               lines[2], blue);
    if (lines.size() > 3) {
        y += diskArea.height() + 10;
        drawRaised(painter, QRect(content.left(), y, content.width(), folderArea.height()),
                   folderFlags, lines[3], blue);
    }
}

} // namespace QuorlinGui
