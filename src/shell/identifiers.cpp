// The component's three identifiers, exported as data with C linkage.
#include <tivelman/tivelman.h>

extern "C" {
const GUID CLSID_TivelManager = TIVEL_CLSID_TIVELMANAGER_INIT;
const GUID IID_ITivelManager = TIVEL_IID_ITIVELMANAGER_INIT;
const GUID IID_ITivelManager2 = TIVEL_IID_ITIVELMANAGER2_INIT;
}
