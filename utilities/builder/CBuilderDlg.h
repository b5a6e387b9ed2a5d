// The task runner's dialog: the stage list, the total bar, one or two lines of step text with
// their bars, OK and Cancel. It runs the stages itself before its modal loop starts.
#pragma once

#include "PelkUtilities/WindowHandle.h"
#include "builder/CBuilder.h"
#include "builder/CBuilderStatic.h"

#include <QDialog>
#include <QPixmap>

#include <string>

class QLabel;
class QProgressBar;
class QPushButton;

namespace PelkUtilities {

class CBuilderDlg final : public QDialog, public CBuilderStatic::ICallback {
public:
    // Control ids of the dialog.
    enum : int {
        IdOk = 1,
        IdCancel = 2,
        IdStageList = 1003,
        IdTotalBar = 1004,
        IdFirstBar = 1005,
        IdSecondBar = 1006,
        IdFirstText = 5007,
        IdSecondText = 5008,
    };

    // Pixels between the stage list's edge and its first line.
    static constexpr int kStageListPadding = 3;

    CBuilderDlg(HWND parent, CBuilder* builder, const std::string& title);

    // Sets the title; a title too long for the window widens it.
    void showTitle(const QString& title);

    void setCancelQuestion(const std::string& question) { m_cancelQuestion = question; }
    void setSecondLineWanted(bool wanted);
    // Shows the dialog and runs every stage; the caller then enters the modal loop.
    void runStages();

    void setStageText(const char* text);
    void setProgress(int percent);
    void setStageText2(const char* text);
    void setProgress2(int percent);
    void enableCancel(bool enable);
    bool cancelRequested() const { return m_cancelRequested; }
    bool isRunning() const { return m_running; }

    void onPaintStages(QPainter& painter, const QRect& client) override;

    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void applySecondLine();
    void onOk();
    void onCancel();

    CBuilder* m_builder;
    std::string m_title;
    std::string m_cancelQuestion;
    bool m_secondLineShown = true; // as laid out
    bool m_secondLineWanted = true;
    bool m_initialised = false;
    bool m_cancelRequested = false;
    bool m_running = false;
    bool m_failed = false; // a task failed: OK closes the run as failed
    QPixmap m_iconDone, m_iconPending, m_iconRunning, m_iconFailed;

    CBuilderStatic* m_stageList;
    QProgressBar* m_totalBar;
    QLabel* m_firstText;
    QProgressBar* m_firstBar;
    QLabel* m_secondText;
    QProgressBar* m_secondBar;
    QPushButton* m_ok;
    QPushButton* m_cancel;
};

} // namespace PelkUtilities
