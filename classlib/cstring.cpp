/*
 * Lower-cases the held text through the system and searches it.
 */
#include "classlib/cstring.h"

void CString::MakeLower() {
    if (!text_.empty()) CharLowerA(text_.data());
}

int CString::Find(LPCSTR part) const {
    // std::string cannot be searched with a null pointer, so null is replaced first.
    const std::string::size_type position = text_.find(part != nullptr ? part : "");
    return position == std::string::npos ? -1 : static_cast<int>(position);
}
