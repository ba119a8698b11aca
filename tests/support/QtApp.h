#pragma once

#include <QCoreApplication>

namespace kalmar1::testing {

// Tests that use Qt's event loop call this first; the application lives for the process.
inline void EnsureQtApp() {
    if (QCoreApplication::instance() != nullptr) return;
    static int argc = 1;
    static char name[] = "kalmar1-test";
    static char* argv[] = {name, nullptr};
    new QCoreApplication(argc, argv);
}

}  // namespace kalmar1::testing
