#include "view/FontAliases.h"

void installFontAliases() {}
