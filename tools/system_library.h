// The system's libraries that only some inputs and outputs of the tools need (libpng, libjpeg,
// the compressors, libtiff). With the libraries they bring along they take a good part of a
// process's start-up, which a decode to BMP, say, would spend for nothing: where the build knows
// the name the system loads one by (KVR_<LIBRARY>_SONAME), the library is opened the first time
// one of its functions is wanted; elsewhere (Windows, static libraries) its functions are the
// ones linked in.
//
// A library is told by the list of the functions the tools call, LIST(F) expanding to F(name)
// for each, and KVR_SYSTEM_LIBRARY(Table, Open, LIST, KVR_<LIBRARY>) declares its table, a struct
// with the functions' own names as members, and `const Table* Open()`, which gives it filled in
// from the library opened (where the build defines KVR_<LIBRARY>_OPENED as 1) or from the one
// linked in (0), and null where the library or one of its functions cannot be had.
#pragma once

namespace kvr::tool {

// The library under the name the system loads it by, which then stays loaded for the rest of
// the process, as a linked one would; null where it cannot be had.
void* OpenSystemLibrary(const char* soname);

// The named function of an opened library, or null.
void* FindFunction(void* library, const char* name);

template <typename Function>
bool FindFunction(void* library, const char* name, Function& function) {
    function = reinterpret_cast<Function>(FindFunction(library, name));
    return function != nullptr;
}

// The table of one library, looked up by `find(library, table)` on the first call only; null
// where the library or one of its functions cannot be had.
template <typename Table, typename Find>
const Table* OpenLibraryTable(const char* soname, Find find) {
    static Table table{};
    static const Table* const opened = [&]() -> const Table* {
        void* library = OpenSystemLibrary(soname);
        return library != nullptr && find(library, table) ? &table : nullptr;
    }();
    return opened;
}

}  // namespace kvr::tool

#define KVR_SYSTEM_LIBRARY(Table, Open, LIST, PREFIX)                   \
    struct Table {                                                      \
        LIST(KVR_LIBRARY_FUNCTION)                                      \
    };                                                                  \
    inline const Table* Open() {                                        \
        KVR_LIBRARY_FROM(PREFIX##_OPENED, Table, LIST, PREFIX##_SONAME) \
    }

#define KVR_LIBRARY_FUNCTION(name) decltype(&::name) name;
// The opener's body by KVR_<LIBRARY>_OPENED, expanded to its value first.
#define KVR_LIBRARY_FROM(opened, ...) KVR_LIBRARY_FROM_VALUE(opened, __VA_ARGS__)
#define KVR_LIBRARY_FROM_VALUE(opened, ...) KVR_LIBRARY_FROM_##opened(__VA_ARGS__)
#define KVR_LIBRARY_FROM_1(Table, LIST, soname)  \
    return ::kvr::tool::OpenLibraryTable<Table>( \
        soname, [](void* library, Table& table) { return true LIST(KVR_FIND_FUNCTION); });
#define KVR_LIBRARY_FROM_0(Table, LIST, soname)           \
    static const Table linked{LIST(KVR_LINKED_FUNCTION)}; \
    return &linked;
#define KVR_FIND_FUNCTION(name) &&::kvr::tool::FindFunction(library, #name, table.name)
#define KVR_LINKED_FUNCTION(name) ::name,
