#include "platform/standin/win_text.h"

LPSTR WINAPI CharLowerA(LPSTR text) {
    if (text == nullptr) return nullptr;
    for (unsigned char* c = reinterpret_cast<unsigned char*>(text); *c != 0; ++c) {
        // A to Z, and the accented capitals of code page 1252 (0xC0 to 0xDE, less the sign 0xD7).
        const bool capital = (*c >= 'A' && *c <= 'Z') || (*c >= 0xC0 && *c <= 0xDE && *c != 0xD7);
        if (capital) *c = static_cast<unsigned char>(*c + 0x20);
    }
    return text;
}
