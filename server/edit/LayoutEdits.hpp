// set_layouts: the places of several blocks, trend panels and items of one page as
// one edit, as a drag that pushed its neighbours aside ends. Dispatched from
// runEdit; block thread only. The whole list is checked against the page as
// it would be afterwards before anything moves; a refusal throws EditError
// with a sentence naming the items by their labels.
#pragma once

#include <Poco/Dynamic/Var.h>

#include <string>
#include <vector>

namespace vxdemo {

class Model;

/// Most items one set_layouts places: more than any page holds.
constexpr std::size_t kMaxLayoutsPerEdit = 1000;

/// set_layouts PLACE PLACE ..., each place {"block"|"trend"|"item": NAME, "page"?,
/// "x", "y", "w", "h"} (an object, or its JSON text); answers nothing. `page`, when given, is the page the item is on (moving
/// to another page is set_layout's).
Poco::Dynamic::Var setLayouts(Model& model, const std::vector<Poco::Dynamic::Var>& args);

}  // namespace vxdemo
