// Printing: the plug-in prints no image. A full-page instance leaves the page to the host; an
// embedded one draws a grey frame at the image's place on the printer page.
#include "host/plugin_callbacks.h"

void NPP_Print(NPP instance, NPPrint* print) {
    if (instance == nullptr || print == nullptr) return;
    if (print->mode == NP_FULL) {
        print->print.fullPrint.pluginPrinted = 0;
        return;
    }
    const NPWindow& place = print->print.embedPrint.window;
    const HDC printer = static_cast<HDC>(print->print.embedPrint.platformPrint);
    const LOGBRUSH grey{BS_SOLID, RGB(128, 128, 128), 0};
    const HPEN pen = ExtCreatePen(PS_SOLID | PS_COSMETIC, 1, &grey, 0, nullptr);
    // The frame's inside keeps whatever brush the printer's device context holds.
    const HGDIOBJ previous = SelectObject(printer, pen);
    const int right = place.x + static_cast<int>(place.width);
    const int bottom = place.y + static_cast<int>(place.height);
    Rectangle(printer, place.x, place.y, right, bottom);
    SelectObject(printer, previous);
    DeleteObject(pen);
}
