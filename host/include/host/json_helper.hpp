// JSON helpers that the host offers to web blocks. Thread-safe (no shared
// state); callable from any thread.
#pragma once

#include "host/ustring.hpp"

#include <Poco/Dynamic/Var.h>
#include <Poco/JSON/Object.h>

#include <string>

class WebBlockPocoHelper {
public:
    /// Parses `text` into a JSON object. Gives an empty pointer for every text
    /// that yields no object: the empty text, malformed JSON, a top-level
    /// array or scalar, numbers out of range (also integers just past the
    /// 64-bit ranges, which the parser would silently wrap), nesting past 128
    /// levels. Invalid UTF-8 (or a lone surrogate in UTF-16) is first repaired
    /// to U+FFFD by the fl::i18n rule. Never throws. Objects keep no
    /// insertion order (members sorted by name).
    static Poco::JSON::Object::Ptr getJsonObj(const ustring& text);
    static Poco::JSON::Object::Ptr getJsonObj(const std::string& utf8);

    /// Parses any JSON value by the same rules; an empty Var when the text is
    /// not JSON. Never throws.
    static Poco::Dynamic::Var parseJsonValue(const std::string& utf8);

    /// Compact serialisation (no spaces, no line breaks) as UTF-16; a null
    /// pointer gives the empty text. The result always parses as standard
    /// JSON: non-finite numbers are written as null, texts holding invalid
    /// UTF-8 are repaired to U+FFFD, control characters are escaped. Numbers
    /// otherwise keep the JSON library's forms (-0.0 gives 0, 1e-7 gives
    /// 0.0000001, 1e21 gives 1e+21). Throws Poco::JSON::JSONException for a
    /// value nested past 1000 levels (a value that contains itself).
    static ustring stringifyJsonObjUString(const Poco::JSON::Object::Ptr& obj);
    static std::string stringifyJsonObj(const Poco::JSON::Object::Ptr& obj);
};
