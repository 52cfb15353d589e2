#include "app/QfuncLib.h"
