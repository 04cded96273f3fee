// The part of an HTML page that a browser hands to plug-ins: its EMBED tags, with every
// attribute in page order, and where they fall in the page's flow of lines.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace kvrhost {

struct Embed {
    std::vector<std::pair<std::string, std::string>> attributes;  // in page order
    int line = 0;  // the line of the page's flow it stands on

    // The value of an attribute (its name compared ignoring case), or `fallback`.
    std::string Attribute(const std::string& name, const std::string& fallback = "") const;
    int Width() const;
    int Height() const;
};

// The EMBED tags of a page; a <br>, <p>, <div> or heading starts a new line of the flow.
std::vector<Embed> ParseEmbeds(const std::string& html);

}  // namespace kvrhost
