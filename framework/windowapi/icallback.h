#pragma once

#include <wx/string.h>

namespace Kolm::WindowApi {

// What the protocol manager tells the main window. The manager expects
// nothing back; the declaration order is binding. GUI thread only.
class ICallback
{
public:
    // The partition list arrived during synchronisation and the product has
    // ordered it: the window builds and registers its pages now.
    virtual void OnPartitionListReady() = 0;
    // 0 succeeded, 1 failed, 2 cancelled.
    virtual void OnSyncFinished(int result) = 0;
    // After the per-connection objects are gone.
    virtual void OnDisconnected() = 0;
    virtual void ShowProtocolError(const wxString& text) = 0;
    // An operation ended and no feature runs (0, 1 or 2 as above); also 0
    // when a feature has finished.
    virtual void OnIdle(int result) = 0;
    virtual void OnBusy() = 0;
    // The window may close now.
    virtual void OnQuitReady() = 0;
    // Field 0 for messages, 3 for the connection state.
    virtual void SetStatusText(const wxString& text, int field) = 0;
    virtual void OnInstrumentEvent(int event) = 0;
    // The failure box at the end of a failed batch.
    virtual void ShowMessage(const wxString& text, const wxString& caption) = 0;
    // The outcome of a partition's checks after its file list was read: 0 all
    // passed, 1 a check failed, 2 the file-version check failed.
    virtual void OfferProgramConversion(int partition, int outcome, const wxString& text) = 0;
    virtual ~ICallback() = default;
};

} // namespace Kolm::WindowApi
