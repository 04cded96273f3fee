#include "encoder/channel_coder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

#include "codec/adaptive_model.h"
#include "codec/format.h"
#include "encoder/arithmetic_encoder.h"

namespace kvr::encoder {

namespace {

// Below this many trailing zeros, coding them costs less than an end symbol, whose share of the
// model is the smallest there is.
constexpr std::size_t kTrailingZerosWorthAnEnd = 16;

// A segment's coded values: runs of the scan's values, each followed by an end symbol or not.
struct Run {
    const std::int8_t* values;
    std::size_t count;
    bool endAfter;
};
using Sequence = std::vector<Run>;

// How many of `values` are worth coding; the rest are zeros (or roots, in the details), left
// out when an end symbol comes after them anyway or costs less than they do.
std::size_t CodedLength(const std::vector<std::int8_t>& values, bool details, bool endFollows) {
    std::size_t length = values.size();
    while (length > 0 &&
           (values[length - 1] == 0 || (details && values[length - 1] == kZeroTreeRoot)))
        --length;
    const bool worthAnEnd = endFollows || values.size() - length >= kTrailingZerosWorthAnEnd;
    return worthAnEnd ? length : values.size();
}

Run RunOf(const std::vector<std::int8_t>& values, std::size_t from, std::size_t to, bool endAfter) {
    return {values.data() + from, to - from, endAfter};
}

Run LowPassRun(const ChannelScan& scan) {
    const std::size_t length = CodedLength(scan.lowPass, false, false);
    return RunOf(scan.lowPass, 0, length, length < scan.lowPass.size());
}

// The first length from `length` on at which an end symbol leaves no zerotree descendant
// unreached in its own level.
std::size_t SafeEnd(const ChannelScan& scan, std::size_t length) {
    for (std::size_t level = 0; level < scan.levelStarts.size(); ++level) {
        const std::size_t levelEnd =
            level + 1 < scan.levelStarts.size() ? scan.levelStarts[level + 1] : scan.details.size();
        if (length < levelEnd) length = std::max(length, scan.valuesBeforeLastDescendant[level]);
    }
    return length;
}

// The detail values from `from` on: up to `length` but at least `atLeast` of them, and on to
// where an end symbol is safe; then the end symbol if the decoder's scan would go on.
Run DetailsRun(const ChannelScan& scan, std::size_t from, std::size_t length, std::size_t atLeast) {
    const std::size_t wanted = std::max(length, std::min(from + atLeast, scan.details.size()));
    const std::size_t to = SafeEnd(scan, wanted);
    return RunOf(scan.details, from, to, to < scan.details.size() || scan.scanGoesOn);
}

// Where the second segment starts: where a decoder guesses it (kGuess or kFormerGuess); where no
// value comes after that, at the finest coded level that has values to code.
std::size_t RestartPoint(const ChannelScan& scan, std::size_t length, RestartAt restart) {
    const std::size_t guessed =
        restart == RestartAt::kGuess ? scan.levelStarts.back() : scan.valuesBeforeRestartRow;
    if (guessed < scan.details.size()) return guessed;
    for (auto start = scan.levelStarts.rbegin(); start != scan.levelStarts.rend(); ++start) {
        if (*start < length) return *start;
    }
    return 0;
}

// The table: every value used, the most frequent first.
std::vector<std::uint8_t> SymbolTable(const Sequence& first, const Sequence& second) {
    std::array<std::size_t, 256> counts{};
    for (const Sequence* sequence : {&first, &second}) {
        for (const Run& run : *sequence) {
            for (std::size_t k = 0; k < run.count; ++k)
                ++counts[static_cast<std::size_t>(run.values[k] + kValueBias)];
        }
    }
    std::vector<std::uint8_t> table;
    for (int byte = 0; byte < 256; ++byte) {
        if (counts[static_cast<std::size_t>(byte)] > 0)
            table.push_back(static_cast<std::uint8_t>(byte));
    }
    std::stable_sort(table.begin(), table.end(),
                     [&](std::uint8_t a, std::uint8_t b) { return counts[a] > counts[b]; });
    return table;
}

using TablePositions = std::array<int, 256>;

TablePositions PositionsOf(const std::vector<std::uint8_t>& table) {
    TablePositions positionOf{};
    for (std::size_t p = 0; p < table.size(); ++p) positionOf[table[p]] = static_cast<int>(p);
    return positionOf;
}

std::vector<std::uint8_t> CodeSegment(const Sequence& sequence,
                                      const std::vector<std::uint8_t>& table) {
    const TablePositions positionOf = PositionsOf(table);
    std::vector<std::uint8_t> bytes;
    SymbolWriter writer(bytes, static_cast<int>(table.size()));
    std::vector<std::uint8_t> characters;
    for (const Run& run : sequence) {
        characters.resize(run.count);
        for (std::size_t k = 0; k < run.count; ++k) {
            characters[k] = static_cast<std::uint8_t>(
                positionOf[static_cast<std::size_t>(run.values[k] + kValueBias)]);
        }
        writer.PutCharacters(characters.data(), characters.size());
        if (run.endAfter) writer.PutEnd();
    }
    writer.Finish();
    return bytes;
}

// The bits of coding `run`'s first `count` values from `model`, which counts them.
double BitsOfValues(const Run& run, std::size_t count, const TablePositions& positionOf,
                    int characters, AdaptiveModel& model) {
    double bits = 0;
    for (std::size_t k = 0; k < count; ++k) {
        const int symbol =
            model.charToIndex[positionOf[static_cast<std::size_t>(run.values[k] + kValueBias)]];
        bits += std::log2(static_cast<double>(model.cumFreq[0]) / model.freq[symbol]);
        UpdateModel(model, characters, symbol);
    }
    return bits;
}

// The detail values over which a fresh model and the one the low band leaves code differently:
// by then the model has halved its counts a few times, and the low band's are down to the
// fresh model's.
constexpr std::size_t kValuesWhereModelsDiffer = 16384;

// The last bits of a segment, as many as its end leaves the last byte, about.
constexpr double kSegmentEndBits = 8;

// Whether a second segment from the first detail value on costs fewer bits than one segment
// with `table`: the end symbol and the segment's end against the bits its fresh model saves.
bool DetailsRestartPays(const Run& lowPass, const Run& details,
                        const std::vector<std::uint8_t>& table) {
    const TablePositions positionOf = PositionsOf(table);
    const int characters = static_cast<int>(table.size());
    AdaptiveModel carried{}, fresh{};
    StartModel(carried, characters);
    StartModel(fresh, characters);
    BitsOfValues(lowPass, lowPass.count, positionOf, characters, carried);
    const double restartBits =
        std::log2(static_cast<double>(carried.cumFreq[0]) / carried.freq[characters + 1]) +
        kSegmentEndBits;
    const std::size_t count = std::min(details.count, kValuesWhereModelsDiffer);
    return restartBits + BitsOfValues(details, count, positionOf, characters, fresh) <
           BitsOfValues(details, count, positionOf, characters, carried);
}

// The channel in one segment, or in two with the second from detail value `restartPoint` on.
CodedChannel CodeSegments(const ChannelScan& scan, std::size_t length,
                          std::optional<std::size_t> restartPoint) {
    Sequence first = {LowPassRun(scan)};
    Sequence second;
    if (restartPoint) {
        first.push_back(RunOf(scan.details, 0, *restartPoint, true));
        second.push_back(DetailsRun(scan, *restartPoint, length, 1));
    } else {
        first.push_back(DetailsRun(scan, 0, length, 0));
    }
    const std::vector<std::uint8_t> table = SymbolTable(first, second);
    CodedChannel coded;
    coded.block = table;
    coded.block.insert(coded.block.begin(), static_cast<std::uint8_t>(table.size()));
    const std::vector<std::uint8_t> segment = CodeSegment(first, table);
    coded.block.insert(coded.block.end(), segment.begin(), segment.end());
    if (restartPoint) coded.restart = CodeSegment(second, table);
    return coded;
}

}  // namespace

CodedChannel CodeChannel(const ChannelScan& scan, RestartAt restart) {
    const std::size_t length = CodedLength(scan.details, true, scan.scanGoesOn);
    if (scan.details.empty() || restart == RestartAt::kNone)
        return CodeSegments(scan, length, std::nullopt);
    if (restart != RestartAt::kDetailsWhereSmaller)
        return CodeSegments(scan, length, RestartPoint(scan, length, restart));
    const Run lowPass = LowPassRun(scan);
    const Run details = DetailsRun(scan, 0, length, 0);
    const bool restarts = details.count > 0 &&
                          DetailsRestartPays(lowPass, details, SymbolTable({lowPass, details}, {}));
    return CodeSegments(scan, length, restarts ? std::optional<std::size_t>{0} : std::nullopt);
}

}  // namespace kvr::encoder
