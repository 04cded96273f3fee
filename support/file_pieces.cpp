/*
 * Moves a buffer to or from a file piece by piece and stops at the first piece that fails.
 */
#include "support/file_pieces.h"

#include <algorithm>

bool ReadInPieces(std::FILE* file, std::uint8_t* destination, std::size_t bytes) {
    for (std::size_t done = 0; done < bytes;) {
        // 150000 bytes go as 64000, 64000 and 22000; zero bytes succeed without a call.
        const std::size_t piece = std::min(bytes - done, kFilePieceBytes);
        if (std::fread(destination + done, piece, 1, file) != 1) return false;
        done += piece;
    }
    return true;
}

bool WriteInPieces(std::FILE* file, const std::uint8_t* source, std::size_t bytes) {
    for (std::size_t done = 0; done < bytes;) {
        const std::size_t piece = std::min(bytes - done, kFilePieceBytes);
        if (std::fwrite(source + done, piece, 1, file) != 1) return false;
        done += piece;
    }
    return true;
}
