// The dashboard grid: its size and the one reader and writer of a place on
// it, shared by blocks, trend panels and items (edits and the model file).
// Pure; any thread.
#pragma once

#include "ModelDescription.hpp"

#include <Poco/JSON/Object.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

/// Columns of the dashboard grid; a layout fits inside them.
constexpr int kGridColumns = 4;
/// Rows a layout may reach (y + h).
constexpr int kGridRows = 200;
/// Most rows one block may span.
constexpr int kMaxBlockRows = 8;

/// A place that does not fit the grid; the message names the member first
/// ("layout.w: 5 is outside the grid (1 to 4)").
class GridLayoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A layout {"x","y","w","h","page"?} inside the grid, on one of `pages`
/// (`current` when it names none). Throws GridLayoutError.
LayoutDefinition readGridLayout(const Poco::JSON::Object& o, const std::string& where,
                                const std::vector<std::string>& pages, const std::string& current);

/// The "layout" member of a panel's or an item's object `o` (which must have
/// one), read as readGridLayout does ("WHERE.layout: ..."). Throws GridLayoutError.
LayoutDefinition readGridLayoutMember(const Poco::JSON::Object& o, const std::string& where,
                                      const std::vector<std::string>& pages, const std::string& current);

/// A place as the model file and the hello write it: {"x","y","w","h","page"} in that order.
Poco::JSON::Object::Ptr gridLayoutJson(const LayoutDefinition& l);

}  // namespace vxdemo
