// On platforms other than Windows, hosts of the API learn what a plug-in handles from
// NP_GetMIMEDescription rather than from a version resource: "type:extensions:description".
#include "host/npapi.h"
#include "module/version_info.h"

extern "C" const char* NP_GetMIMEDescription() {
    return NPKVR32_MIME_TYPE ":" NPKVR32_FILE_EXTENTS ":" NPKVR32_FILE_OPEN_NAME;
}
