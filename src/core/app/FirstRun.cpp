/*
 * Sets up a user's first start: finds the shipped resources and the default working directory,
 * and, when the settings file is absent, copies the demo files into the working directory and
 * saves seeded settings. RunFirstRun is the only entry point that writes anything; the path
 * helpers above it only inspect the file system through stat calls and /proc/self/exe.
 */
#include "app/FirstRun.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "app/ChipfileCommands.h"
#include "settings/Settings.h"
#include "platform/SettingsStore.h"
#include "platform/Text.h"

namespace calvora {

namespace {

bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

bool IsFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool IsRegular(const std::string& path) {
    struct stat st {};
    // lstat is used here, so symbolic links in the demo folder are not copied.
    return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// mkdir -p with owner-only new folders.
bool MakeFolders(const std::string& path) {
    if (path.empty()) return false;
    std::size_t pos = 0;
    while (pos != std::string::npos) {
        // The search starts one character in so a leading '/' is never tried as a folder: "/a/b"
        // makes "/a" and then "/a/b".
        pos = path.find('/', pos + 1);
        std::string part = path.substr(0, pos);
        if (part.empty() || IsFolder(part)) continue;
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) return false;
    }
    return IsFolder(path);
}

std::string ExecutableFolder() {
    char buf[4096];
    // readlink does not end the buffer with a zero, so the length it returns is used to build the
    // string.
    ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return {};
    std::string exe(buf, static_cast<std::size_t>(n));
    std::size_t slash = exe.rfind('/');
    return slash == std::string::npos ? std::string() : exe.substr(0, slash);
}

}  // namespace

std::string FindResourcesDirectory() {
    if (const char* env = std::getenv("CALVORA_RESOURCES"); env && *env)
        return IsFolder(env) ? std::string(env) : std::string();
    const std::string exe = ExecutableFolder();
    if (exe.empty()) return {};
    // An installed tree keeps share/calvora/resources beside bin; the build tree has the
    // source's resources folder a few levels above the program.
    if (std::string installed = exe + "/../share/calvora/resources"; IsFolder(installed + "/demo"))
        return installed;
    std::string up = exe;
    for (int level = 0; level < 5; ++level) {
        up += "/..";
        if (IsFolder(up + "/resources/demo")) return up + "/resources";
    }
    return {};
}

std::string DefaultWorkingDirectory() {
    if (const char* data = std::getenv("XDG_DATA_HOME"); data && *data)
        return std::string(data) + "/calvora";
    const char* home = std::getenv("HOME");
    return std::string(home && *home ? home : ".") + "/.local/share/calvora";
}

FirstRunResult RunFirstRun(SettingsStore& store, const std::string& resources,
                           const std::string& workingDirectory) {
    FirstRunResult r;
    r.workingDirectory = workingDirectory;
    // The existence of the settings file alone decides, so the first run happens only once.
    if (Exists(store.path())) return r;
    r.ran = true;
    // When the folder cannot be made, ran is true and ok stays false.
    if (!MakeFolders(workingDirectory)) return r;

    const std::string demo = resources.empty() ? std::string() : resources + "/demo";
    std::vector<std::string> names;
    DIR* dir = demo.empty() ? nullptr : ::opendir(demo.c_str());
    bool copiedAll = dir != nullptr;  // without the demo files the first run is incomplete
    if (dir) {
        while (dirent* e = ::readdir(dir)) {
            std::string name = e->d_name;
            if (name != "." && name != ".." && IsRegular(demo + "/" + name)) names.push_back(name);
        }
        ::closedir(dir);
    }
    // Sorting makes the chosen configuration the first .ec2 name in order, whatever order readdir
    // gave.
    std::sort(names.begin(), names.end());
    for (const std::string& name : names) {
        const std::string target = WorkingFile(workingDirectory, name);
        if (!Exists(target)) {
            if (!CopyFileAtomically(demo + "/" + name, target)) {
                copiedAll = false;
                continue;
            }
            r.copied.push_back(name);
        }
        // A file that was already present can still be chosen, but a file whose copy failed
        // cannot.
        if (r.configuration.empty() && EndsWithNoCase(name, ".ec2")) r.configuration = target;
    }

    Settings s;
    s.workingDirectory = workingDirectory;
    s.autoConfigure = true;
    // The demo configuration is an EC2 file; without this only the last ECF file is tried.
    s.prioritiseEC2 = true;
    s.currentEC2 = r.configuration;
    s.language = "English";
    s.languages = "English;Deutsch;";
    s.commPorts = 0;
    // The demo's open-page file lists its pages (beside the configuration).
    s.defaultOPC = "calvora.opc";
    // The settings are saved even after a failed copy, yet ok then stays false.
    r.ok = SaveSettings(store, s) && copiedAll;
    return r;
}

}  // namespace calvora
