/*
 * Implements the recording builder. run walks the stages in order and stops at the first task that
 * returns false, marking that stage failed. The reporting calls record only while a run is in
 * progress, and stage lists can change only between runs. isCancelled decides on cancelling from
 * the last progress value. The object deletes itself once its count drops to zero.
 */
#include "RecordingBuilder.h"

namespace ContainersTest {

namespace {
int g_window = 0; // a stand-in window address during a run
}

void CRecordingBuilder::Release() {
    // Deletion happens once the count reaches zero or below, so a Release with no earlier AddRef
    // also deletes; deletedFlag lets a test see this without touching freed memory.
    if (--m_count <= 0) {
        if (deletedFlag != nullptr)
            *deletedFlag = true;
        delete this;
    }
}

void CRecordingBuilder::addTask(const char* name, tTask task) {
    if (!running)
        stages.push_back({name, std::move(task)});
}

void CRecordingBuilder::clearStages() {
    if (!running)
        stages.clear();
}

bool CRecordingBuilder::run(PelkUtilities::HWND, const char* title) {
    m_title = title;
    running = true;
    bool ok = true;
    for (Stage& stage : stages) {
        // A failing stage ends the run, and later stages keep done and failed both false, so a
        // test can tell which stages never ran.
        if (!stage.task(this)) {
            stage.failed = true;
            ok = false;
            break;
        }
        stage.done = true;
    }
    running = false;
    return ok;
}

void CRecordingBuilder::processMessages() {
    if (running)
        ++pumpTurns;
}

void CRecordingBuilder::setStageText(const char* text) {
    if (running)
        stageTexts.push_back(text);
}

void CRecordingBuilder::setProgress(int percent) {
    if (running)
        progress.push_back(percent);
}

PelkUtilities::HWND CRecordingBuilder::getWindow() {
    return running ? reinterpret_cast<PelkUtilities::HWND>(&g_window) : nullptr;
}

bool CRecordingBuilder::isCancelled() {
    processMessages();
    // cancelWhen is consulted only until it first answers true; -1 means no progress was set yet.
    if (running && !cancelRequested && cancelWhen)
        cancelRequested = cancelWhen(progress.empty() ? -1 : progress.back());
    return running && cancelRequested;
}

} // namespace ContainersTest
