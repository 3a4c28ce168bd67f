#pragma once

namespace calvora::cli {

// calvora-cli config check|dump|value ...
int RunConfigCommand(int argc, char** argv);

}  // namespace calvora::cli
