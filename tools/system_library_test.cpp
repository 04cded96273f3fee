/*
 * Checks OpenLibraryTable against a real shared library: a callback fills a struct of function
 * pointers by name through FindFunction, and the caller gets the table only if the library opens
 * and the callback returns true.
 */
#include "tools/system_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace kvr::tool {

namespace {

// The C library, which every process has loaded already, under its soname on glibc systems.
constexpr const char* kCLibrary = "libc.so.6";

// Each member needs the exact C signature of its function, as the address looked up is called
// through it.
struct StringFunctions {
    std::size_t (*strlen)(const char*);
    int (*strcmp)(const char*, const char*);
};

TEST(SystemLibraryTable, HoldsTheFunctionsOfTheLibraryOpened) {
    const StringFunctions* const table =
        OpenLibraryTable<StringFunctions>(kCLibrary, [](void* library, StringFunctions& functions) {
            return FindFunction(library, "strlen", functions.strlen) &&
                   FindFunction(library, "strcmp", functions.strcmp);
        });
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(table->strlen("seven c"), 7u);
    EXPECT_EQ(table->strcmp("kvr", "kvr"), 0);
}

TEST(SystemLibraryTable, IsNullWithoutTheLibraryOrAnyOfItsFunctions) {
    const auto missingLibrary = OpenLibraryTable<StringFunctions>(
        "libkvr-no-such-library.so.0", [](void* library, StringFunctions& functions) {
            return FindFunction(library, "strlen", functions.strlen);
        });
    EXPECT_EQ(missingLibrary, nullptr);
    // strlen is found here, so null shows that one failed lookup is enough to withhold a partly
    // filled table.
    const auto missingFunction =
        OpenLibraryTable<StringFunctions>(kCLibrary, [](void* library, StringFunctions& functions) {
            return FindFunction(library, "strlen", functions.strlen) &&
                   FindFunction(library, "kvr_no_such_function", functions.strcmp);
        });
    EXPECT_EQ(missingFunction, nullptr);
}

}  // namespace

}  // namespace kvr::tool
