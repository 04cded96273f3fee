// The library's version and the sentences of its results.
#include "kvr/kvr.h"

#define KVR_STRINGIFY(x) #x
// Passes its parameters on to a second macro, because # turns an argument into text before it is
// expanded. The adjacent literals then join into one, such as "1.7.0".
#define KVR_VERSION_TEXT(major, minor, patch) \
    KVR_STRINGIFY(major) "." KVR_STRINGIFY(minor) "." KVR_STRINGIFY(patch)

extern "C" {

const char* kvr_version_string(void) {
    return KVR_VERSION_TEXT(KVR_VERSION_MAJOR, KVR_VERSION_MINOR, KVR_VERSION_PATCH);
}

int kvr_version(void) {
    // Gives minor and patch two decimal digits each, so 1.7.0 becomes 10700. Numbers sort like
    // versions only while both stay below 100.
    return KVR_VERSION_MAJOR * 10000 + KVR_VERSION_MINOR * 100 + KVR_VERSION_PATCH;
}

const char* kvr_status_string(kvr_status status) {
    // Has no default label, so a compiler that checks enum switches can point out a new status
    // without a sentence. A value outside the enum reaches the last return.
    switch (status) {
        case KVR_OK:
            return "Success.";
        case KVR_ERROR_INVALID_ARGUMENT:
            return "An argument is out of range, or the call comes out of order.";
        case KVR_ERROR_NOT_AN_IMAGE:
            return "This is not a valid image file.";
        case KVR_ERROR_UNSUPPORTED_VERSION:
            return "The file is of a version this decoder does not read.";
        case KVR_ERROR_BAD_HEADER:
            return "The file's header describes no picture this decoder can make.";
        case KVR_ERROR_TOO_MANY_PIXELS:
            return "The image is too large to decompress.";
        case KVR_ERROR_TRUNCATED:
            return "The file ends inside its header.";
        case KVR_ERROR_OUT_OF_MEMORY:
            return "There is not enough free memory to decompress file.";
        case KVR_ERROR_ABORTED:
            return "The decode was stopped by its caller.";
        case KVR_ERROR_BUFFER_TOO_SMALL:
            return "A buffer is too small for what it must hold.";
    }
    return "Unknown status.";
}

}  // extern "C"
