/*
 * Scans the page text once from left to right and turns each EMBED tag into an Embed, without
 * building a document tree. A single position, which the helpers take by reference as `at`, moves
 * forward as text is consumed, so the search for the next '<' resumes after the whole tag.
 * ParseEmbeds keeps the running line count and stamps it on each embed it finds. Attribute names
 * and values keep the page's spelling, and names are lowered only when they are looked up.
 */
#include "tools/kvrhost/html_page.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdlib>

namespace kvrhost {

namespace {

constexpr int kDefaultWidth = 240;
constexpr int kDefaultHeight = 180;

// The cast to unsigned char matters: tolower is undefined for the negative values that a signed
// char gives for bytes above 127.
std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool IsNameCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' ||
           c == '.';
}

void SkipSpace(const std::string& text, std::size_t& at) {
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) ++at;
}

// Reads name[=value] pairs up to the end of the tag at `at`, which is left after the '>'.
std::vector<std::pair<std::string, std::string>> ReadAttributes(const std::string& text,
                                                                std::size_t& at) {
    std::vector<std::pair<std::string, std::string>> attributes;
    for (;;) {
        SkipSpace(text, at);
        if (at >= text.size()) return attributes;
        // A slash outside a value ends the attributes just as '>' does; whatever stands between it
        // and the '>' is dropped. With no '>' left, the position goes to the end of the text.
        if (text[at] == '>' || text[at] == '/') {
            const std::size_t end = text.find('>', at);
            at = end == std::string::npos ? text.size() : end + 1;
            return attributes;
        }
        const std::size_t nameStart = at;
        while (at < text.size() && IsNameCharacter(text[at])) ++at;
        // Without this step the position would not move on a character that can start no name, and
        // the loop would never end.
        if (at == nameStart) {
            ++at;  // a stray character
            continue;
        }
        std::string name = text.substr(nameStart, at - nameStart);
        std::string value;
        SkipSpace(text, at);
        if (at < text.size() && text[at] == '=') {
            ++at;
            SkipSpace(text, at);
            if (at < text.size() && (text[at] == '"' || text[at] == '\'')) {
                const char quote = text[at++];
                // A quoted value may contain spaces and '>'. If its closing quote is missing, the
                // value takes the rest of the page and the scan ends there.
                const std::size_t end = text.find(quote, at);
                value = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
                at = end == std::string::npos ? text.size() : end + 1;
            } else {
                // Slashes belong to an unquoted value, so src=/img/a.kvr gives "/img/a.kvr".
                const std::size_t valueStart = at;
                while (at < text.size() && !std::isspace(static_cast<unsigned char>(text[at])) &&
                       text[at] != '>')
                    ++at;
                value = text.substr(valueStart, at - valueStart);
            }
        }
        // A name without '=' is kept with an empty value, and a repeated name is kept each time.
        attributes.emplace_back(std::move(name), std::move(value));
    }
}

// Expects a lowered tag name. A closing heading such as "/h1" has three characters and starts no
// line.
bool StartsLine(const std::string& tag) {
    return tag == "br" || tag == "p" || tag == "/p" || tag == "div" || tag == "/div" ||
           (tag.size() == 2 && tag[0] == 'h' && std::isdigit(static_cast<unsigned char>(tag[1])));
}

// A size as the page writes it; one beyond the range of an int is the largest int.
int Dimension(const Embed& embed, const std::string& name, int fallback) {
    const std::string text = embed.Attribute(name);
    // Reads leading digits only: "50%" gives 50, while "abc", "0", "-5" and a missing attribute
    // give the fallback.
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    return value > 0 ? static_cast<int>(std::min<long long>(value, INT_MAX)) : fallback;
}

}  // namespace

std::string Embed::Attribute(const std::string& name, const std::string& fallback) const {
    // The first of several attributes with the same name wins.
    for (const auto& [key, value] : attributes) {
        if (Lower(key) == Lower(name)) return value;
    }
    return fallback;
}

int Embed::Width() const {
    return Dimension(*this, "width", kDefaultWidth);
}
int Embed::Height() const {
    return Dimension(*this, "height", kDefaultHeight);
}

std::vector<Embed> ParseEmbeds(const std::string& html) {
    std::vector<Embed> embeds;
    int line = 0;
    for (std::size_t at = html.find('<'); at != std::string::npos; at = html.find('<', at)) {
        if (html.compare(at, 4, "<!--") == 0) {
            // Tags inside a comment are neither listed nor counted as lines; an unclosed comment
            // ends the scan.
            const std::size_t end = html.find("-->", at);
            at = end == std::string::npos ? html.size() : end + 3;
            continue;
        }
        ++at;
        // The slash is accepted here so that a closing tag keeps it, as in "/p", which StartsLine
        // compares with.
        const std::size_t nameStart = at;
        while (at < html.size() && (IsNameCharacter(html[at]) || html[at] == '/')) ++at;
        const std::string tag = Lower(html.substr(nameStart, at - nameStart));
        auto attributes = ReadAttributes(html, at);
        if (StartsLine(tag)) ++line;
        if (tag == "embed") embeds.push_back({std::move(attributes), line});
    }
    return embeds;
}

}  // namespace kvrhost
