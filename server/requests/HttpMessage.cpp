/*
 * Keeps header fields as a list of pairs, not a map, so that their order and repeated names
 * survive; lookups scan it from the front.
 */
#include "HttpMessage.hpp"

#include <strings.h>

namespace vxdemo {

namespace {
bool sameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}
}  // namespace

const std::string* HttpHeaders::find(const std::string& name) const {
    for (const auto& item : fItems) {
        // The pointer leads into fItems, so a later add(), set() or erase() can leave it dangling.
        if (sameName(item.first, name)) return &item.second;
    }
    return nullptr;
}

std::vector<std::string> HttpHeaders::all(const std::string& name) const {
    std::vector<std::string> values;
    for (const auto& item : fItems) {
        if (sameName(item.first, name)) values.push_back(item.second);
    }
    return values;
}

void HttpHeaders::add(std::string name, std::string value) { fItems.emplace_back(std::move(name), std::move(value)); }

void HttpHeaders::set(const std::string& name, std::string value) {
    // The new field goes to the end: setting A in the list A, B, A leaves B, A.
    erase(name);
    add(name, std::move(value));
}

void HttpHeaders::erase(const std::string& name) {
    std::vector<std::pair<std::string, std::string>> kept;
    kept.reserve(fItems.size());
    for (auto& item : fItems) {
        if (!sameName(item.first, name)) kept.push_back(std::move(item));
    }
    fItems = std::move(kept);
}

}  // namespace vxdemo
