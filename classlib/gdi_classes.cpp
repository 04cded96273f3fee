/*
 * Wraps drawing handles in objects and finds the object for a palette handle. CreatePalette
 * records the new palette in a table, which FromHandle consults before it falls back to a wrapper
 * that owns nothing. SelectPalette relies on this to return the previously selected palette as an
 * object.
 */
#include "classlib/gdi_classes.h"

#include <memory>
#include <unordered_map>

#include "classlib/handle_slot.h"

namespace {

// Palette handles and the objects that hold them.
std::unordered_map<HPALETTE, CPalette*>& PaletteObjects() {
    // Built on first use, so it is ready even for palettes made while globals are being
    // constructed.
    static std::unordered_map<HPALETTE, CPalette*> objects;
    return objects;
}

// Wrappers of palette handles that no object of ours holds; they never delete their handle.
std::unordered_map<HPALETTE, std::unique_ptr<CPalette>>& ForeignPalettes() {
    static std::unordered_map<HPALETTE, std::unique_ptr<CPalette>> wrappers;
    return wrappers;
}

}  // namespace

CGdiObject::~CGdiObject() {
    // For a CPalette the slot is already empty by now, so nothing is deleted twice.
    DeleteObject();
}

BOOL CGdiObject::Attach(HGDIOBJ object) {
    return classlib_detail::AttachHandle(m_hObject, object);
}

HGDIOBJ CGdiObject::Detach() {
    return classlib_detail::DetachHandle(m_hObject);
}

BOOL CGdiObject::DeleteObject() {
    if (m_hObject == nullptr) return FALSE;
    // Detach empties the slot before the system call, so the destructor will not try the same
    // handle again.
    return ::DeleteObject(Detach());
}

CPalette::~CPalette() {
    if (!ownsHandle_) {
        // Emptying the slot keeps the base destructor from deleting a borrowed handle.
        Detach();
        return;
    }
    // The table is keyed by the handle, so the entry must go before DeleteObject clears it.
    PaletteObjects().erase(*this);
    DeleteObject();
}

BOOL CPalette::CreatePalette(const LOGPALETTE* palette) {
    if (m_hObject != nullptr) return FALSE;
    const HPALETTE created = ::CreatePalette(palette);
    if (created == nullptr) return FALSE;
    m_hObject = reinterpret_cast<HGDIOBJ>(created);
    PaletteObjects()[created] = this;
    return TRUE;
}

CPalette* CPalette::FromHandle(HPALETTE palette) {
    if (palette == nullptr) return nullptr;
    auto& objects = PaletteObjects();
    if (const auto found = objects.find(palette); found != objects.end()) {
        // An object whose palette was deleted no longer holds the handle, which may be reused.
        if (static_cast<HPALETTE>(*found->second) == palette) return found->second;
        objects.erase(found);
    }
    // Indexing inserts an empty pointer for a new handle; the wrapper is then built once and later
    // calls return the same object.
    std::unique_ptr<CPalette>& wrapper = ForeignPalettes()[palette];
    if (wrapper == nullptr) {
        wrapper = std::make_unique<CPalette>();
        wrapper->m_hObject = reinterpret_cast<HGDIOBJ>(palette);
        wrapper->ownsHandle_ = false;
    }
    return wrapper.get();
}

BOOL CDC::Attach(HDC dc) {
    return classlib_detail::AttachHandle(m_hDC, dc);
}

HDC CDC::Detach() {
    return classlib_detail::DetachHandle(m_hDC);
}

CPalette* CDC::SelectPalette(CPalette* palette, BOOL forceBackground) {
    if (palette == nullptr) return nullptr;
    return CPalette::FromHandle(::SelectPalette(m_hDC, *palette, forceBackground));
}

CPaintDC::CPaintDC(CWnd* window) : m_hWnd(window->m_hWnd) {
    Attach(::BeginPaint(m_hWnd, &m_ps));
}

CPaintDC::~CPaintDC() {
    ::EndPaint(m_hWnd, &m_ps);
    // EndPaint has already released the device context, so the handle is simply dropped.
    Detach();
}
