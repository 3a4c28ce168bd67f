/*
 * Builds a comms record binding whose fields each point at the matching member of the raw blob.
 * The comms side then reads and writes the blob's own storage, tick and lock directly.
 */
#include "devices/RecordBinding.h"

#include "config/Parameter.h"

namespace calvora {

CommsRecordBinding BindRecord(CORVData_RawBlob& blob) {
    CommsRecordBinding binding;
    binding.data = &blob.data;
    binding.page = &blob.page;
    binding.location = &blob.location;
    binding.address = &blob.address;
    binding.elementSize = &blob.bytesPerCell;
    binding.addressWidth = &blob.addressWidth;
    binding.tick = &blob.tick;
    binding.lock = &blob.lock;
    return binding;
}

}  // namespace calvora
