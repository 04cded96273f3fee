// Files made afresh under a name nothing has yet: no file, no folder and no link, not even one
// that points nowhere, so that a link planted under the name cannot send the bytes elsewhere.
#pragma once

#include <cstdio>
#include <string>

namespace kvr {

enum class NewFile { Created, NameTaken, Failed };

// Creates `path` and opens it for writing in binary mode into `file`; NameTaken when something
// already has the name, Failed when it cannot be created for another reason.
NewFile CreateNewFile(const std::string& path, std::FILE*& file);

// Creates a file beside `path` named path.N.part for the first N from 0 whose name is free, and
// puts that name in `partName`. Null when none could be made.
std::FILE* CreatePartFile(const std::string& path, std::string& partName);

}  // namespace kvr
