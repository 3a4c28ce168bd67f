#pragma once
// Several QTest classes in one program: each test file registers its class with
// CALVORA_GUI_TEST(Class), and the one main runs them all (QTest's "-functions"-style options
// apply to every class; a class name as the first argument runs that class alone).

#include <QObject>
#include <functional>
#include <memory>
#include <vector>

namespace calvora::guitest {

using Factory = std::function<std::unique_ptr<QObject>()>;
std::vector<std::pair<const char*, Factory>>& Registry();

struct Registration {
    Registration(const char* name, Factory factory) {
        Registry().emplace_back(name, std::move(factory));
    }
};

}  // namespace calvora::guitest

#define CALVORA_GUI_TEST(Class)                                         \
    static const ::calvora::guitest::Registration registration_##Class{ \
        #Class, [] { return std::unique_ptr<QObject>(std::make_unique<Class>()); }};
