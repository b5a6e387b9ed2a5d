/*
 * The system formatter's progress routine carries no context, so a scope object stores the current
 * receiver and clears a failure mark in file-level atomics, and formatProgressRoutine reads both
 * on each call. Percentages are clamped to 100 and scaled into the writing share. Completion
 * reports 100 and records an unsuccessful result. Structure progress becomes a step.
 */
#include "FormatCallback.h"

#include <algorithm>
#include <atomic>
#include <cstring>

namespace PelkService {

namespace {

// One format at a time (the request thread); the formatter may call back from any thread.
std::atomic<tFormatProgressCallback*> g_receiver{nullptr};
std::atomic<bool> g_failed{false};

constexpr int32_t WritingShare = 80; // the formatter's writing is 0..80 of the whole

} // namespace

void tFormatCallback::onProgress(int32_t percent) {
    m_progress = percent;
    m_send(percent);
}

CFormatProgressScope::CFormatProgressScope(tFormatProgressCallback& receiver) {
    g_receiver = &receiver;
    g_failed = false;
}

CFormatProgressScope::~CFormatProgressScope() {
    g_receiver = nullptr;
}

bool CFormatProgressScope::failed() const {
    return g_failed;
}

BOOLEAN formatProgressRoutine(CALLBACKCOMMAND command, DWORD, PVOID actionInfo) {
    tFormatProgressCallback* receiver = g_receiver.load();
    switch (command) {
    case FMIFS_PROGRESS: {
        DWORD percent = 0;
        if (actionInfo) {
            std::memcpy(&percent, actionInfo, sizeof(percent));
        }
        // For example 50 becomes 50 * 80 / 100 = 40, and a reported 130 is clamped first, giving
        // 80.
        percent = std::min<DWORD>(percent, 100);
        if (receiver) {
            receiver->onProgress(static_cast<int32_t>(percent * WritingShare / 100));
        }
        break;
    }
    case FMIFS_DONE: {
        BOOLEAN succeeded = 0;
        if (actionInfo) {
            std::memcpy(&succeeded, actionInfo, sizeof(succeeded));
        }
        if (receiver) {
            receiver->onProgress(100);
        }
        // With no action info the flag stays 0, so completion then counts as a failure.
        if (!succeeded) {
            g_failed = true;
        }
        break;
    }
    case FMIFS_STRUCTURE_PROGRESS:
        if (receiver) {
            receiver->onStep();
        }
        break;
    default:
        break;
    }
    // TRUE for every command, so the routine never asks the formatter to stop.
    return TRUE;
}

} // namespace PelkService
