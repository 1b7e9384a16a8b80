// The host's message catalog: message ids to texts.
#pragma once

#include "host/ustring.hpp"

#include <string>
#include <vector>

namespace host {

/// Looks up the text of catalog:id and fills "{0}", "{1}", ... with `args`,
/// literally (an argument is never expanded again; a missing one is left
/// empty). An unknown id gives the text "<catalog:id>" so that nothing is lost.
/// Thread-safe (the catalog is built once and then only read).
ustring messageText(const std::string& catalog, const std::string& id,
                    const std::vector<ustring>& args = {});

/// Whether the catalog knows catalog:id.
bool hasMessage(const std::string& catalog, const std::string& id);

}  // namespace host
