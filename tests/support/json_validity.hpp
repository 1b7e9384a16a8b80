// Two independent readers' view of a JSON text: POCO's parser and a standard
// (nlohmann) parser in strict mode. Every JSON text that the system stores or
// sends must pass both. Used by the tests and by the fuzz targets.
#pragma once

#include "host/ustring.hpp"

#include <string>

namespace testsupport {

/// Why `utf8` is not one well-formed JSON value for both readers; empty when
/// it is. The standard reader rejects invalid UTF-8, lone surrogate escapes,
/// raw control characters, nan/inf, a byte-order mark and trailing text.
std::string jsonValidityProblem(const std::string& utf8);

/// The same for a UTF-16 text: it must hold no lone surrogate, and its UTF-8
/// form must pass jsonValidityProblem.
std::string jsonValidityProblem(const ustring& utf16);

inline bool parsesEverywhere(const std::string& utf8) { return jsonValidityProblem(utf8).empty(); }
inline bool parsesEverywhere(const ustring& utf16) { return jsonValidityProblem(utf16).empty(); }

#ifndef VX_JSON_VALIDITY_NO_GTEST
/// GoogleTest check: a non-fatal failure naming the text and the reason.
void expectParsesEverywhere(const std::string& utf8);
void expectParsesEverywhere(const ustring& utf16);
#endif

}  // namespace testsupport
