/*
 * Runs each class registered through CALVORA_GUI_TEST in one QApplication, with one QTest::qExec
 * per class; a first argument that does not start with '-' keeps only the class of that name. The
 * exit code is 1 when no class ran or any class had failures.
 */
#include "GuiTestMain.h"

#include <QApplication>
#include <QtTest>
#include <cstdio>
#include <cstring>

namespace calvora::guitest {

std::vector<std::pair<const char*, Factory>>& Registry() {
    static std::vector<std::pair<const char*, Factory>> registry;
    return registry;
}

}  // namespace calvora::guitest

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // An optional first argument naming a class runs that class alone.
    const char* only = nullptr;
    if (argc > 1 && argv[1][0] != '-') {
        only = argv[1];
        // The program name moves into the class name's slot and argv starts there, so qExec still
        // sees the program name first and only QTest's own options after it.
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    int failures = 0;
    int ran = 0;
    for (const auto& [name, factory] : calvora::guitest::Registry()) {
        if (only && std::strcmp(only, name) != 0) continue;
        ++ran;
        const std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    if (ran == 0) {
        std::fprintf(stderr, "no test class named %s\n", only ? only : "(any)");
        return 1;
    }
    return failures == 0 ? 0 : 1;
}
