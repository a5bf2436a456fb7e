#include "src/app.h"

wxIMPLEMENT_APP(CApp);
