#pragma once
// The texts a code or data download result is shown with. An ECU whose boot loader answered the
// boot block question gets the boot loader's table; older ones the legacy table.

#include <string>

namespace calvora {

// The message of a code download result other than 1.
std::string CodeDownloadMessage(int result, bool bootLoader);
// The message of a data download result other than 1.
std::string DataDownloadMessage(int result);

}  // namespace calvora
