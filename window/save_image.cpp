// The "Save Image" command: the image as a Windows bitmap file, or a copy of the compressed file,
// by the name the user gives.
//
// The file is written beside the chosen one under a name of its own and put in its place only
// once every byte is written, so a failed write leaves no partial file and the file that was
// there stays intact. That name is made afresh: a file or link already under it is never
// written through.
#include <cstdio>
#include <string>

#include "classlib/file_dialog.h"
#include "platform/new_file.h"
#include "render/bitmap_file.h"
#include "support/file_pieces.h"
#include "window/plugin_window.h"

namespace kvr {

namespace {

enum class SaveForm { Bitmap, Compressed };

bool WriteForm(SaveForm form, const PluginInstance& record, std::FILE* file) {
    if (form == SaveForm::Bitmap) return WriteBitmapFile(record.bitmap, file);
    return WriteInPieces(file, record.compressedData, static_cast<std::size_t>(record.fileSize));
}

}  // namespace

void PluginWindow::OnSaveImage() {
    const PluginInstance* record = CompleteInstance();
    if (record == nullptr) {
        MessageBox("Image not finished loading", "Image Info", MB_OK);
        return;
    }
    CFileDialog dialog(FALSE, "*.bmp", "brevalon", OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT,
                       "Windows Bitmap (*.bmp) | *.bmp | Brevalon (*.kvr) | *.kvr ||", nullptr);
    if (dialog.DoModal() != IDOK) return;
    const CString path = dialog.GetPathName();
    CString lower = path;
    lower.MakeLower();
    SaveForm form;
    if (lower.Find(".bmp") >= 0) {
        form = SaveForm::Bitmap;
    } else if (lower.Find(".kvr") >= 0) {
        form = SaveForm::Compressed;
    } else {
        MessageBox("File error!", path, MB_OK);
        return;
    }

    std::string partial;
    std::FILE* file = CreatePartFile(static_cast<LPCSTR>(path), partial);
    if (file == nullptr) {
        MessageBox(path, "Error opening file!", MB_OK);
        return;
    }
    const bool written = WriteForm(form, *record, file);
    if (std::fclose(file) != 0 || !written) {
        std::remove(partial.c_str());
        MessageBox("File write error!", "WARNING", MB_OK);
        return;
    }
    if (!MoveFileExA(partial.c_str(), path, MOVEFILE_REPLACE_EXISTING)) {
        std::remove(partial.c_str());
        MessageBox(path, "Error opening file!", MB_OK);
    }
}

}  // namespace kvr
