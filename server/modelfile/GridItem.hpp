// Grid items beside blocks and trend panels: texts, big values, images,
// tables of values and buttons to another page. The checks every item
// setting passes (in the model file and in the edit commands alike), the
// "items" member of the model file, and an item's JSON as the browsers and
// scripts get it. Pure; any thread.
#pragma once

#include "ModelDescription.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Array.h>
#include <Poco/JSON/Object.h>

#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace vxdemo {

namespace itemkinds {
constexpr const char* kText = "text";
constexpr const char* kValue = "value";
constexpr const char* kImage = "image";
constexpr const char* kTable = "table";
constexpr const char* kNav = "nav";
}  // namespace itemkinds

constexpr std::size_t kMaxItemTitleBytes = 200;
constexpr std::size_t kMaxItemTextBytes = 4000;
constexpr std::size_t kMaxItemUnitBytes = 32;
constexpr std::size_t kMaxItemThresholds = 8;
constexpr std::size_t kMaxItemRows = 20;

/// An item setting that cannot be used; the message names the place first
/// ("item.rows[2]: unknown name 'x' ...").
class ItemError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// What an item's settings are checked against: the names a value or table
/// may show and the pages a button may go to.
struct ItemContext {
    std::set<std::string> names;  ///< signals, parameters and variables
    std::vector<std::string> pages;
};
ItemContext itemContext(const ModelDescription& model);

bool isItemKind(const std::string& kind);
/// "text, value, image, table, nav": for refusals.
std::string itemKindList();

/// The setting members a kind takes (beside "name", "kind" and "layout").
const std::vector<std::string>& itemSettingNames(const std::string& kind);

/// Reads the setting members `o` has into `def` (whose kind is set), each
/// checked; an unknown member, or one of another kind, is refused. Members
/// `o` lacks stay as they are. Throws ItemError.
void readItemSettings(const Poco::JSON::Object& o, const std::string& where, const ItemContext& context,
                      ItemDefinition& def);

/// Refuses an item whose kind lacks what it needs (a value's name, a
/// table's rows, an image, a button's page). Throws ItemError.
void checkItemComplete(const ItemDefinition& def, const std::string& where);

/// The "items" member of a model file: every item whole and checked, its
/// name unique among `takenNames` (blocks' and panels') and the other items.
/// Throws ModelFileError naming the place ("items[1].target: ...").
std::vector<ItemDefinition> readItems(const Poco::Dynamic::Var& member, const ModelDescription& model,
                                      const std::set<std::string>& takenNames);

/// One item: {"name","kind",...its kind's settings,"layout":{...}}.
Poco::JSON::Object::Ptr itemJson(const ItemDefinition& item);
/// Every item, in order: the model file's "items" member and the hello's.
Poco::JSON::Array::Ptr itemsJson(const std::vector<ItemDefinition>& items);

}  // namespace vxdemo
