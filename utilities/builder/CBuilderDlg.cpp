/*
 * Lays out and drives the runner's dialog. The constructor places the stage list, the total bar,
 * two text lines with their bars, and OK and Cancel. runStages shows the window with both buttons
 * disabled, then calls each stage's task in turn on this thread, marking the stages and advancing
 * the total bar. After that, the caller's modal loop waits for OK or Cancel. While m_running is
 * set, OK, Enter and Escape do nothing, and Cancel only asks the cancel question; every close
 * event is refused.
 */
#include "builder/CBuilderDlg.h"

#include "PelkUtilities/MessageBox.h"
#include "PelkUtilities/Translate.h"
#include "builder/StageIcons.h"
#include "ui/ControlId.h"
#include "ui/DialogUnits.h"
#include "ui/WindowPlacement.h"
#include "window/TitleWidth.h"

#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>

namespace PelkUtilities {

namespace {

// Each bar starts at 0 in 0..100 with no text; runStages later sets the total bar's range to the
// number of stages.
QProgressBar* makeBar(QWidget* parent, int id) {
    auto* bar = new QProgressBar(parent);
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    Desktop::setControlId(bar, id);
    return bar;
}

// Id 0 leaves the label without a control id, as for the fixed caption above the total bar.
QLabel* makeLabel(QWidget* parent, int id, const char* text) {
    auto* label = new QLabel(QString::fromStdString(PelkUtilities::translate(text)), parent);
    if (id != 0)
        Desktop::setControlId(label, id);
    return label;
}

} // namespace

CBuilderDlg::CBuilderDlg(HWND parent, CBuilder* builder, const std::string& title)
    : QDialog(parent), m_builder(builder), m_title(title) {
    setWindowTitle(QString::fromStdString(PelkUtilities::translate("Dialog")));
    // The close box stays grey for the dialog's life: OK and Cancel are the only ways out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);

    // The four stage icons are made for this window's device pixel ratio.
    const qreal ratio = devicePixelRatioF();
    m_iconDone = stageIcon(StageIcon::Done, ratio);
    m_iconPending = stageIcon(StageIcon::Pending, ratio);
    m_iconRunning = stageIcon(StageIcon::Running, ratio);
    m_iconFailed = stageIcon(StageIcon::Failed, ratio);

    const Desktop::DialogUnits du(this);
    m_stageList = new CBuilderStatic(this, this);
    Desktop::setControlId(m_stageList, IdStageList);
    m_stageList->setGeometry(du.rect(2, 2, 246, 108));
    makeLabel(this, 0, "Total progress")->setGeometry(du.rect(6, 114, 239, 8));
    m_totalBar = makeBar(this, IdTotalBar);
    m_totalBar->setGeometry(du.rect(5, 124, 241, 14));
    m_firstText = makeLabel(this, IdFirstText, "Processing ...");
    m_firstText->setGeometry(du.rect(7, 144, 239, 8));
    m_firstBar = makeBar(this, IdFirstBar);
    m_firstBar->setGeometry(du.rect(6, 154, 241, 14));
    m_secondText = makeLabel(this, IdSecondText, "Processing ...");
    m_secondText->setGeometry(du.rect(7, 174, 239, 8));
    m_secondBar = makeBar(this, IdSecondBar);
    m_secondBar->setGeometry(du.rect(6, 184, 241, 14));
    m_ok = new QPushButton(QString::fromStdString(PelkUtilities::translate("OK")), this);
    Desktop::setControlId(m_ok, IdOk);
    m_ok->setGeometry(du.rect(144, 203, 50, 14));
    // OK is the default button and Cancel is not auto-default, so Enter never goes to Cancel.
    m_ok->setDefault(true);
    m_cancel = new QPushButton(QString::fromStdString(PelkUtilities::translate("Cancel")), this);
    Desktop::setControlId(m_cancel, IdCancel);
    m_cancel->setGeometry(du.rect(198, 203, 50, 14));
    m_cancel->setAutoDefault(false);
    // The height is changed later only by applySecondLine, and the width only by showTitle.
    setFixedSize(du.size(250, 222));

    connect(m_ok, &QPushButton::clicked, this, &CBuilderDlg::onOk);
    connect(m_cancel, &QPushButton::clicked, this, &CBuilderDlg::onCancel);
}

// Before runStages sets m_initialised, this only records the wish; the layout change waits for the
// run.
void CBuilderDlg::setSecondLineWanted(bool wanted) {
    m_secondLineWanted = wanted;
    applySecondLine();
}

// Hiding the second line moves the buttons up to where the second text was. Showing it places them
// 10 pixels below the second bar. For example, a bar at top 300 that is 20 high puts the buttons
// at 330. The height then ends 10 pixels below the buttons.
void CBuilderDlg::applySecondLine() {
    if (!m_initialised || m_secondLineWanted == m_secondLineShown)
        return;
    m_secondLineShown = m_secondLineWanted;
    m_secondText->setVisible(m_secondLineShown);
    m_secondBar->setVisible(m_secondLineShown);
    const QRect reference = m_secondLineShown
                                ? m_secondBar->geometry().translated(0, m_secondBar->height() + 10)
                                : m_secondText->geometry();
    m_ok->move(m_ok->x(), reference.top());
    m_cancel->move(m_cancel->x(), reference.top());
    setFixedSize(width(), m_ok->geometry().bottom() + 1 + 10);
    repaint();
}

void CBuilderDlg::showTitle(const QString& title) {
    setWindowTitle(title);
    // A long (translated) title widens the window: the list, texts and bars stretch, the
    // buttons move right.
    if (const int grown = PelkUtilities::fitFixedWidthToTitle(this); grown > 0) {
        // grown is the extra width: the buttons move right by it to stay at the right edge, and
        // every other direct child widens by it.
        for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (child == m_ok || child == m_cancel)
                child->move(child->x() + grown, child->y());
            else
                child->resize(child->width() + grown, child->height());
        }
        // Before show the window is not recentred here; runStages centres it once it is shown.
        if (isVisible())
            Desktop::centreOnParent(this);
    }
}

void CBuilderDlg::runStages() {
    showTitle(QString::fromStdString(m_title));
    m_ok->setEnabled(false);
    m_cancel->setEnabled(false);
    m_initialised = true;
    // The constructor lays out both lines, so marking the second one shown lets applySecondLine
    // hide it when the runner asked for one line.
    m_secondLineShown = true; // as laid out
    applySecondLine();
    // Application modal while tasks run on this thread, so other windows take no input during the
    // pumps they make.
    setWindowModality(Qt::ApplicationModal);
    show();
    Desktop::centreOnParent(this); // once shown: the frame counts
    repaint();

    // From here until the loop ends, OK is ignored and Cancel asks the question instead of
    // closing.
    m_running = true;
    std::vector<CBuilder::Stage>& stages = m_builder->stages();
    const int count = static_cast<int>(stages.size());
    // The total bar counts whole stages: with 4 stages it goes 1, 2, 3, 4 out of 4.
    m_totalBar->setRange(0, count);
    m_firstBar->setRange(0, 100);
    bool failed = false;
    for (int i = 0; i < count; ++i) {
        CBuilder::Stage& stage = stages[static_cast<size_t>(i)];
        // Each stage starts with an empty first line at 0; the task fills it through the runner's
        // setters.
        m_firstBar->setValue(0);
        m_firstText->clear();
        stage.running = true;
        // Repainted at once, not on a later event turn, so the running stage shows bold with its
        // icon while the task holds the thread.
        m_stageList->repaint();
        // An empty task throws std::bad_function_call out of run(): a programming error.
        if (!stage.task(m_builder)) {
            // The failure was said by the task; either button closes the window now.
            m_cancel->setEnabled(true);
            m_ok->setEnabled(true);
            m_ok->setFocus();
            m_failed = true;
            // running stays set as well; onPaintStages checks failed first, so the stage is drawn
            // bold with the failure icon.
            stage.failed = true;
            failed = true;
            break;
        }
        stage.running = false;
        stage.done = true;
        // i + 1 because stage i has just finished.
        m_totalBar->setValue(i + 1);
        m_totalBar->repaint();
    }
    m_stageList->repaint();
    if (!failed) {
        // Setting the range to 0..1 and the value to 1 fills both bars whatever they held; the
        // second bar keeps what the tasks set.
        for (QProgressBar* bar : {m_totalBar, m_firstBar}) {
            bar->setRange(0, 1);
            bar->setValue(1);
        }
        m_firstText->setText(QStringLiteral("OK"));
        m_secondText->setText(QStringLiteral("OK"));
        m_ok->setEnabled(true);
        m_cancel->setEnabled(false);
        m_ok->setFocus();
    }
    // Cleared last, so the buttons close the window only after the loop is over.
    m_running = false;
}

void CBuilderDlg::setStageText(const char* text) {
    m_firstText->setText(QString::fromUtf8(text));
    m_firstText->repaint();
}

void CBuilderDlg::setProgress(int percent) {
    m_firstBar->setValue(percent);
    m_firstBar->repaint();
}

void CBuilderDlg::setStageText2(const char* text) {
    m_secondText->setText(QString::fromUtf8(text));
    m_secondText->repaint();
}

void CBuilderDlg::setProgress2(int percent) {
    m_secondBar->setValue(percent);
    m_secondBar->repaint();
}

void CBuilderDlg::enableCancel(bool enable) {
    m_cancel->setEnabled(enable);
}

void CBuilderDlg::onPaintStages(QPainter& painter, const QRect& whole) {
    painter.fillRect(whole, Qt::white);
    // A little air between the sunken edge and the first icon.
    const QRect client = whole.adjusted(kStageListPadding, kStageListPadding, -kStageListPadding,
                                        -kStageListPadding);
    const QFont normal = font();
    QFont bold = normal;
    bold.setWeight(QFont::Bold);
    const int textHeight = QFontMetrics(normal).height();
    // Lines are the font's height but at least 16 pixels; the icon's top is 8 above each line's
    // middle, and the text starts 20 pixels to the right.
    const int lineHeight = std::max(textHeight, 16);
    painter.setPen(Qt::black);
    int y = client.top();
    for (const CBuilder::Stage& stage : m_builder->stages()) {
        painter.setFont(stage.running ? bold : normal);
        // failed wins over done, and done over running; a stage with none of the three set gets
        // the pending icon.
        const QPixmap& icon = stage.failed    ? m_iconFailed
                              : stage.done    ? m_iconDone
                              : stage.running ? m_iconRunning
                                              : m_iconPending;
        painter.drawPixmap(client.left(), y + lineHeight / 2 - 8, icon);
        // Measured after the font is chosen, since the bold font may be taller; the text is
        // centred on the same middle as the icon.
        const QFontMetrics metrics(painter.font());
        painter.drawText(QRect(client.left() + 20, y + lineHeight / 2 - metrics.height() / 2,
                               client.width() - 20, metrics.height()),
                         Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(stage.name));
        y += lineHeight;
    }
}

void CBuilderDlg::onOk() {
    if (m_running)
        return;
    // OK on a failed run closes it as failed: the caller must not take it for done.
    if (m_failed)
        QDialog::reject();
    else
        QDialog::accept();
}

void CBuilderDlg::onCancel() {
    // After the run Cancel closes at once. During it, Yes only sets the flag that tasks read
    // through isCancelled, and each task decides when to stop.
    if (!m_running) {
        QDialog::reject();
        return;
    }
    if (messageBox(this, m_cancelQuestion, "", MbYesNo | MbIconQuestion) == IdYes)
        m_cancelRequested = true; // never cleared during the run
}

// Enter and Escape reach the buttons only while they are enabled.
void CBuilderDlg::accept() {
    // Goes through onOk, so a failed run still ends rejected.
    if (m_ok->isEnabled())
        onOk();
}

void CBuilderDlg::reject() {
    if (m_cancel->isEnabled())
        onCancel();
}

void CBuilderDlg::keyPressEvent(QKeyEvent* event) {
    const int key = event->key();
    // While stages run these keys are swallowed here, before QDialog can turn them into accept or
    // reject.
    if (m_running && (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape)) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void CBuilderDlg::closeEvent(QCloseEvent* event) {
    // Every close event is refused, so only OK and Cancel end the modal loop.
    event->ignore();
}

} // namespace PelkUtilities
