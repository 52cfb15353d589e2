// The print module's entry points; what they hand out is in PrintDialogs.cpp.
namespace printModule {
class Printing;
Printing* makePrinting();
int moduleVersion();
} // namespace printModule

extern "C" __attribute__((visibility("default"))) int plumora_module_version() {
    return printModule::moduleVersion();
}

extern "C" __attribute__((visibility("default"))) printModule::Printing* plumora_print_create() {
    return printModule::makePrinting();
}
