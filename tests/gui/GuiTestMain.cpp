#include "GuiTestMain.h"

#include <QApplication>
#include <QtTest>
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
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    int failures = 0;
    for (const auto& [name, factory] : calvora::guitest::Registry()) {
        if (only && std::strcmp(only, name) != 0) continue;
        const std::unique_ptr<QObject> test = factory();
        failures += QTest::qExec(test.get(), argc, argv);
    }
    return failures == 0 ? 0 : 1;
}
