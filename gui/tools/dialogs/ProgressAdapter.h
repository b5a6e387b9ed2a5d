// The utility library's progress dialog as the tools' progress: the file commands and the wipe
// manager's import report through it.
#pragma once

#include "PelkUtilities/IProgressDialog.h"
#include "PelkUtilities/RefPtr.h"
#include "ToolProgress.h"

namespace PelkToolsUi {

class CProgressDialogAdapter final : public PelkTools::IToolProgress {
public:
    explicit CProgressDialogAdapter(PelkUtilities::RefPtr<PelkUtilities::IProgressDialog> dialog)
        : m_dialog(std::move(dialog)) {}

    void setRange(int low, int high) override;
    void setPos(int pos) override;
    void setText(const char* text) override;
    void setTitle(const char* text) override; // translated here
    void processMessages() override;
    bool isCancelled() override;

    PelkUtilities::IProgressDialog* dialog() const { return m_dialog.get(); }

private:
    PelkUtilities::RefPtr<PelkUtilities::IProgressDialog> m_dialog;
};

} // namespace PelkToolsUi
