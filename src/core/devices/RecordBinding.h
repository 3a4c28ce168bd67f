#pragma once
// The binding through which a data buffer takes part in a device's data records.

#include "comms/CommsServices.h"

namespace calvora {

class CORVData_RawBlob;

// Binds the buffer's data, page, location, address, bytes per cell, address width, tick and
// lock. The buffer must outlive every record made with the binding.
CommsRecordBinding BindRecord(CORVData_RawBlob& blob);

}  // namespace calvora
