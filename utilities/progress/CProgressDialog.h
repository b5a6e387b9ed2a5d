// The modeless progress window: one text line, one bar, Cancel. The caller's loop does the work
// and pumps it.
#pragma once

#include "PelkUtilities/IProgressDialog.h"

#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class CProgressDialog final : public QDialog, public PelkUtilities::IProgressDialog {
public:
    enum : int { IdCancel = 2, IdText = 5007, IdBar = 5008 };

    // Creates, centres and shows the window.
    explicit CProgressDialog(PelkUtilities::HWND parent);

    void AddRef() override;
    void Release() override;

    PelkUtilities::HWND getWindow() override;
    void setRange(int low, int high) override;
    void setPos(int pos) override;
    void setText(const char* text) override;
    void setTitle(const char* text) override;
    void processMessages() override;
    bool isCancelled() override;
    void enableCancel(bool enable) override;

    void accept() override;
    void reject() override;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    int m_count = 0;
    bool m_cancelRequested = false;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};
