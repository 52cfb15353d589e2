#include "view/PrintModule.h"

#include "platform/ModuleLoader.h"

namespace printModule {

namespace {
Printing* g_made = nullptr; // kept for the run, as the module is
} // namespace

Printing* printing(QString* error) {
    if (g_made) return g_made;
    const auto make = reinterpret_cast<Make>(modules::entryPoint(kFile, kEntry, kVersion, error));
    if (make) g_made = make();
    if (!g_made && error && error->isEmpty()) *error = QStringLiteral("The print module made nothing");
    return g_made;
}

void forgetForTests() {
    delete g_made;
    g_made = nullptr;
}

} // namespace printModule
