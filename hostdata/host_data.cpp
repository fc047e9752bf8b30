/*
 * Holds the host state and ranks its open failures.
 */
#include "hostdata/host_data.h"

#include "platform/files.h"

HostDataState HostData;

void NoteHostOpenError(DosError error) {
    // A later device error still replaces a kept one.
    if (error == ErrNone || (IsDeviceError(HostData.OpenError) && !IsDeviceError(error))) {
        return;
    }
    HostData.OpenError = error;
    HostData.OpenFailure = FileFailureText(error);
}
